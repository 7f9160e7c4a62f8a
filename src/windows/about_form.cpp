/*
 * Shows the About window: the logo, name, version, rights notice and a clickable web address, plus
 * a note line that appears when the branding library supplied nothing or a library or link problem
 * needs telling. The web address is a LinkLabel that calls open_web_link on a left click released
 * inside it, or on Enter, Return or Space while it has focus; open_web_link hands the link to
 * LinkOpener and uses show_note when that fails. All library texts pass through show_plain, so
 * they are shown as plain text.
 */
#include "windows/about_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <functional>

#include "platform/link_opener.h"

namespace quillon {

namespace {

// 4680 x 3090 twips; the logo box 495 x 495 twips.
constexpr QSize kWindowSize(312, 206);
// The side of the square box that holds the logo, in pixels.
constexpr int kLogoBox = 33;

const QString kMissingNote = QStringLiteral("The branding library Emblor is missing.");
const QString kLinkNote = QStringLiteral("The web link could not be opened.");

// The web address: it acts when clicked, or on Enter, Return or Space while it has the
// keyboard focus (it shows the focus by underlining).
class LinkLabel final : public QLabel {
  public:
    LinkLabel(std::function<void()> activated, QWidget* parent)
        : QLabel(parent), activated_(std::move(activated)) {}

  protected:
    // The press is taken, so the release comes back here.
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the left press is what routes the matching release to this label instead of
        // its parent.
        if (event->button() == Qt::LeftButton) {
            event->accept();
            return;
        }
        QLabel::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the label cancels the click, so pressing and dragging off does
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            activated_();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                activated_();
                return;
            default:
                QLabel::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent* event) override {
        underline(true);
        QLabel::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override {
        underline(false);
        QLabel::focusOutEvent(event);
    }

  private:
    // Underlining changes only this label's own font, and each focus change reverses it.
    void underline(bool on) {
        QFont shown = font();
        shown.setUnderline(on);
        setFont(shown);
    }

    std::function<void()> activated_;
};

// A label showing text exactly as given: a library's text is never read as markup.
void show_plain(QLabel* label, const char* object_name, const QString& text, double point_size,
                bool bold = false) {
    label->setObjectName(QLatin1String(object_name));
    // Plain-text format keeps a library string with angle brackets or entities from being read as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The accessible name follows the shown text so screen readers announce the same words.
    label->setAccessibleName(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(point_size);
    font.setBold(bold);
    label->setFont(font);
}

}  // namespace

About_Form::About_Form(const Branding& branding, LinkOpener& links, QWidget* parent)
    : QDialog(parent), links_(links), web_link_(branding.web_link) {
    setObjectName(QStringLiteral("About_Form"));
    // Only a title bar and a close button, and the window is not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (parent != nullptr) {
        setWindowIcon(parent->window()->windowIcon());
    }
    setWindowTitle(QStringLiteral("About ") + branding.name);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setAccessibleName(QStringLiteral("Logo"));
    logo->setFixedSize(kLogoBox, kLogoBox);
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!branding.logo.isNull()) {
        QPixmap picture = QPixmap::fromImage(branding.logo);
        // Only a larger picture is scaled, keeping its proportions: 66 x 40 becomes 33 x 20, while
        // a 20 x 20 picture is shown as is.
        if (picture.width() > kLogoBox || picture.height() > kLogoBox) {
            picture =
                picture.scaled(kLogoBox, kLogoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        logo->setPixmap(picture);
    }

    auto* name = new QLabel(this);
    show_plain(name, "Label1", branding.name, 13.5, true);
    auto* version = new QLabel(this);
    show_plain(version, "Label2", kAboutVersionText, 12);
    auto* rights = new QLabel(this);
    show_plain(rights, "Label3", branding.rights_notice, 9.75);
    rights->setWordWrap(true);
    // Space for two lines is kept even when the notice is empty or short.
    rights->setMinimumHeight(2 * rights->fontMetrics().lineSpacing());

    auto* address = new LinkLabel([this] { open_web_link(); }, this);
    show_plain(address, "Label4", branding.web_address, 12);
    address->setCursor(Qt::PointingHandCursor);
    QPalette link_colours = address->palette();
    // The address is drawn in the palette's link colour so it looks like a link without rich text.
    link_colours.setColor(QPalette::WindowText, link_colours.color(QPalette::Link));
    address->setPalette(link_colours);
    // With no web link the address cannot take focus, so keys cannot activate it.
    address->setFocusPolicy(branding.web_link.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("Note_Label"));
    note_->setTextFormat(Qt::PlainText);
    note_->setAlignment(Qt::AlignCenter);
    // A refused library's note names its path and the remedy.
    note_->setWordWrap(true);
    // Its line is kept free, so a note appearing later does not crowd the window.
    note_->setMinimumHeight(note_->fontMetrics().lineSpacing());
    QSizePolicy keep_line = note_->sizePolicy();
    // While hidden, the note still keeps its line in the layout.
    keep_line.setRetainSizeWhenHidden(true);
    note_->setSizePolicy(keep_line);
    note_->hide();

    auto* exit = new QPushButton(QStringLiteral("EXIT"), this);
    exit->setObjectName(QStringLiteral("Command1"));
    exit->setAccessibleName(QStringLiteral("EXIT"));
    // As the default button, EXIT also takes Enter when another widget has focus.
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    // Enter right after opening closes the window rather than opening a browser.
    exit->setFocus();

    auto* heading = new QHBoxLayout;
    heading->addWidget(logo, 0, Qt::AlignTop);
    heading->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(version);
    layout->addWidget(rights);
    layout->addWidget(address);
    layout->addWidget(note_);
    layout->addStretch(1);
    layout->addWidget(exit);

    // A refused registered library is told even when the one beside the program served.
    if (!branding.notice.isEmpty()) {
        // The detail shown as a tooltip is the notice itself when the library is available,
        // otherwise the failure text.
        show_note(branding.notice, branding.available() ? branding.notice : branding.failure);
    } else if (!branding.available()) {
        show_note(kMissingNote, branding.failure);
    }
    // The window grows to fit its contents but is never smaller than kWindowSize, and its size is
    // then fixed.
    setFixedSize(sizeHint().expandedTo(kWindowSize));
    if (const QScreen* shown_on = screen()) {
        // Centred on the available area of its screen, leaving out task bars.
        move(shown_on->availableGeometry().center() - rect().center());
    }
}

void About_Form::open_web_link() {
    // With no link, clicks and keys do nothing and no note appears.
    if (web_link_.isEmpty()) {
        return;
    }
    const std::optional<QUrl> link = openable_web_link(web_link_);
    // A link that openable_web_link rejects and one that LinkOpener fails to open both show the
    // same note, with the link as its detail.
    if (!link || !links_.open(*link)) {
        show_note(kLinkNote, web_link_);
    }
}

void About_Form::show_note(const QString& text, const QString& detail) {
    note_->setText(text);
    note_->setAccessibleName(text);
    // The detail goes only into the tooltip, so the note keeps its short main text.
    note_->setToolTip(detail);
    note_->show();
}

}  // namespace quillon
