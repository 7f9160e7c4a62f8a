#pragma once

class QApplication;

namespace quillon::testing {

// The one QApplication of a widget test program, created on first use; headless
// (offscreen) unless the environment chooses another platform.
QApplication& application();

}  // namespace quillon::testing
