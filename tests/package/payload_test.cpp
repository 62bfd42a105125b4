/*
 * Drives VerifyPayloadManifest against a temporary version folder built by MakeVersion, and checks
 * which manifest texts it accepts, which it refuses and the exact error it leaves. A record is an
 * object whose keys come in the order path, size, sha256 and nothing else, wherever it sits in the
 * JSON; other objects are passed over, and files that no record names are never examined. On
 * success the error argument keeps its old value. On failure it holds a fixed message, which for
 * size and hash failures is followed by the file's full path.
 */
#include <gtest/gtest.h>

#include "distribution/payload.h"
#include "distribution/sha256.h"
#include "distribution/text.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

const std::string kHelloSha = "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824";  // "hello"
// Paired with the zero-byte data/empty.bin in records expected to pass, and used as a wrong hash
// for hello.txt in records expected to fail.
const std::string kEmptySha = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// Size is spliced in as raw text, so cases can write leading zeros or values beyond 64 bits; path
// and sha are inserted without any escaping.
std::string Record(const std::string& path, const std::string& size, const std::string& sha) {
    return "{\"path\": \"" + path + "\", \"size\": " + size + ", \"sha256\": \"" + sha + "\"}";
}

// Lets a case give the hash in lower case to show the comparison ignores case; the cast through
// unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A version folder with hello.txt, data/empty.bin and a folder data/sub.
void MakeVersion(const TempFolder& folder, const std::string& manifest) {
    WriteBytes(folder / L"hello.txt", "hello");
    WriteBytes(folder / L"data" / L"empty.bin", "");
    // An empty data/sub lets a record name a folder instead of a file, which must be refused.
    std::filesystem::create_directories(folder / L"data" / L"sub");
    // An empty manifest argument writes no manifest file at all, which the "no manifest" case
    // relies on.
    if (!manifest.empty()) {
        WriteBytes(folder / L"payload-manifest.json", manifest);
    }
}

}  // namespace

TEST(VerifyPayloadManifest, AcceptsRecordsWhereverTheyStand) {
    // Every manifest names hello.txt and, in the first two, data/empty.bin, with matching sizes
    // and hashes. The third also holds three objects naming a file that does not exist: wrong key
    // order, a 65-digit hash and an extra key. Acceptance shows those were skipped rather than
    // checked.
    const std::string manifests[] = {
        // The release tooling's form.
        "{\n  \"files\": [\n    {\n      \"path\": \"hello.txt\",\n      \"size\": 5,\n      \"sha256\": \"" +
            kHelloSha + "\"\n    },\n    " + Record("data/empty.bin", "0", kEmptySha) + "\n  ]\n}\n",
        // Top-level array, lower-case hash, leading zeros, a backslash path.
        "[" + Record("hello.txt", "0005", Lower(kHelloSha)) + "," +
            Record("data\\\\empty.bin", "0", kEmptySha) + "]",
        // Under any key, with objects that are no records passed over in silence.
        "{\"x\": {\"y\": " + Record("hello.txt", "5", kHelloSha) + "}, \"z\": [" +
            "{\"size\": 1, \"path\": \"missing\", \"sha256\": \"" + kHelloSha + "\"}, " +
            "{\"path\": \"missing\", \"size\": 1, \"sha256\": \"" + kHelloSha + "0\"}, " +
            "{\"path\": \"missing\", \"size\": 1, \"sha256\": \"" + kHelloSha + "\", \"extra\": 1}]}",
    };
    for (const std::string& manifest : manifests) {
        SCOPED_TRACE(manifest);
        TempFolder folder;
        MakeVersion(folder, manifest);
        WriteBytes(folder / L"unlisted.bin", "files no record names are not examined");
        // A sentinel shows that success leaves the error argument unmodified.
        std::wstring error = L"untouched";
        EXPECT_TRUE(dist::VerifyPayloadManifest(folder.path(), error));
        EXPECT_EQ(error, L"untouched");
    }
}

