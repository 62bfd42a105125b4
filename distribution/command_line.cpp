#include "distribution/command_line.h"

namespace velmo::distribution {

std::wstring QuoteCommandLineArgument(std::wstring_view item) {
    std::wstring quoted;
    quoted.reserve(item.size() + 2);
    quoted.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : item) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The run is doubled and one more escapes the quote itself.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');  // they stand before the closing quote
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace velmo::distribution
