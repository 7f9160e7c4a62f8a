/*
 * Edits, for each bound instrument slot, a pending scan setup: the scan type, when a run ends, the
 * channel timer and scan interval, the start and stop times and the channel grid. Set sends it to
 * the instrument. load() seeds one PendingSetup per slot from the applied tables and reads each
 * slot back. show_slot() binds the grid model to one slot's pending setup, and show_scan_values()
 * copies that setup into the upper-half controls. The handlers write the operator's changes into
 * shown(), the pending setup of current_slot_. Every write the window makes itself runs with
 * loading_ set (LoadingScope), which the handlers and the grid model check. Instrument exchanges
 * work on copies of the tables inside host_.exchange, and the results are written back only if the
 * window still exists.
 */
#include "windows/scan_set_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "acquisition/program_state.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "scan/number_boxes.h"
#include "scan/pending_setup.h"
#include "scan/setup_apply.h"
#include "scan/setup_readback.h"
#include "windows/channel_grid_delegates.h"
#include "windows/channel_grid_model.h"
#include "windows/dci_aci_set_form.h"
#include "windows/number_box.h"
#include "windows/setup_file_actions.h"
#include "windows/window_dialogs.h"

namespace quillon {

namespace {

// The display format of both pickers; the minimum width set in build_upper_half is measured on a
// sample of the same shape.
const QString kPickerFormat = QStringLiteral("yyyy/MM/dd  hh:mm:ss");
const QString kCountChannelsCaption = QStringLiteral("After N Channel");
const QString kCountScansCaption = QStringLiteral("After N Scan");
const QString kPerChannelCaption = QStringLiteral("Per Channel Interval");
const QString kScanIntervalCaption = QStringLiteral("Scan Interval");

// Indices into intervals_. Group 0 is the per-channel timer (boxes H1 to MS1) and group 1 is the
// scan interval (boxes H2 to MS2).
constexpr int kChannelGroup = 0;
constexpr int kScanGroup = 1;
// kTimeHeadings, kTimeSpinners and kTimeUnits are parallel arrays, indexed by unit from 0 (hours)
// to 3 (milliseconds). This is the same index as an interval group's boxes.
constexpr std::array<const char*, 4> kTimeHeadings = {"HH", "MM", "SS", "mSec"};
constexpr std::array<SpinnerRange, 4> kTimeSpinners = {kHourSpinner, kMinuteSpinner, kSecondSpinner,
                                                       kMillisecondSpinner};
constexpr std::array<IntervalUnit, 4> kTimeUnits = {
    IntervalUnit::Hour, IntervalUnit::Minute, IntervalUnit::Second, IntervalUnit::Millisecond};

// The channel interval's defaults as the window shows them.
const IntervalFields kDefaultFields{QStringLiteral("00"), QStringLiteral("00"),
                                    QStringLiteral("00"), QStringLiteral("500")};

// The header of the grid: red 230, green 230, blue 250.
const QString kHeaderStyle =
    QStringLiteral("QHeaderView::section { background-color: rgb(230, 230, 250); }");

}  // namespace

// Sets `loading` for the window's own writes and restores what it was.
class ScanSetForm::LoadingScope {
  public:
    // Saving the previous value lets scopes nest. show_scan_values holds one while set_interval
    // opens another, and the inner destructor restores true instead of clearing the flag under the
    // outer writes.
    explicit LoadingScope(ScanSetForm& form) : form_(form), was_(form.loading_) {
        form_.set_loading(true);
    }
    ~LoadingScope() { form_.set_loading(was_); }
    // Not copyable, so exactly one destructor restores the saved value.
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

  private:
    ScanSetForm& form_;
    bool was_;
};

// The vertical layout must exist before build_upper_half and build_grid, which fetch it through
// layout(). connect_handlers runs after both because it connects to the widgets they create.
ScanSetForm::ScanSetForm(AppServices services, ScanSetHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window),
      services_(services),
      host_(host),
      dialogs_(new WindowDialogs(*this, services.dialogs)) {
    setObjectName(QStringLiteral("Scan_Set"));
    setWindowTitle(QStringLiteral("Scan Set"));
    // A close deletes the window; a successful apply() only hides it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed size, a close box and no maximise or minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The icon is taken from the parent's top-level window when there is a parent.
    if (parent != nullptr) {
        setWindowIcon(parent->window()->windowIcon());
    }

    auto* layout = new QVBoxLayout(this);
    build_upper_half();
    build_grid();
    connect_handlers();
    // With a fixed-size constraint the window takes its layout's size hint. Activating now gives
    // rect() that final size before the window is centred.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window on the primary screen's available area. For example, a 1920×1040 area
        // and a 1000×700 window give a top-left of (460, 170).
        move(screen->availableGeometry().center() - rect().center());
    }
}

ScanSetForm::~ScanSetForm() = default;

// ---- Construction --------------------------------------------------------------------

