/*
 * Builds update feeds for tests on disk: game and launcher packages, their manifests and the feed
 * entry that points at them. PublishGameRelease fills a sources folder with the test game, version
 * text, given and generated files plus a payload manifest. It then packs that folder into a ZIP
 * with StoredZipWriter, hashes the package and writes the update manifest and feed through
 * RewriteManifest. StoredZipWriter needs Open, then any number of AddDirectory/AddBytes/AddFile
 * calls, then Finish. Each entry is stored uncompressed, and its CRC is patched into the local
 * header once the data is written. Folder listings are sorted and timestamps are fixed, so equal
 * inputs give byte-identical packages.
 */
#include "tests/support/release_builder.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/json_fields.h"
#include "distribution/sha256.h"
#include "distribution/text.h"

namespace velmo::test {
namespace dist = velmo::distribution;
namespace {

// Copy and generation chunk size, 256 KiB; also the buffer size of WriteGeneratedFile.
constexpr std::size_t kChunk = 262144;
constexpr std::uint16_t kVersionNeeded = 20;
// General-purpose flag bit 11, which marks an entry name as UTF-8; it is set only for names with
// non-ASCII bytes.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
// 2025-01-01 00:00:00 in MS-DOS form: fixed so equal inputs give equal packages.
constexpr std::uint16_t kDosTime = 0;
// MS-DOS date fields: year offset 45 in bits 9 to 15, month 1 in bits 5 to 8, day 1 in bits 0 to
// 4, giving 23040 | 32 | 1 = 23073.
constexpr std::uint16_t kDosDate = ((2025 - 1980) << 9) | (1 << 5) | 1;

const std::array<std::uint32_t, 256>& CrcTable() {
    // Built once, on first use, through a function-local static: the usual 256-entry table for the
    // reflected CRC-32 used by ZIP.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> result{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            result[n] = c;
        }
        return result;
    }();
    return table;
}

// Running CRC-32 (start and end with the value 0).
std::uint32_t UpdateCrc(std::uint32_t crc, const char* data, std::size_t size) {
    const auto& table = CrcTable();
    // Inverting on entry and exit lets the result of one call be fed back into the next, so
    // AddFile can hash chunk by chunk and get the same value as a single call over all the bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// ZIP fields are little-endian: Put16 of 0x1234 appends 0x34 then 0x12.
void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string RelativeName(const std::filesystem::path& folder, const std::filesystem::path& file) {
    // generic_wstring gives forward slashes, which ZIP entry names and the payload manifest both
    // use.
    std::string name = dist::WideToUtf8(file.lexically_relative(folder).generic_wstring());
    return name;
}

// Every entry below `folder`, sorted so that equal folders give equal output.
std::vector<std::filesystem::directory_entry> ListTree(const std::filesystem::path& folder,
                                                       std::wstring& error) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code code;
    // The error_code form stops at the first failure instead of throwing; any entries gathered so
    // far are thrown away below.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, code);
         !code && it != std::filesystem::recursive_directory_iterator(); it.increment(code)) {
        entries.push_back(*it);
    }
    if (code) {
        error = L"Cannot list " + folder.native() + L": " + dist::Utf8ToWide(code.message());
        // An empty list is also the result for an empty folder, so callers must check the error
        // text, not the list.
        return {};
    }
    // Ordering by full path puts every folder before its contents, because a prefix sorts first.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().native() < b.path().native(); });
    return entries;
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    // EscapeJsonString supplies only the escaped body; the quotes are added here.
    quoted.append(dist::EscapeJsonString(text));
    quoted.push_back('"');
    return quoted;
}

std::string VersionName(const dist::GameVersion& version, std::uint32_t revision) {
    // The game version plus "-r" and the package revision; revision 3 gives a name ending in
    // "-r3", used for the sources folder, package and manifest.
    return dist::WideToUtf8(dist::FormatGameVersion(version)) + "-r" + std::to_string(revision);
}

bool WriteText(const std::filesystem::path& path, std::string_view text, std::wstring& error) {
    return dist::WriteFileAtomically(path, text, error);
}

}  // namespace

