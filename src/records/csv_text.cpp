/*
 * Builds CSV text and keeps spreadsheets from running fields as formulas. decimal_number is
 * written once for QString and for byte text, through the two code overloads, and decides whether
 * a field that starts with a formula character is a plain number. append_csv_line and
 * append_csv_field both quote every field through append_quoted_rest. spreadsheet_text and
 * append_csv_field both put the single quote before formula text.
 */
#include "records/csv_text.h"

#include <algorithm>

namespace quillon {

namespace {

char16_t code(QChar c) {
    return c.unicode();
}
// The byte goes through unsigned char, so a byte of 0x80 or more keeps its value instead of
// turning negative, and it matches no ASCII digit or sign.
char16_t code(char c) {
    return static_cast<unsigned char>(c);
}

// One decimal number and nothing else, over any text of characters or bytes.
template <typename Text>
bool decimal_number(const Text& text) {
    qsizetype i = 0;
    const qsizetype size = text.size();
    const auto at = [&text](qsizetype k) { return code(text[k]); };
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < size && at(i) >= u'0' && at(i) <= u'9') {
            ++i;
        }
        return i - start;
    };
    // Trace of "-3.2E-01": the sign, then "3" and "2" give a mantissa of 2 digits, then E, - and
    // "01"; i reaches size, so the result is true. ".5" is true; "." and "1e" are false.
    if (i < size && (at(i) == u'+' || at(i) == u'-')) {
        ++i;
    }
    qsizetype mantissa = digits();
    if (i < size && at(i) == u'.') {
        ++i;
        mantissa += digits();
    }
    // With no digit on either side of the point, an empty text, a lone sign or a lone point is no
    // number.
    if (mantissa == 0) {
        return false;
    }
    if (i < size && (at(i) == u'e' || at(i) == u'E')) {
        ++i;
        if (i < size && (at(i) == u'+' || at(i) == u'-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Any text left after the number, such as a trailing blank, makes it no number.
    return i == size;
}

// A field's text and its closing double quote, each quote in it doubled.
void append_quoted_rest(QByteArray& out, QByteArrayView utf8) {
    // Without a quote, the text goes in whole. With one, a"b becomes a""b. The opening quote is
    // the caller's to write.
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

// The first characters that make a spreadsheet run a field as a formula.
constexpr QStringView kFormulaStarts = u"=+-@\t\r";

}  // namespace

void append_csv_line(QByteArray& out, std::span<const QString> fields) {
    bool first = true;
    for (const QString& field : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        append_quoted_rest(out, field.toUtf8());
    }
    out += "\r\n";
}

bool is_decimal_number(QStringView text) {
    return decimal_number(text);
}

bool is_decimal_number(QByteArrayView text) {
    return decimal_number(text);
}

QString spreadsheet_text(const QString& field) {
    // Empty text returns here, before front() is read.
    if (field.isEmpty() || !kFormulaStarts.contains(field.front()) || is_decimal_number(field)) {
        return field;
    }
    return QLatin1Char('\'') + field;
}

void append_csv_field(QByteArray& out, QByteArrayView utf8) {
    // all_of is also true for an empty view, so past this line utf8 holds a non-blank byte and
    // front() exists.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c == ' '; })) {
        return;
    }
    out += '"';
    // The single quote goes inside the double quotes: =1+1 is written "'=1+1", while -3.2E-01 is
    // written "-3.2E-01".
    if (kFormulaStarts.contains(QLatin1Char(utf8.front())) && !is_decimal_number(utf8)) {
        out += '\'';
    }
    append_quoted_rest(out, utf8);
}

}  // namespace quillon
