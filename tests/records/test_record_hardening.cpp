// Record files made or changed by other tools: schema that would act on stored rows,
// links in place of a file, and what a run writes for a scan without a time text.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::nums_in_row_order;
using testing::RawDb;
using Nums = std::vector<std::optional<std::string>>;

// Fills every channel with a single space and puts a reading only in channel 0, so each scan
// stored here carries one value and blank texts for the rest.
std::array<QString, kRecordChannelCount> readings() {
    std::array<QString, kRecordChannelCount> values;
    values.fill(QStringLiteral(" "));
    values[0] = QStringLiteral("+1.000E-03");
    return values;
}

// Each test gets its own temporary program folder holding an empty "db" folder; any RecordFiles
// built on a FixedFolder of that path creates and opens its files there.
class RecordHardeningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    // Builds db/<name>.mdb, the path where RecordFiles puts a record file; the checks on file
    // presence and rows read through this path.
    QString db_file(const QString& name) const {
        return dir_.filePath(QStringLiteral("db/") + name + QStringLiteral(".mdb"));
    }

    QTemporaryDir dir_;
};

// Each case gets a fresh file with rows 1 and 2, then a piece of schema. Both a direct open and a
// run's open must refuse the file, and the rows must stay exactly as they were.
TEST_F(RecordHardeningTest, FilesWithTriggersOrViewsAreRefusedBeforeAnythingIsStored) {
    const struct {
        const char* name;
        const char* schema;
    } cases[] = {
        {"a trigger that deletes every stored row",
         "CREATE TRIGGER swallow AFTER INSERT ON DATA BEGIN "
         "DELETE FROM DATA WHERE rowid = new.rowid; END"},
        {"a trigger named for the table in lower case",
         "CREATE TRIGGER rewrite BEFORE UPDATE ON data BEGIN SELECT 1; END"},
        {"a trigger on another table",
         "CREATE TABLE notes(x); CREATE TRIGGER t AFTER INSERT ON notes BEGIN "
         "INSERT INTO DATA (NUM) VALUES ('99'); END"},
        {"a view over the rows", "CREATE VIEW latest AS SELECT * FROM DATA"},
    };
    // Numbers the files Record1, Record2 and so on, so no case inherits the schema of the one
    // before.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Record%1").arg(++n);
        const QString path = db_file(name);
        ASSERT_TRUE(RecordDatabase::create(path));
        // The two rows are stored before the schema is added, so the row check at the end shows
        // whether anything deleted, renumbered or added rows.
        add_rows(path, {"1", "2"});
        {
            // The block ends the raw connection before RecordDatabase opens the same file.
            RawDb raw(path);
            // exec answers with an empty text when the statement ran.
            ASSERT_EQ(raw.exec(c.schema), "");
        }

        RecordDatabase db;
        const DbStatus opened = db.open(path);
        EXPECT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().contains(QStringLiteral("triggers or views")))
            << opened.error().toStdString();

        FixedFolder folder(dir_.path());
        RecordFiles run(folder);
        // The file already exists, so create succeeds and leaves it as it is; the refusal has to
        // come from the open.
        ASSERT_EQ(run.create_record_file(0, name), QString());
        EXPECT_NE(run.open_record_file(0), QString()) << "the run does not start on it";
        // Without an open file the append fails, so an insert trigger on DATA never gets a row to
        // act on.
        EXPECT_NE(run.append_scan(0, 1, QStringLiteral("t"), readings()), QString());
        EXPECT_EQ(nums_in_row_order(path), (Nums{"1", "2"}));
    }

    // A table of one's own beside DATA does nothing to the rows and is kept.
    const QString plain = db_file(QStringLiteral("Record9"));
    ASSERT_TRUE(RecordDatabase::create(plain));
    {
        RawDb raw(plain);
        ASSERT_EQ(raw.exec("CREATE TABLE notes(x)"), "");
    }
    RecordDatabase db;
    EXPECT_TRUE(db.open(plain));
}

