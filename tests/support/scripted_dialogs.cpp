/*
 * Plays the program's dialogs back from the queues a test filled. Each call is recorded first
 * (message, caption and owner, or a count), then the hook for its kind runs, then the front of the
 * matching queue is taken. Save dialogs share open_file's queue and captions, so files are queued
 * in the order the program asks for them, whatever the dialog.
 */
#include "support/scripted_dialogs.h"

namespace quillon::testing {

MessageAnswer ScriptedDialogs::message(const QString& text, const QString& title, MessageIcon icon,
                                       MessageButtons buttons) {
    messages_.push_back(Shown{text, title, icon, buttons, owner_});
    if (hook_) {
        hook_(messages_.back());
    }
    // An Ok-only message takes no queued answer, so Yes-No answers stay lined up with the
    // questions that use them.
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    if (answers_.empty()) {
        return MessageAnswer::Yes;
    }
    const MessageAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::open_file(const QString& caption, const QString&,
                                                  const QString&) {
    file_captions_.push_back(caption);
    file_owners_.push_back(owner_);
    if (other_hook_) {
        other_hook_();
    }
    if (files_.empty()) {
        return std::nullopt;
    }
    const QString path = files_.front();
    files_.pop_front();
    // A queued empty path is consumed like any other, so it cancels exactly one dialog.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> ScriptedDialogs::save_file(const QString& caption, const QString& folder,
                                                  const QString& filter) {
    return open_file(caption, folder, filter);
}

std::optional<QColor> ScriptedDialogs::choose_color(const QColor&) {
    ++color_dialogs_;
    if (other_hook_) {
        other_hook_();
    }
    if (colors_.empty()) {
        return std::nullopt;
    }
    auto color = colors_.front();
    colors_.pop_front();
    return color;
}

std::vector<QString> ScriptedDialogs::texts() const {
    std::vector<QString> result;
    for (const Shown& shown : messages_) {
        result.push_back(shown.text);
    }
    return result;
}

}  // namespace quillon::testing
