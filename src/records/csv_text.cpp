#include "records/csv_text.h"

namespace quillon {

void append_csv_line(QByteArray& out, std::span<const QString> fields) {
    bool first = true;
    for (const QString& field : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        const QByteArray utf8 = field.toUtf8();
        if (utf8.contains('"')) {
            for (const char c : utf8) {
                out += c;
                if (c == '"') {
                    out += '"';
                }
            }
        } else {
            out += utf8;
        }
        out += '"';
    }
    out += "\r\n";
}

bool is_decimal_number(QStringView text) {
    qsizetype i = 0;
    const qsizetype size = text.size();
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < size && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
        }
        return i - start;
    };
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    qsizetype mantissa = digits();
    if (i < size && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < size && (text[i] == u'+' || text[i] == u'-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == size;
}

QString spreadsheet_text(const QString& field) {
    if (field.isEmpty() || !QStringView(u"=+-@\t\r").contains(field.front()) ||
        is_decimal_number(field)) {
        return field;
    }
    return QLatin1Char('\'') + field;
}

}  // namespace quillon
