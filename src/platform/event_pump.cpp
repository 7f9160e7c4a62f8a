#include "platform/event_pump.h"

#include <QCoreApplication>

namespace quillon {

void QtEventPump::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ScriptedEventPump::yield() {
    ++yields_;
    if (hook_) {
        hook_();
    }
}

}  // namespace quillon
