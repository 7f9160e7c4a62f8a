#pragma once

class QObject;

namespace quillon::testing {

// Whether the menu item or widget with this objectName below root is enabled; false
// (and a test failure) when there is none.
bool control_enabled(const QObject& root, const char* name);

}  // namespace quillon::testing
