#pragma once

#include "port/sys/types.h"

// Texts of the service's status codes, in the system code page (932).

// Kinds 0 (network), 1 (authentication), 2 (card server), 3 (ranking server): the code's
// constant text; the unknown-code text for a code its kind lacks and for any kind but 0 to 4.
// Null for kind 4.
const char* kivraConstantErrorText(s32 kind, u32 code);
// Kind 4: the system's text for the error number `code`, cut to `size` - 1 characters, into
// `buffer`; the buffer, or null without one.
char* kivraSystemErrorText(u32 code, char* buffer, u32 size);
