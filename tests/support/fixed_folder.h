#pragma once

#include <QString>
#include <utility>

#include "platform/program_folder.h"

namespace quillon {

// A fixed folder, for tests (a temporary directory).
class FixedFolder final : public ProgramFolder {
  public:
    explicit FixedFolder(QString path) : path_(std::move(path)) {}
    QString path() const override { return path_; }

  private:
    QString path_;
};

}  // namespace quillon
