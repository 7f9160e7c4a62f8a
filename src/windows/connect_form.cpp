#include "windows/connect_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/visible_text.h"
#include "windows/tick_list.h"

namespace quillon {

namespace {

// Sizes are given in twips, 15 to the pixel.
constexpr int pixels(int twips) {
    return (twips + 7) / 15;
}

constexpr int kGridWidthTwips = 6000;
constexpr int kCheckColumnTwips = 700;
constexpr int kModelColumnTwips = 1000;
constexpr int kRowPaddingTwips = 70;

constexpr int kCheckColumn = 0;
constexpr int kModelColumn = 1;
constexpr int kInformationColumn = 2;

// Every model the program knows fits its column.
const QString kWidestModel = QStringLiteral("DM-3058E");

// A path or library name from the environment, unable to act on the screen.
QString shown(const std::string& text) {
    return QString::fromStdString(visible_text(text));
}

// Under an empty list: what was searched, and what to do.
QString no_instrument_hint(const visa::VisaChoice& choice) {
    if (!choice.builtin()) {
        return QStringLiteral(
                   "No instrument with a scanner card answered through the VISA library %1. "
                   "Check that the instruments are switched on and connected, then press "
                   "Refresh List. To use another VISA library, set QUILLON_VISA_LIBRARY to it "
                   "(or to builtin for Quillon's own layer, with QUILLON_VISA_RESOURCES naming "
                   "its resource file) and start Quillon again.")
            .arg(shown(choice.library));
    }
    if (choice.resource_file.empty()) {
        return QStringLiteral(
            "No instrument answered: Quillon's built-in VISA layer serves the instruments of a "
            "resource file, and there is none because neither QUILLON_VISA_RESOURCES nor HOME "
            "is set. Set QUILLON_VISA_RESOURCES to your resource file and start Quillon "
            "again; to use a vendor VISA library, set QUILLON_VISA_LIBRARY to it.");
    }
    if (!QFileInfo::exists(QString::fromStdString(choice.resource_file))) {
        return QStringLiteral(
                   "No instrument answered: Quillon's built-in VISA layer serves the instruments "
                   "of a resource file, and %1 does not exist. Write it (the README shows how), "
                   "or set QUILLON_VISA_RESOURCES to your resource file, and start Quillon "
                   "again; to use a vendor VISA library, set QUILLON_VISA_LIBRARY to it.")
            .arg(shown(choice.resource_file));
    }
    return QStringLiteral(
               "No instrument with a scanner card answered through Quillon's built-in VISA "
               "layer, from the resource file %1. Check that the instruments are switched on "
               "and connected (and listed in that file), then press Refresh List. To use "
               "another resource file, set QUILLON_VISA_RESOURCES to it; for a vendor VISA "
               "library, set QUILLON_VISA_LIBRARY; then start Quillon again.")
        .arg(shown(choice.resource_file));
}

}  // namespace

ConnectForm::ConnectForm(ConnectionController& controller, QWidget* parent,
                         VisaChoiceSource visa_choice)
    : QDialog(parent), controller_(controller), visa_choice_(std::move(visa_choice)) {
    if (!visa_choice_) {
        visa_choice_ = [] {
            return visa::choose_visa_library(visa::VisaEnvironment::from_process(),
                                             visa::usual_visa_library_names());
        };
    }
    setObjectName(QStringLiteral("Connect_Form"));
    setWindowTitle(QStringLiteral("Connect to instrument"));
    // Fixed border: a close box, no minimise, maximise or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (parent != nullptr) {
        setWindowIcon(parent->windowIcon());
    }

