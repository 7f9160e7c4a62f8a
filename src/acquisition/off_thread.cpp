/*
 * Runs a task on a new thread while a nested Qt event loop keeps the calling thread handling
 * events. Meanwhile an application-wide event filter swallows the operator's input until the task
 * ends. When the task finishes, the worker posts a queued quit to the loop. The caller then joins
 * the thread and rethrows any exception the task threw.
 */
#include "acquisition/off_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

namespace quillon {
namespace {

// Holds back the operator's input while the work runs: a click on a control whose
// handler would use what the work is changing could otherwise slip in between.
class InputHold final : public QObject {
  public:
    InputHold() {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Installed on the application object, so it sees events for every object. The
            // destructor removes it whether run_off_thread returns or throws.
            app->installEventFilter(this);
        }
    }
    ~InputHold() override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
        }
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            case QEvent::Close:
                // A close event is marked ignored and consumed, so a window's close box does
                // nothing while the work runs.
                event->ignore();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

}  // namespace

void run_off_thread(const std::function<void()>& work) {
    if (QCoreApplication::instance() == nullptr) {
        work();  // no event loop to keep going
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    InputHold hold;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued so that quit runs on the loop's own thread. It is posted even when the work
        // threw, so exec always returns.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join comes after exec and before failure is read, so the worker's write to failure is
    // complete when it is checked.
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace quillon
