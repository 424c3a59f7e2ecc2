// netprobe: reliable messages over a real UDP socket on one ProtocolStandard route, one end
// listening and one sending, for checking the protocol's recovery from loss end to end.
//
//   netprobe --listen 127.0.0.1:0
//   netprobe --send 127.0.0.1:PORT --messages 1000 --drop 0.1 --seed 7
//
// The listener prints "listening on A.B.C.D:PORT" once it is bound, takes the first sender that
// reaches it, and acknowledges what it receives. The sender queues its messages (kind 1) while
// fewer than 4096 bytes wait unacknowledged, then one end marker (kind 15): 16 bytes with its
// message count, byte count and stream CRC. Because the route delivers in order, the marker
// arrives after every message: the listener then compares, and answers for another 1200 ms of
// quiet so that a lost last acknowledgement is repeated, before it ends. The sender ends when
// everything is acknowledged.
//
// Both end with one line
//   done messages=N bytes=N crc=XXXXXXXX resends=N datagrams=N dropped=N unsent=N received=N refused=N
//        foreign=N ms=N
// (the sender adds p50ms=N p99ms=N, its messages' latency from queueing to acknowledgement)
// or "failed ..." with the same fields. crc is the CRC-32 over each message taken as its 4-byte
// big-endian length and its bytes; resends counts the chunk sends past each chunk's first send and
// its three redundant copies. Exit status: 0 done; 1 a bind or address error, no peer for --idle ms,
// the time limit, or a listener whose stream does not match the marker; 2 a bad command line.

#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "tools/netprobe/probe_link.h"
#include "tools/netprobe/probe_options.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Unacknowledged bytes below which the sender queues its next message: a short queue keeps the
// part that a missing chunk holds up (and that is sent again after it) short.
constexpr u32 kQueueRoomBytes = 4096;
constexpr u32 kBurstDatagrams = 16;
constexpr u32 kSenderWaitMs = 1;
constexpr u32 kListenerWaitMs = 20;
constexpr u32 kLingerMs = 1200;

