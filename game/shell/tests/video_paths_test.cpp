// The scanline path against the plain reference path: seeded random board states, each drawn by
// both, must give the same frame buffer, converted palette and tile counters, bit for bit.

#include "game/program/base/routine.h"
#include "game/shell/tests/video_fixture.h"
#include "game/shell/video_renderer_local.h"
#include "tests/support/log_capture.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace board;

namespace {

// What the raster-line routine writes between the two latches, so that record 1 differs.
struct SplitWrites {
    bool active = false;
    u16 scroll[6] = {};
    u16 rowScrollStart = 0;
    u16 videoControl = 0;
    u16 layerControl = 0;
    u16 nibbles = 0;
    u16 objectOffset[2] = {};
    u32 layerBase[3] = {};
    u32 rowScrollBase = 0;
};
SplitWrites gSplitWrites;

void writeSplitRegisters() {
    if (!gSplitWrites.active)
        return;
    const SplitWrites& w = gSplitWrites;
    for (u32 i = 0; i < 6; ++i)
        write16(boardAddress(kRegLayer1ScrollX + 2 * i), w.scroll[i]);
    write16(boardAddress(kRegRowScrollStart), w.rowScrollStart);
    write16(boardAddress(kRegVideoControl), w.videoControl);
    write16(boardAddress(0x62146), w.layerControl);
    write16(boardAddress(0x62186), w.nibbles);
    write16(boardAddress(0x6218A), w.objectOffset[0]);
    write16(boardAddress(0x6218C), w.objectOffset[1]);
    write32(boardAddress(kRegLayer1Base), w.layerBase[0]);
    write32(boardAddress(kRegLayer2Base), w.layerBase[1]);
    write32(boardAddress(kRegLayer3Base), w.layerBase[2]);
    write32(boardAddress(kRegRowScrollBase), w.rowScrollBase);
}

constexpr u32 kLayerBankBytes = 0x40000;  // layer-1, -2 and -3 tiles all start in it
constexpr u32 kSpriteBankBytes = 0x20000; // 1,024 sprite tiles

class VideoPathsTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        gSplitWrites = {};
        gBoardInterface.slots[kSlotRasterLine] = routineHandle(writeSplitRegisters);
    }
    void TearDown() override { gSplitWrites = {}; }

    const LogCapture mLog; // short banks say so

    using Random = std::mt19937;
    static u32 below(Random& random, u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random); }
    static bool chance(Random& random, u32 percent) { return below(random, 100) < percent; }

    // Graphics bytes of one tile row: clear, solid in one colour, or random nibbles with or
    // without colour 15.
    static void fillTileBytes(Random& random, u8* bytes, u32 count) {
        switch (below(random, 4)) {
        case 0:
            std::memset(bytes, 0xFF, count);
            break;
        case 1:
            std::memset(bytes, static_cast<int>(below(random, 15) * 17), count);
            break;
        case 2:
            for (u32 i = 0; i < count; ++i)
                bytes[i] = static_cast<u8>(below(random, 15) | below(random, 15) << 4);
            break;
        default:
            for (u32 i = 0; i < count; ++i)
                bytes[i] = static_cast<u8>(below(random, 256));
            break;
        }
    }

    // Random tiles, a whole tile or a row at a time.
    static void fillGraphics(Random& random, std::vector<u8>& bank, u32 offset, u32 bytes, u32 tileBytes) {
        for (u32 tile = offset; tile < offset + bytes; tile += tileBytes) {
            if (chance(random, 50)) {
                fillTileBytes(random, bank.data() + tile, tileBytes);
                continue;
            }
            const u32 rowBytes = tileBytes == 512 ? 16 : 8;
            for (u32 row = 0; row < tileBytes; row += rowBytes)
                fillTileBytes(random, bank.data() + tile + row, rowBytes);
        }
    }

    // Of each layer, a code whose tile is all colour 15 and one without colour 15.
    static constexpr u16 kClearCodes[4] = {0, 0x1F0, 0x3F0, 0x1F0};
    static constexpr u16 kOpaqueCodes[4] = {0, 0x1F1, 0x3F1, 0x1F1};

    void makeGraphics(Random& random) {
        std::vector<u8>& layers = makeBank(1, kLayerBankBytes);
        fillGraphics(random, layers, 0, 0x8000, 64);                           // layer-1 codes 0-0x1FF
        fillGraphics(random, layers, 0x8000, 0x18000, 128);                    // layer-2 codes 0x100-0x3FF
        fillGraphics(random, layers, 0x20000, kLayerBankBytes - 0x20000, 512); // layer-3 0x100-0x1FF
        for (u32 layer = 1; layer <= 3; ++layer) {
            const u32 bytes = layer == 1 ? 64 : layer == 2 ? 128 : 512;
            std::memset(layers.data() + kClearCodes[layer] * bytes, 0xFF, bytes);
            for (u32 i = 0; i < bytes; ++i)
                layers[kOpaqueCodes[layer] * bytes + i] =
                    static_cast<u8>(below(random, 15) | below(random, 15) << 4);
        }
        std::vector<u8>& sprites = makeBank(0, kSpriteBankBytes);
        fillGraphics(random, sprites, 0, kSpriteBankBytes, 128);
        noteBankWritten(layers);
        noteBankWritten(sprites);
    }

    // A code of `layer`'s tiles: mostly ones in the bank, now and then one past its end.
    static u16 layerCode(Random& random, u32 layer) {
        if (chance(random, 3))
            return static_cast<u16>(0x8000 + below(random, 0x8000));
        switch (layer) {
        case 1:
            return static_cast<u16>(below(random, 0x200));
        case 2:
            return static_cast<u16>(0x100 + below(random, 0x300));
        default:
            return static_cast<u16>(0x100 + below(random, 0x100));
        }
    }

    // How the maps are filled: every cell at random, or in bands of map rows each all clear, all
    // opaque, clear and opaque cells mixed, or at random (so that whole lines of a layer are
    // clear or opaque, in front and behind).
    enum class Maps { Random, Banded };

    static void fillMaps(Random& random, Maps maps) {
        for (u32 layer = 1; layer <= 3; ++layer) {
            const u32 map = layer == 1   ? kTileLayer1Offset
                            : layer == 2 ? kTileLayer2Offset
                                         : kTileLayer3Offset;
            if (maps == Maps::Random) {
                for (u32 cell = 0; cell < kTileLayerSize; cell += 4) {
                    write16(boardAddress(map + cell), layerCode(random, layer));
                    write16(boardAddress(map + cell + 2), static_cast<u16>(below(random, 0x80)));
                }
                continue;
            }
            const u32 tileSize = video::kLayers[layer].tileSize;
            for (u32 row = 0; row < 64; ++row) {
                const u32 band = below(random, 4);
                for (u32 column = 0; column < 64; ++column) {
                    u16 code = layerCode(random, layer);
                    if (band == 0 || (band == 2 && chance(random, 50)))
                        code = kClearCodes[layer];
                    else if (band == 1 || band == 2)
                        code = kOpaqueCodes[layer];
                    const u32 cell = map + video::mapCellOffset(layer, column * tileSize, row * tileSize);
                    write16(boardAddress(cell), code);
                    write16(boardAddress(cell + 2), static_cast<u16>(below(random, 0x80)));
                }
            }
        }
    }

    static u32 layerBase(Random& random, u32 layer) {
        switch (below(random, 20)) {
        case 0:
            return 0; // no region: every cell reads 0
        case 1:
            return boardAddress(kBoardMemorySize - 0x1000); // runs off the end of board memory
        case 2:
            return boardAddress(kTileLayer1Offset + 4 * below(random, 3 * kTileLayerSize / 4));
        default:
            return boardAddress(layer == 1   ? kTileLayer1Offset
                                : layer == 2 ? kTileLayer2Offset
                                             : kTileLayer3Offset);
        }
    }

    // The order positions in bits 6-13 of the layer control word, the enables in bits 1-3.
    static u16 layerControl(Random& random) {
        if (chance(random, 10))
            return 0x1B02; // the boot value
        if (chance(random, 30)) {
            // A proper order: objects and the three layers each once.
            u32 order[4] = {0, 1, 2, 3};
            std::shuffle(order, order + 4, random);
            u32 word = below(random, 8) << 1;
            for (u32 i = 0; i < 4; ++i)
                word |= order[i] << (6 + 2 * i);
            return static_cast<u16>(word);
        }
        return static_cast<u16>(below(random, 0x10000));
    }

    static u16 nibbles(Random& random) {
        if (chance(random, 30)) {
            // Small nibbles, where the object levels fall between the layers.
            u32 word = 0;
            for (u32 i = 0; i < 4; ++i)
                word |= below(random, 8) << (4 * i);
            return static_cast<u16>(word);
        }
        return static_cast<u16>(below(random, 0x10000));
    }

    static u16 scroll(Random& random) {
        return static_cast<u16>(chance(random, 50) ? below(random, 64) : below(random, 0x10000));
    }

    static void writeObjects(Random& random) {
        const u32 list = kObjectList + (below(random, 2) ? 0x2000 : 0);
        write16(boardAddress(kRegDisplayBank), list == kObjectList ? 1 : 0);
        const bool big = chance(random, 10); // big sprites: the 900-tile budget
        const u32 count = big ? 8 + below(random, 8) : below(random, 40);
        for (u32 i = 0; i < count; ++i) {
            const BoardAddress entry = boardAddress(list + 8 * i);
            const u32 size = big ? 0xC000 + below(random, 0x4000) : below(random, 0x10000) & 0x3300;
            write16(entry, static_cast<u16>(below(random, 8) << 13 | below(random, 0x400)));
            write16(entry + 2, static_cast<u16>(below(random, 2) << 13 | below(random, 0x400)));
            write16(entry + 4, static_cast<u16>(chance(random, 5) ? 0 : below(random, 0x500)));
            write16(entry + 6, static_cast<u16>(size | below(random, 0x80)));
        }
        const BoardAddress end = boardAddress(list + 8 * count);
        write16(end, 0x8000);
        write16(end + 2, 0x8000);
        latchObjectList();
    }

    // One board state: registers for record 0, what the raster routine writes for record 1.
    static void makeState(Random& random) {
        for (u32 i = 0; i < 6; ++i)
            write16(boardAddress(kRegLayer1ScrollX + 2 * i), scroll(random));
        write16(boardAddress(kRegRowScrollStart), static_cast<u16>(below(random, 0x10000)));
        write16(boardAddress(kRegVideoControl), static_cast<u16>(below(random, 4)));
        write16(boardAddress(0x62146), layerControl(random));
        write16(boardAddress(0x62186), nibbles(random));
        write16(boardAddress(0x6218A), static_cast<u16>(chance(random, 70) ? 0 : below(random, 0x10000)));
        write16(boardAddress(0x6218C), static_cast<u16>(chance(random, 70) ? 0 : below(random, 0x10000)));
        for (u32 layer = 1; layer <= 3; ++layer)
            write32(boardAddress(kRegLayer1Base + 4 * (layer - 1)), layerBase(random, layer));
        write32(boardAddress(kRegRowScrollBase),
                boardAddress(chance(random, 90) ? kRowScrollOffset : below(random, kBoardMemorySize)));
        write32(boardAddress(kRegPaletteBase), chance(random, 95)
                                                   ? boardAddress(kPaletteRamOffset)
                                                   : boardAddress(below(random, kBoardMemorySize)));
        // Now and then a bank slot points into board memory instead of at its bank.
        for (u32 bank = 0; bank < 2; ++bank)
            gBoardInterface.slots[kSlotGraphicsBank0 + bank] =
                chance(random, 5) ? boardAddress(kTileLayer1Offset + 0x1000 * below(random, 16))
                                  : graphicsBankAddress(bank);
        gBoardInterface.slots[kSlotRendererScratch] = chance(random, 80) ? 1 : 0;
        gBoardInterface.slots[kSlotLayerEnableMask] = chance(random, 80) ? 0xFFFFFFFF : below(random, 16);

        // The split line: off, within the screen, at its edges.
        static constexpr u16 kSplits[] = {0, 1, 223, 224, 261, 262, 300};
        const u16 split =
            chance(random, 40) ? kSplits[below(random, 7)] : static_cast<u16>(below(random, 240));
        write16(boardAddress(0x62142), split);
        SplitWrites& w = gSplitWrites;
        w.active = chance(random, 60);
        for (u32 i = 0; i < 6; ++i)
            w.scroll[i] =
                chance(random, 50) ? read16(boardAddress(kRegLayer1ScrollX + 2 * i)) : scroll(random);
        w.rowScrollStart = static_cast<u16>(below(random, 0x10000));
        w.videoControl = static_cast<u16>(below(random, 4));
        w.layerControl = chance(random, 50) ? read16(boardAddress(0x62146)) : layerControl(random);
        w.nibbles = chance(random, 50) ? read16(boardAddress(0x62186)) : nibbles(random);
        w.objectOffset[0] = static_cast<u16>(below(random, 0x10000));
        w.objectOffset[1] = static_cast<u16>(below(random, 0x10000));
        for (u32 layer = 1; layer <= 3; ++layer)
            w.layerBase[layer - 1] = layerBase(random, layer);
        w.rowScrollBase = boardAddress(kRowScrollOffset + 2 * below(random, 1024));
    }

    struct Picture {
        std::vector<u16> frame = std::vector<u16>(kFrameWidth * kFrameHeight);
        std::vector<u16> palette = std::vector<u16>(128 * 16);
        std::vector<u32> counters = std::vector<u32>(5);
    };

    static void render(VideoPath path, const std::vector<u8>& registers, Picture& p) {
        // The raster routine rewrote the registers of the last frame: the same state each time.
        std::memcpy(gBoardMemory.bytes + 0x62100, registers.data(), registers.size());
        setVideoRendererPath(path);
        renderFrame();
        std::memcpy(p.frame.data(), gFrameBuffer.pixels, sizeof gFrameBuffer.pixels);
        std::memcpy(p.palette.data(), convertedPalette(), p.palette.size() * sizeof(u16));
        std::memcpy(p.counters.data(), gBoardInterface.slots + kSlotRendererCounters,
                    p.counters.size() * sizeof(u32));
    }

    // Draws `states` random states by both paths; false at the first difference, which it reports.
    // Each state's registers at random, or held for runs of eight states, mostly without a split, so
    // that frames follow one another with the same view and only some map cells change.
    enum class Views { Random, Held };

    bool compareStates(u32 seed, u32 states, video::ScanlineKernels kernels, Maps maps = Maps::Random,
                       Views views = Views::Random) {
        ScopedVideoPath restore;
        video::limitScanlineKernels(kernels);
        Random random(seed);
        makeGraphics(random);
        for (u32 i = 0; i < 128 * 16; ++i)
            setColour(i / 16, i % 16, static_cast<u16>(below(random, 0x10000)));
        for (u32 i = 0; i < 1024; ++i)
            write16(boardAddress(kRowScrollOffset + 2 * i), static_cast<u16>(below(random, 0x10000)));
        fillMaps(random, maps);
        std::vector<u8> registers;
        Picture plain, scanline;
        for (u32 state = 0; state < states; ++state) {
            if (views == Views::Random || state % 8 == 0) {
                makeState(random);
                if (views == Views::Held)
                    gSplitWrites.active = chance(random, 25);
            }
            // Now and then the palette, the maps, the row-scroll table or the tiles change.
            for (u32 n = below(random, 8); n > 0; --n)
                setColour(below(random, 128), below(random, 16), static_cast<u16>(below(random, 0x10000)));
            // Held views see more cells change, and the whole picture more often.
            const bool held = views == Views::Held;
            for (u32 n = below(random, held ? 64 : 16); n > 0; --n)
                write16(boardAddress(kTileLayer1Offset + 2 * below(random, 3 * kTileLayerSize / 2)),
                        static_cast<u16>(below(random, 0x10000)));
            if (state % 32 == 31) {
                // Tiles written in place; now and then a bank mapped anew, shorter or longer.
                const u32 number = below(random, 2);
                std::vector<u8>& bank = state % 256 == 255
                                            ? makeBank(number, below(random, 2) ? kLayerBankBytes : 0x1000)
                                            : bankData(number);
                const u32 offset = 512 * below(random, static_cast<u32>(bank.size()) / 512);
                fillGraphics(random, bank, offset,
                             std::min<u32>(0x800, static_cast<u32>(bank.size()) - offset), 128);
                noteBankWritten(bank);
            }
            // Mostly a few lines, now and then the whole picture: debug builds draw slowly.
            if (chance(random, held ? 10 : 1))
                video::setVideoLineWindow(0, kVisibleHeight);
            else
                video::setVideoLineWindow(below(random, kVisibleHeight), 1 + below(random, 12));
            // First other objects by the scanline path, so that its frame follows one of its own.
            registers.assign(gBoardMemory.bytes + 0x62100, gBoardMemory.bytes + 0x621A2);
            writeObjects(random);
            render(VideoPath::Scanline, registers, scanline);
            writeObjects(random);
            render(VideoPath::Scanline, registers, scanline);
            render(VideoPath::Plain, registers, plain);
            const std::string where = "seed " + std::to_string(seed) + ", state " + std::to_string(state);
            if (plain.counters != scanline.counters) {
                ADD_FAILURE() << where
                              << ": tile counters differ: " << testing::PrintToString(scanline.counters)
                              << ", the plain path's " << testing::PrintToString(plain.counters);
                return false;
            }
            if (plain.palette != scanline.palette) {
                ADD_FAILURE() << where << ": converted palettes differ";
                return false;
            }
            if (plain.frame == scanline.frame)
                continue;
            for (u32 p = 0; p < plain.frame.size(); ++p) {
                if (plain.frame[p] != scanline.frame[p]) {
                    ADD_FAILURE() << where << ": pixel (" << p % kFrameWidth << ", " << p / kFrameWidth
                                  << ") is 0x" << std::hex << scanline.frame[p] << ", the plain path's 0x"
                                  << plain.frame[p] << std::dec << " (lines " << video::gLineWindow.first
                                  << " to " << video::gLineWindow.end() - 1 << " drawn)";
                    return false;
                }
            }
        }
        return true;
    }
};