void ScanSetForm::build_upper_half() {
    // Valid only because the constructor installs a QVBoxLayout before calling this.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto named = [](QWidget* widget, const QString& object_name, const QString& caption) {
        widget->setObjectName(object_name);
        widget->setAccessibleName(caption);
        return widget;
    };
    auto radio = [&](const QString& object_name, const QString& caption, QWidget* parent) {
        auto* button = new QRadioButton(caption, parent);
        named(button, object_name, caption);
        return button;
    };
    auto number_box = [&](const QString& object_name, const QString& caption, SpinnerRange range,
                          QWidget* parent) {
        auto* box = new NumberBox(range, parent);
        named(box, object_name, caption);
        box->setFixedWidth(64);
        return box;
    };

    // Instruments: one option per bound slot.
    auto* instruments = new QHBoxLayout;
    auto* instrument_label = new QLabel(QStringLiteral("lnstrument ："), this);
    instrument_label->setObjectName(QStringLiteral("Instrument_Label"));
    instruments->addWidget(instrument_label);
    device_group_ = new QButtonGroup(this);
    // An option is created for each of the kSlotCount slots but stays hidden; load() labels and
    // shows only the bound ones. Each button's id in the group is its slot, which idToggled passes
    // to show_slot.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        device_opt_[slot] = radio(QStringLiteral("Device_opt_%1").arg(slot),
                                  QStringLiteral("Device%1").arg(slot + 1), this);
        device_opt_[slot]->hide();
        device_group_->addButton(device_opt_[slot], slot);
        instruments->addWidget(device_opt_[slot]);
    }
    instruments->addStretch(1);
    layout->addLayout(instruments);

    auto* upper = new QHBoxLayout;
    layout->addLayout(upper);

    // Scan type.
    auto* scan_type = new QGroupBox(QStringLiteral("Scan Type"), this);
    scan_type->setObjectName(QStringLiteral("Scan_Type_Frame"));
    auto* scan_type_layout = new QVBoxLayout(scan_type);
    // Index 0 is SCAN and index 1 is STEP; show_scan_values and scan_type_chosen rely on this
    // order.
    scan_type_[0] = radio(QStringLiteral("Scan_Type_0"), QStringLiteral("SCAN"), scan_type);
    scan_type_[1] = radio(QStringLiteral("Scan_Type_1"), QStringLiteral("STEP"), scan_type);
    scan_type_[0]->setChecked(true);
    scan_type_layout->addWidget(scan_type_[0]);
    scan_type_layout->addWidget(scan_type_[1]);
    scan_type_layout->addStretch(1);
    upper->addWidget(scan_type);

    // When a run ends.
    auto* count = new QGroupBox(QStringLiteral("Scan Count"), this);
    count->setObjectName(QStringLiteral("Scan_Count_Frame"));
    auto* count_layout = new QGridLayout(count);
    // connect_handlers maps the three count radios to count_mode 0, 1 and 2. The stop-button
    // option is checked by default.
    total_channel_count_ =
        radio(QStringLiteral("total_channel_count"), kCountChannelsCaption, count);
    stop_after_n_scan_ = radio(QStringLiteral("stop_after_n_scan"), kCountScansCaption, count);
    default_count_ =
        radio(QStringLiteral("Default_count"), QStringLiteral("By Pressing Stop Button"), count);
    default_count_->setChecked(true);
    n_channel_scan_ = number_box(QStringLiteral("N_Channel_SCAN"), kCountChannelsCaption,
                                 kChannelCountSpinner, count);
    n_scan_ = number_box(QStringLiteral("N_SCAN"), kCountScansCaption, kScanCountSpinner, count);
    // Both count boxes start at 1, and the box of the mode not chosen keeps showing 1 (see
    // show_scan_values).
    n_channel_scan_->set_box_text(QStringLiteral("1"));
    n_scan_->set_box_text(QStringLiteral("1"));
    count_layout->addWidget(total_channel_count_, 0, 0);
    count_layout->addWidget(n_channel_scan_, 0, 1);
    count_layout->addWidget(stop_after_n_scan_, 1, 0);
    count_layout->addWidget(n_scan_, 1, 1);
    count_layout->addWidget(default_count_, 2, 0, 1, 2);
    upper->addWidget(count);

    // The channel timer and the scan interval, each as HH : MM : SS : mSec.
    auto* interval = new QGroupBox(kScanIntervalCaption, this);
    interval->setObjectName(QStringLiteral("Scan_Interval_Frame"));
    auto* interval_layout = new QGridLayout(interval);
    // The headings take row 0 at columns 1, 3, 5 and 7. The colons between the boxes take columns
    // 2, 4 and 6.
    for (int unit = 0; unit < 4; ++unit) {
        auto* heading = new QLabel(QString::fromLatin1(kTimeHeadings[unit]), interval);
        heading->setObjectName(QStringLiteral("Heading_%1").arg(kTimeHeadings[unit]));
        heading->setAlignment(Qt::AlignCenter);
        interval_layout->addWidget(heading, 0, 1 + 2 * unit);
    }
    channel_scan_interval_ = new QCheckBox(kPerChannelCaption, interval);
    named(channel_scan_interval_, QStringLiteral("channel_scan_interval"), kPerChannelCaption);
    // Stays disabled until enabling_rule decides whether the channel timer applies.
    channel_scan_interval_->setEnabled(false);
    cb_scan_ = new QComboBox(interval);
    named(cb_scan_, QStringLiteral("cbScan"), kScanIntervalCaption);
    interval_layout->addWidget(channel_scan_interval_, 1, 0);
    interval_layout->addWidget(cb_scan_, 2, 0);
    const std::array<QString, 2> group_captions = {kPerChannelCaption, kScanIntervalCaption};
    const std::array<const char*, 4> box_names = {"H", "M", "S", "MS"};
    // Group 0 (row 1) gets boxes H1, M1, S1 and MS1, and group 1 (row 2) gets H2, M2, S2 and MS2.
    // Each box's accessible name joins the group caption and the unit heading, e.g. "Scan Interval
    // SS".
    for (int group = 0; group < 2; ++group) {
        for (int unit = 0; unit < 4; ++unit) {
            NumberBox* box = number_box(
                QStringLiteral("%1%2").arg(QString::fromLatin1(box_names[unit])).arg(group + 1),
                group_captions[group] + QChar(u' ') + QString::fromLatin1(kTimeHeadings[unit]),
                kTimeSpinners[unit], interval);
            intervals_[group].boxes[unit] = box;
            interval_layout->addWidget(box, 1 + group, 1 + 2 * unit);
            if (unit < 3) {
                auto* colon = new QLabel(QStringLiteral("："), interval);
                interval_layout->addWidget(colon, 1 + group, 2 + 2 * unit);
            }
        }
    }
    // Shows the interval_status_ text after a clamp, spanning columns 0 to 7 under both groups.
    set_stat_ = new QLabel(interval);
    set_stat_->setObjectName(QStringLiteral("set_stat"));
    set_stat_->setAccessibleName(kScanIntervalCaption);
    interval_layout->addWidget(set_stat_, 3, 0, 1, 8);
    upper->addWidget(interval);

    // Start and stop times, and the three buttons.
    auto* right = new QVBoxLayout;
    auto* times = new QGroupBox(QStringLiteral("Set Time"), this);
    times->setObjectName(QStringLiteral("Set_Time_Frame"));
    auto* times_layout = new QGridLayout(times);
    auto picker = [&](const QString& object_name, const QString& caption) {
        auto* edit = new QDateTimeEdit(times);
        named(edit, object_name, caption);
        edit->setDisplayFormat(kPickerFormat);
        edit->setCalendarPopup(true);
        // Room for the whole date and time beside the drop-down button.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00  00:00:00")) + 48);
        return edit;
    };
    start_time_box_ = new QCheckBox(QStringLiteral("Start Time"), times);
    named(start_time_box_, QStringLiteral("Start_Time_Check"), QStringLiteral("Start Time"));
    start_time_ = picker(QStringLiteral("StartTime"), QStringLiteral("Start Time"));
    stop_time_box_ = new QCheckBox(QStringLiteral("Stop Time"), times);
    named(stop_time_box_, QStringLiteral("Stop_Time_Check"), QStringLiteral("Stop Time"));
    stop_time_ = picker(QStringLiteral("StopTime"), QStringLiteral("Stop Time"));
    times_layout->addWidget(start_time_box_, 0, 0);
    times_layout->addWidget(start_time_, 0, 1);
    times_layout->addWidget(stop_time_box_, 1, 0);
    times_layout->addWidget(stop_time_, 1, 1);
    right->addWidget(times);

    auto button = [&](const QString& object_name, const QString& caption) {
        auto* push = new QPushButton(caption, this);
        named(push, object_name, caption);
        return push;
    };
    // Load Record and Save Record go through setup_file_window(); Set calls apply().
    load_button_ = button(QStringLiteral("LoadRD_Btn"), QStringLiteral("Load Record"));
    set_button_ = button(QStringLiteral("Set_Command"), QStringLiteral("Set"));
    save_button_ = button(QStringLiteral("SaveRD_Btn"), QStringLiteral("Save Record"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(load_button_);
    buttons->addWidget(set_button_);
    buttons->addWidget(save_button_);
    right->addLayout(buttons);
    right->addStretch(1);
    upper->addLayout(right);
}

void ScanSetForm::build_grid() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    check_all_ = new QCheckBox(QStringLiteral("Select All"), this);
    check_all_->setObjectName(QStringLiteral("Check_all_1"));
    check_all_->setAccessibleName(QStringLiteral("Select All"));
    layout->addWidget(check_all_);

    grid_model_ = new ChannelGridModel(this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("ScanSet_MSFlexGrid"));
    grid_->setAccessibleName(QStringLiteral("Channels"));
    grid_->setModel(grid_model_);
    grid_->setItemDelegate(new ChannelGridDelegate(grid_));
    grid_->setWordWrap(true);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Editing starts on a double-click, a click on a selected cell or any key. grid_clicked also
    // opens an editor on a single click.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid_->setTabKeyNavigation(true);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStyleSheet(kHeaderStyle);
    grid_->horizontalHeader()->setHighlightSections(false);
    // Column widths 1200, 2124 (x5) and 2100 twips; the type column is wider for the
    // shunt values of current channels.
    constexpr std::array<int, ChannelGridModel::ColumnCount> kColumnWidths = {80,  142, 142, 142,
                                                                              190, 142, 140};
    for (int column = 0; column < ChannelGridModel::ColumnCount; ++column) {
        grid_->setColumnWidth(column, kColumnWidths[column]);
    }
    // Every channel of a 20-channel card in view at once: rows as tall as a line of text
    // with room for the drop-downs' frames.
    const int row_height = grid_->fontMetrics().height() + 6;
    grid_->verticalHeader()->setMinimumSectionSize(row_height);
    grid_->verticalHeader()->setDefaultSectionSize(row_height);
    // The fixed width is the sum of the column widths (80 + 142×3 + 190 + 142 + 140 = 978), plus
    // both frames and the vertical scroll bar's width.
    int width = 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width();
    for (const int column_width : kColumnWidths) {
        width += column_width;
    }
    // The height fits kMaxChannels rows under the header, whatever the channel count of the slot
    // shown.
    grid_->setFixedSize(width, kMaxChannels * row_height +
                                   grid_->horizontalHeader()->sizeHint().height() +
                                   2 * grid_->frameWidth());
    // Key presses reach eventFilter first. It handles copy and paste and lets the keyboard open
    // the colour and shunt dialogs.
    grid_->installEventFilter(this);
    layout->addWidget(grid_);
}

