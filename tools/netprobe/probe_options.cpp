/*
 * Turns netprobe's argument list into a NetProbeOptions and supplies the texts for its usage
 * errors and --help. parseNetProbeOptions walks the arguments in pairs of name and value, hands
 * each value to a small parser that writes its result only on success, and checks how the options
 * combine once the walk is over. The result code separates a bad command line from a bad address,
 * since the two end in different exit statuses. Options parsed before a failure keep their new
 * values, so the caller should use the structure only after kOk.
 */
#include "tools/netprobe/probe_options.h"

#include "tools/common/text_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// netProbeHelp and the header spell these limits out as plain text, so a changed limit has to be
// changed there as well.
constexpr u32 kMessagesMax = 100000;
constexpr f64 kDropMax = 0.9; // beyond this a run could not end within its limit
constexpr s64 kIdleMinMs = 100;
constexpr s64 kIdleMaxMs = 60000;
constexpr s64 kTimeLimitMaxS = 3600;

// A plain decimal fraction ("0.1", "0"): no exponent, sign or "nan".
bool parseFraction(std::string_view text, f64& value) {
    // With the fixed format from_chars stops at an exponent, so "1e-1" leaves end short of last
    // and is refused. It does read "nan", "inf" and a leading minus, which is why those have
    // checks of their own; "-0" fails on its sign although its value would pass.
    const char* last = text.data() + text.size();
    f64 parsed = 0.0;
    auto [end, error] = std::from_chars(text.data(), last, parsed, std::chars_format::fixed);
    if (text.empty() || text[0] == '-' || error != std::errc() || end != last || !std::isfinite(parsed) ||
        parsed > kDropMax)
        return false;
    value = parsed;
    return true;
}

// The cast to u32 keeps the value only while min is not negative and max fits 32 bits, as the
// limits above do.
bool parseRange(std::string_view text, s64 min, s64 max, u32& value) {
    s64 parsed = 0;
    if (!tools::parseInteger(text, min, max, parsed))
        return false;
    value = static_cast<u32>(parsed);
    return true;
}

} // namespace

bool parseIpv4Endpoint(std::string_view text, port::Ipv4Endpoint& endpoint) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view address = text.substr(0, colon);
    u32 value = 0;
    for (u32 part = 0; part < 4; ++part) {
        const size_t dot = address.find('.');
        // The first three parts must be followed by a dot and the fourth must not. "1.2.3" fails
        // at part 2, where no dot is left, and "1.2.3.4.5" fails at part 3, where one still is.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        const std::string_view digits = address.substr(0, dot);
        u32 byte = 0;
        // The length cap bounds the digits as well as the value, so a padded part such as "0001"
        // is refused.
        if (digits.size() > 3 || !tools::parseNumber(digits, byte) || byte > 255)
            return false;
        value = value << 8 | byte;
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    const std::string_view portText = text.substr(colon + 1);
    u32 portNumber = 0;
    if (portText.size() > 5 || !tools::parseNumber(portText, portNumber) || portNumber > 0xFFFF)
        return false;
    // The end point is written only here, so a refused text leaves the caller's value as it was.
    endpoint = port::Ipv4Endpoint{value, static_cast<u16>(portNumber)};
    return true;
}

std::string formatIpv4Endpoint(const port::Ipv4Endpoint& endpoint) {
    // Shifts bind tighter than the mask, so a >> 16 & 0xFF is the second part: 0 for 0x7F000001.
    const u32 a = endpoint.address;
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF) + ":" +
           std::to_string(endpoint.port);
}

