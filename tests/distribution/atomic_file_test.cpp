/*
 * Tests reading files whole and writing them through a temporary sibling that is then renamed over
 * the target. Reads return the bytes as stored and give an empty string for a missing file. A
 * successful write leaves no temporary file and does not touch the error text. A failed write
 * reports a fixed prefix followed by the formatted Windows error, and the old target content
 * stays.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "distribution/atomic_file.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

TEST(ReadFileText, ReturnsEveryByteUnchanged) {
    TempFolder folder;
    // The length 8 keeps the embedded NUL, where the pointer-only constructor would stop; the CR
    // LF pair shows that no newline translation happens.
    const std::string bytes("a\r\nb\0c\xEF\xBB\xBF", 8);
    WriteBytes(folder / L"f.bin", bytes);
    EXPECT_EQ(dist::ReadFileText(folder / L"f.bin"), bytes);
}

TEST(ReadFileText, MissingAndEmptyFilesLookAlike) {
    TempFolder folder;
    WriteBytes(folder / L"empty", "");
    EXPECT_EQ(dist::ReadFileText(folder / L"empty"), "");
    // A missing file and an empty one give the same result, so a caller that needs the difference
    // must check existence itself.
    EXPECT_EQ(dist::ReadFileText(folder / L"missing"), "");
}

TEST(WriteFileAtomically, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder / L"a" / L"b" / L"current.json";
    std::wstring error = L"untouched";
    ASSERT_TRUE(dist::WriteFileAtomically(target, "{}\n", error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(dist::ReadFileText(target), "{}\n");
    // The temporary file is the target name with .tmp appended, in the target's folder.
    EXPECT_FALSE(std::filesystem::exists(folder / L"a" / L"b" / L"current.json.tmp"));
}

TEST(WriteFileAtomically, ReplacesExistingContentWhole) {
    TempFolder folder;
    const auto target = folder / L"state.json";
    WriteBytes(target, std::string(4096, 'x'));
    std::wstring error;
    ASSERT_TRUE(dist::WriteFileAtomically(target, "short", error));
    // 4096 bytes become 5, so no tail of the old content survives.
    EXPECT_EQ(dist::ReadFileText(target), "short");
}

TEST(WriteFileAtomically, TargetThatCannotBeReplacedKeepsOldContentAndTemporaryFile) {
    // Another program holds the target open without delete sharing, so the
    // rename is refused (Windows refuses a read-only target the same way;
    // Wine replaces read-only files, so that case cannot be shown here).
    TempFolder folder;
    const auto target = folder / L"current.json";
    WriteBytes(target, "old");
    // Sharing reading but not deletion makes the rename onto this file fail with access denied.
    velmo::distribution::UniqueFileHandle holder(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    std::wstring error;
    EXPECT_FALSE(dist::WriteFileAtomically(target, "new", error));
    EXPECT_EQ(error, L"Atomic rename failed: " + dist::FormatWindowsError(ERROR_ACCESS_DENIED));
    holder.reset();
    EXPECT_EQ(dist::ReadFileText(target), "old");
    // After the refused rename, the new bytes stay in the temporary file and the target keeps the
    // old ones.
    EXPECT_EQ(dist::ReadFileText(folder / L"current.json.tmp"), "new");
}

TEST(WriteFileAtomically, TemporaryFileThatCannotBeCreatedIsReported) {
    TempFolder folder;
    // A folder standing where the temporary file must go.
    std::filesystem::create_directories(folder / L"current.json.tmp");
    std::wstring error;
    EXPECT_FALSE(dist::WriteFileAtomically(folder / L"current.json", "x", error));
    // Only the prefix is fixed, because the rest is system error text; it is converted to UTF-8
    // for the failure message.
    EXPECT_EQ(error.rfind(L"Cannot create atomic temporary file: ", 0), 0u) << dist::WideToUtf8(error);
    EXPECT_FALSE(std::filesystem::exists(folder / L"current.json"));
}

TEST(ReplaceFileAtomically, FailureKeepsSourceAndNamesTheSystemError) {
    TempFolder folder;
    std::wstring error;
    EXPECT_FALSE(dist::ReplaceFileAtomically(folder / L"missing", folder / L"target", error));
    EXPECT_EQ(error, L"Atomic rename failed: " + dist::FormatWindowsError(ERROR_FILE_NOT_FOUND));

    WriteBytes(folder / L"source", "payload");
    ASSERT_TRUE(dist::ReplaceFileAtomically(folder / L"source", folder / L"target", error));
    EXPECT_EQ(dist::ReadFileText(folder / L"target"), "payload");
    // On success the source is moved, not copied.
    EXPECT_FALSE(std::filesystem::exists(folder / L"source"));
}
