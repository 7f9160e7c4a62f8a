#pragma once

#include <QString>

namespace quillon {

// The folder the program runs from; record files live in its subfolder "db".
class ProgramFolder {
  public:
    virtual ~ProgramFolder() = default;
    virtual QString path() const = 0;
    // The record folder: "db" below path() unless a program names another.
    virtual QString db_folder() const;
};

// The folder of the running executable.
class ExecutableFolder final : public ProgramFolder {
  public:
    QString path() const override;
};

}  // namespace quillon
