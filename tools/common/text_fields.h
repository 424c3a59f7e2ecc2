#pragma once

// Small parsers for the simulators' command lines and control lines. Header-only, so each program
// takes it without a library of its own.

#include "port/sys/types.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tools {

// A whole unsigned number in `base`; in base 16 a leading "0x" is allowed. False for empty text,
// trailing characters or a value beyond 32 bits.
inline bool parseNumber(std::string_view text, u32& value, int base = 10) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        first += 2;
    auto [end, error] = std::from_chars(first, last, value, base);
    return error == std::errc() && end == last && first != last;
}

// A whole unsigned 32-bit number, decimal or, after "0x", hex.
inline bool parseDecimalOrHex(std::string_view text, u32& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return parseNumber(text, value, hex ? 16 : 10);
}

// A whole decimal number from `min` to `max`, with a leading '-' when negative. False for empty
// text, trailing characters or a value out of range; `value` is then unchanged.
inline bool parseInteger(std::string_view text, s64 min, s64 max, s64& value) {
    s64 parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || parsed < min ||
        parsed > max)
        return false;
    value = parsed;
    return true;
}

// Exactly `count` bytes as 2 * `count` hex digits, no prefix.
inline bool parseHex(std::string_view text, u8* out, size_t count) {
    if (text.size() != count * 2)
        return false;
    for (size_t i = 0; i < count; ++i) {
        u32 value = 0;
        if (!parseNumber(text.substr(i * 2, 2), value, 16))
            return false;
        out[i] = static_cast<u8>(value);
    }
    return true;
}

// The fields of a line separated by blanks and tabs; none for an empty or blank line.
inline std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The line of `text` that starts at `at` (without its '\n' and a '\r' before it), moving `at` to
// the next one; false when `at` is past the text.
inline bool nextLine(const std::string& text, size_t& at, std::string& line) {
    if (at >= text.size())
        return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
        end = text.size();
    line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Moves the first whole line of `pending` (without its '\n') into `line`; false when none is whole.
inline bool takeLine(std::string& pending, std::string& line) {
    const size_t end = pending.find('\n');
    if (end == std::string::npos)
        return false;
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return true;
}

} // namespace tools
