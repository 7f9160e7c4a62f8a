#include "windows/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "acquisition/program_state.h"
#include "branding/branding.h"
#include "graph/graph_painter.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/link_opener.h"
#include "platform/printer.h"
#include "platform/program_folder.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "scan/channel_readback.h"
#include "scan/remembered_setup.h"
#include "scan/setup_apply.h"
#include "shipping/record_source.h"
#include "windows/about_form.h"
#include "windows/central_database_form.h"
#include "windows/channel_statistics_model.h"
#include "windows/data_table_form.h"
#include "windows/db_set_form.h"
#include "windows/describe.h"
#include "windows/graph_widget.h"
#include "windows/record_view_draw.h"
#include "windows/record_view_form.h"
#include "windows/toolbar_icons.h"

namespace quillon {

namespace {

// Window: 16605 × 10410 twips.
constexpr QSize kWindowSize(twips_to_pixels(16605), twips_to_pixels(10410));

// Two pixels under the graph panel. follow_window_size treats every control made at or below
// GraphPanel::kBottom as lying under the plot, so it moves down by the extra height and never
// stretches.
constexpr int kSummaryTop = GraphPanel::kBottom + 2;

// Scan-control summary: six columns of at least these widths, four rows.
constexpr int kSummaryRows = 4;
// Smallest widths of the six summary columns. fit_scan_control_columns widens a column to fit its
// cells or heading, and only the first column is ever narrowed again, never below its value here.
constexpr std::array<int, 6> kSummaryColumnTwips = {3202, 1040, 1040, 1755, 1995, 1987};
constexpr int kSummaryHeadingHeight = 22;
// Room for the rows under the heading. The grid is made heading + this + frame tall, so cell_area
// of the summary gives back exactly this height.
constexpr int kSummaryCellHeight = 74;
constexpr double kSummaryRowDivisor = 4.1;
constexpr int kSummaryLeft = 8;
// Index of the column whose heading count_heading fills, first with picture 0 and later with
// whatever the last Set chose.
constexpr int kSummaryCountColumn = 2;

// Channel tables: ten columns, up to four rows (caption and value rows of two banks).
constexpr int kChannelColumns = 10;
// A channel's caption sits in one row and its reading in the row below it, which is why show_scan
// writes to the caption row + 1.
constexpr int kChannelRows = 4;
// In pixels, not twips. With the heading hidden, cell_area gives back exactly this size, so
// size_channel_grids makes columns of 1080 / 10 = 108 and rows of 84 / 4 = 21 pixels.
constexpr QSize kChannelCellArea(1080, 84);
constexpr int kChannelPageMargin = 3;
constexpr int kStatisticsHeadingHeight = 22;

constexpr int kSlotButtonWidth = 200;
// Also part of the room fit_scan_control_columns leaves for the buttons at the right.
constexpr int kSlotButtonGap = 24;  // between the summary and the slot buttons
// Both buttons are this tall; they are placed 8 pixels below the summary's top and 8 pixels apart.
constexpr int kSlotButtonHeight = 30;

// Tool bar pictures are drawn for this size.
constexpr int kToolIconSize = 24;

// Background buttons in tool bar order: name, tool tip, mode.
struct BackgroundButton {
    // objectName of the tool button.
    const char* name;
    // Tool tip; add_button also passes it to describe with its outer spaces trimmed.
    const char* tip;
};
// A button's position in this array is the background mode it selects: build_tool_bar and
// connect_commands index it with 0 to TrendGraph::kBackgroundCount − 1, so that count must not be
// more than four.
constexpr std::array<BackgroundButton, 4> kBackgroundButtons = {{
    {"Change_White_Graph", "White Background"},
    {"Change_WhiteGrid_Graph", "White Background and Show Gridlines"},
    {"Change_Black_Graph", "Black Background "},
    {"Change_Black_Grid_Graph", "Black Background and Show Gridlines"},
}};

// How each control state switches a control; Keep leaves it as it is.
enum class Switch { Keep, Off, On };

// One row per control. cells is indexed by the ControlState value that apply_control_state gets,
// so the four states' values must follow the order in the field comment.
struct ControlStateRow {
    const char* control;
    std::array<Switch, 4> cells;  // contral_disable, contral_enable, run state, idle state
};

// Short names that keep each row of the table on one line.
constexpr Switch K = Switch::Keep;
constexpr Switch Off = Switch::Off;
constexpr Switch On = Switch::On;

// Resolved row by row into state_controls_, and apply_control_state uses the same index for both.
// So in the run state Start_Reading_Menu goes off while Stop_Reading_Menu keeps what it had, and
// the idle state turns Set_Scan_Control_Menu back on but leaves Start_Reading_Menu as it is.
constexpr std::array<ControlStateRow, 16> kControlStates = {{
    {"Set_Scan_Control_Menu", {Off, On, Off, On}},
    {"Start_Reading_Menu", {Off, On, Off, K}},
    {"Stop_Reading_Menu", {Off, On, K, K}},
    {"Set_Scan_Button", {Off, On, Off, On}},
    {"StartReading", {Off, On, Off, K}},
    {"StopReading", {Off, On, K, K}},
    {"DATATable", {Off, On, K, K}},
    {"dbSet", {Off, On, Off, K}},
    {"PrintSet", {K, K, Off, On}},
    {"Connect_to_Instrument_Menu", {K, K, Off, On}},
    {"About_Menu", {K, K, Off, On}},
    {"Exit_comm", {K, K, Off, On}},
    {"Add_Remove_Instruments_Button", {K, K, Off, On}},
    {"Command1", {K, K, K, On}},
    {"Command2", {K, K, K, On}},
    {"Slider1", {K, K, K, On}},
}};

// Controls the nothing-connected state switches off.
constexpr std::array kUnboundDisabled = {
    "Set_Scan_Control_Menu",
    "Start_Reading_Menu",
    "Stop_Reading_Menu",
    "StartReading",
    "StopReading",
    "DATATable",
    "dbSet",
    "Command1",
    "Command2",
    "Set_Scan_Button",
};

// The table names both menu actions and widgets, so each kind is switched through its own type. An
// object of any other kind, or null (qobject_cast of null gives null), is left unchanged.
void set_control_enabled(QObject* control, bool enabled) {
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setEnabled(enabled);
    } else if (auto* widget = qobject_cast<QWidget*>(control)) {
        widget->setEnabled(enabled);
    }
}

// Every cell of the summary is centred, whoever fills it.
class CentredDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The base fills in the option first; the alignment is set after that, so any alignment an
    // item carries is overridden.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
};

// The part of a grid that holds cells: inside its frame and below its headings.
QSize cell_area(const QTableWidget* grid) {
    // The frame is counted on both sides.
    const int frame = 2 * grid->frameWidth();
    const QHeaderView* headings = grid->horizontalHeader();
    // minimumHeight is used because the summary's heading has a fixed height, which sets its
    // minimum. The channel grids hide their heading, so it counts as zero for them.
    const int heading_height = headings->isHidden() ? 0 : headings->minimumHeight();
    return {grid->width() - frame, grid->height() - frame - heading_height};
}

