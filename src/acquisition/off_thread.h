#pragma once

#include <functional>

namespace quillon {

// Runs work on a thread of its own and returns when it is done. Meanwhile the calling
// (window's) thread goes on handling events, so its windows repaint, answer the
// accessibility bus and show what a run posts, but the operator's input (mouse, keys,
// shortcuts, close boxes) waits: what asked for the work sees its result before
// anything else is asked. The work must not touch anything the window's thread uses.
void run_off_thread(const std::function<void()>& work);

}  // namespace quillon
