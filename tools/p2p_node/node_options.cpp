/*
 * Turns the command line into NodeOptions and holds the usage text. Arguments are read in one
 * pass, each value checked as it is met, while a few flags note what was given. Rules that link
 * several options are checked after the pass, so the order of the arguments does not matter.
 * Everything is gathered in a local copy that reaches *out only on success; a failure leaves *out
 * as it was and puts the reason in *error.
 */
#include "tools/p2p_node/node_options.h"

#include "tools/lobby/lobby_protocol.h"

#include <cerrno>
#include <cstdlib>

namespace p2p_node {

namespace options_detail {

// At 1000 ms a second the longest limit is 3600000 ms, which fits the u32 it is stored in.
constexpr u32 kTimeLimitMaxS = 3600;
constexpr u32 kMessagesMax = 100000;

// A decimal number within [min, max]; false for anything else.
bool parseNumber(const std::string& text, unsigned long min, unsigned long max, unsigned long* out) {
    // strtoul would skip leading spaces and accept a sign, turning "-1" into a huge number, so the
    // first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The end pointer catches trailing text such as "80x". On any refusal *out is not written.
    if (*end != '\0' || errno != 0 || value < min || value > max)
        return false;
    *out = value;
    return true;
}

} // namespace options_detail

using namespace options_detail;

// The limits here and in the error texts are typed by hand, for example 100000 for kMessagesMax,
// so a changed constant needs its texts changed too. The text ends with a newline because main
// prints it as it is.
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
           "  --drop F            throw away this share (0 to 0.9) of the session datagrams this node\n"
           "                      sends, as a lossy link would (0)\n"
           "  --system            run the network system on a main system and share record \"r0\" with\n"
           "                      one other member instead of sending messages (--members 2 only)\n"
           "  --writer            with --system: acquire \"r0\", write its 64 bytes, release it (node A);\n"
           "                      without it the node acquires \"r0\" once written and reads it (node B)\n"
           "  --pattern TEXT      with --writer: 1 to 64 bytes repeated over the contents\n"
           "                      (\"record r0 written by NAME\")\n"
           "Prints \"node NAME endpoint 127.0.0.1:PORT\" once its UDP endpoint is open, then per peer\n"
           "\"from PEER: delivered N\" (with lost, duplicated, out-of-order, corrupt and unexpected counts\n"
           "when any is not 0), per route \"route to PEER: mForwardNum N\" (with \"via\" and the relaying\n"
           "members), per peer \"to PEER: acknowledged N p50ms=N p99ms=N resends=N\" (the median and\n"
           "99th percentile of the acknowledged messages' latency from queueing to acknowledgement, and\n"
           "the chunk sends past each chunk's first send and redundant copies) and the endpoint's\n"
           "datagram counts.\n"
           "With --system it prints \"node NAME endpoint 127.0.0.1:PORT\", the session entered,\n"
           "\"node NAME gathered 2 members\" and \"node NAME r0 is held by member H (NAME)\"; the writer\n"
           "\"node NAME wrote r0: crc32 XXXXXXXX\" (the CRC-32 of the 64 bytes) and \"node NAME released "
           "r0\";\n"
           "the reader \"node NAME acquired r0: owner member M (NAME)\" and \"node NAME read r0: crc32\n"
           "XXXXXXXX\", which it tells the writer, and the writer \"node NAME heard r0 was read: crc32\n"
           "XXXXXXXX\"; both \"node NAME left the session\" (the reader first) and \"node NAME pool blocks "
           "in\n"
           "use at exit: N\", the blocks the session kept past its end (0).\n"
           "Exit status: 0 every message arrived (with --system: the record went from writer to reader,\n"
           "as the reader told the writer) and the session was left; 1 a failure, the time limit, or\n"
           "(--writer) a reader that left, was killed or stopped answering before it said it read r0;\n"
           "2 a bad line.\n";
}

