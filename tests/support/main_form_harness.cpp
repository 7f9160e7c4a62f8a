/*
 * Builds the main window over simulated meters for whole-window tests. The constructor ties the
 * simulated VISA layer, the transport and the event pump's waits to the virtual clock, makes the
 * db folder and creates the form. restart destroys the form and the assembly in that order, then
 * builds both again over the same state. bind_rows drives the connect window through its menu
 * item.
 */
#include "support/main_form_harness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include "support/controls.h"
#include "support/qt_application.h"

namespace quillon::testing {

// Members are initialised in their declaration order, so clock_, state_ and visa_ already exist
// when transport_ takes them.
MainFormHarness::MainFormHarness(std::vector<visa::ResourceEntry> resources, QString settings_file)
    : visa_(std::move(resources), clock_),
      transport_(state_.instruments, visa_, clock_),
      folder_(dir_.path()),
      settings_file_(std::move(settings_file)) {
    // The QApplication must exist before make_form creates any widget.
    application();
    QDir(dir_.path()).mkdir(QStringLiteral("db"));
    // A wait in the event pump advances the virtual clock by its whole timeout instead of
    // sleeping.
    events_.set_wait_hook([this](std::chrono::milliseconds timeout) { clock_.advance(timeout); });
    make_form();
}

void MainFormHarness::make_form() {
    AppServices services{state_, transport_, clock_, dialogs_, events_, folder_};
    services.settings_file = settings_file_;
    assembly_ = std::make_unique<BenchAssembly>(services);
    form_ = std::make_unique<MainForm>(services, *assembly_);
    // An exit request from the form does nothing, so the test program keeps running.
    form_->set_exit_handler([] {});
}

void MainFormHarness::restart() {
    form_->close();
    // The form is destroyed before the assembly it was built over.
    form_.reset();
    assembly_.reset();
    make_form();
}

MainFormHarness::~MainFormHarness() = default;

void MainFormHarness::bind_rows(std::initializer_list<int> rows) {
    // The zero-time timer queues the work for the event loop, so it runs only after trigger below
    // has begun opening the connect window. The rows are copied into a vector because the
    // initializer_list does not outlive this call.
    QTimer::singleShot(0, [this, rows = std::vector<int>(rows)] {
        ConnectForm* window = form_->connect_form();
        ASSERT_NE(window, nullptr);
        set_connect_ticks(*window, rows);
        window->findChild<QPushButton*>("ok_Button")->click();
    });
    form_->findChild<QAction*>("Connect_to_Instrument_Menu")->trigger();
}

bool MainFormHarness::enabled(const char* name) {
    return control_enabled(*form_, name);
}

}  // namespace quillon::testing