// Shared set-up of every read-only grid: it cannot be edited, selected or scrolled.
QTableWidget* make_grid(QWidget* parent, const QString& name, int rows, int columns) {
    auto* grid = new QTableWidget(rows, columns, parent);
    grid->setObjectName(name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    // Read cell by cell from the keyboard (and by assistive tools); nothing to select.
    grid->setFocusPolicy(Qt::TabFocus);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    // A section minimum of 1 stops the style's own minimum from overriding the small row heights
    // and column widths computed later.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->horizontalHeader()->setMinimumSectionSize(1);
    // Columns keep the widths set on them; the last one is not stretched to fill the grid.
    grid->horizontalHeader()->setStretchLastSection(false);
    return grid;
}

}  // namespace

// Centres the window in the available area, but never above or left of its top-left corner. For a
// window 1200 wide in an area starting at 0 and 1000 wide, x would be −100 and becomes 0, so a
// window too big still shows its top-left corner.
QPoint centred_position(QSize window, QRect available) {
    const QPoint centred(available.left() + (available.width() - window.width()) / 2,
                         available.top() + (available.height() - window.height()) / 2);
    return {std::max(centred.x(), available.left()), std::max(centred.y(), available.top())};
}

// exit_program_ quits the event loop with status 0 unless set_exit_handler replaces it.
MainForm::MainForm(AppServices services, BenchAssembly& assembly, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      graph_(assembly.graph),
      printer_(std::make_unique<SystemPrinter>()),
      links_(std::make_unique<DesktopLinkOpener>()),
      bench_(assembly.bench),
      connection_(assembly.bench.connection()),
      exit_program_([] { QCoreApplication::exit(0); }),
      remembered_(services.settings_file) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillon MAIN"));
    // Window flags set in full (CustomizeWindowHint) give the title bar its system menu and its
    // minimise, maximise and close buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(kWindowSize);

    build_menus();
    build_tool_bar();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainForm_Area"));
    setCentralWidget(central);
    // Height left for the central area once the menu bar and tool bar are in, so both must already
    // be built. The channel tabs are placed up from this bottom edge, and made_area_ keeps it.
    const int central_height =
        kWindowSize.height() - menuBar()->sizeHint().height() - tool_bar_->sizeHint().height();
    // The graph panel comes before the other areas, so the controls it owns exist when the state
    // table is resolved.
    graph_panel_ = std::make_unique<GraphPanel>(graph_, central);
    build_scan_control_area(central, kSummaryTop);
    build_channel_tabs(central, central_height);
    // Must come after every named control is built, the graph panel's included; a name not yet
    // built would trip the assertion.
    resolve_state_controls();
    connect_commands();
    // The size and geometry recorded here are what follow_window_size measures from, so they are
    // taken only after every control in the central area has been placed.
    made_area_ = QSize(kWindowSize.width(), central_height);
    for (QWidget* child : central->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        made_places_.push_back({child, child->geometry()});
    }
    // build_status_bar fixes the window's size, status bar included.
    build_status_bar();

    // The size it was made at is its smallest; a larger window gives the graph the room.
    setMinimumSize(size());
    // After the fixed size, lifting the maximum leaves the made size as a minimum only.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    // places_ is parented to the form. restore returns false when nothing was remembered, and the
    // window is then centred on the primary screen; track comes last so the position is not taken
    // before it is set.
    places_ = new WindowPlaces(services_.settings_file, this);
    record_view_dialogs_ = std::make_unique<OwnedDialogs>(services_.dialogs);
    record_draw_dialogs_ = std::make_unique<OwnedDialogs>(services_.dialogs);
    if (!places_->restore(*this)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(centred_position(kWindowSize, screen->availableGeometry()));
        }
    }
    places_->track(*this);

    // The form is passed as both run host and connection view, so the bench calls back into it.
    bench_.observe(static_cast<RunHost&>(*this), static_cast<ConnectionView&>(*this), graph_);
    // With no settings file the menu stays unchecked and the bench is not told anything.
    if (!services_.settings_file.isEmpty()) {
        const QSettings settings(services_.settings_file, QSettings::IniFormat);
        const bool keep_logging =
            settings.value(QStringLiteral("run/keep_logging"), false).toBool();
        // toggled is already connected, so checking the item calls set_keep_logging, which writes
        // the same value back. An unchecked item set to false emits nothing.
        keep_logging_menu_->setChecked(keep_logging);
        bench_.set_keep_logging(keep_logging);
    }

    // Last, because load switches controls through the resolved table and sets up the graph panel.
    load();
}

MainForm::~MainForm() {
    // The run is abandoned first, while everything it reports into still exists.
    bench_.abandon_run();
    // The graph panel (and its plot, which listens to the graph) goes before the graph.
    graph_panel_.reset();
    // The summary's model announces a reset as the grid deletes it, when this window is
    // half gone: its columns are not fitted then.
    scan_control_grid_->model()->disconnect(this);
    // Data Save goes with this window's children, when what it would remember into is
    // already gone.
    if (db_set_) {
        db_set_->disconnect(this);
    }
}

// An empty function makes Exit and close do nothing more than what closeEvent does itself.
void MainForm::set_exit_handler(std::function<void()> exit_program) {
    exit_program_ = std::move(exit_program);
}

// ---- Construction --------------------------------------------------------------------

void MainForm::build_menus() {
    // The object name given here is what the control-state table and findChild look for.
    auto add_item = [this](QMenu* menu, const QString& text, const char* name) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        menu->addAction(action);
        return action;
    };

    // Every menu and item has a mnemonic (Alt+C opens Connect/Tool); the commands used
    // most have shortcuts as well.
    QMenu* connect_tool = menuBar()->addMenu(QStringLiteral("&Connect/Tool"));
    connect_tool->setObjectName(QStringLiteral("Connect_Tool_Menu"));
    connect_menu_ = add_item(connect_tool, QStringLiteral("&Connect to Instrument"),
                             "Connect_to_Instrument_Menu");
    connect_menu_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    set_scan_menu_ =
        add_item(connect_tool, QStringLiteral("&Set Scan Control"), "Set_Scan_Control_Menu");
    set_scan_menu_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect_tool->addSeparator();
    central_database_menu_ =
        add_item(connect_tool, QStringLiteral("Central &Database…"), "Central_Database_Menu");

    QMenu* operation = menuBar()->addMenu(QStringLiteral("&Operation"));
    operation->setObjectName(QStringLiteral("Operation_Menu"));
    start_menu_ = add_item(operation, QStringLiteral("&Start Reading"), "Start_Reading_Menu");
    start_menu_->setShortcut(QKeySequence(Qt::Key_F5));
    stop_menu_ = add_item(operation, QStringLiteral("S&top Reading"), "Stop_Reading_Menu");
    stop_menu_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    operation->addSeparator();
    keep_logging_menu_ = add_item(
        operation, QStringLiteral("&Keep Logging When an Instrument Fails"), "Keep_Logging_Menu");
    keep_logging_menu_->setCheckable(true);
    operation->addSeparator();
    forget_menu_ = add_item(operation, QStringLiteral("&Forget Remembered Settings..."),
                            "Forget_Remembered_Menu");

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View_Menu"));
    record_view_menu_ = add_item(view, QStringLiteral("Record &View"), "Record_View_Menu");
    record_view_menu_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    record_draw_menu_ = add_item(view, QStringLiteral("Record &Draw"), "Record_Draw_Menu");
    statistics_menu_ =
        add_item(view, QStringLiteral("Channel &Statistics"), "Channel_Statistics_Menu");
    statistics_menu_->setCheckable(true);
    view->addSeparator();
    save_graph_menu_ = add_item(view, QStringLiteral("Save &Graph As..."), "Save_Graph_Menu");

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help_Menu"));
    about_menu_ = add_item(help, QStringLiteral("&About"), "About_Menu");

    // Exit sits on the menu bar itself, not in a menu. Its name, Exit_comm, is a row of the
    // control-state table.
    exit_menu_ = new QAction(QStringLiteral("E&xit"), this);
    exit_menu_->setObjectName(QStringLiteral("Exit_comm"));
    menuBar()->addAction(exit_menu_);
}

