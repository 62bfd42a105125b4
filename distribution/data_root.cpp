/*
 * Resolves per-user folders and keeps two small data files under the data root: the installation
 * id and the desktop shortcut preference. Folder lookups go through an injectable known-folder
 * function. Two test variables can redirect the data root and the desktop and Programs folders.
 * The data root is recomputed on every call, so each file path follows the current environment.
 * Both files are written through the atomic writer, so a reader never sees a half-written file.
 */
#include "distribution/data_root.h"

#include <optional>
#include <string_view>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/json_fields.h"
#include "distribution/shell_platform.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

constexpr wchar_t kProductFolder[] = L"VELMORAN SUMMIT";
// This must match the key that SaveDesktopShortcutPreference writes by hand, or a stored false
// would be read back as the default true.
constexpr std::string_view kPreferenceKey = "desktopShortcutRequested";

// Owns a buffer the shell allocated with the COM task allocator.
class ShellString {
public:
    ShellString() = default;
    // Copying is disabled because two owners would free the same buffer twice.
    ShellString(const ShellString&) = delete;
    ShellString& operator=(const ShellString&) = delete;
    // Calling CoTaskMemFree on a null pointer does nothing, so a lookup that never filled the
    // buffer is harmless.
    ~ShellString() { ::CoTaskMemFree(text_); }

    PWSTR* out() { return &text_; }
    const wchar_t* get() const { return text_; }

private:
    PWSTR text_ = nullptr;
};

// A test variable counts as set only when its whole value (1 to 32,767
// characters) fits the largest environment buffer; an empty or oversized
// value falls back to the normal folder.
std::optional<std::wstring> ReadTestVariable(const wchar_t* name) {
    // 32,767 characters plus the terminator.
    constexpr DWORD kBufferLength = 32768;
    std::vector<wchar_t> buffer(kBufferLength);
    const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), kBufferLength);
    // A missing or empty variable returns 0. A value too long to fit returns the needed size, for
    // example 40,001 for 40,000 characters, which is at least 32,768 and is rejected.
    if (length == 0 || length >= kBufferLength) {
        return std::nullopt;
    }
    return std::wstring(buffer.data(), length);
}

