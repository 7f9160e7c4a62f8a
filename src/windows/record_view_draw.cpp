/*
 * Builds the Record Draw window and drives it: the operator picks a record file and a channel, and
 * Draw reads and tidies that file through RecordChannelReader. It then turns the channel's texts
 * into a trace with a typed or fitted scale and paints it on a RecordPlotSurface. After that, the
 * slider reads single scans straight from the file with RecordDatabase. plotted_path_,
 * plotted_count_ and channel_functions_ carry what the last Draw used over to the slider handler,
 * so the slider keeps reading the drawn file even after the combo changes. Moving the slider
 * before anything is drawn runs Draw first.
 */
#include "windows/record_view_draw.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "platform/dialogs.h"
#include "platform/program_folder.h"
#include "records/record_channel_reader.h"
#include "records/record_database.h"
#include "records/record_folder.h"
#include "shipping/record_source.h"
#include "windows/record_plot_surface.h"

namespace quillon {

namespace {

const QString kRecordCaption = QStringLiteral("Please Select a Record：");
const QString kChannelCaption = QStringLiteral("Please chocice a channel：");
const QString kCountCaption = QStringLiteral("Data Quantity :");
const QString kColorCaption = QStringLiteral("Color Print :");
const QString kOffsetCaption = QStringLiteral("Offset :");
const QString kDivisionCaption = QStringLiteral("Division :");
const QString kFitCaption = QStringLiteral("Fit to the plot");
const QString kAllCaption = QStringLiteral("Drawing with all.");
// The range boxes sit in the gap of this caption.
const QString kRangeFrom = QStringLiteral("Drawing data from");
// Twenty spaces leave room in the radio caption for the start box that build lays over them.
const QString kRangeGap = QString(20, u' ');
const QString kRangeTo = QStringLiteral("to");

constexpr QSize kSwatchSize(40, 18);
constexpr int kRangeBoxWidth = 56;

// QSlider takes int: a scan of 3 000 000 000 becomes 2147483647, and a negative one becomes 0.
int slider_bound(std::int64_t scan) {
    return int(std::clamp<std::int64_t>(scan, 0, std::numeric_limits<int>::max()));
}

// Per channel, the functions the record file at path notes for it, oldest first; none
// for a file that notes nothing (written before runs noted it, or by another program)
// or cannot say: its readings are then shown without a unit.
std::vector<std::vector<record_plot::FunctionFrom>> noted_functions(const QString& path) {
    std::vector<std::vector<record_plot::FunctionFrom>> functions(kRecordChannelCount);
    RecordSource source;
    // A non-empty text from open means it failed; every channel then keeps an empty list.
    if (!source.open(path).isEmpty()) {
        return functions;
    }
    const DbResult<std::vector<ScanSource>> sources = source.sources();
    source.close();
    for (const ScanSource& noted : sources.value()) {
        for (const ScanSource::Channel& channel : noted.channels) {
            // Noted channels are numbered from 1, so channel 3 goes to index 2; numbers outside
            // 1…kRecordChannelCount are dropped.
            if (channel.channel >= 1 && channel.channel <= kRecordChannelCount) {
                functions[std::size_t(channel.channel - 1)].push_back(
                    {noted.from_num, channel.function});
            }
        }
    }
    return functions;
}

}  // namespace

// Qt::Window makes this a separate top-level window although it has a parent.
Record_View_Draw::Record_View_Draw(Dialogs& dialogs, const ProgramFolder& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), folder_(folder) {
    setObjectName(QStringLiteral("Record_View_Draw"));
    setWindowTitle(QStringLiteral("Record Draw"));
    setAccessibleName(windowTitle());
    if (parent != nullptr) {
        setWindowIcon(parent->window()->windowIcon());
    }
    build();
    // Centring uses the size that build's activated layout gave, so it has to run after build.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

Record_View_Draw::~Record_View_Draw() = default;

const QImage& Record_View_Draw::plot_picture() const {
    return plot_->picture();
}

// ---- Construction --------------------------------------------------------------------

void Record_View_Draw::build() {
    auto* settings = new QGroupBox(QStringLiteral("Setting"), this);
    auto* grid = new QGridLayout(settings);
    int row = 0;
    // With beside, the label and the control share one row in columns 0 and 1; otherwise the label
    // spans both columns and the control takes the next row.
    auto labelled = [&](const QString& caption, QWidget* control, const char* name, bool beside) {
        auto* label = new QLabel(caption, settings);
        label->setBuddy(control);
        control->setObjectName(QString::fromLatin1(name));
        control->setAccessibleName(caption);
        if (beside) {
            grid->addWidget(label, row, 0);
            grid->addWidget(control, row++, 1);
        } else {
            grid->addWidget(label, row++, 0, 1, 2);
            grid->addWidget(control, row++, 0, 1, 2);
        }
    };

    record_combo_ = new QComboBox(settings);
    record_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    record_combo_->setMinimumContentsLength(18);
    labelled(kRecordCaption, record_combo_, "Combo_record", false);

    channel_combo_ = new QComboBox(settings);
    // channel_index maps the chosen text back to its position in this same list.
    for (const QString& name : record_plot::channel_names()) {
        channel_combo_->addItem(name);
    }
    labelled(kChannelCaption, channel_combo_, "Combo_chan", false);

    auto* count_caption = new QLabel(kCountCaption, settings);
    count_label_ = new QLabel(QStringLiteral("0"), settings);
    count_label_->setObjectName(QStringLiteral("Data_RecordCount"));
    grid->addWidget(count_caption, row, 0);
    grid->addWidget(count_label_, row++, 1);

    color_box_ = new QPushButton(settings);
    color_box_->setIconSize(kSwatchSize);
    // This leaves room around the 40×18 swatch for the button frame, 52×26 in all.
    color_box_->setFixedSize(kSwatchSize + QSize(12, 8));
    labelled(kColorCaption, color_box_, "color_box", true);
    // The button shows a swatch even before load sets the colour.
    show_color();

    offset_box_ = new QLineEdit(QStringLiteral("0"), settings);
    labelled(kOffsetCaption, offset_box_, "offset_box", true);
    division_box_ = new QLineEdit(QStringLiteral("1"), settings);
    labelled(kDivisionCaption, division_box_, "division_box", true);
    // Fitted unless the operator gives a division or offset: typing in either box
    // draws with the boxes again.
    fit_box_ = new QCheckBox(kFitCaption, settings);
    fit_box_->setObjectName(QStringLiteral("fit_box"));
    fit_box_->setAccessibleName(kFitCaption);
    fit_box_->setToolTip(QStringLiteral(
        "Draw chooses the division and the middle line's value so the trace fills the plot"));
    fit_box_->setChecked(true);
    grid->addWidget(fit_box_, row++, 0, 1, 2);
    // textEdited fires only for the operator's edits, so draw writing normalised texts back with
    // setText leaves the fit choice alone.
    for (QLineEdit* box : {offset_box_, division_box_}) {
        connect(box, &QLineEdit::textEdited, this, [this] { fit_box_->setChecked(false); });
    }

    draw_all_ = new QRadioButton(kAllCaption, settings);
    draw_all_->setObjectName(QStringLiteral("draw_all"));
    draw_all_->setAccessibleName(kAllCaption);
    draw_all_->setChecked(true);
    grid->addWidget(draw_all_, row++, 0, 1, 2);

    // The range option with its two boxes placed in the gap of its caption and after it.
    auto* range_row = new QWidget(settings);
    // range_row has no layout; its three children get hand-set geometry in the block below.
    const QString range_caption = kRangeFrom + kRangeGap + kRangeTo;
    draw_limit_ = new QRadioButton(range_caption, range_row);
    draw_limit_->setObjectName(QStringLiteral("draw_limit"));
    draw_limit_->setAccessibleName(range_caption);
    // [0-9]* lets the range boxes hold digits only, and also an empty text, which check_range
    // receives as it is.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), range_row);
    auto range_box = [&](const QString& text, const char* name, const QString& caption) {
        auto* box = new QLineEdit(text, range_row);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(caption);
        box->setValidator(digits);
        return box;
    };
    draw_start_ = range_box(QStringLiteral("1"), "draw_start", kRangeFrom);
    draw_stop_ = range_box(QStringLiteral("10"), "draw_stop", kRangeTo);
    {
        const QSize radio = draw_limit_->sizeHint();
        const int height = std::max(radio.height(), draw_start_->sizeHint().height());
        QStyleOptionButton option;
        option.initFrom(draw_limit_);
        option.text = range_caption;
        const QRect text_area = draw_limit_->style()->subElementRect(QStyle::SE_RadioButtonContents,
                                                                     &option, draw_limit_);
        const QFontMetrics metrics = draw_limit_->fontMetrics();
        // The start box begins one space into the gap, after "Drawing data from ", and gap_width
        // keeps one space free at each end; if a space is 4 px, the 80 px gap gives a 72 px box,
        // and the box is never narrower than 24 px.
        const int gap_left =
            text_area.left() + metrics.horizontalAdvance(kRangeFrom + QLatin1Char(' '));
        const int gap_width =
            metrics.horizontalAdvance(kRangeGap) - 2 * metrics.horizontalAdvance(u' ');
        // This centres the radio vertically when the line edits are taller.
        const int radio_top = (height - radio.height()) / 2;
        draw_limit_->setGeometry(0, radio_top, radio.width(), radio.height());
        draw_start_->setGeometry(gap_left, 0, std::max(gap_width, 24), height);
        // The stop box follows the caption's end, 4 px past the radio's full width.
        draw_stop_->setGeometry(radio.width() + 4, 0, kRangeBoxWidth, height);
        range_row->setFixedSize(radio.width() + 4 + kRangeBoxWidth, height);
    }
    grid->addWidget(range_row, row++, 0, 1, 2);
    // The option and its boxes have different parents; the group keeps one choice.
    range_group_ = new QButtonGroup(this);
    range_group_->addButton(draw_all_);
    range_group_->addButton(draw_limit_);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, settings);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(caption);
        buttons->addWidget(b);
        return b;
    };
    draw_button_ = button(QStringLiteral("Draw"), "Command1");
    clean_button_ = button(QStringLiteral("Clean"), "Command2");
    exit_button_ = button(QStringLiteral("Exit"), "Command3");
    grid->addLayout(buttons, row++, 0, 1, 2);
    // The stretch row under the buttons takes any extra height, keeping the controls packed
    // together.
    grid->setRowStretch(row, 1);

