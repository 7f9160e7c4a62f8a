/*
 * Builds the trend graph's controls as absolutely placed children of the main window's central
 * widget, all positioned from kPlotRect, and keeps them in step with a TrendGraph. The constructor
 * builds the plot and axis row, then the controls row, wires each control to a graph call and
 * registers as a listener. Each graph_changed refreshes the axis labels, tick scans, reference
 * marker, division caption, legend and hover readout. The filling_legend_ flag stops the panel's
 * own legend updates from being sent back to the graph as user choices.
 */
#include "windows/graph_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "graph/graph_painter.h"
#include "windows/describe.h"
#include "windows/graph_widget.h"

namespace quillon {

namespace {

constexpr QRect kPlotRect = GraphPanel::kPlotRect;
constexpr int kAxisRowTop = GraphPanel::kAxisRowTop;
constexpr int kAxisRowHeight = GraphPanel::kAxisRowHeight;
constexpr int kControlsRowHeight = GraphPanel::kControlsRowHeight;
constexpr int kAxisLabelWidth = 90;
constexpr int kPagingButtonSize = 22;
constexpr int kReadingsCaptionWidth = 84;
constexpr int kComboWidth = 64;
constexpr int kTickColumns = 4;  // a scan number under every fourth grid column
constexpr int kTickWidth = 56;
constexpr int kReadoutGap = 10;
constexpr QSize kLegendIconSize(22, 10);
// Item data role under which each legend entry keeps its TraceKey; roles from Qt::UserRole up are
// free for application data.
constexpr int kTraceRole = Qt::UserRole + 1;
const QString kFitText = QStringLiteral("Fit");

// A legend entry's picture: a line in the trace's colour with its dash.
QIcon legend_icon(const LegendEntry& entry) {
    QPixmap pixmap(kLegendIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colour = to_qcolor(entry.color);
    // Each pixel column gets a 3-pixel stroke where dash_on says the dash is on at that x; with
    // the 10-pixel-high icon, 10 / 2 - 1 = 4, so rows 4 to 6 are drawn.
    for (int x = 0; x < kLegendIconSize.width(); ++x) {
        if (graph::dash_on(entry.dash, x)) {
            painter.fillRect(x, kLegendIconSize.height() / 2 - 1, 1, 3, colour);
        }
    }
    return QIcon(pixmap);
}

// The X window of the graph at start-up: readings across the plot.
const QString kDefaultXWindow = QStringLiteral("20");

// The graph's X window and Y scale choices.
const QStringList kXWindowTexts = {QStringLiteral("20"),   QStringLiteral("200"),
                                   QStringLiteral("400"),  QStringLiteral("800"),
                                   QStringLiteral("1000"), QStringLiteral("2000")};
const QStringList kYScaleTexts = {
    "20000", "10000", "5000", "2000", "1000", "500",  "200", "100", "50",  "20", "10",
    "5",     "2",     "1",    "500m", "200m", "100m", "50m", "20m", "10m", "5m", "2m",
    "1m",    "500u",  "200u", "100u", "50u",  "20u",  "10u", "5u",  "2u",  "1u", "500n",
    "200n",  "100n",  "50n",  "20n",  "10n",  "5n",   "2n",  "1n"};
// Counted from 0 at "20000"; adding or removing a choice above "1" in kYScaleTexts shifts it.
constexpr int kDefaultYScaleIndex = 13;  // "1"

// Reference marker left of the plot: its top lies 140 units above the reference line;
// the "Ref." label sits left of it, 50 units below the marker's top.
constexpr QSize kMarkerSize(12, 19);
// Both offsets are in graph units, not pixels; place_reference_marker divides them by
// graph::kUnitsPerPixel.
constexpr int kMarkerAboveLine = 140;
constexpr int kRefLabelBelowMarker = 50;
constexpr int kRefLabelWidth = 28;
constexpr int kRefButtonSize = 28;

}  // namespace

GraphPanel::GraphPanel(TrendGraph& graph, QWidget* central) : graph_(graph), central_(central) {
    build_area(central);
    build_controls(central);
    // connect_controls needs the widgets made by both build steps, and registering last means no
    // graph_changed arrives before every control exists.
    connect_controls();
    graph_.add_listener(this);
}

GraphPanel::~GraphPanel() {
    // Unregistered first, so the graph cannot call back into a panel that is being destroyed.
    graph_.remove_listener(this);
    // The plot listens to the graph too; it goes with the panel, before the graph.
    delete plot_;
}

void GraphPanel::build_area(QWidget* central) {
    // The plot area; the trend graph draws into it.
    plot_ = new GraphWidget(graph_, central);
    // Only the top-left comes from kPlotRect; the plot widget sets its own size.
    plot_->move(kPlotRect.topLeft());

    // Reference marker and its label left of the plot; up/down buttons right of it.
    row_stat_ = new QLabel(central);
    row_stat_->setObjectName(QStringLiteral("row_stat"));
    row_stat_->setPixmap(QPixmap::fromImage(graph::reference_marker_picture()));
    row_stat_->setFixedSize(kMarkerSize);
    row_stat_->setAccessibleName(QStringLiteral("Reference level"));
    ref_label_ = new QLabel(QStringLiteral("Ref."), central);
    ref_label_->setObjectName(QStringLiteral("ref_label"));
    ref_label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    ref_label_->setFixedSize(kRefLabelWidth, 16);

    auto make_reference_button = [central](const char* name, bool up, const QString& tip) {
        auto* button = new QToolButton(central);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(graph::reference_arrow_icon(up));
        describe(button, tip, tip);
        return button;
    };
    // The two buttons straddle the plot's vertical centre with 4 pixels either side: up ends 4
    // above it and down starts 4 below it.
    const int buttons_left = kPlotRect.right() + 6;
    const int middle = kPlotRect.center().y();
    up_draw_ = make_reference_button("UpDraw", true, QStringLiteral("Move the reference up"));
    up_draw_->setGeometry(buttons_left, middle - kRefButtonSize - 4, kRefButtonSize,
                          kRefButtonSize);
    down_draw_ =
        make_reference_button("DownDraw", false, QStringLiteral("Move the reference down"));
    down_draw_->setGeometry(buttons_left, middle + 4, kRefButtonSize, kRefButtonSize);

    xaxis_stop_ = new QLabel(central);
    xaxis_stop_->setObjectName(QStringLiteral("Xaxis_stop"));
    describe(xaxis_stop_, QStringLiteral("Newest reading shown"),
             QStringLiteral("Number of the newest reading shown (left edge)"));
    xaxis_stop_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The newest reading is labelled at the plot's left edge and the oldest at the right edge,
    // each aligned toward its own edge.
    xaxis_stop_->setGeometry(kPlotRect.left(), kAxisRowTop, kAxisLabelWidth, kAxisRowHeight);

    xaxis_start_ = new QLabel(central);
    xaxis_start_->setObjectName(QStringLiteral("Xaxis_start"));
    describe(xaxis_start_, QStringLiteral("Oldest reading shown"),
             QStringLiteral("Number of the oldest reading shown (right edge)"));
    xaxis_start_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    xaxis_start_->setGeometry(kPlotRect.right() + 1 - kAxisLabelWidth, kAxisRowTop, kAxisLabelWidth,
                              kAxisRowHeight);

    // Scan numbers under every fourth grid column between the two.
    for (std::size_t i = 0; i < x_ticks_.size(); ++i) {
        auto* tick = new QLabel(central);
        tick->setObjectName(QStringLiteral("Xaxis_tick_%1").arg(i + 1));
        // Tick i marks grid column (i + 1) * 4, so the four labels mark columns 4, 8, 12 and 16.
        // Its centre is that column's share of the plot width, computed with integer division, and
        // the label is centred on it by subtracting half of kTickWidth.
        const int column = static_cast<int>(i + 1) * kTickColumns;
        describe(tick, QStringLiteral("Reading at grid line %1").arg(column),
                 QStringLiteral("Number of the reading drawn at this grid line"));
        tick->setAlignment(Qt::AlignCenter);
        const int centre_x = kPlotRect.left() + column * kPlotRect.width() / graph::kGridColumns;
        tick->setGeometry(centre_x - kTickWidth / 2, kAxisRowTop, kTickWidth, kAxisRowHeight);
        x_ticks_[i] = tick;
    }

    // Paging arrows either side of a bold "Readings" caption, centred under the plot.
    const int centre = kPlotRect.center().x();
    // The caption and both arrows share caption_left: the newer arrow ends where the caption
    // starts, and the older arrow starts where it ends.
    const int caption_left = centre - kReadingsCaptionWidth / 2;
    auto* readings = new QLabel(QStringLiteral("Readings"), central);
    readings->setObjectName(QStringLiteral("Readings_Label"));
    QFont bold = readings->font();
    bold.setBold(true);
    readings->setFont(bold);
    readings->setAlignment(Qt::AlignCenter);
    readings->setGeometry(caption_left, kAxisRowTop, kReadingsCaptionWidth, kAxisRowHeight);

    auto make_arrow = [central](const char* name, Qt::ArrowType arrow, const QString& tip) {
        auto* button = new QToolButton(central);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        describe(button, tip, tip);
        return button;
    };
    // Newer readings take the left arrow because the newest reading is drawn at the plot's left
    // edge.
    page_newer_ = make_arrow("Command2", Qt::LeftArrow, QStringLiteral("Newer readings"));
    page_newer_->setGeometry(caption_left - kPagingButtonSize, kAxisRowTop, kPagingButtonSize,
                             kPagingButtonSize);
    page_older_ = make_arrow("Command1", Qt::RightArrow, QStringLiteral("Older readings"));
    page_older_->setGeometry(caption_left + kReadingsCaptionWidth, kAxisRowTop, kPagingButtonSize,
                             kPagingButtonSize);

    // Kept for the graph; never shown.
    slider_ = new QSlider(Qt::Horizontal, central);
    slider_->setObjectName(QStringLiteral("Slider1"));
    describe(slider_, QStringLiteral("Graph position"), QStringLiteral("Graph position"));
    slider_->setGeometry(kPlotRect.left(), kAxisRowTop, kAxisLabelWidth, kAxisRowHeight);
    slider_->hide();
}

void GraphPanel::build_controls(QWidget* central) {
    const int top = kAxisRowTop + kAxisRowHeight + 4;
    const int height = 26;
    int left = kPlotRect.left();
    // Each label is placed at the running left, which then advances by its width plus a 4-pixel
    // gap. The row is therefore laid out in call order, and inserting a control shifts every
    // control after it.
    auto add_label = [&](const QString& text, const char* name, int width) {
        auto* label = new QLabel(text, central);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        label->setGeometry(left, top, width, height);
        left += width + 4;
        return label;
    };
    // A combo is named by the caption before it.
    auto add_combo = [&](const char* name, const QStringList& texts, const QString& tip,
                         QLabel* caption) {
        auto* combo = new QComboBox(central);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItems(texts);
        combo->setMaxVisibleItems(12);
        caption->setBuddy(combo);
        describe(combo, caption->text(), tip);
        combo->setGeometry(left, top, kComboWidth, height);
        left += kComboWidth + 4;
        return combo;
    };
    QLabel* x_caption = add_label(QStringLiteral("X-Axis :"), "X_Axis_Label", 48);
    x_axis_combo_ = add_combo("X_Axis_Combo", kXWindowTexts,
                              QStringLiteral("Readings across the graph"), x_caption);
    add_label(QStringLiteral("Readings"), "X_Axis_Unit_Label", 56);
    left += 8;
    QLabel* y_caption = add_label(QStringLiteral("Y-scal :"), "Y_scal_Label", 46);
    y_scale_combo_ = add_combo(
        "Y_scal_Combo", kYScaleTexts,
        QStringLiteral("Value of one grid division (before each channel's division)"), y_caption);
    // When the combo has no current index, as graph_changed sets while the graph is fitting, it
    // shows "Fit" as placeholder text instead of a scale.
    y_scale_combo_->setPlaceholderText(kFitText);
    fit_button_ = new QToolButton(central);
    fit_button_->setObjectName(QStringLiteral("Fit_Button"));
    fit_button_->setText(kFitText);
    describe(fit_button_, kFitText,
             QStringLiteral("Choose the division and offset that fill the graph with the visible "
                            "traces; choosing a Y scale returns to the channels' own"));
    // The button is placed by hand, so left is advanced here the same way the helper lambdas
    // advance it.
    fit_button_->setGeometry(left, top, 34, height);
    left += 34 + 4;
    // Starts empty; graph_changed fills it with the division caption in parentheses.
    division_label_ = add_label(QString(), "Y_Division_Label", 104);
    describe(division_label_, QStringLiteral("Value of one division"),
             QStringLiteral("Value of one grid division of the trace the Y axis shows"));

    // The legend: one entry a trace, ticked while it is shown.
    legend_ = new QListWidget(central);
    legend_->setObjectName(QStringLiteral("Legend_List"));
    describe(legend_, QStringLiteral("Traces"),
             QStringLiteral("Click or Space hides or shows a trace; the selected trace gives the "
                            "Y axis its unit and scale"));
    // An entry is selected while its trace is shown: a click, Space or an assistive
    // tool's Toggle on it hides or shows the trace, and the arrow keys move between
    // entries without changing any.
    legend_->setSelectionMode(QAbstractItemView::MultiSelection);
    legend_->setFlow(QListView::LeftToRight);
    legend_->setWrapping(true);
    legend_->setResizeMode(QListView::Adjust);
    legend_->setUniformItemSizes(true);
    legend_->setSpacing(0);
    legend_->setIconSize(kLegendIconSize);
    QFont small = legend_->font();
    small.setPixelSize(11);
    legend_->setFont(small);
    // The legend takes the rest of the row up to the plot's right edge, starting 4 pixels above
    // the other controls and kControlsRowHeight tall.
    legend_->setGeometry(left, top - 4, kPlotRect.right() + 1 - left, kControlsRowHeight);

    // The hover readout, by the point: trace on its colour, then the reading with its
    // unit, scan number and time. The pointer passes through it to the plot.
    readout_ = new QFrame(central);
    readout_->setObjectName(QStringLiteral("Readout_Box"));
    readout_->setFrameShape(QFrame::Box);
    readout_->setAutoFillBackground(true);
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(readout_);
    lines->setContentsMargins(2, 2, 2, 2);
    lines->setSpacing(1);
    text3_ = new QLabel(readout_);
    text3_->setObjectName(QStringLiteral("Text3"));
    text3_->setAlignment(Qt::AlignCenter);
    text3_->setAutoFillBackground(true);
    describe(text3_, QStringLiteral("Hovered trace"),
             QStringLiteral("Instrument and channel of the point"));
    text1_ = new QLineEdit(readout_);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setReadOnly(true);
    text1_->setFocusPolicy(Qt::NoFocus);
    text1_->setFrame(false);
    text1_->setAlignment(Qt::AlignCenter);
    describe(text1_, QStringLiteral("Hovered reading"),
             QStringLiteral("Reading of the point with its unit, scan number and time"));
    // Child widgets receive mouse events on their own, so both lines need the attribute as well as
    // the frame.
    for (QWidget* part : {static_cast<QWidget*>(text3_), static_cast<QWidget*>(text1_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(part);
    }
    // Stays hidden until show_readout finds a visible marker with a channel to name.
    readout_->hide();
}

void GraphPanel::connect_controls() {
    // textActivated fires only on a user's choice, not on setCurrentIndex, so apply_defaults and
    // graph_changed can set the combos without calling the graph back. Using central_ as the
    // context ends each connection when that widget goes.
    QObject::connect(x_axis_combo_, &QComboBox::textActivated, central_,
                     [this](const QString& text) { graph_.choose_x_window(text); });
    QObject::connect(y_scale_combo_, &QComboBox::textActivated, central_,
                     [this](const QString& text) { graph_.choose_y_scale(text); });
    QObject::connect(up_draw_, &QToolButton::clicked, central_,
                     [this] { graph_.move_reference(-1); });
    QObject::connect(down_draw_, &QToolButton::clicked, central_,
                     [this] { graph_.move_reference(1); });
    QObject::connect(page_older_, &QToolButton::clicked, central_, [this] { graph_.page_older(); });
    QObject::connect(page_newer_, &QToolButton::clicked, central_, [this] { graph_.page_newer(); });
    QObject::connect(fit_button_, &QToolButton::clicked, central_, [this] { fit(); });
    QObject::connect(legend_, &QListWidget::itemSelectionChanged, central_,
                     [this] { legend_selection_changed(); });
    // Moving the current entry, by click or arrow keys, picks the trace whose unit and scale the Y
    // axis shows. A null item arrives when the list is cleared, and any change made while
    // show_legend refills the list is ignored.
    QObject::connect(legend_, &QListWidget::currentItemChanged, central_,
                     [this](QListWidgetItem* item) {
                         if (item != nullptr && !filling_legend_) {
                             graph_.select_axis_trace(item->data(kTraceRole).value<TraceKey>());
                         }
                     });
}

void GraphPanel::fit() {
    graph_.fit_visible_traces();
}

void GraphPanel::legend_selection_changed() {
    if (filling_legend_) {
        return;
    }
    // The graph tells the panel of each change; the entries are read first, as the
    // panel then brings the list up to date.
    std::vector<std::pair<TraceKey, bool>> shown;
    // Item pointers are not held across set_trace_visible: the graph's notice can make show_legend
    // clear and refill the list.
    for (int i = 0; i < legend_->count(); ++i) {
        const QListWidgetItem* item = legend_->item(i);
        shown.emplace_back(item->data(kTraceRole).value<TraceKey>(), item->isSelected());
    }
    for (const auto& [key, visible] : shown) {
        graph_.set_trace_visible(key.slot, key.channel, visible);
    }
}

void GraphPanel::apply_defaults() {
    // Black with gridlines, reference in the middle, no paging, 20 readings across,
    // one unit per division.
    x_axis_combo_->setCurrentIndex(0);
    y_scale_combo_->setCurrentIndex(kDefaultYScaleIndex);
    graph_.set_axis_labels(kDefaultXWindow, QStringLiteral("0"));
    // Readings are fitted to the plot from the first: a temperature of 23 °C at one
    // unit a division would lie far above it.
    fit();
    // Nothing in this panel enables the slider or the paging arrows; graph_run_prepared disables
    // the arrows again whenever a run is prepared.
    slider_->setEnabled(false);
    page_older_->setEnabled(false);
    page_newer_->setEnabled(false);
}

void GraphPanel::graph_changed() {
    xaxis_stop_->setText(graph_.left_label());
    xaxis_start_->setText(graph_.right_label());
    place_reference_marker();
    for (std::size_t i = 0; i < x_ticks_.size(); ++i) {
        const int column = static_cast<int>(i + 1) * kTickColumns;
        // Each tick's grid column is turned into graph width units as column * kWidth /
        // kGridColumns. The double keeps the fraction. A column with no scan leaves its label
        // blank.
        const std::optional<double> scan =
            graph_.scan_at(column * double(TrendGraph::kWidth) / graph::kGridColumns);
        x_ticks_[i]->setText(scan ? whole_number_text(*scan) : QString());
    }
    // Index -1 clears the choice so the combo shows its Fit placeholder. When the graph is not
    // fitting, the combo keeps the last scale the user chose.
    if (graph_.fitting()) {
        y_scale_combo_->setCurrentIndex(-1);
    }
    const QString division = graph_.division_caption();
    // An empty caption clears the label rather than showing a pair of empty parentheses.
    division_label_->setText(division.isEmpty() ? QString() : QStringLiteral("(%1)").arg(division));
    show_legend();
    show_readout();
}

void GraphPanel::follow_plot() {
    place_reference_marker();
    show_readout();
}

void GraphPanel::place_reference_marker() {
    // By the reference line as the plot shows it now, also stretched over a larger
    // window; marker and label keep their size.
    const QRect plot = plot_->geometry();
    // The reference level is mapped through the plot's current scale and then offset by the plot's
    // top in the central widget.
    const int line_y =
        plot.top() +
        static_cast<int>(std::lround(plot_->to_widget(0, graph_.reference_line_y()).y()));
    // The marker's fixed offsets are converted to pixels without the plot's stretch, giving a top
    // of line_y - round(140 / kUnitsPerPixel), so the marker keeps its size on a larger plot.
    const int marker_top =
        line_y - static_cast<int>(std::lround(kMarkerAboveLine / graph::kUnitsPerPixel));
    // The marker's right edge sits one pixel left of the plot, and the label ends 2 pixels left of
    // the marker.
    row_stat_->move(plot.left() - kMarkerSize.width() - 1, marker_top);
    ref_label_->move(
        row_stat_->x() - kRefLabelWidth - 2,
        marker_top + static_cast<int>(std::lround(kRefLabelBelowMarker / graph::kUnitsPerPixel)));
}

void GraphPanel::show_legend() {
    const std::vector<LegendEntry> entries = graph_.legend();
    // An identical entry list leaves the widget untouched.
    if (entries == legend_entries_) {
        return;
    }
    // Set before any change, so the selection and current-item signals raised by clear, new items
    // and setSelected are ignored by their handlers.
    filling_legend_ = true;
    // Only key, name and colour decide whether the items are rebuilt. When only visibility
    // differs, the existing items and the current item are kept.
    const bool same_traces =
        entries.size() == legend_entries_.size() &&
        std::equal(entries.begin(), entries.end(), legend_entries_.begin(),
                   [](const LegendEntry& a, const LegendEntry& b) {
                       return a.key == b.key && a.name == b.name && a.color == b.color;
                   });
    if (!same_traces) {
        legend_->clear();
        for (const LegendEntry& entry : entries) {
            auto* item = new QListWidgetItem(legend_icon(entry), entry.name, legend_);
            item->setData(kTraceRole, QVariant::fromValue(entry.key));
            // There is no ItemIsUserCheckable flag: the tick is set only from code, while clicks
            // change the selection, which legend_selection_changed turns into visibility.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    for (int i = 0; i < legend_->count(); ++i) {
        // Indexing entries by row is valid because the list holds one item per entry, in the same
        // order, whenever this loop runs: either the sizes already matched or the list was rebuilt
        // above.
        const bool visible = entries[static_cast<std::size_t>(i)].visible;
        QListWidgetItem* item = legend_->item(i);
        item->setSelected(visible);
        // The tick shows it too, also where the selection's colour is hard to see.
        item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    }
    // Stored before the flag is cleared, so a later call with the same entries returns early.
    legend_entries_ = entries;
    filling_legend_ = false;
}

void GraphPanel::show_readout() {
    // Hidden when the graph shows no marker or names no channel for it.
    if (!graph_.marker_visible() || graph_.readout_channel().isEmpty()) {
        readout_->hide();
        return;
    }
    text3_->setText(graph_.readout_channel());
    QPalette colour = text3_->palette();
    const QColor trace = to_qcolor(graph_.readout_color());
    colour.setColor(QPalette::Window, trace);
    // White text on traces whose HSL lightness is below 128 and black text otherwise, so the
    // channel name stays readable on its own colour.
    colour.setColor(QPalette::WindowText, trace.lightness() < 128 ? Qt::white : Qt::black);
    text3_->setPalette(colour);
    text1_->setText(
        QStringLiteral("%1 · %2").arg(graph_.readout_quantity(), graph_.readout_scan()));
    // Wide enough for the longer of the two lines plus 16 pixels for margins and frame; the height
    // comes from the layout's size hint.
    const int width = std::max(text1_->fontMetrics().horizontalAdvance(text1_->text()),
                               text3_->fontMetrics().horizontalAdvance(text3_->text())) +
                      16;
    readout_->resize(width, readout_->sizeHint().height());
    // Beside the point as the plot shows it now (also stretched), kept on the plot: right
    // of it and below, or across when near an edge.
    const QRect area = plot_->geometry();
    // The point is the marker's top-left plus kMarkerOffset in graph units, mapped through the
    // plot's scale and offset by the plot's position in the central widget.
    const QPoint point =
        area.topLeft() + plot_
                             ->to_widget(graph_.marker_left() + TrendGraph::kMarkerOffset,
                                         graph_.marker_top() + TrendGraph::kMarkerOffset)
                             .toPoint();
    // The readout is tried 10 pixels right of and below the point and flips to the other side if
    // it would pass the plot's right or bottom edge. Example: with area.right() at 1064, a point
    // at x 1000 and a 120-wide readout, 1010 + 120 = 1130 is too far, so x becomes 1000 - 10 - 120
    // = 870.
    int x = point.x() + kReadoutGap;
    if (x + readout_->width() > area.right()) {
        x = point.x() - kReadoutGap - readout_->width();
    }
    int y = point.y() + kReadoutGap;
    if (y + readout_->height() > area.bottom()) {
        y = point.y() - kReadoutGap - readout_->height();
    }
    // The clamps keep a flipped readout from leaving the plot's left or top edge.
    readout_->move(std::max(x, area.left()), std::max(y, area.top()));
    readout_->show();
    // Raised so it stays above sibling widgets such as the plot.
    readout_->raise();
}

void GraphPanel::graph_run_prepared() {
    // The paging arrows are disabled each time the graph prepares a run.
    page_older_->setEnabled(false);
    page_newer_->setEnabled(false);
}

}  // namespace quillon
