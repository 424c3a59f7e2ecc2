// The CRC-32 of a datagram-sized run (508 bytes: a 512-byte datagram past its first word, as the
// packet tag takes it) and of a 16 KiB run, through crc32UpdateBytes and through the lookup tables
// alone; bytes_per_second shows what the carry-less fold gains.
#include "engine/core/classes/object.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace crc32_bench {

std::vector<u8> makeBytes(std::size_t size) {
    std::vector<u8> bytes(size);
    u32 state = 0x2545F491u;
    for (u8& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<u8>(state >> 24);
    }
    return bytes;
}

template <u32 (*Crc)(const void*, std::size_t, u32)> void BM_Crc32(benchmark::State& state) {
    const std::vector<u8> bytes = makeBytes(static_cast<std::size_t>(state.range(0)));
    u32 reg = 0xFFFFFFFFu;
    for (auto _ : state) {
        reg = Crc(bytes.data(), bytes.size(), reg);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32<crc32UpdateBytes>)->Name("BM_Crc32Bytes")->Arg(508)->Arg(16384);
BENCHMARK(BM_Crc32<crc32UpdateBytesTables>)->Name("BM_Crc32Tables")->Arg(508)->Arg(16384);

} // namespace crc32_bench

BENCHMARK_MAIN();
