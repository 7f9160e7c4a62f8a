/*
 * Drives a throwaway PostgreSQL cluster through its command-line tools. start finds the newest
 * installed binaries, fills a temporary folder with the password files, runs initdb, picks a free
 * port and calls restart. restart and stop run pg_ctl and keep running_ up to date, so the
 * destructor knows whether to stop the server. Every tool goes through run, which switches to the
 * server's user under root and turns timeouts and failures into messages. Everything except
 * binaries_folder and folder needs a start that got past making dir_.
 */
#include "support/postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

namespace quillon::testing {

namespace {

// initdb's password file and the correct pgpass both hold this same password, so the cluster and
// the connection agree.
const QString kPassword = QStringLiteral("quillon-test-secret");

// The server refuses to run as root: as root, its files belong to "nobody" and it runs
// as that user.
bool running_as_root() {
    return ::geteuid() == 0;
}

// Applies only under root. It hands a path to "nobody", the user the server tools run as through
// runuser. A failed lookup or chown is ignored.
void give_to_server_user(const QString& path) {
    if (!running_as_root()) {
        return;
    }
    if (const passwd* user = ::getpwnam("nobody")) {
        (void)::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid);
    }
}

// Returns false when the file cannot be opened or its permissions cannot be narrowed to the owner.
bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(content);
    file.close();
    // libpq ignores a password file that others may read.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A loopback port nobody listens on now (the kernel's choice of a free one).
int free_port() {
    // Binds to port 0 and reads back the kernel's choice, then closes the socket. A result of 0
    // means no port could be had, which start treats as a failure.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

}  // namespace

// Versions are sorted by number, highest first, so 16 comes before 9 even though "16" sorts before
// "9" as text. A non-numeric folder name counts as 0. The first version that has both tools wins.
QString PostgresServer::binaries_folder() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
            return bin;
        }
    }
    return {};
}

PostgresServer::PostgresServer() : PostgresServer(Options{}) {}

PostgresServer::PostgresServer(Options options) : options_(options) {}

// The server is stopped only if a start or restart succeeded. The temporary folder goes away
// afterwards, when dir_ is destroyed.
PostgresServer::~PostgresServer() {
    if (running_) {
        (void)pg_ctl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
    }
}

// Empty until start has made the folder.
QString PostgresServer::folder() const {
    return dir_ ? dir_->path() : QString();
}

QString PostgresServer::run(const QString& program, const QStringList& arguments, int timeout_ms,
                            QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir_->path());
    // Only the PostgreSQL binaries run as "nobody"; psql, called by its bare name, runs as the
    // test's own user.
    if (running_as_root() && program.startsWith(bin_)) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    // On timeout the process is killed and reaped, and the message gives the limit in whole
    // seconds, so 90000 ms reads as 90 s.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish within %2 s").arg(program).arg(timeout_ms / 1000);
    }
    // Merged channels put stdout and stderr in one text, so a failure message carries the tool's
    // own error output.
    const QString text = QString::fromUtf8(process.readAll());
    if (output != nullptr) {
        *output = text;
    }
    // A crash or a nonzero exit code counts as failure; an empty string means success.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("%1 failed: %2").arg(program, text.trimmed());
    }
    return {};
}

