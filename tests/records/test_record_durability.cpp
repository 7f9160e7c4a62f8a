// A process that stores scans is killed at a random moment: every scan it reported
// as stored must be in the file, and the next open numbers the rows consecutively.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "records/record_database.h"

extern char** environ;

namespace quillon {
namespace {

// Runs the child until `run_for` has passed after its first stored scan, kills it with SIGKILL and
// returns the numbers it reported, in order.
std::vector<long long> run_and_kill(const QString& folder, std::chrono::milliseconds run_for) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const QByteArray folder_arg = QFile::encodeName(folder);
    char* argv[] = {const_cast<char*>(RECORDS_APPEND_CHILD),
                    const_cast<char*>(folder_arg.constData()), const_cast<char*>("Record1"),
                    nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, RECORDS_APPEND_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        ADD_FAILURE() << "cannot start " << RECORDS_APPEND_CHILD;
        return {};
    }

    std::string output;
    char buffer[4096];
    // The random span starts once the child has stored its first scan, so a slow
    // start (a loaded machine, a sanitizer build) does not shorten it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool started = false;
    bool child_ended = false;
    while (!child_ended && std::chrono::steady_clock::now() < deadline) {
        if (!started && output.find('\n') != std::string::npos) {
            started = true;
            deadline = std::chrono::steady_clock::now() + run_for;
        }
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (::poll(&fd, 1, 5) > 0) {
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, std::size_t(n));
            } else {
                child_ended = true;  // the child stopped by itself: a failure
            }
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // What the child wrote before it died is still in the pipe.
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, std::size_t(n));
    }
    ::close(pipe_fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended before it was killed";

    std::vector<long long> numbers;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (lines.eof()) {
            break;  // a line cut short by the kill (write is one call, but be strict)
        }
        numbers.push_back(std::stoll(line));
    }
    return numbers;
}

TEST(RecordDurabilityTest, EveryReportedScanSurvivesAKill) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("db")));
    const QString path = dir.filePath(QStringLiteral("db/Record1.mdb"));

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> run_ms(30, 600);

    std::int64_t rows_before = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::vector<long long> reported =
            run_and_kill(dir.path(), std::chrono::milliseconds(run_ms(random)));
        ASSERT_FALSE(reported.empty()) << "the child stored nothing before it was killed";
        // The child numbers on from the rows already in the file.
        for (std::size_t i = 0; i < reported.size(); ++i) {
            ASSERT_EQ(reported[i], rows_before + std::int64_t(i) + 1);
        }

        RecordDatabase db;
        const DbStatus opened = db.open(path);
        ASSERT_TRUE(opened) << opened.error().toStdString();
        const auto count = db.tidy_and_count();
        ASSERT_TRUE(count) << count.error().toStdString();
        // Every reported row is there; at most the one being stored at the kill is extra.
        ASSERT_GE(count.value(), reported.back());
        ASSERT_LE(count.value(), reported.back() + 1);
        std::int64_t expected = 0;
        std::int64_t after = 0;
        for (;;) {
            const auto page = db.rows_after(after, 1000);
            ASSERT_TRUE(page) << page.error().toStdString();
            if (page.value().empty()) {
                break;
            }
            for (const RecordRow& row : page.value()) {
                ++expected;
                ASSERT_EQ(row.num(), QString::number(expected));
                if (expected > rows_before) {
                    ASSERT_EQ(row.time(), QStringLiteral("scan-%1").arg(expected - rows_before));
                }
            }
            after = page.value().back().rowid;
        }
        ASSERT_EQ(expected, count.value());
        rows_before = count.value();
        ASSERT_TRUE(db.close());
    }
}

}  // namespace
}  // namespace quillon