// Runs of frames drawn by the scanline path alone, each following the last as in a game, with the
// plain path drawing each of them aside (the scanline path's state put back after it): small
// changes between frames (a colour, a few map cells, a scroll step, the layers' order, objects
// moving, appearing and going, now and then a new view, tiles or a line window) must give the plain path's
// frames.
class VideoRunsTest : public VideoPathsTest {
protected:
    struct Object {
        u16 x, y, code, attribute;
    };

    static Object randomObject(Random& random) {
        const u32 size = chance(random, 20) ? below(random, 0x10000) & 0x3300 : 0x1100;
        return {static_cast<u16>(below(random, 8) << 13 | below(random, 0x200)),
                static_cast<u16>(below(random, 2) << 13 | ((below(random, 0x120) - 16) & 0x3FF)),
                static_cast<u16>(chance(random, 5) ? 0 : below(random, 0x400)),
                static_cast<u16>(size | below(random, 0x80))};
    }

    // The list drawn next frame: some objects step, change picture or order, appear or go.
    static void changeObjects(Random& random, std::vector<Object>& objects) {
        if (chance(random, 10) && objects.size() < 60)
            objects.insert(objects.begin() + below(random, static_cast<u32>(objects.size()) + 1),
                           randomObject(random));
        if (chance(random, 8) && !objects.empty())
            objects.erase(objects.begin() + below(random, static_cast<u32>(objects.size())));
        for (Object& o : objects) {
            if (chance(random, 15))
                o.x = static_cast<u16>((o.x & 0xFC00) | ((o.x + below(random, 9) - 4) & 0x3FF));
            if (chance(random, 10))
                o.y = static_cast<u16>((o.y & 0xFC00) | ((o.y + below(random, 9) - 4) & 0x3FF));
            if (chance(random, 5))
                o.code = static_cast<u16>(below(random, 0x400));
            if (chance(random, 2))
                o.attribute ^= static_cast<u16>(1u << below(random, 16));
        }
        const u32 list = kObjectList + (below(random, 2) ? 0x2000 : 0);
        write16(boardAddress(kRegDisplayBank), list == kObjectList ? 1 : 0);
        for (u32 i = 0; i < objects.size(); ++i) {
            const BoardAddress entry = boardAddress(list + 8 * i);
            write16(entry, objects[i].x);
            write16(entry + 2, objects[i].y);
            write16(entry + 4, objects[i].code);
            write16(entry + 6, objects[i].attribute);
        }
        const BoardAddress end = boardAddress(list + 8 * static_cast<u32>(objects.size()));
        write16(end, 0x8000);
        write16(end + 2, 0x8000);
        latchObjectList();
    }

