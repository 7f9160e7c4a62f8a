#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "acquisition/acquisition_run.h"
#include "acquisition/bench.h"
#include "acquisition/channel_statistics.h"
#include "acquisition/connection_controller.h"
#include "graph/trend_graph.h"
#include "scan/remembered_setup.h"
#include "windows/app_services.h"
#include "windows/bench_assembly.h"
#include "windows/connect_form.h"
#include "windows/graph_panel.h"
#include "windows/scan_set_form.h"
#include "windows/window_dialogs.h"
#include "windows/window_places.h"

class QAction;
class QComboBox;
class QLineEdit;
class QLabel;
class QSlider;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolBar;
class QToolButton;
class QPushButton;

namespace quillon {

// Window geometry is given in twips, 15 to the pixel; converted to the nearest pixel.
constexpr int kTwipsPerPixel = 15;
constexpr int twips_to_pixels(int twips) {
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// Top-left corner that centres a window of the given size on the available screen
// area, kept inside that area when the window is larger than it.
QPoint centred_position(QSize window, QRect available);

// The main window: menus and tool bar from which every other window is opened, the
// trend graph's area, the scan-control summary and one tab of channel values per slot.
// Loading it initialises the shared tables; closing it ends the program.
class DataTableForm;
class GraphWidget;
class LinkOpener;
class Printer;
class About_Form;
class DB_SET;
class Record_View_Form;
class Record_View_Draw;
class CentralDatabaseForm;
class CentralDatabaseLink;
class ChannelStatisticsModel;

class MainForm : public QMainWindow, private ConnectionView, private RunHost, private ScanSetHost {
    Q_OBJECT

  public:
    // Shows the assembly's bench and graph; the assembly outlives the window.
    MainForm(AppServices services, BenchAssembly& assembly, QWidget* parent = nullptr);
    ~MainForm() override;

    // Control states: each switches a fixed set of menu items and buttons on or off
    // and leaves the others alone.
    void contral_disable();
    void contral_enable();
    void enter_run_state();
    void enter_idle_state();

    // Nothing connected: run and settings controls off, axis labels at their start,
    // channel and summary grids sized and the summary emptied.
    void reset_unbound_main_window();

    // Lays out the slot's channel table and refills the summary rows of every bound
    // slot.
    void show_data(int slot) override;

    // "Connect to Instrument" / "Add / Remove Instruments": discovers the instruments in
    // the connect window and, after OK, binds the ticked ones and fills their tabs. The
    // close box keeps the binding as it was.
    void open_connect_window();
    // Recovery after an instrument error: finds the instruments again and binds those
    // that were bound and are still there, with record saving off.
    void CheckDev() override;
    ConnectionController& connection() { return connection_; }
    // "Set Scan Control": shows the scan settings window, creating it (and reading every
    // bound slot back) when it does not exist.
    void open_scan_settings();
    // The scan settings window while it exists, else nullptr.
    ScanSetForm* scan_settings() const { return scan_set_; }
    // "See Value .": shows the data table window, loading it when needed.
    void show_data_table();
    DataTableForm* data_table() const { return data_table_.get(); }
    // The connect window while it is open, else nullptr.
    ConnectForm* connect_form() const { return connect_form_.get(); }

    // Runs an acquisition until it is stopped ("Start").
    void start_run();
    // "Keep Logging When an Instrument Fails", remembered across restarts.
    void set_keep_logging(bool keep_logging);
    // Ends the run: raises the stop flag and returns the controls to the idle state.
    void stop_run();
    bool run_active() const { return bench_.running(); }
    Bench& bench() { return bench_; }

    // The trend graph and its plot area.
    TrendGraph& trend_graph() { return graph_; }
    GraphWidget* plot() const { return graph_panel_->plot(); }
    // "Printer": the plot's current image, landscape, on one page; the image becomes the
    // plot's background picture. Without a printer, or when the printer refuses the page,
    // a message says so.
    void print_graph();
    // "Save Graph As...": the plot's current image as a PDF page or a PNG file.
    void save_graph();
    // Where printing goes; the system's default printer unless a test replaces it.
    void set_printer(std::unique_ptr<Printer> printer);
    // "About": the branding library's texts and logo with the program's version.
    void show_about();
    // "Data save": the window that names each bound slot's record file; raised when it
    // is open already.
    void show_data_save();
    DB_SET* data_save() const;
    // "Record View" / "Open Record": the record browser; raised when it is open already.
    void show_record_view();
    Record_View_Form* record_view() const;
    // "Record Draw": shows the record plot window, made at its first opening and kept
    // (hidden by its "Exit") until the program ends.
    void show_record_draw();
    // "Central Database…": where every stored scan is shipped, and the bench's name there;
    // raised when it is open already. The status bar shows how far shipping got.
    void show_central_database();
    CentralDatabaseForm* central_database_form() const;
    CentralDatabaseLink& central_database() { return *central_database_; }
    // What opens web links; the desktop's default handler unless a test replaces it.
    void set_link_opener(std::unique_ptr<LinkOpener> links);

    // "Forget Remembered Settings": after a confirmation, the settings file forgets every
    // instrument's setup, record name and colours, the windows' places and the file
    // dialogs' folders.
    void forget_remembered();

    // What ends the program; replaced by tests. Defaults to leaving the event loop.
    void set_exit_handler(std::function<void()> exit_program);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum ControlState { kDisableState, kEnableState, kRunState, kIdleState };

    void build_menus();
    void build_tool_bar();
    void build_status_bar();
    void build_scan_control_area(QWidget* central, int top);
    void build_channel_tabs(QWidget* central, int bottom);
    void add_statistics_view(QWidget* page, int slot, QSize size);
    void add_statistics_switch();
    // "Channel Statistics": each tab shows its channels' figures in place of the table.
    void show_statistics(bool shown);
    void connect_commands();
    void resolve_state_controls();

    // The run's calls into the main window.
    void enable_recovery_controls() override;
    void show_slot_tab(int slot) override;
    void show_scan(const Scan& scan) override;
    void show_run_notice(const QString& text) override;
    void show_slot_reconnecting(int slot, bool reconnecting) override;

    // Binding's calls into the main window.
    void unload_settings_window() override;
    void unload_binding_windows() override;
    void select_channel_tab(int index) override;
    void show_bound_slot(int slot) override;
    void finish_bound_slots(int bound) override;
    void show_nothing_bound() override;

    // The settings window's calls into the main window.
    void stop_active_run() override;
    void show_scan_picture(int picture) override;
    void exchange(const std::function<void()>& work) override { bench_.exchange(work); }

    void load();
    void size_channel_grids();
    void size_scan_control_grid();
    void fit_scan_control_columns();
    void show_unbound_tabs();
    void apply_control_state(ControlState state);

    void exit_program();
    // A window opening for the first time: where it was last, else over this window;
    // its place is kept whenever it is hidden.
    void place_window(QWidget& window);
    // The controls of the central area placed for the window's size (follows resizing).
    void follow_window_size();
    QWidget* plot_widget() const;
    // Keeps every bound slot's applied setup, record name and colours for its instrument.
    void remember_bound_slots();

    AppServices services_;
    WindowPlaces* places_ = nullptr;
    // The boxes of the record windows belong to them, not to this window.
    std::unique_ptr<OwnedDialogs> record_view_dialogs_;
    std::unique_ptr<OwnedDialogs> record_draw_dialogs_;
    // Each control of the central area and where it was made, for the smallest size.
    std::vector<std::pair<QPointer<QWidget>, QRect>> made_places_;
    QSize made_area_;  // the central area they were placed in
    std::unique_ptr<ConnectForm> connect_form_;
    std::unique_ptr<DataTableForm> data_table_;
    // Owned as a child window; its close box deletes it.
    QPointer<ScanSetForm> scan_set_;
    // Child windows that closing deletes.
    QPointer<DB_SET> db_set_;
    QPointer<Record_View_Form> record_view_;
    QPointer<About_Form> about_;
    // A child window; made at its first opening.
    Record_View_Draw* record_draw_ = nullptr;
    TrendGraph& graph_;
    std::unique_ptr<Printer> printer_;
    std::unique_ptr<LinkOpener> links_;
    // Shipping to the central database, and its window while open.
    std::unique_ptr<CentralDatabaseLink> central_database_;
    QPointer<CentralDatabaseForm> central_database_form_;
    QLabel* shipping_status_ = nullptr;
    Bench& bench_;
    ConnectionController& connection_;
    std::function<void()> exit_program_;
    RememberedSetups remembered_;
    // Forgotten since the last binding: nothing is kept for the bound slots until then.
    bool forgotten_ = false;

    // Menu items.
    QAction* connect_menu_ = nullptr;
    QAction* set_scan_menu_ = nullptr;
    QAction* start_menu_ = nullptr;
    QAction* stop_menu_ = nullptr;
    QAction* keep_logging_menu_ = nullptr;
    QAction* forget_menu_ = nullptr;
    QAction* save_graph_menu_ = nullptr;
    QAction* record_view_menu_ = nullptr;
    QAction* record_draw_menu_ = nullptr;
    QAction* statistics_menu_ = nullptr;
    QAction* about_menu_ = nullptr;
    QAction* central_database_menu_ = nullptr;
    QAction* exit_menu_ = nullptr;

    // Tool bar.
    QToolBar* tool_bar_ = nullptr;
    QToolButton* start_button_ = nullptr;
    QToolButton* stop_button_ = nullptr;
    QToolButton* record_view_button_ = nullptr;
    QToolButton* record_draw_button_ = nullptr;
    QToolButton* data_table_button_ = nullptr;
    QToolButton* data_save_button_ = nullptr;
    QToolButton* print_button_ = nullptr;
    std::array<QToolButton*, TrendGraph::kBackgroundCount> background_buttons_{};

    // Trend graph area: the plot and the graph's view controls.
    std::unique_ptr<GraphPanel> graph_panel_;

    // Summary, channel tabs and slot buttons.
    QTableWidget* scan_control_grid_ = nullptr;
    QTabWidget* channel_tabs_ = nullptr;
    std::array<QTableWidget*, 4> channel_grids_{};
    // Each slot's figures of the run, fed by show_scan, and their tables.
    RunStatistics statistics_;
    std::array<ChannelStatisticsModel*, 4> statistics_models_{};
    std::array<QTableView*, 4> statistics_views_{};
    QPushButton* add_remove_button_ = nullptr;
    QPushButton* set_scan_button_ = nullptr;

    // The menu items and buttons the control states switch, in the order of their table.
    std::vector<QObject*> state_controls_;
};

}  // namespace quillon
