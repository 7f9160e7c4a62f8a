#include "graph/trend_graph.h"

#include <optional>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "scan/settings_model.h"

namespace quillon {

namespace {

constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
// Readings at or beyond this are an instrument's overload (9.9E+37), never fitted.
constexpr double kOverload = 9.9e37;

// An offset is a plain number, in the C or the user's format; nothing when it is not.
std::optional<double> plain_number(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = trimmed.toDouble(&ok);
    if (!ok) {
        value = QLocale().toDouble(trimmed, &ok);
    }
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

TrendGraph::TrendGraph(ProgramState& state) : state_(state) {}

// ---- Helpers -------------------------------------------------------------------------

int TrendGraph::slots_in_use() const {
    return std::clamp<int>(state_.instruments.found_count, 0, kSlotCount);
}

int TrendGraph::channel_count(int slot) const {
    return std::clamp<int>(state_.instruments.slot_table[slot].channel_count, 0, kMaxChannels);
}

bool TrendGraph::is_none(int slot, int channel) const {
    return state_.scan.channels[slot][channel].channel_function.contains(QStringLiteral("NONE"));
}

double TrendGraph::y_scale_value() const {
    return parse_si_value(y_scale_text_);
}

TrendGraph::ChannelScale TrendGraph::channel_scale(int slot, int channel) const {
    const ChannelSetting& setting = state_.scan.channels[slot][channel];
    const double division = parse_si_value(setting.division);
    const std::optional<double> offset = plain_number(setting.offset);
    if (!std::isfinite(division) || division == 0 || !offset) {
        // Nothing sensible to divide by: drawn unscaled around zero rather than not at all.
        return {};
    }
    return {division, *offset};
}

double TrendGraph::view_division() const {
    if (fit_mode_) {
        return fit_.division;
    }
    const double scale = y_scale_value();
    return std::isfinite(scale) && scale != 0 ? scale : 1;
}

TrendGraph::Scaling TrendGraph::scaling(int slot, int channel) const {
    const ChannelScale own = channel_scale(slot, channel);
    Scaling result;
    // A fit moves every trace alike in divisions: by the value at the reference line,
    // in each channel's own divisor.
    result.offset = own.offset + (fit_mode_ ? fit_.reference_value * own.division : 0);
    result.factor = kDivision / view_division() / own.division;
    return result;
}

void TrendGraph::add_listener(GraphListener* listener) {
    listeners_.push_back(listener);
}

void TrendGraph::remove_listener(GraphListener* listener) {
    std::erase(listeners_, listener);
}

void TrendGraph::notify() {
    // A copy, so a listener may come or go while being told.
    const std::vector<GraphListener*> listeners = listeners_;
    for (GraphListener* listener : listeners) {
        listener->graph_changed();
    }
}

void TrendGraph::allocate(SlotData& slot) {
    if (slot.allocated) {
        return;
    }
    slot.allocated = true;
    slot.x_present.assign(kMaxPoints + 1, 0);
    slot.marks.assign(kHistorySize, kJoined);
    slot.marks_newest = 0;
    slot.row_marks.assign(kMaxPoints, kJoined);
    slot.display_marks.reserve(kMaxPoints);
    for (ChannelData& channel : slot.channels) {
        channel.history.assign(kHistorySize, 0.0);
        channel.newest = 0;
        channel.y_rows.assign(kMaxPoints, kEmpty);
        channel.display_ys.reserve(kMaxPoints);
    }
}

void TrendGraph::clear_tables(int slot) {
    SlotData& data = slots_[slot];
    data.rows = 0;
    data.top_row = 0;
    data.x_shift = 0;
    data.y_shift = 0;
    if (!data.allocated) {
        return;
    }
    std::fill(data.x_present.begin(), data.x_present.end(), 0);
    std::fill(data.row_marks.begin(), data.row_marks.end(), kJoined);
    for (ChannelData& channel : data.channels) {
        channel.plotted = false;
        std::fill(channel.y_rows.begin(), channel.y_rows.end(), kEmpty);
    }
}

void TrendGraph::grow_tables(int slot, int n) {
    SlotData& data = slots_[slot];
    if (n != data.top_row) {
        // Rows that come into the kept window empty: those above the old top when
        // growing, those above the new top when shrinking.
        const int low = std::min(n, data.top_row) + 1;
        const int high = std::max(n, data.top_row);
        for (int row = std::max(low, high - kMaxPoints + 1); row <= high; ++row) {
            data.row_marks[row % kMaxPoints] = kJoined;
            for (ChannelData& channel : data.channels) {
                channel.y_rows[row % kMaxPoints] = kEmpty;
            }
        }
        data.top_row = n;
    }
    data.rows = n + 2;
}

double* TrendGraph::y_cell(int slot, int channel, int row) {
    SlotData& data = slots_[slot];
    if (!data.allocated || row < 1 || row > data.top_row || row <= data.top_row - kMaxPoints) {
        return nullptr;
    }
    return &data.channels[channel].y_rows[row % kMaxPoints];
}

void TrendGraph::store_x(int slot, int position) {
    if (position + 1 <= kMaxPoints) {
        slots_[slot].x_present[position + 1] = 1;
    }
}

void TrendGraph::start_trace(int slot, int channel) {
    SlotData& data = slots_[slot];
    data.x_present[0] = 1;
    data.x_step = x_step();
    ChannelData& column = data.channels[channel];
    column.plotted = true;
    column.y_row0 = ref_y_[slot];
}

int TrendGraph::visible_points() const {
    // Up to the right edge, one more beyond it and a pen's width of margin.
    const double points = std::floor((kWidth + kVisibleMargin) / x_step()) + 2;
    return static_cast<int>(std::min<double>(points, kMaxPoints));
}

int TrendGraph::trace_points(int slot, bool whole) const {
    // The run's scans: their numbers may continue a record file's.
    const double scans = state_.value_grid[slot].appended();
    const int points = scans >= kMaxPoints ? kMaxPoints : std::max(0, static_cast<int>(scans));
    // A point's place depends on its own reading only: the visible ones need no others.
    return whole ? points : std::min(points, visible_points());
}

int TrendGraph::draw_trace(int slot, int channel, const Scaling& scaling, bool whole) {
    ChannelData& data = slots_[slot].channels[channel];
    const int n = trace_points(slot, whole);
    const double ref = ref_y_[slot];
    data.display_ys.resize(n);
    // Each point stands on its own reading, its rise from the reference level held to
    // the limit: an overload is a spike and its neighbours keep their levels.
    auto place = [&](const double* readings, double* ys, int count) {
        for (int i = 0; i < count; ++i) {
            const double rise = (readings[i] - scaling.offset) * scaling.factor;
            ys[i] = ref - std::clamp(rise, -kRiseLimit, kRiseLimit);
        }
    };
    // The history's ring in its two runs: from the newest to the end, then from the start.
    const double* ring = data.history.data();
    const int to_end = std::min(n, kHistorySize - data.newest);
    double* ys = data.display_ys.data();
    place(ring + data.newest, ys, to_end);
    place(ring, ys + to_end, n - to_end);
    const SlotData& marked = slots_[slot];
    for (int k = 0; marked.display_no_reading && k < n; ++k) {
        if (marked.display_marks[k] == kNoReading) {
            ys[k] = kEmpty;
        }
    }
    data.display_count = n;
    data.display_origin_y = ref;
    pen_x_[slot] = n > 0 ? (n - 1) * x_step() : -x_step();
    pen_y_[slot] = n > 0 ? ys[n - 1] : ref;
    SlotData& slot_data = slots_[slot];
    slot_data.shown = true;
    slot_data.display_origin_x = -x_step();
    slot_data.display_x_first = 0;
    slot_data.display_x_step = x_step();
    return n;
}

// ---- Operations the run calls --------------------------------------------------------

void TrendGraph::prepare_for_run() {
    marker_visible_ = false;
    clear_plot();
    page_offset_ = 0;
    right_label_ = QStringLiteral("0");
    // A new run's readings are fitted as soon as they come.
    fit_pending_ = fit_mode_;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        clear_tables(slot);
        SlotData& data = slots_[slot];
        data.gap = PendingGap::None;
        data.scan_taken = false;
        data.repeats = 0;
    }
    const std::vector<GraphListener*> listeners = listeners_;
    for (GraphListener* listener : listeners) {
        listener->graph_run_prepared();
    }
    notify();
}

void TrendGraph::reset_trace_origin(int slot) {
    pen_x_[slot] = 0;
    pen_y_[slot] = static_cast<double>(ref_division_) * kHeight / 10.0;
    ref_y_[slot] = pen_y_[slot];
}

std::optional<TrendGraph::Scaling> TrendGraph::begin_channel(int slot, int channel) {
    reset_trace_origin(slot);
    const Scaling scale = scaling(slot, channel);
    pen_x_[slot] = -x_step();
    pen_y_[slot] = ref_y_[slot];
    if (is_none(slot, channel)) {
        return std::nullopt;  // never stored, never drawn
    }
    start_trace(slot, channel);
    return scale;
}

void TrendGraph::take_scan(const Scan& scan) {
    if (scan.slot < 0 || scan.slot >= kSlotCount) {
        return;
    }
    latest_[scan.slot] = scan.values;
    SlotData& data = slots_[scan.slot];
    data.scan_taken = true;
    if (data.gap == PendingGap::Marked) {
        data.gap = PendingGap::Scanned;
    }
}

void TrendGraph::mark_gap(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    // The break goes in when a point is drawn from the first scan after the outage.
    SlotData& data = slots_[slot];
    data.gap = PendingGap::Marked;
    if (!data.allocated) {
        return;
    }
    // The instrument gave no reading for the points drawn since its last scan.
    for (int k = 0; k < data.repeats; ++k) {
        data.marks[static_cast<std::size_t>((data.marks_newest + k) % kHistorySize)] = kNoReading;
    }
}

void TrendGraph::refresh_graph() {
    clear_plot();
    draw_every_trace(TracePass::Refresh);
    if (fit_mode_ && (fit_pending_ || newest_outside())) {
        fit_visible_traces();
    }
}

bool TrendGraph::newest_outside() const {
    for (int slot = 0; slot < slots_in_use(); ++slot) {
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            const ChannelData& column = slots_[slot].channels[channel];
            if (hidden_[slot][channel] || column.display_count <= 0 ||
                std::abs(latest_[slot][channel]) >= kOverload) {
                continue;
            }
            const double y = column.display_ys[0];
            if (y < 0 || y > kHeight) {
                return true;
            }
        }
    }
    return false;
}

void TrendGraph::clear_and_rebuild() {
    clear_plot();
    rebuild_graph();
}

void TrendGraph::rebuild_graph() {
    clear_plot();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        clear_tables(slot);
    }
    draw_every_trace(TracePass::Rebuild);
    if (page_offset_ != 0) {
        // The page stays where the labels say: the traces move back to it.
        for (int slot = 0; slot < kSlotCount; ++slot) {
            slots_[slot].x_shift = -page_offset_ * x_step();
        }
        redraw_graph();
    }
}