void MainForm::build_tool_bar() {
    tool_bar_ = addToolBar(QStringLiteral("Tools"));
    tool_bar_->setObjectName(QStringLiteral("Tool_Bar"));
    tool_bar_->setMovable(false);
    tool_bar_->setFloatable(false);
    // With its toggle hidden, the tool bar cannot be hidden from a context menu either.
    tool_bar_->toggleViewAction()->setVisible(false);
    tool_bar_->setIconSize(QSize(kToolIconSize, kToolIconSize));

    auto add_button = [this](const char* name, const QString& tip, const QIcon& icon) {
        auto* button = new QToolButton(tool_bar_);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(icon);
        button->setAutoRaise(true);
        describe(button, tip.trimmed(), tip);
        tool_bar_->addWidget(button);
        return button;
    };

    // The object names of the buttons built here are rows of the control-state table.
    start_button_ = add_button("StartReading", QStringLiteral("Start"), icons::start_icon());
    stop_button_ = add_button("StopReading", QStringLiteral("Stop"), icons::stop_icon());
    tool_bar_->addSeparator();
    record_view_button_ =
        add_button("RecordView", QStringLiteral("Open Record"), icons::open_record_icon());
    record_draw_button_ =
        add_button("RecordDraw", QStringLiteral("Record Draw"), icons::record_draw_icon());
    tool_bar_->addSeparator();
    data_table_button_ =
        add_button("DATATable", QStringLiteral("See Value ."), icons::data_table_icon());
    // The data table has no menu item: its button takes the shortcut.
    data_table_button_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    data_save_button_ = add_button("dbSet", QStringLiteral("Data save"), icons::data_save_icon());
    tool_bar_->addSeparator();
    print_button_ = add_button("PrintSet", QStringLiteral("Printer"), icons::printer_icon());
    // The mode is both the index of the button and the value set_background gets.
    for (int mode = 0; mode < TrendGraph::kBackgroundCount; ++mode) {
        const BackgroundButton& button = kBackgroundButtons[mode];
        background_buttons_[mode] =
            add_button(button.name, QString::fromLatin1(button.tip), graph::background_icon(mode));
    }
}

void MainForm::build_scan_control_area(QWidget* central, int top) {
    // The grid is exactly as wide as its minimum columns plus the frame and as tall as the
    // heading, cell area and frame; fit_scan_control_columns may widen it later.
    scan_control_grid_ = make_grid(central, QStringLiteral("ScanControl_MSFlexGrid"), kSummaryRows,
                                   static_cast<int>(kSummaryColumnTwips.size()));
    describe(scan_control_grid_, QStringLiteral("Scan control"),
             QStringLiteral("Scan control of each connected instrument"));
    scan_control_grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Instrument"), QStringLiteral("Scan"), count_heading(0),
         QStringLiteral("Interval (s)"), QStringLiteral("Start"), QStringLiteral("Stop")});
    scan_control_grid_->horizontalHeader()->setFixedHeight(kSummaryHeadingHeight);
    scan_control_grid_->horizontalHeader()->setHighlightSections(false);
    scan_control_grid_->setItemDelegate(new CentredDelegate(scan_control_grid_));
    int columns_width = 0;
    for (const int twips : kSummaryColumnTwips) {
        columns_width += twips_to_pixels(twips);
    }
    const int frame = 2 * scan_control_grid_->frameWidth();
    scan_control_grid_->setGeometry(kSummaryLeft, top, columns_width + frame,
                                    kSummaryHeadingHeight + kSummaryCellHeight + frame);

    // QRect::right is left + width − 1, so for a grid at 8 that is 500 wide the buttons start at
    // 507 + 24 = 531.
    const int buttons_left = scan_control_grid_->geometry().right() + kSlotButtonGap;
    add_remove_button_ = new QPushButton(QStringLiteral("Add / Remove Instruments"), central);
    add_remove_button_->setObjectName(QStringLiteral("Add_Remove_Instruments_Button"));
    add_remove_button_->setGeometry(buttons_left, top + 8, kSlotButtonWidth, kSlotButtonHeight);
    set_scan_button_ = new QPushButton(QStringLiteral("Set Scan Control"), central);
    set_scan_button_->setObjectName(QStringLiteral("Set_Scan_Button"));
    // The second button is 16 + 30 below the top: 8 pixels under the first, which takes up top + 8
    // to top + 38.
    set_scan_button_->setGeometry(buttons_left, top + 16 + kSlotButtonHeight, kSlotButtonWidth,
                                  kSlotButtonHeight);

    // Whoever fills or empties the summary, its columns fit what it holds.
    const QAbstractItemModel* cells = scan_control_grid_->model();
    // Changing, resetting or removing rows in the model refits the columns and moves the slot
    // buttons, whichever handler changed it.
    connect(cells, &QAbstractItemModel::dataChanged, this, &MainForm::fit_scan_control_columns);
    connect(cells, &QAbstractItemModel::modelReset, this, &MainForm::fit_scan_control_columns);
    connect(cells, &QAbstractItemModel::rowsRemoved, this, &MainForm::fit_scan_control_columns);
}

