#include "distribution/shortcuts.h"

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "distribution/file_status.h"
#include "distribution/shell_platform.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

constexpr wchar_t kDescription[] = L"Launch VELMORAN SUMMIT and check for updates";
constexpr wchar_t kHealthyMessage[] = L"Bootstrap shortcuts are healthy.";
constexpr wchar_t kMissingEntrypointMessage[] = L"Installed Bootstrap/Launcher entrypoint is missing.";
constexpr wchar_t kRepairFailedMessage[] = L"Shortcut repair failed.";

// Joins this thread to a single-threaded apartment for one shortcut write.
// A thread that is already in the multithreaded apartment stays there
// (RPC_E_CHANGED_MODE): uninitialising after that would take away an
// apartment that belongs to the caller.
class ComApartmentScope {
public:
    ComApartmentScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartmentScope(const ComApartmentScope&) = delete;
    ComApartmentScope& operator=(const ComApartmentScope&) = delete;
    ~ComApartmentScope() {
        if (result_ == S_OK || result_ == S_FALSE) {
            ::CoUninitialize();
        }
    }

private:
    HRESULT result_;
};

// Owns one reference to a COM interface.
template <typename Interface>
class ComReference {
public:
    ComReference() = default;
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    ~ComReference() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }

    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    void** out() { return reinterpret_cast<void**>(&object_); }

private:
    Interface* object_ = nullptr;
};

// The Windows error an HRESULT carries, or the HRESULT itself when it is not
// a wrapped Windows error (the system has texts for many of those too).
std::uint32_t ErrorCodeOf(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
        return static_cast<std::uint32_t>(HRESULT_CODE(result));
    }
    return static_cast<std::uint32_t>(result);
}

// Creates `folder` and every missing level above it. Returns ERROR_SUCCESS,
// or the Windows error of the level that could not be made (a file standing
// where a folder must go gives ERROR_ALREADY_EXISTS).
DWORD CreateFolderTree(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return ERROR_SUCCESS;
    }
    if (::CreateDirectoryW(folder.c_str(), nullptr) != FALSE) {
        return ERROR_SUCCESS;
    }
    DWORD lastError = ::GetLastError();
    if (lastError == ERROR_PATH_NOT_FOUND) {
        const std::filesystem::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) {
            return lastError;
        }
        const DWORD parentError = CreateFolderTree(parent);
        if (parentError != ERROR_SUCCESS) {
            return parentError;
        }
        if (::CreateDirectoryW(folder.c_str(), nullptr) != FALSE) {
            return ERROR_SUCCESS;
        }
        lastError = ::GetLastError();
    }
    if (lastError == ERROR_ALREADY_EXISTS) {
        std::wstring ignored;
        if (QueryPathKind(folder, ignored) == PathKind::Directory) {
            return ERROR_SUCCESS;
        }
    }
    return lastError;
}

// Fills the link object and saves it. Returns ERROR_SUCCESS or the code of
// the step that failed. The code is taken from that step itself: the thread's
// last error read after the interfaces are released and COM is left may
// belong to another call, and is 0 for failures that only an HRESULT
// describes, which would put "The operation completed successfully." into a
// failure message.
std::uint32_t WriteShortcut(const std::filesystem::path& shortcutFile, const std::filesystem::path& target,
                            const ShortcutPlatform& platform) {
    ComReference<IShellLinkW> link;
    const HRESULT created =
        platform.createInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
    if (FAILED(created) || link.get() == nullptr) {
        return ErrorCodeOf(FAILED(created) ? created : E_POINTER);
    }

    // What these setters report is not examined: the saved file is what
    // counts, and a save that cannot store a field fails by itself.
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(target.parent_path().c_str());
    link->SetDescription(kDescription);
    link->SetIconLocation(target.c_str(), 0);

    ComReference<IPersistFile> file;
    const HRESULT queried = link->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(queried) || file.get() == nullptr) {
        return ErrorCodeOf(FAILED(queried) ? queried : E_NOINTERFACE);
    }

    const DWORD folderError = CreateFolderTree(shortcutFile.parent_path());
    if (folderError != ERROR_SUCCESS) {
        return folderError;
    }
    const HRESULT saved = file->Save(shortcutFile.c_str(), TRUE);
    if (FAILED(saved)) {
        return ErrorCodeOf(saved);
    }
    return ERROR_SUCCESS;
}

}  // namespace

bool CreateShortcut(const std::filesystem::path& shortcutFile, const std::filesystem::path& target,
                    std::wstring& error) {
    return CreateShortcut(shortcutFile, target, ShortcutPlatform{}, error);
}

bool CreateShortcut(const std::filesystem::path& shortcutFile, const std::filesystem::path& target,
                    const ShortcutPlatform& platform, std::wstring& error) {
    std::uint32_t failure = ERROR_SUCCESS;
    {
        // Both interfaces are released inside WriteShortcut, before the
        // apartment scope ends.
        ComApartmentScope apartment;
        failure = WriteShortcut(shortcutFile, target, platform);
    }
    if (failure == ERROR_SUCCESS) {
        return true;
    }
    error = L"Cannot create Launcher shortcut: " + FormatWindowsError(failure);
    return false;
}

ShortcutRepairResult RepairShortcuts(const std::filesystem::path& installRoot, bool includeDesktop) {
    return RepairShortcuts(installRoot, includeDesktop, ShortcutPlatform{});
}

ShortcutRepairResult RepairShortcuts(const std::filesystem::path& installRoot, bool includeDesktop,
                                     const ShortcutPlatform& platform) {
    ShortcutRepairResult result;
    const std::filesystem::path launcherFolder = installRoot / L"launcher";
    const std::filesystem::path bootstrap = launcherFolder / L"VelmoranBootstrap.exe";
    const std::filesystem::path fixedLauncher = launcherFolder / L"VelmoranLauncher.exe";

    std::wstring statusError;
    const std::optional<PathKind> bootstrapKind = QueryPathKind(bootstrap, statusError);
    if (!bootstrapKind) {
        result.message = statusError;
        return result;
    }
    const std::filesystem::path& target = *bootstrapKind == PathKind::RegularFile ? bootstrap : fixedLauncher;
    const std::optional<PathKind> targetKind = QueryPathKind(target, statusError);
    if (!targetKind) {
        result.message = statusError;
        return result;
    }
    if (*targetKind != PathKind::RegularFile) {
        result.message = kMissingEntrypointMessage;
        return result;
    }

    // One error text for both writes: with two failures the later one is shown.
    std::wstring error;
    const std::filesystem::path programs = ResolveKnownFolder(FOLDERID_Programs, platform.getKnownFolderPath);
    if (!programs.empty()) {
        result.startMenuOk = CreateShortcut(programs / L"VELMORAN SUMMIT" / L"VELMORAN SUMMIT Launcher.lnk",
                                            target, platform, error);
    }
    if (!includeDesktop) {
        result.desktopOk = true;
    } else {
        const std::filesystem::path desktop =
            ResolveKnownFolder(FOLDERID_Desktop, platform.getKnownFolderPath);
        if (!desktop.empty()) {
            result.desktopOk = CreateShortcut(desktop / L"VELMORAN SUMMIT.lnk", target, platform, error);
        }
    }

    if (result.startMenuOk && result.desktopOk) {
        result.message = kHealthyMessage;
    } else if (!error.empty()) {
        result.message = error;
    } else {
        result.message = kRepairFailedMessage;
    }
    return result;
}

}  // namespace velmo::distribution
