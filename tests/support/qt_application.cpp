/*
 * Creates the test program's single QApplication on first use and returns that same one on every
 * later call.
 */
#include "support/qt_application.h"

#include <QApplication>

namespace quillon::testing {

QApplication& application() {
    // argc and argv are static because QApplication keeps referring to them while it lives, and
    // the application itself is never deleted.
    static QApplication* app = [] {
        // The offscreen platform is chosen only when the environment names none.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "quillon_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace quillon::testing