void MainForm::build_channel_tabs(QWidget* central, int bottom) {
    channel_tabs_ = new QTabWidget(central);
    channel_tabs_->setObjectName(QStringLiteral("SSTab1"));
    channel_tabs_->setAccessibleName(QStringLiteral("Channel values"));
    // Each slot gets a page holding its channel grid and its statistics view; only one of the two
    // is shown at a time.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        auto* page = new QWidget(channel_tabs_);
        page->setObjectName(QStringLiteral("SSTab1_Page_%1").arg(slot));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(kChannelPageMargin, kChannelPageMargin, kChannelPageMargin,
                                   kChannelPageMargin);
        QTableWidget* grid = make_grid(page, QStringLiteral("Channel_MSFlexGrid_%1").arg(slot),
                                       kChannelRows, kChannelColumns);
        grid->horizontalHeader()->hide();
        describe(grid, QStringLiteral("Channel values %1").arg(slot),
                 QStringLiteral("Channels and their last readings"));
        const int frame = 2 * grid->frameWidth();
        // The grid's cells take exactly kChannelCellArea, which size_channel_grids divides into
        // columns and rows.
        grid->setFixedSize(kChannelCellArea + QSize(frame, frame));
        layout->addWidget(grid);
        channel_grids_[slot] = grid;
        // The statistics view gets the grid's size, so swapping the two leaves the tab's layout
        // unchanged.
        add_statistics_view(page, slot, grid->size());
        channel_tabs_->addTab(page, QStringLiteral("Device %1").arg(slot));
    }
    add_statistics_switch();
    // The tabs are centred on the made window width, with their bottom 4 pixels above the bottom
    // edge passed in.
    const QSize size = channel_tabs_->sizeHint();
    channel_tabs_->setGeometry((kWindowSize.width() - size.width()) / 2, bottom - size.height() - 4,
                               size.width(), size.height());
}

void MainForm::add_statistics_view(QWidget* page, int slot, QSize size) {
    // The model is fed from statistics_, which collects every slot's figures; it shows only the
    // slot given.
    auto* model = new ChannelStatisticsModel(statistics_, slot, page);
    auto* view = new QTableView(page);
    view->setObjectName(QStringLiteral("Channel_Statistics_%1").arg(slot));
    describe(view, QStringLiteral("Channel statistics %1").arg(slot),
             QStringLiteral("Each channel's newest reading and its figures since Start"));
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFocusPolicy(Qt::TabFocus);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setMinimumSectionSize(1);
    // Rows as tall as the channel grid's: its full height over four rows.
    view->verticalHeader()->setDefaultSectionSize(size.height() / kChannelRows);
    view->horizontalHeader()->setFixedHeight(kStatisticsHeadingHeight);
    view->horizontalHeader()->setHighlightSections(false);
    // The counts take what they need and the other columns share the rest, so every
    // column is in view; channels beyond the tab's height scroll, each row with its
    // reading beside its caption.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (const int column :
         {ChannelStatisticsModel::CountColumn, ChannelStatisticsModel::OverBlankColumn}) {
        view->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Hidden at first; show_statistics swaps it with the grid.
    view->setFixedSize(size);
    view->hide();
    page->layout()->addWidget(view);
    statistics_models_[slot] = model;
    statistics_views_[slot] = view;
}

void MainForm::add_statistics_switch() {
    // Beside the slot tabs, where the tab bar leaves room: the statistics take the
    // channel table's place in every tab.
    auto* button = new QToolButton(channel_tabs_);
    button->setObjectName(QStringLiteral("Channel_Statistics_Button"));
    // With the menu item as its default action, the button shows the item's checked state and
    // toggles the same action.
    button->setDefaultAction(statistics_menu_);
    button->setAutoRaise(true);
    // Kept no taller than the tab bar, so the corner button does not make the tab bar higher.
    button->setMaximumHeight(channel_tabs_->tabBar()->sizeHint().height());
    channel_tabs_->setCornerWidget(button, Qt::TopRightCorner);
}

// Called from the statistics action's toggled signal; every slot switches together.
void MainForm::show_statistics(bool shown) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        channel_grids_[slot]->setVisible(!shown);
        statistics_views_[slot]->setVisible(shown);
    }
}

void MainForm::resolve_state_controls() {
    // Cleared first so the pointers keep the table's order when it is resolved again.
    state_controls_.clear();
    for (const ControlStateRow& row : kControlStates) {
        QObject* control = findChild<QObject*>(QString::fromLatin1(row.control));
        // Checked only in debug builds. Without the assertion a missing name adds a null entry,
        // which set_control_enabled ignores.
        Q_ASSERT_X(control != nullptr, "MainForm", row.control);
        state_controls_.push_back(control);
    }
}

void MainForm::connect_commands() {
    // The windows these open are connected as they are added: settings, data save,
    // record browser and plot, printing and About.
    connect(connect_menu_, &QAction::triggered, this, &MainForm::open_connect_window);
    // The menu item and the Add / Remove button open the same window.
    connect(add_remove_button_, &QPushButton::clicked, this, &MainForm::open_connect_window);
    connect(data_table_button_, &QToolButton::clicked, this, &MainForm::show_data_table);
    connect(set_scan_menu_, &QAction::triggered, this, &MainForm::open_scan_settings);
    connect(set_scan_button_, &QPushButton::clicked, this, &MainForm::open_scan_settings);
    connect(start_button_, &QToolButton::clicked, this, &MainForm::start_run);
    connect(start_menu_, &QAction::triggered, this, &MainForm::start_run);
    connect(stop_button_, &QToolButton::clicked, this, &MainForm::stop_run);
    connect(keep_logging_menu_, &QAction::toggled, this, &MainForm::set_keep_logging);
    connect(forget_menu_, &QAction::triggered, this, &MainForm::forget_remembered);
    connect(save_graph_menu_, &QAction::triggered, this, &MainForm::save_graph);
    connect(stop_menu_, &QAction::triggered, this, &MainForm::stop_run);
    connect(exit_menu_, &QAction::triggered, this, &MainForm::exit_program);
    connect(about_menu_, &QAction::triggered, this, &MainForm::show_about);
    connect(data_save_button_, &QToolButton::clicked, this, &MainForm::show_data_save);
    connect(record_view_menu_, &QAction::triggered, this, &MainForm::show_record_view);
    connect(record_view_button_, &QToolButton::clicked, this, &MainForm::show_record_view);
    connect(record_draw_menu_, &QAction::triggered, this, &MainForm::show_record_draw);
    connect(statistics_menu_, &QAction::toggled, this, &MainForm::show_statistics);
    connect(record_draw_button_, &QToolButton::clicked, this, &MainForm::show_record_draw);

    // Graph view controls.
    for (int mode = 0; mode < TrendGraph::kBackgroundCount; ++mode) {
        // mode is captured by value, so each button keeps its own background.
        connect(background_buttons_[mode], &QToolButton::clicked, this,
                [this, mode] { graph_.set_background(mode); });
    }
    connect(print_button_, &QToolButton::clicked, this, &MainForm::print_graph);
}

// ---- Start-up ------------------------------------------------------------------------

void MainForm::load() {
    // Palette and every slot's and channel's defaults.
    services_.state.apply_startup_defaults(services_.clock.now(), QLocale());
    // Everything tied to an instrument starts off until a binding is complete.
    contral_disable();
    // The grids are sized here rather than when built: their frames and headings are settled by
    // now.
    size_channel_grids();
    size_scan_control_grid();
    // Nothing is ticked at start-up, so nothing is bound.
    unload_binding_windows();
    // Runs after the binding windows are gone, so any window made afterwards is built for what is
    // bound then.
    connection_.startup_binding();
    graph_panel_->apply_defaults();
    // clearContents keeps the header labels and the row count; only the cells are emptied.
    scan_control_grid_->clearContents();
}

