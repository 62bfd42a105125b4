/*
 * Checks that ComputeFileSha256 returns an uppercase hex digest of a file's bytes. The sizes
 * tested sit on and just past the 1 MiB read boundary. A file that cannot be opened gives an empty
 * digest and an error that names its path.
 */
#include <gtest/gtest.h>

#include "distribution/sha256.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// A pattern that does not repeat at the 1 MiB read size.
std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Adding i / 4099 shifts the sequence slowly, so the bytes do not repeat every 256
        // positions; e.g. i = 4099 gives (536969 + 1) & 0xFF = 138.
        bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    }
    return bytes;
}

}  // namespace

TEST(ComputeFileSha256, EmptyFile) {
    TempFolder folder;
    WriteBytes(folder / L"empty", "");
    std::wstring error;
    EXPECT_EQ(dist::ComputeFileSha256(folder / L"empty", error),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_TRUE(error.empty());
}

TEST(ComputeFileSha256, FilesAroundTheReadSizeMatchDigestsComputedElsewhere) {
    // Digests computed independently (Python's hashlib) for the same bytes.
    const struct {
        std::size_t size;
        const char* digest;
    } cases[] = {
        {1048576, "D4C88E60F97719D6E1CC624C195E9FE9F166A4C05E0469F6B70CF9C7AFEB5CD7"},
        {1048577, "271081B0F86346FE6EB2B5E0CB64E3518BB4401264C1A55664CAE76BF2FEE8D5"},
        {3158073, "8342CB346AB627A7507F2F3D026ACEC5E6B9D9AC030B7B8659CCEF9CC31F8300"},
    };
    TempFolder folder;
    // The sizes are exactly one read, one read plus a single byte, and 3158073 = 3 × 1048576 +
    // 12345, which is three full reads and a short tail.
    for (const auto& item : cases) {
        const auto path = folder / std::to_wstring(item.size);
        WriteBytes(path, PatternBytes(item.size));
        std::wstring error;
        EXPECT_EQ(dist::ComputeFileSha256(path, error), item.digest) << item.size << " bytes";
    }
}

TEST(ComputeFileSha256, MissingFileNamesThePath) {
    TempFolder folder;
    const auto path = folder / L"нема.bin";
    std::wstring error;
    // A failed open gives an empty digest, and the error carries the full wide path, non-ASCII
    // name included.
    EXPECT_EQ(dist::ComputeFileSha256(path, error), "");
    EXPECT_EQ(error, L"Cannot open file for SHA-256: " + path.wstring());
}
