#pragma once

#include "platform/dialogs.h"

namespace quillon {

// Dialogs for work that only tells (every message it shows has one OK button): it never
// asks for a file or a colour, and would get the answer of a cancel.
class TellingDialogs : public Dialogs {
  public:
    std::optional<QString> open_file(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> save_file(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QColor> choose_color(const QColor&) override { return std::nullopt; }
};

}  // namespace quillon
