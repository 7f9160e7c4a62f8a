#pragma once

#include <QString>

namespace quillon {

// The folder the program runs from; record files live in its subfolder "db".
class ProgramFolder {
  public:
    virtual ~ProgramFolder() = default;
    virtual QString path() const = 0;
    QString db_folder() const;
};

// The folder of the running executable.
class ExecutableFolder final : public ProgramFolder {
  public:
    QString path() const override;
};

// A fixed folder, for tests (a temporary directory).
class FixedFolder final : public ProgramFolder {
  public:
    explicit FixedFolder(QString path) : path_(std::move(path)) {}
    QString path() const override { return path_; }

  private:
    QString path_;
};

}  // namespace quillon
