#pragma once

#include <QDialog>
#include <QString>

#include "branding/branding.h"

class QLabel;

namespace quillon {

class LinkOpener;

// The program's version, fixed in the window (the branding library does not supply it).
inline const QString kAboutVersionText = QStringLiteral("version 2.60");

// The window "About <name>": the logo, name, rights notice and web address from the
// branding library and the program's version. Clicking the web address (or Enter or
// Space on it) hands the web link to the desktop through links, without waiting;
// "EXIT" closes the window. It is modeless: the main window shows it with show().
//
// When the library supplied nothing (branding.available() is false) the texts stay
// empty and a one-line note says that the branding library is missing; when the
// registered library was not used, the note is branding.notice instead. Library texts
// are always shown as plain text.
class About_Form final : public QDialog {
    Q_OBJECT

  public:
    About_Form(const Branding& branding, LinkOpener& links, QWidget* parent = nullptr);

  private:
    void open_web_link();
    void show_note(const QString& text, const QString& detail);

    LinkOpener& links_;
    QString web_link_;
    QLabel* note_ = nullptr;
};

}  // namespace quillon
