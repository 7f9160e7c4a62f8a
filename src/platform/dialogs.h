#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace quillon {

// The name every message box carries as its title unless it is given another.
inline const QString kProgramTitle = QStringLiteral("Quillon");

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// Modal questions to the operator: message boxes, file and colour dialogs.
// QtDialogs shows the real ones; tests use a scripted implementation that records
// what was shown and answers what the test has set.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual MessageAnswer message(const QString& text, const QString& title = kProgramTitle,
                                  MessageIcon icon = MessageIcon::None,
                                  MessageButtons buttons = MessageButtons::Ok) = 0;
    // The chosen path, or nothing when the operator cancels.
    virtual std::optional<QString> open_file(const QString& caption, const QString& folder,
                                             const QString& filter) = 0;
    virtual std::optional<QString> save_file(const QString& caption, const QString& folder,
                                             const QString& filter) = 0;
    virtual std::optional<QColor> choose_color(const QColor& initial) = 0;

    // The window the next boxes belong to: they are centred on it, modal to it and stay
    // in front of it. Nothing for an implementation that shows no windows.
    virtual QWidget* owner() const { return nullptr; }
    virtual void set_owner(QWidget* owner) { (void)owner; }
};

// The boxes shown while it lives belong to `owner`; the owner before comes back after.
class DialogOwnerScope {
  public:
    DialogOwnerScope(Dialogs& dialogs, QWidget* owner)
        : dialogs_(dialogs), previous_(dialogs.owner()) {
        dialogs_.set_owner(owner != nullptr ? owner : previous_);
    }
    ~DialogOwnerScope() { dialogs_.set_owner(previous_); }
    DialogOwnerScope(const DialogOwnerScope&) = delete;
    DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

  private:
    Dialogs& dialogs_;
    QWidget* previous_;
};

// Where a file dialog of one purpose starts: `given` (a folder, a file name or a path
// the caller suggests) moved into the folder last chosen for that purpose, when there
// is one; a suggested file name keeps its name there.
QString dialog_start_path(const QString& given, const QString& remembered_folder);
// The settings key under which the last folder of a dialog with this caption is kept.
QString dialog_folder_key(const QString& caption);

class QtDialogs final : public Dialogs {
  public:
    // parent: the window the dialogs are centred on and modal to (may change later).
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }
    // The settings file in which each file dialog's last folder is kept, by caption;
    // none (nothing remembered) when empty.
    void set_settings_file(const QString& file) { settings_file_ = file; }

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QColor> choose_color(const QColor& initial) override;
    QWidget* owner() const override { return parent_; }
    void set_owner(QWidget* owner) override { parent_ = owner; }

  private:
    QString start_path(const QString& caption, const QString& given) const;
    void remember_folder(const QString& caption, const QString& chosen) const;

    QWidget* parent_;
    QString settings_file_;
};

}  // namespace quillon
