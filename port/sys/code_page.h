#pragma once

#include <string>
#include <string_view>

namespace port {

// The code pages the platform converts between. The system code page is the cabinet's (932).
enum class CodePage { System, Utf8, Utf16Le };

// The longest result a conversion gives, terminator included: units of UTF-16, else bytes.
inline constexpr size_t kCodePageResultLimit = 1048576;

// Converts `text` (no terminator; UTF-16 as little-endian byte pairs) into `out`. A byte the source
// code page does not know and a character the target cannot hold are lost on the way. False, and
// `out` empty, when the result would reach the limit or the conversion cannot be set up. Any
// thread; the process locale is never touched.
bool convertText(CodePage from, CodePage to, std::string_view text, std::string& out);

} // namespace port
