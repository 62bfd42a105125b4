#pragma once

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/pointer_files.h"
#include "tests/support/test_support.h"

namespace velmo::test {

// An install root laid out as an installer leaves it: the bootstrap in
// launcher\, launcher versions under launcher\versions\, and the pointers.
class LauncherInstallRoot {
public:
    explicit LauncherInstallRoot(const std::wstring& name = L"Velmoran Summit") : root_(folder_ / name) {
        std::filesystem::create_directories(root_ / L"launcher");
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path bootstrap() const { return root_ / L"launcher" / L"VelmoranBootstrap.exe"; }
    std::filesystem::path activePointer() const { return root_ / L"launcher" / L"current.json"; }
    std::filesystem::path rollbackPointer() const {
        return root_ / L"launcher" / L"rollback" / L"current.previous.json";
    }
    std::filesystem::path log() const { return root_ / L"logs" / L"bootstrap.log"; }
    std::filesystem::path versionFolder(const std::wstring& version) const {
        return root_ / L"launcher" / L"versions" / version;
    }
    // Where the stand-in launcher records what it received.
    std::filesystem::path launcherRecord(const std::wstring& version) const {
        return versionFolder(version) / L"launcher-run.txt";
    }

    // Copies the real bootstrap program into launcher\.
    void InstallBootstrap() const {
        std::filesystem::copy_file(ProgramFolder() / L"VelmoranBootstrap.exe", bootstrap(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Puts the recording stand-in launcher into a version folder.
    void InstallLauncher(const std::wstring& version) const {
        std::filesystem::create_directories(versionFolder(version));
        std::filesystem::copy_file(ProgramFolder() / L"FakeLauncher.exe", versionFolder(version) / L"VelmoranLauncher.exe",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A launcher file with arbitrary bytes (a broken download, for instance).
    void PutLauncherBytes(const std::wstring& version, std::string_view bytes) const {
        WriteBytes(versionFolder(version) / L"VelmoranLauncher.exe", bytes);
    }
    void PointActiveTo(const std::wstring& version) const {
        WriteBytes(activePointer(), Pointer(version));
    }
    void PointRollbackTo(const std::wstring& version) const {
        WriteBytes(rollbackPointer(), Pointer(version));
    }
    // The bootstrap log's lines without their timestamps: "Event | details".
    std::vector<std::string> LogEvents() const {
        std::vector<std::string> events;
        for (const std::string& line : SplitLines(distribution::ReadFileText(log()))) {
            events.push_back(line.substr(std::min<std::size_t>(27, line.size())));  // past "timestamp | "
        }
        return events;
    }
    static std::string Pointer(const std::wstring& version) {
        return distribution::SerializeLauncherPointer(
            {*distribution::ParseLauncherVersion(version), L"versions/" + version});
    }

private:
    TempFolder folder_;
    std::filesystem::path root_;
};

}  // namespace velmo::test
