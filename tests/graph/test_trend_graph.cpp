#include "graph/trend_graph.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <iterator>
#include <ostream>
#include <vector>

#include "acquisition/program_state.h"
#include "graph/graph_painter.h"
#include "instrument/visa_types.h"

namespace quillon {
namespace {

constexpr double kStep20 = TrendGraph::kWidth / 20.0;  // 765.75
constexpr double kRefY = 2550;                         // reference level at division 5

// A graph over bound slots of ten DC voltage channels each, with scans fed as the run
// feeds them: readings into the tables, the scan counted and stored, then a refresh.
class TrendGraphTest : public ::testing::Test {
  protected:
    explicit TrendGraphTest(int slot_count = 1) : graph_(state_) {
        state_.instruments.found_count = slot_count;
        for (int s = 0; s < slot_count; ++s) {
            state_.instruments.slot_table[s].channel_count = 10;
            for (int c = 0; c < kMaxChannels; ++c) {
                ChannelSetting& channel = state_.scan.channels[s][c];
                channel.channel_function = QStringLiteral("DCV");
                channel.channel_color = rgb_value(10 * c + 1, s * 50, 200);
            }
        }
        start_run();
    }

    void start_run() {
        graph_.prepare_for_run();
        for (int s = 0; s < state_.instruments.found_count; ++s) {
            state_.value_grid[s].reset(10);
            graph_.reset_trace_origin(s);
            state_.scan_number[s] = 0;
        }
    }

    // One completed scan of a slot with every channel reading `text`.
    void scan(int slot, const QString& text) {
        ScanRow row;
        Scan taken;
        state_.scan_number[slot] += 1;
        row.scan_number = state_.scan_number[slot];
        taken.slot = slot;
        taken.scan_number = row.scan_number;
        for (int c = 0; c < kMaxChannels; ++c) {
            row.readings[c] = c < 10 ? text : QStringLiteral(" ");
            taken.readings[c] = row.readings[c];
            taken.values[c] = leading_number(row.readings[c]);
        }
        state_.value_grid[slot].append(row);
        graph_.take_scan(taken);
        graph_.refresh_graph();
    }
    void scans(int count, double first = 0) {
        for (int i = 0; i < count; ++i) {
            scan(0, QString::number(first + i));
        }
    }
    // Scans of a slot reading the given texts, oldest first.
    void scans(int slot, std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            scan(slot, QString::fromLatin1(text));
        }
    }

    // The painted trace of a channel, found by its colour.
    const TraceView* trace(int slot, int channel) {
        traces_ = graph_.traces();
        for (const TraceView& view : traces_) {
            if (view.color == state_.scan.channels[slot][channel].channel_color) {
                return &view;
            }
        }
        return nullptr;
    }

    // Stored position p of a channel: X row p + 1 with Y row N − p.
    std::pair<double, double> stored(int slot, int channel, int p) {
        const int n = static_cast<int>(state_.scan_number[slot]);
        return {graph_.x_grid(slot, p + 1, channel).value_or(NAN),
                graph_.y_grid(slot, n - p, channel).value_or(NAN)};
    }

    ProgramState state_;
    TrendGraph graph_;
    std::vector<TraceView> traces_;
};

TEST_F(TrendGraphTest, BeforeTheFirstScanOnlyTheStartIsStored) {
    graph_.refresh_graph();
    EXPECT_TRUE(graph_.traces().empty());
    EXPECT_EQ(graph_.x_grid(0, 0, 0), -kStep20);
    EXPECT_EQ(graph_.y_grid(0, 0, 0), kRefY);
    EXPECT_FALSE(graph_.x_grid(0, 1, 0).has_value());
    EXPECT_FALSE(graph_.y_grid(0, 1, 0).has_value());
}

TEST_F(TrendGraphTest, NewestPointAtTheLeftEdgeAndPositionTwentyOnTheRightEdge) {
    scans(30);
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count, 22) << "positions 0 to 20 and the one beyond the edge";
    EXPECT_EQ(view->x_first, 0);
    EXPECT_DOUBLE_EQ(view->x_first + 20 * view->x_step, TrendGraph::kWidth);
    EXPECT_EQ(view->width_px, 2);
    for (int p = 0; p < 30; ++p) {
        EXPECT_DOUBLE_EQ(stored(0, 0, p).first, p * kStep20) << p;
    }
    // The newest reading (29) is point 0, the oldest (0) point 29.
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 0), 29);
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 29), 0);
}

TEST_F(TrendGraphTest, OffsetLevelIsTheReferenceAndOneDivisionIsScaleTimesDivision) {
    struct Case {
        const char* offset;
        const char* division;
        const char* scale;
        const char* reading;
        double expected_y;
    } cases[] = {
        {"2", "1", "1", "2", kRefY},
        {"2", "1", "1", "3", kRefY - 510},
        {"2", "1", "1", "0", kRefY + 2 * 510},
        {"-1.5", "10m", "500m", "-1.495", kRefY - 510},  // S × D = 0.005
        {"0", "2k", "5", "20000", kRefY - 2 * 510},      // S × D = 10000
        // Nothing to divide by, or an offset that is no number: division 1, offset 0.
        {"2", "0", "1", "2", kRefY - 2 * 510},
        {"abc", "5", "1", "2", kRefY - 2 * 510},
        {"2", "x", "1", "2", kRefY - 2 * 510},
    };
    for (const Case& c : cases) {
        start_run();
        state_.scan.channels[0][0].offset = QString::fromLatin1(c.offset);
        state_.scan.channels[0][0].division = QString::fromLatin1(c.division);
        graph_.choose_y_scale(QString::fromLatin1(c.scale));
        scan(0, QString::fromLatin1(c.reading));
        const TraceView* view = trace(0, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_NEAR(view->ys[0], c.expected_y, 1e-6) << c.offset << " " << c.division;
        EXPECT_NEAR(stored(0, 0, 0).second, c.expected_y, 1e-6);
    }
}

TEST_F(TrendGraphTest, ZeroScaleDrawsUnscaledWithoutNaN) {
    graph_.choose_y_scale(QStringLiteral("0"));
    scan(0, QStringLiteral("1"));
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->ys[0], kRefY - 510);
}