void MainForm::size_channel_grids() {
    for (QTableWidget* grid : channel_grids_) {
        const QSize area = cell_area(grid);
        const int column_width =
            static_cast<int>(std::lround(area.width() / double(kChannelColumns)));
        const int row_height = static_cast<int>(std::lround(area.height() / double(kChannelRows)));
        // Updates are paused so the grid does not repaint once for every section it resizes.
        grid->setUpdatesEnabled(false);
        // Only the first ten columns and four rows are sized directly; a grid with more rows
        // relies on the default height set below.
        for (int column = 0; column < std::min(grid->columnCount(), kChannelColumns); ++column) {
            grid->setColumnWidth(column, column_width);
        }
        // Rows added later (a 20-channel slot) take the same height.
        grid->verticalHeader()->setDefaultSectionSize(row_height);
        for (int row = 0; row < std::min(grid->rowCount(), kChannelRows); ++row) {
            grid->setRowHeight(row, row_height);
        }
        grid->setUpdatesEnabled(true);
    }
}

void MainForm::size_scan_control_grid() {
    QTableWidget* grid = scan_control_grid_;
    // 74 / 4.1 rounds to 18 pixels.
    const int row_height =
        static_cast<int>(std::lround(cell_area(grid).height() / kSummaryRowDivisor));
    grid->setUpdatesEnabled(false);
    // Rows added by setRowCount later, one for each found instrument, get the same height.
    grid->verticalHeader()->setDefaultSectionSize(row_height);
    for (int row = 0; row < std::min(grid->rowCount(), kSummaryRows); ++row) {
        grid->setRowHeight(row, row_height);
    }
    grid->setUpdatesEnabled(true);
    // Ends by fitting the columns, which also places the slot buttons.
    fit_scan_control_columns();
}

void MainForm::fit_scan_control_columns() {
    // Each column as wide as its given size or its widest text in the grid's font,
    // whichever is more. The grid grows to the right, as far as the slot buttons leave
    // room in the window; beyond that the instrument column gives way (its cells carry
    // their text as a tip).
    QTableWidget* grid = scan_control_grid_;
    // sizeHintForColumn is protected in QTableWidget and public in QAbstractItemView, hence the
    // cast.
    const auto* view = static_cast<const QAbstractItemView*>(grid);
    const int columns = static_cast<int>(kSummaryColumnTwips.size());
    std::array<int, kSummaryColumnTwips.size()> widths{};
    int total = 0;
    for (int column = 0; column < columns; ++column) {
        // Each column is the largest of its twips minimum, its widest cell and its heading.
        widths[column] =
            std::max({twips_to_pixels(kSummaryColumnTwips[column]), view->sizeHintForColumn(column),
                      grid->horizontalHeader()->sectionSizeHint(column)});
        total += widths[column];
    }
    const int frame = 2 * grid->frameWidth();
    // Measured on the made window width, not the current one: both side margins, the frame, the
    // gap and the buttons are taken off.
    const int room =
        kWindowSize.width() - 2 * kSummaryLeft - frame - kSlotButtonGap - kSlotButtonWidth;
    // Only the first column is cut, and never below its minimum, so other wide columns can still
    // push the grid past the room. For example, with total 900, room 850 and a first column of 300
    // whose minimum is 250, the cut is min(50, 50) = 50.
    if (total > room) {
        const int least = twips_to_pixels(kSummaryColumnTwips[0]);
        const int cut = std::min(total - room, widths[0] - least);
        widths[0] -= cut;
        total -= cut;
    }
    for (int column = 0; column < columns; ++column) {
        grid->setColumnWidth(column, widths[column]);
    }
    // The height stays; only the width follows the columns.
    grid->resize(total + frame, grid->height());
    const int buttons_left = grid->geometry().right() + kSlotButtonGap;
    // The buttons keep their heights on the window and follow the grid's right edge.
    add_remove_button_->move(buttons_left, add_remove_button_->y());
    set_scan_button_->move(buttons_left, set_scan_button_->y());
}

void MainForm::show_unbound_tabs() {
    // Makes each tab visible and current in turn, then goes back to the first one.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        channel_tabs_->setTabVisible(slot, true);
        channel_tabs_->setCurrentIndex(slot);
        channel_tabs_->setTabText(slot, QStringLiteral("Device %1").arg(slot));
        QTableWidget* grid = channel_grids_[slot];
        // clear drops the items a binding laid out. The row and column counts are restored because
        // show_data may have changed the row count.
        grid->clear();
        grid->setRowCount(kChannelRows);
        grid->setColumnCount(kChannelColumns);
        // An empty plan and layout leave the statistics views with nothing to show.
        statistics_.reset(slot, {});
        statistics_models_[slot]->lay_out({}, {}, {});
    }
    channel_tabs_->setCurrentIndex(0);
}

// ---- Connecting instruments ----------------------------------------------------------

void MainForm::unload_binding_windows() {
    // Deleting both windows means the next show_data_table or Connect builds them for the
    // instruments bound then.
    connect_form_.reset();
    data_table_.reset();
}

void MainForm::show_data_table() {
    // Built on first use with the instruments and value grid as they are then;
    // unload_binding_windows throws it away when the binding changes.
    if (!data_table_) {
        data_table_ = std::make_unique<DataTableForm>(services_.state.instruments,
                                                      services_.state.value_grid, this);
        place_window(*data_table_);
    }
    data_table_->show();
    data_table_->raise();
}

void MainForm::open_connect_window() {
    // What Data Save chose is kept before the binding changes.
    remember_bound_slots();
    // The windows built for the instruments bound now go; the next load of either is
    // built for the instruments bound then.
    unload_binding_windows();
    connection_.discover();
    connect_form_ = std::make_unique<ConnectForm>(connection_, this);
    connect_form_->set_network_search(
        {&services_.dialogs, {}, dynamic_cast<visa::BuiltinVisa*>(&services_.transport.visa())});
    connect_form_->exec();
    if (!connect_form_) {
        return;  // the recovery ran while it was open: it closed it and bound again
    }
    // Read before reset, which deletes the window.
    const bool accepted = connect_form_->accepted_with_ok();
    connect_form_.reset();
    // OK confirms the new binding; any other close cancels it.
    if (accepted) {
        connection_.confirm();
    } else {
        connection_.cancel();
    }
}

void MainForm::show_bound_slot(int slot) {
    // The instrument's read-back is in; what it does not report comes back as it was.
    ProgramState& state = services_.state;
    // When this instrument was remembered, its stored setup and channels are restored over
    // whatever its read-back did not report.
    if (const std::optional<RememberedInstrument> kept =
            remembered_.recall(remembered_key(state.instruments, slot))) {
        restore_remembered(*kept, setup_file_slot(state.instruments, slot), state.scan.setups[slot],
                           state.scan.channels[slot]);
    }
    channel_tabs_->setTabVisible(slot, true);
    channel_tabs_->setCurrentIndex(slot);
    // value returns an empty string when the list has no entry for the slot.
    channel_tabs_->setTabText(slot, services_.state.instruments.connect_scan_device.value(slot));
    // show_data remembers the slot again, so the restored setup is what is stored.
    show_data(slot);
}

