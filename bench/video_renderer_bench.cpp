// renderFrame on a busy frame: all three layers on, row scroll on layer 2, 900 object tiles, the
// default graphics banks; by the scanline path and by the plain one. One frame of the board is
// 16.7 ms.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/video_renderer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace board;

// Builds the whole scene through board memory writes, then renders once. The base registers take
// full board addresses, so each offset passes through boardAddress on both sides of the write.
void setUpBusyFrame() {
    boardWire();
    useDefaultGraphicsBanks();
    write32(boardAddress(kRegLayer1Base), boardAddress(kTileLayer1Offset));
    write32(boardAddress(kRegLayer2Base), boardAddress(kTileLayer2Offset));
    write32(boardAddress(kRegLayer3Base), boardAddress(kTileLayer3Offset));
    write32(boardAddress(kRegRowScrollBase), boardAddress(kRowScrollOffset));
    write32(boardAddress(kRegPaletteBase), boardAddress(kPaletteRamOffset));
    write32(boardAddress(kRegObjectListBase), boardAddress(kObjectListBank0Offset));
    write16(boardAddress(kRegDisplayBank), 1);
    write16(boardAddress(0x62146), 0x1B0E);
    write16(boardAddress(0x62186), 0x0230);
    write16(boardAddress(kRegVideoControl), 1);
    write16(boardAddress(kRegLayer1ScrollX), 3);
    write16(boardAddress(kRegLayer2ScrollX), 5);
    write16(boardAddress(kRegLayer3ScrollX), 7);
    // A cell is two 16-bit words, hence the step of 4 bytes. At cell 1028 the index is 257, so the
    // first words are 0x101, 0x6C01 and 0x0B02. Only layer 1 has its second word written, here 1.
    for (u32 cell = 0; cell < kTileLayerSize; cell += 4) {
        write16(boardAddress(kTileLayer1Offset + cell), static_cast<u16>(0x100 + cell / 4 % 256));
        write16(boardAddress(kTileLayer2Offset + cell), static_cast<u16>(0x6C00 + cell / 4 % 256));
        write16(boardAddress(kTileLayer3Offset + cell), static_cast<u16>(0x0B01 + cell / 4 % 256));
        write16(boardAddress(kTileLayer1Offset + cell + 2), static_cast<u16>(cell / 4 % 32));
    }
    // 37 shares no factor with 0x1000, so the 2048 entries all differ; entry 111 is 4107 % 4096 =
    // 11, stored as 0xF00B.
    for (u32 i = 0; i < 128 * 16; ++i)
        write16(boardAddress(kPaletteRamOffset + 2 * i), static_cast<u16>(0xF000 | (i * 37) % 0x1000));
    for (u32 i = 0; i < 1024; ++i)
        write16(boardAddress(kRowScrollOffset + 2 * i), static_cast<u16>(i % 32));
    // 225 sprites of 2 x 2 tiles over the screen, priorities 0-7.
    for (u32 i = 0; i < 225; ++i) {
        const BoardAddress entry = boardAddress(kObjectListBank0Offset + 8 * i);
        // The sum stays within 64 to 447, clear of the priority in the top three bits. Sprite 14
        // gives 6 << 13 | 86, or 0xC056.
        write16(entry, static_cast<u16>((i % 8) << 13 | (64 + i * 29 % 384)));
        write16(entry + 2, static_cast<u16>(i * 17 % 224));
        write16(entry + 4, static_cast<u16>(0x100 + i));
        write16(entry + 6, static_cast<u16>(0x1100 | (i % 32) | (i % 4) << 5));
    }
    // Sprite entries keep their second word below 224, so this entry's 0x8000 there cannot be
    // mistaken for one of theirs.
    write16(boardAddress(kObjectListBank0Offset + 8 * 225), 0x8000);
    write16(boardAddress(kObjectListBank0Offset + 8 * 225 + 2), 0x8000);
    renderFrame();
    latchObjectList();
}

// Argument 0: the scanline path (the default), 1: the plain reference path.
void RenderBusyFrame(benchmark::State& state) {
    const VideoPath path = state.range(0) == 0 ? VideoPath::Scanline : VideoPath::Plain;
    setVideoRendererPath(path);
    state.SetLabel(path == VideoPath::Scanline ? "scanline" : "plain");
    // The library may call this function several times to settle the iteration count, so the
    // set-up must work again after the unmapping below.
    setUpBusyFrame();
    for (auto _ : state) {
        renderFrame();
        benchmark::DoNotOptimize(gFrameBuffer.pixels[100][100]);
    }
    // Plain counters, reported as the slots stand after the last frame, not divided by iterations.
    state.counters["object_tiles"] = gBoardInterface.slots[kSlotRendererCounters];
    state.counters["layer2_tiles"] = gBoardInterface.slots[kSlotRendererCounters + 3];
    state.SetItemsProcessed(state.iterations());
    unmapGraphicsBanks();
    // The path is global state, so the plain run must not leave it changed.
    setVideoRendererPath(VideoPath::Scanline);
}
BENCHMARK(RenderBusyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
