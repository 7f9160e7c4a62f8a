#include "support/controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

namespace quillon::testing {

bool control_enabled(const QObject& root, const char* name) {
    QObject* found = root.findChild<QObject*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    if (auto* action = qobject_cast<QAction*>(found)) {
        return action->isEnabled();
    }
    auto* widget = qobject_cast<QWidget*>(found);
    return widget != nullptr && widget->isEnabled();
}

}  // namespace quillon::testing