    plot_ = new RecordPlotSurface(this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("Slider1"));
    slider_->setAccessibleName(QStringLiteral("Scan"));
    // This is a placeholder range until a plot sets it to the drawn scans; the slider stays
    // disabled until a record is selected.
    slider_->setRange(1, 10);
    slider_->setEnabled(false);
    scan_text_ = new QLineEdit(QStringLiteral("1"), this);
    scan_text_->setObjectName(QStringLiteral("Text1"));
    scan_text_->setAccessibleName(QStringLiteral("Scan number"));
    scan_text_->setReadOnly(true);
    scan_text_->setFixedWidth(72);
    value_text_ = new QLineEdit(this);
    value_text_->setObjectName(QStringLiteral("show_value"));
    value_text_->setAccessibleName(QStringLiteral("Stored value"));
    value_text_->setReadOnly(true);
    time_text_ = new QLineEdit(this);
    time_text_->setObjectName(QStringLiteral("show_time"));
    time_text_->setAccessibleName(QStringLiteral("Time of the scan"));
    time_text_->setReadOnly(true);

    auto* readout = new QHBoxLayout;
    readout->addWidget(scan_text_);
    readout->addWidget(value_text_, 1);
    readout->addWidget(time_text_, 1);
    auto* plot_side = new QVBoxLayout;
    // The plot takes whatever room the window gives beyond its made size.
    plot_side->addWidget(plot_, 1);
    plot_side->addWidget(slider_);
    plot_side->addLayout(readout);
    auto* layout = new QHBoxLayout(this);
    // The settings stay at the top as made; an enlarged window's height goes to the plot.
    layout->addWidget(settings, 0, Qt::AlignTop);
    layout->addLayout(plot_side, 1);
    // SetMinimumSize keeps the window at least as large as the layout needs, including the plot's
    // minimum size.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Activating now gives the window its size before the constructor centres it.
    layout->activate();

