#include "windows/db_set_form.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "acquisition/program_state.h"
#include "platform/dialogs.h"
#include "records/record_naming.h"
#include "windows/window_dialogs.h"

namespace quillon {

namespace {

// 6000 twips: room for an instrument's description and a record name side by side.
constexpr int kGridWidth = 400;

}  // namespace

DB_SET::DB_SET(ProgramState& state, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), state_(state), dialogs_(new WindowDialogs(*this, dialogs)) {
    setObjectName(QStringLiteral("DB_SET"));
    setWindowTitle(QStringLiteral("Data Save"));
    // Fixed dialog border, no minimise or maximise button; a dialog owned by the main
    // window stays out of the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (parent != nullptr) {
        setWindowIcon(parent->windowIcon());
    }
    const QStringList& devices = state_.instruments.connect_scan_device;
    bound_ = std::clamp(static_cast<int>(devices.size()), 0, kSlotCount);

    grid_ = new QTableWidget(bound_, 2, this);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setAccessibleName(QStringLiteral("Data Save"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("DataBase")});
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);  // the boxes take the keyboard
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setWordWrap(false);
    // The device column is as given, or wide enough for the longest description.
    const int column_width = (kGridWidth - 2 * grid_->frameWidth()) / 2;
    int device_width = column_width;
    for (int slot = 0; slot < bound_; ++slot) {
        const int margins = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
        device_width = std::max(device_width,
                                grid_->fontMetrics().horizontalAdvance(devices.at(slot)) + margins);
    }
    grid_->setColumnWidth(0, device_width);
    grid_->setColumnWidth(1, column_width);
    const int grid_width = kGridWidth + device_width - column_width;

    for (int slot = 0; slot < kSlotCount; ++slot) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("Combo1_%1").arg(slot));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMaxVisibleItems(11);
        boxes_[slot] = box;
        if (slot >= bound_) {
            box->hide();
            continue;
        }
        auto* device = new QTableWidgetItem(devices.at(slot));
        device->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        device->setToolTip(devices.at(slot));
        grid_->setItem(slot, 0, device);
        box->setAccessibleName(QStringLiteral("DataBase %1").arg(devices.at(slot)));
        fill_box(slot);
        grid_->setCellWidget(slot, 1, box);
        grid_->setRowHeight(slot, box->sizeHint().height());
        // Typing (each keystroke) and picking from the list; the window's own changes
        // of the text are neither.
        connect(box->lineEdit(), &QLineEdit::textEdited, this,
                [this, slot](const QString& text) { validate(slot, text); });
        connect(box, &QComboBox::textActivated, this,
                [this, slot](const QString& text) { validate(slot, text); });
    }
    int rows_height = grid_->horizontalHeader()->sizeHint().height();
    for (int slot = 0; slot < bound_; ++slot) {
        rows_height += grid_->rowHeight(slot);
    }
    grid_->setFixedSize(grid_width, rows_height + 2 * grid_->frameWidth());

    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("OK_Button"));
    ok_button_->setAccessibleName(QStringLiteral("OK"));
    ok_button_->setAutoDefault(false);
    connect(ok_button_, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(ok_button_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize size = sizeHint();
        move(available.left() + std::max(0, (available.width() - size.width()) / 2),
             available.top() + std::max(0, (available.height() - size.height()) / 2));
    }
}

void DB_SET::fill_box(int slot) {
    QComboBox* box = boxes_[slot];
    box->clear();
    box->addItems(record_name_choices());
    const QString& name = state_.db_name[slot];
    box->setEditText(name != QLatin1String("0") ? name : kNoRecordPlaceholder);
}

void DB_SET::validate(int slot, const QString& text) {
    switch (choose_record_name(text, slot, state_.db_name, bound_)) {
        case RecordChoice::Store:
            state_.db_name[slot] = text;
            return;
        case RecordChoice::NoStoring:
            state_.db_name[slot] = QStringLiteral("0");
            return;
        case RecordChoice::Refused:
            dialogs_->message(kOtherRecordMessage);
            return;
        case RecordChoice::FallBack: {
            dialogs_->message(kOtherRecordMessage);
            if (dialogs_->closing()) {
                return;
            }
            QComboBox* box = boxes_[slot];
            box->setCurrentIndex(0);
            box->setEditText(box->itemText(0));
            // The first choice is checked like a pick from the list.
            validate(slot, box->itemText(0));
            return;
        }
    }
}

bool DB_SET::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Each box shows its text from the start, nothing selected.
        for (QComboBox* box : boxes_) {
            box->lineEdit()->deselect();
            box->lineEdit()->setCursorPosition(0);
        }
    }
    return QDialog::event(event);
}

}  // namespace quillon
