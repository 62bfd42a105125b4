#pragma once

// Shared pieces of the launcher tests: a fresh launcher state and seam per
// test, what the status panel shows, and the launcher log read back as events.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/text.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"
#include "tests/support/test_support.h"

namespace velmo::test {

// Gives one test a fresh launcher state with `installRoot` and the real
// seam, and leaves both fresh again for the next.
class ScopedLauncherState {
public:
    explicit ScopedLauncherState(const std::filesystem::path& installRoot) {
        launcher::InitLauncherState();
        launcher::ResetLauncherPlatform();
        launcher::g_installRoot = installRoot;
    }
    ScopedLauncherState(const ScopedLauncherState&) = delete;
    ScopedLauncherState& operator=(const ScopedLauncherState&) = delete;
    ~ScopedLauncherState() {
        launcher::ResetLauncherPlatform();
        launcher::InitLauncherState();
    }
};

// The launcher log's lines without their timestamps: "Event" or
// "Event | details", in UTF-8. Empty when there is no log.
inline std::vector<std::string> LauncherLogEvents(const std::filesystem::path& installRoot) {
    constexpr std::size_t kTimestampAndSeparator = 24 + 3;  // "YYYY-MM-DDThh:mm:ss.mmmZ | "
    std::vector<std::string> events;
    for (const std::string& line :
         SplitLines(distribution::ReadFileText(installRoot / L"logs" / L"launcher.log"))) {
        if (line.size() < kTimestampAndSeparator || line.compare(24, 3, " | ") != 0) {
            ADD_FAILURE() << "not a log line: " << line;
            continue;
        }
        events.push_back(line.substr(kTimestampAndSeparator));
    }
    return events;
}

// Whether Wine has a display here: windows and the clipboard need one.
inline bool HasDisplay() { return ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// The headline and the detail line as the window would paint them now.
inline std::wstring Headline() {
    std::lock_guard lock(launcher::g_stateMutex);
    return launcher::g_statusHeadline;
}

inline std::wstring Detail() {
    std::lock_guard lock(launcher::g_stateMutex);
    return launcher::g_statusDetail;
}

inline std::string Utf8(const std::wstring& text) { return distribution::WideToUtf8(text); }

}  // namespace velmo::test