u64 elapsedMs(Clock::time_point since) {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

void printResult(const char* verdict, const netprobe::StreamDigest& digest,
                 const netprobe::LinkCounts& counts, u64 ms, const char* extra = "") {
    std::printf("%s messages=%u bytes=%" PRIu64 " crc=%08x resends=%" PRIu64 " datagrams=%" PRIu64
                " dropped=%" PRIu64 " unsent=%" PRIu64 " received=%" PRIu64 " refused=%" PRIu64
                " foreign=%" PRIu64 " ms=%" PRIu64 "%s\n",
                verdict, digest.messages(), digest.bytes(), digest.crc(), counts.resends, counts.written,
                counts.dropped, counts.unsent, counts.received, counts.refused, counts.foreign, ms, extra);
    std::fflush(stdout);
}

std::unique_ptr<port::UdpSocket> bindSocket(const port::Ipv4Endpoint& local) {
    std::unique_ptr<port::UdpSocket> socket = port::systemNetStack().openUdp();
    if (socket == nullptr) {
        std::fprintf(stderr, "netprobe: the system gives no UDP socket\n");
        return nullptr;
    }
    if (!socket->bind(local)) {
        std::fprintf(stderr, "netprobe: cannot bind %s: %s\n", formatIpv4Endpoint(local).c_str(),
                     std::strerror(socket->lastError()));
        return nullptr;
    }
    return socket;
}

int runListener(const NetProbeOptions& options) {
    std::unique_ptr<port::UdpSocket> socket = bindSocket(options.endpoint);
    if (socket == nullptr)
        return 1;
    port::Ipv4Endpoint bound;
    socket->localEndpoint(&bound);
    std::printf("listening on %s\n", formatIpv4Endpoint(bound).c_str());
    std::fflush(stdout);

    netprobe::StreamCheck check;
    netprobe::ProbeLink link(*socket,
                             [&](u32 kind, const u8* data, u32 size) { check.deliver(kind, data, size); });

    const Clock::time_point start = Clock::now();
    Clock::time_point heard = start;
    for (;;) {
        link.tick();
        socket->waitReadable(kListenerWaitMs);
        if (link.drain() > 0)
            heard = Clock::now();
        link.flush(kBurstDatagrams);
        const u64 quiet = elapsedMs(heard);
        if (check.hasEnded() && quiet >= kLingerMs) {
            const bool whole = check.isWhole();
            if (!whole) {
                const netprobe::EndMarker& marker = check.marker();
                std::fprintf(stderr,
                             "netprobe: the end marker says messages=%u bytes=%" PRIu64
                             " crc=%08x; %u messages of another kind or after it\n",
                             marker.messages, marker.bytes, marker.crc, check.strayMessages());
            }
            printResult(whole ? "done" : "failed", check.digest(), link.counts(), elapsedMs(start),
                        whole ? " end=matched" : " end=mismatched");
            return whole ? 0 : 1;
        }
        if (!check.hasEnded() && quiet >= options.idleMs) {
            std::fprintf(stderr, "netprobe: nothing from a sender for %u ms\n", options.idleMs);
            printResult("failed", check.digest(), link.counts(), elapsedMs(start), " end=none");
            return 1;
        }
        if (elapsedMs(start) >= u64{options.timeLimitS} * 1000) {
            std::fprintf(stderr, "netprobe: time limit of %u s reached\n", options.timeLimitS);
            printResult("failed", check.digest(), link.counts(), elapsedMs(start),
                        check.hasEnded() ? " end=late" : " end=none");
            return 1;
        }
    }
}

int runSender(const NetProbeOptions& options) {
    std::unique_ptr<port::UdpSocket> socket = bindSocket(port::Ipv4Endpoint{port::kIpv4Any, 0});
    if (socket == nullptr)
        return 1;
    std::printf("sending to %s\n", formatIpv4Endpoint(options.endpoint).c_str());
    std::fflush(stdout);

    netprobe::ProbeLink link(*socket, nullptr);
    link.setPeer(options.endpoint);
    // The drops draw from a generator of their own, so the messages stay the same at any --drop.
    link.setDrop(options.drop, options.seed ^ 0x9E3779B9u);
    netprobe::MessageStream stream(options.seed, options.messages);
    netprobe::LatencyLog latencies;
    const auto latencyFields = [&] {
        return " p50ms=" + std::to_string(latencies.percentile(50)) +
               " p99ms=" + std::to_string(latencies.percentile(99));
    };

    const Clock::time_point start = Clock::now();
    Clock::time_point heard = start;
    for (;;) {
        link.tick();
        if (!stream.fill(link, kQueueRoomBytes, &latencies, elapsedMs(start))) {
            // The queue is kept far below its limit, so this is a fault of the protocol's.
            std::fprintf(stderr, "netprobe: the protocol refused message %u\n", stream.digest().messages());
            printResult("failed", stream.digest(), link.counts(), elapsedMs(start), latencyFields().c_str());
            return 1;
        }
        const u32 written = link.flush(kBurstDatagrams);
        socket->waitReadable(written > 0 ? 0 : kSenderWaitMs);
        if (link.drain() > 0)
            heard = Clock::now();
        latencies.acknowledged(link.headSequence(), elapsedMs(start));
        if (stream.isAllQueued() && link.isAcknowledged()) {
            printResult("done", stream.digest(), link.counts(), elapsedMs(start), latencyFields().c_str());
            return 0;
        }
        if (elapsedMs(heard) >= options.idleMs) {
            std::fprintf(stderr, "netprobe: no answer from %s for %u ms\n",
                         formatIpv4Endpoint(options.endpoint).c_str(), options.idleMs);
            printResult("failed", stream.digest(), link.counts(), elapsedMs(start), latencyFields().c_str());
            return 1;
        }
        if (elapsedMs(start) >= u64{options.timeLimitS} * 1000) {
            std::fprintf(stderr, "netprobe: time limit of %u s reached\n", options.timeLimitS);
            printResult("failed", stream.digest(), link.counts(), elapsedMs(start), latencyFields().c_str());
            return 1;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    NetProbeOptions options;
    std::string error;
    const NetProbeParse parsed = parseNetProbeOptions(argc, argv, options, error);
    if (parsed != NetProbeParse::kOk) {
        std::fprintf(stderr, "netprobe: %s\n", error.c_str());
        if (parsed == NetProbeParse::kUsage)
            std::fprintf(stderr, "%s\n", netProbeUsage());
        return parsed == NetProbeParse::kUsage ? 2 : 1;
    }
    if (options.help) {
        std::printf("%s\n", netProbeHelp());
        return 0;
    }
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    return options.mode == NetProbeOptions::Mode::Listen ? runListener(options) : runSender(options);
}