TEST_F(TrendGraphTest, EachPointStandsOnItsOwnReadingAndOverloadsAreSpikes) {
    const double limit = TrendGraph::kRiseLimit;
    // Oldest first: single overloads, a run of them, and a swing from one limit to the
    // other. Every point lies at its own reading; an overload climbs only the limit.
    const struct {
        const char* text;
        double y;
    } readings[] = {
        {"1", kRefY - 510},          {"+9.9E+37", kRefY - limit}, {"3", kRefY - 3 * 510},
        {"2", kRefY - 2 * 510},      {"+9.9E+37", kRefY - limit}, {"+9.9E+37", kRefY - limit},
        {"+9.9E+37", kRefY - limit}, {"-9.9E+37", kRefY + limit}, {"-2", kRefY + 2 * 510},
        {"1", kRefY - 510},
    };
    const int count = static_cast<int>(std::size(readings));
    for (const auto& reading : readings) {
        scan(0, QString::fromLatin1(reading.text));
    }
    // The live trace, the coordinates the refreshes stored, and both again after Stop's
    // rebuild give every point the same place.
    for (const char* stage : {"run", "rebuilt"}) {
        const TraceView* view = trace(0, 0);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->count, count);
        for (int p = 0; p < count; ++p) {
            const double expected = readings[count - 1 - p].y;
            EXPECT_DOUBLE_EQ(view->ys[p], expected) << stage << " point " << p;
            EXPECT_DOUBLE_EQ(stored(0, 0, p).second, expected) << stage << " point " << p;
        }
        // Hovering the oldest reading and the one after the first overload finds them.
        graph_.show_point_readout(9 * kStep20, kRefY - 510);
        EXPECT_EQ(graph_.readout_value(), QStringLiteral("1")) << stage;
        graph_.show_point_readout(7 * kStep20, kRefY - 3 * 510);
        EXPECT_EQ(graph_.readout_value(), QStringLiteral("3")) << stage;
        graph_.clear_and_rebuild();
    }
}

TEST_F(TrendGraphTest, NoneChannelsLeaveNoTraceCoordinatesOrHits) {
    state_.scan.channels[0][0].channel_function = QStringLiteral("NONE");
    for (int c = 1; c < 10; ++c) {
        state_.scan.channels[0][c].offset = QStringLiteral("5");  // away from channel 0's level
    }
    scans(5, 1);
    EXPECT_EQ(trace(0, 0), nullptr);
    EXPECT_NE(trace(0, 1), nullptr);
    EXPECT_EQ(graph_.traces().size(), 9u);
    for (int row = 0; row < 6; ++row) {
        EXPECT_FALSE(graph_.x_grid(0, row, 0).has_value());
        EXPECT_FALSE(graph_.y_grid(0, row, 0).has_value());
    }
    // Where channel 0's newest point would be (reading 5 → 5 divisions up).
    graph_.show_point_readout(0, kRefY - 5 * 510);
    EXPECT_FALSE(graph_.marker_visible());
    graph_.rebuild_graph();
    graph_.redraw_graph();
    EXPECT_EQ(trace(0, 0), nullptr);
}

// A hover changes the marker and the readout, never the traces: the first hover after a
// refresh leaves the picture as the refresh drew it, so nothing is painted again.
TEST_F(TrendGraphTest, HoverAfterARefreshKeepsThePicture) {
    scans(3, 1);
    const std::uint64_t drawn = graph_.picture_revision();
    graph_.show_point_readout(kStep20, kRefY - 2 * 510);
    ASSERT_TRUE(graph_.marker_visible());
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("2"));
    EXPECT_EQ(graph_.picture_revision(), drawn);
    // A printed background is the one case where a hit puts the picture back.
    graph_.use_printed_background();
    const std::uint64_t printed = graph_.picture_revision();
    graph_.show_point_readout(kStep20, kRefY - 2 * 510);
    EXPECT_FALSE(graph_.printed_background());
    EXPECT_NE(graph_.picture_revision(), printed);
}

TEST_F(TrendGraphTest, HitBoxIsStrict) {
    scans(3, 1);  // newest reading 3 at position 0, reading 2 at position 1
    const double px = kStep20;
    const double py = kRefY - 2 * 510;
    struct Case {
        double dx;
        double dy;
        bool hit;
    } cases[] = {{0, 0, true},   {29, 0, true},  {-29, 0, true},  {0, 19, true},  {0, -19, true},
                 {29, 19, true}, {30, 0, false}, {-30, 0, false}, {0, 20, false}, {0, -20, false}};
    for (const Case& c : cases) {
        start_run();
        scans(3, 1);
        graph_.show_point_readout(px + c.dx, py + c.dy);
        EXPECT_EQ(graph_.marker_visible(), c.hit) << c.dx << "," << c.dy;
        if (c.hit) {
            EXPECT_EQ(graph_.readout_value(), QStringLiteral("2"));
            EXPECT_DOUBLE_EQ(graph_.marker_left(), px - 30);
            EXPECT_DOUBLE_EQ(graph_.marker_top(), py - 30);
        }
    }
}

