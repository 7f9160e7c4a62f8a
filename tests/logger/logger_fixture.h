#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument/simulated_instrument.h"
#include "platform/clock.h"
#include "records/record_database.h"
#include "support/loopback_server.h"

namespace quillon::testing {

// A LAN meter on a loopback port that keeps what it sent: every line reaches one
// simulated meter, as with a real instrument, and every reply to "fetch?" is kept in
// order, so a test knows exactly which readings left the meter. Replies end in CR LF, as
// some LAN meters send them.
class RecordingMeter {
  public:
    RecordingMeter(std::string model, std::string serial, int card)
        : meter_(visa::SimulatedConfig{std::move(model), std::move(serial), card}, clock_),
          server_([this](const std::string& line) { return answer(line); }) {}

    std::uint16_t port() const { return server_.port(); }
    // The link drops (the meter closes the connection) instead of answering the
    // fetch'th "fetch?", counted from 1; later connections are answered again.
    void drop_link_at_fetch(int fetch) {
        std::lock_guard lock(mutex_);
        drop_at_fetch_ = fetch;
    }
    // The meter as a section of the built-in VISA layer's resource file.
    QString resource() const { return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port()); }
    QString resource_section() const {
        return QStringLiteral("[%1]\r\nkind = socket\r\naddress = 127.0.0.1:%2\r\n")
            .arg(resource())
            .arg(port());
    }

    // Each fetch reply, without its line end.
    std::vector<std::string> fetch_replies() const {
        std::lock_guard lock(mutex_);
        return fetches_;
    }
    std::vector<std::string> received_lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool wait_for_fetches(std::size_t count, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (fetch_replies().size() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    std::vector<LoopbackServer::Action> answer(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (line == "fetch?" && ++fetch_requests_ == drop_at_fetch_) {
            return {LoopbackServer::Action::close()};
        }
        meter_.write(line);
        std::string reply;
        std::array<visa::ViByte, 4096> buffer{};
        while (true) {
            visa::ViUInt32 count = 0;
            const visa::ViStatus status =
                meter_.read(buffer.data(), buffer.size(), &count, std::chrono::milliseconds{0});
            reply.append(reinterpret_cast<const char*>(buffer.data()), count);
            if (status != visa::VI_SUCCESS_MAX_CNT) {
                break;
            }
        }
        if (reply.empty()) {
            return {};
        }
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
            reply.pop_back();
        }
        if (line == "fetch?") {
            fetches_.push_back(reply);
        }
        return {LoopbackServer::Action::send(reply + "\r\n")};
    }

    SystemClock clock_;
    mutable std::mutex mutex_;
    visa::SimulatedInstrument meter_;
    std::vector<std::string> fetches_;
    std::vector<std::string> lines_;
    int fetch_requests_ = 0;
    int drop_at_fetch_ = 0;
    LoopbackServer server_;  // last: it stops before the meter goes
};

// quillon-log started as a process, in a temporary home with its own resource file and
// record folder, the built-in VISA layer serving the given meters.
class LogProcess {
  public:
    explicit LogProcess(const std::vector<const RecordingMeter*>& meters) {
        QString resources;
        for (const RecordingMeter* meter : meters) {
            resources += meter->resource_section();
        }
        write_file(QStringLiteral("resources.ini"), resources.toUtf8());
        QDir(home_.path()).mkpath(QStringLiteral("db"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLON_VISA_LIBRARY"), QStringLiteral("builtin"));
        environment.insert(QStringLiteral("QUILLON_VISA_RESOURCES"), path("resources.ini"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        process_.setProcessEnvironment(environment);
    }

    QString path(const char* name) const { return home_.filePath(QString::fromUtf8(name)); }
    QString db_folder() const { return db_folder_.isEmpty() ? path("db") : db_folder_; }
    // Stores into another process's record folder.
    void share_db_folder(const LogProcess& other) { db_folder_ = other.db_folder(); }
    void write_file(const QString& name, const QByteArray& bytes) const {
        QFile file(home_.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // Starts it with the arguments, the record folder first.
    void start(const QStringList& arguments) {
        process_.start(QStringLiteral(QUILLON_LOG_PATH),
                       QStringList{QStringLiteral("--db-folder"), db_folder()} + arguments);
        process_.waitForStarted();
    }
    // Waits for the end; the exit status, or -1 when it did not end in time or crashed.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (!process_.waitForFinished(static_cast<int>(timeout.count()))) {
            process_.kill();
            process_.waitForFinished();
            return -1;
        }
        out_ = process_.readAllStandardOutput();
        err_ = QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    int run(const QStringList& arguments) {
        start(arguments);
        return finish();
    }
    qint64 pid() const { return process_.processId(); }
    const QByteArray& out() const { return out_; }
    const QString& err() const { return err_; }

    // The rows of a record file in the record folder.
    std::vector<RecordRow> rows(const QString& record) const {
        RecordDatabase database;
        if (!database.open(QDir(db_folder()).filePath(record + QStringLiteral(".mdb")))) {
            return {};
        }
        return database.rows_after(0, 1000000).value();
    }

  private:
    QTemporaryDir home_;
    QString db_folder_;
    QProcess process_;
    QByteArray out_;
    QString err_;
};

}  // namespace quillon::testing
