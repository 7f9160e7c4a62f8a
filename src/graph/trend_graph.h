#pragma once

#include <cstdint>

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "acquisition/program_state.h"
#include "acquisition/run_interfaces.h"
#include "graph/axis_scale.h"

namespace quillon {

// What the graph's window side hears from the graph.
class GraphListener {
  public:
    virtual ~GraphListener() = default;
    // Traces, labels, reference level, hover readout or background changed.
    virtual void graph_changed() = 0;
    // A run is starting: the paging arrows go off.
    virtual void graph_run_prepared() = 0;
};

// One trace as it is to be painted, in plot units: the pen's starting point, then
// point k at X = x_first + k × x_step and Y = ys[k] (NaN: no point there, so neither
// segment touching it is drawn). Where breaks is given, breaks[k] non-zero means no
// segment joins point k to point k + 1; both points keep their other segments.
struct TraceView {
    ColorValue color = 0;
    int width_px = 1;
    double origin_x = 0;
    double origin_y = 0;  // NaN when the start was not recorded
    double x_first = 0;
    double x_step = 1;
    const double* ys = nullptr;
    int count = 0;
    const char* breaks = nullptr;
    // 0 solid; 1 to 3 the dash that tells the instruments of slots 1 to 3 apart.
    int dash = 0;
};

// A trace of the graph: one channel of one slot.
struct TraceKey {
    int slot = 0;
    int channel = 0;
    friend bool operator==(const TraceKey&, const TraceKey&) = default;
};

// One line of the legend: a trace of a slot in use, named by instrument and channel.
struct LegendEntry {
    TraceKey key;
    QString name;
    ColorValue color = 0;
    int dash = 0;
    bool visible = true;
    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// A number of the Y axis at a grid line, Y in plot units.
struct AxisLabel {
    double y = 0;
    QString text;
};

// The live trend graph without its window: reading history of every channel, the
// stored plot coordinates (X_Grid, Y_Grid), the view settings (X window, Y scale,
// reference division, paging, background) and every operation on them. The window
// side paints what traces() returns and shows the labels and readout kept here. It
// draws whatever the history holds and never looks at instrument status: whether a run
// goes on is the run's decision, taken from each exchange's reply.
//
// Plot units are 1/15 pixel; the plot is kWidth × kHeight, Y growing downwards; the
// newest reading of each trace sits at X = 0.
class TrendGraph final : public GraphOperations {
  public:
    static constexpr int kWidth = 15315;
    static constexpr int kHeight = 5100;
    static constexpr int kDivisionCount = 10;  // grid rows; the reference lies on 0..10
    static constexpr int kDivision = kHeight / kDivisionCount;
    static constexpr int kHistorySize = 10003;  // readings kept per channel
    static constexpr int kMaxPoints = 10002;    // points drawn per trace
    // Farthest a point is drawn from the reference level (overloads read 9.9E+37).
    static constexpr double kRiseLimit = 9.9e8;
    static constexpr double kHitHalfWidth = 30;
    static constexpr double kHitHalfHeight = 20;
    static constexpr double kMarkerSize = 105;  // hover marker, across
    static constexpr double kMarkerOffset = 30;
    static constexpr int kBackgroundCount = 4;
    static constexpr int kStartupBackground = 3;
    static constexpr int kStartupRefDivision = 5;
    static constexpr int kReferenceLineStart = 2555;  // reference line at division 5
    // Beyond the plot's edges, points within this margin (a pen's width) still count.
    static constexpr double kVisibleMargin = 30;

    explicit TrendGraph(ProgramState& state);

    // Listeners hear every change, in the order they were added.
    void add_listener(GraphListener* listener);
    void remove_listener(GraphListener* listener);