std::optional<std::filesystem::path> QueryShellFolder(REFKNOWNFOLDERID folderId,
                                                      const KnownFolderPathLookup& getKnownFolderPath) {
    ShellString folder;
    // KF_FLAG_CREATE asks the shell to create the folder when it does not exist. The buffer is
    // freed on every path by ShellString.
    if (FAILED(getKnownFolderPath(folderId, KF_FLAG_CREATE, nullptr, folder.out())) ||
        folder.get() == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(folder.get());
}

// GetTempPathW's folder without its trailing separator, provided that it is
// an existing folder.
std::optional<std::filesystem::path> TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size the path would need, so the path did not fit.
    if (length == 0 || length > MAX_PATH) {
        return std::nullopt;
    }
    std::wstring folder(buffer, length);
    // For example, "C:\Temp\" of length 8 becomes "C:\Temp".
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    std::wstring ignored;
    const std::optional<PathKind> kind = QueryPathKind(folder, ignored);
    if (folder.empty() || kind != PathKind::Directory) {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

std::filesystem::path InstallationIdFile() { return GetDataRoot() / L"Telemetry" / L"installation.id"; }

std::filesystem::path PreferenceFile() { return GetDataRoot() / L"Settings" / L"distribution.json"; }

// A fresh GUID in registry form without braces; empty when one cannot be made.
std::wstring NewInstallationId() {
    GUID guid{};
    // An empty result makes GetInstallationId return empty without writing anything.
    if (FAILED(::CoCreateGuid(&guid))) {
        return {};
    }
    wchar_t buffer[64] = {};
    if (::StringFromGUID2(guid, buffer, 64) == 0) {
        return {};
    }
    std::wstring id(buffer);
    // The braced text is 38 characters, so the stripped id has 36, inside the 32 to 64 range that
    // GetInstallationId accepts when reading.
    if (!id.empty() && id.front() == L'{') {
        id.erase(0, 1);
    }
    if (!id.empty() && id.back() == L'}') {
        id.pop_back();
    }
    return id;
}

}  // namespace

std::filesystem::path GetDefaultInstallRoot() { return GetDefaultInstallRoot(::SHGetKnownFolderPath); }

std::filesystem::path GetDefaultInstallRoot(const KnownFolderPathLookup& getKnownFolderPath) {
    // Deliberately not ResolveKnownFolder: the shortcut test override must not
    // move the install root.
    if (const auto localAppData = QueryShellFolder(FOLDERID_LocalAppData, getKnownFolderPath)) {
        // Only a failed lookup of local application data falls through to the temporary folder.
        return *localAppData / L"Programs" / kProductFolder;
    }
    if (const auto temporary = TemporaryFolder()) {
        return *temporary / kProductFolder;
    }
    return {};
}

std::filesystem::path GetDataRoot() {
    // The value is used as it stands, even when it is a relative path.
    if (auto value = ReadTestVariable(L"VELMO_QA_DATA_ROOT")) {
        return std::filesystem::path(std::move(*value));
    }
    return ResolveKnownFolder(FOLDERID_LocalAppData) / kProductFolder;
}

std::filesystem::path ResolveKnownFolder(REFKNOWNFOLDERID folderId) {
    return ResolveKnownFolder(folderId, ::SHGetKnownFolderPath);
}

std::filesystem::path ResolveKnownFolder(REFKNOWNFOLDERID folderId,
                                         const KnownFolderPathLookup& getKnownFolderPath) {
    // Only these two folders follow the shortcut override. For example, with the override set to
    // R, the desktop resolves to R\Desktop and Programs to R\StartMenu\Programs.
    const bool redirectable =
        ::IsEqualGUID(folderId, FOLDERID_Desktop) || ::IsEqualGUID(folderId, FOLDERID_Programs);
    if (redirectable) {
        if (auto value = ReadTestVariable(L"VELMO_QA_SHORTCUT_ROOT")) {
            const std::filesystem::path root(std::move(*value));
            if (::IsEqualGUID(folderId, FOLDERID_Desktop)) {
                return root / L"Desktop";
            }
            return root / L"StartMenu" / L"Programs";
        }
    }
    return QueryShellFolder(folderId, getKnownFolderPath).value_or(std::filesystem::path());
}

std::wstring GetInstallationId() {
    const std::filesystem::path file = InstallationIdFile();
    std::wstring id = Utf8ToWide(ReadFileText(file));
    // Strips the newline that the write below appends, along with any CR a text editor may have
    // added.
    while (!id.empty() && (id.back() == L'\r' || id.back() == L'\n')) {
        id.pop_back();
    }
    // A file with text outside this length range is treated as holding no id and is overwritten
    // with a new one.
    if (id.size() >= 32 && id.size() <= 64) {
        return id;
    }

    id = NewInstallationId();
    if (id.empty()) {
        return {};
    }
    // Only a stored id may be handed out, or the next call would report a
    // different installation.
    std::wstring ignored;
    if (!WriteFileAtomically(file, WideToUtf8(id) + "\n", ignored)) {
        return {};
    }
    return id;
}

bool SaveDesktopShortcutPreference(bool requested, std::wstring& error) {
    // The key written here must stay identical to kPreferenceKey.
    std::string content = "{\n  \"desktopShortcutRequested\": ";
    content += requested ? "true" : "false";
    content += "\n}\n";
    return WriteFileAtomically(PreferenceFile(), content, error);
}

bool LoadDesktopShortcutPreference() {
    const std::string content = ReadFileText(PreferenceFile());
    // A missing or unreadable file yields an empty string and counts as a request for the
    // shortcut. Content without a boolean under the key also falls back to true.
    if (content.empty()) {
        return true;
    }
    return ReadJsonBool(content, kPreferenceKey).value_or(true);
}

}  // namespace velmo::distribution
