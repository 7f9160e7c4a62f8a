#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "shipping/central_database.h"

namespace quillon {

class RecordSource;
class ScanCopyText;

// What the shipper tells whoever shows it, after every change.
struct ShippingState {
    enum class Link {
        Connecting,  // trying the server
        Connected,   // sending, or waiting for new scans
        Waiting,     // the server failed: the next try comes after retry_seconds
    };
    Link link = Link::Connecting;
    QString server;           // as describe_server names it
    qint64 behind_scans = 0;  // stored in the record files, not yet on the server
    QString shipped_up_to;    // UTC ISO 8601 time of the newest scan on the server; empty: none
    QString last_error;       // what went wrong last, for the operator; empty once all is well
    QString file_problem;     // a record file that cannot be shipped, and why; empty when none
    int retry_seconds = 0;    // while Waiting

    friend bool operator==(const ShippingState&, const ShippingState&) = default;
};

// One line for the main window's status bar, for example "Central database
// logger@db.lab/measurements: shipped up to 2026-12-17 10:21:07, behind by 3 scans".
QString shipping_status_text(const ShippingState& state);

// The wait before the next try after a failed one: first_ms after the first failure,
// then twice the previous wait, at most max_ms.
int next_retry_ms(int previous_ms, int first_ms, int max_ms);

// "Test" of the central database window: connects (creating nothing) and says what it
// found, or what failed and what to do.
QString test_central_database(const QString& connection, const QString& bench);

// Ships every scan of the record files in one folder to the central database, on a
// thread of its own: it polls the files (nobody waits for it, the run least of all),
// sends what the server lacks in batches and, when the server or the network fails,
// tries again after 1, 2, 4 ... s (at most a minute apart). How far it got is read from
// the server at each connection, so after a restart it goes on where the server's
// readings end, and a batch sent twice is stored once.
class Shipper {
  public:
    struct Options {
        QString connection;  // libpq connection string, without a password
        QString bench;       // this bench's name on the server
        QString db_folder;   // the record files' folder
        int poll_ms = 500;
        int first_retry_ms = 1000;
        int max_retry_ms = 60000;
        int batch_scans = 1000;
    };
    using Listener = std::function<void(const ShippingState&)>;

    // Starts the thread. listener is called on that thread.
    Shipper(Options options, Listener listener);
    // Stops: a statement in flight is broken off (the server keeps nothing of its batch)
    // and the thread is joined.
    ~Shipper();
    Shipper(const Shipper&) = delete;
    Shipper& operator=(const Shipper&) = delete;

  private:
    void run();
    bool connect();
    // One look at every record file; sends what the server lacks when send is true.
    // False when the server failed.
    bool pass(bool send);
    // Sends the scans of source after after_num, up to a batch, as one transaction.
    struct Batch {
        qint64 end_num = 0;  // the newest scan on the server now; after_num when none went
        QString newest;      // its newest time
        QString file_problem;
        QString server_problem;
    };
    Batch send_batch(RecordSource& source, ScanCopyText& copy_text, qint64 after_num);
    void fail(const QString& reason, int retry_ms);
    void publish();
    // Waits for ms or the stop; false once stopped.
    bool wait(int ms);

    Options options_;
    Listener listener_;
    CentralDatabase database_;
    std::map<QString, CentralDatabase::Shipped> shipped_;  // by record name
    QByteArray batch_;  // the COPY text of the batch in progress, its room kept
    ShippingState state_;
    ShippingState published_;
    bool published_once_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quillon