    // ---- Operations the run calls.
    void prepare_for_run() override;
    void reset_trace_origin(int slot) override;
    void take_scan(const Scan& scan) override;
    // After a completed scan: every trace of every slot in use moves one point older
    // and takes the slot's newest scan value as its newest point.
    void refresh_graph() override;
    void clear_and_rebuild() override;
    void update_axis_labels() override;
    // The slot's instrument is back after an outage: no trace of the slot joins its
    // last point drawn from a scan to the first point drawn from a scan taken after.
    // Points that refreshes for other slots drew meanwhile, repeating the slot's last
    // reading, become points without a reading: not drawn, stored or hit.
    void mark_gap(int slot) override;

    // Clears the stored coordinates and draws every trace again from the history at
    // the current scales.
    void rebuild_graph();
    // Paints every trace again from the stored coordinates.
    void redraw_graph();
    // Erases the traces; the background stays.
    void clear_plot();
    // Mouse move over the plot, in plot units.
    void show_point_readout(double x, double y);

    // ---- View controls.
    void set_background(int mode);
    // The X window combo's choice (readings across the plot).
    void choose_x_window(const QString& text);
    // The Y scale combo's choice (value of one division, SI suffix allowed).
    void choose_y_scale(const QString& text);
    // Moves the reference level by whole divisions (negative: up) with the stored Y of
    // every trace; false, and nothing moved, when that would leave the plot.
    bool move_reference(int divisions);
    // Paging toward older / newer readings.
    void page_older();
    void page_newer();
    // The printed image has become the plot's background picture; it stays under the
    // traces until a background button or a hover hit puts the standard picture back.
    void use_printed_background();
    // Start-up and nothing-connected state of the labels.
    void set_axis_labels(const QString& left, const QString& right);

    // ---- Traces: names, hiding, the Y axis and fitting.
    // "SIM2001 #1 · CH 3": the instrument as its channel tab names it, its slot, the channel.
    QString trace_name(int slot, int channel) const;
    // Every trace of the slots in use, channels that are not scanned left out.
    std::vector<LegendEntry> legend() const;
    bool trace_visible(int slot, int channel) const;
    // A hidden trace is not painted, hit by the pointer or fitted.
    void set_trace_visible(int slot, int channel, bool visible);
    // The Y axis shows the unit and scale of this trace while it is visible.
    void select_axis_trace(TraceKey key);
    // The trace the Y axis follows: the one selected, else the first visible one.
    std::optional<TraceKey> axis_trace() const;
    // The axis trace's value at every grid line (11, top to bottom); none without one.
    std::vector<AxisLabel> y_axis_labels() const;
    // The axis trace's value of one division, "2 mV/div"; empty without one.
    QString division_caption() const;
    // Division and reference value chosen so the visible traces' visible readings fill
    // the plot, and kept so while a run brings readings outside it (or its first ones);
    // choosing a Y scale returns to it with the channels' own divisions and offsets.
    void fit_visible_traces();
    bool fitting() const { return fit_mode_; }
    const axis::Fit& fit() const { return fit_; }
    // The scan number drawn at X (plot units) by slot 0's traces; nothing before scan 0.
    std::optional<double> scan_at(double x) const;

    // ---- State.
    int background_mode() const { return background_mode_; }
    bool printed_background() const { return printed_background_; }
    // Changes whenever the painted picture (background or traces) may have changed.
    std::uint64_t picture_revision() const { return picture_revision_; }
    int ref_division() const { return ref_division_; }
    int page_offset() const { return page_offset_; }
    double x_window() const { return x_window_; }
    const QString& x_window_text() const { return x_window_text_; }
    const QString& y_scale_text() const { return y_scale_text_; }
    double x_step() const { return kWidth / x_window_; }
    double ref_y(int slot) const { return ref_y_[slot]; }
    // Y of the reference line and marker, in plot units.
    double reference_line_y() const;
    const QString& left_label() const { return left_label_; }    // Xaxis_stop
    const QString& right_label() const { return right_label_; }  // Xaxis_start

