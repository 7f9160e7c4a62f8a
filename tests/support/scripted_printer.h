#pragma once

#include <QImage>
#include <vector>

#include "platform/printer.h"

namespace quillon::testing {

// A printer the test installs or removes: unavailable, it prints nothing; available, it
// keeps every image it is given, or refuses them all as a jammed or offline device would.
class ScriptedPrinter final : public Printer {
  public:
    enum class Kind { None, Printing, Refusing };
    explicit ScriptedPrinter(Kind kind) : kind_(kind) {}

    bool available() const override { return kind_ != Kind::None; }
    bool print_image(const QImage& image) override {
        ++attempts_;
        if (kind_ != Kind::Printing) {
            return false;
        }
        printed_.push_back(image);
        return true;
    }

    int attempts() const { return attempts_; }
    const std::vector<QImage>& printed() const { return printed_; }

  private:
    Kind kind_;
    int attempts_ = 0;
    std::vector<QImage> printed_;
};

}  // namespace quillon::testing
