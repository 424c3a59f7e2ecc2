/*
 * Checks the two lookups behind keyboard input: from an SDL key to a one-byte scan code, and from
 * a virtual key to at most two scan codes. Fixed tables pin known answers for both, including the
 * 0 that stands for no code. Between them, a sweep over SDL positions and printable symbols
 * demands that a list of engine codes is covered. The tests call plain functions and share no
 * state, so none depends on another having run.
 */
#include "port/input/scan_codes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

namespace {

// Set-1 scan codes as the keyboard hardware reference gives them; E0-prefixed keys carry 0x80.
TEST(ScanCodes, SdlKeysGiveTheirSetOneCodes) {
    const struct {
        SDL_Scancode sdl;
        u8 code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        // Japanese layout.
        {SDL_SCANCODE_INTERNATIONAL2, 0x70}, // kana
        {SDL_SCANCODE_INTERNATIONAL1, 0x73}, // ro
        {SDL_SCANCODE_INTERNATIONAL4, 0x79}, // convert
        {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, // no convert
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, // yen
        {SDL_SCANCODE_GRAVE, 0x29},          // zenkaku/hankaku
        // Extended.
        {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7},
        {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_PAGEDOWN, 0xD1},
        {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_LGUI, 0xDB},
        {SDL_SCANCODE_RGUI, 0xDC},
        {SDL_SCANCODE_APPLICATION, 0xDD},
        {SDL_SCANCODE_UNKNOWN, 0x00},
        {SDL_SCANCODE_F24, 0x00},
    };
    // With SDLK_UNKNOWN the position is the only input, so no row can pass by way of its symbol.
    // Keypad Enter shows the extended rule: Return's 0x1C with 0x80 added gives 0x9C.
    for (const auto& c : cases)
        EXPECT_EQ(port::scanCodeForSdlKey(c.sdl, SDLK_UNKNOWN), c.code) << SDL_GetScancodeName(c.sdl);
    // A position wins over a symbol; out-of-range scancodes have none.
    EXPECT_EQ(port::scanCodeForSdlKey(SDL_SCANCODE_A, SDLK_AT), 0x1E);
    // SDL_NUM_SCANCODES is one past the last position and -1 lies before the first, so both ends
    // of the range are tried.
    EXPECT_EQ(port::scanCodeForSdlKey(SDL_NUM_SCANCODES, SDLK_UNKNOWN), 0);
    EXPECT_EQ(port::scanCodeForSdlKey(-1, SDLK_UNKNOWN), 0);
}

// Every scan code the engine's keyboard maps to a virtual key can come from some SDL key.
TEST(ScanCodes, EveryCodeTheKeyboardMapsIsProducible) {
    // The check runs one way: a code that the lookup gives but this list lacks, such as 0x73, does
    // not fail the test.
    const u8 engineCodes[] = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12,
        0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
        0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
        0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
        0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x56, 0x57, 0x58, 0x64, 0x65,
        0x66, 0x70, 0x79, 0x7B, 0x7D, 0x90, 0x91, 0x92, 0x9C, 0x9D, 0xB3, 0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8,
        0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xDB, 0xDC, 0xDD, 0xDF};
    // Inputs without a code put 0 in the set; that hides nothing, as engineCodes holds no 0.
    std::set<u8> producible;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
        producible.insert(port::scanCodeForSdlKey(scancode, SDLK_UNKNOWN));
    // Keys known only by their symbol: every printable character.
    for (int keycode = 0x20; keycode < 0x7F; ++keycode)
        producible.insert(port::scanCodeForSdlKey(SDL_SCANCODE_UNKNOWN, keycode));
    // The cast to int makes a failure print the code as a number; a u8 would go to the stream as a
    // character.
    for (u8 code : engineCodes)
        EXPECT_TRUE(producible.count(code)) << std::hex << "scan code 0x" << int(code);
}

// Slots are compared in order, so a key without a side must give its left or main code first: 0x11
// gives 0x1D then 0x9D, while 0xA3 gives 0x9D alone.
TEST(ScanCodes, VirtualKeysStandForTheKeysTheyName) {
    const struct {
        // Wider than a byte so that the table can hold 0x100, just past the 8-bit range.
        u32 virtualKey;
        // 0 marks an empty slot; a row with both at 0 expects no key at all.
        u8 first, second;
    } cases[] = {
        {0x10, 0x2A, 0x36}, // Shift: both
        {0x11, 0x1D, 0x9D}, // Control
        {0x12, 0x38, 0xB8}, // Alt
        {0x0D, 0x1C, 0x9C}, // Enter and the keypad's
        {0xA0, 0x2A, 0},    {0xA1, 0x36, 0}, {0xA2, 0x1D, 0}, {0xA3, 0x9D, 0},
        {0xA4, 0x38, 0},    {0xA5, 0xB8, 0}, {0x41, 0x1E, 0}, {0x5A, 0x2C, 0},
        {0x30, 0x0B, 0},    {0x26, 0xC8, 0}, {0x2C, 0xB7, 0}, {0x70, 0x3B, 0},
        {0x15, 0x70, 0},    {0x1C, 0x79, 0}, {0x1D, 0x7B, 0}, // kana, convert, no convert
        {0x01, 0, 0},       {0x00, 0, 0},    {0xFF, 0, 0},    {0x100, 0, 0},
    };
    for (const auto& c : cases) {
        port::VirtualKeyScanCodes codes = port::scanCodesForVirtualKey(c.virtualKey);
        EXPECT_EQ(codes.codes[0], c.first) << std::hex << c.virtualKey;
        EXPECT_EQ(codes.codes[1], c.second) << std::hex << c.virtualKey;
    }
}

} // namespace