    // activated fires only for the operator's choice, so load calls select_record itself after
    // setting the index.
    connect(record_combo_, &QComboBox::activated, this, [this] { select_record(); });
    connect(color_box_, &QPushButton::clicked, this, &Record_View_Draw::choose_color);
    connect(draw_button_, &QPushButton::clicked, this, &Record_View_Draw::draw);
    // Clean leaves plotted_path_ and the slider's range as they are, so the slider still reads the
    // drawn file.
    connect(clean_button_, &QPushButton::clicked, this, [this] {
        plot_->clear();
        y_labels_.clear();
    });
    connect(exit_button_, &QPushButton::clicked, this, &QWidget::hide);
    // setRange can also emit valueChanged, which is why plot sets loading_ around it.
    connect(slider_, &QSlider::valueChanged, this, &Record_View_Draw::show_slider_scan);
}

void Record_View_Draw::open() {
    // The file list is made once; later opens only show the window again.
    if (!loaded_) {
        loaded_ = true;
        load();
    }
    show();
    raise();
    activateWindow();
}

void Record_View_Draw::load() {
    color_ = rgb_value(255, 0, 0);
    show_color();
    // addItems appends, and because load runs only once the list gets no repeats.
    const QStringList names = list_record_files(folder_.db_folder());
    record_combo_->addItems(names);
    if (!names.isEmpty()) {
        record_combo_->setCurrentIndex(0);
        select_record();
    }
    channel_combo_->setCurrentIndex(0);
    // select_record may have enabled the slider; it is turned off here again.
    slider_->setEnabled(false);
}