bool parseNodeOptions(const std::vector<std::string>& args, NodeOptions* out, std::string* error) {
    NodeOptions options;
    // These flags record that an option was given, which the stored values cannot show: a member
    // count equal to the default looks the same whether it was typed or not.
    bool haveLobby = false;
    bool haveRole = false;
    bool haveMembers = false;
    bool haveMessagesOrBlock = false;
    bool havePattern = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // An option that reads a value below must be listed here as well, or it would get an empty
        // string and its value would be taken for the next argument.
        const bool takesValue = option == "--lobby" || option == "--name" || option == "--members" ||
                                option == "--messages" || option == "--block" || option == "--time-limit" ||
                                option == "--pattern" || option == "--drop";
        // Only the presence of a next word is checked, not its look: in "--name --create" the name
        // becomes "--create" and no role is set.
        if (takesValue && i + 1 >= args.size()) {
            *error = option + " needs a value";
            return false;
        }
        // The increment steps over the value, so the loop goes on with the next option.
        const std::string value = takesValue ? args[++i] : std::string();
        unsigned long number = 0;
        if (option == "--lobby" || option == "--block") {
            if (!parseNumber(value, 1, 65535, &number)) {
                *error = option + " takes a port from 1 to 65535, not \"" + value + "\"";
                return false;
            }
            if (option == "--lobby") {
                // The cast loses nothing, as the number was held to 65535. A repeated --lobby
                // replaces the earlier port, while each --block adds one.
                options.lobbyPort = static_cast<u16>(number);
                haveLobby = true;
            } else {
                options.blocked.push_back(static_cast<u16>(number));
                haveMessagesOrBlock = true;
            }
        } else if (option == "--drop") {
            // A fraction with up to six decimals, 0 to 0.9: "0.2", "0".
            const size_t dot = value.find('.');
            // Without a dot, substr takes the whole text. The next line has to treat that case
            // apart, because npos + 1 wraps to 0 and would take the whole text as the decimals.
            const std::string whole = value.substr(0, dot);
            const std::string digits = dot == std::string::npos ? std::string() : value.substr(dot + 1);
            unsigned long units = 0;
            unsigned long fraction = 0;
            // The part before the dot must be there and be zero, so "1" and ".5" are refused,
            // while "0." passes with no decimals. More than six digits are refused rather than
            // rounded.
            const bool valid = !whole.empty() && parseNumber(whole, 0, 0, &units) && digits.size() <= 6 &&
                               (digits.empty() || parseNumber(digits, 0, 999999, &fraction));
            // Scales the decimals to millionths by filling up to six digits: "0.2" is read as 2
            // and multiplied by ten five times, giving 200000, and "0.25" becomes 250000.
            for (size_t k = digits.size(); k < 6; ++k)
                fraction *= 10;
            // "0.9" gives exactly 900000 and passes; "0.900001" does not.
            if (!valid || fraction > 900000) {
                *error = "--drop takes a fraction from 0 to 0.9, not \"" + value + "\"";
                return false;
            }
            // Kept as a whole number per million, so the share is exact and needs no floating
            // point.
            options.dropPerMillion = static_cast<u32>(fraction);
        } else if (option == "--name") {
            // The length counts bytes, not characters, so a name with multi-byte characters
            // reaches the limit sooner. Because an empty name is refused here, the check after the
            // loop can take an empty name to mean that none was given.
            if (value.empty() || value.size() > lobby::kNameMax) {
                *error = "--name takes 1 to 31 bytes";
                return false;
            }
            options.name = value;
        } else if (option == "--create" || option == "--join") {
            // Refuses the same role given twice as well as both roles. The single-value options
            // simply keep the last value.
            if (haveRole) {
                *error = "one of --create and --join, once";
                return false;
            }
            haveRole = true;
            options.role = option == "--create" ? NodeOptions::Role::Create : NodeOptions::Role::Join;
        } else if (option == "--members") {
            // The upper bound is the lobby protocol's own member limit, so a session cannot be
            // asked to gather more than the lobby's constant allows.
            if (!parseNumber(value, 2, lobby::kMemberMax, &number)) {
                *error = "--members takes 2 to 16";
                return false;
            }
            options.members = static_cast<u32>(number);
            haveMembers = true;
        } else if (option == "--messages") {
            if (!parseNumber(value, 0, kMessagesMax, &number)) {
                *error = "--messages takes 0 to 100000";
                return false;
            }
            options.messages = static_cast<u32>(number);
            // Set even when the number equals the default, so --messages with --system is refused
            // whatever its value.
            haveMessagesOrBlock = true;
        } else if (option == "--time-limit") {
            if (!parseNumber(value, 1, kTimeLimitMaxS, &number)) {
                *error = "--time-limit takes 1 to 3600 seconds";
                return false;
            }
            options.timeLimitMs = static_cast<u32>(number) * 1000;
        } else if (option == "--pattern") {
            if (value.empty() || value.size() > kPatternMax) {
                *error = "--pattern takes 1 to 64 bytes";
                return false;
            }
            options.pattern = value;
            havePattern = true;
        } else if (option == "--system") {
            options.system = true;
        } else if (option == "--writer") {
            options.writer = true;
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
    // The checks that tie --system to other options begin here. --drop, --no-relay and
    // --time-limit are not among them and pass in both modes.
    if (options.system) {
        if (haveMessagesOrBlock) {
            *error = "--messages and --block are not for --system";
            return false;
        }
        // Only a count that was typed can be refused. With --system alone the default is replaced
        // by 2 below, while "--system --members 3" fails.
        if (haveMembers && options.members != 2) {
            *error = "--system shares the record between 2 members";
            return false;
        }
        options.members = 2;
    } else if (options.writer || havePattern) {
        *error = "--writer and --pattern need --system";
        return false;
    }
    // Reached with a pattern only when --system was given, as the branch above has already refused
    // a pattern without it.
    if (havePattern && !options.writer) {
        *error = "--pattern needs --writer";
        return false;
    }
    *out = options;
    return true;
}

} // namespace p2p_node