bool TrendGraph::history_moves(int slot) const {
    // Below kMaxPoints scans only the first N entries are ever drawn, so those beyond
    // moving along changes nothing.
    const double scans = state_.value_grid[slot].appended();
    return scans >= kMaxPoints || (scans > 0 && state_.scan_hold[slot] == 0);
}

// The ring's start steps back: every entry becomes one older and the oldest falls off
// into the newest place, which the caller fills.
void TrendGraph::step_back(int& newest, int size) {
    newest = newest == 0 ? size - 1 : newest - 1;
}

void TrendGraph::advance_marks(int slot, bool moves, int n) {
    SlotData& data = slots_[slot];
    char* ring = data.marks.data();
    if (moves) {
        step_back(data.marks_newest, kHistorySize);
        // A gap older than the ring falls off here; a repeat while the slot waits for
        // its first scan after an outage has no reading either.
        ring[data.marks_newest] = data.gap == PendingGap::Marked ? kNoReading : kJoined;
    }
    // Both passes write the newest entry from the newest values.
    if (data.scan_taken) {
        data.scan_taken = false;
        data.repeats = 0;
        if (data.gap == PendingGap::Scanned) {
            ring[data.marks_newest] = kBreak;
            data.gap = PendingGap::None;
        }
    } else if (moves) {
        data.repeats = std::min(data.repeats + 1, kHistorySize);
    }
    const int to_end = std::min(n, kHistorySize - data.marks_newest);
    data.display_marks.assign(ring + data.marks_newest, ring + data.marks_newest + to_end);
    data.display_marks.insert(data.display_marks.end(), ring, ring + (n - to_end));
    data.display_no_reading = std::find(data.display_marks.begin(), data.display_marks.end(),
                                        kNoReading) != data.display_marks.end();
}

