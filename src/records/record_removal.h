#pragma once

#include <QString>

namespace quillon {

enum class RemovalOutcome {
    Removed,
    InUse,   // a connection (a run of this program, a record window, any SQLite
             // program, in this process or another) has the file open
    Failed,  // missing, not a file, or the folder refused the removal
};

// Deletes a record file unless it is in use, also when it is read-only.
//
// A connection that has read a record file keeps a shared lock on it until it closes it
// (record files use a WAL journal), and a run holds its files open from its start to
// its end. The removal takes SQLite's exclusive lock on the file without reading it:
// when another connection holds the file, the lock is refused and the file is in use.
// The journal files and the file itself are deleted while the lock is held, so nobody
// reads the file between the check and the deletion; a connection that opened it just
// before and waited for the lock finds it deleted when it reads (SQLite refuses the
// file then).
//
// A symbolic link in place of the file is removed as a link: its target is not touched.
// Writers that do not take SQLite's locks are not seen.
RemovalOutcome remove_record_file(const QString& path);

// What the operator is told after a deletion that did not happen: the file, why, and
// what to do next. Empty for Removed.
QString removal_message(RemovalOutcome outcome, const QString& path);

}  // namespace quillon
