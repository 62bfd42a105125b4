#pragma once

// An install root with its own shell folders and data root, and a feed folder
// into which launcher components are published with the release builder. The
// feed folder lies in the test web server's served folder, so the same feed is
// reached as a local folder, as a file:/// location and over HTTPS. Shared by
// the launcher installation and the updater tests (which need the `servers`
// fixture).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/pointer_files.h"
#include "distribution/text.h"
#include "distribution/version.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_servers.h"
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

// One way a test reaches the fixture's feed.
struct FeedLocation {
    const char* name;
    std::wstring location;
};

class LauncherReleaseFixture {
public:
    LauncherReleaseFixture()
        : servers_(ServersOr(LoadTestServers(), temp_.path())),
          served_(servers_),
          root_(temp_ / L"Velmoran Summit"),
          feedRoot_(served_.path()),
          shortcutRoot_(L"VELMO_QA_SHORTCUT_ROOT", (temp_ / L"shell").native()),
          dataRoot_(L"VELMO_QA_DATA_ROOT", (temp_ / L"data").native()) {
        std::filesystem::create_directories(root_ / L"launcher");
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& feedRoot() const { return feedRoot_; }
    std::filesystem::path feed() const { return feedRoot_ / L"test" / L"active.php"; }
    // The feed as `server` (one of the test servers' addresses) serves it.
    std::wstring FeedUrl(std::wstring_view server) const { return served_.Url(server, L"test/active.php"); }
    const TestServers& servers() const { return servers_; }

    // Every location the trust policy accepts for the one feed folder.
    std::vector<FeedLocation> FeedLocations() const {
        return {{"local folder", feed().native()},
                {"file:/// location", L"file:///" + feed().generic_wstring()},
                {"HTTPS", FeedUrl(servers_.https)}};
    }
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
    // Without the servers (LoadTestServers has recorded the failure) the feed
    // stays inside the temporary folder.
    static TestServers ServersOr(std::optional<TestServers> loaded, const std::filesystem::path& fallback) {
        if (!loaded) {
            loaded.emplace();
            loaded->servedFolder = fallback;
        }
        return *loaded;
    }

    TempFolder temp_;
    TestServers servers_;
    ServedFolder served_;
    std::filesystem::path root_;
    std::filesystem::path feedRoot_;
    ScopedEnvironmentVariable shortcutRoot_;
    ScopedEnvironmentVariable dataRoot_;
};

}  // namespace velmo::test