void TrendGraph::store_row_marks(int slot, TracePass pass, int top, int n) {
    SlotData& data = slots_[slot];
    if (pass == TracePass::Refresh) {
        // Row N only, set by the first scan after a gap; later refreshes for other
        // slots draw the same scan again and leave its mark.
        if (data.display_marks[0] == kBreak) {
            data.row_marks[top % kMaxPoints] = kBreak;
        }
        return;
    }
    for (int k = 0; k < n; ++k) {
        data.row_marks[(top - k) % kMaxPoints] = data.display_marks[k];
    }
}

double& TrendGraph::history_entry(ChannelData& channel, int k) {
    return channel.history[static_cast<std::size_t>((channel.newest + k) % kHistorySize)];
}

void TrendGraph::draw_every_trace(TracePass pass) {
    const bool refresh = pass == TracePass::Refresh;
    for (int slot = 0; slot < slots_in_use(); ++slot) {
        SlotData& data = slots_[slot];
        allocate(data);
        const int top = static_cast<int>(std::min<double>(state_.value_grid[slot].appended(), 1e9));
        const bool moves = refresh && history_moves(slot);
        const int n = trace_points(slot, !refresh);
        advance_marks(slot, moves, n);
        // A repeat without a reading keeps the row of the slot's last scan as it is.
        const bool newest_read = n > 0 && data.display_marks[0] != kNoReading;
        bool stored = false;
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            const std::optional<Scaling> scale = begin_channel(slot, channel);
            if (!scale) {
                continue;
            }
            ChannelData& column = data.channels[channel];
            if (moves) {
                step_back(column.newest, kHistorySize);
            }
            history_entry(column, 0) = latest_[slot][channel];
            draw_trace(slot, channel, *scale, !refresh);
            if (n == 0) {
                continue;
            }
            grow_tables(slot, top);
            stored = true;
            if (refresh) {
                // Row N only: the pen's last X (the trace's oldest point) and the newest
                // point's Y; the older rows stay as earlier refreshes wrote them.
                store_x(slot, std::min(top, kMaxPoints) - 1);
                if (newest_read) {
                    *y_cell(slot, channel, top) = column.display_ys[0] - data.y_shift;
                }
                continue;
            }
            // Every drawn point keeps its coordinates, also past the history's length,
            // so hovering and repainting work on a long run as on a short one.
            for (int k = 0; k < n; ++k) {
                store_x(slot, k);
                *y_cell(slot, channel, top - k) = column.display_ys[k] - data.y_shift;
            }
        }
        if (stored) {
            store_row_marks(slot, pass, top, n);
        }
    }
    notify();
}

