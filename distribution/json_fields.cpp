#include "distribution/json_fields.h"

#include <regex>

namespace velmo::distribution {
namespace {

// The first capture of the leftmost match of "\"<key>" + tail, or nothing.
std::optional<std::string> FindCapture(std::string_view json, std::string_view key,
                                       std::string_view tail) {
    const std::size_t nul = json.find('\0');
    if (nul != std::string_view::npos) {
        json = json.substr(0, nul);
    }
    std::string pattern = "\\\"";
    pattern += key;
    pattern += tail;
    const std::regex expression(pattern, std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(json.begin(), json.end(), match, expression)) {
        return std::nullopt;
    }
    return match[1].str();
}

}  // namespace

std::optional<std::string> ReadJsonString(std::string_view json, std::string_view key) {
    return FindCapture(json, key, R"(\"\s*:\s*\"([^\"]*)\")");
}

std::optional<bool> ReadJsonBool(std::string_view json, std::string_view key) {
    const auto word = FindCapture(json, key, R"(\"\s*:\s*(true|false))");
    if (!word) {
        return std::nullopt;
    }
    return *word == "true";
}

std::optional<std::uint64_t> ReadJsonUnsigned(std::string_view json, std::string_view key) {
    const auto digits = FindCapture(json, key, R"(\"\s*:\s*([0-9]+))");
    if (!digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : *digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string EscapeJsonString(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace velmo::distribution