void ScanSetForm::connect_handlers() {
    // Only the option that becomes checked switches the slot; the option unchecked at the same
    // moment is ignored.
    connect(device_group_, &QButtonGroup::idToggled, this, [this](int slot, bool checked) {
        if (checked) {
            show_slot(slot);
        }
    });
    for (QRadioButton* option : scan_type_) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) {
                scan_type_chosen();
            }
        });
    }
    connect(total_channel_count_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            count_mode_chosen(0);
        }
    });
    connect(stop_after_n_scan_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            count_mode_chosen(1);
        }
    });
    connect(default_count_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            count_mode_chosen(2);
        }
    });
    // Each count box is clamped against its own limit as the operator types.
    connect(n_channel_scan_->box(), &QLineEdit::textChanged, this,
            [this] { count_box_changed(n_channel_scan_, kChannelCountLimit); });
    connect(n_scan_->box(), &QLineEdit::textChanged, this,
            [this] { count_box_changed(n_scan_, kScanCountLimit); });
    connect(channel_scan_interval_, &QCheckBox::toggled, this, &ScanSetForm::per_channel_changed);
    // activated is emitted only for the operator's choice, not for the setCurrentIndex calls in
    // load() and show_scan_values.
    connect(cb_scan_, &QComboBox::activated, this, &ScanSetForm::scan_interval_mode_chosen);
    for (int group = 0; group < 2; ++group) {
        for (int unit = 0; unit < 4; ++unit) {
            // group and unit are captured by value, so each of the eight boxes reports its own
            // position.
            connect(intervals_[group].boxes[unit]->box(), &QLineEdit::textChanged, this,
                    [this, group, unit] { time_box_changed(group, unit); });
        }
    }
    // A picker the operator changes is no longer idle; a box ticked moves an idle one to now.
    struct TimeControls {
        QCheckBox* box;
        QDateTimeEdit* picker;
        bool* idle;
        void (ScanSetForm::*changed)();
    };
    // Start and stop share one wiring. The pointer to member picks which recorder,
    // start_time_changed or stop_time_changed, runs after each change.
    for (const TimeControls time :
         {TimeControls{start_time_box_, start_time_, &start_idle_,
                       &ScanSetForm::start_time_changed},
          TimeControls{stop_time_box_, stop_time_, &stop_idle_, &ScanSetForm::stop_time_changed}}) {
        // time_ticked may first move an idle picker to now under loading. The recorder that
        // follows then stores that new time.
        connect(time.box, &QCheckBox::toggled, this, [this, time](bool ticked) {
            time_ticked(time.picker, *time.idle, ticked);
            (this->*time.changed)();
        });
        // A picker changed while loading was set by the window itself, so it stays idle.
        connect(time.picker, &QDateTimeEdit::dateTimeChanged, this, [this, time] {
            if (!loading_) {
                *time.idle = false;
            }
            (this->*time.changed)();
        });
    }
    connect(set_button_, &QPushButton::clicked, this, [this] { apply(); });
    // setup_file_window is built at click time, so it refers to the slot shown at that moment.
    connect(save_button_, &QPushButton::clicked, this,
            [this] { save_setup_record(setup_file_window()); });
    connect(load_button_, &QPushButton::clicked, this,
            [this] { load_setup_record(setup_file_window()); });

    connect(check_all_, &QCheckBox::toggled, this, &ScanSetForm::select_all_changed);
    connect(grid_, &QTableView::clicked, this, &ScanSetForm::grid_clicked);
    connect(grid_model_, &ChannelGridModel::function_chosen, this,
            [this](int channel) { shunt_edit_channel_ = channel; });
    connect(grid_model_, &ChannelGridModel::shunt_window_requested, this,
            &ScanSetForm::open_shunt_window);
    connect(grid_model_, &ChannelGridModel::select_all_cleared, this,
            &ScanSetForm::select_all_cleared);
}