void TrendGraph::redraw_graph() {
    for (int slot = 0; slot < slots_in_use(); ++slot) {
        SlotData& data = slots_[slot];
        if (!data.allocated) {
            continue;
        }
        const double scans = state_.value_grid[slot].appended();
        const int top = static_cast<int>(std::clamp<double>(scans, 0, 1e9));
        const int n = std::min(top, kMaxPoints);
        // Only the points that can reach the plot: from the one before the left edge to
        // the one beyond the right edge.
        int start = 0;
        int end = n;
        if (data.x_step > 0) {
            const double left = std::ceil((-kVisibleMargin - data.x_shift) / data.x_step) - 1;
            const double right =
                std::floor((kWidth + kVisibleMargin - data.x_shift) / data.x_step) + 2;
            start = static_cast<int>(std::clamp<double>(left, 0, n));
            end = static_cast<int>(std::clamp<double>(right, start, n));
        }
        data.shown = true;
        data.display_origin_x =
            data.x_present[0] && start == 0 ? -data.x_step + data.x_shift : kEmpty;
        data.display_x_first = data.x_shift + start * data.x_step;
        data.display_x_step = data.x_step;
        // Point k pairs X row k + 1 with Y row top − k: the kept Y rows are walked down
        // the ring from the newest; rows not (or no longer) kept are empty.
        const int kept_from = std::clamp(top - data.top_row, start, end);
        const int kept_to = std::clamp(top - data.top_row + kMaxPoints, kept_from, end);
        data.display_marks.assign(end - start, kJoined);
        for (int k = kept_from; k < kept_to; ++k) {
            data.display_marks[k - start] = data.row_marks[(top - k) % kMaxPoints];
        }
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            ChannelData& column = data.channels[channel];
            if (!column.plotted) {
                column.display_count = 0;
                continue;
            }
            column.display_origin_y = column.y_row0;
            column.display_ys.resize(end - start);
            const char* present = data.x_present.data() + 1;
            const double* rows = column.y_rows.data();
            double* ys = column.display_ys.data() - start;  // ys[k] for k in start..end
            std::fill(ys + start, ys + kept_from, kEmpty);
            std::fill(ys + kept_to, ys + end, kEmpty);
            int index = (top - kept_from) % kMaxPoints;
            for (int k = kept_from; k < kept_to; ++k) {
                ys[k] = present[k] ? rows[index] + data.y_shift : kEmpty;
                index = index == 0 ? kMaxPoints - 1 : index - 1;
            }
            column.display_count = end - start;
        }
    }
    ++picture_revision_;
    notify();
}

