/*
 * Builds and drives the Record View window: a list of the record files in the database folder, the
 * open record shown a page at a time in a table through RecordBrowser's model, per-channel figures
 * worked out on a pool thread, and CSV export run on its own thread behind a progress dialog.
 * Commands that can reach a nested event loop hold a Command, and while any is held closeEvent
 * hides the window instead of closing it; the last one to end completes the close. A request
 * counter and a stop source let a newer open supersede older figures.
 */
#include "windows/record_view_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "records/record_file_list.h"
#include "windows/data_table_form.h"

namespace quillon {

namespace {

constexpr QSize kWindowSize(1100, 640);
constexpr int kListWidth = 330;
// A short export ends before its progress dialog would show; the dialog's figures are
// brought up to date this often.
constexpr int kProgressDelayMs = 400;
constexpr int kProgressTickMs = 100;
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");

// kFileColumns, listed last, is the column count, 3.
enum FileColumn { kNameColumn, kSizeColumn, kModifiedColumn, kFileColumns };

// There are eight titles, one per column of the statistics table, in the order show_statistics
// fills its cells.
const QStringList kStatisticsTitles{
    QStringLiteral("Channel"),   QStringLiteral("Readings"), QStringLiteral("Minimum"),
    QStringLiteral("Maximum"),   QStringLiteral("Mean"),     QStringLiteral("Std. deviation (n-1)"),
    QStringLiteral("Overloads"), QStringLiteral("Blanks")};

// A figure with the ten significant digits a reading's seven are safe in.
QString figure(double value) {
    // The 'g' format keeps ten significant digits and switches to exponent form for values far
    // from 1.
    return QString::number(value, 'g', 10);
}

const QString kSelectMessage = QStringLiteral("Please select a Record.");
const QString kEmptyMessage = QStringLiteral("The Record is NULL");
const QString kSavedMessage = QStringLiteral("Data saved !");

QPushButton* make_button(QWidget* parent, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(caption);
    button->setAccessibleName(caption);
    // Not auto-default, so no command button claims Enter the way a default button would.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Counts the commands in progress for as long as it lives; when the count drops to zero with a
// close deferred by closeEvent, the destructor performs that close. Say Exit is pressed during an
// export: closeEvent sees 1, hides the window and waits; when export_to's Command ends, the count
// falls to 0 and the window closes.
class Record_View_Form::Command {
  public:
    explicit Command(Record_View_Form& window) : window_(window) { ++window_.commands_running_; }
    ~Command() {
        if (--window_.commands_running_ == 0 && window_.close_waiting_) {
            // The flag is cleared before close(), whose closeEvent now sees no command and
            // proceeds.
            window_.close_waiting_ = false;
            // Closing may delete the window (WA_DeleteOnClose), later, from the event loop.
            window_.close();
        }
    }
    // Copying is deleted so each instance adds and removes exactly one count.
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

  private:
    Record_View_Form& window_;
};

Record_View_Form::Record_View_Form(const QString& db_folder, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      browser_(db_folder),
      export_files_(&saved_export_files()),
      statistics_work_([](const QString& path, std::stop_token stop) {
          // The callable captures nothing of the window; each call gets its own path and stop
          // token.
          return record_statistics(path, std::move(stop));
      }) {
    setObjectName(QStringLiteral("Record_View_Form"));
    setWindowTitle(QStringLiteral("Record View"));
    if (parent != nullptr) {
        setWindowIcon(parent->windowIcon());
    }
    resize(kWindowSize);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("List1"));
    list_->setAccessibleName(QStringLiteral("Record files"));
    // At most one file can be selected, which selected_name relies on.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(kFileColumns);
    list_->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    list_->setFixedWidth(kListWidth);

    shown_label_ = new QLabel(QStringLiteral("No record file is open."), this);
    shown_label_->setObjectName(QStringLiteral("Shown_Label"));
    shown_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setAccessibleName(QStringLiteral("Record"));
    auto* header = new ScanTableHeader(grid_);
    grid_->setHorizontalHeader(header);
    grid_->setModel(&browser_.model());
    grid_->verticalHeader()->hide();
    // Fixed row heights spare the view from measuring every row of a page.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // These are the first widths; each later page lays them out again through modelReset.
    lay_out_columns();

    fresh_ = make_button(this, QStringLiteral("Fresh"));
    open_ = make_button(this, QStringLiteral("Open"));
    delete_ = make_button(this, QStringLiteral("Deleted"));
    csv_ = make_button(this, QStringLiteral("CSV"));
    add_csv_ = make_button(this, QStringLiteral("Add to CSV"));
    add_csv_->setToolTip(
        QStringLiteral("Add the record's rows to a CSV file exported earlier "
                       "from a record with the same fields"));
    exit_ = make_button(this, QStringLiteral("Exit"));
    previous_ = make_button(this, QStringLiteral("Previous"));
    next_ = make_button(this, QStringLiteral("Next"));

    auto* commands = new QHBoxLayout;
    for (QPushButton* button : {fresh_, open_, delete_, csv_, add_csv_, exit_}) {
        commands->addWidget(button);
    }
    commands->addStretch();
    commands->addWidget(previous_);
    commands->addWidget(next_);
    // The table starts with no rows; show_statistics inserts one per measured channel.
    statistics_ = new QTableWidget(0, int(kStatisticsTitles.size()), this);
    statistics_->setObjectName(QStringLiteral("Statistics"));
    statistics_->setAccessibleName(QStringLiteral("Channel statistics"));
    statistics_->setHorizontalHeaderLabels(kStatisticsTitles);
    statistics_->verticalHeader()->hide();
    statistics_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statistics_->setWordWrap(false);
    statistics_label_ = new QLabel(QStringLiteral("Open a record file to see its figures."), this);
    statistics_label_->setObjectName(QStringLiteral("Statistics_Label"));
    statistics_label_->setWordWrap(true);
    statistics_busy_ = new QProgressBar(this);
    statistics_busy_->setObjectName(QStringLiteral("Statistics_Busy"));
    statistics_busy_->setAccessibleName(QStringLiteral("Working out the figures"));
    statistics_busy_->setRange(0, 0);  // no figure of how far: a busy bar
    statistics_busy_->setTextVisible(false);
    statistics_busy_->hide();
    auto* statistics_page = new QWidget(this);
    auto* statistics_layout = new QVBoxLayout(statistics_page);
    statistics_layout->addWidget(statistics_label_);
    statistics_layout->addWidget(statistics_busy_);
    statistics_layout->addWidget(statistics_, 1);

    tabs_ = new QTabWidget(this);
    tabs_->addTab(grid_, QStringLiteral("Scans"));
    tabs_->addTab(statistics_page, QStringLiteral("Statistics"));

    auto* record = new QVBoxLayout;
    record->addWidget(shown_label_);
    record->addWidget(tabs_, 1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(list_);
    lists->addLayout(record, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(commands);
    // Tab reads the window as laid out: the files, the record's pages and the page shown,
    // then the commands under them.
    setTabOrder(list_, tabs_);
    setTabOrder(tabs_, grid_);
    setTabOrder(grid_, statistics_);
    setTabOrder(statistics_, fresh_);

    connect(fresh_, &QPushButton::clicked, this, &Record_View_Form::fresh);
    connect(open_, &QPushButton::clicked, this, &Record_View_Form::open_selected);
    connect(delete_, &QPushButton::clicked, this, &Record_View_Form::delete_selected);
    connect(csv_, &QPushButton::clicked, this, &Record_View_Form::export_csv);
    connect(add_csv_, &QPushButton::clicked, this, &Record_View_Form::add_to_csv);
    // A double click (or Enter) on a file opens it.
    connect(list_, &QTreeWidget::itemActivated, this, [this] { open_selected(); });
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    connect(previous_, &QPushButton::clicked, this, &Record_View_Form::previous_page);
    connect(next_, &QPushButton::clicked, this, &Record_View_Form::next_page);
    // The header rebuilds its sections on every page.
    connect(&browser_.model(), &QAbstractItemModel::modelReset, this,
            &Record_View_Form::lay_out_columns);

    // The buttons follow the pager's state before any file is open, and then the file list is
    // filled.
    update_buttons();
    fresh();
}

Record_View_Form::~Record_View_Form() {
    // The pool thread still working for this window may give up: nobody will look.
    statistics_stop_.request_stop();
}

// Every column as wide as its widest text on the page (and its title), at least as wide
// as the data table's columns. Measuring all of a page's 21 000 texts takes over 100 ms,
// so each text's width is first summed from its characters' advances; only the few
// widest by that sum are measured whole, which counts kerning and shaping, and the
// column takes the larger of the two.
void Record_View_Form::lay_out_columns() {
    const QFontMetrics metrics = grid_->fontMetrics();
    // Room beside the text is both focus-frame margins plus one pixel each, one pixel for the grid
    // line and one more; with a 2 px margin and the grid shown that is 2×3+1+1 = 8.
    const int margins =
        2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) +
        (grid_->showGrid() ? 1 : 0) + 1;
    const RecordPageModel& model = browser_.model();
    // The advances of the 128 ASCII characters are measured once per layout and summed for each
    // text.
    std::array<int, 128> ascii{};
    for (std::size_t c = 0; c < ascii.size(); ++c) {
        ascii[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    }
    auto summed_width = [&](QStringView text) {
        int width = 0;
        for (const QChar c : text) {
            // A character outside ASCII sends the whole text to a full measurement instead.
            if (c.unicode() >= ascii.size()) {
                return metrics.horizontalAdvance(text.toString());
            }
            width += ascii[c.unicode()];
        }
        return width;
    };
    constexpr int kMeasuredWhole = 8;
    std::vector<std::pair<int, int>> widths;  // summed width, row
    // Columns are laid out from 1 on; column 0 keeps whatever width it has.
    for (int column = 1; column < RecordPageModel::kColumnCount; ++column) {
        int widest = metrics.horizontalAdvance(RecordPageModel::titles()[column]);
        widths.clear();
        for (int row = 0; row < model.rowCount(); ++row) {
            widths.emplace_back(summed_width(model.cell(row, column)), row);
        }
        // At most 8 rows are measured per column, so a page of 3 rows measures all 3 whole.
        const auto top = widths.begin() + std::min<std::ptrdiff_t>(kMeasuredWhole, widths.size());
        // Only the widest few by summed width are sorted to the front, in descending order.
        std::partial_sort(widths.begin(), top, widths.end(), std::greater<>());
        for (auto it = widths.begin(); it != top; ++it) {
            widest =
                std::max({widest, it->first,
                          metrics.horizontalAdvance(model.cell(it->second, column).toString())});
        }
        // Column 1 has its own least width, and every later column shares the other; a column
        // whose widest text is 90 px with 8 px margins gets max(least, 98).
        const int least = column == 1 ? kTimeColumnWidth : kChannelColumnWidth;
        grid_->setColumnWidth(column, std::max(least, widest + margins));
    }
}

QString Record_View_Form::selected_name() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // The name is empty when nothing is selected.
    return selected.isEmpty() ? QString() : selected.front()->text(kNameColumn);
}

void Record_View_Form::fresh() {
    // Rebuilding the list drops the selection.
    list_->clear();
    const QLocale locale;
    QList<QTreeWidgetItem*> items;
    for (const RecordFileEntry& entry : record_file_entries(browser_.db_folder())) {
        // An invalid modified time leaves the column blank; sizes are shown in the locale's
        // data-size format.
        auto* item = new QTreeWidgetItem(
            QStringList{entry.name, locale.formattedDataSize(entry.size),
                        entry.modified.isValid()
                            ? entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QString()});
        item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kNameColumn, entry.name);
        items << item;
    }
    // The items are added in one batch rather than one by one.
    list_->addTopLevelItems(items);
    for (int column = kNameColumn; column < kFileColumns; ++column) {
        list_->resizeColumnToContents(column);
    }
}

void Record_View_Form::closeEvent(QCloseEvent* event) {
    // While a command runs, a close only hides the window and is remembered; the last Command's
    // destructor then closes it.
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
    // NotSelected returns before the figures start or the list is rebuilt.
    if (outcome == RecordBrowser::Shown::NotSelected) {
        update_buttons();
        dialogs_.message(kSelectMessage);
        return;
    }
    shown(outcome);
    // Figures for the newly opened file start here and arrive later through show_statistics.
    work_out_statistics();
    // The list is rebuilt after the open, which clears its selection.
    fresh();
}

void Record_View_Form::work_out_statistics() {
    using Watcher = QFutureWatcher<DbResult<RecordStatistics>>;
    // The previous work is asked to stop and a fresh source serves this one, so a later stop of
    // the old work cannot stop this one.
    statistics_stop_.request_stop();
    statistics_stop_ = std::stop_source();
    // Each start takes a new number, and only the finish carrying the latest number is shown:
    // opening A then B, A's finish carries 1 while the counter is at 2, so A's figures are
    // dropped.
    const std::uint64_t request = ++statistics_request_;
    const QString path = browser_.open_record_path();
    const QString name = QFileInfo(path).fileName();
    statistics_->setRowCount(0);
    statistics_label_->setText(
        QStringLiteral("Working out the figures of %1 over all its scans...").arg(name));
    statistics_busy_->show();
    statistics_pending_ = true;
    // The watcher is the window's: deleted with it, it reports nothing to a window that
    // is gone. The work holds copies only.
    auto* watcher = new Watcher(this);
    connect(watcher, &Watcher::finished, this, [this, watcher, request, name] {
        // deleteLater is used because the watcher is still sending this signal.
        watcher->deleteLater();
        if (request != statistics_request_) {
            return;  // a file opened later has figures of its own coming
        }
        statistics_pending_ = false;
        statistics_busy_->hide();
        show_statistics(name, watcher->result());
    });
    // The finished handler is connected before the future is set, so a quick result is not missed.
    watcher->setFuture(QtConcurrent::run(statistics_work_, path, statistics_stop_.get_token()));
}

void Record_View_Form::show_statistics(const QString& name,
                                       const DbResult<RecordStatistics>& figures) {
    // Old rows go first; an error leaves the table empty, with the error shown in the label.
    statistics_->setRowCount(0);
    if (!figures) {
        statistics_label_->setText(figures.error());
        return;
    }
    const RecordStatistics& record = figures.value();
    int shown_channels = 0;
    for (int c = 0; c < kRecordChannelCount; ++c) {
        // Unmeasured channels get no row, so rows stay in channel order without gaps: measured
        // channels 0 and 3 take rows 0 and 1.
        if (!record.measured(c)) {
            continue;
        }
        const ChannelStatistics& channel = record.channels[static_cast<std::size_t>(c)];
        // Minimum, maximum and mean are shown only with at least one number, and the deviation
        // only when standard_deviation gives one.
        const bool numbers = channel.count() > 0;
        const std::optional<double> deviation = channel.standard_deviation();
        // Channel titles start at column 2 of the page model, so channel c takes title 2 + c.
        const QStringList cells{RecordPageModel::titles()[2 + c],
                                QString::number(channel.count()),
                                numbers ? figure(channel.minimum()) : QString(),
                                numbers ? figure(channel.maximum()) : QString(),
                                numbers ? figure(channel.mean()) : QString(),
                                deviation ? figure(*deviation) : QString(),
                                QString::number(channel.overloads()),
                                QString::number(channel.blanks())};
        statistics_->insertRow(shown_channels);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Channel names stay left-aligned, and the figures are right-aligned.
            if (column > 0) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            statistics_->setItem(shown_channels, column, item);
        }
        ++shown_channels;
    }
    statistics_->resizeColumnsToContents();
    // The label says how many scans the figures cover, or that no channel held a reading.
    statistics_label_->setText(
        shown_channels == 0
            ? QStringLiteral("%1: no channel holds a reading in its %2 scans.")
                  .arg(name)
                  .arg(record.rows)
            : QStringLiteral("%1: figures of each channel over all %2 scans; overloads "
                             "(9.9E+37) and blanks are not in them and are counted apart.")
                  .arg(name)
                  .arg(record.rows));
}

void Record_View_Form::next_page() {
    // A Command wraps the page change, so a close during it waits until it ends.
    const Command command(*this);
    shown(browser_.next());
}

void Record_View_Form::previous_page() {
    const Command command(*this);
    shown(browser_.previous());
}

void Record_View_Form::shown(RecordBrowser::Shown outcome) {
    // The buttons, scroll position, title and label follow every outcome, and messages come last.
    update_buttons();
    grid_->scrollToTop();
    const QString name = QFileInfo(browser_.open_record_path()).fileName();
    const RecordPager& pager = browser_.pager();
    setWindowTitle(QStringLiteral("Record View - %1").arg(name));
    // A shown page names its first and last scan; any other outcome says nothing is shown.
    shown_label_->setText(outcome == RecordBrowser::Shown::Page
                              ? QStringLiteral("%1: %2 scans, showing scans %3 to %4")
                                    .arg(name)
                                    .arg(pager.record_total())
                                    .arg(pager.page_first())
                                    .arg(pager.page_last())
                              : QStringLiteral("%1: nothing to show").arg(name));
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
    // Both CSV commands depend on the same single pager condition.
    csv_->setEnabled(pager.csv_enabled());
    add_csv_->setEnabled(pager.csv_enabled());
    previous_->setEnabled(pager.previous_enabled());
    next_->setEnabled(pager.next_enabled());
}

void Record_View_Form::delete_selected() {
    const Command command(*this);
    const QString name = selected_name();
    // A name that may_delete refuses ends here quietly, and the list is not rebuilt.
    if (!RecordBrowser::may_delete(name)) {
        return;
    }
    QApplication::beep();
    const MessageAnswer answer =
        dialogs_.message(QStringLiteral("Will you delete the \"%1\"?").arg(name), QString(),
                         MessageIcon::None, MessageButtons::YesNo);
    // Any answer but Yes deletes nothing; the list is rebuilt either way.
    if (answer == MessageAnswer::Yes) {
        const RemovalOutcome outcome = browser_.delete_file(name);
        // Only a removal that fails gets a message, which names the full path.
        if (outcome != RemovalOutcome::Removed) {
            dialogs_.message(removal_message(outcome, QDir(browser_.db_folder()).filePath(name)));
        }
    }
    fresh();
}

void Record_View_Form::export_csv() {
    export_to(CsvTarget::Replace);
}

void Record_View_Form::add_to_csv() {
    export_to(CsvTarget::Add);
}

void Record_View_Form::export_to(CsvTarget how) {
    const Command command(*this);
    // The save dialog asks before a file is replaced; the open dialog takes only a file
    // that exists.
    const std::optional<QString> chosen =
        how == CsvTarget::Replace
            ? dialogs_.save_file(QStringLiteral("Save As"), QString(), kCsvFilter)
            : dialogs_.open_file(QStringLiteral("Add to CSV"), QString(), kCsvFilter);
    if (!chosen) {
        return;
    }
    QString path = *chosen;
    // A Replace path without an extension gets .csv, so "data" becomes "data.csv".
    if (how == CsvTarget::Replace && QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".csv");
        // The dialog asked about the name without the extension, not about this file.
        const QFileInfo named(path);
        // isSymLink also catches a link whose target is gone, which exists alone would not.
        if ((named.exists() || named.isSymLink()) &&
            dialogs_.message(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QDir::toNativeSeparators(path)),
                             kProgramTitle, MessageIcon::Warning,
                             MessageButtons::YesNo) != MessageAnswer::Yes) {
            return;
        }
    }
    CsvExport job(browser_.open_record_path(), path, how, *export_files_);
    // The commands stay off while the export's loop runs; set_commands_enabled(true) then hands
    // the pager-dependent buttons back to update_buttons.
    set_commands_enabled(false);
    const CsvExport::Outcome outcome = run_export(job);
    set_commands_enabled(true);
    switch (outcome) {
        case CsvExport::Outcome::Written:
            dialogs_.message(kSavedMessage);
            break;
        case CsvExport::Outcome::Failed:
            dialogs_.message(job.error(), kProgramTitle, MessageIcon::Warning);
            break;
        case CsvExport::Outcome::Cancelled:  // the operator knows; the file is as it was
            break;
    }
}