// The grid model keeps its own flag, so its handlers also ignore the window's own writes.
void ScanSetForm::set_loading(bool loading) {
    loading_ = loading;
    grid_model_->set_loading(loading);
}

// ---- Slots and read-back -------------------------------------------------------------

int ScanSetForm::bound_slots() const {
    // The bound slots are the lesser of the instruments found and the descriptions listed, kept
    // within 0..kSlotCount. For example, 3 found with 2 descriptions gives 2, which keeps
    // connect_scan_device.at(slot) in load() within range.
    const InstrumentTables& instruments = services_.state.instruments;
    return std::clamp<int>(std::min<int>(instruments.found_count,
                                         static_cast<int>(instruments.connect_scan_device.size())),
                           0, kSlotCount);
}

int ScanSetForm::channel_count(int slot) const {
    // A slot-table count outside 0..kMaxChannels is clamped, so the grid and the copy range never
    // exceed the grid's rows.
    return std::clamp<int>(services_.state.instruments.slot_table[slot].channel_count, 0,
                           kMaxChannels);
}

PendingSetup& ScanSetForm::pending(int slot) {
    // Clamping the index means an out-of-range slot such as -1 still selects an existing entry,
    // entry 0.
    return pending_[static_cast<std::size_t>(std::clamp(slot, 0, kSlotTableSize - 1))];
}

PendingSetup& ScanSetForm::shown() {
    // Every handler writes here, so current_slot_ decides which slot's setup an edit changes.
    return pending(current_slot_);
}

bool ScanSetForm::load() {
    // Everything up to set_loading(false) is the window's own setup and must not reach the pending
    // setups through the handlers.
    set_loading(true);
    channel_interval_off();
    n_scan_->set_box_text(QStringLiteral("1"));
    n_channel_scan_->set_box_text(QStringLiteral("1"));
    // Both interval groups default to 0.5 seconds, shown as 00 : 00 : 00 : 500.
    set_interval(intervals_[kChannelGroup], QStringLiteral("0.5"), kDefaultFields);
    cb_scan_->clear();
    // Item 0 is interval_mode 0 and item 1 is interval_mode 1.
    cb_scan_->addItems({QStringLiteral("Per Scan Interval"), QStringLiteral("Period Scan")});
    cb_scan_->setCurrentIndex(0);
    set_interval(intervals_[kScanGroup], QStringLiteral("0.5"), kDefaultFields);
    const QDateTime now = services_.clock.now();
    start_time_->setDateTime(now);
    stop_time_->setDateTime(now);

    ProgramState& state = services_.state;
    const int bound = bound_slots();
    // Each slot starts from what it really does, as the main window's summary shows it.
    for (int slot = 0; slot < bound; ++slot) {
        pending_[slot] = pending_from_applied(state.scan.setups[slot], state.scan.channels[slot],
                                              state.instruments.slot_table[slot], now);
    }
    // A failed read-back returns false at once. Its recovery may already have closed the window,
    // so nothing more is done.
    for (int slot = 0; slot < bound; ++slot) {
        const QString description = state.instruments.connect_scan_device.at(slot);
        device_opt_[slot]->setText(description);
        device_opt_[slot]->setAccessibleName(description);
        device_opt_[slot]->show();
        if (!read_back(slot)) {
            return false;
        }
    }
    if (bound > 0) {
        // Blocking the group keeps idToggled from calling show_slot. show_slot is called directly
        // instead, so its failure can end load().
        const QSignalBlocker quiet(device_group_);
        device_opt_[0]->setChecked(true);
        if (!show_slot(0)) {
            return false;
        }
    }
    // A fresh copy object; its range follows the slot shown (show_slot).
    copy_ = make_grid_copy(bound > 0 ? channel_count(0) : 0);
    set_loading(false);
    return true;
}