void TrendGraph::clear_plot() {
    ++picture_revision_;
    for (SlotData& data : slots_) {
        data.shown = false;
        for (ChannelData& channel : data.channels) {
            channel.display_count = 0;
        }
    }
}

void TrendGraph::set_labels_from_position() {
    // The newest scan shown at the left edge, the one x_window older at the right (0
    // when the traces do not reach it).
    const double newest = state_.scan_number[0] - page_offset_;
    left_label_ = whole_number_text(newest);
    right_label_ = newest > x_window_ ? whole_number_text(newest - x_window_) : QStringLiteral("0");
}

void TrendGraph::update_axis_labels() {
    set_labels_from_position();
    notify();
}

std::optional<double> TrendGraph::scan_at(double x) const {
    const double scans = state_.scan_number[0];
    if (scans <= 0) {
        return std::nullopt;
    }
    const double scan = scans - page_offset_ - x / x_step();
    if (scan < 0) {
        return std::nullopt;
    }
    return scan;
}

void TrendGraph::set_axis_labels(const QString& left, const QString& right) {
    left_label_ = left;
    right_label_ = right;
    notify();
}

// ---- Hover readout -------------------------------------------------------------------

void TrendGraph::show_point_readout(double x, double y) {
    hover_hits_.clear();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotData& data = slots_[slot];
        const double scans = state_.value_grid[slot].appended();
        if (!data.allocated || scans < 1 || data.x_step <= 0) {
            continue;
        }
        const int top = static_cast<int>(std::min<double>(scans, 1e9));
        const int n = std::min(top, kMaxPoints);
        // Stored X of position j is j × x_step + x_shift: only a few positions can be
        // within reach of the pointer.
        const double from = std::floor((x - kHitHalfWidth - data.x_shift) / data.x_step);
        const double to = std::ceil((x + kHitHalfWidth - data.x_shift) / data.x_step);
        if (to < 0 || from > n - 1) {
            continue;
        }
        const int first = static_cast<int>(std::max(0.0, from));
        const int last = static_cast<int>(std::min<double>(n - 1, to));
        for (int j = first; j <= last; ++j) {
            if (!data.x_present[j + 1]) {
                continue;
            }
            const double px = j * data.x_step + data.x_shift;
            if (!(px - kHitHalfWidth < x && x < px + kHitHalfWidth)) {
                continue;
            }
            for (int channel = 0; channel < channel_count(slot); ++channel) {
                if (!data.channels[channel].plotted || hidden_[slot][channel]) {
                    continue;
                }
                const double* cell = y_cell(slot, channel, top - j);
                const double py = cell != nullptr ? *cell + data.y_shift : kEmpty;
                if (py - kHitHalfHeight < y && y < py + kHitHalfHeight) {
                    hover_hits_.push_back({slot, channel, j, px, py});
                }
            }
        }
    }
    // The last hit decides. The readout is the reading text as it was stored for that
    // scan; the scan rows keep fewer scans than a trace draws, and a point whose row has
    // gone has nothing to show and is no hit.
    const HoverHit* hit = nullptr;
    const ScanRow* row = nullptr;
    for (auto it = hover_hits_.rbegin(); it != hover_hits_.rend() && row == nullptr; ++it) {
        const double scan = std::floor(state_.scan_number[it->slot]) - it->position;
        row = state_.value_grid[it->slot].find_scan(scan);
        hit = &*it;
    }
    if (row == nullptr) {
        return;
    }
    const ChannelSetting& setting = state_.scan.channels[hit->slot][hit->channel];
    readout_color_ = setting.channel_color;
    readout_trace_ = TraceKey{hit->slot, hit->channel};
    readout_channel_ = trace_name(hit->slot, hit->channel);
    marker_left_ = hit->px - kMarkerOffset;
    marker_top_ = hit->py - kMarkerOffset;
    marker_visible_ = true;
    const bool background_changes = printed_background_;
    printed_background_ = false;
    readout_value_ = row->readings[hit->channel];
    const double value = leading_number(readout_value_);
    readout_quantity_ =
        readout_value_.trimmed().isEmpty() ? QStringLiteral("no reading")
        : std::abs(value) >= kOverload
            ? QStringLiteral("Overload")
            : axis::quantity_text(value, axis::function_unit(setting.channel_function));
    readout_scan_ = QStringLiteral("scan %1 · %2")
                        .arg(whole_number_text(row->scan_number), row->time_text.trimmed());
    const bool cleared =
        std::none_of(slots_.begin(), slots_.end(), [](const SlotData& data) { return data.shown; });
    if (!background_changes && !cleared) {
        // The traces on show stay as they are, whether a refresh or a redraw drew them:
        // only the marker and the readout change.
        notify();
        return;
    }
    redraw_graph();
}

