// Typed values through the buffered writer and reader over a memory stream (values are placed in the
// buffer; the stream is called only per buffer), and an owning memory stream growing by doubling
// while small pieces are written to it.
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr u32 kValues = 1 << 16;
constexpr u32 kBufferSize = 4096;

void writeU32Values(benchmark::State& state) {
    for (auto _ : state) {
        DvMemoryStream stream(kValues * 4, DvMemoryStream::kModeWritable, nullptr);
        StreamWriter writer(&stream, kBufferSize, 16);
        for (u32 i = 0; i < kValues; ++i)
            writer.writeU32(i);
        writer.flush();
        benchmark::DoNotOptimize(stream.getBuffer());
    }
    state.SetBytesProcessed(state.iterations() * kValues * 4);
}

void readU32Values(benchmark::State& state) {
    std::vector<u8> bytes(kValues * 4, 0x5A);
    for (auto _ : state) {
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        StreamReader reader(&stream, kBufferSize);
        u32 sum = 0;
        for (u32 i = 0; i < kValues; ++i)
            sum += reader.readU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kValues * 4);
}

// Writing n bytes copies at most about 2n bytes in the growth steps.
void growOwningStream(benchmark::State& state) {
    const u32 total = static_cast<u32>(state.range(0));
    const u8 piece[64] = {};
    for (auto _ : state) {
        DvMemoryStream stream;
        for (u32 done = 0; done < total; done += sizeof piece)
            stream.write(piece, sizeof piece);
        benchmark::DoNotOptimize(stream.getBuffer());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

} // namespace

BENCHMARK(writeU32Values);
BENCHMARK(readU32Values);
BENCHMARK(growOwningStream)->Arg(1 << 16)->Arg(1 << 22);

int main(int argc, char** argv) {
    registerCoreClasses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
