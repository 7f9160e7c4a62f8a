/*
 * Converts numbers to and from text the same way in every locale. leading_number collects the
 * sign, integer digits, fraction and exponent through NumberReader, builds a plain decimal string
 * from them and hands it to std::from_chars. parse_si_value and starts_with_number follow the same
 * reading rules, while to_int16, trim_blanks and whole_number_text stand alone.
 */
#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quillon {

std::int16_t to_int16(double value) {
    const double nearest = std::nearbyint(value);
    // The test is negated so that NaN, which fails both comparisons, also gives 0; with the
    // default rounding mode 2.5 gives 2 and -32768.4 gives -32768.
    if (!(nearest >= std::numeric_limits<std::int16_t>::min() &&
          nearest <= std::numeric_limits<std::int16_t>::max())) {
        return 0;
    }
    return static_cast<std::int16_t>(nearest);
}

QString trim_blanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only U+0020 is removed; for an all-blank text first meets last and the result is empty.
    while (first < last && text.at(first) == QChar(u' ')) {
        ++first;
    }
    while (last > first && text.at(last - 1) == QChar(u' ')) {
        --last;
    }
    return text.mid(first, last - first);
}

namespace {

bool is_skipped(QChar ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\n';
}

bool is_digit(QChar ch) {
    return ch >= u'0' && ch <= u'9';
}

// Reads text as a sequence of characters with blanks, tabs and line feeds left out.
class NumberReader {
  public:
    // Skipping at construction makes peek() show the first character that counts at once.
    explicit NumberReader(const QString& text) : text_(text) { skip(); }
    bool at_end() const { return pos_ >= text_.size(); }
    QChar peek() const { return at_end() ? QChar() : text_[pos_]; }
    void next() {
        ++pos_;
        skip();
    }

  private:
    void skip() {
        while (!at_end() && is_skipped(text_[pos_])) {
            ++pos_;
        }
    }
    const QString& text_;
    qsizetype pos_ = 0;
};

}  // namespace

double leading_number(const QString& text) {
    NumberReader reader(text);

    bool negative = false;
    if (reader.peek() == u'+' || reader.peek() == u'-') {
        negative = reader.peek() == u'-';
        reader.next();
    }

    std::string int_digits;
    std::string frac_digits;
    while (is_digit(reader.peek())) {
        int_digits += static_cast<char>(reader.peek().unicode());
        reader.next();
    }
    if (reader.peek() == u'.') {
        reader.next();
        while (is_digit(reader.peek())) {
            frac_digits += static_cast<char>(reader.peek().unicode());
            reader.next();
        }
    }
    // A lone sign or point, such as "-." or "+", reads as 0.
    if (int_digits.empty() && frac_digits.empty()) {
        return 0.0;
    }

    // The exponent counts only when at least one digit follows the letter and its sign;
    // "1e" is 1. Its size is capped so that absurd exponents cannot overflow an int.
    constexpr long kExponentCap = 100000;
    long exponent = 0;
    if (reader.peek() == u'E' || reader.peek() == u'e') {
        reader.next();
        bool exponent_negative = false;
        if (reader.peek() == u'+' || reader.peek() == u'-') {
            exponent_negative = reader.peek() == u'-';
            reader.next();
        }
        while (is_digit(reader.peek())) {
            // Capping at each step keeps exponent * 10 small, so "1e999999" gives 100000 and
            // from_chars then reports the result out of range.
            exponent = std::min(kExponentCap, exponent * 10 + (reader.peek().unicode() - u'0'));
            reader.next();
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }

    // For "-.5E-1", int_digits is empty, frac_digits is "5" and exponent is -1, so from_chars
    // reads "0.5e-1" and the result is -0.05.
    std::string number = int_digits.empty() ? std::string("0") : int_digits;
    if (!frac_digits.empty()) {
        number += '.';
        number += frac_digits;
    }
    number += 'e';
    number += std::to_string(exponent);

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // On out of range from_chars leaves value untouched, so the decimal magnitude decides: "0012"
    // with exponent 400 gives 2 + 400 = 402, the largest double; ".0001" with exponent -400 gives
    // -400 - 3 = -403, giving 0.
    if (error == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude of the number.
        const auto first_int = int_digits.find_first_not_of('0');
        long magnitude = 0;
        if (first_int != std::string::npos) {
            magnitude = static_cast<long>(int_digits.size() - first_int) + exponent;
        } else {
            const auto first_frac = frac_digits.find_first_not_of('0');
            magnitude = first_frac == std::string::npos ? std::numeric_limits<long>::min()
                                                        : exponent - static_cast<long>(first_frac);
        }
        value = magnitude > 0 ? std::numeric_limits<double>::max() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    // The sign is applied last, so "-0" gives -0.0.
    return negative ? -value : value;
}

double parse_si_value(const QString& text) {
    const double value = leading_number(text);
    // back() needs a non-empty text; for empty text leading_number has already read 0.
    if (text.isEmpty()) {
        return value;
    }
    // The prefix is the last character of the whole text, not what follows the number: "1.5 M"
    // gives 1.5e6, while "5 ms" gives 5 because 's' is not a prefix.
    switch (text.back().unicode()) {
        case u'K':
        case u'k':
            return value * 1e3;
        case u'M':
            return value * 1e6;
        case u'G':
            return value * 1e9;
        case u'T':
            return value * 1e12;
        case u'm':
            return value * 1e-3;
        case u'u':
            return value * 1e-6;
        case u'n':
            return value * 1e-9;
        case u'p':
            return value * 1e-12;
        default:
            return value;
    }
}

// " 7" and "-.5" count as numbers, but "." and "+" alone do not.
bool starts_with_number(const QString& text) {
    NumberReader reader(text);
    if (reader.peek() == u'+' || reader.peek() == u'-') {
        reader.next();
    }
    if (is_digit(reader.peek())) {
        return true;
    }
    if (reader.peek() != u'.') {
        return false;
    }
    reader.next();
    return is_digit(reader.peek());
}

QString whole_number_text(double value) {
    // Below 1e15 a whole double fits a qlonglong exactly, so 3.0 gives "3"; 1e15 takes the 'g'
    // path and gives "1e+15".
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 1e15) {
        return QString::number(static_cast<qlonglong>(value));
    }
    return QString::number(value, 'g', 15);
}

}  // namespace quillon