std::optional<SetupReadback> ScanSetForm::read_back(int slot) {
    ProgramState& state = services_.state;
    // The exchange works on copies, off the window's thread; the tables take them back.
    InstrumentTables instruments = state.instruments;
    ScanTables scan = state.scan;
    PendingSetup pending = pending_[slot];
    // The transport is built over the copied instrument tables, so the exchange works on the
    // copies.
    Transport transport = services_.transport.over(instruments);
    SetupReadback result;
    const QPointer<ScanSetForm> self(this);
    // Captured by reference: result, scan, pending, instruments and transport are written inside
    // the exchange and read after it returns.
    host_.exchange(
        [&] { result = read_channel_setup(scan, pending, instruments, transport, slot); });
    if (!self) {
        return std::nullopt;  // closed meanwhile: nothing more may be asked of it
    }
    // The scan tables and this slot's pending setup are written back even when the read-back
    // failed, before the failure is reported.
    state.scan = scan;
    pending_[slot] = pending;
    if (!result.ok()) {
        instrument_failed(
            readback_failed_message(state.instruments, slot, result.failed_command, result.status),
            MessageIcon::Error);
        return std::nullopt;
    }
    return result;
}

void ScanSetForm::instrument_failed(const QString& message, MessageIcon icon) {
    // The recovery closes this window: what follows uses only what outlives it.
    const QPointer<ScanSetForm> self(this);
    // host_ is held in a local reference because, after the message or CheckDev, the window and
    // its members may no longer exist.
    ScanSetHost& host = host_;
    host.stop_active_run();
    dialogs_->message(message, kProgramTitle, icon);
    host.CheckDev();
    if (self) {
        self->set_loading(false);
    }
}

// Bundles, for the Load Record and Save Record actions, the shared tables, the current slot, its
// pending setup, the grid model and callbacks into this window. The slot and setup references are
// those current at the call.
SetupFileWindow ScanSetForm::setup_file_window() {
    ProgramState& state = services_.state;
    return {*dialogs_,
            state.instruments,
            state.scan,
            current_slot_,
            shown(),
            *grid_model_,
            [this](bool loading) { set_loading(loading); },
            [this] { show_scan_values(); },
            [this] { return apply(); },
            [this] { show(); },
            [this] { return dialogs_->closing(); }};
}

bool ScanSetForm::show_slot(int slot) {
    ProgramState& state = services_.state;
    // An unbound slot is ignored but does not count as a failure, so load() and the option handler
    // carry on.
    if (slot < 0 || slot >= bound_slots()) {
        return true;
    }
    // The model is detached before current_slot_ changes. It is then bound to the new slot's
    // pending setup, card type, channel count and meter dialect.
    grid_model_->show_slot(nullptr, {});
    current_slot_ = slot;
    interval_status_.clear();
    set_stat_->clear();

    const InstrumentSlot& bound = state.instruments.slot_table[slot];
    grid_model_->show_slot(&pending_[slot], {bound.slot_card_type, channel_count(slot),
                                             services_.transport.meter(slot).dialect()});
    grid_model_->show_shunts(&state.scan.channels[slot]);
    // The read-back runs before the loading scope opens. During load() the flag is already set,
    // and on failure the recovery clears it.
    const std::optional<SetupReadback> readback = read_back(slot);
    if (!readback) {
        return false;
    }

    LoadingScope loading(*this);
    // Copying and pasting stay within the channels of the slot shown; a copied cell stays
    // (it pastes only into its own slot).
    const MsFlexCopy range = make_grid_copy(channel_count(slot));
    copy_.rowPosLwlmt = range.rowPosLwlmt;
    copy_.rowPosUplmt = range.rowPosUplmt;
    const auto& applied = state.scan.channels[slot];
    grid_model_->apply_readback(*readback, applied);
    grid_model_->preselect_types(applied);
    shunt_edit_slot_ = slot;
    show_scan_values();
    grid_model_->show_applied_types(applied);
    // Runs last, once the grid holds the slot's read-back values and applied types.
    compute_pair_locks(pending_[slot], channel_count(slot));
    return true;
}

// ---- Showing the pending values --------------------------------------------------------

void ScanSetForm::show_scan_values() {
    LoadingScope loading(*this);
    const PendingSetup& pending = shown();

    // Any scan type other than "SCAN" is shown as STEP.
    scan_type_[pending.scan_type == u"SCAN" ? 0 : 1]->setChecked(true);
    // enabling_rule runs here to reflect the scan type. It runs again after the count radios are
    // set, because its choice depends on both.
    enabling_rule();

    // Modes 0 and 1 show count_value in their own box and 1 in the other. For example, count_mode
    // 1 with "25" shows N_SCAN as 25 and N_Channel_SCAN as 1. A counted run has no stop time, so
    // that picker is unticked, disabled and set to now.
    switch (pending.count_mode) {
        case 0:
        case 1:
            (pending.count_mode == 0 ? total_channel_count_ : stop_after_n_scan_)->setChecked(true);
            n_channel_scan_->set_box_text(pending.count_mode == 0 ? pending.count_value
                                                                  : QStringLiteral("1"));
            n_scan_->set_box_text(pending.count_mode == 1 ? pending.count_value
                                                          : QStringLiteral("1"));
            stop_time_box_->setChecked(false);
            stop_time_box_->setEnabled(false);
            stop_time_->setEnabled(false);
            stop_time_->setDateTime(services_.clock.now());
            break;
        // Any other mode means stop by button: both boxes show 1 and the stop time may be used.
        default:
            n_channel_scan_->set_box_text(QStringLiteral("1"));
            n_scan_->set_box_text(QStringLiteral("1"));
            default_count_->setChecked(true);
            stop_time_box_->setEnabled(true);
            stop_time_->setEnabled(true);
            break;
    }
    enabling_rule();

    // timer_mode 1 turns the channel timer on, with its stored seconds split across the four
    // boxes. Any other mode shows the 0.5-second default.
    if (pending.timer_mode == 1) {
        for (NumberBox* box : intervals_[kChannelGroup].boxes) {
            box->setEnabled(true);
        }
        channel_scan_interval_->setChecked(true);
        set_interval(intervals_[kChannelGroup], pending.timer_value,
                     split_seconds(pending.timer_value));
    } else {
        channel_interval_off();
        set_interval(intervals_[kChannelGroup], QStringLiteral("0.5"), kDefaultFields);
    }

    set_interval(intervals_[kScanGroup], pending.scan_interval,
                 split_seconds(pending.scan_interval));
    // An interval_mode other than 0 or 1 is shown as item 0.
    cb_scan_->setCurrentIndex(
        pending.interval_mode == 0 || pending.interval_mode == 1 ? pending.interval_mode : 0);

    start_time_box_->setChecked(pending.start_time_enabled != 0);
    stop_time_box_->setChecked(pending.stop_time_enabled != 0);
    start_time_->setDateTime(pending.start_time);
    stop_time_->setDateTime(pending.stop_time);
    // Unticked pickers are then moved to now and marked idle, replacing the stored times just
    // shown.
    show_idle_times();
}