bool StoredZipWriter::Open(const std::filesystem::path& archive, std::wstring& error) {
    std::error_code ignored;
    // A failure here is ignored; the open below then fails and reports the path.
    std::filesystem::create_directories(archive.parent_path(), ignored);
    // Opening for reading and writing with trunc creates or empties the file and lets EndEntry
    // seek back into it.
    file_.open(archive, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    path_ = archive;
    // Clearing the entries lets one writer be reused for a new archive.
    entries_.clear();
    if (!file_) {
        error = L"Cannot create package " + archive.native();
        return false;
    }
    return true;
}

bool StoredZipWriter::BeginEntry(std::string_view name, std::uint64_t size, bool directory,
                                 std::wstring& error) {
    // The local header starts at the current end of the file; its offset is kept for the central
    // directory and for the CRC patch.
    const auto offset = static_cast<std::uint64_t>(file_.tellp());
    // Sizes, offsets, name length and entry count must all fit the classic 32- and 16-bit fields;
    // 0xFFFF in the entry count would itself signal ZIP64.
    if (size > std::numeric_limits<std::uint32_t>::max() ||
        offset > std::numeric_limits<std::uint32_t>::max() || name.size() > 0xFFFF ||
        entries_.size() >= 0xFFFF) {
        error = L"Package would need ZIP64, which the reader refuses.";
        return false;
    }
    // The CRC starts at 0 and is set by the Add method once the data has been written.
    Entry entry{std::string(name), 0, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(offset),
                directory};
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, kVersionNeeded);
    Put16(header, IsAscii(name) ? 0 : kUtf8NameFlag);
    Put16(header, 0);  // stored
    Put16(header, kDosTime);
    Put16(header, kDosDate);
    Put32(header, 0);  // CRC-32, patched by EndEntry
    // Stored entries have equal compressed and uncompressed sizes, and both are known before the
    // data, so no data descriptor is needed.
    Put32(header, entry.size);
    Put32(header, entry.size);
    Put16(header, static_cast<std::uint32_t>(name.size()));
    // No extra field, so the name is followed directly by the data.
    Put16(header, 0);
    header.append(name);
    file_.write(header.data(), static_cast<std::streamsize>(header.size()));
    entries_.push_back(std::move(entry));
    if (!file_) {
        error = L"Cannot write package " + path_.native();
        return false;
    }
    return true;
}

bool StoredZipWriter::EndEntry(std::wstring& error) {
    // Patches the entry most recently begun; calling this with no entry is not allowed.
    const Entry& entry = entries_.back();
    const std::streampos end = file_.tellp();
    std::string crc;
    Put32(crc, entry.crc);
    // The CRC sits 14 bytes into the local header: 4 signature + 2 version + 2 flags + 2 method +
    // 2 time + 2 date.
    file_.seekp(static_cast<std::streamoff>(entry.localOffset) + 14);
    file_.write(crc.data(), static_cast<std::streamsize>(crc.size()));
    // Returns to the end so the next entry or the central directory is appended after this one.
    file_.seekp(end);
    if (!file_) {
        error = L"Cannot write package " + path_.native();
        return false;
    }
    return true;
}

bool StoredZipWriter::AddDirectory(std::string_view name, std::wstring& error) {
    return BeginEntry(name, 0, true, error) && EndEntry(error);
}

bool StoredZipWriter::AddBytes(std::string_view name, std::string_view bytes, std::wstring& error) {
    if (!BeginEntry(name, bytes.size(), false, error)) {
        return false;
    }
    // The whole buffer is in memory, so its CRC is known before the write and EndEntry can patch
    // it in at once.
    entries_.back().crc = UpdateCrc(0, bytes.data(), bytes.size());
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return EndEntry(error);
}

bool StoredZipWriter::AddFile(std::string_view name, const std::filesystem::path& source,
                              std::wstring& error) {
    std::error_code code;
    // The size is taken up front because BeginEntry writes it into the header before any data.
    const std::uint64_t size = std::filesystem::file_size(source, code);
    std::ifstream input(source, std::ios::binary);
    if (code || !input) {
        error = L"Cannot read " + source.native();
        return false;
    }
    if (!BeginEntry(name, size, false, error)) {
        return false;
    }
    auto buffer = std::make_unique<char[]>(kChunk);
    std::uint64_t copied = 0;
    std::uint32_t crc = 0;
    // Exactly the size measured above is copied; a file that grew since is cut to that size, and
    // one that shrank fails on a short read.
    while (copied < size) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, kChunk));
        input.read(buffer.get(), static_cast<std::streamsize>(chunk));
        if (static_cast<std::size_t>(input.gcount()) != chunk) {
            error = L"File changed while packing: " + source.native();
            return false;
        }
        crc = UpdateCrc(crc, buffer.get(), chunk);
        file_.write(buffer.get(), static_cast<std::streamsize>(chunk));
        copied += chunk;
    }
    entries_.back().crc = crc;
    return EndEntry(error);
}