QString PostgresServer::pg_ctl(const QStringList& arguments) const {
    // -w makes pg_ctl wait up to 60 s for a start or stop, and the 90 s process limit leaves room
    // beyond that. The server log is kept in the temporary folder.
    return run(bin_ + QStringLiteral("/pg_ctl"),
               QStringList{QStringLiteral("-D"), dir_->filePath(QStringLiteral("data")),
                           QStringLiteral("-l"), dir_->filePath(QStringLiteral("server.log")),
                           QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60")} +
                   arguments,
               90000);
}

QString PostgresServer::start() {
    bin_ = binaries_folder();
    if (bin_.isEmpty()) {
        return QStringLiteral(
            "PostgreSQL is not installed (no initdb and pg_ctl under "
            "/usr/lib/postgresql/*/bin)");
    }
    // Below /tmp, which the server's user may enter whatever TMPDIR says.
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quillon-pg-XXXXXX"));
    if (!dir_->isValid()) {
        return QStringLiteral("no temporary folder for the server");
    }
    // Each pgpass line reads host:port:database:user:password, and "*" matches anything. Either
    // file therefore applies to any connection made as quillon.
    const QString password_file = dir_->filePath(QStringLiteral("password"));
    if (!write_file(password_file, kPassword.toUtf8()) ||
        !write_file(dir_->filePath(QStringLiteral("pgpass")),
                    QByteArray("*:*:*:quillon:") + kPassword.toUtf8() + '\n') ||
        !write_file(dir_->filePath(QStringLiteral("pgpass-wrong")),
                    QByteArray("*:*:*:quillon:not-the-password\n"))) {
        return QStringLiteral("the password files could not be written");
    }
    // The folder goes to the server's user so that initdb, run as that user, can create data
    // inside it.
    give_to_server_user(dir_->path());
    give_to_server_user(password_file);
    // Local socket logins are trusted, while TCP logins need a SCRAM password, which is what the
    // wrong-password file exercises. --no-sync skips flushing the new cluster to disk.
    if (const QString problem =
            run(bin_ + QStringLiteral("/initdb"),
                {QStringLiteral("-D"), dir_->filePath(QStringLiteral("data")), QStringLiteral("-U"),
                 QStringLiteral("quillon"), QStringLiteral("--pwfile=") + password_file,
                 QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                 QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                 QStringLiteral("--no-sync")},
                120000);
        !problem.isEmpty()) {
        return problem;
    }
    // The port is chosen once here, so restart reuses it and connection strings made earlier stay
    // valid.
    port_ = free_port();
    if (port_ == 0) {
        return QStringLiteral("no free loopback port");
    }
    return restart();
}

// -k puts the Unix socket in the temporary folder, and listen_addresses limits TCP to loopback.
// Unless durable is set, fsync and synchronous commit are turned off.
QString PostgresServer::restart() {
    QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port_).arg(dir_->path());
    if (!options_.durable) {
        options += QStringLiteral(" -c fsync=off -c synchronous_commit=off");
    }
    const QString problem = pg_ctl({QStringLiteral("-o"), options, QStringLiteral("start")});
    // running_ follows the outcome, so the destructor stops only a server that actually started.
    running_ = problem.isEmpty();
    return problem;
}

QString PostgresServer::stop() {
    const QString problem =
        pg_ctl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
    // If the stop fails, the server is still taken as running, so the destructor tries to stop it
    // again.
    running_ = !problem.isEmpty();
    return problem;
}

QString PostgresServer::connection_with(const QString& passfile) const {
    return QStringLiteral("host=127.0.0.1 port=%1 user=quillon dbname=postgres passfile=%2")
        .arg(port_)
        .arg(passfile);
}

QString PostgresServer::connection() const {
    return connection_with(dir_->filePath(QStringLiteral("pgpass")));
}

QString PostgresServer::wrong_password_connection() const {
    return connection_with(dir_->filePath(QStringLiteral("pgpass-wrong")));
}

// ON_ERROR_STOP makes psql exit nonzero at the first failing statement, which run then reports. -X
// skips any psqlrc file, and the connection string is passed as the first argument.
QString PostgresServer::psql(const QStringList& arguments) const {
    return run(QStringLiteral("psql"),
               QStringList{connection(), QStringLiteral("-X"), QStringLiteral("-v"),
                           QStringLiteral("ON_ERROR_STOP=1")} +
                   arguments,
               600000);
}

// -A and -t give unaligned rows without headers or a row-count footer, so SELECT 1, 2 returns
// "1|2" once the final line feed is trimmed.
QString PostgresServer::query(const QString& sql) const {
    QString output;
    const QString problem =
        run(QStringLiteral("psql"),
            {connection(), QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql},
            120000, &output);
    if (!problem.isEmpty()) {
        // The prefix lets a caller tell a failure apart from a real result in a single string.
        return QStringLiteral("ERROR: ") + problem;
    }
    return output.trimmed();
}

}  // namespace quillon::testing