// Idle means not set by the operator since being shown. time_ticked moves an idle picker to now
// when its box is ticked.
void ScanSetForm::show_idle_times() {
    LoadingScope loading(*this);
    const QDateTime now = services_.clock.now();
    if (!start_time_box_->isChecked()) {
        start_time_->setDateTime(now);
        start_idle_ = true;
    }
    if (!stop_time_box_->isChecked()) {
        stop_time_->setDateTime(now);
        stop_idle_ = true;
    }
}

void ScanSetForm::time_ticked(QDateTimeEdit* picker, bool& idle, bool ticked) {
    // A picker the operator has not set since it was shown starts from now, not from
    // when it was shown.
    if (ticked && idle && !loading_) {
        // Under loading, the picker's change handler leaves it idle and records nothing. The
        // toggled handler records the new time right after.
        LoadingScope loading(*this);
        picker->setDateTime(services_.clock.now());
    }
}

// Each show, including one after apply() hid the window, refreshes the idle pickers to the current
// time.
void ScanSetForm::showEvent(QShowEvent* event) {
    show_idle_times();
    QWidget::showEvent(event);
}

// Stores the group's seconds text and shows the fields in the four boxes under loading, so
// time_box_changed neither clamps nor records them.
void ScanSetForm::set_interval(IntervalGroup& group, const QString& seconds,
                               const IntervalFields& fields) {
    LoadingScope loading(*this);
    group.seconds = seconds;
    const std::array<QString, 4> texts = {fields.hour, fields.minute, fields.second,
                                          fields.millisecond};
    for (int unit = 0; unit < 4; ++unit) {
        group.boxes[unit]->set_box_text(texts[unit]);
    }
}

// Enables everything first and then disables by rule, so a control disabled under an earlier mode
// comes back. In channel-count mode the per-channel box stays enabled whatever the scan type.
void ScanSetForm::enabling_rule() {
    channel_scan_interval_->setEnabled(true);
    cb_scan_->setEnabled(true);
    for (NumberBox* box : intervals_[kScanGroup].boxes) {
        box->setEnabled(true);
    }
    if (total_channel_count_->isChecked()) {
        // A run of N readings has no scan interval.
        cb_scan_->setEnabled(false);
        for (NumberBox* box : intervals_[kScanGroup].boxes) {
            box->setEnabled(false);
        }
    } else if (shown().scan_type == u"SCAN") {
        // The channel timer paces STEP scans only.
        channel_scan_interval_->setEnabled(false);
        // Unticking while not loading makes per_channel_changed(false) reset the pending timer to
        // 0.5 seconds.
        channel_interval_off();
    }
}

void ScanSetForm::channel_interval_off() {
    channel_scan_interval_->setChecked(false);
    for (NumberBox* box : intervals_[kChannelGroup].boxes) {
        box->setEnabled(false);
    }
}

// ---- Handlers of the upper half --------------------------------------------------------

void ScanSetForm::scan_type_chosen() {
    // Ignored while loading, so show_scan_values setting the radio does not rewrite the scan type.
    if (loading_) {
        return;
    }
    // After a switch to SCAN, enabling_rule turns the channel timer off, which also resets it in
    // the pending setup.
    shown().scan_type =
        scan_type_[0]->isChecked() ? QStringLiteral("SCAN") : QStringLiteral("STEP");
    enabling_rule();
}

void ScanSetForm::count_mode_chosen(int mode) {
    if (loading_) {
        return;
    }
    PendingSetup& pending = shown();
    // count_value comes from the box of the chosen mode. Mode 0 takes N_Channel_SCAN's text as it
    // is, mode 1 takes N_SCAN's through whole_count_text, and stop-by-button takes the slot's
    // channel count, e.g. "20" for a 20-channel slot.
    pending.count_mode = mode;
    if (mode == 0) {
        pending.count_value = n_channel_scan_->box_text();
    } else if (mode == 1) {
        pending.count_value = whole_count_text(n_scan_->box_text());
    } else {
        pending.count_value = QString::number(channel_count(current_slot_));
    }
    enabling_rule();
    // Stop-by-button re-enables the stop time but unticks it. Unticking a ticked box runs
    // stop_time_changed, which records the stop time as disabled.
    if (mode == 2) {
        stop_time_->setEnabled(true);
        stop_time_box_->setEnabled(true);
        stop_time_box_->setChecked(false);
        return;
    }
    // A run that ends after a count has no stop time.
    stop_time_box_off();
}

// Unlike the stop-by-button path, this records the disabled stop time directly. By then
// show_idle_times has already moved the picker to now.
void ScanSetForm::stop_time_box_off() {
    stop_time_box_->setEnabled(false);
    stop_time_box_->setChecked(false);
    stop_time_->setEnabled(false);
    show_idle_times();
    PendingSetup& pending = shown();
    pending.stop_time_enabled = 0;
    pending.stop_time = stop_time_->dateTime();
}

// Ticking takes the seconds from the four boxes as they stand. Unticking restores and records the
// 0.5-second default.
void ScanSetForm::per_channel_changed(bool ticked) {
    if (loading_) {
        return;
    }
    PendingSetup& pending = shown();
    pending.timer_mode = ticked ? 1 : 0;
    IntervalGroup& group = intervals_[kChannelGroup];
    if (ticked) {
        for (NumberBox* box : group.boxes) {
            box->setEnabled(true);
        }
        group.seconds = interval_seconds({group.boxes[0]->box_text(), group.boxes[1]->box_text(),
                                          group.boxes[2]->box_text(), group.boxes[3]->box_text()});
        pending.timer_value = group.seconds;
    } else {
        channel_interval_off();
        set_interval(intervals_[kChannelGroup], QStringLiteral("0.5"), kDefaultFields);
        pending.timer_value = QStringLiteral("0.5");
    }
}