void MainForm::finish_bound_slots(int bound) {
    ProgramState& state = services_.state;
    std::array<QString, kSlotTableSize> kept_names;
    for (int slot = 0; slot < bound; ++slot) {
        const std::optional<RememberedInstrument> kept =
            remembered_.recall(remembered_key(state.instruments, slot));
        // A name edited in the settings file by hand is taken only as Data Save would.
        if (kept && kept->record_name.contains(u"Record") &&
            is_allowed_record_name(kept->record_name)) {
            kept_names[slot] = kept->record_name;
        }
    }
    restore_record_names(state.db_name, kept_names, bound);
    // The binding is finished, so remembering starts again after a forget.
    forgotten_ = false;
    remember_bound_slots();
    // Tabs of slots beyond the bound count are hidden.
    for (int slot = bound; slot < kSlotCount; ++slot) {
        channel_tabs_->setTabVisible(slot, false);
    }
    contral_enable();
    channel_tabs_->setCurrentIndex(0);
}

void MainForm::CheckDev() {
    // Passed on to the connection.
    connection_.CheckDev();
}

void MainForm::show_data(int slot) {
    const ProgramState& state = services_.state;
    // What the slot applies now is what its instrument is given back next time.
    remembered_.remember(state.instruments, state.scan, QString(), slot);

    QTableWidget* grid = channel_grids_[slot];
    const ChannelTableLayout layout = channel_table_layout(state.scan, state.instruments, slot);
    grid->clear();
    // The row count comes from the layout, so a slot with more channels gets more than four rows
    // at the default height.
    grid->setRowCount(layout.rows);
    grid->setColumnCount(kChannelColumns);
    const QColor caption_colour = palette().color(QPalette::Button);
    // Each cell makes two items: the caption in its row, with the palette's button colour, and an
    // empty value item in the row below, coloured for the channel, which show_scan fills in later.
    for (const ChannelTableCell& cell : layout.cells) {
        auto* caption = new QTableWidgetItem(cell.caption);
        caption->setBackground(caption_colour);
        grid->setItem(cell.row, cell.column, caption);
        auto* value = new QTableWidgetItem();
        value->setBackground(to_qcolor(cell.value_color));
        grid->setItem(cell.row + 1, cell.column, value);
    }
    // A new layout (at every Start, binding and Set) starts the figures afresh.
    const ChannelPlan plan = make_channel_plan(state.scan, state.instruments, slot);
    statistics_.reset(slot, plan);
    statistics_models_[slot]->lay_out(layout, plan, state.scan.channels[slot]);

    // The whole summary is rebuilt for every found instrument, not only this slot: one row per
    // instrument, in slot order.
    scan_control_grid_->clearContents();
    scan_control_grid_->setRowCount(state.instruments.found_count);
    for (int row = 0; row < state.instruments.found_count; ++row) {
        const std::array<QString, 6> texts =
            summary_row(state.scan, state.instruments, row, QLocale());
        for (int column = 0; column < static_cast<int>(texts.size()); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]);  // a very long description is cut in its cell
            scan_control_grid_->setItem(row, column, item);
        }
    }
}

void MainForm::open_scan_settings() {
    // Built once and kept until unload_settings_window. load reads back from the instruments and
    // returns false when that fails.
    if (scan_set_ == nullptr) {
        auto* window = new ScanSetForm(services_, static_cast<ScanSetHost&>(*this), this);
        scan_set_ = window;
        place_window(*window);
        // An instrument error during the read-backs has the recovery close it.
        if (!window->load()) {
            // The recovery may already have unloaded this window during load; only a window that
            // is still this one is unloaded here.
            if (scan_set_ == window) {
                unload_settings_window();
            }
            return;
        }
    }
    scan_set_->show();
    scan_set_->raise();
    scan_set_->activateWindow();
}

void MainForm::unload_settings_window() {
    if (scan_set_ == nullptr) {
        return;
    }
    // It may be this window's own handler that asked (a read-back failed): the window
    // goes once that handler has returned, and the next opening builds a new one.
    ScanSetForm* window = scan_set_;
    // scan_set_ is cleared first, so a later open_scan_settings builds a new window even before
    // deleteLater has run.
    scan_set_ = nullptr;
    window->hide();
    // deleteLater, not delete: the request may come from inside one of the window's own handlers.
    window->deleteLater();
}

void MainForm::stop_active_run() {
    // Does nothing when no run is going.
    if (run_active()) {
        stop_run();
    }
}

void MainForm::show_scan_picture(int picture) {
    // The count column's heading says what the counts are, as the last Set chose it.
    scan_control_grid_->horizontalHeaderItem(kSummaryCountColumn)->setText(count_heading(picture));
}

void MainForm::select_channel_tab(int index) {
    channel_tabs_->setCurrentIndex(index);
}

// Resets the tabs first, then the controls, plot and summary.
void MainForm::show_nothing_bound() {
    show_unbound_tabs();
    reset_unbound_main_window();
}

// ---- Control states ------------------------------------------------------------------

void MainForm::apply_control_state(ControlState state) {
    // Each control is switched by its row's cell for the given state; Keep leaves it unchanged.
    for (std::size_t i = 0; i < kControlStates.size(); ++i) {
        const Switch cell = kControlStates[i].cells[state];
        if (cell != Switch::Keep) {
            set_control_enabled(state_controls_[i], cell == Switch::On);
        }
    }
}

void MainForm::contral_disable() {
    apply_control_state(kDisableState);
}
void MainForm::contral_enable() {
    apply_control_state(kEnableState);
}
void MainForm::enter_run_state() {
    apply_control_state(kRunState);
}
void MainForm::enter_idle_state() {
    apply_control_state(kIdleState);
}

void MainForm::reset_unbound_main_window() {
    // Looked up by name on every call and switched off even if the state table would keep them on.
    for (const char* name : kUnboundDisabled) {
        set_control_enabled(findChild<QObject*>(QString::fromLatin1(name)), false);
    }
    graph_.clear_plot();
    // The plot is cleared and the axis gets the labels 20 and 0.
    graph_.set_axis_labels(QStringLiteral("20"), QStringLiteral("0"));
    size_channel_grids();
    // Back to four rows before sizing, so the summary again shows four empty rows at the computed
    // height.
    scan_control_grid_->setRowCount(kSummaryRows);
    size_scan_control_grid();
    scan_control_grid_->clearContents();
}

// ---- Run and shutdown ----------------------------------------------------------------

void MainForm::start_run() {
    // Each record file says which instrument wrote its scans, so that shipping them, now
    // or after a restart, names the right serial, function and unit.
    if (!bench_.running()) {
        bench_.set_run_preparation(
            [folder = services_.folder.db_folder()](const ProgramState& state) {
                return note_run_sources(state, folder);
            });
    }
    // Called even when a run is going; what that does is the bench's choice.
    bench_.start_run();
}