TEST_F(TrendGraphTest, ReadoutShowsTheStoredReadingTextOfTheLastHitChannel) {
    state_.scan.channels[0][4].offset = QStringLiteral("0.1");
    scan(0, QStringLiteral("+1.00000000E-01"));
    scan(0, QStringLiteral("+2.00000000E-01"));
    // Channels 0-3 and 5-9 at 0.2 share a point; channel 4 sits on the reference line.
    graph_.show_point_readout(kStep20, kRefY - 0.1 * 510);
    EXPECT_TRUE(graph_.marker_visible());
    EXPECT_EQ(graph_.readout_channel(), graph_.trace_name(0, 9));
    EXPECT_EQ(graph_.readout_color(), state_.scan.channels[0][9].channel_color);
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("+1.00000000E-01"));
    graph_.show_point_readout(0, kRefY - 0.1 * 510);
    EXPECT_EQ(graph_.readout_channel(), graph_.trace_name(0, 4));
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("+2.00000000E-01"));
}

TEST_F(TrendGraphTest, LongRunsKeepTheNewestHistoryWithOffsetsAndReadout) {
    for (int c = 1; c < 10; ++c) {
        state_.scan.channels[0][c].channel_function = QStringLiteral("NONE");
    }
    state_.scan.channels[0][0].offset = QStringLiteral("10000");
    state_.scan.channels[0][0].division = QStringLiteral("10k");
    const int total = TrendGraph::kMaxPoints + 8;  // 10010 scans
    scans(total, 1);                               // readings 1 .. 10010
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 0), total);
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, TrendGraph::kHistorySize - 1),
                     total - TrendGraph::kHistorySize + 1);
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    // Reading v lies (v − 10000) / 10000 divisions above the reference.
    auto level = [&](int p) { return kRefY - (total - p - 10000.0) / 10000 * 510; };
    for (int p : {0, 7, 21}) {
        EXPECT_NEAR(view->ys[p], level(p), 1e-6) << p;
    }
    for (int p : {0, 7, 5000, TrendGraph::kMaxPoints - 1}) {
        EXPECT_NEAR(stored(0, 0, p).second, level(p), 1e-6) << p;
    }
    EXPECT_FALSE(graph_.x_grid(0, TrendGraph::kMaxPoints + 1, 0).has_value());
    EXPECT_FALSE(graph_.y_grid(0, total - TrendGraph::kMaxPoints, 0).has_value());
    EXPECT_EQ(graph_.grid_rows(0), total + 2);
    // The oldest drawn point (scan 9) is older than the 10001 scans whose rows are kept:
    // with no value to show, it is no hit.
    const int oldest = TrendGraph::kMaxPoints - 1;
    ASSERT_EQ(state_.value_grid[0].find_scan(total - oldest), nullptr);
    ASSERT_TRUE(graph_.x_grid(0, oldest + 1, 0).has_value());
    graph_.show_point_readout(oldest * kStep20, stored(0, 0, oldest).second);
    EXPECT_FALSE(graph_.marker_visible());
    EXPECT_EQ(graph_.readout_value(), QString());
    // The readout shows the value of the hovered scan, also past 10001 scans.
    const int p = 9000;
    graph_.show_point_readout(p * kStep20, stored(0, 0, p).second);
    ASSERT_TRUE(graph_.marker_visible());
    EXPECT_EQ(graph_.readout_value(), QString::number(total - p));
    // After Stop the rebuilt coordinates serve the same, and a repaint shows them.
    graph_.clear_and_rebuild();
    for (int q : {0, 7, 5000, TrendGraph::kMaxPoints - 1}) {
        EXPECT_NEAR(stored(0, 0, q).second, level(q), 1e-6) << q;
    }
    graph_.set_background(0);
    EXPECT_NEAR(trace(0, 0)->ys[7], level(7), 1e-6);
    graph_.show_point_readout(p * kStep20, level(p));
    EXPECT_EQ(graph_.readout_value(), QString::number(total - p));
    graph_.show_point_readout(oldest * kStep20, level(oldest));
    EXPECT_EQ(graph_.readout_value(), QString::number(total - p)) << "no hit, nothing changed";
    EXPECT_DOUBLE_EQ(graph_.marker_left(), p * kStep20 - 30);
    graph_.show_point_readout((oldest - 1) * kStep20, level(oldest - 1));
    EXPECT_EQ(graph_.readout_value(), QString::number(total - oldest + 1));
}

class TwoSlotGraphTest : public TrendGraphTest {
  protected:
    TwoSlotGraphTest() : TrendGraphTest(2) {}
};

// Temperatures near 23 °C lie 23 divisions above the reference at one unit a division;
// Fit brings every visible point onto the plot and a chosen scale brings back the
// channels' own divisors.
TEST_F(TrendGraphTest, FitPutsTemperaturesNear23DegreesOnThePlot) {
    state_.scan.channels[0][0].channel_function = QStringLiteral("TCOUPL");
    scans(0, {"22.6", "23.4", "23.1"});
    ASSERT_LT(trace(0, 0)->ys[0], 0) << "off the top before fitting";
    for (int c = 1; c < 10; ++c) {
        graph_.set_trace_visible(0, c, false);
    }
    graph_.fit_visible_traces();
    ASSERT_TRUE(graph_.fitting());
    // 22.6..23.4: 0.1 a division, 23.0 on the reference line (hand-computed in the
    // fit's own table).
    EXPECT_DOUBLE_EQ(graph_.fit().division, 0.1);
    EXPECT_NEAR(graph_.fit().reference_value, 23.0, 1e-9);
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    for (int p = 0; p < 3; ++p) {
        EXPECT_GE(view->ys[p], 0) << p;
        EXPECT_LE(view->ys[p], TrendGraph::kHeight) << p;
    }
    EXPECT_NEAR(view->ys[0], kRefY - 1 * 510, 1e-6) << "23.1 is one division above 23.0";
    // The axis reads in °C at the grid lines: 23.5 at the top, 23.0 on the reference.
    const std::vector<AxisLabel> labels = graph_.y_axis_labels();
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0].text, QStringLiteral("23.5 °C"));
    EXPECT_EQ(labels[5].text, QStringLiteral("23.0 °C"));
    EXPECT_DOUBLE_EQ(labels[5].y, 2550);
    EXPECT_EQ(labels[10].text, QStringLiteral("22.5 °C"));
    EXPECT_EQ(graph_.division_caption(), QStringLiteral("0.1 °C/div"));
    // A reading leaving the plot while fitting fits again.
    scan(0, QStringLiteral("30"));
    EXPECT_GE(trace(0, 0)->ys[0], 0);
    EXPECT_GT(graph_.fit().division, 0.1);
    // Choosing a scale returns to the operator's divisor and offset.
    graph_.choose_y_scale(QStringLiteral("1"));
    EXPECT_FALSE(graph_.fitting());
    EXPECT_NEAR(trace(0, 0)->ys[0], kRefY - 30 * 510, 1e-6);
}

