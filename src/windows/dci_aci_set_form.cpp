/*
 * Builds a small fixed-size dialog with two edit boxes, filled from a channel's shunt resistance
 * and current offset, and writes both back into that channel setting when SET is pressed. The
 * constructor lays out the labels, boxes, formula caption and button in a grid, then centres the
 * window on the primary screen. set_clicked checks the resistance first: on bad input it shows a
 * message through the shared dialogs object and stores nothing; otherwise it stores both values
 * and accepts.
 */
#include "windows/dci_aci_set_form.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "platform/dialogs.h"
#include "scan/decimal_text.h"
#include "scan/settings_model.h"

namespace quillon {

DciAciSetForm::DciAciSetForm(ChannelSetting& channel, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), channel_(channel), dialogs_(dialogs) {
    setObjectName(QStringLiteral("DCI_ACI_SET"));
    // A fixed dialog without title text or buttons other than the close box; as a child
    // of its owner it stays out of the task bar.
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAccessibleName(QStringLiteral("DCI , ACI"));
    if (parent != nullptr) {
        setWindowIcon(parent->window()->windowIcon());
    }

    auto label = [this](const QString& text, const char* name) {
        auto* shown = new QLabel(text, this);
        shown->setObjectName(QString::fromLatin1(name));
        return shown;
    };
    auto box = [this](const char* name, const QString& accessible, double value) {
        auto* edit = new QLineEdit(decimal_text(value), this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(accessible);
        return edit;
    };

    QLabel* r_label = label(QStringLiteral("R ="), "R_Label");
    ohm_set_ = box("ohm_set", QStringLiteral("R ="), channel_.shunt_ohms);
    r_label->setBuddy(ohm_set_);
    QLabel* i_label = label(QStringLiteral("I ="), "I_Label");
    curr_set_ = box("curr_set", QStringLiteral("I ="), channel_.current_offset);
    i_label->setBuddy(curr_set_);

    set_button_ = new QPushButton(QStringLiteral("SET"), this);
    set_button_->setObjectName(QStringLiteral("SET_Button"));
    set_button_->setDefault(true);
    connect(set_button_, &QPushButton::clicked, this, &DciAciSetForm::set_clicked);

    auto* layout = new QGridLayout(this);
    layout->addWidget(r_label, 0, 0);
    layout->addWidget(ohm_set_, 0, 1);
    layout->addWidget(label(QStringLiteral("(Ohm )"), "Ohm_Label"), 0, 2);
    layout->addWidget(i_label, 0, 3);
    layout->addWidget(curr_set_, 0, 4);
    layout->addWidget(label(QStringLiteral("( A ) Offset"), "A_Label"), 0, 5);
    layout->addWidget(
        label(QStringLiteral("DCI , ACI = ( Measurement Volt / R ) + Offset"), "Formula_Label"), 1,
        0, 1, 6, Qt::AlignCenter);
    layout->addWidget(set_button_, 2, 0, 1, 6);
    // SetFixedSize pins the dialog to the layout's size hint, and activate() runs the layout now,
    // so rect() already has its final size when the window is centred below.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Moves the dialog so its centre meets the centre of the screen's usable area; without a
        // primary screen the window keeps its default position.
        move(available.center() - rect().center());
    }
}

void DciAciSetForm::set_clicked() {
    const double ohms = decimal_value(ohm_set_->text());
    // The negated comparison also rejects NaN, since NaN > 0 is false; infinity passes that test
    // and is caught by isfinite. On rejection the dialog stays open and the channel keeps its old
    // values.
    if (!(ohms > 0.0) || !std::isfinite(ohms)) {
        dialogs_.message(QStringLiteral("Please key a number (>0)."));
        return;
    }
    const double offset = decimal_value(curr_set_->text());
    channel_.shunt_ohms = ohms;
    // A non-finite offset is stored as 0.0 rather than refused; only the resistance can block SET.
    channel_.current_offset = std::isfinite(offset) ? offset : 0.0;
    accept();
}

}  // namespace quillon
