/*
 * Shows the real modal dialogs for QtDialogs and remembers, for each dialog caption, the folder
 * last chosen in a file dialog. open_file and save_file ask start_path where to begin and show the
 * Qt file dialog. On a non-empty choice they pass it to remember_folder, which writes its folder
 * to the INI settings file under dialog_folder_key. With no settings file set, nothing is read or
 * written.
 */
#include "platform/dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace quillon {

MessageAnswer QtDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                 MessageButtons buttons) {
    // parent_ is whatever owner is current, so a DialogOwnerScope decides which window the box is
    // modal to.
    QMessageBox box(parent_);
    // Above every window, the data table window (which stays on top) included.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    // Only YesNo offers two buttons; any result other than Yes counts as No.
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    // Every other choice shows only OK and answers Ok whatever the operator does.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

QString dialog_start_path(const QString& given, const QString& remembered_folder) {
    // An empty remembered folder, or one that is no longer a directory, leaves the caller's
    // suggestion untouched.
    if (remembered_folder.isEmpty() || !QFileInfo(remembered_folder).isDir()) {
        return given;
    }
    const QFileInfo suggested(given);
    // An empty or folder suggestion is replaced by the remembered folder, and a file suggestion
    // keeps its name there: given /data/run.csv with remembered /tmp/a, the result is
    // /tmp/a/run.csv.
    if (given.isEmpty() || suggested.isDir()) {
        return remembered_folder;
    }
    return QDir(remembered_folder).filePath(suggested.fileName());
}

QString dialog_folder_key(const QString& caption) {
    QString key;
    // Every character that is not a letter or digit becomes an underscore, so the caption "Save
    // CSV..." gives the key dialogs/Save_CSV___.
    for (const QChar ch : caption) {
        key += ch.isLetterOrNumber() ? ch : QChar(u'_');
    }
    return QStringLiteral("dialogs/") + key;
}

QString QtDialogs::start_path(const QString& caption, const QString& given) const {
    if (settings_file_.isEmpty()) {
        return given;
    }
    // Read afresh on each call, so a folder saved by another dialog is seen at once.
    const QSettings settings(settings_file_, QSettings::IniFormat);
    return dialog_start_path(given, settings.value(dialog_folder_key(caption)).toString());
}

void QtDialogs::remember_folder(const QString& caption, const QString& chosen) const {
    if (settings_file_.isEmpty()) {
        return;
    }
    QSettings settings(settings_file_, QSettings::IniFormat);
    // Keeps the absolute folder of the chosen path, not the file, so the next dialog with this
    // caption starts there.
    settings.setValue(dialog_folder_key(caption), QFileInfo(chosen).absolutePath());
}

std::optional<QString> QtDialogs::open_file(const QString& caption, const QString& folder,
                                            const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(parent_, caption, start_path(caption, folder), filter);
    // The Qt dialog reports cancel with an empty path.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    remember_folder(caption, path);
    return path;
}

std::optional<QString> QtDialogs::save_file(const QString& caption, const QString& folder,
                                            const QString& filter) {
    const QString path =
        QFileDialog::getSaveFileName(parent_, caption, start_path(caption, folder), filter);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    remember_folder(caption, path);
    return path;
}

std::optional<QColor> QtDialogs::choose_color(const QColor& initial) {
    const QColor color = QColorDialog::getColor(initial, parent_);
    // An invalid colour means the dialog was cancelled.
    if (!color.isValid()) {
        return std::nullopt;
    }
    return color;
}

}  // namespace quillon
