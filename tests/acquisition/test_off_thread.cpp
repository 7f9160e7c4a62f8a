#include "acquisition/off_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/qt_application.h"

namespace quillon {
namespace {

// Counts the key presses that reach it.
class KeyTarget final : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
            return true;
        }
        return QObject::event(event);
    }
    int presses = 0;
};

void press(QObject& target) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &key);
}

// The work can end only once the calling thread has handled an event posted while the
// work runs: were the caller blocked, the work would give up after 10 s and say so.
TEST(RunOffThreadTest, TheCallingThreadHandlesEventsWhileTheWorkRunsButHoldsInput) {
    testing::application();
    KeyTarget target;
    std::promise<int> handled;
    bool answered = false;
    std::thread::id where;
    QTimer::singleShot(0, [&] {
        press(target);  // the operator's input waits
        handled.set_value(target.presses);
    });

    run_off_thread([&] {
        where = std::this_thread::get_id();
        std::future<int> seen = handled.get_future();
        answered = seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (answered) {
            EXPECT_EQ(seen.get(), 0);
        }
    });

    EXPECT_TRUE(answered);
    EXPECT_NE(where, std::this_thread::get_id());
    press(target);  // after the work, input reaches its target again
    EXPECT_EQ(target.presses, 1);
}

TEST(RunOffThreadTest, AnExceptionOfTheWorkReachesTheCaller) {
    testing::application();
    EXPECT_THROW(run_off_thread([] { throw std::runtime_error("lost link"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace quillon
