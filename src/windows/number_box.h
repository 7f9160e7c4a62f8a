#pragma once

#include <QAbstractSpinBox>

#include "scan/number_boxes.h"

class QLineEdit;

namespace quillon {

// A number box of the settings window with its spinner. The box holds whatever text the
// window puts into it and takes only the digits 0-9 and backspace from the keyboard
// (navigation and editing keys still work). The spinner (its arrows, the Up and Down
// keys, the wheel) is bound to the box: a step writes the box's value plus the step,
// kept within the spinner's range, as the box's text, so the box's own change handler
// and clamp run as they do for typing. A box the operator emptied stays empty while
// the focus is in it and takes the bottom of its range when the focus leaves.
class NumberBox : public QAbstractSpinBox {
  public:
    NumberBox(SpinnerRange range, QWidget* parent = nullptr);

    QString box_text() const;
    void set_box_text(const QString& text);
    // The box itself, for its change signal and the cursor.
    QLineEdit* box() const { return lineEdit(); }

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int value() const;

    SpinnerRange range_;
};

}  // namespace quillon
