#pragma once

#include <QObject>
#include <optional>

class QSocketNotifier;

namespace quillon {

// Blocks SIGINT and SIGTERM in the calling thread; called first in main, before any
// thread starts, every thread inherits it and leaves them to StopSignals.
void block_stop_signals();

// SIGINT and SIGTERM as events of the main thread: blocked (block_stop_signals) and read
// from a signalfd, so nothing runs inside a signal handler and no run is cut short by
// one. Made after the application object.
class StopSignals final : public QObject {
    Q_OBJECT

  public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the signals could not be taken over (they then end the program as usual).
    bool active() const { return fd_ >= 0; }
    // A signal that arrived and was not yet told: its number, without waiting.
    std::optional<int> take();

    // The exit status after a signal: 128 plus its number (130 SIGINT, 143 SIGTERM).
    static int exit_status(int signal_number) { return 128 + signal_number; }

  signals:
    void received(int signal_number);

  private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quillon
