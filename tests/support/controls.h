#pragma once

class QObject;

namespace quillon::testing {

// Whether the menu item or widget with this objectName below root is enabled; false
// (and a test failure) when there is none.
bool control_enabled(const QObject& root, const char* name);

}  // namespace quillon::testing

#include <vector>

class QWidget;

namespace quillon::testing {

// Ticks exactly these rows of the connect window's list, as the operator would with
// the check boxes, and unticks the others.
void set_connect_ticks(QWidget& connect_window, const std::vector<int>& rows);
// The ticked rows of the connect window's list.
std::vector<int> connect_ticks(QWidget& connect_window);

}  // namespace quillon::testing
