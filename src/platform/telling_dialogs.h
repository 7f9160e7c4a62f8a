#pragma once

#include <optional>

#include "platform/dialogs.h"

namespace quillon {

// Dialogs of a program part without windows: it tells the operator (message, with one
// OK), and nothing is ever chosen from a file or colour dialog.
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
