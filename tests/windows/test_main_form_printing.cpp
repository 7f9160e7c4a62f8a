// "Printer" tells the operator when nothing could be printed.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QToolButton>
#include <memory>
#include <ostream>

#include "support/main_form_harness.h"
#include "support/scripted_printer.h"
#include "windows/graph_widget.h"

namespace quillon {
namespace {

using testing::ScriptedPrinter;

// One printer behaviour and what the Print button must lead to: the message text expected (nullptr
// when none may appear), its buttons, and how many times the form asks the printer to print.
struct PrintCase {
    const char* name;
    ScriptedPrinter::Kind printer;
    const char* message;  // nullptr: none
    MessageButtons buttons;
    int attempts;
};

// Lets googletest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const PrintCase& c, std::ostream* out) {
    *out << c.name;
}

class MainFormPrintingTest : public ::testing::TestWithParam<PrintCase>,
                             protected testing::MainFormHarness {
  protected:
    // No resources are passed, because printing the plot needs no bound instrument.
    MainFormPrintingTest() : MainFormHarness({}) {}
};

TEST_P(MainFormPrintingTest, PrintButtonPrintsOrSaysWhyNot) {
    const PrintCase& c = GetParam();
    // The form takes ownership of the printer, so the raw pointer is kept before the move to read
    // its attempts afterwards; it stays valid while `form_` lives.
    auto owned = std::make_unique<ScriptedPrinter>(c.printer);
    ScriptedPrinter* printer = owned.get();
    form_->set_printer(std::move(owned));

    auto* button = find<QToolButton>("PrintSet");
    // Asserted first, because clicking a disabled button does nothing and every check below would
    // then fail for the wrong reason.
    ASSERT_TRUE(button->isEnabled());
    button->click();

    // Expected attempts: NoPrinter 0, PrinterRefuses 1, Prints 1.
    EXPECT_EQ(printer->attempts(), c.attempts);
    if (c.message == nullptr) {
        EXPECT_TRUE(dialogs_.messages().empty());
        ASSERT_EQ(printer->printed().size(), 1U);
        // The one printed page has the plot widget's own size.
        EXPECT_EQ(printer->printed().front().size(), form_->plot()->size());
    } else {
        // Exactly one message, carrying the program's title and the case's buttons.
        ASSERT_EQ(dialogs_.messages().size(), 1U);
        const auto& shown = dialogs_.messages().front();
        EXPECT_EQ(shown.text, QString::fromUtf8(c.message));
        EXPECT_EQ(shown.title, QStringLiteral("Quillon"));
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_TRUE(printer->printed().empty());
    }
    // Without a printer the plot is left as it was; a print attempt takes its image
    // as the background, as printing does.
    EXPECT_EQ(form_->trend_graph().printed_background(), c.attempts > 0);
}

// The lambda turns each case's name into the test's suffix, e.g.
// `Printers/MainFormPrintingTest.PrintButtonPrintsOrSaysWhyNot/NoPrinter`.
INSTANTIATE_TEST_SUITE_P(
    Printers, MainFormPrintingTest,
    ::testing::Values(
        // Yes to saving instead, then Cancel in the file dialog: nothing more is shown.
        PrintCase{"NoPrinter", ScriptedPrinter::Kind::None,
                  "No printer is available. Save the graph as a PDF or PNG file instead?",
                  MessageButtons::YesNo, 0},
        PrintCase{"PrinterRefuses", ScriptedPrinter::Kind::Refusing,
                  "The graph could not be printed.", MessageButtons::Ok, 1},
        PrintCase{"Prints", ScriptedPrinter::Kind::Printing, nullptr, MessageButtons::Ok, 1}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

// Saving the graph: from the question when there is no printer, or from View > Save
// Graph As... A PNG is the plot's picture pixel for pixel; a PDF is one page.
class MainFormSaveGraphTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormSaveGraphTest() : MainFormHarness({}) {}
};

TEST_F(MainFormSaveGraphTest, WithoutAPrinterTheGraphIsSavedAsAPngOrAPdf) {
    form_->set_printer(std::make_unique<ScriptedPrinter>(ScriptedPrinter::Kind::None));
    // The file dialog answers with no extension, so the saved image is then read from `graph.png`.
    const QString png = dir_.filePath(QStringLiteral("graph"));  // ".png" is added
    // The answer and the file are queued before the click, because both dialogs come up during it.
    dialogs_.queue_answer(MessageAnswer::Yes);
    dialogs_.queue_file(png);
    find<QToolButton>("PrintSet")->click();

    QImage saved(png + QStringLiteral(".png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), form_->plot()->size());
    // Both images are brought to RGB32 first, so a difference in pixel format or alpha alone does
    // not fail the comparison.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              form_->plot()->plot_image().convertToFormat(QImage::Format_RGB32));

    // The upper-case extension must still give a PDF, which the `%PDF-` header check below shows.
    const QString pdf = dir_.filePath(QStringLiteral("graph.PDF"));
    dialogs_.queue_file(pdf);
    find<QAction>("Save_Graph_Menu")->trigger();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    // The menu path asks no question, so the no-printer question from the first part stays the
    // only message.
    EXPECT_EQ(dialogs_.messages().size(), 1u) << "only the no-printer question";
}

TEST_F(MainFormSaveGraphTest, NoToTheQuestionSavesNothingAndAFailedSaveSaysWhere) {
    form_->set_printer(std::make_unique<ScriptedPrinter>(ScriptedPrinter::Kind::None));
    dialogs_.queue_answer(MessageAnswer::No);
    find<QToolButton>("PrintSet")->click();
    // Answering No leaves the temporary folder without any file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList()) << "nothing saved";

    // The folders in this path do not exist, so the write has to fail.
    const QString nowhere = dir_.filePath(QStringLiteral("no/such/folder/graph.png"));
    // Cleared so the earlier no-printer question is not counted with the failure message.
    dialogs_.clear_messages();
    dialogs_.queue_file(nowhere);
    find<QAction>("Save_Graph_Menu")->trigger();
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_TRUE(
        dialogs_.messages()[0].text.startsWith(nowhere + QStringLiteral(" could not be written")))
        << dialogs_.messages()[0].text.toStdString();
}

}  // namespace
}  // namespace quillon
