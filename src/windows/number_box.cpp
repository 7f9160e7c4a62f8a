/*
 * Spin box whose line edit holds free text: each step reads the current number back from that
 * text, truncated and clamped to range_, and writes the result as plain text. validate and fixup
 * accept everything, so Qt's spin-box correction leaves typed text as it is.
 */
#include "windows/number_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "scan/decimal_text.h"

namespace quillon {

NumberBox::NumberBox(SpinnerRange range, QWidget* parent)
    : QAbstractSpinBox(parent), range_(range) {
    setAlignment(Qt::AlignCenter);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
}

QString NumberBox::box_text() const {
    return lineEdit()->text();
}

void NumberBox::set_box_text(const QString& text) {
    lineEdit()->setText(text);
}

int NumberBox::value() const {
    // Text that is no number steps from the bottom of the range.
    const QString text = box_text();
    // Range 1…50: text that is_decimal_number rejects reads as 1, "72.9" truncates to 72 and
    // clamps to 50, and "7.9" reads as 7.
    if (!is_decimal_number(text)) {
        return range_.minimum;
    }
    const double value = std::trunc(decimal_value(text));
    return static_cast<int>(std::clamp(value, static_cast<double>(range_.minimum),
                                       static_cast<double>(range_.maximum)));
}

void NumberBox::stepBy(int steps) {
    const int next = std::clamp(value() + steps, range_.minimum, range_.maximum);
    set_box_text(QString::number(next));
    // The cursor goes to the end so further typing appends to the stepped number.
    lineEdit()->setCursorPosition(static_cast<int>(box_text().size()));
}

QAbstractSpinBox::StepEnabled NumberBox::stepEnabled() const {
    if (!isEnabled() || isReadOnly()) {
        return StepNone;
    }
    StepEnabled enabled = StepNone;
    if (value() < range_.maximum) {
        enabled |= StepUpEnabled;
    }
    // A non-number reads as the minimum, yet Down stays enabled; stepping down then writes the
    // minimum in place of the text.
    if (value() > range_.minimum || !is_decimal_number(box_text())) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

QValidator::State NumberBox::validate(QString&, int&) const {
    // The window's change handlers judge the text.
    return QValidator::Acceptable;
}

void NumberBox::fixup(QString&) const {}

void NumberBox::keyPressEvent(QKeyEvent* event) {
    // These keys reach the base class before the text filter below, which would otherwise drop
    // them for whatever text they carry.
    switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
            QAbstractSpinBox::keyPressEvent(event);
            return;
        default:
            break;
    }
    // A key that types something is taken only when it is a digit or backspace.
    if (!event->text().isEmpty() && !is_number_box_key(event->key(), event->text())) {
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void NumberBox::focusOutEvent(QFocusEvent* event) {
    // The text is filled before the base handler so the editingFinished it emits sees a number,
    // not an empty box.
    if (box_text().isEmpty()) {
        set_box_text(QString::number(range_.minimum));
    }
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace quillon
