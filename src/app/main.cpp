/*
 * Wires the program together and enters Qt's event loop. It creates the clock, dialogs, event
 * pump, program folder and program state, then picks a VISA library. Load or resource-file
 * problems go to standard error and to a warning box. It then builds the transport over the
 * state's instrument tables and the chosen library, and finally the bench assembly and main window
 * from one shared services bundle. The dialogs exist before the VISA choice, so failures during it
 * can already be shown.
 */
#include <QApplication>
#include <QStandardPaths>
#include <iostream>

#include "acquisition/program_state.h"
#include "instrument/transport.h"
#include "instrument/visa_selection.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "windows/app_services.h"
#include "windows/main_form.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));

    quillon::SystemClock clock;
    quillon::QtDialogs dialogs;
    quillon::QtEventPump events;
    quillon::ExecutableFolder folder;
    quillon::ProgramState state;

    // A VISA library that cannot be loaded is reported once; the program then starts
    // with nothing bound.
    auto visa = quillon::visa::select_visa_library(
        quillon::visa::VisaEnvironment::from_process(), clock,
        [&dialogs](const std::string& reason) {
            const QString text = QStringLiteral(
                                     "The VISA library could not be loaded:\n%1\n\n"
                                     "No instrument can be connected.")
                                     .arg(QString::fromStdString(reason));
            std::cerr << text.toStdString() << '\n';
            static_cast<quillon::Dialogs&>(dialogs).message(text, quillon::kProgramTitle,
                                                            quillon::MessageIcon::Warning);
        });
    // Problems in the resource file are told once, naming the file and its sections.
    const std::string problems = quillon::visa::resource_problem_report(*visa);
    if (!problems.empty()) {
        std::cerr << problems << '\n';
        static_cast<quillon::Dialogs&>(dialogs).message(QString::fromStdString(problems),
                                                        quillon::kProgramTitle,
                                                        quillon::MessageIcon::Warning);
    }
    quillon::Transport transport(state.instruments, *visa, clock);

    // The settings file sits under the user's generic configuration folder, which Qt gives on
    // Linux as the home folder's .config.
    const QString settings_file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/quillon/quillon.ini");
    // Each file dialog starts in the folder last chosen for its purpose.
    dialogs.set_settings_file(settings_file);
    const quillon::AppServices services{
        state,        transport, clock, dialogs, events, folder, quillon::RunThreading::Worker,
        settings_file};
    quillon::BenchAssembly assembly(services);
    quillon::MainForm main_form(services, assembly);
    // Only dialogs from here on get the main window as parent; the warnings above appeared before
    // it existed.
    dialogs.set_parent(&main_form);
    main_form.show();
    // Returns the event loop's exit code once the application quits.
    return QApplication::exec();
}