QString Record_View_Draw::record_path() const {
    return QDir(folder_.db_folder()).filePath(record_combo_->currentText());
}

int Record_View_Draw::channel_index() const {
    const std::vector<QString> names = record_plot::channel_names();
    const auto found = std::find(names.begin(), names.end(), channel_combo_->currentText());
    return found != names.end() ? int(found - names.begin()) : -1;
}

// ---- Record and colour ---------------------------------------------------------------

void Record_View_Draw::select_record() {
    // Both are enabled first and switched off again below when the file yields no range options.
    slider_->setEnabled(true);
    draw_button_->setEnabled(true);
    const DbResult<std::int64_t> count = count_record_rows(record_path());
    // An unreadable count, or a count that range_options refuses, leaves options empty.
    const std::optional<record_plot::RangeOptions> options =
        count ? record_plot::range_options(count.value()) : std::nullopt;
    if (!options) {
        record_count_ = 0;
        count_label_->setText(QStringLiteral("0"));
        slider_->setEnabled(false);
        draw_button_->setEnabled(false);
        // A file that cannot be read says why; an empty one is the usual message.
        dialogs_.message(count ? record_plot::kRecordIsNull : count.error());
        return;
    }
    record_count_ = count.value();
    count_label_->setText(QString::number(record_count_));
    // range_options decides which of the two range choices may be picked and which one is checked.
    draw_all_->setEnabled(options->all_enabled);
    draw_limit_->setEnabled(options->range_enabled);
    (options->all_selected ? draw_all_ : draw_limit_)->setChecked(true);
}

void Record_View_Draw::choose_color() {
    // A cancelled dialog gives no colour, and the swatch stays as it is.
    if (const std::optional<QColor> chosen = dialogs_.choose_color(to_qcolor(color_))) {
        color_ = from_qcolor(*chosen);
        show_color();
    }
}

void Record_View_Draw::show_color() {
    QPixmap swatch(kSwatchSize);
    swatch.fill(to_qcolor(color_));
    color_box_->setIcon(QIcon(swatch));
    // Screen readers get the colour as its #rrggbb name, #ff0000 for the starting red.
    color_box_->setAccessibleDescription(to_qcolor(color_).name());
}

// ---- Draw ----------------------------------------------------------------------------

void Record_View_Draw::set_lists_enabled(bool enabled) {
    // This locks the file and channel choice while a draw reads; each exit path of draw unlocks
    // them.
    record_combo_->setEnabled(enabled);
    channel_combo_->setEnabled(enabled);
}

void Record_View_Draw::draw() {
    // The plot is cleared first, so a draw that stops on a message leaves only the background.
    plot_->clear();
    y_labels_.clear();
    set_lists_enabled(false);
    // read_scale returns the scale and its texts; the texts go back into the boxes before anything
    // else is checked.
    const record_plot::Scale scale =
        record_plot::read_scale(division_box_->text(), offset_box_->text());
    division_box_->setText(scale.division_text);
    offset_box_->setText(scale.offset_text);

    if (!record_plot::is_plottable_choice(record_combo_->currentText(),
                                          channel_combo_->currentText())) {
        dialogs_.message(record_plot::kSelectRecordOrChannel);
        set_lists_enabled(true);
        return;
    }
    std::optional<record_plot::ScanRange> range;
    if (draw_limit_->isChecked()) {
        const record_plot::RangeCheck check =
            record_plot::check_range(draw_start_->text(), draw_stop_->text(), record_count_);
        // The checked texts are written back even when check_range refuses the range.
        draw_start_->setText(check.start_text);
        draw_stop_->setText(check.stop_text);
        if (!check.accepted) {
            dialogs_.message(check.message);
            set_lists_enabled(true);
            return;
        }
        range = check.accepted;
    }
    // This is set before plot so the slider handler, which runs after it, reads this file instead
    // of starting a draw.
    plotted_path_ = record_path();
    // show_slider_scan then fills the readout for the slider's current scan in the new plot.
    if (plot(range, scale)) {
        show_slider_scan();
    }
    set_lists_enabled(true);
}

