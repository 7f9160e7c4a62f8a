/*
 * Runs the connect dialog. Its instrument list mirrors the ConnectionController's listed rows and
 * ticks: refresh asks the controller to discover again and redraws, and a tick the user changes
 * goes back through item_changed unless the list is being rebuilt. Once set_network_search
 * supplies dialogs, a Search Network button runs a VXI-11 search on a worker thread. What answered
 * is shown in a second ticked list, and the ticked addresses can be written into the built-in VISA
 * layer's resource file, loaded into the running layer and listed after a refresh. OK records
 * acceptance; reject and the close box clear it.
 */
#include "windows/connect_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "instrument/builtin_visa.h"
#include "platform/ini_file.h"
#include "platform/visible_text.h"
#include "windows/tick_list.h"
#include "windows/window_dialogs.h"

namespace quillon {

namespace {

// Sizes are given in twips, 15 to the pixel.
constexpr int pixels(int twips) {
    // Rounds to the nearest pixel by adding 7 before dividing: 700 twips give 47 pixels, 1000 give
    // 67 and 6000 give 400.
    return (twips + 7) / 15;
}

constexpr int kGridWidthTwips = 6000;
constexpr int kCheckColumnTwips = 700;
constexpr int kModelColumnTwips = 1000;
constexpr int kRowPaddingTwips = 70;

// Column indices of the instrument list; the tick column index is also used by the network list.
constexpr int kCheckColumn = 0;
constexpr int kModelColumn = 1;
constexpr int kInformationColumn = 2;

// The list of instruments that answered the network search.
constexpr int kAddressColumn = 1;
constexpr int kFoundModelColumn = 2;
constexpr int kSerialColumn = 3;
// Rows the network list has room for below its header.
constexpr int kNetworkListRows = 4;

const QString kSearchCaption = QStringLiteral("Search Network\u2026");
const QString kSearchTitle = QStringLiteral("Search Network");
// The model of an instrument that answered the search but not "*IDN?".
const QString kNoIdentity = QStringLiteral("(no identity)");
// An address to show how a section is written.
const std::string kExampleAddress = "192.168.1.20";

// Every model the program knows fits its column.
const QString kWidestModel = QStringLiteral("DM-3058E");

// A path or library name from the environment, unable to act on the screen.
QString shown(const std::string& text) {
    return QString::fromStdString(visible_text(text));
}

// Under an empty list: what was searched, and what to do.
QString no_instrument_hint(const visa::VisaChoice& choice) {
    // Without the built-in layer, the hint names the vendor library in use. The built-in cases
    // then separate no resource file path, a path whose file does not exist, and an existing file.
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

// When nothing answered the search: why that may be, and how to name an instrument by
// hand.
QString nothing_answered_text(const visa::VisaChoice& choice, const std::string& resource_file) {
    QString text = QStringLiteral(
        "No VXI-11 instrument answered the network search. It asks once on every network "
        "interface of this computer, and such broadcasts do not cross routers into other "
        "subnets; in many labs Wi-Fi does not pass them either. Check that the instruments "
        "are switched on and on this computer's network, then press Search Network\u2026 "
        "again.\n\n");
    // The example name comes from NetworkInstrument::resource_name on the example address alone,
    // the same way add_network_instruments names the chosen addresses.
    const QString example =
        QString::fromStdString(NetworkInstrument{kExampleAddress, {}, {}, {}}.resource_name());
    if (!choice.builtin()) {
        return text + QStringLiteral(
                          "An instrument whose address you know is named in the configuration "
                          "of the VISA library %1, for example as %2.")
                          .arg(shown(choice.library), example);
    }
    // Tests the resource file passed in (from the built-in layer's resource_file()), not
    // choice.resource_file.
    if (resource_file.empty()) {
        return text + QStringLiteral(
                          "An instrument whose address you know is written into the built-in "
                          "VISA layer's resource file, but there is none because neither "
                          "QUILLON_VISA_RESOURCES nor HOME is set: set QUILLON_VISA_RESOURCES "
                          "to your resource file and start Quillon again.");
    }
    return text + QStringLiteral(
                      "An instrument whose address you know can be added by hand: write a "
                      "section like this one, with its address, into the resource file %1 and "
                      "press Refresh List.\n\n%2")
                      .arg(shown(resource_file),
                           QString::fromStdString(vxi11_section_text(kExampleAddress)).trimmed());
}

// Puts each name on a line of its own, with a newline before it, so the result can follow a
// sentence ending in a colon.
QString name_lines(const std::vector<std::string>& names) {
    QString lines;
    for (const std::string& name : names) {
        lines += QStringLiteral("\n") + shown(name);
    }
    return lines;
}

}  // namespace

ConnectForm::ConnectForm(ConnectionController& controller, QWidget* parent,
                         VisaChoiceSource visa_choice)
    : QDialog(parent), controller_(controller), visa_choice_(std::move(visa_choice)) {
    // The default source reads the process environment each time it is called, and it is called
    // each time a hint or message is composed.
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
    // Width: the 6000-twip grid, widened by however much the model column exceeds its 1000-twip
    // width. If model_width is 80, that is 400 + (80 - 67) = 413. Height: kMaxListedRows rows plus
    // one for the header, plus the frame on both sides.
    grid_->setFixedSize(
        pixels(kGridWidthTwips) + model_width - std::min(model_width, pixels(kModelColumnTwips)),
        (kMaxListedRows + 1) * row_height + 2 * grid_->frameWidth());
    // Every item created in show_listing also fires itemChanged; the showing_ flag keeps those
    // calls from reaching the controller.
    connect(grid_, &QTableWidget::itemChanged, this, &ConnectForm::item_changed);

    empty_hint_ = new QLabel(this);
    empty_hint_->setObjectName(QStringLiteral("No_Instrument_Hint"));
    empty_hint_->setTextFormat(Qt::PlainText);
    empty_hint_->setWordWrap(true);
    // The hint matches the grid's width so its word wrap lines up under the list.
    empty_hint_->setFixedWidth(grid_->width());
    // Paths and names to copy; reached with Tab so a screen reader reads it.
    empty_hint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    empty_hint_->setFocusPolicy(Qt::StrongFocus);
    empty_hint_->hide();

    // What the network search found, under the instruments and as wide; hidden until
    // a search has found something.
    network_box_ = new QWidget(this);
    network_box_->setObjectName(QStringLiteral("Network_Box"));
    auto* network_label = new QLabel(QStringLiteral("Found on the Network"), network_box_);
    network_label->setObjectName(QStringLiteral("Network_Label"));
    network_label->setFont(bold);
    network_list_ = new TickList(0, 4, kCheckColumn, network_box_);
    network_label->setBuddy(network_list_);
    network_list_->setObjectName(QStringLiteral("Network_List"));
    network_list_->setAccessibleName(QStringLiteral("Found on the Network"));
    network_list_->setHorizontalHeaderLabels({QStringLiteral(" "), QStringLiteral("Address"),
                                              QStringLiteral("Model"), QStringLiteral("Serial")});
    network_list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    network_list_->horizontalHeader()->setStretchLastSection(true);
    network_list_->horizontalHeader()->setHighlightSections(false);
    network_list_->verticalHeader()->hide();
    network_list_->verticalHeader()->setDefaultSectionSize(row_height);
    network_list_->setColumnWidth(kCheckColumn, pixels(kCheckColumnTwips));
    // The address column fits the widest dotted IPv4 address.
    network_list_->setColumnWidth(
        kAddressColumn,
        network_list_->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16);
    // The model column is at least as wide as the instrument list's model column and fits
    // kNoIdentity.
    network_list_->setColumnWidth(
        kFoundModelColumn,
        std::max(model_width, network_list_->fontMetrics().horizontalAdvance(kNoIdentity) + 16));
    network_list_->setWordWrap(false);
    network_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    network_list_->setTabKeyNavigation(false);
    network_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The network list is as wide as the grid and holds four rows plus its header.
    network_list_->setFixedSize(
        grid_->width(), (kNetworkListRows + 1) * row_height + 2 * network_list_->frameWidth());
    add_button_ = new QPushButton(QStringLiteral("Add to Resource File"), network_box_);
    add_button_->setObjectName(QStringLiteral("Add_Network_Button"));
    connect(add_button_, &QPushButton::clicked, this, &ConnectForm::add_network_instruments);
    auto* network_layout = new QVBoxLayout(network_box_);
    network_layout->setContentsMargins(0, 0, 0, 0);
    network_layout->addWidget(network_label);
    network_layout->addWidget(network_list_);
    network_layout->addWidget(add_button_, 0, Qt::AlignRight);
    network_box_->hide();

    // Refresh List runs discovery again; the search button runs a network search only.
    find_button_ = new QPushButton(QStringLiteral("Refresh List"), this);
    find_button_->setObjectName(QStringLiteral("Find_Button"));
    search_button_ = new QPushButton(kSearchCaption, this);
    search_button_->setObjectName(QStringLiteral("SearchNetworkButton"));
    search_button_->setAccessibleName(kSearchTitle);
    search_button_->setAccessibleDescription(
        QStringLiteral("Looks for VXI-11 instruments on this computer's networks"));
    search_button_->hide();  // until the window is given what the search needs
    connect(search_button_, &QPushButton::clicked, this, &ConnectForm::search_network);
    search_watcher_ = new QFutureWatcher<std::vector<NetworkInstrument>>(this);
    // The result is shown from a timer of its own, so a box it opens runs outside the
    // watcher's event; the timer goes with the window.
    connect(search_watcher_, &QFutureWatcherBase::finished, this,
            [this] { QTimer::singleShot(0, this, &ConnectForm::show_network_found); });
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("ok_Button"));
    ok_button_->setDefault(true);
    connect(find_button_, &QPushButton::clicked, this, &ConnectForm::refresh);
    connect(ok_button_, &QPushButton::clicked, this, &ConnectForm::ok_clicked);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(find_button_);
    buttons->addWidget(search_button_);
    buttons->addStretch(1);
    buttons->addWidget(ok_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(grid_);
    layout->addWidget(empty_hint_);
    layout->addWidget(network_box_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();  // the window's fixed size holds from now on, shown or not

    // The first listing shows what the controller already holds, without discovering again.
    show_listing();
}

ConnectForm::~ConnectForm() = default;

// Discovery runs first, so the redraw shows the controller's new rows and ticks.
void ConnectForm::refresh() {
    controller_.discover();
    show_listing();
}

void ConnectForm::show_listing() {
    // Set for the whole rebuild: setItem and setCheckState fire itemChanged, which item_changed
    // must not pass back as a user tick.
    showing_ = true;
    const int rows = controller_.listed_rows();
    // Dropping to zero rows first discards every old item, so each row is built fresh even when
    // the count is unchanged.
    grid_->setRowCount(0);
    grid_->setRowCount(rows);
    for (int k = 0; k < rows; ++k) {
        const FoundInstrument& row = controller_.listed(k);
        auto* tick = new QTableWidgetItem();
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The tick comes from the controller, so a redraw keeps the ticks the controller holds for
        // each listed row.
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
        // Puts the current cell on the first tick, so Space ticks it at once.
        grid_->setCurrentCell(0, kCheckColumn);
    }
    // The hint text is composed only when the list is empty, which queries the VISA choice anew
    // each time.
    empty_hint_->setText(rows > 0 ? QString() : no_instrument_hint(visa_choice_()));
    empty_hint_->setVisible(rows == 0);
    showing_ = false;
}

void ConnectForm::set_network_search(NetworkSearch network) {
    network_ = std::move(network);
    // Without a search of its own, the default search runs search_network with no arguments.
    if (!network_.search) {
        network_.search = [] { return quillon::search_network(); };
    }
    // The dialogs are replaced on every call. Without them the button stays hidden and
    // search_network returns at once, since results and errors are shown through those dialogs.
    network_dialogs_.reset();
    if (network_.dialogs != nullptr) {
        network_dialogs_ = std::make_unique<OwnedDialogs>(*network_.dialogs);
        network_dialogs_->set_window(this);
    }
    search_button_->setVisible(network_dialogs_ != nullptr);
}

bool ConnectForm::network_search_running() const {
    return searching_;
}

void ConnectForm::search_network() {
    // Ignores a second press while a search is still running.
    if (network_search_running() || !network_dialogs_) {
        return;
    }
    // The window goes on meanwhile; the button says what is going on.
    searching_ = true;
    search_button_->setEnabled(false);
    search_button_->setText(QStringLiteral("Searching\u2026"));
    search_button_->setAccessibleName(QStringLiteral("Searching the network"));
    // The search takes a copy of what it runs: it owns nothing of the window, which may
    // close (and go) before it ends.
    search_watcher_->setFuture(QtConcurrent::run(network_.search));
}

void ConnectForm::show_network_found() {
    // The button is reset even when no result arrives, so another search can always be started.
    searching_ = false;
    search_button_->setEnabled(true);
    search_button_->setText(kSearchCaption);
    search_button_->setAccessibleName(kSearchTitle);
    // Returns without touching the list when the future holds no result.
    if (!search_watcher_->future().isValid() || search_watcher_->future().resultCount() == 0) {
        return;
    }
    // The result is copied and the future then cleared, so a later finished signal finds nothing
    // to show twice.
    network_found_ = search_watcher_->future().result();
    search_watcher_->setFuture({});
    if (!isVisible()) {
        return;  // closed meanwhile: nobody asked any more
    }

    // Zero rows first, so items from an earlier search never remain in the list.
    network_list_->setRowCount(0);
    network_list_->setRowCount(static_cast<int>(network_found_.size()));
    for (int k = 0; k < static_cast<int>(network_found_.size()); ++k) {
        const NetworkInstrument& found = network_found_[static_cast<std::size_t>(k)];
        // An instrument that did not answer "*IDN?" shows kNoIdentity in place of a model.
        const QString model = found.identification.isEmpty() ? kNoIdentity : found.model;
        auto* tick = new QTableWidgetItem();
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Every instrument found starts ticked.
        tick->setCheckState(Qt::Checked);
        tick->setData(Qt::AccessibleTextRole,
                      QStringLiteral("Add %1 %2").arg(shown(found.address), model));
        const QString texts[] = {shown(found.address), model, found.serial};
        const int columns[] = {kAddressColumn, kFoundModelColumn, kSerialColumn};
        network_list_->setItem(k, kCheckColumn, tick);
        for (int i = 0; i < 3; ++i) {
            auto* item = new QTableWidgetItem(texts[i]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Each cell's tooltip is the identification string; the model cell of an instrument
            // without one explains why instead.
            item->setToolTip(i == 1 && found.identification.isEmpty()
                                 ? QStringLiteral("It answered the search, not *IDN?")
                                 : found.identification);
            network_list_->setItem(k, columns[i], item);
        }
    }
    // The box appears only when something answered; an empty search leaves it hidden and explains
    // why in a message.
    network_box_->setVisible(!network_found_.empty());
    if (network_found_.empty()) {
        network_dialogs_->message(nothing_answered_text(visa_choice_(), resource_file()),
                                  kSearchTitle, MessageIcon::Information);
        return;
    }
    // Focus moves to the first tick of the new list, so it can be read and ticked at once.
    network_list_->setCurrentCell(0, kCheckColumn);
    network_list_->setFocus();
}

std::string ConnectForm::resource_file() const {
    return network_.builtin != nullptr ? network_.builtin->resource_file() : std::string();
}

void ConnectForm::add_network_instruments() {
    std::vector<std::string> chosen;
    for (int k = 0; k < network_list_->rowCount(); ++k) {
        // Only ticked rows that still have an entry in network_found_ are taken.
        const QTableWidgetItem* tick = network_list_->item(k, kCheckColumn);
        if (tick != nullptr && tick->checkState() == Qt::Checked &&
            k < static_cast<int>(network_found_.size())) {
            chosen.push_back(network_found_[static_cast<std::size_t>(k)].address);
        }
    }
    // A box may run while the window is closed and goes: nothing of it is touched then.
    const QPointer<ConnectForm> alive(this);
    if (chosen.empty()) {
        network_dialogs_->message(
            QStringLiteral("No instrument is ticked in the list Found on the Network. Tick the "
                           "ones to add, then press Add to Resource File."),
            kSearchTitle, MessageIcon::Information);
        return;
    }
    std::vector<std::string> names;
    for (const std::string& address : chosen) {
        // Resource names of the chosen addresses, for the messages that tell the user how to add
        // them by other means.
        names.push_back(NetworkInstrument{address, {}, {}, {}}.resource_name());
    }
    // Nothing is written when a vendor library is in use or the built-in layer has no resource
    // file; the message explains which case applies and lists the names.
    if (network_.builtin == nullptr || resource_file().empty()) {
        const visa::VisaChoice choice = visa_choice_();
        const QString where =
            network_.builtin == nullptr
                ? QStringLiteral(
                      "Quillon uses the VISA library %1, which does not read "
                      "Quillon's resource file. Add the instruments with that "
                      "library's own configuration tool, under these names:")
                      .arg(shown(choice.library))
                : QStringLiteral(
                      "Quillon's built-in VISA layer has no resource file, as neither "
                      "QUILLON_VISA_RESOURCES nor HOME is set. Set "
                      "QUILLON_VISA_RESOURCES to your resource file, start Quillon "
                      "again and search again; the instruments are:");
        network_dialogs_->message(where + name_lines(names), kSearchTitle, MessageIcon::Warning);
        return;
    }

    const std::string file = resource_file();
    // add_vxi11_sections reports the names added, the names already present and an error text; on
    // error, the message offers a section for the first chosen address as an example.
    const ResourceFileAddition result = add_vxi11_sections(file, chosen);
    if (!result.error.empty()) {
        network_dialogs_->message(
            QStringLiteral("The resource file %1 was not changed: %2. Check the file, or write "
                           "a section for each instrument into it by hand, for example:\n\n%3")
                .arg(shown(file), shown(result.error),
                     QString::fromStdString(vxi11_section_text(chosen.front())).trimmed()),
            kSearchTitle, MessageIcon::Warning);
        return;
    }
    // The running layer serves the new sections from now on, as it would after a restart.
    std::string sections;
    for (const std::string& address : chosen) {
        sections += vxi11_section_text(address);
    }
    std::vector<visa::ResourceEntry> entries =
        visa::parse_resources(IniFile::parse(sections)).entries;
    std::erase_if(entries, [&](const visa::ResourceEntry& entry) {
        return std::none_of(result.added.begin(), result.added.end(), [&](const std::string& name) {
            return equal_ignoring_case(name, entry.name);
        });
    });
    network_.builtin->add_resources(std::move(entries));
    // Discovery runs again, so the new instruments with a scanner card appear in the list to tick.
    refresh();

    // The message lists the names added and, in a separate paragraph, the names already present.
    QString text;
    if (!result.added.empty()) {
        text = QStringLiteral(
                   "Added to the resource file %1:%2\n\nThe instrument list has been "
                   "refreshed: each of them with a scanner card is listed there to "
                   "tick.")
                   .arg(shown(file), name_lines(result.added));
    }
    if (!result.present.empty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                QStringLiteral("Already in the resource file %1, so not added again:%2")
                    .arg(shown(file), name_lines(result.present));
    }
    network_dialogs_->message(text, kSearchTitle, MessageIcon::Information);
    // Focus returns to the instrument list only if the window still exists after the message box.
    if (alive) {
        grid_->setFocus();
    }
}

void ConnectForm::item_changed(QTableWidgetItem* item) {
    // Changes made while the list is being built, and changes in other columns, are not user
    // ticks.
    if (showing_ || item->column() != kCheckColumn) {
        return;
    }
    // The item's row is the controller's row index, since show_listing builds rows in the
    // controller's order.
    controller_.set_ticked(item->row(), item->checkState() == Qt::Checked);
}

void ConnectForm::ok_clicked() {
    accepted_with_ok_ = true;
    accept();  // hides the window and ends a modal exec(); the caller binds
}

void ConnectForm::reject() {
    // Clears the flag, so a cancel never reads as OK even after an earlier OK.
    accepted_with_ok_ = false;
    QDialog::reject();
}

void ConnectForm::closeEvent(QCloseEvent* event) {
    // The close box is a cancel: nothing is bound.
    reject();
    event->accept();
}

}  // namespace quillon