NetProbeParse parseNetProbeOptions(int argc, const char* const* argv, NetProbeOptions& options,
                                   std::string& error) {
    // Remembers that a sender's option was given, since its value cannot tell: "--messages 1000"
    // equals the default.
    bool senderOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            // The walk goes on after --help, so a bad argument behind it is still refused; only
            // the checks after the loop are skipped.
            options.help = true;
            continue;
        }
        const bool listen = name == "--listen";
        const bool send = name == "--send";
        const bool messages = name == "--messages";
        const bool drop = name == "--drop";
        const bool seed = name == "--seed";
        const bool idle = name == "--idle";
        const bool limit = name == "--time-limit";
        if (!listen && !send && !messages && !drop && !seed && !idle && !limit) {
            error = "unknown argument \"" + std::string(name) + "\"";
            return NetProbeParse::kUsage;
        }
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return NetProbeParse::kUsage;
        }
        // The next argument is taken as the value whatever it looks like, so "--listen --help" is
        // a bad address and not a request for help.
        const std::string_view value = argv[++i];
        bool valid = true;
        if (listen || send) {
            // Tested before the address is read, so a second mode is a usage error even when its
            // address is bad too. This needs options.mode to be None on entry.
            if (options.mode != NetProbeOptions::Mode::None) {
                error = "give one of --listen and --send, once";
                return NetProbeParse::kUsage;
            }
            options.mode = listen ? NetProbeOptions::Mode::Listen : NetProbeOptions::Mode::Send;
            if (!parseIpv4Endpoint(value, options.endpoint)) {
                error = "bad address \"" + std::string(value) + "\": expected A.B.C.D:PORT";
                return NetProbeParse::kAddress;
            }
            // Port 0 has a meaning only for --listen, where the system picks a free one.
            if (send && options.endpoint.port == 0) {
                error = "bad address \"" + std::string(value) + "\": a listener is never on port 0";
                return NetProbeParse::kAddress;
            }
        } else if (messages) {
            valid = parseRange(value, 1, kMessagesMax, options.messages);
            senderOption = true;
        } else if (drop) {
            valid = parseFraction(value, options.drop);
            senderOption = true;
        } else if (seed) {
            valid = tools::parseNumber(value, options.seed);
            senderOption = true;
        } else if (idle) {
            valid = parseRange(value, kIdleMinMs, kIdleMaxMs, options.idleMs);
        } else {
            valid = parseRange(value, 1, kTimeLimitMaxS, options.timeLimitS);
        }
        if (!valid) {
            error = "bad " + std::string(name) + " \"" + std::string(value) + "\"";
            return NetProbeParse::kUsage;
        }
    }
    if (options.help)
        return NetProbeParse::kOk;
    if (options.mode == NetProbeOptions::Mode::None) {
        error = "give --listen or --send";
        return NetProbeParse::kUsage;
    }
    // Checked after the loop so that the order does not matter: "--seed 3 --listen ..." is refused
    // like "--listen ... --seed 3".
    if (senderOption && options.mode == NetProbeOptions::Mode::Listen) {
        error = "--messages, --drop and --seed are the sender's";
        return NetProbeParse::kUsage;
    }
    return NetProbeParse::kOk;
}

// netProbeHelp repeats this line in its own literal, so the two are to be edited together.
const char* netProbeUsage() {
    return "usage: netprobe --listen A.B.C.D:PORT | --send A.B.C.D:PORT [--messages N] [--drop F] [--seed S] "
           "[--idle MS] [--time-limit S] [--help]";
}

// The numbers in the text are written by hand: the kinds 1 and 15, the 16384 bytes and the first
// four sends follow the constants in probe_link.h.
const char* netProbeHelp() {
    return "usage: netprobe --listen A.B.C.D:PORT | --send A.B.C.D:PORT [--messages N] [--drop F] [--seed S] "
           "[--idle MS] [--time-limit S] [--help]\n"
           "Reliable messages over one ProtocolStandard route on a UDP socket.\n"
           "  --listen A.B.C.D:PORT  bind there (port 0 picks one), print \"listening on A.B.C.D:PORT\" and\n"
           "                         take the stream of the first sender that reaches it\n"
           "  --send A.B.C.D:PORT    send to the listener there\n"
           "  --messages N   messages to send, 1 to 100000 (default 1000); each 1 to 16384 bytes\n"
           "  --drop F       fraction of the sender's datagrams thrown away before the socket, 0 to 0.9\n"
           "  --seed S       draws the message sizes and bytes and the dropped datagrams (default 1)\n"
           "  --idle MS      give up after MS ms without a datagram from the peer, 100 to 60000 (5000)\n"
           "  --time-limit S give up after S seconds in all, 1 to 3600 (default 20)\n"
           "The sender queues its messages (kind 1), then an end marker (kind 15): 16 bytes, its message\n"
           "count (u32), byte count (u64) and stream CRC (u32), big-endian. The route delivers in order,\n"
           "so the marker comes last; the listener compares it with what it received, answers for 1200 ms\n"
           "more of quiet (a lost last acknowledgement is asked again) and ends. The sender ends once\n"
           "everything is acknowledged. Both print one line:\n"
           "  done|failed messages=N bytes=N crc=XXXXXXXX resends=N datagrams=N dropped=N unsent=N\n"
           "              received=N refused=N foreign=N ms=N [end=matched|mismatched|none|late]\n"
           "              (the sender adds p50ms=N p99ms=N)\n"
           "crc: CRC-32 over every message as its 4-byte big-endian length and its bytes. resends: chunk\n"
           "sends past each chunk's first four (one send, three redundant copies), so the\n"
           "retransmissions the losses cost. p50ms, p99ms: the median and 99th percentile of the\n"
           "messages' latency, from queueing to the acknowledgement of their last chunk (0 when none was\n"
           "acknowledged).\n"
           "Exit status: 0 done: the sender had every message and the marker acknowledged, the listener\n"
           "received them whole, in order, matching the marker; 1 failed: a bind or address error, no\n"
           "datagram from the peer for --idle ms, the time limit, a message the protocol refused, or a\n"
           "stream that does not match its marker; 2 a bad command line.";
}
