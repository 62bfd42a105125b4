/*
 * Tests the stored-ZIP extractor and its path check by crafting archives byte by byte and
 * comparing results, messages and files on disk. RefusedPackages builds a table of damaged or
 * unsafe packages, each paired with the exact message it must produce. One test runs every case
 * and compares a Snapshot of the temp folder taken before and after, so that only the destination
 * and its parents may appear. The other tests cover accepted archives, directory entries, files
 * left behind when extraction stops partway, targets that cannot be created, and fixture archives
 * that another test must have produced first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "distribution/atomic_file.h"
#include "distribution/payload.h"
#include "distribution/stored_zip.h"
#include "tests/package/zip_crafting.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::BuildArchive;
using velmo::test::Bytes16;
using velmo::test::Bytes32;
using velmo::test::CraftArchive;
using velmo::test::CraftEntry;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// Every file and folder below `root` with the content of each file, so a
// test can see that nothing appeared or changed outside the destination.
std::map<std::wstring, std::string> Snapshot(const std::filesystem::path& root) {
    // A std::map keeps its keys sorted, so two snapshots compare equal with == only when the same
    // relative paths hold the same content.
    std::map<std::wstring, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Keys are relative to root, so snapshots taken at different times line up. Folders get a
        // marker value, so a new empty folder still shows up as a difference.
        entries[entry.path().lexically_relative(root).native()] =
            entry.is_regular_file() ? dist::ReadFileText(entry.path()) : std::string("<folder>");
    }
    return entries;
}

// A 46-byte central record with the given name length and nothing else set.
std::string BareCentralRecord(std::uint16_t nameLength) {
    // Every field is zero except the signature in bytes 0-3 and the name length at offset 28, so a
    // reader that trusts the length looks for name bytes after the 46-byte record.
    std::string record(46, '\0');
    record.replace(0, 4, Bytes32(0x02014b50));
    record.replace(28, 2, Bytes16(nameLength));
    return record;
}

// An archive whose structure at `offsetFromEnd` bytes before the end of the
// file is `tail`, carried as the end record's comment.
template <typename Point>
std::string WithTail(CraftArchive archive, const std::string& tail, Point point) {
    // The comment is set before the first build, so that build already has its final size. Offsets
    // are fixed-width fields, so pointing them elsewhere leaves the size unchanged.
    archive.comment = tail;
    const auto size = static_cast<std::uint32_t>(BuildArchive(archive).size());
    // With nothing appended, the comment is the last thing written, so it starts at size minus its
    // length. For example, a 3-byte tail in a 60-byte archive starts at 57, and `point` aims a
    // field there.
    point(archive, size - static_cast<std::uint32_t>(tail.size()));
    return BuildArchive(archive);
}

CraftArchive OneFile(CraftEntry entry) {
    CraftArchive archive;
    archive.entries.push_back(std::move(entry));
    return archive;
}

struct RefusedCase {
    const char* what;
    std::string package;
    std::wstring message;  // a leading '*' stands for the destination folder
};

// Cases are grouped by message: a missing end record, an unsupported footer, a corrupt central
// directory, an unsafe entry, an unsafe path, a faulty local header and data that runs past the
// end.
std::vector<RefusedCase> RefusedPackages() {
    const CraftEntry plain{.name = "a.txt", .data = "hello"};
    const std::string valid = BuildArchive(OneFile(plain));
    // The end record is 22 bytes and must end exactly at the end of the file. A shorter file, a
    // truncated one, trailing junk and a comment length that overshoots all give the same message.
    std::vector<RefusedCase> cases = {
        {"empty package", "", L"ZIP end-of-directory record is missing."},
        {"21 bytes", valid.substr(valid.size() - 21), L"ZIP end-of-directory record is missing."},
        {"truncated before its end record", valid.substr(0, valid.size() - 1),
         L"ZIP end-of-directory record is missing."},
        {"bytes appended after the end record", valid + "junk", L"ZIP end-of-directory record is missing."},
        {"comment shorter than announced",
         [&] {
             CraftArchive archive = OneFile(plain);
             archive.comment = "abc";
             // The record announces 5 comment bytes where only 3 exist, so the comment would run
             // past the end of the file.
             archive.commentLength = 5;
             return BuildArchive(archive);
         }(),
         L"ZIP end-of-directory record is missing."},
    };
    // Each change breaks one footer field, and every one of them gets the same message. The last
    // case leaves the offset alone, so offset plus 1000 lies past the end of the file.
    const std::pair<const char*, std::function<void(CraftArchive&)>> footers[] = {
        {"this disk is 1", [](CraftArchive& a) { a.thisDisk = 1; }},
        {"directory on disk 1", [](CraftArchive& a) { a.directoryDisk = 1; }},
        {"records on this disk differ from the total", [](CraftArchive& a) { a.entriesOnDisk = 2; }},
        {"ZIP64 markers in offset and size",
         [](CraftArchive& a) {
             a.directoryOffset = 0xFFFFFFFF;
             a.directorySize = 0xFFFFFFFF;
             a.totalEntries = 0xFFFF;
         }},
        {"directory reaches past the end", [](CraftArchive& a) { a.directorySize = 1000; }},
    };
    for (const auto& [what, change] : footers) {
        CraftArchive archive = OneFile(plain);
        change(archive);
        cases.push_back({what, BuildArchive(archive), L"Multi-disk or ZIP64 packages are not supported."});
    }

    // The footer announces two entries but only one record exists, so reading the second lands on
    // the end record's signature.
    CraftArchive moreThanListed = OneFile(plain);
    moreThanListed.totalEntries = 2;
    cases.push_back({"total larger than the records (meets the end record)", BuildArchive(moreThanListed),
                     L"ZIP central directory is corrupt."});
    cases.push_back({"central signature damaged",
                     BuildArchive(OneFile({.name = "a.txt", .data = "x", .centralSignature = 0x02014b51})),
                     L"ZIP central directory is corrupt."});
    // One entry is announced with the directory offset aimed at a 3-byte tail, which is too short
    // to hold the 4-byte central signature. The test expects this to count as corrupt.
    cases.push_back({"central record cut to 3 bytes at the end of the file",
                     WithTail(CraftArchive{.totalEntries = 1, .directorySize = 0}, std::string("PK\x01", 3),
                              [](CraftArchive& a, std::uint32_t at) { a.directoryOffset = at; }),
                     L"ZIP central directory is corrupt."});
    // Here the full signature is present but only 5 bytes follow it. The test expects the
    // safe-entries message rather than the corrupt one.
    cases.push_back(
        {"central record cut after its signature",
         WithTail(CraftArchive{.totalEntries = 1, .directorySize = 0}, Bytes32(0x02014b50) + "short",
                  [](CraftArchive& a, std::uint32_t at) { a.directoryOffset = at; }),
         L"Package must use safe stored ZIP entries."});

    // Flag bits 0, 1, 6 and 15, a non-zero method and unequal sizes are each refused. The 0x0808
    // entry in ExtractsWhatTheCentralDirectoryDescribes shows that bits 3 and 11 are accepted.
    const std::pair<const char*, CraftEntry> unsafeEntries[] = {
        {"encrypted (flag bit 0)", {.name = "a.txt", .data = "x", .flags = 0x0001}},
        {"flag bit 1", {.name = "a.txt", .data = "x", .flags = 0x0002}},
        {"strong encryption (flag bit 6)", {.name = "a.txt", .data = "x", .flags = 0x0040}},
        {"flag bit 15", {.name = "a.txt", .data = "x", .flags = 0x8000}},
        {"deflated", {.name = "a.txt", .data = "x", .method = 8}},
        {"compressed and uncompressed sizes differ",
         {.name = "a.txt", .data = "x", .compressedSize = 1, .uncompressedSize = 2}},
    };
    for (const auto& [what, entry] : unsafeEntries) {
        cases.push_back({what, BuildArchive(OneFile(entry)), L"Package must use safe stored ZIP entries."});
    }

    // Parent steps, rooted paths, drive letters, colons, the empty name and UNC paths are all
    // refused. The victim.txt written beside each package would show up in the snapshot if a write
    // escaped the destination.
    for (const char* name :
         {"../x", "a/../b", "a\\..", "/x", "\\x", "C:x", "a:b", "", "..", "..\\victim.txt", "../victim.txt",
          "a/b/../../../victim.txt", "file.txt:stream", "\\\\server\\share\\x"}) {
        cases.push_back({name, BuildArchive(OneFile({.name = name, .data = "evil"})),
                         L"Package contains an unsafe path."});
    }
    cases.push_back({"unsafe directory entry", BuildArchive(OneFile({.name = "../up/"})),
                     L"Package contains an unsafe path."});
    // BareCentralRecord(50) announces a 50-byte name but only 5 bytes follow before the file ends.
    // The test expects this to be reported as an unsafe path.
    cases.push_back(
        {"name cut by the end of the file",
         WithTail(CraftArchive{.totalEntries = 1, .directorySize = 0}, BareCentralRecord(50) + "abcde",
                  [](CraftArchive& a, std::uint32_t at) { a.directoryOffset = at; }),
         L"Package contains an unsafe path."});

    // 0xFFFFF000 points the local header far past the end of any archive built here.
    cases.push_back({"local header beyond the end",
                     BuildArchive(OneFile({.name = "a.txt", .data = "x", .localOffset = 0xFFFFF000})),
                     L"ZIP local entry is corrupt."});
    cases.push_back({"local signature damaged",
                     BuildArchive(OneFile({.name = "a.txt", .data = "x", .localSignature = 0x04034b53})),
                     L"ZIP local entry is corrupt."});
    // A local signature followed by 10 bytes is shorter than the fixed 30-byte local header.
    // Placing it as the comment tail makes the file end inside the header.
    cases.push_back({"local header cut by the end of the file",
                     WithTail(OneFile(plain), Bytes32(0x04034b50) + "0123456789",
                              [](CraftArchive& a, std::uint32_t at) { a.entries[0].localOffset = at; }),
                     L"ZIP local entry header is truncated."});
    // The local size defaults to the central size, so both claim 1,000,000 bytes while only one is
    // stored.
    cases.push_back({"data beyond the end",
                     BuildArchive(OneFile({.name = "a.txt", .data = "x", .compressedSize = 1000000})),
                     L"Package ended during extraction."});
    return cases;
}

}  // namespace

// A '..' element anywhere, rooted, drive or colon-bearing names and the empty path are refused.
// '.' elements, dots inside names, doubled or trailing separators and UTF-8 names are allowed.
TEST(IsSafePackagePath, RefusesRootedDriveStreamAndParentPaths) {
    for (const char* path : {"", "../x", "a/../b", "a\\..", "/x", "\\x", "C:x", "a:b", "..", "a/..", "a/../",
                             "a//..//b", "x/..\\y", "C:\\x", "\\\\server\\share"}) {
        EXPECT_FALSE(dist::IsSafePackagePath(path)) << path;
    }
    for (const char* path : {"a", "a/./b", "..x/y", "x..", "...", "a/", "a\\b", ".", "a//b", "data/ünï.txt",
                             // Not UTF-8: converts to no elements, so the ".." cannot be seen.
                             "\xFF/../x"}) {
        EXPECT_TRUE(dist::IsSafePackagePath(path)) << path;
    }
}

// Each case requires a false result and the exact message. The folder snapshot must also be
// unchanged once out and out\dest entries are dropped, so even a write into the package's own
// folder fails the test.
TEST(ExtractStoredZip, RefusesEachDamageWithItsMessageAndWritesNothingOutside) {
    for (const RefusedCase& item : RefusedPackages()) {
        SCOPED_TRACE(item.what);
        TempFolder temp;
        WriteBytes(temp / L"package.zip", item.package);
        WriteBytes(temp / L"victim.txt", "keep");
        const auto before = Snapshot(temp.path());
        const std::filesystem::path destination = temp / L"out" / L"dest";

        std::wstring error = L"untouched";
        EXPECT_FALSE(dist::ExtractStoredZip(temp / L"package.zip", destination, error));
        EXPECT_EQ(error, item.message);

        // Only the destination (and its parents) may have appeared.
        auto after = Snapshot(temp.path());
        std::erase_if(after, [](const auto& entry) {
            // rfind with position 0 is a prefix test. It drops out\dest and everything under it,
            // plus out itself, which may be created as a parent.
            return entry.first == L"out" || entry.first.rfind(L"out\\dest", 0) == 0;
        });
        EXPECT_EQ(after, before);
    }
}

// Neither a non-ZIP package nor a missing one may leave the destination behind.
TEST(ExtractStoredZip, CreatesNothingBeforeTheFooterIsAccepted) {
    TempFolder temp;
    WriteBytes(temp / L"package.zip", "not a zip");
    std::wstring error;
    EXPECT_FALSE(dist::ExtractStoredZip(temp / L"package.zip", temp / L"dest", error));
    EXPECT_FALSE(std::filesystem::exists(temp / L"dest"));

    EXPECT_FALSE(dist::ExtractStoredZip(temp / L"missing.zip", temp / L"dest", error));
    EXPECT_EQ(error, L"Cannot open verified package.");
    EXPECT_FALSE(std::filesystem::exists(temp / L"dest"));
}

TEST(ExtractStoredZip, EmptyArchiveCreatesOnlyTheDestination) {
    TempFolder temp;
    // With no entries, the archive is just the 22-byte end record.
    WriteBytes(temp / L"package.zip", BuildArchive({}));
    std::wstring error = L"untouched";
    // The missing parents a and b are created together with dest.
    ASSERT_TRUE(dist::ExtractStoredZip(temp / L"package.zip", temp / L"a" / L"b" / L"dest", error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_TRUE(std::filesystem::is_directory(temp / L"a" / L"b" / L"dest"));
    EXPECT_TRUE(std::filesystem::is_empty(temp / L"a" / L"b" / L"dest"));
}

TEST(ExtractStoredZip, ExtractsWhatTheCentralDirectoryDescribes) {
    // 700,000 bytes exceeds two chunks of 262,144 but not three, if copying uses the chunk size
    // seen in DataCutByTheEndLeavesThePartlyWrittenFile.
    std::string large(700000, '\0');  // spans three copy chunks
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The bytes vary with the index, so a chunk copied to the wrong place would not compare
        // equal.
        large[i] = static_cast<char>((i * 7919) >> 3);
    }
    CraftArchive archive;
    archive.entries = {
        {.name = "data/"},
        {.name = "data/large.bin", .data = large},
        {.name = "empty.txt"},
        // Sizes only in the central record, as with a data descriptor.
        {.name = "described.txt", .data = "descriptor", .flags = 0x0808, .localSize = 0},
        {.name = "a/./b.txt", .data = "dot", .centralExtra = "XXextra", .centralComment = "about b"},
        {.name = "..x/y.txt", .data = "dots", .localName = "other-local-name", .localExtra = "local extra"},
        {.name = "dup.txt", .data = "first"},
        {.name = "dup.txt", .data = "second wins"},
        {.name = "over.txt", .data = "new"},
        {.name = "n\xC3\xBC.txt", .data = "utf-8"},
        {.name = "win\\style.txt", .data = "backslash"},
    };
    // A signature in the comment whose length field does not reach the end is
    // passed over for the real record.
    archive.comment = Bytes32(0x06054b50) + std::string(16, '\0') + Bytes16(99) + "tail";

    TempFolder temp;
    WriteBytes(temp / L"package.zip", BuildArchive(archive));
    // over.txt already holds longer content, so reading back only "new" shows the old file was
    // truncated, not partly overwritten.
    WriteBytes(temp / L"dest" / L"over.txt", "old content that is longer");
    std::wstring error = L"untouched";
    ASSERT_TRUE(dist::ExtractStoredZip(temp / L"package.zip", temp / L"dest", error)) << error;
    EXPECT_EQ(error, L"untouched");

    const std::filesystem::path dest = temp / L"dest";
    EXPECT_EQ(dist::ReadFileText(dest / L"data" / L"large.bin"), large);
    EXPECT_TRUE(std::filesystem::is_regular_file(dest / L"empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(dest / L"empty.txt"), 0u);
    EXPECT_EQ(dist::ReadFileText(dest / L"described.txt"), "descriptor");
    EXPECT_EQ(dist::ReadFileText(dest / L"a" / L"b.txt"), "dot");
    EXPECT_EQ(dist::ReadFileText(dest / L"..x" / L"y.txt"), "dots");
    // For duplicate names, the later entry overwrites the earlier one.
    EXPECT_EQ(dist::ReadFileText(dest / L"dup.txt"), "second wins");
    EXPECT_EQ(dist::ReadFileText(dest / L"over.txt"), "new");
    EXPECT_EQ(dist::ReadFileText(dest / L"n\u00FC.txt"), "utf-8");
    // A backslash in a name acts as a folder separator.
    EXPECT_EQ(dist::ReadFileText(dest / L"win" / L"style.txt"), "backslash");
    // The local header's name is never used; only the central directory's name decides the target.
    EXPECT_FALSE(std::filesystem::exists(dest / L"other-local-name"));
}

TEST(ExtractStoredZip, DirectoryEntryCreatesTheFolderButItsLocalHeaderIsStillChecked) {
    TempFolder temp;
    WriteBytes(temp / L"good.zip", BuildArchive(OneFile({.name = "data/sub/"})));
    std::wstring error;
    ASSERT_TRUE(dist::ExtractStoredZip(temp / L"good.zip", temp / L"dest", error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(temp / L"dest" / L"data" / L"sub"));
    EXPECT_TRUE(std::filesystem::is_empty(temp / L"dest" / L"data" / L"sub"));

    // The trailing backslash makes this a directory entry, and its zero local signature must still
    // be rejected.
    WriteBytes(temp / L"bad.zip", BuildArchive(OneFile({.name = "data\\", .localSignature = 0})));
    EXPECT_FALSE(dist::ExtractStoredZip(temp / L"bad.zip", temp / L"dest2", error));
    EXPECT_EQ(error, L"ZIP local entry is corrupt.");
}

// Entries are processed in order: the first is written, the unsafe second stops extraction, and
// the third is never reached. Nothing is rolled back.
TEST(ExtractStoredZip, StopsAtTheFirstBadEntryAndLeavesWhatItWrote) {
    CraftArchive archive;
    archive.entries = {{.name = "first.txt", .data = "1"},
                       {.name = "../second.txt", .data = "2"},
                       {.name = "third.txt", .data = "3"}};
    TempFolder temp;
    WriteBytes(temp / L"package.zip", BuildArchive(archive));
    std::wstring error;
    EXPECT_FALSE(dist::ExtractStoredZip(temp / L"package.zip", temp / L"dest", error));
    EXPECT_EQ(error, L"Package contains an unsafe path.");
    EXPECT_EQ(dist::ReadFileText(temp / L"dest" / L"first.txt"), "1");
    EXPECT_FALSE(std::filesystem::exists(temp / L"dest" / L"third.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp / L"second.txt"));
}

TEST(ExtractStoredZip, DataCutByTheEndLeavesThePartlyWrittenFile) {
    std::string data(300000, 'd');  // the first chunk arrives, the second comes short
    CraftEntry entry{.name = "big.bin", .data = data};
    entry.compressedSize = 600000;
    TempFolder temp;
    WriteBytes(temp / L"package.zip", BuildArchive(OneFile(entry)));
    std::wstring error;
    EXPECT_FALSE(dist::ExtractStoredZip(temp / L"package.zip", temp / L"dest", error));
    EXPECT_EQ(error, L"Package ended during extraction.");
    // Only the first full chunk of 262,144 bytes remains; the short second read adds nothing to
    // the file.
    EXPECT_EQ(std::filesystem::file_size(temp / L"dest" / L"big.bin"), 262144u);
}

TEST(ExtractStoredZip, TargetThatCannotBeCreatedNamesItsPath) {
    TempFolder temp;
    const std::filesystem::path dest = temp / L"dest";
    std::filesystem::create_directories(dest / L"taken");
    const struct {
        std::string name;
        std::wstring target;
    } cases[] = {
        {"taken", dest.native() + L"\\taken"},
        // Not UTF-8: the name converts to nothing and targets the destination itself.
        {"bad\xFF", dest.native()},
        // Device names resolve outside the destination and are never opened.
        {"NUL", dest.native() + L"\\NUL"},
        {"data/con.txt", dest.native() + L"\\data/con.txt"},
    };
    // The expected target is the destination, a backslash, and then the entry name unchanged, so
    // "data/con.txt" keeps its forward slash in the message.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        WriteBytes(temp / L"package.zip", BuildArchive(OneFile({.name = item.name, .data = "x"})));
        std::wstring error;
        EXPECT_FALSE(dist::ExtractStoredZip(temp / L"package.zip", dest, error));
        EXPECT_EQ(error, L"Cannot extract package file: " + item.target);
    }
}

TEST(ExtractStoredZip, ExtractsArchivesMadeByDebianZip) {
    // Made at test time by tests/package/make_debian_zip_fixtures.sh.
    const std::filesystem::path fixtures =
        velmo::test::ProgramFolder().parent_path() / L"fixtures" / L"debian-zip";
    // The test fails with a hint rather than skipping when the fixtures are missing.
    ASSERT_TRUE(std::filesystem::exists(fixtures / L"source"))
        << "run the package_debian_zip_fixtures test first";
    for (const wchar_t* archive : {L"stored.zip", L"piped.zip"}) {
        SCOPED_TRACE(std::filesystem::path(archive).string());
        TempFolder temp;
        std::wstring error;
        ASSERT_TRUE(dist::ExtractStoredZip(fixtures / archive, temp / L"dest", error)) << error;
        // Beyond byte equality, the extracted tree must also pass the payload manifest check.
        EXPECT_TRUE(dist::VerifyPayloadManifest(temp / L"dest", error)) << error;
        EXPECT_TRUE(std::filesystem::is_directory(temp / L"dest" / L"empty-folder"));
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures / L"source")) {
            const auto relative = entry.path().lexically_relative(fixtures / L"source");
            if (entry.is_regular_file()) {
                ++files;
                EXPECT_EQ(dist::ReadFileText(temp / L"dest" / relative), dist::ReadFileText(entry.path()))
                    << relative.string();
            }
        }
        // The source tree holds six regular files; any other count means the fixtures no longer
        // match this test.
        EXPECT_EQ(files, 6u);
    }
}