CsvExport::Outcome Record_View_Form::run_export(CsvExport& job) {
    // A range of 0…0 makes the dialog a busy indicator until the tick learns the row total.
    QProgressDialog progress(QStringLiteral("Writing %1 to %2")
                                 .arg(QFileInfo(browser_.open_record_path()).fileName(),
                                      QDir::toNativeSeparators(job.target_path())),
                             QStringLiteral("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("Export_Progress"));
    progress.setWindowTitle(QStringLiteral("CSV"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kProgressDelayMs);
    // There is no auto reset or close, so reaching the maximum does not close the dialog while the
    // worker is still finishing.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Cancel reaches the job both from the button's signal and from the tick's wasCanceled check.
    connect(&progress, &QProgressDialog::canceled, this, [&job] { job.cancel(); });
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&job, &progress] {
        // Row counts above INT_MAX are capped to fit QProgressDialog's int range, and written rows
        // never pass the total.
        const auto total = static_cast<int>(std::min<std::int64_t>(job.rows_total(), INT_MAX));
        if (progress.wasCanceled()) {
            job.cancel();
        } else if (total > 0) {
            progress.setMaximum(total);
            progress.setValue(static_cast<int>(std::min<std::int64_t>(job.rows_written(), total)));
        }
    });
    tick.start(kProgressTickMs);

    QEventLoop loop;
    CsvExport::Outcome outcome = CsvExport::Outcome::Failed;
    // The worker writes outcome before posting quit, and the main thread reads it only after join.
    std::thread worker([&job, &outcome, &loop] {
        outcome = job.run();
        // The call is queued so quit runs in the loop's own thread; if it is posted before exec
        // starts, it waits and then ends the loop at once.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the program quits: the export then stops where it is (a
    // cancel after the end changes nothing).
    job.cancel();
    // join comes before outcome and job are touched again, and before they leave scope.
    worker.join();
    return outcome;
}

void Record_View_Form::set_commands_enabled(bool enabled) {
    list_->setEnabled(enabled);
    // The list and the file commands share the flag; the other four buttons depend on the pager.
    for (QPushButton* button : {fresh_, open_, delete_}) {
        button->setEnabled(enabled);
    }
    if (enabled) {
        // Re-enabling asks the pager which of csv, add, previous and next apply.
        update_buttons();
    } else {
        for (QPushButton* button : {csv_, add_csv_, previous_, next_}) {
            button->setEnabled(false);
        }
    }
}

}  // namespace quillon
