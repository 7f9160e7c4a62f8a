#include "windows/record_view_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "records/record_folder.h"
#include "windows/data_table_form.h"

namespace quillon {

namespace {

constexpr QSize kWindowSize(960, 600);
constexpr int kListWidth = 180;

const QString kSelectMessage = QStringLiteral("Please select a Record.");
const QString kEmptyMessage = QStringLiteral("The Record is NULL");
const QString kSavedMessage = QStringLiteral("Data saved !");

QPushButton* make_button(QWidget* parent, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(caption);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

class Record_View_Form::Command {
  public:
    explicit Command(Record_View_Form& window) : window_(window) { ++window_.commands_running_; }
    ~Command() {
        if (--window_.commands_running_ == 0 && window_.close_waiting_) {
            window_.close_waiting_ = false;
            // Closing may delete the window (WA_DeleteOnClose), later, from the event loop.
            window_.close();
        }
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

  private:
    Record_View_Form& window_;
};

Record_View_Form::Record_View_Form(const QString& db_folder, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), browser_(db_folder) {
    setObjectName(QStringLiteral("Record_View_Form"));
    setWindowTitle(QStringLiteral("Record View"));
    if (parent != nullptr) {
        setWindowIcon(parent->windowIcon());
    }
    resize(kWindowSize);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("List1"));
    list_->setAccessibleName(QStringLiteral("Record files"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFixedWidth(kListWidth);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setAccessibleName(QStringLiteral("Record"));
    auto* header = new ScanTableHeader(grid_);
    grid_->setHorizontalHeader(header);
    grid_->setModel(&browser_.model());
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    lay_out_columns();

    fresh_ = make_button(this, QStringLiteral("Fresh"));
    open_ = make_button(this, QStringLiteral("Open"));
    delete_ = make_button(this, QStringLiteral("Deleted"));
    csv_ = make_button(this, QStringLiteral("CSV"));
    exit_ = make_button(this, QStringLiteral("Exit"));
    previous_ = make_button(this, QStringLiteral("Previous"));
    next_ = make_button(this, QStringLiteral("Next"));

    auto* commands = new QHBoxLayout;
    for (QPushButton* button : {fresh_, open_, delete_, csv_, exit_}) {
        commands->addWidget(button);
    }
    commands->addStretch();
    commands->addWidget(previous_);
    commands->addWidget(next_);
    auto* lists = new QHBoxLayout;
    lists->addWidget(list_);
    lists->addWidget(grid_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(commands);
    setTabOrder(list_, grid_);

    connect(fresh_, &QPushButton::clicked, this, &Record_View_Form::fresh);
    connect(open_, &QPushButton::clicked, this, &Record_View_Form::open_selected);
    connect(delete_, &QPushButton::clicked, this, &Record_View_Form::delete_selected);
    connect(csv_, &QPushButton::clicked, this, &Record_View_Form::export_csv);
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    connect(previous_, &QPushButton::clicked, this, &Record_View_Form::previous_page);
    connect(next_, &QPushButton::clicked, this, &Record_View_Form::next_page);
    // The header rebuilds its sections on every page.
    connect(&browser_.model(), &QAbstractItemModel::modelReset, this,
            &Record_View_Form::lay_out_columns);

    update_buttons();
    fresh();
}

void Record_View_Form::lay_out_columns() {
    grid_->setColumnWidth(1, kTimeColumnWidth);
    for (int column = 2; column < RecordPageModel::kColumnCount; ++column) {
        grid_->setColumnWidth(column, kChannelColumnWidth);
    }
}

QString Record_View_Form::selected_name() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

void Record_View_Form::fresh() {
    list_->clear();
    list_->addItems(list_record_files(browser_.db_folder()));
}

void Record_View_Form::closeEvent(QCloseEvent* event) {
    if (commands_running_ > 0) {
        close_waiting_ = true;
        hide();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Record_View_Form::open_selected() {
    const Command command(*this);
    const RecordBrowser::Shown outcome = browser_.open(selected_name());
    if (outcome == RecordBrowser::Shown::NotSelected) {
        update_buttons();
        dialogs_.message(kSelectMessage);
        return;
    }
    shown(outcome);
    fresh();
}

void Record_View_Form::next_page() {
    const Command command(*this);
    shown(browser_.next());
}

void Record_View_Form::previous_page() {
    const Command command(*this);
    shown(browser_.previous());
}

void Record_View_Form::shown(RecordBrowser::Shown outcome) {
    update_buttons();
    grid_->scrollToTop();
    switch (outcome) {
        case RecordBrowser::Shown::Empty:
            dialogs_.message(kEmptyMessage);
            break;
        case RecordBrowser::Shown::Failed:
            dialogs_.message(browser_.error(), kProgramTitle, MessageIcon::Warning);
            break;
        case RecordBrowser::Shown::Page:
        case RecordBrowser::Shown::NotSelected:
            break;
    }
}

void Record_View_Form::update_buttons() {
    const RecordPager& pager = browser_.pager();
    csv_->setEnabled(pager.csv_enabled());
    previous_->setEnabled(pager.previous_enabled());
    next_->setEnabled(pager.next_enabled());
}

void Record_View_Form::delete_selected() {
    const Command command(*this);
    const QString name = selected_name();
    if (!RecordBrowser::may_delete(name)) {
        return;
    }
    QApplication::beep();
    const MessageAnswer answer =
        dialogs_.message(QStringLiteral("Will you delete the \"%1\"?").arg(name), QString(),
                         MessageIcon::None, MessageButtons::YesNo);
    if (answer == MessageAnswer::Yes) {
        const RemovalOutcome outcome = browser_.delete_file(name);
        if (outcome != RemovalOutcome::Removed) {
            dialogs_.message(removal_message(outcome, QDir(browser_.db_folder()).filePath(name)));
        }
    }
    fresh();
}

void Record_View_Form::export_csv() {
    const Command command(*this);
    // The dialog asks before a file is replaced.
    const std::optional<QString> chosen =
        dialogs_.save_file(QStringLiteral("Save As"), QString(), QStringLiteral("CSV (*.csv)"));
    if (!chosen) {
        return;
    }
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".csv");
        // The dialog asked about the name without the extension, not about this file.
        const QFileInfo named(path);
        if ((named.exists() || named.isSymLink()) &&
            dialogs_.message(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QDir::toNativeSeparators(path)),
                             kProgramTitle, MessageIcon::Warning,
                             MessageButtons::YesNo) != MessageAnswer::Yes) {
            return;
        }
    }
    const DbStatus saved = browser_.export_csv(path);
    update_buttons();
    if (saved) {
        dialogs_.message(kSavedMessage);
    } else {
        dialogs_.message(saved.error(), kProgramTitle, MessageIcon::Warning);
    }
}

}  // namespace quillon