    // Hover readout.
    bool marker_visible() const { return marker_visible_; }
    double marker_left() const { return marker_left_; }
    double marker_top() const { return marker_top_; }
    // The trace of the point read out, by name (Text3).
    const QString& readout_channel() const { return readout_channel_; }
    ColorValue readout_color() const { return readout_color_; }
    // The stored reading text of the point read out.
    const QString& readout_value() const { return readout_value_; }
    // Its number with the channel's unit, "23.4 °C", or "Overload" / "no reading".
    const QString& readout_quantity() const { return readout_quantity_; }
    // "scan 25 · 2026/12/17 10:02:03" of the point read out.
    const QString& readout_scan() const { return readout_scan_; }
    std::optional<TraceKey> readout_trace() const { return readout_trace_; }

    // Replaces a channel's history (newest first, at most kHistorySize values); for
    // loading a long history at once in benchmarks and tests.
    void load_history(int slot, int channel, const std::vector<double>& newest_first);
    // History entry k (0 = newest) of a channel.
    double reading_history(int slot, int channel, int k) const;
    // X_Grid / Y_Grid cells; nothing when the cell is empty.
    std::optional<double> x_grid(int slot, int row, int channel) const;
    std::optional<double> y_grid(int slot, int row, int channel) const;
    // Rows of a slot's coordinate tables (scan_number + 2 once written, 0 when cleared).
    int grid_rows(int slot) const { return slots_[slot].rows; }

    // The traces to paint now, empty after the plot was cleared; valid until the next
    // change of the graph.
    std::vector<TraceView> traces() const;

  private:
    struct ChannelData {
        // The readings, newest first, as a ring of kHistorySize: entry k lies at
        // (newest + k) % kHistorySize, so moving every entry one older is one step.
        std::vector<double> history;
        int newest = 0;
        // Y_Grid rows by scan number, ring of kMaxPoints, less the slot's y_shift.
        std::vector<double> y_rows;
        double y_row0 = 0;
        bool plotted = false;            // column holds coordinates
        std::vector<double> display_ys;  // what is painted
        int display_count = 0;
        double display_origin_y = 0;
    };
    // A gap announced by mark_gap, waiting for the point that starts after it.
    enum class PendingGap {
        None,
        Marked,   // no scan of the slot taken since
        Scanned,  // the slot's newest values are the first after the gap
    };
    // How a point stands to the next older one (any mark but kJoined: no segment).
    static constexpr char kJoined = 0;
    static constexpr char kBreak = 1;      // the first point after a gap
    static constexpr char kNoReading = 2;  // a repeat drawn while the slot was out
    struct SlotData {
        std::array<ChannelData, kMaxChannels> channels;
        bool allocated = false;
        // Gaps, alike for every trace of the slot. marks: a ring of kHistorySize beside
        // the readings, entry k at (marks_newest + k) % kHistorySize. row_marks: by Y
        // row like y_rows, whether row r joins row r − 1 (a row without a reading is
        // empty).
        std::vector<char> marks;
        int marks_newest = 0;
        std::vector<char> row_marks;
        std::vector<char> display_marks;  // per painted point, as TraceView::breaks
        bool display_no_reading = false;  // some painted point has none
        PendingGap gap = PendingGap::None;
        bool scan_taken = false;  // since the newest point was drawn
        int repeats = 0;          // newest points repeating the last one from a scan
        // X_Grid: row r (1..kMaxPoints) lies at (r − 1) × x_step + x_shift when present,
        // row 0 at −x_step + x_shift; every plotted column shares it.
        std::vector<char> x_present;
        double x_step = 0;
        double x_shift = 0;
        // How far the reference moved the stored Y rows since they were cleared.
        double y_shift = 0;
        int rows = 0;     // table rows (N + 2)
        int top_row = 0;  // highest Y row written (N)
        // Painted traces of this slot.
        bool shown = false;
        double display_x_first = 0;
        double display_x_step = 1;
        double display_origin_x = 0;
    };
    struct Scaling {
        double offset = 0;
        double factor = 0;  // plot units per unit of reading
    };
    // A channel's own divisor and offset (1 and 0 where they are no number).
    struct ChannelScale {
        double division = 1;
        double offset = 0;
    };
    ChannelScale channel_scale(int slot, int channel) const;
    // Value of one grid division before the channel's divisor.
    double view_division() const;
    // Whether a visible trace's newest reading lies outside the plot.
    bool newest_outside() const;
    // Positions k of a slot's points that lie on the plot.
    std::pair<int, int> visible_positions(int slot) const;
    // Sets the labels from slot 0's scans, the X window and the paging.
    void set_labels_from_position();