// A freshly created file and a plain open are enough: the settings belong to the connection, not
// to anything stored in the file.
TEST_F(RecordHardeningTest, ConnectionsDoNotTrustTheFilesSchema) {
    const QString path = db_file(QStringLiteral("Record1"));
    ASSERT_TRUE(RecordDatabase::create(path));
    RecordDatabase db;
    ASSERT_TRUE(db.open(path));
    const auto settings = db.storage_settings();
    ASSERT_TRUE(settings.ok());
    EXPECT_TRUE(settings.value().defensive);
    EXPECT_FALSE(settings.value().trusted_schema);
}

TEST_F(RecordHardeningTest, ALinkInPlaceOfTheFileIsNotFollowedButLinkedFoldersAre) {
    // A record file outside the folder "db" with a link to it inside.
    const QString outside = dir_.filePath(QStringLiteral("outside.mdb"));
    ASSERT_TRUE(RecordDatabase::create(outside));
    // The null number and the gap between 1 and 5 are what a tidy on open would change, so the
    // file behind the link shows whether it was touched.
    add_rows(outside, {"1", std::nullopt, "5"});
    ASSERT_TRUE(QFile::link(outside, db_file(QStringLiteral("Record1"))));

    RecordDatabase db;
    EXPECT_FALSE(db.open(db_file(QStringLiteral("Record1"))));
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    // Create reports no error because something already exists at the path; the refusal comes at
    // open.
    EXPECT_EQ(run.create_record_file(0, QStringLiteral("Record1")), QString());
    EXPECT_NE(run.open_record_file(0), QString());
    EXPECT_EQ(nums_in_row_order(outside), (Nums{"1", std::nullopt, "5"}))
        << "the file behind the link was not tidied";

    // A program folder reached through a link works as any other.
    const QString linked = dir_.filePath(QStringLiteral("program-link"));
    // Here the link is the program folder itself, and the file inside it is a plain file, so the
    // run opens and stores as usual.
    ASSERT_TRUE(QFile::link(dir_.path(), linked));
    FixedFolder through_link(linked);
    RecordFiles linked_run(through_link);
    ASSERT_EQ(linked_run.create_record_file(1, QStringLiteral("Record2")), QString());
    ASSERT_EQ(linked_run.open_record_file(1), QString());
    EXPECT_EQ(linked_run.append_scan(1, 1, QStringLiteral("t"), readings()), QString());
    linked_run.close_record_file(1);
    EXPECT_EQ(nums_in_row_order(db_file(QStringLiteral("Record2"))), (Nums{"1"}));
}

TEST_F(RecordHardeningTest, AScanWithoutATimeTextStoresTheEmptyText) {
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    ASSERT_EQ(run.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(run.open_record_file(0), QString());
    // A null QString and an empty literal are both passed, to show that each is stored as the text
    // "" and neither as NULL.
    ASSERT_EQ(run.append_scan(0, 1, QString(), readings()), QString());
    ASSERT_EQ(run.append_scan(0, 2, QStringLiteral(""), readings()), QString());
    run.close_record_file(0);

    // Read-only, so the check itself cannot change the file.
    RawDb raw(db_file(QStringLiteral("Record1")), SQLITE_OPEN_READONLY);
    using Texts = std::vector<std::optional<std::string>>;
    EXPECT_EQ(raw.column("SELECT Time FROM DATA ORDER BY rowid"), (Texts{"", ""}));
    EXPECT_EQ(raw.column("SELECT typeof(Time) FROM DATA ORDER BY rowid"), (Texts{"text", "text"}));
}

TEST_F(RecordHardeningTest, TheLongestRecordNameMakesAFileAndOneMoreByteIsRefused) {
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    // 'r' takes one byte in UTF-8, so this name has exactly kMaxRecordNameBytes bytes.
    const QString longest(kMaxRecordNameBytes, QLatin1Char('r'));
    ASSERT_EQ(run.create_record_file(0, longest), QString()) << "its temporary name fits too";
    EXPECT_TRUE(QFileInfo(db_file(longest)).isFile());
    ASSERT_EQ(run.open_record_file(0), QString());
    EXPECT_EQ(run.append_scan(0, 1, QStringLiteral("t"), readings()), QString());
    run.close_record_file(0);

    const QString longer = longest + QLatin1Char('r');
    // One byte over the limit is refused at create, and no file is left behind.
    EXPECT_NE(run.create_record_file(1, longer), QString());
    EXPECT_FALSE(QFileInfo::exists(db_file(longer)));
}

}  // namespace
}  // namespace quillon