// ---- View controls -------------------------------------------------------------------

void TrendGraph::set_background(int mode) {
    if (mode < 0 || mode >= kBackgroundCount) {
        return;
    }
    clear_plot();
    printed_background_ = false;
    background_mode_ = mode;
    redraw_graph();
}

void TrendGraph::use_printed_background() {
    printed_background_ = true;
    ++picture_revision_;
    notify();
}

void TrendGraph::choose_x_window(const QString& text) {
    const double window = leading_number(text);
    if (!(window > 0)) {
        return;
    }
    clear_plot();
    marker_visible_ = false;
    x_window_text_ = text;
    x_window_ = window;
    if (state_.scan_number[0] != 0) {
        set_labels_from_position();
    } else {
        right_label_ = QStringLiteral("0");
        left_label_ = text;
    }
    rebuild_graph();
}

void TrendGraph::choose_y_scale(const QString& text) {
    y_scale_text_ = text;
    fit_mode_ = false;
    fit_pending_ = false;
    rebuild_graph();
}

bool TrendGraph::move_reference(int divisions) {
    marker_visible_ = false;
    const int target = ref_division_ + divisions;
    if (divisions == 0 || target < 0 || target > kDivisionCount) {
        notify();
        return false;
    }
    clear_plot();
    ref_division_ = target;
    const double shift = divisions * kDivision;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotData& data = slots_[slot];
        if (state_.scan_number[slot] == 0 || !data.allocated) {
            continue;
        }
        // The stored rows move all at once: they are kept against the slot's shift.
        data.y_shift += shift;
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            ChannelData& column = data.channels[channel];
            if (column.plotted) {
                column.y_row0 += shift;
            }
        }
    }
    redraw_graph();
    return true;
}

double TrendGraph::reference_line_y() const {
    return kReferenceLineStart + (ref_division_ - kStartupRefDivision) * kDivision;
}

// A page step is one reading at every X window, so the labels (one scan a step) stay
// on the points they name.
void TrendGraph::page_older() {
    clear_plot();
    marker_visible_ = false;
    if (state_.value_grid[0].appended() - page_offset_ > x_window_) {
        for (int slot = 0; slot < slots_in_use(); ++slot) {
            slots_[slot].x_shift -= slots_[slot].x_step;
        }
        ++page_offset_;
        set_labels_from_position();
    }
    redraw_graph();
}

