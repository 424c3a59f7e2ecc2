#pragma once

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace p2p_node {

// What one node of a loopback session is told on its command line.
struct NodeOptions {
    enum class Role { Create, Join };

    std::string name; // 1 to 31 bytes, unique among the session's members
    u16 lobbyPort = 0;
    Role role = Role::Join;
    u32 members = 3;          // the session's size, this node included: 2 to 16
    u32 messages = 1000;      // reliable messages to each other member
    std::vector<u16> blocked; // loopback UDP ports whose traffic the endpoint drops
    bool relay = true;        // reach blocked peers through other members
    u32 timeLimitMs = 30000;  // the node gives up after this long
    u32 dropPerMillion = 0;   // session datagrams thrown away before they are sent

    // Runs the network system and shares record "r0" with one other member instead of sending
    // messages; the session then has 2 members.
    bool system = false;
    bool writer = false; // --system: this node writes "r0"; otherwise it reads it
    std::string pattern; // --writer: 1 to 64 bytes repeated over the contents; empty: from the name
};

// The longest pattern: the record's whole contents.
inline constexpr u32 kPatternMax = 64;

// The usage text, one line per option.
const char* nodeUsage();

// Reads the arguments after the program's name. False with the reason in *error for anything it
// does not take: unknown options, missing or malformed values, values out of range, or a line
// without --lobby, --name and one of --create and --join.
bool parseNodeOptions(const std::vector<std::string>& args, NodeOptions* out, std::string* error);

} // namespace p2p_node
