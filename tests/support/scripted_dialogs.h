#pragma once

#include <QColor>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dialogs.h"

namespace quillon::testing {

// Records every message, file and colour dialog the program shows, and answers with
// what the test queued (Ok / the first Yes-No answer queued, else Yes; no file and no
// colour, that is Cancel, unless queued).
class ScriptedDialogs final : public Dialogs {
  public:
    struct Shown {
        QString text;
        QString title;
        MessageIcon icon;
        MessageButtons buttons;
        QWidget* owner = nullptr;  // the window it belonged to
    };

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override;
    std::optional<QColor> choose_color(const QColor& initial) override;
    QWidget* owner() const override { return owner_; }
    void set_owner(QWidget* owner) override { owner_ = owner; }

    void queue_answer(MessageAnswer answer) { answers_.push_back(answer); }
    // An empty path stands for Cancel.
    void queue_file(const QString& path) { files_.push_back(path); }
    void queue_color(std::optional<QColor> color) { colors_.push_back(std::move(color)); }
    // Runs at every message, after it is recorded (to check what has happened by then).
    void on_message(std::function<void(const Shown&)> hook) { hook_ = std::move(hook); }
    // Runs at every file and colour dialog, before it answers.
    void on_other_dialog(std::function<void()> hook) { other_hook_ = std::move(hook); }

    const std::vector<Shown>& messages() const { return messages_; }
    std::vector<QString> texts() const;
    // Forgets the messages shown so far.
    void clear_messages() { messages_.clear(); }
    const std::vector<QString>& file_captions() const { return file_captions_; }
    // The window each file dialog belonged to, in the order of file_captions().
    const std::vector<QWidget*>& file_owners() const { return file_owners_; }
    int color_dialogs() const { return color_dialogs_; }

  private:
    std::vector<Shown> messages_;
    std::vector<QString> file_captions_;
    std::vector<QWidget*> file_owners_;
    QWidget* owner_ = nullptr;
    int color_dialogs_ = 0;
    std::deque<MessageAnswer> answers_;
    std::deque<QString> files_;
    std::deque<std::optional<QColor>> colors_;
    std::function<void(const Shown&)> hook_;
    std::function<void()> other_hook_;
};

}  // namespace quillon::testing