void TrendGraph::page_newer() {
    clear_plot();
    marker_visible_ = false;
    if (page_offset_ != 0) {
        for (int slot = 0; slot < slots_in_use(); ++slot) {
            slots_[slot].x_shift += slots_[slot].x_step;
        }
        --page_offset_;
        set_labels_from_position();
    }
    redraw_graph();
}

// ---- Traces: names, hiding, the Y axis and fitting -----------------------------------

QString TrendGraph::trace_name(int slot, int channel) const {
    // The channel tab's description starts with the instrument's serial number.
    const QString description = state_.instruments.connect_scan_device.value(slot);
    QString instrument = description.section(QStringLiteral(" -- "), 0, 0).trimmed();
    if (instrument.isEmpty()) {
        instrument = QStringLiteral("Instrument");
    }
    return QStringLiteral("%1 #%2 · CH %3").arg(instrument).arg(slot + 1).arg(channel + 1);
}

std::vector<LegendEntry> TrendGraph::legend() const {
    std::vector<LegendEntry> entries;
    for (int slot = 0; slot < slots_in_use(); ++slot) {
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            if (is_none(slot, channel)) {
                continue;
            }
            entries.push_back({{slot, channel},
                               trace_name(slot, channel),
                               state_.scan.channels[slot][channel].channel_color,
                               slot,
                               !hidden_[slot][channel]});
        }
    }
    return entries;
}

bool TrendGraph::trace_visible(int slot, int channel) const {
    return slot >= 0 && slot < kSlotCount && channel >= 0 && channel < kMaxChannels &&
           !hidden_[slot][channel];
}

void TrendGraph::set_trace_visible(int slot, int channel, bool visible) {
    if (slot < 0 || slot >= kSlotCount || channel < 0 || channel >= kMaxChannels ||
        hidden_[slot][channel] == !visible) {
        return;
    }
    hidden_[slot][channel] = !visible;
    if (!visible && readout_trace_ == TraceKey{slot, channel}) {
        marker_visible_ = false;
    }
    ++picture_revision_;
    notify();
}

void TrendGraph::select_axis_trace(TraceKey key) {
    axis_choice_ = key;
    ++picture_revision_;
    notify();
}

std::optional<TraceKey> TrendGraph::axis_trace() const {
    auto shown = [this](const TraceKey& key) {
        return key.slot < slots_in_use() && key.channel < channel_count(key.slot) &&
               !is_none(key.slot, key.channel) && !hidden_[key.slot][key.channel];
    };
    if (axis_choice_ && shown(*axis_choice_)) {
        return axis_choice_;
    }
    for (const LegendEntry& entry : legend()) {
        if (entry.visible) {
            return entry.key;
        }
    }
    return std::nullopt;
}

std::vector<AxisLabel> TrendGraph::y_axis_labels() const {
    const std::optional<TraceKey> key = axis_trace();
    if (!key) {
        return {};
    }
    const ChannelScale own = channel_scale(key->slot, key->channel);
    const double step = view_division() * own.division;
    const double reference = own.offset + (fit_mode_ ? fit_.reference_value * own.division : 0);
    const QString unit =
        axis::function_unit(state_.scan.channels[key->slot][key->channel].channel_function);
    std::vector<AxisLabel> labels;
    // The grid lines lie a division apart from the top edge; the reference level is on one.
    for (int row = 0; row <= kDivisionCount; ++row) {
        const double value = reference + (ref_division_ - row) * step;
        labels.push_back(
            {static_cast<double>(row) * kDivision, axis::axis_value_text(value, step, unit)});
    }
    return labels;
}

QString TrendGraph::division_caption() const {
    const std::optional<TraceKey> key = axis_trace();
    if (!key) {
        return {};
    }
    const double step = view_division() * channel_scale(key->slot, key->channel).division;
    return axis::quantity_text(
               step, axis::function_unit(
                         state_.scan.channels[key->slot][key->channel].channel_function)) +
           QStringLiteral("/div");
}

