#pragma once

// The simulators' control input: whole lines from standard input. Header-only, like the other
// pieces of tools/common.

#include "tools/common/text_fields.h"

#include <unistd.h>

#include <string>

namespace tools {

// Calls `onLine` with every non-empty line of standard input until it ends.
template <typename OnLine> void readInputLines(OnLine onLine) {
    std::string pending;
    char text[512];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, text, sizeof text);
        if (got <= 0)
            return;
        pending.append(text, static_cast<size_t>(got));
        for (std::string line; takeLine(pending, line);) {
            if (!line.empty())
                onLine(line);
        }
    }
}

} // namespace tools
