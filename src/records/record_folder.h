#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

// The names in the record folder that end in ".mdb", compared case-sensitively (so
// "Record5.MDB" is not one), in the order the file system lists them. Folders count
// like files (opening one fails later with its reason); hidden names, which no record
// name makes, are left out.
QStringList list_record_files(const QString& db_folder);

}  // namespace quillon