std::pair<int, int> TrendGraph::visible_positions(int slot) const {
    const SlotData& data = slots_[slot];
    const double scans = state_.value_grid[slot].appended();
    const int n = scans >= kMaxPoints ? kMaxPoints : std::max(0, static_cast<int>(scans));
    const double step = x_step();
    const double shift = data.allocated ? data.x_shift : 0;
    const double from = std::ceil(-shift / step);
    const double to = std::floor((kWidth - shift) / step);
    return {static_cast<int>(std::clamp<double>(from, 0, n)),
            static_cast<int>(std::clamp<double>(to + 1, 0, n))};
}

void TrendGraph::fit_visible_traces() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int slot = 0; slot < slots_in_use(); ++slot) {
        SlotData& data = slots_[slot];
        if (!data.allocated) {
            continue;
        }
        const auto [first, end] = visible_positions(slot);
        for (int channel = 0; channel < channel_count(slot); ++channel) {
            if (hidden_[slot][channel] || is_none(slot, channel)) {
                continue;
            }
            // Readings in divisions of the channel's own divisor from its offset.
            const ChannelScale own = channel_scale(slot, channel);
            ChannelData& column = data.channels[channel];
            for (int k = first; k < end; ++k) {
                const double reading = history_entry(column, k);
                if (std::isfinite(reading) && std::abs(reading) < kOverload) {
                    const double value = (reading - own.offset) / own.division;
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            }
        }
    }
    fit_mode_ = true;
    const std::optional<axis::Fit> fit = axis::fit_readings(low, high, ref_division_);
    fit_pending_ = !fit;
    if (fit) {
        fit_ = *fit;
    }
    rebuild_graph();
}

// ---- State for painting and tests ----------------------------------------------------

void TrendGraph::load_history(int slot, int channel, const std::vector<double>& newest_first) {
    SlotData& data = slots_[slot];
    allocate(data);
    ChannelData& column = data.channels[channel];
    const int count = static_cast<int>(std::min<std::size_t>(newest_first.size(), kHistorySize));
    for (int k = 0; k < count; ++k) {
        history_entry(column, k) = newest_first[static_cast<std::size_t>(k)];
    }
}

double TrendGraph::reading_history(int slot, int channel, int k) const {
    const SlotData& data = slots_[slot];
    if (!data.allocated || k < 0 || k >= kHistorySize) {
        return 0;
    }
    const ChannelData& column = data.channels[channel];
    return column.history[static_cast<std::size_t>((column.newest + k) % kHistorySize)];
}

std::optional<double> TrendGraph::x_grid(int slot, int row, int channel) const {
    const SlotData& data = slots_[slot];
    if (!data.allocated || row < 0 || row > kMaxPoints || !data.x_present[row] ||
        !data.channels[channel].plotted) {
        return std::nullopt;
    }
    return (row - 1) * data.x_step + data.x_shift;
}

std::optional<double> TrendGraph::y_grid(int slot, int row, int channel) const {
    const SlotData& data = slots_[slot];
    if (!data.allocated || !data.channels[channel].plotted) {
        return std::nullopt;
    }
    if (row == 0) {
        return data.channels[channel].y_row0;
    }
    if (row < 1 || row > data.top_row || row <= data.top_row - kMaxPoints) {
        return std::nullopt;
    }
    const double y = data.channels[channel].y_rows[row % kMaxPoints];
    if (std::isnan(y)) {
        return std::nullopt;
    }
    return y + data.y_shift;
}

std::vector<TraceView> TrendGraph::traces() const {
    std::vector<TraceView> views;
    const int width = x_window_ == 20 ? 2 : 1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotData& data = slots_[slot];
        if (!data.shown) {
            continue;
        }
        for (int channel = 0; channel < kMaxChannels; ++channel) {
            const ChannelData& column = data.channels[channel];
            if (column.display_count <= 0 || hidden_[slot][channel]) {
                continue;
            }
            TraceView view;
            view.color = state_.scan.channels[slot][channel].channel_color;
            view.width_px = width;
            view.origin_x = data.display_origin_x;
            view.origin_y = column.display_origin_y;
            view.x_first = data.display_x_first;
            view.x_step = data.display_x_step;
            view.ys = column.display_ys.data();
            view.count = column.display_count;
            view.breaks = data.display_marks.data();
            view.dash = slot;
            views.push_back(view);
        }
    }
    return views;
}

}  // namespace quillon