TEST_F(TrendGraphTest, FittingBeforeAnyReadingFitsTheFirstOnes) {
    graph_.fit_visible_traces();
    ASSERT_TRUE(graph_.fitting());
    scans(0, {"+2.3E+01"});
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->ys[0], 0);
    EXPECT_LE(view->ys[0], TrendGraph::kHeight);
}

// A hidden trace is neither painted, hit nor fitted; its legend entry says so.
TEST_F(TrendGraphTest, HiddenTraceIsNotPaintedHitOrFitted) {
    state_.instruments.connect_scan_device = {QStringLiteral("MY4400 -- 20ch")};
    state_.scan.channels[0][3].offset = QStringLiteral("-100");  // 100 divisions up
    scans(3, 1);
    ASSERT_NE(trace(0, 3), nullptr);
    graph_.set_trace_visible(0, 3, false);
    EXPECT_EQ(trace(0, 3), nullptr);
    EXPECT_EQ(graph_.traces().size(), 9u);
    const std::vector<LegendEntry> legend = graph_.legend();
    ASSERT_EQ(legend.size(), 10u);
    EXPECT_EQ(legend[3].name, QStringLiteral("MY4400 #1 · CH 4"));
    EXPECT_FALSE(legend[3].visible);
    EXPECT_TRUE(legend[4].visible);
    // Where channel 3's newest point lies: no hit.
    graph_.show_point_readout(0, kRefY - 103 * 510);
    EXPECT_FALSE(graph_.marker_visible());
    // Fitting the others alone: readings 1..3 span 2, ten divisions of 0.2 (5..15);
    // channel 3 (101..103) stays off the plot.
    graph_.fit_visible_traces();
    EXPECT_DOUBLE_EQ(graph_.fit().division, 0.2);
    graph_.set_trace_visible(0, 3, true);
    EXPECT_NE(trace(0, 3), nullptr);
    EXPECT_LT(trace(0, 3)->ys[0], 0);
}

TEST_F(TwoSlotGraphTest, ReadoutNamesInstrumentChannelValueUnitScanAndTime) {
    state_.instruments.connect_scan_device = {
        QStringLiteral("MY4400 -- 20ch"), QStringLiteral("MY5500 --  TC-Scanner Card  -- 10ch")};
    state_.scan.channels[1][2].channel_function = QStringLiteral("ACI");
    for (int c = 0; c < 10; ++c) {
        state_.scan.channels[1][c].offset = QStringLiteral("0.004");  // apart from slot 0
    }
    scan(0, QStringLiteral("1"));
    scan(1, QStringLiteral("+2.50000000E-03"));
    state_.value_grid[1].reset(10);
    ScanRow row;
    row.scan_number = 1;
    row.time_text = QStringLiteral("2026/12/17 10:02:03");
    row.readings.fill(QStringLiteral("+2.50000000E-03"));
    state_.value_grid[1].append(row);
    // Slot 1's newest point lies 0.0015 below its offset: 0.0015 × 510 units down.
    graph_.show_point_readout(0, kRefY + 0.0015 * 510);
    ASSERT_TRUE(graph_.marker_visible());
    ASSERT_TRUE(graph_.readout_trace().has_value());
    EXPECT_EQ(graph_.readout_trace()->slot, 1);
    const int channel = graph_.readout_trace()->channel;
    EXPECT_EQ(graph_.readout_channel(), QStringLiteral("MY5500 #2 · CH %1").arg(channel + 1));
    EXPECT_EQ(graph_.readout_quantity(),
              channel == 2 ? QStringLiteral("2.5 mA") : QStringLiteral("2.5 mV"));
    EXPECT_EQ(graph_.readout_scan(), QStringLiteral("scan 1 · 2026/12/17 10:02:03"));
    // The two instruments' traces are told apart by their dash.
    const std::vector<TraceView> views = graph_.traces();
    ASSERT_EQ(views.size(), 20u);
    EXPECT_EQ(views.front().dash, 0);
    EXPECT_EQ(views.back().dash, 1);
}

TEST_F(TwoSlotGraphTest, EachCompletionShiftsBothSlots) {
    scan(0, QStringLiteral("1"));
    scan(0, QStringLiteral("2"));
    scan(1, QStringLiteral("4"));  // slot 0 shifts too: its last reading is newest again
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 0), 2);
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 1), 2);
    EXPECT_DOUBLE_EQ(graph_.reading_history(0, 0, 2), 1);
    const TraceView* view = trace(0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->count, 2);
    EXPECT_DOUBLE_EQ(view->ys[1], kRefY - 2 * 510);
    // A slot on hold does not shift.
    state_.scan_hold[1] = 1;
    scan(0, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(graph_.reading_history(1, 0, 0), 4);
    EXPECT_DOUBLE_EQ(graph_.reading_history(1, 0, 1), 0);
}