void ScanSetForm::scan_interval_mode_chosen(int index) {
    // An index below 0 (no item) is ignored. Otherwise the mode is stored together with the scan
    // group's current seconds.
    if (loading_ || index < 0) {
        return;
    }
    PendingSetup& pending = shown();
    pending.interval_mode = index;
    pending.scan_interval = intervals_[kScanGroup].seconds;
}

// A disabled start time is recorded as now, not as the picker's value.
void ScanSetForm::start_time_changed() {
    if (loading_) {
        return;
    }
    PendingSetup& pending = shown();
    if (start_time_box_->isChecked()) {
        pending.start_time_enabled = 1;
        pending.start_time = start_time_->dateTime();
    } else {
        pending.start_time_enabled = 0;
        pending.start_time = services_.clock.now();
    }
}

// The stop time is recorded from the picker whether or not its box is ticked.
void ScanSetForm::stop_time_changed() {
    if (loading_) {
        return;
    }
    PendingSetup& pending = shown();
    pending.stop_time_enabled = stop_time_box_->isChecked() ? 1 : 0;
    pending.stop_time = stop_time_->dateTime();
}

void ScanSetForm::count_box_changed(NumberBox* box, int limit) {
    if (loading_) {
        return;
    }
    const QString typed = box->box_text();
    // When the typed text cannot stand, it is replaced. The nested call made by set_box_text then
    // finds the two texts equal and records the value, so this outer call only returns.
    const QString clamped = count_text_while_typing(typed, limit);
    if (clamped != typed) {
        box->set_box_text(clamped);  // runs this handler again with the clamped text
        return;
    }
    // An emptied box counts as its minimum until the operator fills it.
    shown().count_value = clamp_count_text(typed, limit);
}

void ScanSetForm::time_box_changed(int group_index, int unit) {
    if (loading_) {
        return;
    }
    IntervalGroup& group = intervals_[group_index];
    const IntervalFields texts{group.boxes[0]->box_text(), group.boxes[1]->box_text(),
                               group.boxes[2]->box_text(), group.boxes[3]->box_text()};
    if (group.boxes[unit]->box_text().isEmpty()) {
        // The operator is typing over the box: it counts as 0 and is clamped once a digit
        // comes or it loses focus (and takes "0").
        set_group_seconds(group_index, interval_seconds(texts));
        return;
    }
    // The group's seconds before the clamp, so interval_status_ can report the change.
    const QString before = group.seconds;
    // clamp_interval, given protect_ and the unit edited, yields four field texts and the seconds.
    // All four boxes are rewritten from its result, not only the one edited.
    const IntervalClamp clamp = clamp_interval(protect_, kTimeUnits[unit], texts);
    {
        // Under loading, the rewrites do not re-enter this handler.
        LoadingScope loading(*this);
        const std::array<QString, 4> texts = {clamp.fields.hour, clamp.fields.minute,
                                              clamp.fields.second, clamp.fields.millisecond};
        for (int i = 0; i < 4; ++i) {
            group.boxes[i]->set_box_text(texts[i]);
        }
        set_group_seconds(group_index, clamp.seconds);
        interval_status_.changed(group_index, before, clamp);
        set_stat_->setText(interval_status_.text());
    }
    // The caret is placed after the last character of the edited box, so typing continues at its
    // end.
    QLineEdit* edited = group.boxes[unit]->box();
    edited->setCursorPosition(static_cast<int>(edited->text().size()));
}

// Keeps the group's seconds and the pending setup's matching field in step: group 0 sets
// timer_value and group 1 sets scan_interval.
void ScanSetForm::set_group_seconds(int group_index, const QString& seconds) {
    intervals_[group_index].seconds = seconds;
    if (group_index == kChannelGroup) {
        shown().timer_value = seconds;
    } else {
        shown().scan_interval = seconds;
    }
}

// ---- Set -----------------------------------------------------------------------------

bool ScanSetForm::apply() {
    // Also used as setup_file_window's apply callback; returns whether the setup was applied.
    const int slot = current_slot_;
    if (slot < 0 || slot >= bound_slots()) {
        return false;
    }
    ProgramState& state = services_.state;
    // As for the read-back: copies, off the window's thread.
    InstrumentTables instruments = state.instruments;
    ScanTables scan = state.scan;
    PendingSetup pending_copy = pending_[slot];
    Transport transport = services_.transport.over(instruments);
    // The count boxes' texts are passed as they stand, alongside the copy of the pending setup.
    const CountBoxTexts boxes{n_channel_scan_->box_text(), n_scan_->box_text()};
    const QDateTime now = services_.clock.now();
    ApplyResult applied;
    const QPointer<ScanSetForm> self(this);
    host_.exchange([&] {
        applied = apply_scan_setup(pending_copy, boxes, scan, instruments, transport, slot, now);
    });
    if (!self) {
        return false;
    }
    // The scan picture from the exchange is shown before the outcome is checked, so it is shown
    // after a failure too.
    host_.show_scan_picture(applied.scan_picture);
    state.scan = scan;
    PendingSetup& pending = pending_[slot];
    // The pending setup takes back the copy as apply_scan_setup left it, before the pickers are
    // brought in line with it.
    pending = pending_copy;
    const ApplyResult& result = applied;
    {
        // A time that is not enabled is now, in its picker too.
        LoadingScope loading(*this);
        if (pending.start_time_enabled == 0) {
            start_time_->setDateTime(pending.start_time);
        }
        if (pending.stop_time_enabled == 0) {
            stop_time_->setDateTime(pending.stop_time);
        }
    }
    if (result.instrument_failed()) {
        // The same recovery as a failed read-back, which closes this window.
        instrument_failed(set_failed_message(state.instruments, slot, result), MessageIcon::Error);
        return false;
    }
    // A setup refused without an instrument failure leaves the window shown, with the result's
    // message as a warning.
    if (!result.applied) {
        dialogs_->message(result.message, QStringLiteral("Warning"), MessageIcon::Error);
        return false;
    }
    host_.show_data(slot);
    dialogs_->message(result.message);
    // Success hides the window instead of closing it, so the window and its pending setups remain
    // for the next show.
    hide();
    return true;
}

