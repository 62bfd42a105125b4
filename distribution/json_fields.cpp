#include "distribution/json_fields.h"

namespace velmo::distribution {
namespace {

// The value kinds the readers look for. Each reader matches exactly what the
// ECMAScript pattern "\"<key>\"\s*:\s*" followed by the kind's tail matches:
//   string   \"([^\"]*)\"
//   bool     (true|false)
//   unsigned ([0-9]+)
// The match is found by a plain scan instead of std::regex: the standard
// library's matchers recurse once per character, and a long value (release
// notes, a long address) would overflow the stack and end the program.
enum class ValueKind { String, Bool, Unsigned };

// \s of the ECMAScript grammar for narrow text.
bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The capture of the value that starts at `position`, or nothing when no
// value of `kind` stands there.
std::optional<std::string_view> CaptureValue(std::string_view text, std::size_t position, ValueKind kind) {
    const std::string_view rest = text.substr(position);
    switch (kind) {
        case ValueKind::String: {
            if (rest.empty() || rest.front() != '"') {
                return std::nullopt;
            }
            const std::size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            return rest.substr(1, close - 1);
        }
        case ValueKind::Bool:
            if (rest.substr(0, 4) == "true") {
                return rest.substr(0, 4);
            }
            if (rest.substr(0, 5) == "false") {
                return rest.substr(0, 5);
            }
            return std::nullopt;
        case ValueKind::Unsigned: {
            std::size_t end = 0;
            while (end < rest.size() && IsDigit(rest[end])) {
                ++end;
            }
            if (end == 0) {
                return std::nullopt;
            }
            return rest.substr(0, end);
        }
    }
    return std::nullopt;
}

// The leftmost place where the quoted key, optional whitespace, a colon,
// optional whitespace and a value of `kind` follow one another.
std::optional<std::string_view> FindValue(std::string_view json, std::string_view key, ValueKind kind) {
    const std::size_t nul = json.find('\0');
    if (nul != std::string_view::npos) {
        json = json.substr(0, nul);
    }
    std::string quotedKey = "\"";
    quotedKey += key;
    quotedKey += '"';
    for (std::size_t start = json.find(quotedKey); start != std::string_view::npos;
         start = json.find(quotedKey, start + 1)) {
        std::size_t position = start + quotedKey.size();
        while (position < json.size() && IsJsonSpace(json[position])) {
            ++position;
        }
        if (position >= json.size() || json[position] != ':') {
            continue;
        }
        ++position;
        while (position < json.size() && IsJsonSpace(json[position])) {
            ++position;
        }
        if (const auto value = CaptureValue(json, position, kind)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadJsonString(std::string_view json, std::string_view key) {
    const auto value = FindValue(json, key, ValueKind::String);
    if (!value) {
        return std::nullopt;
    }
    return std::string(*value);
}

std::optional<bool> ReadJsonBool(std::string_view json, std::string_view key) {
    const auto word = FindValue(json, key, ValueKind::Bool);
    if (!word) {
        return std::nullopt;
    }
    return *word == "true";
}

std::optional<std::uint64_t> ReadJsonUnsigned(std::string_view json, std::string_view key) {
    const auto digits = FindValue(json, key, ValueKind::Unsigned);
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