TEST_F(TrendGraphTest, ReferenceMovesOneDivisionUpToEachEdge) {
    scans(3, 1);
    const double y = stored(0, 0, 1).second;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(graph_.move_reference(-1));
        EXPECT_EQ(graph_.ref_division(), 5 - i);
    }
    EXPECT_DOUBLE_EQ(stored(0, 0, 1).second, y - 5 * 510);
    EXPECT_DOUBLE_EQ(graph_.y_grid(0, 0, 0).value(), kRefY - 5 * 510);
    EXPECT_DOUBLE_EQ(graph_.reference_line_y(), 2555 - 5 * 510);
    EXPECT_FALSE(graph_.move_reference(-1));
    EXPECT_EQ(graph_.ref_division(), 0);
    EXPECT_DOUBLE_EQ(stored(0, 0, 1).second, y - 5 * 510);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(graph_.move_reference(1));
    }
    EXPECT_FALSE(graph_.move_reference(1));
    EXPECT_FALSE(graph_.move_reference(-11));
    EXPECT_EQ(graph_.ref_division(), 10);
    EXPECT_DOUBLE_EQ(stored(0, 0, 1).second, y + 5 * 510);
    // The painted trace follows the stored coordinates; the next scan draws against the
    // new reference level.
    EXPECT_DOUBLE_EQ(trace(0, 0)->ys[1], y + 5 * 510);
    scan(0, QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(trace(0, 0)->ys[0], 5100);
}

struct PagingCase {
    const char* window;
    int scans;
    const char* left;
    const char* right;
};

void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << "X window " << c.window << ", " << c.scans << " scans";
}

class TrendGraphPagingTest : public TrendGraphTest,
                             public ::testing::WithParamInterface<PagingCase> {};

// A page step moves the traces by one reading, as the labels move by one scan, at every
// X window.
TEST_P(TrendGraphPagingTest, PagingMovesStoredXByOneReadingAndLabelsByOne) {
    const PagingCase& c = GetParam();
    graph_.choose_x_window(QString::fromLatin1(c.window));
    scans(c.scans, 1);
    graph_.clear_and_rebuild();
    graph_.update_axis_labels();
    EXPECT_EQ(graph_.left_label(), QString::fromLatin1(c.left));
    EXPECT_EQ(graph_.right_label(), QString::fromLatin1(c.right));
    const double step = TrendGraph::kWidth / leading_number(QString::fromLatin1(c.window));
    const double x5 = stored(0, 0, 5).first;
    EXPECT_DOUBLE_EQ(x5, 5 * step);

    graph_.page_older();
    if (QString::fromLatin1(c.right) == QStringLiteral("0")) {
        // Nothing older to show.
        EXPECT_EQ(graph_.page_offset(), 0);
        EXPECT_DOUBLE_EQ(stored(0, 0, 5).first, x5);
        return;
    }
    const int left = QString::fromLatin1(c.left).toInt();
    const int right = QString::fromLatin1(c.right).toInt();
    EXPECT_EQ(graph_.left_label(), QString::number(left - 1));
    EXPECT_EQ(graph_.right_label(), QString::number(right - 1));
    EXPECT_EQ(graph_.page_offset(), 1);
    EXPECT_DOUBLE_EQ(stored(0, 0, 5).first, x5 - step);
    EXPECT_DOUBLE_EQ(graph_.x_grid(0, 0, 0).value(), -2 * step);
    // The scan the left label names lies on the left edge.
    EXPECT_DOUBLE_EQ(graph_.scan_at(0).value(), left - 1);
    graph_.page_newer();
    EXPECT_EQ(graph_.left_label(), QString::fromLatin1(c.left));
    EXPECT_EQ(graph_.right_label(), QString::fromLatin1(c.right));
    EXPECT_DOUBLE_EQ(stored(0, 0, 5).first, x5);
    graph_.page_newer();
    EXPECT_EQ(graph_.left_label(), QString::fromLatin1(c.left));
    EXPECT_EQ(graph_.page_offset(), 0);
    EXPECT_DOUBLE_EQ(stored(0, 0, 5).first, x5);
}

INSTANTIATE_TEST_SUITE_P(XWindows, TrendGraphPagingTest,
                         ::testing::Values(PagingCase{"20", 50, "50", "30"},
                                           PagingCase{"200", 50, "50", "0"},
                                           PagingCase{"200", 250, "250", "50"},
                                           PagingCase{"2000", 2100, "2100", "100"}));

// Stop (a rebuild) and a new scale keep the page the labels name.
TEST_F(TrendGraphTest, RebuildWhilePagedKeepsThePage) {
    scans(50, 1);  // reading s at scan s
    graph_.clear_and_rebuild();
    graph_.update_axis_labels();
    for (int i = 0; i < 4; ++i) {
        graph_.page_older();
    }
    ASSERT_EQ(graph_.left_label(), QStringLiteral("46"));
    for (const char* stage : {"stop", "scale"}) {
        if (QString::fromLatin1(stage) == QStringLiteral("stop")) {
            graph_.clear_and_rebuild();
        } else {
            graph_.choose_y_scale(QStringLiteral("20"));
        }
        EXPECT_EQ(graph_.left_label(), QStringLiteral("46")) << stage;
        EXPECT_EQ(graph_.right_label(), QStringLiteral("26")) << stage;
        // Scan 46 (4 readings old) lies on the left edge.
        EXPECT_DOUBLE_EQ(stored(0, 0, 4).first, 0) << stage;
        const TraceView* view = trace(0, 0);
        ASSERT_NE(view, nullptr);
        const int at_edge = static_cast<int>(std::lround(-view->x_first / view->x_step));
        EXPECT_DOUBLE_EQ(view->x_first + at_edge * view->x_step, 0) << stage;
        const double scale = QString::fromLatin1(stage) == QStringLiteral("stop") ? 1 : 20;
        EXPECT_NEAR(view->ys[at_edge], kRefY - 46 / scale * 510, 1e-6) << stage;
    }
}

