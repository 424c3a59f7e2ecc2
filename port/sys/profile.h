#pragma once

#include "port/sys/types.h"

// Profile ("ini") files: "[section]" lines followed by "key=value" lines; lines starting with ';'
// are comments. Section and key names are found without regard to case (ASCII letters); the first
// matching section and the first matching key in it count. Values are read without the blanks
// around them and without one pair of enclosing quotes. Paths are engine paths (backslashes).
// Any thread: the calls of this process are serialised.
namespace port {

// Copies the value of `key` in `section` of the file at `path` into `buffer`, cut to
// `bufferSize` - 1 characters and NUL-terminated; copies `defaultValue` (null counts as "") the
// same way when the file, the section or the key is missing. Returns the characters copied.
u32 readProfileString(const char* path, const char* section, const char* key, const char* defaultValue,
                      char* buffer, u32 bufferSize);

// Sets `key` in `section` to `value`, creating the file, the section or the key when missing; a
// null `value` removes the key. Every other line stays as it was. The file is replaced as a whole
// (a temporary file beside it, then a rename), so readers see the old or the new file, never half
// of one. False when the file cannot be read or written, or when a name or the value holds a line
// break (or a name holds a character that would change the line's meaning) and would corrupt it.
bool writeProfileString(const char* path, const char* section, const char* key, const char* value);

} // namespace port
