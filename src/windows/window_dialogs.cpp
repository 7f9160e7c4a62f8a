/*
 * Passes each dialog request of a window on to the shared Dialogs, with the window as owner while
 * the box is up. guarded counts the open boxes. While any is open, eventFilter swallows the
 * window's deferred deletion, marks closing_, and rejects the dialog running under exec. When the
 * count falls back to zero, guarded posts the deletion again. OwnedDialogs only scopes the owner
 * to the window set with set_window for each call.
 */
#include "windows/window_dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace quillon {

WindowDialogs::WindowDialogs(QWidget& window, Dialogs& dialogs)
    : QObject(&window), window_(window), dialogs_(dialogs) {
    window_.installEventFilter(this);
}

template <typename Box>
auto WindowDialogs::guarded(Box box) {
    // The box belongs to this window: in front of it, not of the main window.
    const DialogOwnerScope owner(dialogs_, &window_);
    // Nested boxes each add one, so only the outermost box's return brings the count back to 0.
    // For example, the counts run 1, 2, back to 1, and then 0, which reposts.
    ++open_boxes_;
    auto answer = box();
    if (--open_boxes_ == 0 && deletion_held_) {
        deletion_held_ = false;
        // Posted from the handler that opened the box: processed when it has returned.
        QCoreApplication::postEvent(&window_, new QDeferredDeleteEvent());
    }
    return answer;
}

MessageAnswer WindowDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                     MessageButtons buttons) {
    return guarded([&] { return dialogs_.message(text, title, icon, buttons); });
}

std::optional<QString> WindowDialogs::open_file(const QString& caption, const QString& folder,
                                                const QString& filter) {
    return guarded([&] { return dialogs_.open_file(caption, folder, filter); });
}

std::optional<QString> WindowDialogs::save_file(const QString& caption, const QString& folder,
                                                const QString& filter) {
    return guarded([&] { return dialogs_.save_file(caption, folder, filter); });
}

std::optional<QColor> WindowDialogs::choose_color(const QColor& initial) {
    return guarded([&] { return dialogs_.choose_color(initial); });
}

int WindowDialogs::exec(QDialog& dialog) {
    return guarded([&] {
        // The enclosing dialog is restored afterwards, so a deletion asked for after a nested exec
        // still rejects the outer one.
        const QPointer<QDialog> outer = running_dialog_;
        running_dialog_ = &dialog;
        // Once closing, no new dialog loop is started and the call answers Rejected at once.
        const int result = closing_ ? int(QDialog::Rejected) : dialog.exec();
        running_dialog_ = outer;
        return result;
    });
}

bool WindowDialogs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::DeferredDelete && open_boxes_ > 0) {
        deletion_held_ = true;
        closing_ = true;
        if (running_dialog_) {
            running_dialog_->reject();
        }
        // Returning true consumes the event, so the window survives until guarded posts a new one.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void OwnedDialogs::set_window(QWidget* window) {
    window_ = window;
}

QWidget* OwnedDialogs::owner() const {
    // QPointer turns null when the window is destroyed, and the owner then falls back to that of
    // dialogs_.
    return window_ != nullptr ? window_.data() : dialogs_.owner();
}

MessageAnswer OwnedDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                    MessageButtons buttons) {
    const DialogOwnerScope scope(dialogs_, window_);
    return dialogs_.message(text, title, icon, buttons);
}

std::optional<QString> OwnedDialogs::open_file(const QString& caption, const QString& folder,
                                               const QString& filter) {
    const DialogOwnerScope scope(dialogs_, window_);
    return dialogs_.open_file(caption, folder, filter);
}

std::optional<QString> OwnedDialogs::save_file(const QString& caption, const QString& folder,
                                               const QString& filter) {
    const DialogOwnerScope scope(dialogs_, window_);
    return dialogs_.save_file(caption, folder, filter);
}

std::optional<QColor> OwnedDialogs::choose_color(const QColor& initial) {
    const DialogOwnerScope scope(dialogs_, window_);
    return dialogs_.choose_color(initial);
}

}  // namespace quillon
