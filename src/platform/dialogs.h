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
};

class QtDialogs final : public Dialogs {
  public:
    // parent: the window the dialogs are centred on and modal to (may change later).
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QColor> choose_color(const QColor& initial) override;

  private:
    QWidget* parent_;
};

}  // namespace quillon