TEST(VerifyPayloadManifest, RefusesAtTheFirstFailingRecord) {
    TempFolder probe;
    // In "size beyond 64 bits", 18446744073709551621 is 2^64 + 5, so reading it modulo 2^64 would
    // give 5 and match hello.txt; the expected refusal shows it is treated as a wrong size. In
    // "first failure wins", a passing record, a hash mismatch and an unsafe path come in that
    // order, and only the mismatch is reported.
    const struct {
        const char* what;
        std::string manifest;
        std::wstring message;  // followed by the file's full path when `file` is set
        const wchar_t* file;
    } cases[] = {
        {"no manifest", "", L"Payload file manifest is missing.", nullptr},
        {"no records", "{\"files\": []}", L"Payload manifest has no file records.", nullptr},
        {"keys in another order",
         "[{\"size\": 5, \"path\": \"hello.txt\", \"sha256\": \"" + kHelloSha + "\"}]",
         L"Payload manifest has no file records.", nullptr},
        {"65-digit hash", "[" + Record("hello.txt", "5", kHelloSha + "A") + "]",
         L"Payload manifest has no file records.", nullptr},
        {"parent path", "[" + Record("../hello.txt", "5", kHelloSha) + "]",
         L"Payload manifest contains an unsafe path.", nullptr},
        {"rooted path", "[" + Record("/hello.txt", "5", kHelloSha) + "]",
         L"Payload manifest contains an unsafe path.", nullptr},
        {"drive path", "[" + Record("C:hello.txt", "5", kHelloSha) + "]",
         L"Payload manifest contains an unsafe path.", nullptr},
        {"missing file", "[" + Record("gone.txt", "5", kHelloSha) + "]",
         L"Payload file missing or has wrong size: ", L"gone.txt"},
        {"wrong size", "[" + Record("hello.txt", "6", kHelloSha) + "]",
         L"Payload file missing or has wrong size: ", L"hello.txt"},
        {"a folder", "[" + Record("data/sub", "0", kEmptySha) + "]",
         L"Payload file missing or has wrong size: ", L"data/sub"},
        {"size beyond 64 bits", "[" + Record("hello.txt", "18446744073709551621", kHelloSha) + "]",
         L"Payload file missing or has wrong size: ", L"hello.txt"},
        {"wrong hash", "[" + Record("hello.txt", "5", kEmptySha) + "]", L"Payload SHA-256 mismatch: ",
         L"hello.txt"},
        {"first failure wins",
         "[" + Record("hello.txt", "5", kHelloSha) + "," + Record("data/empty.bin", "0", kHelloSha) + "," +
             Record("../x", "5", kHelloSha) + "]",
         L"Payload SHA-256 mismatch: ", L"data/empty.bin"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        TempFolder folder;
        MakeVersion(folder, item.manifest);
        std::wstring error;
        EXPECT_FALSE(dist::VerifyPayloadManifest(folder.path(), error));
        // With no file, the message stands alone; otherwise the native full path is appended, e.g.
        // "wrong size" expects the size message followed by the folder path joined with hello.txt.
        const std::wstring expected =
            item.file == nullptr ? item.message : item.message + (folder.path() / item.file).native();
        EXPECT_EQ(error, expected);
    }
}

// After one pass, hello.txt is rewritten with five bytes and only one of them changed. The size
// still matches, so only a hash taken from the file on this call can catch it.
TEST(VerifyPayloadManifest, HashesTheFileItFinds) {
    // A manifest written for one content refuses a changed byte of the same size.
    TempFolder folder;
    MakeVersion(folder, "[" + Record("hello.txt", "5", kHelloSha) + "]");
    std::wstring error;
    ASSERT_TRUE(dist::VerifyPayloadManifest(folder.path(), error)) << error;
    WriteBytes(folder / L"hello.txt", "hellO");
    EXPECT_FALSE(dist::VerifyPayloadManifest(folder.path(), error));
    EXPECT_EQ(error, L"Payload SHA-256 mismatch: " + (folder / L"hello.txt").native());
}

TEST(VerifyPayloadManifest, LongRecordsDoNotOverflowTheStack) {
    // A regex engine that recurses per character ended the process here.
    TempFolder folder;
    // The record has 100000 spaces before and after the path key and a 20000-character path. It
    // must still be recognised as a record, so the result is the missing-file error for that path
    // rather than "no file records".
    const std::string longPath(20000, 'p');
    const std::string spaces(100000, ' ');
    MakeVersion(folder, "[{" + spaces + "\"path\"" + spaces + ":\"" + longPath +
                            "\", \"size\": 5, \"sha256\": \"" + kHelloSha + "\"}]");
    std::wstring error;
    EXPECT_FALSE(dist::VerifyPayloadManifest(folder.path(), error));
    EXPECT_EQ(error, L"Payload file missing or has wrong size: " + (folder.path() / longPath).native());
}

TEST(VerifyPayloadManifest, RecordSearchResumesAfterAFalseStart) {
    // The first '{' opens no record (its path would hold a brace), the one
    // inside it does; the last object has a trailing comma and is no record.
    TempFolder folder;
    // substr(1) drops the record's own opening brace, so the '{' inside the outer object's path
    // string becomes its start. The search must retry from that '{' after the outer object fails,
    // rather than skipping past it. The last object ends in ", }" and adds no record.
    MakeVersion(folder, "{\"path\": \"{" + Record("hello.txt", "5", kHelloSha).substr(1) + "\n" +
                            "{ \"path\" : \"hello.txt\" , \"size\" : 5 , \"sha256\" : \"" + kHelloSha +
                            "\" , }");
    std::wstring error = L"untouched";
    // WideToUtf8 makes the wide error printable in the gtest failure output.
    EXPECT_TRUE(dist::VerifyPayloadManifest(folder.path(), error)) << dist::WideToUtf8(error);
}
