#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

namespace quillon::testing {

// A real PostgreSQL server of the machine's own installation (initdb and pg_ctl from
// /usr/lib/postgresql/<version>/bin), made in a temporary folder and listening on a free
// loopback port; run as the user "nobody" when the tests run as root, since the server
// refuses to run as root. Host connections need a password (user "quillon"), which the
// connection strings name through a password file, as an operator's ~/.pgpass would.
// Stopped and removed at the end.
class PostgresServer {
  public:
    struct Options {
        bool durable = false;  // fsync on: what a real server does, for benchmarks
    };

    // The folder of initdb and pg_ctl; empty when PostgreSQL is not installed.
    static QString binaries_folder();

    PostgresServer();
    explicit PostgresServer(Options options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the database cluster and starts the server; the text of a failure, empty
    // on success.
    QString start();
    // Stops the server at once (its clients lose their connections), keeping its data.
    QString stop();
    // Starts it again on the same port with the same data.
    QString restart();

    int port() const { return port_; }
    // A connection string for the user "quillon", the password from a password file.
    QString connection() const;
    // The same with a password file that holds a wrong password.
    QString wrong_password_connection() const;
    // Runs one SQL statement through psql and returns its output, fields separated by
    // '|' and rows by line feeds; a failure comes back as the text "ERROR: ...".
    QString query(const QString& sql) const;
    // Runs psql with these arguments (the connection is added); the text of a failure.
    QString psql(const QStringList& arguments) const;
    QString folder() const;

  private:
    QString run(const QString& program, const QStringList& arguments, int timeout_ms,
                QString* output = nullptr) const;
    QString pg_ctl(const QStringList& arguments) const;
    QString connection_with(const QString& passfile) const;

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString bin_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace quillon::testing
