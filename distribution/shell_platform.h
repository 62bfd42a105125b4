#pragma once

// Internal to the library and its tests: the shell calls behind the data root
// and the shortcuts, with the seams a test uses to make them fail (Wine always
// registers the ShellLink object and resolves the folders this system asks
// for). Programs include data_root.h and shortcuts.h instead, which pull in no
// Windows header.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <functional>
#include <string>

#include "distribution/data_root.h"
#include "distribution/shortcuts.h"

namespace velmo::distribution {

// SHGetKnownFolderPath's shape, so a test can make the shell's folder lookup
// fail.
using KnownFolderPathLookup =
    std::function<HRESULT(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path)>;

// GetDefaultInstallRoot with the folder lookup given.
std::filesystem::path GetDefaultInstallRoot(const KnownFolderPathLookup& getKnownFolderPath);

// The shell folder `folderId`, created when missing. With VELMO_QA_SHORTCUT_ROOT
// set, FOLDERID_Desktop and FOLDERID_Programs are redirected below it (neither
// checked nor created). Returns an empty path when the shell cannot resolve it.
std::filesystem::path ResolveKnownFolder(REFKNOWNFOLDERID folderId);
std::filesystem::path ResolveKnownFolder(REFKNOWNFOLDERID folderId,
                                         const KnownFolderPathLookup& getKnownFolderPath);

// The shell calls the shortcut code makes that a test may need to fail. Each
// defaults to the real call.
struct ShortcutPlatform {
    std::function<HRESULT(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                          LPVOID* object)>
        createInstance = ::CoCreateInstance;
    KnownFolderPathLookup getKnownFolderPath = ::SHGetKnownFolderPath;
};

// RepairShortcuts and CreateShortcut with the shell calls given.
ShortcutRepairResult RepairShortcuts(const std::filesystem::path& installRoot, bool includeDesktop,
                                     const ShortcutPlatform& platform);
bool CreateShortcut(const std::filesystem::path& shortcutFile, const std::filesystem::path& target,
                    const ShortcutPlatform& platform, std::wstring& error);

}  // namespace velmo::distribution
