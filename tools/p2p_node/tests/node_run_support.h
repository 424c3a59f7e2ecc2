#pragma once

// What the tests that run the lobby and nodes as child processes share: their time limits and
// the reading of the lines the programs print.

#include "port/sys/types.h"
#include "tests/support/peer_process.h"

#include <string>
#include <vector>

namespace node_run {

inline constexpr int kStartMs = 10000;
inline constexpr int kRunMs = 20000;

// The port a line starting with `prefix` names, 0 when no such line came in time.
inline u16 printedPort(PeerProcess& process, const std::string& prefix) {
    const int at = process.waitForPrefix(prefix, 0, kStartMs);
    return at < 0 ? 0
                  : static_cast<u16>(std::stoul(process.line(static_cast<size_t>(at)).substr(prefix.size())));
}

// The lines, indented, for a failure's message.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

} // namespace node_run
