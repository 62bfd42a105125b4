#pragma once

// Builds ZIP archives byte by byte, with every field open to change, so the
// reader's tests can make exactly the damage they are about.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::test {

struct CraftEntry {
    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    // The central record's sizes; both default to the data's size.
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    // Local header sizes; default to the central ones (0 for data descriptors).
    std::optional<std::uint32_t> localSize;
    std::uint32_t crc = 0xDEADBEEF;  // wrong on purpose: the reader never compares it
    std::string centralExtra;
    std::string centralComment;
    std::string localName;  // defaults to `name`
    std::string localExtra;
    std::optional<std::uint32_t> localOffset;        // replaces where the record points
    std::optional<std::uint32_t> centralSignature;   // replaces 0x02014b50
    std::optional<std::uint32_t> localSignature;     // replaces 0x04034b50
    std::optional<std::uint16_t> centralNameLength;  // replaces the name's length
};

struct CraftArchive {
    std::vector<CraftEntry> entries;
    std::optional<std::uint16_t> thisDisk;
    std::optional<std::uint16_t> directoryDisk;
    std::optional<std::uint16_t> entriesOnDisk;
    std::optional<std::uint16_t> totalEntries;
    std::optional<std::uint32_t> directorySize;
    std::optional<std::uint32_t> directoryOffset;
    std::string comment;
    std::optional<std::uint16_t> commentLength;
    std::string appended;  // bytes after the comment
};

inline void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline std::string Bytes16(std::uint32_t value) {
    std::string out;
    Put16(out, value);
    return out;
}

inline std::string Bytes32(std::uint32_t value) {
    std::string out;
    Put32(out, value);
    return out;
}

// Local headers and data, then the central directory, the end record, its
// comment and any appended bytes.
inline std::string BuildArchive(const CraftArchive& archive) {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const CraftEntry& entry : archive.entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const std::string& localName = entry.localName.empty() ? entry.name : entry.localName;
        const std::uint32_t size = entry.localSize.value_or(
            entry.compressedSize.value_or(static_cast<std::uint32_t>(entry.data.size())));
        Put32(out, entry.localSignature.value_or(0x04034b50));
        Put16(out, 20);
        Put16(out, entry.flags);
        Put16(out, entry.method);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, entry.crc);
        Put32(out, size);
        Put32(out, size);
        Put16(out, static_cast<std::uint32_t>(localName.size()));
        Put16(out, static_cast<std::uint32_t>(entry.localExtra.size()));
        out += localName + entry.localExtra + entry.data;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const CraftEntry& entry = archive.entries[i];
        const auto dataSize = static_cast<std::uint32_t>(entry.data.size());
        Put32(out, entry.centralSignature.value_or(0x02014b50));
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, entry.flags);
        Put16(out, entry.method);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, entry.crc);
        Put32(out, entry.compressedSize.value_or(dataSize));
        Put32(out, entry.uncompressedSize.value_or(entry.compressedSize.value_or(dataSize)));
        Put16(out, entry.centralNameLength.value_or(static_cast<std::uint16_t>(entry.name.size())));
        Put16(out, static_cast<std::uint32_t>(entry.centralExtra.size()));
        Put16(out, static_cast<std::uint32_t>(entry.centralComment.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, entry.localOffset.value_or(offsets[i]));
        out += entry.name + entry.centralExtra + entry.centralComment;
    }
    const auto directorySize = static_cast<std::uint32_t>(out.size() - directoryOffset);
    const auto count = static_cast<std::uint16_t>(archive.entries.size());
    Put32(out, 0x06054b50);
    Put16(out, archive.thisDisk.value_or(0));
    Put16(out, archive.directoryDisk.value_or(0));
    Put16(out, archive.entriesOnDisk.value_or(archive.totalEntries.value_or(count)));
    Put16(out, archive.totalEntries.value_or(count));
    Put32(out, archive.directorySize.value_or(directorySize));
    Put32(out, archive.directoryOffset.value_or(directoryOffset));
    Put16(out, archive.commentLength.value_or(static_cast<std::uint16_t>(archive.comment.size())));
    out += archive.comment + archive.appended;
    return out;
}

}  // namespace velmo::test
