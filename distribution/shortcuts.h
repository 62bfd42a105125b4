#pragma once

#include <filesystem>
#include <string>

namespace velmo::distribution {

// What a shortcut repair did. `desktopOk` is also true when the desktop
// shortcut was not asked for.
struct ShortcutRepairResult {
    bool startMenuOk = false;
    bool desktopOk = false;
    std::wstring message;
};

// Writes the Start-menu shortcut and, with `includeDesktop`, the desktop
// shortcut, both starting <installRoot>\launcher\VelmoranBootstrap.exe (or
// the fixed VelmoranLauncher.exe beside it when the bootstrap is not a
// regular file). Without `includeDesktop` the desktop is left alone. The
// message is "Bootstrap shortcuts are healthy." when everything asked for
// was written; otherwise it says what failed and the failed flag is false.
ShortcutRepairResult RepairShortcuts(const std::filesystem::path& installRoot, bool includeDesktop);

// Writes (or overwrites) the .lnk file `shortcutFile` through the shell's
// ShellLink object: target `target`, working folder its parent, the fixed
// description and the target's first icon. Creates the file's missing
// folders. Initialises COM for the call. Returns false with `error` replaced
// by "Cannot create Launcher shortcut: " and the system's text on failure;
// an earlier file of that name is then left as it was unless the save itself
// failed part-way.
bool CreateShortcut(const std::filesystem::path& shortcutFile, const std::filesystem::path& target,
                    std::wstring& error);

}  // namespace velmo::distribution
