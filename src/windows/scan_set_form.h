#pragma once

#include <functional>

#include <QWidget>
#include <array>
#include <optional>

#include "platform/dialogs.h"
#include "scan/grid_copy.h"
#include "scan/protect_time.h"
#include "scan/settings_model.h"
#include "scan/setup_readback.h"
#include "windows/app_services.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

namespace quillon {

class ChannelGridModel;
class NumberBox;
class WindowDialogs;
struct SetupFileWindow;

// What the settings window needs from the main window.
class ScanSetHost {
  public:
    virtual ~ScanSetHost() = default;
    // Redraws the slot's channel table and the summary from the applied settings.
    virtual void show_data(int slot) = 0;
    // An exchange with an instrument failed: a run in progress stops.
    virtual void stop_active_run() = 0;
    // Recovery after an instrument error (finds and binds the instruments again). It
    // closes the settings window; a host closes it with deleteLater(): the window's
    // handler that asked is still running and only returns.
    virtual void CheckDev() = 0;
    // Runs an instrument exchange (work over copies of the tables) and returns when it
    // is done; the windows stay live meanwhile.
    virtual void exchange(const std::function<void()>& work) = 0;
    // Set chose the summary's scan-mode picture (ApplyResult::scan_picture).
    virtual void show_scan_picture(int picture) = 0;
};

// "Scan Set": for one bound slot at a time, the scan type, when a run ends, the channel
// timer, the scan interval, the start and stop times and, in the channel grid, every
// channel's settings. Edits go into the slot's PendingSetup; "Set" applies the slot
// shown. Not modal; "Set" hides it, the close box destroys it with its pending copies.
class ScanSetForm : public QWidget {
    Q_OBJECT

  public:
    ScanSetForm(AppServices services, ScanSetHost& host, QWidget* parent = nullptr);
    ~ScanSetForm() override;

    // The creation sequence: every bound slot's pending defaults and read-back, then
    // slot 0 shown. False when an instrument error ended it: the recovery has closed
    // the window and nothing more may be asked of it.
    bool load();
    // Shows a bound slot (its instrument option chosen): read back from its instrument,
    // its pending values in the controls. False as for load().
    bool show_slot(int slot);
    // "Set": applies the slot shown, refreshes the main window's tables, reports
    // "Setting Complete" and hides the window; a stop time before the start time is
    // refused with "ERROR Time Set!.". An instrument that does not take a command ends
    // it there: the message names the instrument and the command, and the recovery
    // (CheckDev) closes the window. True when the setup was applied.
    bool apply();

    int current_slot() const { return current_slot_; }
    PendingSetup& pending(int slot);
    bool loading() const { return loading_; }
    ChannelGridModel& grid_model() { return *grid_model_; }
    QTableView* grid() const { return grid_; }
    const MsFlexCopy& grid_copy() const { return copy_; }
    int shunt_edit_slot() const { return shunt_edit_slot_; }
    int shunt_edit_channel() const { return shunt_edit_channel_; }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    // A start or stop time that is not enabled shows the present whenever the window
    // is shown.
    void showEvent(QShowEvent* event) override;

  private:
    // One interval group: channel timer (group 0) or scan interval (group 1).
    struct IntervalGroup {
        std::array<NumberBox*, 4> boxes{};  // HH, MM, SS, mSec
        QString seconds = QStringLiteral("0.5");
    };
    class LoadingScope;

    void build_upper_half();
    void build_grid();
    void connect_handlers();
    void set_loading(bool loading);

    // The slot's read-back; nothing after a failed exchange, which the recovery handled.
    std::optional<SetupReadback> read_back(int slot);
    // Tells the operator, stops any run and runs the recovery, which closes the window.
    void instrument_failed(const QString& message, MessageIcon icon);
    // What "Save Record" and "Load Record" work with, for the slot shown.
    SetupFileWindow setup_file_window();
    int bound_slots() const;
    int channel_count(int slot) const;
    PendingSetup& shown();

    // Showing the pending values of the slot shown.
    void show_scan_values();
    void set_interval(IntervalGroup& group, const QString& seconds, const IntervalFields& fields);
    void enabling_rule();
    // The pickers of the times that are not enabled show now (and are idle again).
    void show_idle_times();
    // A time box ticked: an idle picker first moves to now.
    void time_ticked(QDateTimeEdit* picker, bool& idle, bool ticked);
    void channel_interval_off();

    // Handlers.
    void scan_type_chosen();
    void count_mode_chosen(int mode);
    void stop_time_box_off();
    void per_channel_changed(bool ticked);
    void scan_interval_mode_chosen(int index);
    void start_time_changed();
    void stop_time_changed();
    void count_box_changed(NumberBox* box, int limit);
    void time_box_changed(int group, int unit);
    // The group's interval in seconds, into the pending copy as well.
    void set_group_seconds(int group, const QString& seconds);
    void select_all_changed(bool ticked);
    void select_all_cleared();
    void grid_clicked(const QModelIndex& index);
    void choose_colour(int channel);
    void open_shunt_window(int channel);

    // Ctrl+C / Ctrl+V in the grid; true when the key was taken.
    bool grid_key(QKeyEvent* event);
    GridSelection grid_selection() const;

    AppServices services_;
    ScanSetHost& host_;
    // Every box of this window; it is not deleted while one is open.
    WindowDialogs* dialogs_ = nullptr;
    std::array<PendingSetup, kSlotTableSize> pending_{};
    int current_slot_ = 0;
    bool loading_ = false;
    bool single_uncheck_ = false;
    int shunt_edit_slot_ = 0;
    int shunt_edit_channel_ = 0;
    // The start and stop pickers show the time the window gave them, not the operator's.
    bool start_idle_ = true;
    bool stop_idle_ = true;
    ProtectTime protect_;
    IntervalStatus interval_status_;
    MsFlexCopy copy_;
    std::array<IntervalGroup, 2> intervals_{};

    std::array<QRadioButton*, 4> device_opt_{};
    QButtonGroup* device_group_ = nullptr;
    std::array<QRadioButton*, 2> scan_type_{};
    QRadioButton* total_channel_count_ = nullptr;
    QRadioButton* stop_after_n_scan_ = nullptr;
    QRadioButton* default_count_ = nullptr;
    NumberBox* n_channel_scan_ = nullptr;
    NumberBox* n_scan_ = nullptr;
    QCheckBox* channel_scan_interval_ = nullptr;
    QComboBox* cb_scan_ = nullptr;
    QLabel* set_stat_ = nullptr;
    QCheckBox* start_time_box_ = nullptr;
    QDateTimeEdit* start_time_ = nullptr;
    QCheckBox* stop_time_box_ = nullptr;
    QDateTimeEdit* stop_time_ = nullptr;
    QPushButton* load_button_ = nullptr;
    QPushButton* set_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QCheckBox* check_all_ = nullptr;
    QTableView* grid_ = nullptr;
    ChannelGridModel* grid_model_ = nullptr;
};

}  // namespace quillon
