#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <memory>
#include <thread>

#include "shipping/shipper.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

// The central database as the program uses it: the connection string and bench name
// remembered in the settings file, and the shipper that runs while they are set. Its
// state reaches the window's thread as a queued call and comes out as one line.
class CentralDatabaseLink : public QObject {
    Q_OBJECT

  public:
    // Starts shipping from db_folder when the settings file names a server.
    CentralDatabaseLink(QString settings_file, QString db_folder, QObject* parent = nullptr);
    ~CentralDatabaseLink() override;

    QString connection() const { return connection_; }
    // The remembered bench name, or the host name when none is.
    QString bench() const { return bench_; }
    static QString default_bench();

    // Ships to this server under this bench name from now on and remembers both; an
    // empty connection string stops shipping. The text of a refusal (a password in the
    // string, a string that cannot be read, an empty bench name), empty when done.
    QString use(const QString& connection, const QString& bench);

    // What the status bar shows.
    QString status_text() const { return status_; }

  signals:
    void status_changed(const QString& text);

  private:
    void start();
    void show_state(const ShippingState& state);

    QString settings_file_;
    QString db_folder_;
    QString connection_;
    QString bench_;
    QString status_;
    std::unique_ptr<Shipper> shipper_;
};

// Connect/Tool > "Central Database…": the connection string, the bench name, "Test"
// (tried on a thread of its own, so the window stays live while a host does not answer)
// and "Use".
class CentralDatabaseForm : public QDialog {
    Q_OBJECT

  public:
    CentralDatabaseForm(CentralDatabaseLink& link, QWidget* parent = nullptr);
    ~CentralDatabaseForm() override;

    void test();
    void use();
    // What the last "Test" or "Use" said.
    QString result_text() const;
    bool testing() const { return tester_.joinable() && !test_done_; }

  private:
    void show_result(const QString& text);

    CentralDatabaseLink& link_;
    QLineEdit* connection_ = nullptr;
    QLineEdit* bench_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QLabel* result_ = nullptr;
    std::thread tester_;
    bool test_done_ = true;
};

}  // namespace quillon
