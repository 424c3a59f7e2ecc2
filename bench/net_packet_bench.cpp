// The datagram path of one peer, both directions: a 512-byte datagram built (block header and
// 492 bytes of block data), tagged and scrambled by finishPacket, then descrambled and checked by
// verifyPacket with its block header read back; alone, and as the frame of a full session, 16
// routes at three datagrams each (48). The frame case reports its share of the 16.7 ms frame
// ("frame_percent"); the goal is under 1 %, 167 us for the 48.
#include "engine/network/net_packet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kRoutes = 16;
constexpr u32 kDatagramsPerRoute = 3;
constexpr f64 kFrameSeconds = 1.0 / 60.0;
// Tag (4) + block header (16) + data fills 512 exactly, no padding.
constexpr u32 kBlockData = NetPacketWriter::kDatagramMax - 4 - 16;

struct Payload {
    Payload() {
        u32 state = 0x2545F491u;
        for (u8& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<u8>(state >> 24);
        }
    }
    u8 bytes[kBlockData];
};

const Payload& payload() {
    static const Payload data;
    return data;
}

// Builds one datagram for `route` into `out` and returns its length (0 when it failed).
u32 buildDatagram(u32 route, u32 sequence, const NetPacketConfig& config, u8* out) {
    NetPacketWriter writer;
    NetChannelBlock block;
    block.mFlags = NetChannelBlock::kHeardRecently;
    block.mSequence = sequence;
    block.mSourceKey = 0x1000u + route;
    block.mDestinationKey = 0x2000u + route;
    if (!block.reserve(writer.headerStream()))
        return 0;
    writer.beginBlock();
    writer.headerStream()->write(payload().bytes, kBlockData);
    block.setDataLength(writer.headerWritten());
    if (!block.write(writer.headerStream()))
        return 0;
    writer.setPadValue(sequence * 2654435761u);
    const u32 length = finishPacket(writer, NetPacketKey(&config));
    std::memcpy(out, writer.data(), length);
    return length;
}

// Verifies the datagram in place and reads its block header; true when both held.
bool openDatagram(u8* data, u32 length, const NetPacketConfig& config) {
    NetPacketReader reader(data, length);
    if (!verifyPacket(reader, NetPacketKey(&config)))
        return false;
    NetChannelBlock block;
    return block.read(reader.blockStream()) && block.dataLength() == kBlockData;
}

void BM_DatagramBuildTagVerify(benchmark::State& state) {
    const NetPacketConfig config;
    u8 datagram[NetPacketWriter::kBufferSize];
    u32 sequence = 1;
    for (auto _ : state) {
        const u32 length = buildDatagram(0, sequence++, config, datagram);
        const bool ok = length == NetPacketWriter::kDatagramMax && openDatagram(datagram, length, config);
        if (!ok) {
            state.SkipWithError("the datagram did not come back whole");
            break;
        }
        benchmark::DoNotOptimize(datagram);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations()) * NetPacketWriter::kDatagramMax);
}
BENCHMARK(BM_DatagramBuildTagVerify);

void BM_SessionFrame16RoutesThreeDatagramsEach(benchmark::State& state) {
    const NetPacketConfig config;
    std::vector<u8> datagrams(kRoutes * kDatagramsPerRoute * NetPacketWriter::kBufferSize);
    u32 sequences[kRoutes] = {};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        u32 opened = 0;
        for (u32 route = 0; route < kRoutes; ++route) {
            for (u32 k = 0; k < kDatagramsPerRoute; ++k) {
                u8* datagram = &datagrams[(route * kDatagramsPerRoute + k) * NetPacketWriter::kBufferSize];
                const u32 length = buildDatagram(route, ++sequences[route], config, datagram);
                opened += openDatagram(datagram, length, config) ? 1 : 0;
            }
        }
        if (opened != kRoutes * kDatagramsPerRoute) {
            state.SkipWithError("a datagram did not come back whole");
            break;
        }
        benchmark::DoNotOptimize(datagrams.data());
    }
    // The mean wall time of a frame's 48 over the 16.7 ms frame, in percent.
    const std::chrono::duration<f64> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0)
        state.counters["frame_percent"] =
            100.0 * elapsed.count() / static_cast<f64>(state.iterations()) / kFrameSeconds;
    state.SetItemsProcessed(static_cast<s64>(state.iterations()) * kRoutes * kDatagramsPerRoute);
}
BENCHMARK(BM_SessionFrame16RoutesThreeDatagramsEach)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
