#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/unique_handle.h"

namespace velmo::test {

// A fresh folder under the temporary folder, removed with everything in it
// when the scope ends.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating its folders.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// The folder of the running test program, where the build puts every program.
std::filesystem::path ProgramFolder();

// The lines of a UTF-8 text with CR LF or LF ends, without the ends.
std::vector<std::string> SplitLines(std::string_view text);

// Bytes of a minimal file that passes the PE header probe.
std::string MinimalPortableExecutableHeader();

struct StartedProcess {
    distribution::UniqueHandle process;
    distribution::UniqueHandle thread;
};

// Starts `executable` with `commandLine` (the whole line, program name
// first) and fails the test when it cannot. Under a loaded machine Wine now
// and then loses a child while it is still setting itself up, before any of
// our code runs, and reports ERROR_INTERNAL_ERROR; such a start is tried
// again, a few times, since it says nothing about the program under test.
std::optional<StartedProcess> StartProcess(const std::filesystem::path& executable, std::wstring commandLine);

struct ProcessResult {
    bool finished = false;  // false when it had to be stopped at the time limit
    DWORD exitCode = 0;
};

// Starts `executable` with `commandLine` (the whole line, program name
// first), waits for it and returns its exit code. A process that outlives
// `limit` is terminated, so no test leaves one behind.
ProcessResult RunProcess(const std::filesystem::path& executable, std::wstring commandLine,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// Waits until `path` exists and reads as non-empty, up to `limit`. Another
// process's rename may still hold the file for a moment after it appears, so
// existence alone does not mean it can be read yet.
bool WaitForFile(const std::filesystem::path& path,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// Deletes `path`, retrying while a program that was just started from it is
// still exiting and holds it; fails the test when it stays held past `limit`.
void RemoveWhenReleased(const std::filesystem::path& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until no running program holds `path` as its image any more (Windows
// lets nobody open a running program's file for writing), without changing
// it; fails the test when it stays held past `limit`.
void WaitUntilReleased(const std::filesystem::path& path,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace velmo::test