void MainForm::build_status_bar() {
    shipping_status_ = new QLabel(this);
    shipping_status_->setObjectName(QStringLiteral("Central_Database_Status"));
    // A long message is cut at the window's edge; the tool tip holds all of it.
    shipping_status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(shipping_status_, 1);
    statusBar()->setSizeGripEnabled(false);
    // Fixed to the made window plus the status bar's height; the constructor lifts the maximum
    // afterwards.
    setFixedSize(kWindowSize.width(), kWindowSize.height() + statusBar()->sizeHint().height());
    central_database_ = std::make_unique<CentralDatabaseLink>(services_.settings_file,
                                                              services_.folder.db_folder());
    auto show_status = [this](const QString& text) {
        shipping_status_->setText(text);
        shipping_status_->setToolTip(text);
    };
    show_status(central_database_->status_text());
    // Every later status change from the link updates both the text and the tool tip.
    connect(central_database_.get(), &CentralDatabaseLink::status_changed, this, show_status);
    connect(central_database_menu_, &QAction::triggered, this, &MainForm::show_central_database);
}

CentralDatabaseForm* MainForm::central_database_form() const {
    return central_database_form_;
}

void MainForm::show_central_database() {
    if (central_database_form_ == nullptr) {
        // Created on first use and deleted when closed (WA_DeleteOnClose).
        central_database_form_ = new CentralDatabaseForm(*central_database_, this);
        central_database_form_->setAttribute(Qt::WA_DeleteOnClose);
    }
    central_database_form_->show();
    central_database_form_->raise();
    central_database_form_->activateWindow();
}

void MainForm::stop_run() {
    bench_.stop_run();
}

void MainForm::enable_recovery_controls() {
    // These four come back on regardless of the state table, so the operator can reconnect, set up
    // or exit.
    connect_menu_->setEnabled(true);
    exit_menu_->setEnabled(true);
    set_scan_menu_->setEnabled(true);
    add_remove_button_->setEnabled(true);
}

void MainForm::show_slot_tab(int slot) {
    channel_tabs_->setTabVisible(slot, true);
    channel_tabs_->setCurrentIndex(slot);
    // Like show_bound_slot without the restore and the data: only the tab is shown, made current
    // and named.
    channel_tabs_->setTabText(slot, services_.state.instruments.connect_scan_device.value(slot));
}

void MainForm::show_slot_reconnecting(int slot, bool reconnecting) {
    const QString description = services_.state.instruments.connect_scan_device.value(slot);
    const QString shown =
        reconnecting ? description + QStringLiteral(" (Reconnecting…)") : description;
    channel_tabs_->setTabText(slot, shown);
    // Summary row n belongs to slot n. A slot with no summary row, or a row whose first cell is
    // empty, is not touched.
    if (QTableWidgetItem* item = scan_control_grid_->item(slot, 0)) {
        item->setText(shown);
        item->setToolTip(shown);
    }
}

void MainForm::set_keep_logging(bool keep_logging) {
    keep_logging_menu_->setChecked(keep_logging);
    bench_.set_keep_logging(keep_logging);
    if (!services_.settings_file.isEmpty()) {
        // The key written here is the same one the constructor reads.
        QSettings settings(services_.settings_file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("run/keep_logging"), keep_logging);
    }
}

void MainForm::show_run_notice(const QString& text) {
    // Not modal: the run goes on while the operator reads it.
    auto* notice = findChild<QMessageBox*>(QStringLiteral("RunNotice"));
    if (notice == nullptr) {
        notice =
            new QMessageBox(QMessageBox::Warning, kProgramTitle, QString(), QMessageBox::Ok, this);
        notice->setObjectName(QStringLiteral("RunNotice"));
        notice->setModal(false);
    }
    notice->setText(text);
    notice->show();
}

void MainForm::show_scan(const Scan& scan) {
    QTableWidget* grid = channel_grids_[scan.slot];
    const int count = services_.state.instruments.slot_table[scan.slot].channel_count;
    // Never more than kMaxChannels, whatever the slot table reports.
    for (int channel = 0; channel < std::min(count, kMaxChannels); ++channel) {
        const int row = channel_caption_row(channel) + 1;
        const int column = channel_column(channel);
        // Skips a channel whose reading row lies beyond the grid's current rows, for example while
        // the layout is being rebuilt.
        if (row >= grid->rowCount()) {
            continue;
        }
        QTableWidgetItem* item = grid->item(row, column);
        // Any cell without an item gets a new one.
        if (item == nullptr) {
            item = new QTableWidgetItem();
            grid->setItem(row, column, item);
        }
        item->setText(scan.readings[channel]);
    }
    statistics_.take_scan(scan);
    statistics_models_[scan.slot]->show_scan(scan);
    // The first scan of a run writes its time into the Start column (column 4) of the slot's
    // summary row, if that row exists.
    if (scan.run_scans == 1 && scan.slot < scan_control_grid_->rowCount()) {
        auto* item = new QTableWidgetItem(scan.time_text);
        item->setToolTip(scan.time_text);
        scan_control_grid_->setItem(scan.slot, 4, item);
    }
}

// ---- Printing and the other windows -------------------------------------------------

void MainForm::print_graph() {
    // With no printer, or one that is not available, the operator is offered a PDF or PNG file
    // instead.
    if (!printer_ || !printer_->available()) {
        if (services_.dialogs.message(QStringLiteral("No printer is available. Save the graph "
                                                     "as a PDF or PNG file instead?"),
                                      kProgramTitle, MessageIcon::Question,
                                      MessageButtons::YesNo) == MessageAnswer::Yes) {
            save_graph();
        }
        return;
    }
    // adopt_current_image also makes this image the plot's background picture.
    const QImage image = graph_panel_->plot()->adopt_current_image();
    if (!printer_->print_image(image)) {
        services_.dialogs.message(QStringLiteral("The graph could not be printed."), kProgramTitle,
                                  MessageIcon::Warning);
    }
}

void MainForm::save_graph() {
    const std::optional<QString> path =
        services_.dialogs.save_file(QStringLiteral("Save Graph"), services_.folder.path(),
                                    QStringLiteral("PDF document (*.pdf);;PNG image (*.png)"));
    if (!path) {
        return;
    }
    // plot_image leaves out the reference line and the hover marker. save_image_file gives back an
    // empty text on success, otherwise a message to show.
    const QString problem = save_image_file(graph_panel_->plot()->plot_image(), *path);
    if (!problem.isEmpty()) {
        services_.dialogs.message(problem + QStringLiteral(" Choose another folder or name."),
                                  kProgramTitle, MessageIcon::Warning);
    }
}

void MainForm::set_printer(std::unique_ptr<Printer> printer) {
    printer_ = std::move(printer);
}

void MainForm::show_record_draw() {
    // Built once and kept: it is not deleted on close, and every call reopens the same window.
    if (record_draw_ == nullptr) {
        record_draw_ = new Record_View_Draw(*record_draw_dialogs_, services_.folder, this);
        // The dialog owner is told about its window so the dialogs it shows belong to it.
        record_draw_dialogs_->set_window(record_draw_);
        place_window(*record_draw_);
    }
    record_draw_->open();
}