    auto* label = new QLabel(QStringLiteral("Select Instrument"), this);
    label->setObjectName(QStringLiteral("Select_Label"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);

    TickList::install_accessibility();
    grid_ = new TickList(0, 3, kCheckColumn, this);
    grid_->setObjectName(QStringLiteral("Connect_MSFlexGrid"));
    grid_->setAccessibleName(QStringLiteral("Select Instrument"));
    label->setBuddy(grid_);
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral(" "), QStringLiteral("Model"), QStringLiteral("Information")});
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setStretchLastSection(true);  // Information takes the rest
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setColumnWidth(kCheckColumn, pixels(kCheckColumnTwips));
    // The model column is as given, or wider when the window's font needs it.
    const int model_width = grid_->fontMetrics().horizontalAdvance(kWidestModel) +
                            2 * grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    grid_->setColumnWidth(kModelColumn, std::max(pixels(kModelColumnTwips), model_width));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Arrow keys move between rows, Space ticks and unticks; Tab leaves the list.
    grid_->setTabKeyNavigation(false);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Room for the header and four rows.
    const int row_height = grid_->fontMetrics().height() + pixels(kRowPaddingTwips) + 8;
    grid_->verticalHeader()->setDefaultSectionSize(row_height);
    grid_->horizontalHeader()->setFixedHeight(row_height);
    grid_->setFixedSize(
        pixels(kGridWidthTwips) + model_width - std::min(model_width, pixels(kModelColumnTwips)),
        (kMaxListedRows + 1) * row_height + 2 * grid_->frameWidth());
    connect(grid_, &QTableWidget::itemChanged, this, &ConnectForm::item_changed);

    empty_hint_ = new QLabel(this);
    empty_hint_->setObjectName(QStringLiteral("No_Instrument_Hint"));
    empty_hint_->setTextFormat(Qt::PlainText);
    empty_hint_->setWordWrap(true);
    empty_hint_->setFixedWidth(grid_->width());
    // Paths and names to copy; reached with Tab so a screen reader reads it.
    empty_hint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    empty_hint_->setFocusPolicy(Qt::StrongFocus);
    empty_hint_->hide();

    find_button_ = new QPushButton(QStringLiteral("Refresh List"), this);
    find_button_->setObjectName(QStringLiteral("Find_Button"));
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("ok_Button"));
    ok_button_->setDefault(true);
    connect(find_button_, &QPushButton::clicked, this, &ConnectForm::refresh);
    connect(ok_button_, &QPushButton::clicked, this, &ConnectForm::ok_clicked);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(find_button_);
    buttons->addStretch(1);
    buttons->addWidget(ok_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(grid_);
    layout->addWidget(empty_hint_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();  // the window's fixed size holds from now on, shown or not

    show_listing();
}

void ConnectForm::refresh() {
    controller_.discover();
    show_listing();
}

void ConnectForm::show_listing() {
    showing_ = true;
    const int rows = controller_.listed_rows();
    grid_->setRowCount(0);
    grid_->setRowCount(rows);
    for (int k = 0; k < rows; ++k) {
        const FoundInstrument& row = controller_.listed(k);
        auto* tick = new QTableWidgetItem();
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(controller_.ticks()[k] ? Qt::Checked : Qt::Unchecked);
        // Read out as the instrument it connects.
        tick->setData(Qt::AccessibleTextRole,
                      QStringLiteral("Connect %1 %2").arg(row.found_model, row.found_description));
        auto* model = new QTableWidgetItem(row.found_model);
        auto* information = new QTableWidgetItem(row.found_description);
        for (QTableWidgetItem* item : {model, information}) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            item->setToolTip(item->text());
        }
        grid_->setItem(k, kCheckColumn, tick);
        grid_->setItem(k, kModelColumn, model);
        grid_->setItem(k, kInformationColumn, information);
    }
    if (rows > 0) {
        grid_->setCurrentCell(0, kCheckColumn);
    }
    empty_hint_->setText(rows > 0 ? QString() : no_instrument_hint(visa_choice_()));
    empty_hint_->setVisible(rows == 0);
    showing_ = false;
}

void ConnectForm::item_changed(QTableWidgetItem* item) {
    if (showing_ || item->column() != kCheckColumn) {
        return;
    }
    controller_.set_ticked(item->row(), item->checkState() == Qt::Checked);
}

void ConnectForm::ok_clicked() {
    accepted_with_ok_ = true;
    accept();  // hides the window and ends a modal exec(); the caller binds
}

void ConnectForm::reject() {
    accepted_with_ok_ = false;
    QDialog::reject();
}

void ConnectForm::closeEvent(QCloseEvent* event) {
    // The close box is a cancel: nothing is bound.
    reject();
    event->accept();
}

}  // namespace quillon