TEST_F(TrendGraphTest, XWindowChangeBeforeAnyScanShowsTheWindow) {
    graph_.choose_x_window(QStringLiteral("400"));
    EXPECT_EQ(graph_.left_label(), QStringLiteral("400"));
    EXPECT_EQ(graph_.right_label(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(graph_.x_step(), TrendGraph::kWidth / 400.0);
    scans(10, 1);
    graph_.choose_x_window(QStringLiteral("20"));
    EXPECT_EQ(graph_.left_label(), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(stored(0, 0, 9).first, 9 * kStep20);
}

// The graph judges no instrument: refreshing, rebuilding (as Stop does) and rescaling
// keep every trace and never raise the stop flag; the run alone decides from its replies.
TEST_F(TrendGraphTest, RedrawingNeitherBlanksTheGraphNorStopsTheRun) {
    scans(2, 1);  // readings 1 and 2
    scan(0, QStringLiteral("3"));
    EXPECT_EQ(graph_.traces().size(), 10u);

    graph_.clear_and_rebuild();  // as Stop does
    EXPECT_EQ(graph_.traces().size(), 10u);
    graph_.choose_y_scale(QStringLiteral("2"));
    ASSERT_EQ(graph_.traces().size(), 10u);
    // At 2 per division the newest reading (3) lies 1.5 divisions up, the oldest (1)
    // half a division, two columns to the right.
    EXPECT_DOUBLE_EQ(stored(0, 0, 0).second, kRefY - 1.5 * 510);
    EXPECT_DOUBLE_EQ(stored(0, 0, 2).second, kRefY - 0.5 * 510);
    EXPECT_DOUBLE_EQ(stored(0, 0, 2).first, 2 * kStep20);
}

TEST_F(TrendGraphTest, HoverHitPutsTheStandardBackgroundBack) {
    scans(2, 1);
    graph_.use_printed_background();
    graph_.clear_plot();
    EXPECT_TRUE(graph_.printed_background());
    graph_.show_point_readout(0, kRefY - 2 * 510);
    EXPECT_FALSE(graph_.printed_background());
    EXPECT_EQ(graph_.traces().size(), 10u);
    graph_.use_printed_background();
    graph_.set_background(1);
    EXPECT_FALSE(graph_.printed_background());
    EXPECT_EQ(graph_.background_mode(), 1);
    EXPECT_TRUE(graph_.marker_visible());  // a background change leaves the marker alone
}

// ---- Gaps after an instrument was out of the run ---------------------------------------

// X of every point a trace breaks after: no segment joins it to the next point shown.
std::vector<double> break_xs(const TraceView& view) {
    std::vector<double> xs;
    for (int k = 0; view.breaks != nullptr && k + 1 < view.count; ++k) {
        if (view.breaks[k] != 0) {
            xs.push_back(view.x_first + k * view.x_step);
        }
    }
    return xs;
}

// The traces as the plot shows them, on a black field without gridlines.
QImage painted(const std::vector<TraceView>& traces,
               graph::TraceDetail detail = graph::TraceDetail::PerColumn) {
    QImage image = graph::background_picture(2);
    graph::paint_traces(image, traces, detail);
    return image;
}

// Lit pixels in columns [x0, x1] and rows [y0, y1].
int lit_in(const QImage& image, int x0, int x1, int y0, int y1) {
    int lit = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            lit += image.pixel(x, y) != qRgb(0, 0, 0);
        }
    }
    return lit;
}

// The pixel row of a whole reading at the default scales (34 px a division).
constexpr int level_px(int reading) {
    return static_cast<int>(kRefY / 15) - 34 * reading;
}

TEST_F(TrendGraphTest, GapLeavesNoSegmentBetweenThePointsAroundIt) {
    scans(0, {"1", "2", "3"});
    graph_.mark_gap(0);
    scans(0, {"-2", "-1"});
    // Newest first: -1, -2 | 3, 2, 1. The break lies after position 1 (reading -2, the
    // first after the gap), before position 2 (reading 3, the last before it).
    const auto check = [&](const char* stage) {
        const std::vector<TraceView> views = graph_.traces();
        ASSERT_EQ(views.size(), 10u) << stage;
        for (const TraceView& view : views) {
            EXPECT_EQ(break_xs(view), std::vector<double>{kStep20}) << stage;
            ASSERT_GE(view.count, 3) << stage;
            EXPECT_DOUBLE_EQ(view.ys[1], kRefY + 2 * 510) << stage;
            EXPECT_DOUBLE_EQ(view.ys[2], kRefY - 3 * 510) << stage;
        }
        // Position 1 at 51 px and 238 px, position 2 at 102 px and 68 px: a line between
        // them would cross every row from 68 to 238 there; the levels 1 (136 px) and -1
        // (204 px) lie beyond that stretch, so the band 80..226 px stays dark.
        for (const auto detail :
             {graph::TraceDetail::PerColumn, graph::TraceDetail::EverySegment}) {
            const QImage image = painted(views, detail);
            EXPECT_EQ(lit_in(image, 55, 98, 80, 226), 0) << stage;
            // The segments on either side are drawn: position 0 to 1 passes 221 px at
            // 25 px, position 2 to 3 passes 85 px at 127 px.
            EXPECT_GT(lit_in(image, 25, 25, 218, 224), 0) << stage;
            EXPECT_GT(lit_in(image, 127, 127, 82, 88), 0) << stage;
        }
    };
    check("live");
    graph_.clear_and_rebuild();  // as Stop does
    check("rebuilt");
    graph_.set_background(1);  // painted again from the stored coordinates
    check("redrawn");
    // Hovering finds the two points around the gap, and the picture after the hit keeps
    // the break; midway between them there is nothing to find.
    graph_.show_point_readout(kStep20, kRefY + 2 * 510);
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("-2"));
    graph_.show_point_readout(2 * kStep20, kRefY - 3 * 510);
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("3"));
    check("hovered");
    graph_.show_point_readout(1.5 * kStep20, kRefY - 0.5 * 510);
    EXPECT_DOUBLE_EQ(graph_.marker_left(), 2 * kStep20 - 30) << "no hit, marker stays";
}

