#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quillon {

class Dialogs;
struct ChannelSetting;

// The shunt window of a "DCI"/"ACI" channel: the shunt resistance R and the current
// offset I, so that the run reports (measured volts / R) + I. "SET" stores both in the
// channel's shared setting at once (the next run uses them without the settings
// window's "Set") and closes the window; R must start with a number above 0. The close
// box stores nothing.
class DciAciSetForm : public QDialog {
    Q_OBJECT

  public:
    DciAciSetForm(ChannelSetting& channel, Dialogs& dialogs, QWidget* parent = nullptr);

    // "SET".
    void set_clicked();

  private:
    ChannelSetting& channel_;
    Dialogs& dialogs_;
    QLineEdit* ohm_set_ = nullptr;
    QLineEdit* curr_set_ = nullptr;
    QPushButton* set_button_ = nullptr;
};

}  // namespace quillon
