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

}  // namespace quillon
