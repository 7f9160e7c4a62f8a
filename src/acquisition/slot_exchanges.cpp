#include "acquisition/slot_exchanges.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace quillon {

// One slot's thread: it waits for a job, runs it and hands the outcome over, until the
// exchanges go. A thread for the whole run, not one a job: a poll is a job, every few
// tens of milliseconds.
struct SlotExchanges::SlotThread {
    explicit SlotThread(std::function<void()> wake) : thread([this, wake] { serve(wake); }) {}
    ~SlotThread() {
        {
            const std::lock_guard<std::mutex> held(mutex);
            quitting = true;
        }
        given.notify_one();
        thread.join();
    }

    void give(Job next, std::promise<Outcome> outcome) {
        {
            const std::lock_guard<std::mutex> held(mutex);
            job = std::move(next);
            promise = std::move(outcome);
            has_job = true;
        }
        given.notify_one();
    }

    void serve(const std::function<void()>& wake) {
        std::unique_lock<std::mutex> held(mutex);
        for (;;) {
            given.wait(held, [this] { return has_job || quitting; });
            if (!has_job) {
                return;
            }
            Job current = std::move(job);
            std::promise<Outcome> done = std::move(promise);
            has_job = false;
            held.unlock();
            try {
                done.set_value(current());
            } catch (...) {
                done.set_exception(std::current_exception());
            }
            // Only once the outcome can be taken: a run woken earlier would sleep on.
            wake();
            held.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable given;
    Job job;
    std::promise<Outcome> promise;
    bool has_job = false;
    bool quitting = false;
    std::thread thread;  // last: it starts serving at once
};

SlotExchanges::SlotExchanges(std::function<void()> wake) : wake_(std::move(wake)) {}

SlotExchanges::~SlotExchanges() = default;

void SlotExchanges::run(int slot, Job job) {
    if (!slot_threads_) {
        job()();
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    if (!threads_[index]) {
        threads_[index] = std::make_unique<SlotThread>(wake_);
    }
    std::promise<Outcome> promise;
    results_[index] = promise.get_future();
    threads_[index]->give(std::move(job), std::move(promise));
}

void SlotExchanges::take_done() {
    for (std::future<Outcome>& result : results_) {
        if (result.valid() &&
            result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // The slot is free before its outcome runs: the outcome may start its next job.
            const Outcome outcome = result.get();
            outcome();
        }
    }
}

void SlotExchanges::finish() {
    for (std::future<Outcome>& result : results_) {
        if (result.valid()) {
            result.wait();
        }
    }
    take_done();
}

}  // namespace quillon
