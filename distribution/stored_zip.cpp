#include "distribution/stored_zip.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "distribution/text.h"
#include "distribution/unique_handle.h"

namespace velmo::distribution {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The end record plus the longest comment its 16-bit length can announce.
constexpr std::uint64_t kLongestFooter = kEndRecordSize + 65535;
constexpr std::size_t kCopyChunk = 262144;
// Bits 3 (sizes in a data descriptor) and 11 (UTF-8 name) are the only ones
// allowed: every other bit means encryption, patching or an unknown layout.
constexpr std::uint16_t kRefusedFlags = 0xF7F7;

std::uint16_t Read16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t Read32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

struct EndRecord {
    std::uint16_t thisDisk = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
};

// The end record nearest the end of `window` (the file's last bytes) whose
// comment length reaches exactly to the end; a signature inside a comment
// counts only when it passes that test too.
std::optional<EndRecord> FindEndRecord(const unsigned char* window, std::size_t size) {
    if (size < kEndRecordSize) {
        return std::nullopt;
    }
    for (std::size_t start = size - kEndRecordSize;; --start) {
        const unsigned char* record = window + start;
        if (Read32(record) == kEndSignature && Read16(record + 20) == size - start - kEndRecordSize) {
            EndRecord end;
            end.thisDisk = Read16(record + 4);
            end.directoryDisk = Read16(record + 6);
            end.entriesOnDisk = Read16(record + 8);
            end.totalEntries = Read16(record + 10);
            end.directorySize = Read32(record + 12);
            end.directoryOffset = Read32(record + 16);
            return end;
        }
        if (start == 0) {
            return std::nullopt;
        }
    }
}

// ZIP64 packages carry 0xFFFFFFFF in the offset and size, which fails the
// bound test; no ZIP64 record is ever looked for.
bool IsSingleDiskEndRecord(const EndRecord& end, std::uint64_t packageSize) {
    return end.thisDisk == 0 && end.directoryDisk == 0 && end.entriesOnDisk == end.totalEntries &&
           static_cast<std::uint64_t>(end.directoryOffset) + end.directorySize <= packageSize;
}

// Positioned reads from the package; a read that fails counts as a short one.
class PackageReader {
public:
    bool Open(const std::filesystem::path& package) {
        file_.reset(::CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        return file_.valid();
    }

    std::optional<std::uint64_t> Size() const {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file_.get(), &size) == FALSE || size.QuadPart < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    // Bytes read from `offset`, fewer than `count` at the end of the file.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
        std::size_t total = 0;
        while (total < count) {
            OVERLAPPED position{};
            const std::uint64_t at = offset + total;
            position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            position.OffsetHigh = static_cast<DWORD>(at >> 32);
            const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
            DWORD got = 0;
            if (::ReadFile(file_.get(), static_cast<unsigned char*>(buffer) + total, asked, &got,
                           &position) == FALSE ||
                got == 0) {
                break;
            }
            total += got;
        }
        return total;
    }

private:
    UniqueFileHandle file_;
};

// The path as Windows normalises it (made absolute, "." and ".." applied,
// trailing dots and spaces trimmed, device names turned into device paths);
// empty when Windows refuses it. The first call asks for the size, the
// second fills the text.
std::optional<std::wstring> FullPathName(const std::wstring& path) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    full.resize(written);
    return full;
}

// The full path of `target` when it lies strictly inside `destination` after
// Windows has normalised both; a device name (CON, NUL, COM1.txt) or a name
// that trimming turns into something else is refused here, so nothing is
// ever written outside the destination.
std::optional<std::wstring> ContainedFullPath(const std::wstring& destinationFull,
                                              const std::wstring& target) {
    const std::optional<std::wstring> full = FullPathName(target);
    if (!full) {
        return std::nullopt;
    }
    std::wstring prefix = destinationFull;
    if (prefix.empty() || prefix.back() != L'\\') {
        prefix += L'\\';
    }
    if (full->size() <= prefix.size() || full->compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return full;
}

void CreateFolders(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

enum class CopyResult { Copied, PackageEnded, WriteFailed };

CopyResult CopyEntryData(const PackageReader& reader, std::uint64_t dataStart, std::uint64_t size,
                         HANDLE target, unsigned char* buffer) {
    std::uint64_t copied = 0;
    while (copied < size) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, kCopyChunk));
        if (reader.ReadAt(dataStart + copied, buffer, chunk) != chunk) {
            return CopyResult::PackageEnded;
        }
        DWORD written = 0;
        if (::WriteFile(target, buffer, static_cast<DWORD>(chunk), &written, nullptr) == FALSE ||
            written != chunk) {
            return CopyResult::WriteFailed;
        }
        copied += chunk;
    }
    return CopyResult::Copied;
}

bool Fail(std::wstring& error, std::wstring message) {
    error = std::move(message);
    return false;
}

}  // namespace