TEST_F(TrendGraphTest, GapWithinOnePixelColumnDrawsBothSidesWithoutJoiningThem) {
    // At 2000 readings across, points lie 0.51 px apart and each column is one run of
    // pixels. 40 readings of 3 (68 px), the gap, 41 readings of -2 (238 px): positions 40
    // (20.42 px, -2) and 41 (20.93 px, 3) share column 20.
    graph_.choose_x_window(QStringLiteral("2000"));
    for (int i = 0; i < 40; ++i) {
        scan(0, QStringLiteral("3"));
    }
    graph_.mark_gap(0);
    for (int i = 0; i < 41; ++i) {
        scan(0, QStringLiteral("-2"));
    }
    graph_.clear_and_rebuild();
    const std::vector<TraceView> views = graph_.traces();
    ASSERT_EQ(views.size(), 10u);
    ASSERT_EQ(views[0].width_px, 1);
    EXPECT_EQ(break_xs(views[0]), std::vector<double>{40 * TrendGraph::kWidth / 2000.0});
    // Per column, column 20 draws the runs of both sides; segment by segment, the
    // painter may put a line's end a pixel to either side.
    for (const auto detail : {graph::TraceDetail::PerColumn, graph::TraceDetail::EverySegment}) {
        const QImage image = painted(views, detail);
        const bool per_column = detail == graph::TraceDetail::PerColumn;
        const auto name = per_column ? "per column" : "every segment";
        const int slack = per_column ? 0 : 1;
        EXPECT_GT(lit_in(image, 20 - slack, 20, level_px(-2) - 2, level_px(-2) + 2), 0) << name;
        EXPECT_GT(lit_in(image, 20, 20 + slack, level_px(3) - 2, level_px(3) + 2), 0) << name;
        // Nothing between the two levels, in that column or any other (the first two
        // columns hold the climb from the reference level to the newest point).
        EXPECT_EQ(lit_in(image, 2, 60, level_px(3) + 3, level_px(-2) - 3), 0) << name;
        EXPECT_EQ(lit_in(image, 22, 60, level_px(-2) - 2, level_px(-2) + 2), 0) << name;
        EXPECT_EQ(lit_in(image, 2, 18, level_px(3) - 2, level_px(3) + 2), 0) << name;
    }
}

TEST_F(TrendGraphTest, GapMovesWithItsPointsWhilePagingAndRescaling) {
    // Readings 1..40, the gap, readings 41..50: scan s lies at position 50 − s, so the
    // break follows position 9 (scan 41).
    scans(40, 1);
    graph_.mark_gap(0);
    scans(10, 41);
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{9 * kStep20}) << "live";
    graph_.clear_and_rebuild();
    graph_.update_axis_labels();
    EXPECT_EQ(break_xs(*trace(0, 3)), std::vector<double>{9 * kStep20}) << "rebuilt";
    // Three pages older: every X three readings to the left, the first points off the plot.
    for (int i = 0; i < 3; ++i) {
        graph_.page_older();
    }
    const TraceView* paged = trace(0, 0);
    ASSERT_NE(paged, nullptr);
    EXPECT_GT(paged->x_first, -3 * kStep20) << "the points left of the plot are not shown";
    EXPECT_EQ(break_xs(*paged), std::vector<double>{6 * kStep20});
    graph_.page_newer();
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{7 * kStep20});
    // A new Y scale and a new X window draw again from the history, two pages older:
    // still scan 41.
    graph_.choose_y_scale(QStringLiteral("2"));
    const TraceView* halved = trace(0, 0);
    EXPECT_EQ(break_xs(*halved), std::vector<double>{7 * kStep20});
    const auto scan41 =
        static_cast<std::size_t>(std::lround((7 * kStep20 - halved->x_first) / halved->x_step));
    EXPECT_DOUBLE_EQ(halved->ys[scan41], kRefY - 41.0 / 2 * 510);
    EXPECT_DOUBLE_EQ(halved->ys[scan41 + 1], kRefY - 40.0 / 2 * 510);
    graph_.choose_x_window(QStringLiteral("200"));
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{7 * (TrendGraph::kWidth / 200.0)});
    graph_.move_reference(1);
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{7 * (TrendGraph::kWidth / 200.0)});
}

TEST_F(TrendGraphTest, LiveGapMovesOneColumnOlderWithEachScan) {
    scans(3, 1);
    graph_.mark_gap(0);
    scans(0, {"4"});
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{0});
    scans(0, {"5", "6"});
    EXPECT_EQ(break_xs(*trace(0, 0)), std::vector<double>{2 * kStep20});
    // Two outages, two breaks.
    graph_.mark_gap(0);
    scans(0, {"7"});
    EXPECT_EQ(break_xs(*trace(0, 0)), (std::vector<double>{0, 3 * kStep20}));
}

