#pragma once

// What every program says when the machine's Application Control policy
// refuses to start one of the system's programs. The three programs show the
// same words, so they share one copy.

#include <cstdint>

namespace velmo::distribution {

// The Windows error a refused start reports
// (ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION).
inline constexpr std::uint32_t kHostPolicyBlocked = 4551;

// Shown wherever Application Control refuses a start. Zero-terminated, so it
// also goes straight to MessageBoxW.
inline constexpr wchar_t kApplicationControlText[] =
    L"This PC is managed by Windows Application Control and cannot run the current unsigned test build. "
    L"Use a personal Windows PC for the closed test.";
static_assert(sizeof(kApplicationControlText) / sizeof(wchar_t) == 144 + 1);

}  // namespace velmo::distribution
