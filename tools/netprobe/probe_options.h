#pragma once

#include "port/net/net_stack.h"
#include "port/sys/types.h"

#include <string>
#include <string_view>

// The command line of netprobe:
//   netprobe --listen A.B.C.D:PORT [--idle MS] [--time-limit S]
//   netprobe --send A.B.C.D:PORT [--messages N] [--drop F] [--seed S] [--idle MS] [--time-limit S]
//     --listen      bind there (port 0 picks one) and print "listening on A.B.C.D:PORT"
//     --send        the listener to send to
//     --messages N  reliable messages to send, 1 to 100000 (default 1000)
//     --drop F      fraction of the sender's datagrams thrown away before the socket, 0 to 0.9
//     --seed S      draws the message sizes and contents and the dropped datagrams (default 1)
//     --idle MS     give up after MS ms without a datagram from the peer, 100 to 60000 (5000)
//     --time-limit S  give up after S seconds in all, 1 to 3600 (default 20)
struct NetProbeOptions {
    enum class Mode { None, Listen, Send };

    Mode mode = Mode::None;
    port::Ipv4Endpoint endpoint;
    u32 messages = 1000;
    f64 drop = 0.0;
    u32 seed = 1;
    u32 idleMs = 5000;
    u32 timeLimitS = 20;
    bool help = false;
};

enum class NetProbeParse {
    kOk,
    kUsage,   // an unknown option, no mode or two, a missing or out-of-range value: exit 2
    kAddress, // the end point is no IPv4 address with a port, or a send to port 0: exit 1
};

// Reads argv[1] to argv[argc - 1]; anything but kOk comes with a one-line reason in `error`.
NetProbeParse parseNetProbeOptions(int argc, const char* const* argv, NetProbeOptions& options,
                                   std::string& error);

// "A.B.C.D:PORT", four decimal parts of 0-255 and a port of 0-65535, nothing else.
bool parseIpv4Endpoint(std::string_view text, port::Ipv4Endpoint& endpoint);
std::string formatIpv4Endpoint(const port::Ipv4Endpoint& endpoint);

const char* netProbeUsage();
// The usage line, the options and how the two ends agree on the stream's end, for --help.
const char* netProbeHelp();