bool Record_View_Draw::plot(const std::optional<record_plot::ScanRange>& range,
                            const record_plot::Scale& scale) {
    // The slider and Draw are off while the file is read, and both come back on at the end of
    // every path.
    slider_->setEnabled(false);
    draw_button_->setEnabled(false);
    RecordChannelReader reader;
    // Tidying deletes rows without a number and renumbers the rest, as a run does.
    const DbResult<std::int64_t> count = reader.open_and_tidy(plotted_path_);
    // An empty but readable file still returns true, after its message is shown.
    bool readable = count.ok();
    if (!count) {
        dialogs_.message(count.error());
    } else if (count.value() == 0) {
        plotted_count_ = 0;
        dialogs_.message(record_plot::kRecordIsNull);
    } else {
        plotted_count_ = count.value();
        // The tidied count replaces the one select_record showed, since tidying can drop rows.
        record_count_ = count.value();
        count_label_->setText(QString::number(record_count_));
        // Without a range the whole record is drawn, using whole_record of the tidied count.
        const record_plot::ScanRange scans =
            range ? *range : record_plot::whole_record(count.value());
        const auto texts = reader.channel_texts(channel_index(), scans.first, scans.last);
        readable = texts.ok();
        if (!texts) {
            dialogs_.message(texts.error());
        } else {
            // A fit leaves the boxes as the operator set them.
            std::optional<record_plot::Scale> fitted;
            if (fit_box_->isChecked()) {
                fitted = record_plot::fit_scale(texts.value());
            }
            // A fitted scale is used for this plot only; the offset and division boxes keep their
            // texts.
            const record_plot::Scale& used = fitted ? *fitted : scale;
            trace_ = record_plot::plot_trace(texts.value(), scans, used);
            // This is re-read on each plot so the units follow the file just drawn.
            channel_functions_ = noted_functions(plotted_path_);
            y_labels_ = record_plot::y_labels(used, channel_unit(channel_index(), scans));
            plot_->show_trace(record_plot::trace_view(trace_, color_), y_labels_,
                              record_plot::x_labels(scans, trace_.x_step));
            // This keeps a valueChanged from setRange from running show_slider_scan in the middle
            // of a plot; draw calls it once plot returns true.
            loading_ = true;
            slider_->setRange(slider_bound(scans.first), slider_bound(scans.last));
            loading_ = false;
        }
    }
    // The reader is closed on every path, after its results have been used.
    reader.close();
    draw_button_->setEnabled(true);
    slider_->setEnabled(true);
    return readable;
}

QString Record_View_Draw::channel_unit(int channel, record_plot::ScanRange scans) const {
    // The unit is empty for a channel of -1 and before any plot has filled channel_functions_.
    if (channel < 0 || std::size_t(channel) >= channel_functions_.size()) {
        return {};
    }
    return record_plot::range_unit(channel_functions_[std::size_t(channel)], scans);
}

// ---- Slider --------------------------------------------------------------------------

void Record_View_Draw::show_slider_scan() {
    // loading_ is set only while plot adjusts the slider's range.
    if (loading_) {
        return;
    }
    if (plotted_path_.isEmpty()) {
        // Nothing drawn yet: Draw first, which ends by showing the slider's scan.
        draw();
        return;
    }
    const int value = slider_->value();
    scan_text_->setText(QString::number(value));
    // When slider_scan gives a lower scan inside the slider's range, the slider moves there and
    // the nested call shows it: say 50 gives 40, then setValue(40) runs this handler for 40 and
    // this call returns.
    const std::int64_t shown = record_plot::slider_scan(value, plotted_count_);
    if (shown < value && shown >= slider_->minimum()) {
        slider_->setValue(int(shown));  // shows that scan through this handler
        return;
    }
    // Both are cleared before the lookup, so a failed read or a scan without a row leaves them
    // blank.
    value_text_->clear();
    time_text_->clear();
    const int channel = channel_index();
    if (channel < 0) {
        return;
    }
    RecordDatabase db;
    DbStatus opened = db.open(plotted_path_);
    // A failed open travels on as the rows result, so the one check below reports either error.
    const DbResult<std::vector<RecordRow>> rows =
        opened ? db.rows_with_num(value) : DbResult<std::vector<RecordRow>>(opened);
    (void)db.close();
    if (!rows) {
        dialogs_.message(rows.error());
        return;
    }
    // Only the first row with this number is shown, and its unit is taken over that single scan.
    if (!rows.value().empty()) {
        const RecordRow& row = rows.value().front();
        time_text_->setText(row.time());
        value_text_->setText(
            record_plot::readout_text(row.channel(channel), channel_unit(channel, {value, value})));
    }
}

}  // namespace quillon
