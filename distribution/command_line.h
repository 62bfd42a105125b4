#pragma once

#include <string>
#include <string_view>

namespace velmo::distribution {

// `item` in double quotes so that CommandLineToArgvW gives it back exactly:
// a run of backslashes before a double quote or before the closing quote is
// doubled, and an embedded double quote gets a backslash.
std::wstring QuoteCommandLineArgument(std::wstring_view item);

}  // namespace velmo::distribution