// Shows a modeless window that closing deletes, making it first when there is none.
template <typename Window, typename Make>
static void bring_up(QPointer<Window>& window, Make make) {
    // window is a QPointer, which turns null when the window closes and deletes itself, so the
    // next call builds it anew.
    if (window == nullptr) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void MainForm::show_about() {
    bring_up(about_, [this] {
        // The branding is loaded from the program folder each time the window is built.
        auto* window = new About_Form(load_branding(services_.folder.path()), *links_, this);
        place_window(*window);
        return window;
    });
}

void MainForm::show_data_save() {
    bring_up(db_set_, [this] {
        auto* window =
            new DB_SET(services_.state, services_.dialogs, services_.folder.db_folder(), this);
        place_window(*window);
        // When Data Save is deleted, the bound slots are remembered, record names included; the
        // destructor disconnects this so it cannot run while the form is half gone.
        connect(window, &QObject::destroyed, this, [this] { remember_bound_slots(); });
        return window;
    });
}

DB_SET* MainForm::data_save() const {
    return db_set_;
}

void MainForm::show_record_view() {
    bring_up(record_view_, [this] {
        auto* window =
            new Record_View_Form(services_.folder.db_folder(), *record_view_dialogs_, this);
        record_view_dialogs_->set_window(window);
        place_window(*window);
        return window;
    });
}

Record_View_Form* MainForm::record_view() const {
    return record_view_;
}

void MainForm::set_link_opener(std::unique_ptr<LinkOpener> links) {
    links_ = std::move(links);
}

void MainForm::resizeEvent(QResizeEvent* event) {
    // The base handles the event first; the controls are then laid out again for the new size.
    QMainWindow::resizeEvent(event);
    follow_window_size();
}

void MainForm::follow_window_size() {
    // Every control keeps its place from the window's edges as made: the plot takes the
    // extra width and height; what lies under it moves down, what lies beside it moves
    // with the edge it is nearer to; labels along an axis keep their share of the plot.
    const QSize area = centralWidget()->size();
    // Extra width and height beyond the made size, never negative, so nothing shrinks below its
    // made geometry.
    const int dx = std::max(0, area.width() - made_area_.width());
    const int dy = std::max(0, area.height() - made_area_.height());
    const QRect plot = GraphPanel::kPlotRect;
    // The share of the extra that a point gets for how far it lies into the span. For a plot
    // starting at 100 and 400 wide, a centre at 300 and dx 80 give 80 × 200 / 400 = 40; a centre
    // before the span gets 0, one past it the whole extra.
    auto share = [](int at, int from, int span, int extra) {
        return extra * std::clamp(at - from, 0, span) / std::max(span, 1);
    };
    // Each position is worked out from the made geometry, not the current one, so repeated resizes
    // do not add up.
    for (const auto& [control, made] : made_places_) {
        if (control == nullptr) {
            continue;
        }
        if (control == plot_widget()) {
            // The plot keeps its top-left corner and takes all the extra width and height.
            control->setGeometry(QRect(made.topLeft(), made.size() + QSize(dx, dy)));
            continue;
        }
        if (made.top() >= GraphPanel::kBottom) {
            // The tabs stay centred; the summary and the slot buttons keep their left
            // edge (the summary widens with its texts and moves the buttons along).
            const int left = control == channel_tabs_ ? made.left() + dx / 2 : control->x();
            control->move(left, made.top() + dy);
            continue;
        }
        // The row of view controls under the axis keeps its left edge; whatever reaches
        // the plot's right edge there, or runs along most of the plot, widens with it.
        const bool control_row =
            made.center().y() > GraphPanel::kAxisRowTop + GraphPanel::kAxisRowHeight;
        // A control is widened by dx when it is wider than half the plot, or when it sits in the
        // control row and reaches the plot's right edge; it does not move sideways then.
        const bool along_plot =
            made.width() > plot.width() / 2 || (control_row && made.right() >= plot.right() - 1);
        const int across =
            along_plot || control_row ? 0 : share(made.center().x(), plot.left(), plot.width(), dx);
        // Controls below the plot's bottom move down by the full extra height; those beside it
        // move by their share of it.
        const int down = made.top() > plot.bottom()
                             ? dy
                             : share(made.center().y(), plot.top(), plot.height(), dy);
        control->setGeometry(made.translated(across, down).adjusted(0, 0, along_plot ? dx : 0, 0));
    }
    // What points into the plot goes where the resized plot shows its target.
    graph_panel_->follow_plot();
}

QWidget* MainForm::plot_widget() const {
    return graph_panel_->plot();
}

void MainForm::place_window(QWidget& window) {
    // Without a remembered place, the window is placed over the form's frame, within its screen's
    // available area, or within the form's own geometry when it has no screen.
    if (!places_->restore(window)) {
        const QScreen* shown_on = screen();
        const QRect available = shown_on != nullptr ? shown_on->availableGeometry() : geometry();
        // A window sized by its layout has its size once shown; its hint is that size.
        const QSize size = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
        window.move(position_over(size, frameGeometry(), available));
    }
    // Tracked even when restored, so later moves are saved as well.
    places_->track(window);
}

void MainForm::remember_bound_slots() {
    if (forgotten_) {
        return;  // until the next binding, so what was forgotten stays forgotten
    }
    const ProgramState& state = services_.state;
    // Clamped so a found count above the slot count, or below zero, never remembers more slots
    // than exist.
    const int bound = std::clamp<int>(state.instruments.found_count, 0, kSlotCount);
    for (int slot = 0; slot < bound; ++slot) {
        remembered_.remember(state.instruments, state.scan, state.db_name[slot], slot);
    }
}

void MainForm::forget_remembered() {
    const MessageAnswer answer = services_.dialogs.message(
        QStringLiteral("Forget what the program remembers: the setup, record name and channel "
                       "colours of each instrument, where the windows were and the folder of "
                       "each file dialog?\n\nThe instruments keep the setup they have now; "
                       "after the next Connect to Instrument or start they begin from the "
                       "defaults."),
        QStringLiteral("Forget Remembered Settings"), MessageIcon::Question, MessageButtons::YesNo);
    // Nothing is forgotten unless Yes is chosen. forgotten_ then blocks remember_bound_slots until
    // finish_bound_slots clears it.
    if (answer == MessageAnswer::Yes) {
        remembered_.forget_all();
        forgotten_ = true;
    }
}

void MainForm::exit_program() {
    // Does nothing when the handler is an empty function.
    if (exit_program_) {
        exit_program_();
    }
}

void MainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // The slots and the window's place are saved before anything else closes.
    remember_bound_slots();
    places_->save(*this);
    // Every other window goes with the main window, at once: a run's exchange in flight
    // may take up to its timeout to end, and nobody should look at a window that
    // no longer answers meanwhile.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Every visible top-level window is closed at once.
        if (window != this && window->isVisible()) {
            window->close();
        }
    }
    // Hidden before the slow part, so nothing stays on screen while the run ends.
    hide();
    // The run ends without further instrument traffic; its record files are closed
    // and every fetched scan stored before the instruments are let go.
    bench_.abandon_run();
    // The instruments are let go only after the run has been abandoned and its records stored;
    // only then does the program exit.
    services_.transport.close_instruments();
    exit_program();
}

}  // namespace quillon