bool StoredZipWriter::Finish(std::wstring& error) {
    // The central directory follows the last entry's data.
    const auto directoryOffset = static_cast<std::uint64_t>(file_.tellp());
    std::string directory;
    for (const Entry& entry : entries_) {
        Put32(directory, 0x02014b50);
        // Made by "Unix": standard tools then take the names as the UTF-8
        // they are instead of translating them from an MS-DOS code page.
        Put16(directory, (3 << 8) | kVersionNeeded);
        Put16(directory, kVersionNeeded);
        Put16(directory, IsAscii(entry.name) ? 0 : kUtf8NameFlag);
        Put16(directory, 0);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, entry.crc);
        Put32(directory, entry.size);
        Put32(directory, entry.size);
        Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        Put16(directory, 0);  // extra
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        // The high 16 bits hold Unix mode bits (folder 040755, file 0100644); folders also get the
        // DOS directory attribute in the low bits.
        Put32(directory, entry.directory ? (040755u << 16) | FILE_ATTRIBUTE_DIRECTORY : 0100644u << 16);
        Put32(directory, entry.localOffset);
        directory.append(entry.name);
    }
    // The whole directory must end within 4 GiB, or its offset and size would not fit the end
    // record.
    if (directoryOffset + directory.size() > std::numeric_limits<std::uint32_t>::max()) {
        error = L"Package would need ZIP64, which the reader refuses.";
        return false;
    }
    // Taken before the end record is appended, since the recorded size covers only the central
    // headers.
    const auto directorySize = static_cast<std::uint32_t>(directory.size());
    // End of central directory: disk numbers 0, the entry count twice (this disk and total),
    // directory size, its offset, and an empty comment.
    Put32(directory, 0x06054b50);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, static_cast<std::uint32_t>(entries_.size()));
    Put16(directory, static_cast<std::uint32_t>(entries_.size()));
    Put32(directory, directorySize);
    Put32(directory, static_cast<std::uint32_t>(directoryOffset));
    Put16(directory, 0);
    file_.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    // Closing flushes the buffer, so write errors show in fail() only after this.
    file_.close();
    if (file_.fail()) {
        error = L"Cannot write package " + path_.native();
        return false;
    }
    return true;
}

bool PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                std::wstring& error) {
    std::wstring listError;
    const auto entries = ListTree(folder, listError);
    if (!listError.empty()) {
        error = listError;
        return false;
    }
    StoredZipWriter writer;
    if (!writer.Open(archive, error)) {
        return false;
    }
    for (const auto& entry : entries) {
        const std::string name = RelativeName(folder, entry.path());
        // Folder entries get a trailing slash, which marks a folder in a ZIP; thanks to ListTree's
        // sort, each folder is added before its contents.
        const bool added = entry.is_directory() ? writer.AddDirectory(name + "/", error)
                                                : writer.AddFile(name, entry.path(), error);
        if (!added) {
            return false;
        }
    }
    return writer.Finish(error);
}

bool WritePayloadManifest(const std::filesystem::path& folder, std::wstring& error) {
    std::wstring listError;
    const auto entries = ListTree(folder, listError);
    if (!listError.empty()) {
        error = listError;
        return false;
    }
    std::string text = "{\n  \"files\": [";
    bool first = true;
    for (const auto& entry : entries) {
        const std::string name = RelativeName(folder, entry.path());
        // Only regular files are listed, and never the manifest itself, so a rewrite does not
        // describe its own earlier copy.
        if (!entry.is_regular_file() || name == "payload-manifest.json") {
            continue;
        }
        const std::optional<FileFacts> facts = DescribeFile(entry.path(), error);
        if (!facts) {
            return false;
        }
        // A comma goes before every entry but the first, so the JSON array has no trailing comma.
        text += first ? "\n" : ",\n";
        first = false;
        text += "    {\n      \"path\": " + Quoted(name) +
                ",\n      \"size\": " + std::to_string(facts->size) + ",\n      \"sha256\": \"" +
                facts->sha256 + "\"\n    }";
    }
    text += "\n  ]\n}\n";
    return WriteText(folder / L"payload-manifest.json", text, error);
}

