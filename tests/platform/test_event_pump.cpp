/*
 * Tests two event pumps. The Qt-backed pump must keep running queued events while it waits, end
 * the wait as soon as wake() is called, and otherwise sleep until its timeout. The scripted pump
 * records each wait and yield and runs the hooks a test installs; a wait also counts as a yield.
 */
#include "platform/event_pump.h"
#include "support/scripted_event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Builds one application object, on first call, for every test in the binary, since QTimer and the
// pump's event loop need a QCoreApplication and Qt allows only one per process. argc and argv are
// static because the application keeps referring to them.
QCoreApplication& core_application() {
    static int argc = 1;
    static char name[] = "platform_test_event_pump";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(QtEventPumpTest, WakeEndsAWaitEarlyAndEventsAreHandledMeanwhile) {
    core_application();
    QtEventPump pump;
    bool handled = false;
    // This timer fires only if the pump runs events during its wait.
    QTimer::singleShot(5ms, [&handled] { handled = true; });
    QTimer::singleShot(20ms, [&pump] { pump.wake(); });  // Stop pressed during the wait

    QElapsedTimer elapsed;
    elapsed.start();
    pump.wait_for_events(60s);

    EXPECT_TRUE(handled);
    // The bound is half the 60 s timeout, with the wake due at about 20 ms, so it fails only if
    // wake() was ignored.
    EXPECT_LT(elapsed.elapsed(), 30000) << "the wait ends on wake(), not at its timeout";
    pump.wake();  // no wait in progress: nothing happens
}

TEST(QtEventPumpTest, WaitWithoutEventsEndsAtItsTimeout) {
    core_application();
    QtEventPump pump;
    QElapsedTimer elapsed;
    elapsed.start();

    pump.wait_for_events(20ms);

    // 19 rather than 20 ms leaves room for timer rounding.
    EXPECT_GE(elapsed.elapsed(), 19) << "it slept rather than returning at once";
}

TEST(ScriptedEventPumpTest, WaitRunsTheWaitHookThenTheYieldHook) {
    ScriptedEventPump pump;
    std::vector<std::string> calls;
    pump.set_wait_hook([&calls](std::chrono::milliseconds timeout) {
        calls.push_back("wait " + std::to_string(timeout.count()));
    });
    pump.set_hook([&calls] { calls.push_back("yield"); });

    pump.wait_for_events(250ms);
    pump.yield();

    // wait_for_events(250ms) gives both "wait 250" and a "yield", so yields() is 2 though yield()
    // was called once.
    EXPECT_EQ(calls, (std::vector<std::string>{"wait 250", "yield", "yield"}));
    EXPECT_EQ(pump.waits(), 1);
    EXPECT_EQ(pump.yields(), 2);
}

}  // namespace
}  // namespace quillon
