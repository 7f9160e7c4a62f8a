#include "windows/central_database_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include "support/event_wait.h"
#include "support/main_form_harness.h"
#include "support/postgres_server.h"

namespace quillon {
namespace {

using testing::PostgresServer;

using testing::run_events_until;

// The main window with a settings file, opened again as after a restart of the program.
class CentralDatabaseWindowTest : public ::testing::Test, public testing::MainFormHarness {
  protected:
    CentralDatabaseWindowTest() : MainFormHarness({}) { reopen(); }

    void reopen() {
        form_.reset();
        const AppServices services{state_,  transport_,           clock_,        dialogs_, events_,
                                   folder_, RunThreading::Inline, settings_file_};
        form_ = std::make_unique<MainForm>(services, *assembly_);
        form_->set_exit_handler([] {});
    }

    QString status() { return find<QLabel>("Central_Database_Status")->text(); }

    CentralDatabaseForm* open_window() {
        form_->findChild<QAction*>(QStringLiteral("Central_Database_Menu"))->trigger();
        CentralDatabaseForm* window = form_->central_database_form();
        EXPECT_NE(window, nullptr);
        return window;
    }

    static void fill(CentralDatabaseForm& window, const QString& connection, const QString& bench) {
        window.findChild<QLineEdit*>(QStringLiteral("Connection_Text"))->setText(connection);
        window.findChild<QLineEdit*>(QStringLiteral("Bench_Text"))->setText(bench);
    }

    QString settings_text() const {
        QFile file(settings_file_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString settings_file_ = dir_.filePath(QStringLiteral("quillon.ini"));
};

// A password typed into the connection string is refused with where it belongs, and
// nothing of it reaches the settings file.
TEST_F(CentralDatabaseWindowTest, APasswordIsRefusedAndNeverRemembered) {
    EXPECT_EQ(status(), QStringLiteral("Central database: not used"));
    CentralDatabaseForm* window = open_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("Bench_Text"))->text(),
              QSysInfo::machineHostName())
        << "the bench is named after the host until the operator names it";
    fill(*window, QStringLiteral("postgresql://logger:s3cret@db.lab/measurements"),
         QStringLiteral("bench-7"));
    window->findChild<QPushButton*>(QStringLiteral("Use_Button"))->click();

    EXPECT_NE(window->result_text().indexOf(QLatin1String("~/.pgpass")), -1)
        << window->result_text().toStdString();
    EXPECT_EQ(settings_text().indexOf(QLatin1String("s3cret")), -1);
    EXPECT_EQ(form_->central_database().connection(), QString());
    EXPECT_EQ(status(), QStringLiteral("Central database: not used"));
}

class CentralDatabaseServerTest : public CentralDatabaseWindowTest {
  protected:
    void SetUp() override {
        if (PostgresServer::binaries_folder().isEmpty()) {
            GTEST_SKIP() << "PostgreSQL is not installed (initdb and pg_ctl under "
                            "/usr/lib/postgresql/*/bin): apt-get install postgresql";
        }
        ASSERT_EQ(server_.start(), QString());
    }
    PostgresServer server_;
};

// "Test" says what it found without creating anything; "Use" ships, the status bar says
// so, and the choice is there again after a restart.
TEST_F(CentralDatabaseServerTest, TestThenUseIsShownAndRememberedAcrossRestarts) {
    CentralDatabaseForm* window = open_window();
    ASSERT_NE(window, nullptr);
    fill(*window, server_.connection(), QStringLiteral("bench-7"));
    window->findChild<QPushButton*>(QStringLiteral("Test_Button"))->click();
    ASSERT_TRUE(run_events_until([window] { return !window->testing(); }));
    EXPECT_TRUE(window->result_text().startsWith(QLatin1String("Connected to quillon@127.0.0.1")))
        << window->result_text().toStdString();
    EXPECT_NE(window->result_text().indexOf(QLatin1String("no readings table yet")), -1)
        << window->result_text().toStdString();
    EXPECT_EQ(server_.query(QStringLiteral("SELECT to_regclass('readings') IS NULL")),
              QStringLiteral("t"));

    window->findChild<QPushButton*>(QStringLiteral("Use_Button"))->click();
    const QString expected =
        QStringLiteral(
            "Central database quillon@127.0.0.1:%1/postgres: connected, nothing "
            "shipped yet, no scan waiting")
            .arg(server_.port());
    ASSERT_TRUE(run_events_until([&] { return status() == expected; })) << status().toStdString();
    EXPECT_EQ(server_.query(QStringLiteral("SELECT to_regclass('readings') IS NOT NULL")),
              QStringLiteral("t"));

    reopen();
    EXPECT_EQ(form_->central_database().connection(), server_.connection());
    EXPECT_EQ(form_->central_database().bench(), QStringLiteral("bench-7"));
    ASSERT_TRUE(run_events_until([&] { return status() == expected; })) << status().toStdString();
}

// A server that refuses the password: "Test" names the cause and the remedy.
TEST_F(CentralDatabaseServerTest, TestOfAWrongPasswordSaysWhereThePasswordComesFrom) {
    CentralDatabaseForm* window = open_window();
    ASSERT_NE(window, nullptr);
    fill(*window, server_.wrong_password_connection(), QStringLiteral("bench-7"));
    window->test();
    ASSERT_TRUE(run_events_until([window] { return !window->testing(); }));
    const QString result = window->result_text();
    EXPECT_NE(result.indexOf(QLatin1String("cannot be reached")), -1) << result.toStdString();
    EXPECT_NE(result.indexOf(QLatin1String("password authentication failed")), -1)
        << result.toStdString();
    EXPECT_NE(result.indexOf(QLatin1String("~/.pgpass")), -1) << result.toStdString();
}

}  // namespace
}  // namespace quillon
