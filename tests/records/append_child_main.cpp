// The storing side of the durability test: opens a record file as a run does and
// stores scans until it is killed, writing each scan's number to stdout once the
// append has returned.
//
// Usage: records_append_child <program folder> <record name>

#include <unistd.h>

#include <QString>
#include <cstdio>
#include <string>

#include "platform/program_folder.h"
#include "records/record_files.h"
#include "support/fixed_folder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder> <record name>\n", argv[0]);
        return 2;
    }
    const quillon::FixedFolder folder(QString::fromLocal8Bit(argv[1]));
    quillon::RecordFiles files(folder);
    QString error = files.create_record_file(0, QString::fromLocal8Bit(argv[2]));
    if (error.isEmpty()) {
        error = files.open_record_file(0);
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::array<QString, quillon::kRecordChannelCount> readings;
    readings.fill(QStringLiteral(" "));
    const auto base = static_cast<long long>(files.db_base_count(0));
    for (long long scan = 1;; ++scan) {
        readings[0] = QStringLiteral("+%1.000E-03").arg(scan);
        error = files.append_scan(0, double(scan), QStringLiteral("scan-%1").arg(scan), readings);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return 1;
        }
        // Unbuffered, so a line on the pipe always means a stored row.
        const std::string line = std::to_string(base + scan) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 1;
        }
    }
}
