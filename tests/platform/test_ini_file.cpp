/*
 * Tests IniFile, the parser of bracketed sections and key = value lines. It keeps sections and
 * entries in file order, duplicates included. It drops comment lines, entries before any section,
 * lines without an equals sign, inline comments preceded by a blank, surrounding blanks, carriage
 * returns and a leading UTF-8 byte order mark. Lookup ignores case and takes the first match, and
 * load() gives no value for a file that cannot be read.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace quillon {
namespace {

TEST(IniFile, ReadsSectionsAndKeysInFileOrder) {
    const IniFile file = IniFile::parse(
        "; leading comment\n"
        "# another comment\n"
        "orphan = before any section\n"
        "\n"
        "[USB0::0x1AB1::0x0C94::SIM2001::INSTR]\n"
        "kind = simulated        ; simulated | socket\n"
        "  model=TM-620A  \n"
        "serial = SIM2001 # inline hash comment\n"
        "not an entry\n"
        "[ GPIB0::22::INSTR ]   ; trailing comment\r\n"
        "address = 127.0.0.1:5025\r\n"
        "empty =\r\n"
        "[Scaner Card]\n"
        "ScanerCard=3\n");

    // Three sections, not four: the orphan entry before the first bracket makes no section of its
    // own.
    ASSERT_EQ(file.sections().size(), 3u);
    const auto& first = file.sections()[0];
    EXPECT_EQ(first.name, "USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    // "not an entry" has no equals sign and is dropped. "; simulated | socket" goes because a
    // blank precedes the semicolon, and "  model=TM-620A  " is trimmed on both sides.
    ASSERT_EQ(first.entries.size(), 3u);
    EXPECT_EQ(first.entries[0].key, "kind");
    EXPECT_EQ(first.entries[0].value, "simulated");
    EXPECT_EQ(first.entries[1].key, "model");
    EXPECT_EQ(first.entries[1].value, "TM-620A");
    EXPECT_EQ(first.entries[2].value, "SIM2001");

    const auto& second = file.sections()[1];
    // Blanks inside the brackets are trimmed, and the comment after the closing bracket is
    // ignored.
    EXPECT_EQ(second.name, "GPIB0::22::INSTR");
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].value, "127.0.0.1:5025");  // no carriage return left
    // An equals sign with nothing after it gives an entry with an empty value, not a missing one.
    EXPECT_EQ(second.entries[1].value, "");

    EXPECT_EQ(file.sections()[2].name, "Scaner Card");
    EXPECT_EQ(file.value("Scaner Card", "ScanerCard"), "3");
}

TEST(IniFile, LooksUpWithoutRegardToCaseAndTakesTheFirstOccurrence) {
    const IniFile file = IniFile::parse(
        "[Scan Type]\nScanType=SCAN\nScanType=STEP\n"
        "[scan type]\nScanType=other\n");

    // Case is ignored in both section and key. The first ScanType of the first matching section
    // wins, so "STEP" and "other" are never returned.
    EXPECT_EQ(file.value("SCAN TYPE", "scantype"), "SCAN");
    EXPECT_EQ(file.section("scan TYPE"), &file.sections()[0]);
    EXPECT_EQ(file.sections().size(), 2u);  // both listed, in order
    EXPECT_EQ(file.value("Scan Type", "Missing"), std::nullopt);
    EXPECT_EQ(file.value("Missing", "ScanType"), std::nullopt);
    EXPECT_EQ(file.section("Missing"), nullptr);
}

TEST(IniFile, CommentMarksInsideValuesNeedABlankBeforeThem) {
    // Traced: "x;y" has no blank before ';' and stays whole. In "x ;y" the blank cuts it to "x".
    // "#x" keeps its mark because nothing precedes it. A tab counts as a blank, so "x\t#y" gives
    // "x".
    const IniFile stripped = IniFile::parse("[s]\na=x;y\nb=x ;y\nc=#x\nd=x\t#y\n");
    EXPECT_EQ(stripped.value("s", "a"), "x;y");
    EXPECT_EQ(stripped.value("s", "b"), "x");
    EXPECT_EQ(stripped.value("s", "c"), "#x");
    EXPECT_EQ(stripped.value("s", "d"), "x");

    // Files whose values may carry such text keep them whole.
    const IniFile kept =
        IniFile::parse("[s]\nb=x ;y\n; whole-line comment\n", IniFile::InlineComments::Keep);
    EXPECT_EQ(kept.value("s", "b"), "x ;y");
    EXPECT_EQ(kept.sections()[0].entries.size(), 1u);
}

TEST(IniFile, ValueMayContainEqualsSignsAndByteOrderMarkIsSkipped) {
    // The line is split at its first equals sign only, so the value "a=b" stays whole and the key
    // keeps its parentheses.
    const IniFile file = IniFile::parse("\xEF\xBB\xBF[s]\nFunction(0) = a=b\n");
    ASSERT_EQ(file.sections().size(), 1u);
    EXPECT_EQ(file.value("s", "Function(0)"), "a=b");
}

TEST(IniFile, LoadsAFileAndReportsAMissingOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("setup.ini").toStdString();
    {
        // Binary mode writes the CR LF line ends as they are, so load() must strip the carriage
        // returns itself.
        std::ofstream out(path, std::ios::binary);
        out << "[Channel Count]\r\nChannelCount=20\r\n";
    }
    const std::optional<IniFile> file = IniFile::load(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value("Channel Count", "ChannelCount"), "20");

    // A missing file gives nullopt rather than an empty IniFile, so it is told apart from a file
    // with no sections.
    EXPECT_FALSE(IniFile::load(folder.filePath("missing.ini").toStdString()).has_value());
    EXPECT_FALSE(IniFile::load(folder.path().toStdString()).has_value());  // a folder
}

}  // namespace
}  // namespace quillon