bool WriteGeneratedFile(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed,
                        std::wstring& error) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    auto buffer = std::make_unique<std::uint32_t[]>(kChunk / 4);
    // Seed 0 gives state 1; a nonzero start matters because xorshift stays at zero forever once
    // there.
    std::uint32_t state = seed * 2654435761u + 1;
    std::uint64_t written = 0;
    while (output && written < size) {
        // A full chunk is always generated even when less is written, so the bytes depend only on
        // the seed and the size, not on chunk boundaries.
        for (std::size_t i = 0; i < kChunk / 4; ++i) {  // xorshift32: cheap, not compressible
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            buffer[i] = state;
        }
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, kChunk));
        // The words are written in the machine's byte order.
        output.write(reinterpret_cast<const char*>(buffer.get()), static_cast<std::streamsize>(chunk));
        written += chunk;
    }
    output.close();
    if (output.fail()) {
        error = L"Cannot write " + path.native();
        return false;
    }
    return true;
}

std::filesystem::path TestGameProgram() {
    std::wstring self(32768, L'\0');
    // The returned length trims the buffer; on failure the length 0 leaves an empty path, and the
    // result is a bare relative TestGame.exe.
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / L"TestGame.exe";
}

std::optional<FileFacts> DescribeFile(const std::filesystem::path& path, std::wstring& error) {
    std::error_code code;
    FileFacts facts;
    // The size comes straight from the file system; the hash below reads the file itself.
    facts.size = std::filesystem::file_size(path, code);
    if (code) {
        error = L"Cannot read the size of " + path.native();
        return std::nullopt;
    }
    facts.sha256 = dist::ComputeFileSha256(path, error);
    // An empty digest counts as failure; the error text is whatever ComputeFileSha256 left in it.
    if (facts.sha256.empty()) {
        return std::nullopt;
    }
    return facts;
}

std::string UpdateManifestJson(const ManifestFields& fields) {
    std::string text = "{\n";
    text += "  \"schemaVersion\": " + std::to_string(fields.schemaVersion) + ",\n";
    text += "  \"channel\": " + Quoted(fields.channel) + ",\n";
    text += "  \"gameVersion\": " + Quoted(fields.gameVersion) + ",\n";
    text += "  \"packageRevision\": " + std::to_string(fields.packageRevision) + ",\n";
    text += "  \"platform\": " + Quoted(fields.platform) + ",\n";
    text += "  \"minimumLauncherVersion\": " + Quoted(fields.minimumLauncherVersion) + ",\n";
    text += "  \"packageUrl\": " + Quoted(fields.packageUrl) + ",\n";
    text += "  \"packageSize\": " + std::to_string(fields.packageSize) + ",\n";
    text += "  \"sha256\": " + Quoted(fields.sha256) + ",\n";
    text += "  \"publishedAt\": " + Quoted(fields.publishedAt) + ",\n";
    text += std::string("  \"mandatory\": ") + (fields.mandatory ? "true" : "false") + ",\n";
    text += "  \"notes\": " + Quoted(fields.notes) + ",\n";
    text += "  \"signatureMode\": " + Quoted(fields.signatureMode);
    // The launcher fields come last and only when a launcher component is given; each begins with
    // its own comma, so the object never ends in one.
    if (fields.launcher) {
        const LauncherComponent& launcher = *fields.launcher;
        text += ",\n  \"launcherVersion\": " +
                Quoted(dist::WideToUtf8(dist::FormatLauncherVersion(launcher.version)));
        text += ",\n  \"launcherPackageUrl\": " + Quoted(launcher.packageUrl);
        text += ",\n  \"launcherPackageSize\": " + std::to_string(launcher.packageSize);
        text += ",\n  \"launcherSha256\": " + Quoted(launcher.sha256);
    }
    text += "\n}\n";
    return text;
}

std::string FeedPointerJson(std::string_view manifestUrl) {
    return "{\n  \"manifestUrl\": " + Quoted(manifestUrl) + "\n}\n";
}

