/*
 * Derives the record folder from the program folder, which is the executable's directory.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace quillon {

QString ProgramFolder::db_folder() const {
    return QDir(path()).filePath(QStringLiteral("db"));
}

QString ExecutableFolder::path() const {
    return QCoreApplication::applicationDirPath();
}

}  // namespace quillon