    // One step of one layer's scroll, record 0's or the split's.
    static void scrollStep(Random& random) {
        const u32 which = below(random, 6);
        const s32 step = chance(random, 50) ? 1 : -1;
        if (gSplitWrites.active && chance(random, 50)) {
            gSplitWrites.scroll[which] = static_cast<u16>(gSplitWrites.scroll[which] + step);
            return;
        }
        const BoardAddress reg = boardAddress(kRegLayer1ScrollX + 2 * which);
        write16(reg, static_cast<u16>(read16(reg) + step));
    }

    // `most`: the widest kernels the run uses (it switches between the wider two when that is Wide).
    bool compareRun(u32 seed, u32 frames, Maps maps,
                    video::ScanlineKernels most = video::ScanlineKernels::Wide) {
        ScopedVideoPath restore;
        video::limitScanlineKernels(most);
        Random random(seed);
        makeGraphics(random);
        for (u32 i = 0; i < 128 * 16; ++i)
            setColour(i / 16, i % 16, static_cast<u16>(below(random, 0x10000)));
        for (u32 i = 0; i < 1024; ++i)
            write16(boardAddress(kRowScrollOffset + 2 * i), static_cast<u16>(below(random, 0x10000)));
        fillMaps(random, maps);
        std::vector<Object> objects(below(random, 40));
        for (Object& o : objects)
            o = randomObject(random);
        const auto saved = std::make_unique<video::VideoState>();
        const auto savedFrame = std::make_unique<FrameBuffer>();
        std::vector<u8> registers;
        Picture plain, scanline;
        for (u32 frame = 0; frame < frames; ++frame) {
            if (frame % 64 == 0 || chance(random, 1)) {
                makeState(random);
                gSplitWrites.active = chance(random, 30);
                video::setVideoLineWindow(0, kVisibleHeight);
            }
            if (chance(random, 20))
                setColour(below(random, 128), below(random, 15), static_cast<u16>(below(random, 0x10000)));
            if (chance(random, 3)) // a fade: every colour's brightness
                for (u32 i = 0; i < 128 * 16; ++i) {
                    const BoardAddress colour = boardAddress(kPaletteRamOffset + 2 * i);
                    write16(colour, static_cast<u16>((read16(colour) + 0x1000) & 0xFFFF));
                }
            for (u32 n = chance(random, 30) ? below(random, 6) : 0; n > 0; --n)
                write16(boardAddress(kTileLayer1Offset + 2 * below(random, 3 * kTileLayerSize / 2)),
                        static_cast<u16>(below(random, 0x10000)));
            if (chance(random, 15))
                scrollStep(random);
            if (chance(random, 3)) // the layers' order alone
                write16(boardAddress(0x62146), layerControl(random));
            if (chance(random, 10)) // the layers' priorities alone: what objects draw over
                write16(boardAddress(0x62186), nibbles(random));
            if (chance(random, 2)) {
                std::vector<u8>& bank = bankData(below(random, 2));
                const u32 offset = 512 * below(random, static_cast<u32>(bank.size()) / 512);
                fillGraphics(random, bank, offset,
                             std::min<u32>(0x800, static_cast<u32>(bank.size()) - offset), 128);
                noteBankWritten(bank);
            }
            if (chance(random, 2))
                video::setVideoLineWindow(below(random, kVisibleHeight), 1 + below(random, 64));
            else if (chance(random, 10))
                video::setVideoLineWindow(0, kVisibleHeight);
            if (chance(random, 1) && most == video::ScanlineKernels::Wide)
                video::limitScanlineKernels(chance(random, 50) ? video::ScanlineKernels::Shuffle
                                                               : video::ScanlineKernels::Wide);
            changeObjects(random, objects);
            registers.assign(gBoardMemory.bytes + 0x62100, gBoardMemory.bytes + 0x621A2);
            render(VideoPath::Scanline, registers, scanline);
            *saved = video::gVideo;
            *savedFrame = gFrameBuffer;
            render(VideoPath::Plain, registers, plain);
            video::gVideo = *saved;
            gFrameBuffer = *savedFrame;
            const std::string where = "seed " + std::to_string(seed) + ", frame " + std::to_string(frame);
            if (plain.counters != scanline.counters || plain.palette != scanline.palette) {
                ADD_FAILURE() << where << ": tile counters or converted palettes differ";
                return false;
            }
            for (u32 p = 0; p < plain.frame.size(); ++p) {
                if (plain.frame[p] != scanline.frame[p]) {
                    ADD_FAILURE() << where << ": pixel (" << p % kFrameWidth << ", " << p / kFrameWidth
                                  << ") is 0x" << std::hex << scanline.frame[p] << ", the plain path's 0x"
                                  << plain.frame[p] << std::dec << " (lines " << video::gLineWindow.first
                                  << " to " << video::gLineWindow.end() - 1 << " drawn)";
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(VideoRunsTest, RunsOfFramesWithSmallChangesDrawThePlainPathsFrames) {
    for (u32 seed = 4001; seed <= 4004; ++seed)
        if (!compareRun(seed, 300, seed % 2 ? Maps::Banded : Maps::Random))
            return;
}

// Objects redrawn in some columns of a row only go through each kernel's own masking.
TEST_F(VideoRunsTest, RunsOfFramesOnTheNarrowerKernelsDrawThePlainPathsFrames) {
    for (const video::ScanlineKernels kernels :
         {video::ScanlineKernels::Shuffle, video::ScanlineKernels::Portable})
        for (u32 seed = 4101; seed <= 4102; ++seed)
            if (!compareRun(seed, 300, seed % 2 ? Maps::Banded : Maps::Random, kernels))
                return;
}

TEST_F(VideoPathsTest, BothPathsDrawTheSameFrames) {
    for (u32 seed = 1; seed <= 10; ++seed)
        if (!compareStates(seed, 1000, video::ScanlineKernels::Wide))
            return;
}

// Maps in bands of clear and opaque tile rows: lines where a layer draws nothing, or hides every
// layer behind it, or leaves holes only in some places.
TEST_F(VideoPathsTest, LinesOfClearAndOpaqueTilesDrawTheSameFrames) {
    for (u32 seed = 2001; seed <= 2004; ++seed)
        if (!compareStates(seed, 500, video::ScanlineKernels::Wide, Maps::Banded))
            return;
}

// Frames that show the layers alike while map cells, tiles and banks change between them.
TEST_F(VideoPathsTest, FramesOfOneViewDrawTheSameFramesAsTheMapsChange) {
    for (u32 seed = 3001; seed <= 3004; ++seed)
        if (!compareStates(seed, 500, video::ScanlineKernels::Wide, seed % 2 ? Maps::Banded : Maps::Random,
                           Views::Held))
            return;
}

// Where the processor has the wider kernels, the narrower ones are checked too (seeds of their own).
TEST_F(VideoPathsTest, TheNarrowerKernelsDrawTheSameFrames) {
    for (const video::ScanlineKernels kernels :
         {video::ScanlineKernels::Shuffle, video::ScanlineKernels::Portable})
        for (u32 seed = 1001; seed <= 1002; ++seed)
            if (!compareStates(seed, 500, kernels))
                return;
}

// An unchanged tile across two 16-pixel columns, on rows where an object changed in one of them
// only: the frame draws it anew in that column and leaves the other as it was. (Drawing it over
// the kept column gives the same pixels in a run, so a mark put there shows what was touched.)
TEST_F(VideoTest, AnUnchangedTileIsDrawnOnlyInTheColumnsDrawnAnew) {
    ScopedVideoPath restore;
    setVideoRendererPath(VideoPath::Scanline);
    setColour(0, 1, 0xFFFF);
    setColour(1, 1, 0xFF00);
    setColour(1, 2, 0xF00F);
    std::vector<u8>& bank = makeBank(0, 0x1000);
    fillSolid(bank, 128, 128, 1);
    fillSolid(bank, 256, 128, 2);
    constexpr u16 kWhite = 0xFFFF, kBlue = 0x801F, kMark = 0x1234;
    struct Case {
        u16 changingX;  // the changing entry, in one column: screen x 0-15 (frame column 4) or 16-31 (5)
        u32 keptColumn; // the frame x of a pixel of the unchanged tile in the other column
    };
    static constexpr Case kCases[] = {{0, kVisibleLeft + 20}, {16, kVisibleLeft + 12}};
    for (const video::ScanlineKernels kernels :
         {video::ScanlineKernels::Wide, video::ScanlineKernels::Shuffle, video::ScanlineKernels::Portable})
        for (const Case& c : kCases) {
            const std::string where =
                "kernels " + std::to_string(static_cast<u32>(kernels)) + ", x " + std::to_string(c.changingX);
            video::limitScanlineKernels(kernels);
            // Entry 0: the unchanged white tile at screen x 8-23 (frame columns 4 and 5); entry 1 in
            // front of it in one of those columns, red and then blue.
            writeObject(0, 8, 0, 1, 0);
            writeObject(1, c.changingX, 0, 1, 1);
            endObjectList(2);
            renderWithObjects();
            renderFrame(); // the same list again: every row kept
            const u32 row = kVisibleTop + 5;
            gFrameBuffer.pixels[row][c.keptColumn] = kMark;
            video::gVideo.priority[row][c.keptColumn] = 0;
            writeObject(1, c.changingX, 0, 2, 1);
            latchObjectList();
            renderFrame();
            EXPECT_EQ(pixel(c.keptColumn, row), kMark) << where;
            EXPECT_EQ(pixel(c.keptColumn, row + 1), kWhite) << where;
            EXPECT_EQ(screen(c.changingX + 4, 5), kBlue) << where;
        }
}

} // namespace
