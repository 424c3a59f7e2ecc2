#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/shell/board_driver.h"
#include "game/shell/tests/board_globals_guard.h"
#include "game/shell/video_renderer.h"
#include "game/shell/video_renderer_local.h"

#include <gtest/gtest.h>

#include <vector>

// Puts the renderer path, the scanline path's kernel choice and the line window back as they were.
class ScopedVideoPath {
public:
    ScopedVideoPath()
        : mPath(board::videoRendererPath()),
          mKernels(board::video::limitScanlineKernels(board::video::ScanlineKernels::Wide)) {
        board::video::limitScanlineKernels(mKernels);
    }
    ~ScopedVideoPath() {
        board::setVideoRendererPath(mPath);
        board::video::limitScanlineKernels(mKernels);
        board::video::gLineWindow = mWindow;
    }
    ScopedVideoPath(const ScopedVideoPath&) = delete;
    ScopedVideoPath& operator=(const ScopedVideoPath&) = delete;

private:
    board::VideoPath mPath;
    board::video::ScanlineKernels mKernels;
    board::video::LineWindow mWindow = board::video::gLineWindow;
};

// A wired board with no game program running: tests write the video registers, maps, palette RAM
// and object list themselves and render. Bank 1 (layers, and sprites with bank bits 1) and bank 0
// are small images the test fills; the others are not loaded.
class VideoTest : public ::testing::Test {
protected:
    static constexpr u32 kObjectList = 0x10000;

    void SetUp() override {
        board::boardWire();
        board::clearAddressSpaceFaults();
        for (auto& bank : mBanks)
            bank.clear();
        setRegister32(board::kRegLayer1Base, board::boardAddress(board::kTileLayer1Offset));
        setRegister32(board::kRegLayer2Base, board::boardAddress(board::kTileLayer2Offset));
        setRegister32(board::kRegLayer3Base, board::boardAddress(board::kTileLayer3Offset));
        setRegister32(board::kRegRowScrollBase, board::boardAddress(board::kRowScrollOffset));
        setRegister32(board::kRegPaletteBase, board::boardAddress(board::kPaletteRamOffset));
        setRegister32(board::kRegObjectListBase, board::boardAddress(kObjectList));
        board::write16(board::boardAddress(board::kRegDisplayBank), 1); // latch bank 0 of the list
        setLayerControl(0);
        endObjectList(0);
    }

    static void setRegister32(u32 offset, u32 value) { board::write32(board::boardAddress(offset), value); }
    static void setRegister16(u32 offset, u16 value) { board::write16(board::boardAddress(offset), value); }
    static void setLayerControl(u16 value) { setRegister16(0x62146, value); }
    static void setPriorityNibbles(u16 value) { setRegister16(0x62186, value); }

    // Palette `p`, colour `c` of palette RAM.
    static void setColour(u32 p, u32 c, u16 word) {
        board::write16(board::boardAddress(board::kPaletteRamOffset + 2 * (16 * p + c)), word);
    }

    // Graphics bank `bank` of `bytes` bytes, all transparent, mapped.
    std::vector<u8>& makeBank(u32 bank, u32 bytes) {
        mBanks[bank].assign(bytes, 0xFF);
        board::mapGraphicsBank(bank, mBanks[bank].data(), bytes);
        return mBanks[bank];
    }

    // The data of a bank made by makeBank.
    std::vector<u8>& bankData(u32 bank) { return mBanks[bank]; }

    // Fills `bytes` graphics bytes at `offset` of a bank made by makeBank with one colour.
    void fillSolid(std::vector<u8>& bank, u32 offset, u32 bytes, u8 colour) {
        std::fill(bank.begin() + offset, bank.begin() + offset + bytes, static_cast<u8>(colour * 17));
        noteBankWritten(bank);
    }
    // Says that a bank made by makeBank was written in place (the renderer decodes it again).
    void noteBankWritten(const std::vector<u8>& bank) {
        for (u32 i = 0; i < board::kGraphicsBankCount; ++i)
            if (&mBanks[i] == &bank)
                board::noteGraphicsBankWritten(i);
    }

    static void writeObject(u32 index, u16 x, u16 y, u16 code, u16 attribute) {
        const board::BoardAddress entry = board::boardAddress(kObjectList + 8 * index);
        board::write16(entry, x);
        board::write16(entry + 2, y);
        board::write16(entry + 4, code);
        board::write16(entry + 6, attribute);
    }
    static void endObjectList(u32 index) { writeObject(index, 0x8000, 0x8000, 0, 0); }

    // Two frames: the first latches the list, the second draws it.
    static void renderWithObjects() {
        board::renderFrame();
        board::latchObjectList();
        board::renderFrame();
    }

    static u16 pixel(u32 x, u32 y) { return board::gFrameBuffer.pixels[y][x]; }
    // A pixel of the visible window.
    static u16 screen(u32 x, u32 y) { return pixel(board::kVisibleLeft + x, board::kVisibleTop + y); }

private:
    std::vector<u8> mBanks[board::kGraphicsBankCount];
    BoardGlobalsGuard mGuard; // unmaps the banks before they go
};
