/*
 * Holds the central database choices (connection string and bench name), keeps them in the
 * settings file and runs one Shipper with them, passing its status to the window thread; the
 * Central Database dialog edits those choices. CentralDatabaseLink reads the saved choices on
 * construction, and both construction and use call start, which replaces any running Shipper. The
 * dialog's Test runs test_central_database on a thread of its own and posts the result back to the
 * window thread, and Use hands the fields to the link.
 */
#include "windows/central_database_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>

namespace quillon {

namespace {

const QString kConnectionKey = QStringLiteral("central_database/connection");
const QString kBenchKey = QStringLiteral("central_database/bench");

}  // namespace

CentralDatabaseLink::CentralDatabaseLink(QString settings_file, QString db_folder, QObject* parent)
    : QObject(parent), settings_file_(std::move(settings_file)), db_folder_(std::move(db_folder)) {
    // Without a settings file nothing is read or saved, and shipping starts with an empty
    // connection, which means off.
    if (!settings_file_.isEmpty()) {
        const QSettings settings(settings_file_, QSettings::IniFormat);
        connection_ = settings.value(kConnectionKey).toString();
        bench_ = settings.value(kBenchKey).toString();
    }
    if (bench_.isEmpty()) {
        // An empty or unsaved bench name falls back to the host name.
        bench_ = default_bench();
    }
    start();
}

CentralDatabaseLink::~CentralDatabaseLink() = default;

QString CentralDatabaseLink::default_bench() {
    return QSysInfo::machineHostName();
}

QString CentralDatabaseLink::use(const QString& connection, const QString& bench) {
    // An empty connection string is allowed and turns shipping off; only a non-empty one is
    // checked.
    const QString text = connection.trimmed();
    if (!text.isEmpty()) {
        if (const QString problem = connection_text_problem(text); !problem.isEmpty()) {
            return problem;
        }
    }
    const QString name = bench.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral(
            "The bench name is empty. Give this bench a name of its own (the host "
            "name is the default): its readings are kept under it.");
    }
    // The choices are stored only after both checks pass, so a rejected entry leaves the running
    // shipper and the saved settings unchanged.
    connection_ = text;
    bench_ = name;
    if (!settings_file_.isEmpty()) {
        QSettings settings(settings_file_, QSettings::IniFormat);
        settings.setValue(kConnectionKey, connection_);
        settings.setValue(kBenchKey, bench_);
    }
    start();
    return {};
}

void CentralDatabaseLink::start() {
    // The old shipper is destroyed first, which stops and joins its thread, so two shippers never
    // run at once.
    shipper_.reset();
    if (connection_.isEmpty()) {
        status_ = QStringLiteral("Central database: not used");
        emit status_changed(status_);
        return;
    }
    Shipper::Options options;
    options.connection = connection_;
    options.bench = bench_;
    options.db_folder = db_folder_;
    // The state is captured by value, so each posted call owns its copy after the shipper's thread
    // moves on.
    shipper_ = std::make_unique<Shipper>(options, [this](const ShippingState& state) {
        // On the shipper's thread: the window's thread shows it.
        QMetaObject::invokeMethod(
            this, [this, state] { show_state(state); }, Qt::QueuedConnection);
    });
}

void CentralDatabaseLink::show_state(const ShippingState& state) {
    // States still queued after shipping was turned off are dropped, so they do not overwrite the
    // "not used" status.
    if (!shipper_) {
        return;  // a state of a shipper stopped since
    }
    status_ = shipping_status_text(state);
    emit status_changed(status_);
}

CentralDatabaseForm::CentralDatabaseForm(CentralDatabaseLink& link, QWidget* parent)
    : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("Central_Database_Form"));
    setWindowTitle(QStringLiteral("Central Database"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    connection_ = new QLineEdit(link.connection(), this);
    connection_->setObjectName(QStringLiteral("Connection_Text"));
    connection_->setPlaceholderText(QStringLiteral("postgresql://logger@db.lab/measurements"));
    connection_->setMinimumWidth(420);
    bench_ = new QLineEdit(link.bench(), this);
    bench_->setObjectName(QStringLiteral("Bench_Text"));
    form->addRow(QStringLiteral("&Connection string:"), connection_);
    form->addRow(QStringLiteral("&Bench name:"), bench_);
    layout->addLayout(form);
    auto* note = new QLabel(
        QStringLiteral("The password comes from ~/.pgpass or PGPASSWORD, never from here. Every "
                       "stored scan is sent; the local record files stay the first copy."),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("Result_Label"));
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result_->setTextFormat(Qt::PlainText);
    layout->addWidget(result_);
    // Room gained by enlarging goes between the texts and the buttons.
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    test_button_ = buttons->addButton(QStringLiteral("&Test"), QDialogButtonBox::ActionRole);
    test_button_->setObjectName(QStringLiteral("Test_Button"));
    QPushButton* use_button =
        buttons->addButton(QStringLiteral("&Use"), QDialogButtonBox::AcceptRole);
    use_button->setObjectName(QStringLiteral("Use_Button"));
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(test_button_, &QPushButton::clicked, this, &CentralDatabaseForm::test);
    connect(use_button, &QPushButton::clicked, this, &CentralDatabaseForm::use);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CentralDatabaseForm::~CentralDatabaseForm() {
    // A finished test thread still has to be joined before the dialog goes.
    if (tester_.joinable()) {
        tester_.join();
    }
}

void CentralDatabaseForm::test() {
    // A second Test while one is running is ignored.
    if (testing()) {
        return;
    }
    // A finished earlier test thread must be joined before tester_ is assigned again, or assigning
    // to a joinable std::thread would end the program.
    if (tester_.joinable()) {
        tester_.join();
    }
    test_done_ = false;
    test_button_->setEnabled(false);
    show_result(QStringLiteral("Testing…"));
    // The field texts are copied into the thread, so it never touches the widgets; the result
    // comes back through a queued call on the window thread.
    tester_ = std::thread(
        [this, connection = connection_->text().trimmed(), bench = bench_->text().trimmed()] {
            const QString result = test_central_database(connection, bench);
            QMetaObject::invokeMethod(
                this,
                [this, result] {
                    test_done_ = true;
                    test_button_->setEnabled(true);
                    show_result(result);
                },
                Qt::QueuedConnection);
        });
}

void CentralDatabaseForm::use() {
    // The link trims both fields itself and reports the first problem it finds.
    const QString problem = link_.use(connection_->text(), bench_->text());
    if (!problem.isEmpty()) {
        show_result(problem);
        return;
    }
    // Reads the choices back from the link, so the message shows the trimmed values that were
    // actually stored.
    show_result(link_.connection().isEmpty()
                    ? QStringLiteral("Shipping is off: no connection string.")
                    : QStringLiteral("Shipping to %1 as bench \"%2\"; the status bar shows how far "
                                     "it got.")
                          .arg(describe_server(link_.connection()), link_.bench()));
}

QString CentralDatabaseForm::result_text() const {
    return result_->text();
}

void CentralDatabaseForm::show_result(const QString& text) {
    result_->setText(text);
}

}  // namespace quillon
