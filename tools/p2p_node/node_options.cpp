#include "tools/p2p_node/node_options.h"

#include "tools/lobby/lobby_protocol.h"

#include <cerrno>
#include <cstdlib>

namespace p2p_node {

namespace options_detail {

constexpr u32 kTimeLimitMaxS = 3600;
constexpr u32 kMessagesMax = 100000;

// A decimal number within [min, max]; false for anything else.
bool parseNumber(const std::string& text, unsigned long min, unsigned long max, unsigned long* out) {
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < min || value > max)
        return false;
    *out = value;
    return true;
}

} // namespace options_detail

using namespace options_detail;

const char* nodeUsage() {
    return "usage: p2p_node --lobby PORT --name NAME (--create | --join) [options]\n"
           "  --lobby PORT        the lobby on 127.0.0.1\n"
           "  --name NAME         this node's name, 1 to 31 bytes, unique in the session\n"
           "  --create            create the session (one node of the session does)\n"
           "  --join              search the lobby until a session is found, then join it\n"
           "  --members N         members the session gathers before sending, 2 to 16 (3)\n"
           "  --messages N        reliable messages to each other member, 0 to 100000 (1000)\n"
           "  --block PORT        drop all traffic to and from the loopback UDP port (repeatable)\n"
           "  --no-relay          never reach a peer through another member\n"
           "  --time-limit S      give up after S seconds, 1 to 3600 (30)\n"
           "Prints \"node NAME endpoint 127.0.0.1:PORT\" once its UDP endpoint is open, then per peer\n"
           "\"from PEER: delivered N\" (with lost, duplicated, out-of-order, corrupt and unexpected counts\n"
           "when any is not 0), per route \"route to PEER: mForwardNum N\" (with \"via\" and the relaying\n"
           "members) and the endpoint's datagram counts. Exit status: 0 every message arrived and the\n"
           "session was left; 1 a failure or the time limit; 2 a bad line.\n";
}

bool parseNodeOptions(const std::vector<std::string>& args, NodeOptions* out, std::string* error) {
    NodeOptions options;
    bool haveLobby = false;
    bool haveRole = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool takesValue = option == "--lobby" || option == "--name" || option == "--members" ||
                                option == "--messages" || option == "--block" || option == "--time-limit";
        if (takesValue && i + 1 >= args.size()) {
            *error = option + " needs a value";
            return false;
        }
        const std::string value = takesValue ? args[++i] : std::string();
        unsigned long number = 0;
        if (option == "--lobby" || option == "--block") {
            if (!parseNumber(value, 1, 65535, &number)) {
                *error = option + " takes a port from 1 to 65535, not \"" + value + "\"";
                return false;
            }
            if (option == "--lobby") {
                options.lobbyPort = static_cast<u16>(number);
                haveLobby = true;
            } else {
                options.blocked.push_back(static_cast<u16>(number));
            }
        } else if (option == "--name") {
            if (value.empty() || value.size() > lobby::kNameMax) {
                *error = "--name takes 1 to 31 bytes";
                return false;
            }
            options.name = value;
        } else if (option == "--create" || option == "--join") {
            if (haveRole) {
                *error = "one of --create and --join, once";
                return false;
            }
            haveRole = true;
            options.role = option == "--create" ? NodeOptions::Role::Create : NodeOptions::Role::Join;
        } else if (option == "--members") {
            if (!parseNumber(value, 2, lobby::kMemberMax, &number)) {
                *error = "--members takes 2 to 16";
                return false;
            }
            options.members = static_cast<u32>(number);
        } else if (option == "--messages") {
            if (!parseNumber(value, 0, kMessagesMax, &number)) {
                *error = "--messages takes 0 to 100000";
                return false;
            }
            options.messages = static_cast<u32>(number);
        } else if (option == "--time-limit") {
            if (!parseNumber(value, 1, kTimeLimitMaxS, &number)) {
                *error = "--time-limit takes 1 to 3600 seconds";
                return false;
            }
            options.timeLimitMs = static_cast<u32>(number) * 1000;
        } else if (option == "--no-relay") {
            options.relay = false;
        } else {
            *error = "unknown argument \"" + option + "\"";
            return false;
        }
    }
    if (!haveLobby || options.name.empty() || !haveRole) {
        *error = "--lobby, --name and one of --create and --join are needed";
        return false;
    }
    *out = options;
    return true;
}

} // namespace p2p_node
