#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>

#include "branding/component_library.h"
#include "branding/emblor_abi.h"
#include "support/scoped_environment.h"

namespace quillon::testing {

// The libraries the build made for these tests (test_libraries.cmake).
inline const std::filesystem::path kEmblor = EMBLOR_LIBRARY;
inline const std::filesystem::path kOtherEmblor = OTHER_EMBLOR_LIBRARY;
inline const std::filesystem::path kBadLogoEmblor = BAD_LOGO_EMBLOR_LIBRARY;
inline const std::filesystem::path kNoClassObject = NO_CLASS_OBJECT_LIBRARY;
inline const std::filesystem::path kClassNotAvailable = CLASS_NOT_AVAILABLE_LIBRARY;
inline const std::filesystem::path kNullClassObject = NULL_CLASS_OBJECT_LIBRARY;
inline const std::filesystem::path kFactoryFails = FACTORY_FAILS_LIBRARY;

inline constexpr EmblorGuid kClass1Id = EMBLOR_CLSID_CLASS1;
inline constexpr EmblorGuid kClass1InterfaceId = EMBLOR_IID_CLASS1;
inline constexpr EmblorGuid kUnknownId = EMBLOR_IID_UNKNOWN;
inline constexpr EmblorGuid kClassFactoryId = EMBLOR_IID_CLASS_FACTORY;
inline constexpr EmblorGuid kPictureId = EMBLOR_IID_PICTURE;

inline QString folder_of(const std::filesystem::path& file) {
    return QString::fromStdString(file.parent_path().string());
}

// Each test runs with a configuration folder of its own, so the component registry
// starts empty and the user's never takes part, and with a folder standing for the
// program's.
class BrandingTest : public ::testing::Test {
  protected:
    std::filesystem::path config_home() const { return config_.path().toStdString(); }
    std::filesystem::path registry() const { return config_home() / "quillon" / "components.ini"; }
    QString program_folder() const { return program_.path(); }

    // Puts a copy of library into the program folder under Emblor's file name.
    void place_beside_program(const std::filesystem::path& library) const {
        const QString target = program_.filePath(QStringLiteral("libemblor.so"));
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(library.string()), target));
    }

    // A copy of library as file `name` in folder `folder` below a folder of the test's
    // own, with the given permissions, for the registry to name. Cut to 1/divisor of its
    // size when divisor is above 1.
    std::filesystem::path library_copy(
        const std::filesystem::path& library, const std::string& folder, const std::string& name,
        std::filesystem::perms folder_permissions = std::filesystem::perms(0755),
        std::filesystem::perms file_permissions = std::filesystem::perms(0755),
        std::uintmax_t divisor = 1) const {
        namespace fs = std::filesystem;
        const fs::path place = fs::path(libraries_.path().toStdString()) / folder;
        fs::create_directories(place);
        const fs::path copy = place / name;
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
        fs::resize_file(copy, fs::file_size(copy) / divisor);
        fs::permissions(copy, file_permissions);
        fs::permissions(place, folder_permissions);
        return copy;
    }

    // Opens library as the program does; fails the test when it cannot.
    static std::unique_ptr<component::ComponentLibrary> open(const std::filesystem::path& library) {
        std::string error;
        auto opened = component::ComponentLibrary::open(library, &error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    // Calls one of the library's registration entry points.
    static EmblorResult call(const component::ComponentLibrary& library, const char* entry) {
        auto* function = reinterpret_cast<EmblorRegisterFn>(library.symbol(entry));
        EXPECT_NE(function, nullptr) << entry;
        return function != nullptr ? function() : EMBLOR_E_FAIL;
    }

  private:
    QTemporaryDir config_;
    QTemporaryDir program_;
    QTemporaryDir libraries_;
    ScopedEnvironment config_variable_{"XDG_CONFIG_HOME", config_.path().toStdString()};
};

}  // namespace quillon::testing
