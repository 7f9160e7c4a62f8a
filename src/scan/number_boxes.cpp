#include "scan/number_boxes.h"

#include <Qt>

#include "platform/number_text.h"
#include "scan/decimal_text.h"

namespace quillon {

QString clamp_count_text(const QString& text, int limit) {
    if (!is_decimal_number(text) || decimal_value(text) <= 0) {
        return QStringLiteral("1");
    }
    if (decimal_value(text) > limit) {
        return QString::number(limit);
    }
    return text;
}

QString whole_count_text(const QString& text) {
    return QString::number(to_int16(decimal_value(text)));
}

bool is_number_box_key(int key, const QString& text) {
    if (key == Qt::Key_Backspace) {
        return true;
    }
    return text.size() == 1 && text.at(0) >= QChar(u'0') && text.at(0) <= QChar(u'9');
}

}  // namespace quillon
