#pragma once

#include <filesystem>
#include <string>

namespace velmo::distribution {

// <local application data>\Programs\VELMORAN SUMMIT, or
// <temporary folder>\VELMORAN SUMMIT when the local application data folder
// cannot be resolved. The shortcut test override does not apply. Returns an
// empty path when the temporary folder cannot be determined either.
std::filesystem::path GetDefaultInstallRoot();

// Where per-user data lives: the value of VELMO_QA_DATA_ROOT when it is set
// (taken as it stands), otherwise <local application data>\VELMORAN SUMMIT.
// When the local application data folder cannot be resolved, the relative
// path "VELMORAN SUMMIT". Read afresh on every call.
std::filesystem::path GetDataRoot();

// The installation's random id from <data root>\Telemetry\installation.id
// (32 to 64 UTF-16 units after trailing CR/LF are removed); a new GUID text is
// made and stored when the file holds no acceptable id. Returns an empty
// string when a new id cannot be made or stored: an id is never returned
// unless the file holds it.
std::wstring GetInstallationId();

// Stores whether the desktop shortcut is wanted in
// <data root>\Settings\distribution.json, replacing the file whole. Returns
// false with `error` replaced by the atomic write's message on failure.
bool SaveDesktopShortcutPreference(bool requested, std::wstring& error);

// The stored desktop shortcut preference. Returns true unless the file holds
// an explicit false (a missing or unreadable file counts as true).
bool LoadDesktopShortcutPreference();

}  // namespace velmo::distribution
