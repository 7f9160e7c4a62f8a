#include "acquisition/slot_exchanges.h"

#include <chrono>
#include <exception>
#include <utility>

namespace quillon {

void SlotExchanges::run(int slot, Job job) {
    if (!slot_threads_) {
        job()();
        return;
    }
    std::promise<Outcome> promise;
    Running& running = jobs_[static_cast<std::size_t>(slot)];
    running.result = promise.get_future();
    running.thread =
        std::thread([job = std::move(job), wake = wake_, promise = std::move(promise)]() mutable {
            try {
                promise.set_value(job());
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            // Only once the outcome can be taken: a run woken earlier would sleep on.
            wake();
        });
}

bool SlotExchanges::any_busy() const {
    for (const Running& job : jobs_) {
        if (job.result.valid()) {
            return true;
        }
    }
    return false;
}

SlotExchanges::Outcome SlotExchanges::take(Running& job) {
    if (job.thread.joinable()) {
        job.thread.join();
    }
    return job.result.get();
}

void SlotExchanges::take_done() {
    for (Running& job : jobs_) {
        if (job.result.valid() &&
            job.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // The slot is free before its outcome runs: the outcome may start its next job.
            const Outcome outcome = take(job);
            outcome();
        }
    }
}

void SlotExchanges::finish() {
    for (Running& job : jobs_) {
        if (job.result.valid()) {
            job.result.wait();
        }
    }
    take_done();
}

void SlotExchanges::wait_all() {
    for (Running& job : jobs_) {
        if (job.thread.joinable()) {
            job.thread.join();
        }
    }
}

}  // namespace quillon
