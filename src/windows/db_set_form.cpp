#include "windows/db_set_form.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "acquisition/program_state.h"
#include "platform/dialogs.h"
#include "platform/program_folder.h"
#include "records/record_naming.h"
#include "windows/window_dialogs.h"

namespace quillon {

namespace {

// Room for the placeholder in every box.
constexpr int kBoxCharacters = 26;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

DB_SET::DB_SET(ProgramState& state, Dialogs& dialogs, QWidget* parent)
    : DB_SET(state, dialogs, ExecutableFolder().db_folder(), parent) {}

DB_SET::DB_SET(ProgramState& state, Dialogs& dialogs, const QString& db_folder, QWidget* parent)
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
    bound_devices_ = state_.instruments.connect_scan_device.mid(0, kSlotCount);

    // Plain controls in a layout rather than widgets over grid cells: assistive tools
    // reach every box, and Tab goes from one to the next.
    auto* rows = new QGridLayout;
    rows->addWidget(heading(QStringLiteral("Device"), this), 0, 0);
    rows->addWidget(heading(QStringLiteral("DataBase"), this), 0, 1);
    rows->setColumnStretch(1, 1);
    QWidget* previous = nullptr;
    for (int slot = 0; slot < static_cast<int>(bound_devices_.size()); ++slot) {
        const QString& device = bound_devices_.at(slot);
        // The label names its box for assistive tools (the caption of an editable box
        // on Linux); an ampersand of the description is no shortcut.
        auto* label = new QLabel(QString(device).replace(u'&', QStringLiteral("&&")), this);
        label->setObjectName(QStringLiteral("Device_%1").arg(slot));
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(device);
        devices_[slot] = label;

        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("Combo1_%1").arg(slot));
        const QString caption = QStringLiteral("Record name for %1").arg(device);
        box->setAccessibleName(caption);
        box->setAccessibleDescription(caption);
        box->setToolTip(caption);
        label->setBuddy(box);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMaxVisibleItems(11);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(kBoxCharacters);
        box->addItems(record_name_choices());
        boxes_[slot] = box;
        show_choice(slot);

        rows->addWidget(label, slot + 1, 0);
        rows->addWidget(box, slot + 1, 1);
        if (previous != nullptr) {
            setTabOrder(previous, box);
        }
        previous = box;

        // A pick, Enter, and leaving the box for another control end an edit.
        connect(box, &QComboBox::textActivated, this,
                [this, slot] { commit(slot, Refusal::Tell); });
        connect(box->lineEdit(), &QLineEdit::returnPressed, this,
                [this, slot] { commit(slot, Refusal::Tell); });
        box->installEventFilter(this);
    }

    auto* folder_caption = new QLabel(QStringLiteral("Record files are kept in:"), this);
    folder_caption->setObjectName(QStringLiteral("Record_Folder_Caption"));
    folder_ = new QLabel(QDir::toNativeSeparators(db_folder), this);
    folder_->setObjectName(QStringLiteral("Record_Folder"));
    folder_->setTextFormat(Qt::PlainText);
    // A deep folder takes more lines (broken after its separators), not a wider window.
    folder_->setWordWrap(true);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    folder_->setFocusPolicy(Qt::StrongFocus);  // reached with Tab, to read or copy
    folder_->setAccessibleDescription(QStringLiteral("The folder of the record files"));

    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("OK_Button"));
    ok_button_->setAutoDefault(false);
    connect(ok_button_, &QPushButton::clicked, this, &QDialog::close);
    if (previous != nullptr) {
        setTabOrder(previous, folder_);
    }
    setTabOrder(folder_, ok_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addSpacing(6);
    layout->addWidget(folder_caption);
    layout->addWidget(folder_);
    layout->addWidget(ok_button_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize size = sizeHint();
        move(available.left() + std::max(0, (available.width() - size.width()) / 2),
             available.top() + std::max(0, (available.height() - size.height()) / 2));
    }
}

QString DB_SET::shown_choice(int slot) const {
    const QString& name = state_.db_name[slot];
    return name != QLatin1String("0") ? name : kNoRecordPlaceholder;
}

void DB_SET::show_choice(int slot) {
    QComboBox* box = boxes_[slot];
    const QString choice = shown_choice(slot);
    box->setCurrentIndex(box->findText(choice));
    box->setEditText(choice);
}

void DB_SET::commit(int slot, Refusal refusal) {
    const QString text = boxes_[slot]->currentText();
    if (text == shown_choice(slot)) {
        return;
    }
    const RecordNameCheck check = choose_record_name(text, slot, state_.db_name, bound_devices_);
    switch (check.choice) {
        case RecordChoice::Store:
            state_.db_name[slot] = text;
            return;
        case RecordChoice::NoStoring:
            state_.db_name[slot] = QStringLiteral("0");
            return;
        case RecordChoice::Refused:
            // The box never shows a name the slot does not store under, also while the
            // message is open.
            show_choice(slot);
            if (refusal == Refusal::Tell) {
                dialogs_->message(check.message);
            }
            return;
    }
}

bool DB_SET::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Another control of the window took the keyboard: the edit is done. Not so for
        // the box's own list, a message box or another window.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool left = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
        const auto found = std::find(boxes_.begin(), boxes_.end(), watched);
        if (left && found != boxes_.end()) {
            commit(static_cast<int>(found - boxes_.begin()), Refusal::Tell);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DB_SET::hideEvent(QHideEvent* event) {
    // Closing ends every edit; nobody is there to read a refusal, and the slot keeps
    // its choice.
    if (!event->spontaneous()) {
        for (int slot = 0; slot < static_cast<int>(bound_devices_.size()); ++slot) {
            commit(slot, Refusal::Quiet);
        }
    }
    QDialog::hideEvent(event);
}

bool DB_SET::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Each box shows its text from the start, nothing selected.
        for (QComboBox* box : boxes_) {
            if (box != nullptr) {
                box->lineEdit()->deselect();
                box->lineEdit()->setCursorPosition(0);
            }
        }
    }
    return QDialog::event(event);
}

}  // namespace quillon
