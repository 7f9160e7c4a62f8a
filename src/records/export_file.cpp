/*
 * Backs ExportFiles::make with QSaveFile, whose written text takes the target's place only on
 * commit().
 */
#include "records/export_file.h"

#include <QSaveFile>

namespace quillon {

namespace {

class SavedExportFile final : public ExportFile {
  public:
    explicit SavedExportFile(const QString& path) : file_(path) {}

    bool open() override { return file_.open(QIODevice::WriteOnly); }
    bool write(QByteArrayView bytes) override {
        // A short write counts as a failure.
        return file_.write(bytes.data(), bytes.size()) == bytes.size();
    }
    bool commit() override { return file_.commit(); }
    QString error() const override { return file_.errorString(); }

  private:
    QSaveFile file_;
};

}  // namespace

std::unique_ptr<ExportFile> ExportFiles::make(const QString& path) const {
    return std::make_unique<SavedExportFile>(path);
}

const ExportFiles& saved_export_files() {
    // A function-local static, made on the first call and kept until the program ends, so callers
    // may hold the reference.
    static const ExportFiles files;
    return files;
}

}  // namespace quillon
