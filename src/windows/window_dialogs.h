#pragma once

#include <QObject>
#include <QPointer>

#include "platform/dialogs.h"

class QDialog;
class QWidget;

namespace quillon {

// The dialogs of one window, which keep the window alive while one of them is open.
//
// A modal box runs an event loop of its own, in which the window can still be closed
// (through the accessibility bus, which modality does not block) or be deleted by the
// program. A window that closing deletes (WA_DeleteOnClose), or that is given to
// deleteLater() meanwhile, would go inside that loop while the handler that opened the
// box still runs on it. Here the deletion waits until the last box of the window has
// returned; it then happens once that handler has returned to the event loop, and
// closing() tells the handler to return at once. A dialog of the window's own that is
// open (exec) is rejected when the deletion is asked for, so its loop ends.
class WindowDialogs final : public QObject, public Dialogs {
  public:
    // Child of `window`; every box goes to `dialogs`.
    WindowDialogs(QWidget& window, Dialogs& dialogs);

    MessageAnswer message(const QString& text, const QString& title = kProgramTitle,
                          MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QColor> choose_color(const QColor& initial) override;
    // Runs a modal dialog of the window (QDialog::exec) under the same guard.
    int exec(QDialog& dialog);

    // The window is to be deleted as soon as the running handler returns: the handler
    // does nothing more with the window.
    bool closing() const { return closing_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    template <typename Box>
    auto guarded(Box box);

    QWidget& window_;
    Dialogs& dialogs_;
    int open_boxes_ = 0;
    bool deletion_held_ = false;
    bool closing_ = false;
    QPointer<QDialog> running_dialog_;
};

// The dialogs of one window that has no guard of its own: every box goes to `dialogs`,
// owned by the window set with set_window (the owner of `dialogs` until then).
class OwnedDialogs final : public Dialogs {
  public:
    explicit OwnedDialogs(Dialogs& dialogs) : dialogs_(dialogs) {}
    void set_window(QWidget* window);

    MessageAnswer message(const QString& text, const QString& title = kProgramTitle,
                          MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QColor> choose_color(const QColor& initial) override;
    QWidget* owner() const override;
    void set_owner(QWidget* owner) override { dialogs_.set_owner(owner); }

  private:
    Dialogs& dialogs_;
    QPointer<QWidget> window_;
};

}  // namespace quillon
