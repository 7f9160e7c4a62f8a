/*
 * Lists the entries of the record folder whose names end in ".mdb"; files and folders are both
 * kept, nothing else is checked.
 */
#include "records/record_folder.h"

#include <QDir>

namespace quillon {

QStringList list_record_files(const QString& db_folder) {
    const QStringList entries =
        QDir(db_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList names;
    for (const QString& name : entries) {
        if (name.endsWith(QLatin1String(".mdb"), Qt::CaseSensitive)) {
            names << name;
        }
    }
    return names;
}

}  // namespace quillon
