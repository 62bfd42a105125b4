// Placing staged program files: flushed first, and the running program's file
// moved aside instead of replaced. A test program cannot replace its own file,
// so here the running program is only named; the updater's process tests
// replace the file of an updater that really runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/program_file.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// A staged new program beside the old one it is to replace.
struct StagedProgram {
    StagedProgram() {
        WriteBytes(staged, "new program");
        WriteBytes(destination, "old program");
    }

    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().native());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Opens the staged file as another program would.
    dist::UniqueFileHandle Hold(DWORD access, DWORD share) const {
        return dist::UniqueFileHandle(::CreateFileW(staged.c_str(), access, share, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    TempFolder folder;
    std::filesystem::path staged = folder / L"VelmoranUpdater.exe.tmp";
    std::filesystem::path destination = folder / L"VelmoranUpdater.exe";
};

}  // namespace

TEST(RunningExecutablePath, NamesThisTestProgram) {
    EXPECT_EQ(dist::RunningExecutablePath().filename(), L"distribution_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(dist::RunningExecutablePath()));
}

TEST(PlaceStagedProgramFile, ReplacesTheDestinationAndMovesOnlyTheRunningProgramAside) {
    const struct {
        const char* name;
        std::wstring running;  // relative to the folder
        bool movedAside;
    } cases[] = {
        {"another program runs", L"VelmoranBootstrap.exe", false},
        {"the destination runs", L"VelmoranUpdater.exe", true},
        {"the destination runs, named otherwise", L"sub\\..\\VELMORANUPDATER.EXE", true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        StagedProgram program;
        WriteBytes(program.folder / L"VelmoranBootstrap.exe", "another program");
        std::filesystem::create_directories(program.folder / L"sub");

        std::wstring error = L"untouched";
        ASSERT_TRUE(dist::PlaceStagedProgramFile(program.staged, program.destination,
                                                 program.folder / item.running, error))
            << dist::WideToUtf8(error);
        EXPECT_EQ(error, L"untouched");
        EXPECT_EQ(dist::ReadFileText(program.destination), "new program");
        std::vector<std::wstring> names = program.Names();
        ASSERT_EQ(names.size(), item.movedAside ? 4u : 3u);
        EXPECT_EQ(names[0], L"VelmoranBootstrap.exe");
        EXPECT_EQ(names[1], L"VelmoranUpdater.exe");
        if (item.movedAside) {
            const std::wstring& aside = names[2];
            ASSERT_TRUE(aside.starts_with(L"VelmoranUpdater.exe.old-")) << dist::WideToUtf8(aside);
            EXPECT_TRUE(std::all_of(aside.begin() + 24, aside.end(), [](wchar_t c) {
                return c >= L'0' && c <= L'9';
            })) << dist::WideToUtf8(aside);
            EXPECT_EQ(dist::ReadFileText(program.folder / aside), "old program");
        }
        EXPECT_EQ(names.back(), L"sub");
    }
}

// Another program that keeps the staged copy open without letting it be
// moved: the running program goes back to its name.
TEST(PlaceStagedProgramFile, RunningProgramGoesBackWhenTheNewOneCannotBePlaced) {
    StagedProgram program;
    const dist::UniqueFileHandle holder = program.Hold(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(holder.valid());

    std::wstring error;
    EXPECT_FALSE(
        dist::PlaceStagedProgramFile(program.staged, program.destination, program.destination, error));
    EXPECT_EQ(error, L"Atomic rename failed: " + dist::FormatWindowsError(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(dist::ReadFileText(program.destination), "old program");
    EXPECT_EQ(program.Names(),
              (std::vector<std::wstring>{L"VelmoranUpdater.exe", L"VelmoranUpdater.exe.tmp"}));
}

// Wine cannot make FlushFileBuffers itself fail; a staged copy that another
// program is writing to cannot be opened for the flush, which takes the same
// road: nothing is moved, the destination keeps its program.
TEST(PlaceStagedProgramFile, StagedCopyThatCannotBeFlushedIsNotPlaced) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "not running");
        StagedProgram program;
        const dist::UniqueFileHandle writer =
            program.Hold(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_TRUE(writer.valid());

        std::wstring error;
        EXPECT_FALSE(dist::PlaceStagedProgramFile(program.staged, program.destination,
                                                  running ? program.destination : std::filesystem::path(),
                                                  error));
        EXPECT_EQ(error, L"Cannot flush staged program file: " + program.destination.native() + L": " +
                             dist::FormatWindowsError(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(dist::ReadFileText(program.destination), "old program");
        EXPECT_EQ(program.Names(),
                  (std::vector<std::wstring>{L"VelmoranUpdater.exe", L"VelmoranUpdater.exe.tmp"}));
    }
}

TEST(FlushFileToDisk, FlushesAWrittenFileAndNamesAMissingOne) {
    TempFolder folder;
    WriteBytes(folder / L"program.exe", "bytes");
    std::wstring error = L"untouched";
    EXPECT_TRUE(dist::FlushFileToDisk(folder / L"program.exe", error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(dist::ReadFileText(folder / L"program.exe"), "bytes");

    EXPECT_FALSE(dist::FlushFileToDisk(folder / L"missing.exe", error));
    EXPECT_EQ(error, dist::FormatWindowsError(ERROR_FILE_NOT_FOUND));
}
