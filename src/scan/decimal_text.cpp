/*
 * Turns numbers into settings text with "." as the point, reads them back, and checks for a single
 * number.
 */
#include "scan/decimal_text.h"

#include <QRegularExpression>

#include "platform/number_text.h"

namespace quillon {

QString decimal_text(double value) {
    // QString::number ignores the locale; -0 shows as 0.
    return QString::number(value == 0.0 ? 0.0 : value, 'G', 15);
}

double decimal_value(const QString& text) {
    QString point = text;
    // Both separators become "." before leading_number reads: "0,5" gives 0.5.
    point.replace(QChar(u','), QChar(u'.'));
    return leading_number(point);
}

bool is_decimal_number(const QString& text) {
    static const QRegularExpression kNumber(
        QStringLiteral(R"(^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$)"));
    return kNumber.match(text.trimmed()).hasMatch();
}

}  // namespace quillon
