#pragma once

// An install root with its own shell folders and data root, and a feed folder
// beside it into which launcher components are published with the release
// builder. Shared by the launcher installation and the updater tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/pointer_files.h"
#include "distribution/text.h"
#include "distribution/version.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace velmo::test {

// The programs a launcher component packs: the stand-in launcher that records
// its start, the real bootstrap, and an updater (any real program will do for
// the library's tests; the updater tests pack the real one).
struct ComponentPrograms {
    std::filesystem::path launcher = ProgramFolder() / L"FakeLauncher.exe";
    std::filesystem::path updater = ProgramFolder() / L"TestGame.exe";
    std::filesystem::path bootstrap = ProgramFolder() / L"VelmoranBootstrap.exe";
};

// How a test reaches the same feed folder. The HTTPS server harness adds its
// "https://localhost:<port>/<channel>/active.php" entry to this list.
struct FeedLocation {
    const char* name;
    std::wstring location;
};

inline std::vector<FeedLocation> LocalFeedLocations(const std::filesystem::path& feedRoot,
                                                    const std::wstring& channel = L"test") {
    const std::filesystem::path feed = feedRoot / channel / L"active.php";
    std::wstring fileLocation = L"file:///" + feed.generic_wstring();
    return {{"local folder", feed.native()}, {"file:/// location", fileLocation}};
}

class LauncherReleaseFixture {
public:
    LauncherReleaseFixture()
        : root_(temp_ / L"Velmoran Summit"),
          feedRoot_(temp_ / L"feed"),
          shortcutRoot_(L"VELMO_QA_SHORTCUT_ROOT", (temp_ / L"shell").native()),
          dataRoot_(L"VELMO_QA_DATA_ROOT", (temp_ / L"data").native()) {
        std::filesystem::create_directories(root_ / L"launcher");
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& feedRoot() const { return feedRoot_; }
    std::filesystem::path feed() const { return feedRoot_ / L"test" / L"active.php"; }
    std::filesystem::path temp(const std::wstring& name) const { return temp_ / name; }
    std::filesystem::path launcherFolder() const { return root_ / L"launcher"; }
    std::filesystem::path staging() const { return launcherFolder() / L"staging"; }
    std::filesystem::path activePointer() const { return launcherFolder() / L"current.json"; }
    std::filesystem::path rollbackPointer() const {
        return launcherFolder() / L"rollback" / L"current.previous.json";
    }
    std::filesystem::path versionFolder(const std::wstring& version) const {
        return launcherFolder() / L"versions" / version;
    }
    std::filesystem::path startMenuShortcut() const {
        return temp_ / L"shell" / L"StartMenu" / L"Programs" / L"VELMORAN SUMMIT" / L"VELMORAN SUMMIT Launcher.lnk";
    }
    std::filesystem::path desktopShortcut() const { return temp_ / L"shell" / L"Desktop" / L"VELMORAN SUMMIT.lnk"; }
    ScopedEnvironmentVariable& shortcutRootVariable() { return shortcutRoot_; }

    // A component folder holding the three programs (those given) and `extras`.
    std::filesystem::path MakeComponent(const std::wstring& name, const ComponentPrograms& programs,
                                        const std::vector<std::pair<std::wstring, std::string>>& extras = {}) const {
        const std::filesystem::path folder = temp_ / L"components" / name;
        std::filesystem::create_directories(folder);
        const std::pair<std::filesystem::path, const wchar_t*> files[] = {
            {programs.launcher, L"VelmoranLauncher.exe"},
            {programs.updater, L"VelmoranUpdater.exe"},
            {programs.bootstrap, L"VelmoranBootstrap.exe"}};
        for (const auto& [source, target] : files) {
            if (!source.empty()) {
                std::filesystem::copy_file(source, folder / target, std::filesystem::copy_options::overwrite_existing);
            }
        }
        for (const auto& [path, content] : extras) {
            WriteBytes(folder / path, content);
        }
        return folder;
    }

    // Publishes a game release whose manifest offers the launcher packed from
    // `component`, or no launcher when `component` is empty.
    PublishedRelease Publish(const std::wstring& launcherVersion, const std::filesystem::path& component,
                             GameRelease release = {}) const {
        std::wstring error;
        if (!component.empty()) {
            const auto packed = PublishLauncherComponent(feedRoot_, "test",
                                                         *distribution::ParseLauncherVersion(launcherVersion),
                                                         component, error);
            EXPECT_TRUE(packed) << distribution::WideToUtf8(error);
            release.launcher = packed;
        }
        auto published = PublishGameRelease(feedRoot_, release, error);
        EXPECT_TRUE(published) << distribution::WideToUtf8(error);
        return published.value_or(PublishedRelease{});
    }

    std::filesystem::path Package(const std::wstring& launcherVersion) const {
        return feedRoot_ / L"test" / L"packages" / (L"launcher-" + launcherVersion + L".zip");
    }

    static std::string Pointer(const std::wstring& version) {
        return distribution::SerializeLauncherPointer(
            {*distribution::ParseLauncherVersion(version), L"versions/" + version});
    }

    // Every ".tmp" file below the launcher folder.
    std::vector<std::filesystem::path> TemporaryFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(launcherFolder())) {
            if (entry.path().extension() == L".tmp") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // The names directly in `folder`, sorted; empty when it does not exist.
    static std::vector<std::wstring> Names(const std::filesystem::path& folder) {
        std::vector<std::wstring> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            names.push_back(entry.path().filename().native());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempFolder temp_;
    std::filesystem::path root_;
    std::filesystem::path feedRoot_;
    ScopedEnvironmentVariable shortcutRoot_;
    ScopedEnvironmentVariable dataRoot_;
};

}  // namespace velmo::test