TEST_F(TrendGraphTest, NoGapWithoutMarkGap) {
    // Jumps as large as an outage's leave every segment in place.
    scans(0, {"1", "2", "3", "-2", "-1", "4", "-4"});
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    graph_.clear_and_rebuild();
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    graph_.page_older();
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    // Marked but no scan after it yet: nothing breaks.
    graph_.mark_gap(0);
    graph_.clear_and_rebuild();
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    // A new run forgets a gap that never got its scan.
    start_run();
    scans(0, {"1", "2"});
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
}

TEST_F(TrendGraphTest, GapOlderThanTheRingFallsOff) {
    for (int c = 1; c < 10; ++c) {
        state_.scan.channels[0][c].channel_function = QStringLiteral("NONE");
    }
    scans(0, {"1"});
    graph_.mark_gap(0);
    // The break after scan 2 stays with it until scan 2 leaves the history; its place
    // in the ring then takes new readings, which must not inherit it.
    scans(TrendGraph::kHistorySize + 5, 2);
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty()) << "live";
    // Painted again from the coordinates the refreshes stored: scan 2's row came round
    // again for scan 2 + kMaxPoints.
    graph_.set_background(0);
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty()) << "redrawn during the run";
    graph_.clear_and_rebuild();
    const TraceView* rebuilt = trace(0, 0);
    ASSERT_EQ(rebuilt->count, TrendGraph::kMaxPoints);
    EXPECT_TRUE(break_xs(*rebuilt).empty()) << "rebuilt";
    graph_.set_background(0);
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty()) << "redrawn";
}

TEST_F(TwoSlotGraphTest, GapIsPerSlot) {
    scan(0, QStringLiteral("1"));
    scan(1, QStringLiteral("1"));
    scan(1, QStringLiteral("2"));
    graph_.mark_gap(1);
    scan(1, QStringLiteral("-1"));
    scan(0, QStringLiteral("2"));
    for (int c = 0; c < 10; ++c) {
        EXPECT_TRUE(break_xs(*trace(0, c)).empty()) << "slot 0 channel " << c;
        // Slot 1, newest first: -1 (repeated by slot 0's refresh), -1 | 2, 1.
        EXPECT_EQ(break_xs(*trace(1, c)), std::vector<double>{kStep20}) << "slot 1 channel " << c;
    }
    // Painted from the stored coordinates, which keep one point a scan (rows 3, 2, 1 at
    // positions 0, 1, 2): still between scans 3 and 2.
    graph_.set_background(0);
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    EXPECT_EQ(break_xs(*trace(1, 0)), std::vector<double>{0});
    graph_.clear_and_rebuild();
    EXPECT_TRUE(break_xs(*trace(0, 0)).empty());
    EXPECT_EQ(break_xs(*trace(1, 9)), std::vector<double>{kStep20});
}

TEST_F(TwoSlotGraphTest, RepeatsDrawnWhileTheSlotWasOutHaveNoReading) {
    // Slot 0's first scan repeats slot 1's reading before the outage: a point drawn
    // from a scan follows it, so it stays.
    scans(1, {"1", "1", "1"});
    scans(0, {"0"});
    scans(1, {"1", "2"});
    // Slot 1 is out: each of slot 0's scans repeats slot 1's last reading (2) as its
    // newest point, also after slot 1 is back and before its first scan.
    scans(0, {"0", "0"});
    graph_.mark_gap(1);
    scans(0, {"0"});
    scans(1, {"-2"});
    // Slot 1, newest first: -2 | three repeats | 2, 1 (six points for six scans).
    const auto check_live = [&](const char* stage) {
        const TraceView* view = trace(1, 0);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->count, 6) << stage;
        EXPECT_DOUBLE_EQ(view->ys[0], kRefY + 2 * 510) << stage;
        for (int p = 1; p <= 3; ++p) {
            EXPECT_TRUE(std::isnan(view->ys[p])) << stage << " position " << p;
        }
        EXPECT_DOUBLE_EQ(view->ys[4], kRefY - 2 * 510) << stage;
        EXPECT_DOUBLE_EQ(view->ys[5], kRefY - 510) << stage;
        // No line at the repeated level between position 0 (0 px) and 4 (204 px), nor
        // from -2 (238 px) up to it.
        const QImage image = painted({*view});
        EXPECT_EQ(lit_in(image, 3, 200, level_px(2) - 2, level_px(-2) - 3), 0) << stage;
        EXPECT_GT(lit_in(image, 230, 230, level_px(2) + 2, level_px(1) - 2), 0) << stage;
        // Slot 0 is whole.
        EXPECT_TRUE(break_xs(*trace(0, 0)).empty()) << stage;
    };
    check_live("live");
    // During the run the stored coordinates hold a point a scan: scan 6 (-2), the gap,
    // scan 5 (2) at position 1, whose row the repeats left as it was.
    graph_.set_background(0);
    const TraceView* stored_view = trace(1, 0);
    EXPECT_EQ(break_xs(*stored_view), std::vector<double>{0});
    EXPECT_DOUBLE_EQ(stored_view->ys[1], kRefY - 2 * 510);
    graph_.show_point_readout(kStep20, kRefY - 2 * 510);
    EXPECT_EQ(graph_.readout_value(), QStringLiteral("2"));
    // After Stop the rebuilt history draws as live, and the repeats are no hits.
    graph_.clear_and_rebuild();
    check_live("rebuilt");
    graph_.show_point_readout(0, 0);
    for (int p = 1; p <= 3; ++p) {
        graph_.show_point_readout(p * kStep20, kRefY - 2 * 510);
        EXPECT_DOUBLE_EQ(graph_.marker_left(), kStep20 - 30) << "position " << p << " is no hit";
    }
}

}  // namespace
}  // namespace quillon
