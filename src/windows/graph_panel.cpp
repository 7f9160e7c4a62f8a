#include "windows/graph_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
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
constexpr int kDefaultYScaleIndex = 13;  // "1"

// Reference marker left of the plot: its top lies 140 units above the reference line;
// the "Ref." label sits left of it, 50 units below the marker's top.
constexpr QSize kMarkerSize(12, 19);
constexpr int kMarkerAboveLine = 140;
constexpr int kRefLabelBelowMarker = 50;
constexpr int kRefLabelWidth = 28;
constexpr int kRefButtonSize = 28;

}  // namespace

GraphPanel::GraphPanel(TrendGraph& graph, QWidget* central) : graph_(graph), central_(central) {
    build_area(central);
    build_controls(central);
    connect_controls();
    graph_.add_listener(this);
}

GraphPanel::~GraphPanel() {
    graph_.remove_listener(this);
    // The plot listens to the graph too; it goes with the panel, before the graph.
    delete plot_;
}

void GraphPanel::build_area(QWidget* central) {
    // The plot area; the trend graph draws into it.
    plot_ = new GraphWidget(graph_, central);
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
    xaxis_stop_->setGeometry(kPlotRect.left(), kAxisRowTop, kAxisLabelWidth, kAxisRowHeight);

    xaxis_start_ = new QLabel(central);
    xaxis_start_->setObjectName(QStringLiteral("Xaxis_start"));
    describe(xaxis_start_, QStringLiteral("Oldest reading shown"),
             QStringLiteral("Number of the oldest reading shown (right edge)"));
    xaxis_start_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    xaxis_start_->setGeometry(kPlotRect.right() + 1 - kAxisLabelWidth, kAxisRowTop, kAxisLabelWidth,
                              kAxisRowHeight);

    // Paging arrows either side of a bold "Readings" caption, centred under the plot.
    const int centre = kPlotRect.center().x();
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
        combo->setGeometry(left, top, 80, height);
        left += 80 + 4;
        return combo;
    };
    QLabel* x_caption = add_label(QStringLiteral("X-Axis :"), "X_Axis_Label", 52);
    x_axis_combo_ = add_combo("X_Axis_Combo", kXWindowTexts,
                              QStringLiteral("Readings across the graph"), x_caption);
    add_label(QStringLiteral("Readings"), "X_Axis_Unit_Label", 64);
    left += 24;
    QLabel* y_caption = add_label(QStringLiteral("Y-scal :"), "Y_scal_Label", 52);
    y_scale_combo_ = add_combo("Y_scal_Combo", kYScaleTexts,
                               QStringLiteral("Value of one grid division"), y_caption);
    add_label(QStringLiteral("(Division All)"), "Y_scal_Unit_Label", 96);

    // The hover readout: channel on its colour, and the reading.
    text3_ = new QLabel(central);
    text3_->setObjectName(QStringLiteral("Text3"));
    text3_->setAlignment(Qt::AlignCenter);
    text3_->setAutoFillBackground(true);
    text3_->setFrameShape(QFrame::Box);
    describe(text3_, QStringLiteral("Hovered channel"), QStringLiteral("Channel of the point"));
    const int text1_width = 260;
    const int text1_left = kPlotRect.right() + 1 - text1_width;
    text3_->setGeometry(text1_left - 70, top, 64, height);
    text1_ = new QLineEdit(central);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setReadOnly(true);
    text1_->setFocusPolicy(Qt::NoFocus);
    text1_->setAlignment(Qt::AlignCenter);
    QFont large = text1_->font();
    large.setPointSize(18);
    text1_->setFont(large);
    text1_->setStyleSheet(QStringLiteral("QLineEdit { background: black; color: white; }"));
    describe(text1_, QStringLiteral("Hovered reading"), QStringLiteral("Reading of the point"));
    text1_->setGeometry(text1_left, top - 2, text1_width, kControlsRowHeight - 2);
}

void GraphPanel::connect_controls() {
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
}

void GraphPanel::apply_defaults() {
    // Black with gridlines, reference in the middle, no paging, 20 readings across,
    // one unit per division.
    x_axis_combo_->setCurrentIndex(0);
    y_scale_combo_->setCurrentIndex(kDefaultYScaleIndex);
    graph_.set_axis_labels(kDefaultXWindow, QStringLiteral("0"));
    slider_->setEnabled(false);
    page_older_->setEnabled(false);
    page_newer_->setEnabled(false);
}

void GraphPanel::graph_changed() {
    xaxis_stop_->setText(graph_.left_label());
    xaxis_start_->setText(graph_.right_label());
    const int marker_top =
        kPlotRect.top() +
        static_cast<int>(
            std::lround((graph_.reference_line_y() - kMarkerAboveLine) / graph::kUnitsPerPixel));
    row_stat_->move(kPlotRect.left() - kMarkerSize.width() - 1, marker_top);
    ref_label_->move(
        row_stat_->x() - kRefLabelWidth - 2,
        marker_top + static_cast<int>(std::lround(kRefLabelBelowMarker / graph::kUnitsPerPixel)));
    text3_->setText(graph_.readout_channel());
    QPalette colour = text3_->palette();
    colour.setColor(QPalette::Window, graph_.readout_channel().isEmpty()
                                          ? central_->palette().color(QPalette::Window)
                                          : to_qcolor(graph_.readout_color()));
    text3_->setPalette(colour);
    text1_->setText(graph_.readout_value());
}

void GraphPanel::graph_run_prepared() {
    page_older_->setEnabled(false);
    page_newer_->setEnabled(false);
}

}  // namespace quillon