// ---- The channel grid ----------------------------------------------------------------

void ScanSetForm::select_all_changed(bool ticked) {
    // Ticking enables every channel. Unticking clears them all, unless select_all_cleared is
    // unticking the box on behalf of a single channel.
    if (ticked) {
        grid_model_->set_all_enabled(true);
    } else if (!single_uncheck_) {
        grid_model_->set_all_enabled(false);
    }
    // Reset on every call, so the flag never outlives the toggle it was set for.
    single_uncheck_ = false;
}

void ScanSetForm::select_all_cleared() {
    // One channel's box was cleared: Select All goes off without clearing the others.
    single_uncheck_ = true;
    check_all_->setChecked(false);
    // Also reset here, because when Select All was already unticked setChecked emits nothing and
    // select_all_changed does not run.
    single_uncheck_ = false;
}

// A click on a colour cell, or on a type cell that shows a shunt, opens its dialog. A click on any
// other editable cell opens its editor at once.
void ScanSetForm::grid_clicked(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    if (index.column() == ChannelGridModel::ColorColumn) {
        choose_colour(index.row());
    } else if (index.column() == ChannelGridModel::TypeColumn &&
               grid_model_->shows_shunt(index.row())) {
        open_shunt_window(index.row());
    } else if (index.flags().testFlag(Qt::ItemIsEditable)) {
        grid_->edit(index);
    }
}

void ScanSetForm::choose_colour(int channel) {
    const QColor initial = grid_model_->index(channel, ChannelGridModel::ColorColumn)
                               .data(Qt::EditRole)
                               .value<QColor>();
    const std::optional<QColor> chosen = dialogs_->choose_color(initial);
    // If the window began closing while the dialog was open, the model is left alone.
    if (dialogs_->closing()) {
        return;
    }
    // A cancelled dialog yields the initial colour, which is written back unchanged.
    grid_model_->set_color(channel, from_qcolor(chosen.value_or(initial)));
}

void ScanSetForm::open_shunt_window(int channel) {
    shunt_edit_channel_ = channel;
    // shunt_edit_slot_ is the slot last shown by show_slot, so the setting edited is that slot's
    // applied channel in the scan tables.
    ChannelSetting& setting = services_.state.scan.channels[shunt_edit_slot_][channel];
    if (dialogs_->closing()) {
        return;  // a paste asks for one per current channel
    }
    // The shunt window edits the channel setting in the scan tables directly. The model is told
    // afterwards so the cell reflects the change.
    DciAciSetForm shunt(setting, *dialogs_, this);
    dialogs_->exec(shunt);
    if (!dialogs_->closing()) {
        grid_model_->shunt_changed(channel);
    }
}

GridSelection ScanSetForm::grid_selection() const {
    // Row/Col is where the selection started, RowSel/ColSel where it ends (the current
    // cell); grid rows count from 1 below the header.
    const QModelIndex current = grid_->currentIndex();
    GridSelection selection;
    // With no current cell, every field keeps its default.
    if (!current.isValid()) {
        return selection;
    }
    // If no selection range contains the current cell, the anchor is the current cell itself.
    int anchor_row = current.row();
    int anchor_column = current.column();
    // The anchor is the corner opposite the current cell within the range that contains it. For
    // example, rows 2–5 and columns 1–3 with the current cell at row 5, column 3 give row 3, col
    // 1, row_sel 6 and col_sel 3.
    for (const QItemSelectionRange& range : grid_->selectionModel()->selection()) {
        if (range.contains(current)) {
            anchor_row = current.row() == range.bottom() ? range.top() : range.bottom();
            anchor_column = current.column() == range.right() ? range.left() : range.right();
            break;
        }
    }
    selection.row = anchor_row + 1;
    selection.col = anchor_column;
    selection.row_sel = current.row() + 1;
    selection.col_sel = current.column();
    return selection;
}

bool ScanSetForm::grid_key(QKeyEvent* event) {
    // Only the platform's copy and paste key sequences are handled here. Any other key returns
    // false so eventFilter can go on.
    const bool copy = event->matches(QKeySequence::Copy);
    const bool paste = event->matches(QKeySequence::Paste);
    if (!copy && !paste) {
        return false;
    }
    const GridSelection selection = grid_selection();
    GridCopyOutcome outcome = GridCopyOutcome::Ignored;
    if (copy) {
        // Copy takes the display text of the anchor cell, turning its 1-based row back into a
        // model row.
        const QString text =
            grid_model_->index(selection.row - 1, selection.col).data(Qt::DisplayRole).toString();
        outcome =
            copy_grid_cell(copy_, current_slot_, selection, text, channel_count(current_slot_));
    } else {
        outcome = grid_model_->paste(copy_, current_slot_, selection).outcome;
    }
    if (outcome == GridCopyOutcome::Error) {
        dialogs_->message(kGridCopyErrorMessage);
    }
    // A copy or paste that was handled, or that failed with an error, consumes the key so the view
    // does not act on it too.
    return outcome != GridCopyOutcome::Ignored;
}

bool ScanSetForm::eventFilter(QObject* object, QEvent* event) {
    // Copy and paste are tried first. Then Space, Return, Enter or F2 open the colour or shunt
    // dialog for the current cell. Any other key goes to the default filter and on to the grid.
    if (object == grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (grid_key(key)) {
            return true;
        }
        const QModelIndex current = grid_->currentIndex();
        const bool activate = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                              key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2;
        if (activate && current.isValid() && current.column() == ChannelGridModel::ColorColumn) {
            choose_colour(current.row());
            return true;
        }
        // A current channel's shunt cell opens the shunt window, as the mouse does.
        if (activate && current.isValid() && current.column() == ChannelGridModel::TypeColumn &&
            grid_model_->shows_shunt(current.row())) {
            open_shunt_window(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

}  // namespace quillon
