#include "instrument/connect_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "instrument/discovery.h"

namespace quillon {

namespace {

// Sizes are given in twips, 15 to the pixel.
constexpr int pixels(int twips) {
    return (twips + 7) / 15;
}

constexpr int kGridWidthTwips = 6000;
constexpr int kCheckColumnTwips = 700;
constexpr int kModelColumnTwips = 1000;
constexpr int kRowPaddingTwips = 70;  // added to a check box's height to give a row's height

constexpr int kCheckColumn = 0;
constexpr int kModelColumn = 1;
constexpr int kInformationColumn = 2;

}  // namespace

ConnectForm::ConnectForm(InstrumentTables& tables, visa::VisaLibrary& visa, ConnectHost& host,
                         QWidget* parent)
    : QDialog(parent), tables_(tables), visa_(visa), host_(host) {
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

    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName(QStringLiteral("Connect_MSFlexGrid"));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral(" "), QStringLiteral("Model"), QStringLiteral("Information")});
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setStretchLastSection(true);  // Information takes the rest
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setColumnWidth(kCheckColumn, pixels(kCheckColumnTwips));
    grid_->setColumnWidth(kModelColumn, pixels(kModelColumnTwips));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The check boxes live on the grid's viewport over column 0 of their rows; they
    // outlast the rows, which every refresh removes and adds again.
    for (int k = 0; k < kMaxListedRows; ++k) {
        auto* box = new QCheckBox(grid_->viewport());
        box->setObjectName(QStringLiteral("Check1_%1").arg(k));
        box->setAutoFillBackground(true);
        QPalette white = box->palette();
        white.setColor(QPalette::Window, Qt::white);
        box->setPalette(white);
        box->setFixedSize(box->sizeHint());
        box->hide();
        check_boxes_[k] = box;
    }

    // Room for the header and four rows, each a check box high plus padding.
    const int row_height = check_boxes_[0]->height() + pixels(kRowPaddingTwips);
    grid_->verticalHeader()->setDefaultSectionSize(row_height);
    grid_->horizontalHeader()->setFixedHeight(row_height);
    grid_->setFixedSize(pixels(kGridWidthTwips),
                        (kMaxListedRows + 1) * row_height + 2 * grid_->frameWidth());

    find_button_ = new QPushButton(QStringLiteral("Refresh List"), this);
    find_button_->setObjectName(QStringLiteral("Find_Button"));
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("ok_Button"));
    ok_button_->setDefault(true);
    connect(find_button_, &QPushButton::clicked, this, &ConnectForm::refresh);
    connect(ok_button_, &QPushButton::clicked, this, &ConnectForm::ok_Button_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(find_button_);
    buttons->addStretch(1);
    buttons->addWidget(ok_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();  // the window's fixed size holds from now on, shown or not
    // Qt centres a dialog over its parent (or on the screen without one) when shown.

    refresh();
}

void ConnectForm::refresh() {
    close_discovery_handles(tables_, visa_);
    grid_->setRowCount(0);  // the header row alone

    discover_instruments(tables_, visa_);
    // Binding later overwrites found_count with the number of bound slots.
    listed_rows_ = tables_.found_count;
    grid_->setRowCount(listed_rows_);
    layout_check_boxes();

    for (int k = 0; k < listed_rows_; ++k) {
        const FoundInstrument& row = tables_.found[k];
        auto* model = new QTableWidgetItem(row.found_model);
        auto* information = new QTableWidgetItem(row.found_description);
        model->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        information->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid_->setItem(k, kModelColumn, model);
        grid_->setItem(k, kInformationColumn, information);
    }
    // Every box starts clear, also the hidden ones, so no earlier tick outlives its row.
    for (QCheckBox* box : check_boxes_) {
        box->setChecked(false);
    }

    // The instruments bound now come up ticked again.
    const RowTicks bound = ticks_for_bound_instruments(tables_, listed_rows_);
    for (int k = 0; k < listed_rows_; ++k) {
        if (bound[k]) {
            check_boxes_[k]->setChecked(true);
        }
    }
    hide_unused_check_boxes();
}

void ConnectForm::layout_check_boxes() {
    for (int k = 0; k < listed_rows_; ++k) {
        QCheckBox* box = check_boxes_[k];
        const QRect cell = grid_->visualRect(grid_->model()->index(k, kCheckColumn));
        box->move(cell.left() + (cell.width() - box->width()) / 2,
                  cell.top() + (cell.height() - box->height()) / 2);
        box->show();
    }
}

void ConnectForm::hide_unused_check_boxes() {
    for (int k = std::max(listed_rows_, 0); k < kMaxListedRows; ++k) {
        check_boxes_[k]->hide();
    }
}

RowTicks ConnectForm::ticks() const {
    RowTicks ticks{};
    for (int k = 0; k < listed_rows_ && k < kMaxListedRows; ++k) {
        ticks[k] = check_boxes_[k]->isChecked();
    }
    return ticks;
}

void ConnectForm::set_ticked(int row, bool ticked) {
    if (row >= 0 && row < listed_rows_ && row < kMaxListedRows) {
        check_boxes_[row]->setChecked(ticked);
    }
}

int ConnectForm::ticked_count() const {
    const RowTicks ticked = ticks();
    return static_cast<int>(std::count(ticked.begin(), ticked.end(), true));
}

void ConnectForm::ok_Button_Click() {
    host_.unload_settings_window();
    const int bound = bind_ticked_rows(tables_, listed_rows_, ticks());
    host_.select_channel_tab(0);
    host_.apply_binding_defaults();
    if (bound == 0) {
        host_.show_nothing_bound();
    }
    accepted_with_ok_ = true;
    accept();  // hides the window and ends a modal exec()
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
