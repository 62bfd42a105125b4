#pragma once

#include <filesystem>
#include <string>

namespace velmo::distribution {

// The running program's own executable (GetModuleFileNameW); empty when
// Windows cannot say.
std::filesystem::path RunningExecutablePath();

// Flushes the staged copy `staged` to the disk and moves it over
// `destination` with replace-existing and write-through, so a pointer file
// written next never names a program whose bytes a power loss could still
// take away.
// Windows lets a running program's file be renamed but not replaced: when
// `destination` is the file of `runningProgram` (RunningExecutablePath() in
// the programs), it is first moved aside to "<destination>.old-<ticks>" and
// moved back when the new copy cannot be placed.
// Returns false with `error` replaced, each with the system text: "Cannot
// flush staged program file: " and the destination, "Cannot move running
// program aside: ", or "Atomic rename failed: ". `staged` then stays and
// `destination` keeps its previous content (when even the move back fails,
// which the error says, that content waits at the moved-aside name).
bool PlaceStagedProgramFile(const std::filesystem::path& staged, const std::filesystem::path& destination,
                            const std::filesystem::path& runningProgram, std::wstring& error);

// Deletes what PlaceStagedProgramFile moved aside from `destination` in
// earlier runs ("<destination>.old-<ticks>"). A copy still in use, such as
// the running program's own, stays for a later call; nothing is reported.
void RemoveMovedAsideProgramFiles(const std::filesystem::path& destination);

}  // namespace velmo::distribution
