#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>

namespace quillon {

// One export's output: the whole new content of a file, which takes the file's place
// only when commit() succeeds, so a failure on the way (a full disk, a folder that may
// not be written) leaves what was there as it was.
class ExportFile {
  public:
    virtual ~ExportFile() = default;

    virtual bool open() = 0;
    virtual bool write(QByteArrayView bytes) = 0;
    // Puts the written text in place of the file; false when it could not.
    virtual bool commit() = 0;
    // Why the last step failed, in the system's words.
    virtual QString error() const = 0;
};

// Makes the output of an export. The program's writes a temporary file in the target's
// folder and renames it over the target on commit (QSaveFile); an output dropped
// without commit removes its temporary file. Tests make outputs that fail.
class ExportFiles {
  public:
    virtual ~ExportFiles() = default;

    virtual std::unique_ptr<ExportFile> make(const QString& path) const;
};

// The program's own outputs (QSaveFile), for exports that are given no other.
const ExportFiles& saved_export_files();

}  // namespace quillon
