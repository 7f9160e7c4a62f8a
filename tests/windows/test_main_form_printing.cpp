// "Printer" tells the operator when nothing could be printed.

#include <gtest/gtest.h>

#include <QToolButton>
#include <memory>
#include <ostream>

#include "support/main_form_harness.h"
#include "support/scripted_printer.h"
#include "windows/graph_widget.h"

namespace quillon {
namespace {

using testing::ScriptedPrinter;

struct PrintCase {
    const char* name;
    ScriptedPrinter::Kind printer;
    const char* message;  // nullptr: none
    int attempts;
};

void PrintTo(const PrintCase& c, std::ostream* out) {
    *out << c.name;
}

class MainFormPrintingTest : public ::testing::TestWithParam<PrintCase>,
                             protected testing::MainFormHarness {
  protected:
    MainFormPrintingTest() : MainFormHarness({}) {}
};

TEST_P(MainFormPrintingTest, PrintButtonPrintsOrSaysWhyNot) {
    const PrintCase& c = GetParam();
    auto owned = std::make_unique<ScriptedPrinter>(c.printer);
    ScriptedPrinter* printer = owned.get();
    form_->set_printer(std::move(owned));

    auto* button = find<QToolButton>("PrintSet");
    ASSERT_TRUE(button->isEnabled());
    button->click();

    EXPECT_EQ(printer->attempts(), c.attempts);
    if (c.message == nullptr) {
        EXPECT_TRUE(dialogs_.messages().empty());
        ASSERT_EQ(printer->printed().size(), 1U);
        EXPECT_EQ(printer->printed().front().size(), form_->plot()->size());
    } else {
        ASSERT_EQ(dialogs_.messages().size(), 1U);
        const auto& shown = dialogs_.messages().front();
        EXPECT_EQ(shown.text, QString::fromUtf8(c.message));
        EXPECT_EQ(shown.title, QStringLiteral("Quillon"));
        EXPECT_EQ(shown.buttons, MessageButtons::Ok);
        EXPECT_TRUE(printer->printed().empty());
    }
    // Without a printer the plot is left as it was; a print attempt takes its image
    // as the background, as printing does.
    EXPECT_EQ(form_->trend_graph().printed_background(), c.attempts > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, MainFormPrintingTest,
    ::testing::Values(PrintCase{"NoPrinter", ScriptedPrinter::Kind::None,
                                "No printer is available.", 0},
                      PrintCase{"PrinterRefuses", ScriptedPrinter::Kind::Refusing,
                                "The graph could not be printed.", 1},
                      PrintCase{"Prints", ScriptedPrinter::Kind::Printing, nullptr, 1}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