    int slots_in_use() const;
    int channel_count(int slot) const;
    bool is_none(int slot, int channel) const;
    Scaling scaling(int slot, int channel) const;
    double y_scale_value() const;
    void allocate(SlotData& slot);
    void clear_tables(int slot);
    // Grows the tables to n + 2 rows; the rows added are empty.
    void grow_tables(int slot, int n);
    double* y_cell(int slot, int channel, int row);
    void store_x(int slot, int position);
    // Points of a trace that can reach the plot at the current X window.
    int visible_points() const;
    // Points a trace of the slot draws: every one (whole) or those that can be seen.
    int trace_points(int slot, bool whole) const;
    // Draws one trace from the history into the slot's painted traces: every point
    // (whole) or those that can be seen; returns how many.
    int draw_trace(int slot, int channel, const Scaling& scaling, bool whole);
    // How a pass over every trace of every slot in use treats history and tables.
    enum class TracePass {
        // After a completed scan: the history moves one point older, only the points
        // that can be seen are drawn, and the tables get row N.
        Refresh,
        // From the history as it is: every point drawn and stored.
        Rebuild,
    };
    void draw_every_trace(TracePass pass);
    // Whether a refresh moves the slot's history one point older: not while the slot is
    // on hold or has no scans yet.
    bool history_moves(int slot) const;
    static void step_back(int& newest, int size);
    // The marks before a pass draws the slot's n points: they move with the history
    // (moves: one point older), and the newest point starts after a gap whose first
    // scan it holds.
    void advance_marks(int slot, bool moves, int n);
    // The tables' marks for the rows the pass wrote.
    void store_row_marks(int slot, TracePass pass, int top, int n);
    static double& history_entry(ChannelData& channel, int k);
    // Starts a channel's trace from the reference level: its scaling, or nothing for a
    // channel that is not scanned.
    std::optional<Scaling> begin_channel(int slot, int channel);
    void start_trace(int slot, int channel);
    void notify();

    ProgramState& state_;
    std::vector<GraphListener*> listeners_;
    std::array<SlotData, kSlotCount> slots_;
    std::array<double, kSlotCount> pen_x_{};
    std::array<double, kSlotCount> pen_y_{};
    std::array<double, kSlotCount> ref_y_{};
    // The values of each slot's newest stored scan.
    std::array<std::array<double, kMaxChannels>, kSlotCount> latest_{};

    double x_window_ = 20;
    QString x_window_text_ = QStringLiteral("20");
    std::array<std::array<bool, kMaxChannels>, kSlotCount> hidden_{};
    std::optional<TraceKey> axis_choice_;
    bool fit_mode_ = false;
    bool fit_pending_ = false;  // fit as soon as there are readings
    axis::Fit fit_{};
    QString y_scale_text_ = QStringLiteral("1");
    int ref_division_ = kStartupRefDivision;
    int page_offset_ = 0;
    int background_mode_ = kStartupBackground;
    bool printed_background_ = false;
    std::uint64_t picture_revision_ = 0;
    QString left_label_ = QStringLiteral("20");
    QString right_label_ = QStringLiteral("0");

    // The points under the pointer in the last mouse move, in the order they were met.
    struct HoverHit {
        int slot = 0;
        int channel = 0;
        int position = 0;
        double px = 0;
        double py = 0;
    };
    std::vector<HoverHit> hover_hits_;
    bool marker_visible_ = false;
    double marker_left_ = 0;
    double marker_top_ = 0;
    QString readout_channel_;
    ColorValue readout_color_ = 0;
    QString readout_value_;
    QString readout_quantity_;
    QString readout_scan_;
    std::optional<TraceKey> readout_trace_;
};

}  // namespace quillon