std::optional<PublishedRelease> PublishGameRelease(const std::filesystem::path& feedRoot,
                                                   const GameRelease& release, std::wstring& error) {
    const std::string name = VersionName(release.gameVersion, release.packageRevision);
    const std::wstring wideName = dist::Utf8ToWide(name);
    // Layout: packages, manifests and active.php sit under the channel folder, sources directly
    // under the feed root.
    const std::filesystem::path channelFolder = feedRoot / dist::Utf8ToWide(release.channel);
    PublishedRelease published;
    published.versionFolder = feedRoot / L"sources" / wideName;
    published.package = channelFolder / L"packages" / (wideName + L".zip");
    published.manifest = channelFolder / L"manifests" / (wideName + L".json");
    published.feed = channelFolder / L"active.php";

    std::error_code code;
    // The old sources folder is removed first, so files from an earlier publish of the same name
    // cannot end up in the new package.
    std::filesystem::remove_all(published.versionFolder, code);
    std::filesystem::create_directories(published.versionFolder, code);
    if (code ||
        !std::filesystem::copy_file(TestGameProgram(), published.versionFolder / L"VelmoranSummit.exe",
                                    std::filesystem::copy_options::overwrite_existing, code)) {
        error = L"Cannot copy " + TestGameProgram().native() + L" into " + published.versionFolder.native();
        return std::nullopt;
    }
    // Each release thus holds its own name, such as one ending in "-r3", in data/version.txt.
    if (!WriteText(published.versionFolder / L"data" / L"version.txt", name, error)) {
        return std::nullopt;
    }
    for (const auto& [path, content] : release.files) {
        if (!WriteText(published.versionFolder / dist::Utf8ToWide(path), content, error)) {
            return std::nullopt;
        }
    }
    for (const auto& generated : release.generatedFiles) {
        if (!WriteGeneratedFile(published.versionFolder / dist::Utf8ToWide(generated.path), generated.size,
                                generated.seed, error)) {
            return std::nullopt;
        }
    }
    // The payload manifest must be written before packing so that it is inside the package.
    if (!WritePayloadManifest(published.versionFolder, error) ||
        !PackFolder(published.versionFolder, published.package, error)) {
        return std::nullopt;
    }
    // Size and hash are those of the finished ZIP, as the update manifest records them.
    const std::optional<FileFacts> package = DescribeFile(published.package, error);
    if (!package) {
        return std::nullopt;
    }

    ManifestFields& fields = published.fields;
    fields.channel = release.channel;
    fields.gameVersion = dist::WideToUtf8(dist::FormatGameVersion(release.gameVersion));
    fields.packageRevision = release.packageRevision;
    // Package URLs are relative to the channel folder, matching where the package was written
    // above.
    fields.packageUrl = "packages/" + name + ".zip";
    fields.packageSize = package->size;
    fields.sha256 = package->sha256;
    fields.notes = release.notes;
    fields.signatureMode = release.signatureMode;
    // Fields not set here keep the values published.fields already held.
    fields.launcher = release.launcher;
    if (!RewriteManifest(published, fields, release.feedNamesManifest, error)) {
        return std::nullopt;
    }
    return published;
}

std::optional<LauncherComponent> PublishLauncherComponent(const std::filesystem::path& feedRoot,
                                                          std::string_view channel,
                                                          const distribution::LauncherVersion& version,
                                                          const std::filesystem::path& folder,
                                                          std::wstring& error) {
    // Launcher packages are named "launcher-" plus the formatted launcher version, in the same
    // packages folder as game packages.
    const std::string name = "launcher-" + dist::WideToUtf8(dist::FormatLauncherVersion(version)) + ".zip";
    const std::filesystem::path package =
        feedRoot / dist::Utf8ToWide(channel) / L"packages" / dist::Utf8ToWide(name);
    if (!PackFolder(folder, package, error)) {
        return std::nullopt;
    }
    const std::optional<FileFacts> facts = DescribeFile(package, error);
    if (!facts) {
        return std::nullopt;
    }
    // The returned component can be put into GameRelease.launcher so that the update manifest
    // names this package.
    return LauncherComponent{version, "packages/" + name, facts->size, facts->sha256};
}

bool RewriteManifest(const PublishedRelease& release, const ManifestFields& fields, bool feedNamesManifest,
                     std::wstring& error) {
    const std::string manifest = UpdateManifestJson(fields);
    // The manifest is written first, so by the time the feed names it the file already exists.
    if (!WriteText(release.manifest, manifest, error)) {
        return false;
    }
    const std::string manifestUrl = "manifests/" + dist::WideToUtf8(release.manifest.filename().wstring());
    return WriteText(release.feed, feedNamesManifest ? FeedPointerJson(manifestUrl) : manifest, error);
}

}  // namespace velmo::test
