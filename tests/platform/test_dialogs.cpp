// The real dialogs: whose window a box belongs to, and where file dialogs start.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "support/qt_application.h"

namespace quillon {
namespace {

struct StartCase {
    const char* name;
    QString given;     // relative to the temporary folder when it has no "/"
    bool remembered;   // a folder was kept for the dialog
    QString expected;  // relative to the temporary folder
};
// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class DialogStartPath : public ::testing::TestWithParam<StartCase> {};

TEST_P(DialogStartPath, StartsInTheFolderLastChosenForTheSamePurpose) {
    const StartCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("kept"));
    QDir(dir.path()).mkdir(QStringLiteral("given"));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    // Turns "@x" into the path x inside the temporary folder. Empty paths and paths without "@"
    // are left unchanged.
    auto in_dir = [&](const QString& path) {
        return path.isEmpty() || !path.startsWith(u'@') ? path : dir.filePath(path.mid(1));
    };
    // With no folder remembered, an empty string is passed as the kept folder.
    EXPECT_EQ(dialog_start_path(in_dir(c.given), c.remembered ? kept : QString()),
              in_dir(c.expected));
}

// "@x" stands for the path x in the temporary folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, DialogStartPath,
    ::testing::Values(
        StartCase{"nothing kept, nothing given", {}, false, {}},
        StartCase{"nothing kept: the caller's folder", QStringLiteral("@given"), false,
                  QStringLiteral("@given")},
        StartCase{"nothing given: the kept folder", {}, true, QStringLiteral("@kept")},
        StartCase{"a given folder gives way", QStringLiteral("@given"), true,
                  QStringLiteral("@kept")},
        StartCase{"a suggested name keeps its name", QStringLiteral("SIM 01.ini"), true,
                  QStringLiteral("@kept/SIM 01.ini")},
        StartCase{"a suggested path keeps its name", QStringLiteral("@given/graph.pdf"), true,
                  QStringLiteral("@kept/graph.pdf")}));

TEST(DialogStartPathTest, AKeptFolderThatIsGoneIsPassedOver) {
    // The kept folder does not exist, so the given name is returned unchanged.
    EXPECT_EQ(dialog_start_path(QStringLiteral("x.ini"), QStringLiteral("/nonexistent/quillon")),
              QStringLiteral("x.ini"));
}

TEST(DialogFolderKey, OneKeyPerCaptionSafeForTheSettingsFile) {
    // The space in the caption becomes "_" under the "dialogs/" group.
    EXPECT_EQ(dialog_folder_key(QStringLiteral("Save Record")), u"dialogs/Save_Record");
    EXPECT_NE(dialog_folder_key(QStringLiteral("Save Record")),
              dialog_folder_key(QStringLiteral("Load Record")));
    // `mid(8)` skips the 8 characters of "dialogs/". The "/" in the caption must not add another
    // level to the key.
    EXPECT_FALSE(dialog_folder_key(QStringLiteral("a/b")).mid(8).contains(u'/'));
}

// The box belongs to the window set as owner, and the file dialog starts in the folder
// chosen last for its caption and keeps the folder of the new choice.
TEST(QtDialogsTest, BoxesBelongToTheirOwnerAndFileDialogsRememberTheirFolder) {
    // Widgets need the shared `QApplication` to exist first.
    testing::application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings_file = dir.filePath(QStringLiteral("quillon.ini"));
    QDir(dir.path()).mkdir(QStringLiteral("setups"));
    const QString setups = dir.filePath(QStringLiteral("setups"));

    QWidget main_window;
    QWidget settings_window;
    QtDialogs dialogs(&main_window);
    dialogs.set_settings_file(settings_file);

    QWidget* box_parent = nullptr;
    // A zero-delay timer fires once the box's modal event loop is running. It records the box's
    // parent and then closes the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box_parent = box->parentWidget();
        box->accept();
    });
    {
        // The owner is changed only inside this block. The check after it shows that the main
        // window comes back when the scope ends.
        const DialogOwnerScope owner(dialogs, &settings_window);
        static_cast<Dialogs&>(dialogs).message(QStringLiteral("Setting Complete"));
    }
    EXPECT_EQ(box_parent, &settings_window);
    EXPECT_EQ(dialogs.owner(), &main_window);

    {
        QSettings settings(settings_file, QSettings::IniFormat);
        // Stores the remembered folder under the caption's key, so `save_file` below starts there
        // rather than in the folder of the suggested name.
        settings.setValue(dialog_folder_key(QStringLiteral("Save Record")), setups);
    }
    QString started_in;
    const QString chosen = QDir(dir.path()).filePath(QStringLiteral("tc.ini"));
    // Runs inside the file dialog's loop: it records the start folder, picks `chosen` and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        started_in = dialog->directory().absolutePath();
        dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> path = dialogs.save_file(
        QStringLiteral("Save Record"), QStringLiteral("SIM 01.ini"), QStringLiteral("ini (*.ini)"));
    EXPECT_EQ(started_in, setups);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, chosen);
    const QSettings settings(settings_file, QSettings::IniFormat);
    // After the choice, the key holds the folder of the chosen file, which is the temporary folder
    // and not "setups".
    EXPECT_EQ(settings.value(dialog_folder_key(QStringLiteral("Save Record"))).toString(),
              QDir(dir.path()).absolutePath());
}

}  // namespace
}  // namespace quillon
