#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "instrument/instrument_tables.h"

namespace quillon {

// Where the run's exchanges with each slot's instrument take place. A job is the
// instrument traffic of one step (a poll and its fetch, a start, a reconnection try); it
// returns what the run does with the outcome, which always runs on the run's thread.
// Here, a job runs at once in the caller. On slot threads, each slot's job runs on a
// thread of its own, so an instrument that stays silent until its timeout holds up its
// own slot only while the others keep their intervals.
class SlotExchanges {
  public:
    using Outcome = std::function<void()>;
    using Job = std::function<Outcome()>;

    // wake is called from a slot's thread when its job is done.
    explicit SlotExchanges(std::function<void()> wake);
    // Waits for the jobs still going (each ends with its exchange's timeout at most).
    ~SlotExchanges();
    SlotExchanges(const SlotExchanges&) = delete;
    SlotExchanges& operator=(const SlotExchanges&) = delete;

    void set_slot_threads(bool on) { slot_threads_ = on; }
    bool slot_threads() const { return slot_threads_; }

    // Runs the slot's job (the slot must not be busy).
    void run(int slot, Job job);
    // The slot's job has not handed its outcome over yet.
    bool busy(int slot) const { return results_[static_cast<std::size_t>(slot)].valid(); }
    // Runs the outcomes of the jobs that are done, in slot order.
    void take_done();
    // Waits for every job, then runs their outcomes.
    void finish();
    // Jobs still going are asked to end after the exchange in flight (a long reply is not
    // read on); set on the run's thread, read on the slots'.
    void cancel() { cancelled_ = true; }
    void reset_cancel() { cancelled_ = false; }
    bool cancelled() const { return cancelled_; }

  private:
    struct SlotThread;

    std::function<void()> wake_;
    bool slot_threads_ = false;
    std::atomic<bool> cancelled_{false};
    std::array<std::future<Outcome>, kSlotTableSize> results_;
    // Started with a slot's first job; declared last, so they end first.
    std::array<std::unique_ptr<SlotThread>, kSlotTableSize> threads_;
};

}  // namespace quillon