bool IsSafePackagePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\' ||
        path.find(':') != std::string_view::npos) {
        return false;
    }
    const std::wstring wide = Utf8ToWide(path);
    std::size_t start = 0;
    while (start <= wide.size()) {
        std::size_t end = wide.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) {
            end = wide.size();
        }
        if (wide.compare(start, end - start, L"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ExtractStoredZip(const std::filesystem::path& package, const std::filesystem::path& destination,
                      std::wstring& error) {
    PackageReader reader;
    if (!reader.Open(package)) {
        return Fail(error, L"Cannot open verified package.");
    }
    const std::optional<std::uint64_t> packageSize = reader.Size();
    const std::size_t windowSize =
        packageSize ? static_cast<std::size_t>(std::min(*packageSize, kLongestFooter)) : 0;
    auto window = std::make_unique<unsigned char[]>(windowSize + 1);
    if (!packageSize || reader.ReadAt(*packageSize - windowSize, window.get(), windowSize) != windowSize) {
        return Fail(error, L"Cannot read ZIP directory footer.");
    }
    const std::optional<EndRecord> end = FindEndRecord(window.get(), windowSize);
    window.reset();
    if (!end) {
        return Fail(error, L"ZIP end-of-directory record is missing.");
    }
    if (!IsSingleDiskEndRecord(*end, *packageSize)) {
        return Fail(error, L"Multi-disk or ZIP64 packages are not supported.");
    }

    CreateFolders(destination);
    if (end->totalEntries == 0) {
        return true;
    }
    // A destination Windows cannot normalise is compared as given; the entry
    // paths built under it meet the same refusal and are not extracted.
    const std::wstring destinationFull = FullPathName(destination.native()).value_or(destination.native());
    auto buffer = std::make_unique<unsigned char[]>(kCopyChunk);
    std::uint64_t position = end->directoryOffset;
    for (unsigned entry = 0; entry < end->totalEntries; ++entry) {
        unsigned char record[kCentralRecordSize] = {};
        const std::size_t fixed = reader.ReadAt(position, record, sizeof(record));
        if (fixed < 4 || Read32(record) != kCentralSignature) {
            return Fail(error, L"ZIP central directory is corrupt.");
        }
        const std::uint16_t flags = Read16(record + 8);
        const std::uint16_t method = Read16(record + 10);
        const std::uint32_t compressedSize = Read32(record + 20);
        const std::uint32_t uncompressedSize = Read32(record + 24);
        if (fixed != sizeof(record) || (flags & kRefusedFlags) != 0 || compressedSize != uncompressedSize ||
            method != 0) {
            return Fail(error, L"Package must use safe stored ZIP entries.");
        }
        const std::uint16_t nameLength = Read16(record + 28);
        const std::uint16_t extraLength = Read16(record + 30);
        const std::uint16_t commentLength = Read16(record + 32);
        const std::uint32_t localOffset = Read32(record + 42);

        std::string name(nameLength, '\0');
        if (reader.ReadAt(position + kCentralRecordSize, name.data(), nameLength) != nameLength ||
            !IsSafePackagePath(name)) {
            return Fail(error, L"Package contains an unsafe path.");
        }
        position += kCentralRecordSize + nameLength + extraLength + commentLength;

        unsigned char local[kLocalHeaderSize] = {};
        if (reader.ReadAt(localOffset, local, 4) != 4 || Read32(local) != kLocalSignature) {
            return Fail(error, L"ZIP local entry is corrupt.");
        }
        if (reader.ReadAt(static_cast<std::uint64_t>(localOffset) + 4, local + 4, kLocalHeaderSize - 4) !=
            kLocalHeaderSize - 4) {
            return Fail(error, L"ZIP local entry header is truncated.");
        }
        const std::uint64_t dataStart = static_cast<std::uint64_t>(localOffset) + kLocalHeaderSize +
                                        Read16(local + 26) + Read16(local + 28);

        // The name's own separators stay; a name that is not UTF-8 names the
        // destination itself and so can be neither created nor written.
        const std::wstring wideName = Utf8ToWide(name);
        const std::wstring target =
            wideName.empty() ? destination.native() : (destination / wideName).native();
        const std::optional<std::wstring> full = ContainedFullPath(destinationFull, target);
        if (name.back() == '/' || name.back() == '\\') {
            if (full) {
                CreateFolders(*full);
            }
            continue;
        }
        if (!full) {
            return Fail(error, L"Cannot extract package file: " + target);
        }
        CreateFolders(std::filesystem::path(*full).parent_path());
        UniqueFileHandle output(::CreateFileW(full->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!output.valid()) {
            return Fail(error, L"Cannot extract package file: " + target);
        }
        switch (CopyEntryData(reader, dataStart, compressedSize, output.get(), buffer.get())) {
            case CopyResult::PackageEnded:
                return Fail(error, L"Package ended during extraction.");
            case CopyResult::WriteFailed:
                return Fail(error, L"Package extraction write failed.");
            case CopyResult::Copied:
                break;
        }
        // An error that shows only on closing is left to the payload check.
    }
    return true;
}

}  // namespace velmo::distribution
