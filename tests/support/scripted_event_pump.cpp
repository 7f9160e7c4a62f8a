/*
 * A wait counts itself and runs the wait hook, then counts as a yield too.
 */
#include "support/scripted_event_pump.h"

namespace quillon {

void ScriptedEventPump::wait_for_events(std::chrono::milliseconds timeout) {
    ++waits_;
    if (wait_hook_) {
        wait_hook_(timeout);
    }
    yield();
}

void ScriptedEventPump::yield() {
    ++yields_;
    if (hook_) {
        hook_();
    }
}

}  // namespace quillon
