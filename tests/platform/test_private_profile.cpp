/*
 * Tests PrivateProfile, which looks up section and key values in INI bytes the way the Windows
 * profile lookup does, and read_ini_value, which reads a file on each call. Names match without
 * regard to case, and the first entry wins. A value loses its surrounding blanks but keeps ';' and
 * '#' text. A missing section or key, like an unreadable file, gives empty text. Values are cut to
 * 254 characters, NUL characters are removed, and bytes that are not valid UTF-8 are read as
 * Latin-1.
 */
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace quillon {
namespace {

using namespace std::string_literals;

TEST(PrivateProfile, LooksUpLikeTheWindowsProfileLookup) {
    const PrivateProfile profile = PrivateProfile::from_bytes(
        "[Scan Count]\r\n"
        "scanCount_Status=1\r\n"
        "scanCount_Status=2\r\n"
        "ScanCount =  25  \r\n"
        "Empty=\r\n"
        "[Offset]\r\n"
        "Offset(0)=1 ; not a comment\r\n"
        "Offset(1)=#2\r\n"
        "[scan count]\r\n"
        "ScanCount=99\r\n");

    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Empty and Missing both give empty text, since value() cannot tell an empty entry from an
    // absent one; contains() below makes that distinction.
    const Case cases[] = {
        {"Scan Count", "scanCount_Status", "1"},  // the first of two entries
        {"SCAN COUNT", "ScanCount_Status", "1"},  // names without regard to case
        {"Scan Count", "ScanCount", "25"},        // blanks around the value dropped
        {"Offset", "Offset(0)", "1 ; not a comment"},
        {"Offset", "Offset(1)", "#2"},
        {"Scan Count", "Empty", ""},
        {"Scan Count", "Missing", ""},
        {"Missing", "ScanCount", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(profile.value(c.section, c.key), QString::fromUtf8(c.value));
    }
    EXPECT_TRUE(profile.contains("scan count", "EMPTY"));
    EXPECT_FALSE(profile.contains("Scan Count", "Missing"));
}

TEST(PrivateProfile, KeepsAtMost254CharactersOfAValue) {
    struct Case {
        const char* name;
        std::string one_character;  // UTF-8
        int expected_utf16_units;
    };
    // The limit counts code points, not UTF-16 units: a character outside the basic plane takes
    // two units, so 254 of them make 508.
    const Case cases[] = {
        {"ASCII", "a", 254},
        {"two-byte UTF-8", "\xC2\xB5", 254},                   // MICRO SIGN
        {"outside the basic plane", "\xF0\x9F\x8C\xA1", 508},  // THERMOMETER, a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string long_value;
        // 300 characters, well past the limit.
        for (int i = 0; i < 300; ++i) {
            long_value += c.one_character;
        }
        const PrivateProfile profile =
            PrivateProfile::from_bytes("[Offset]\nOffset(0)=" + long_value + "\nOffset(1)=x\n");
        const QString value = profile.value("Offset", "Offset(0)");
        EXPECT_EQ(value.size(), c.expected_utf16_units);
        // toUcs4 counts code points, so each case keeps exactly 254.
        EXPECT_EQ(value.toUcs4().size(), 254);
        // What is kept is the start of the value.
        EXPECT_EQ(value, QString::fromStdString(long_value).left(c.expected_utf16_units));
        // The cut value does not run into the next line.
        EXPECT_EQ(profile.value("Offset", "Offset(1)"), u"x");

        const std::string exact(254, 'b');
        // A value of exactly 254 characters is kept whole.
        EXPECT_EQ(PrivateProfile::from_bytes("[S]\nk=" + exact + "\n").value("S", "k").size(), 254);
    }
}

TEST(PrivateProfile, RemovesNulCharacters) {
    const PrivateProfile profile =
        PrivateProfile::from_bytes("[Scan\0 Type]\nScan\0Type=ST\0EP\0\0\n"s);
    // NULs are removed from the section name, the key and the value alike, so the lookup with
    // clean names matches.
    EXPECT_EQ(profile.value("Scan Type", "ScanType"), u"STEP");
    EXPECT_FALSE(profile.value("Scan Type", "ScanType").contains(QChar(u'\0')));
}

TEST(PrivateProfile, ReadsUtf8AndTakesOtherTextAsLatin1) {
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* value;
    };
    // Where the bytes are not valid UTF-8, each byte becomes one Latin-1 character, as in C3 41 E9
    // giving three characters.
    const Case cases[] = {
        {"UTF-8",
         "[Division]\nUnit(0)=\xC2\xB5"
         "A\n",
         u"\u00B5A"},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF[Division]\nUnit(0)=\xC2\xB5"
         "A\n",
         u"\u00B5A"},
        {"Latin-1",
         "[Division]\nUnit(0)=\xB5"
         "A\n",
         u"\u00B5A"},
        {"Latin-1 looking like a cut UTF-8 sequence",
         "[Division]\nUnit(0)=\xC3"
         "A\xE9\n",
         u"\u00C3A\u00E9"},
        {"an overlong UTF-8 form is not UTF-8", "[Division]\nUnit(0)=\xC0\xAF\n", u"\u00C0\u00AF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrivateProfile::from_bytes(c.bytes).value("Division", "Unit(0)"),
                  QString::fromUtf16(c.value));
    }
}

// read_ini_value opens the file on each call, so the rewrite below is seen by the next lookup.
TEST(PrivateProfile, ReadsAFileAnewAndGivesEmptyTextWhenItCannotBeRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("setup.ini")).toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Scaner Card]\r\nScanerCard= 3 \r\n";
    }
    // Names match without regard to case, and " 3 " loses its blanks.
    EXPECT_EQ(read_ini_value("scaner card", "SCANERCARD", path), u"3");
    EXPECT_EQ(read_ini_value("Scaner Card", "Missing", path), u"");

    {
        // trunc replaces the earlier text; plain LF line ends are read as well as CR LF.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[Scaner Card]\nScanerCard=1\n";
    }
    EXPECT_EQ(read_ini_value("Scaner Card", "ScanerCard", path), u"1");

    // A missing file and a folder both give empty text, the same as a missing key.
    EXPECT_EQ(
        read_ini_value("Scaner Card", "ScanerCard", dir.filePath("missing.ini").toStdString()),
        u"");
    EXPECT_EQ(read_ini_value("Scaner Card", "ScanerCard", dir.path().toStdString()), u"");
}

}  // namespace
}  // namespace quillon
