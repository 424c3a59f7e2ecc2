/*
 * Turns keys into set-1 scan codes from two directions: from an SDL key event and from a
 * virtual-key code. Two pair lists are expanded at compile time into arrays indexed by SDL
 * scancode and by virtual key, so a lookup is a range check and one array read. A short third
 * list, searched by SDL keycode, is used when the scancode gives nothing. Code 0 means "no scan
 * code" throughout, so no list may hold a pair whose scan code is 0. All the data is constant, so
 * both lookups need no lock.
 */
#include "port/input/scan_codes.h"

#include <SDL.h>

#include <array>

namespace port {
namespace {

// One row of the list below. Several SDL scancodes may lead to one scan code, as GRAVE and LANG5
// both give 0x29, but an SDL scancode should have one row: the table builder lets a later row
// overwrite an earlier one.
struct SdlScanCodePair {
    SDL_Scancode sdl;
    u8 scanCode;
};

// SDL scancodes are positions on the keyboard, as set-1 codes are.
constexpr SdlScanCodePair kSdlScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, // "^" on the Japanese layout
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},  // "@"
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, // "["
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},  // ";"
    {SDL_SCANCODE_APOSTROPHE, 0x28}, // ":"
    {SDL_SCANCODE_GRAVE, 0x29},      // Zenkaku/Hankaku
    {SDL_SCANCODE_LANG5, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, // "]"
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, // Katakana/Hiragana
    {SDL_SCANCODE_LANG3, 0x70},
    {SDL_SCANCODE_LANG4, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, // "\" beside right Shift
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, // Henkan (convert)
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, // Muhenkan (no convert)
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, // Yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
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
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// Keys of the older Japanese keyboards that have no place of their own among SDL's scancodes, only
// a symbol.
struct SdlKeycodeScanCodePair {
    // A keycode follows the symbol the active layout puts on the key, not the key's position.
    SDL_Keycode sdl;
    u8 scanCode;
};
// Searched after the scancode table has given 0, so a "^" typed on the key SDL_SCANCODE_EQUALS
// still gives 0x0D and not 0x90. The code 0x90 is shared with SDL_SCANCODE_AUDIOPREV above, so
// whoever stores key states by scan code cannot tell these two keys apart.
constexpr SdlKeycodeScanCodePair kSdlKeycodeScanCodes[] = {
    {SDLK_CARET, 0x90}, {SDLK_AT, 0x91}, {SDLK_COLON, 0x92}, {SDLK_UNDERSCORE, 0x93}};

// Spreads the pairs over an array with a place for each SDL scancode. The array starts zeroed, so
// a scancode without a row reads 0, which sends scanCodeForSdlKey on to the keycode list. For
// example the place SDL_SCANCODE_ESCAPE holds 0x01.
constexpr std::array<u8, SDL_NUM_SCANCODES> makeSdlScanCodeTable() {
    std::array<u8, SDL_NUM_SCANCODES> table{};
    for (const SdlScanCodePair& pair : kSdlScanCodes)
        table[pair.sdl] = pair.scanCode;
    // The result initialises a constexpr object, so a pair that indexed past the array would stop
    // the build instead of failing at run time.
    return table;
}
constexpr std::array<u8, SDL_NUM_SCANCODES> kSdlScanCodeTable = makeSdlScanCodeTable();

// One row of the list below. A virtual key may have up to two rows, and their order is the order
// of its codes in the result. A scan code may serve several virtual keys: 0x2A belongs to both
// 0x10 and 0xA0.
struct VirtualKeyPair {
    u8 virtualKey;
    u8 scanCode;
};

// The virtual keys of the Japanese layout by the key they sit on.
constexpr VirtualKeyPair kVirtualKeys[] = {
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x0D, 0x9C}, {0x10, 0x2A}, {0x10, 0x36}, {0x11, 0x1D},
    {0x11, 0x9D}, {0x12, 0x38}, {0x12, 0xB8}, {0x13, 0xC5}, {0x14, 0x3A}, {0x15, 0x70}, {0x1B, 0x01},
    {0x1C, 0x79}, {0x1D, 0x7B}, {0x20, 0x39}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7},
    {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0}, {0x2C, 0xB7}, {0x2D, 0xD2}, {0x2E, 0xD3},
    {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07},
    {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20},
    {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25},
    {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13},
    {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15},
    {0x5A, 0x2C}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0x5D, 0xDD}, {0x5F, 0xDF}, {0x60, 0x52}, {0x61, 0x4F},
    {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48},
    {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x70, 0x3B},
    {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42},
    {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58}, {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66},
    {0x90, 0x45}, {0x91, 0x46}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D}, {0xA4, 0x38},
    {0xA5, 0xB8}, {0xAD, 0xA0}, {0xAE, 0xAE}, {0xAF, 0xB0}, {0xB0, 0x99}, {0xB1, 0x90}, {0xB2, 0xA4},
    {0xB3, 0xA2}, {0xBA, 0x28}, {0xBB, 0x27}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35},
    {0xC0, 0x1A}, {0xDB, 0x1B}, {0xDC, 0x7D}, {0xDD, 0x2B}, {0xDE, 0x0D}, {0xE2, 0x73}, {0xF3, 0x29},
};

// Gathers the rows of each virtual key into its two places. The rows {0x10, 0x2A} and {0x10, 0x36}
// become {0x2A, 0x36}, while 0x41 with its single row becomes {0x1E, 0}.
constexpr std::array<VirtualKeyScanCodes, 256> makeVirtualKeyTable() {
    std::array<VirtualKeyScanCodes, 256> table{};
    for (const VirtualKeyPair& pair : kVirtualKeys) {
        u8* codes = table[pair.virtualKey].codes;
        // An empty first place is recognised by its 0. A third row for the same virtual key would
        // overwrite the second, since there are two places only.
        codes[codes[0] == 0 ? 0 : 1] = pair.scanCode;
    }
    return table;
}
constexpr std::array<VirtualKeyScanCodes, 256> kVirtualKeyTable = makeVirtualKeyTable();

} // namespace

// The position on the keyboard wins over the symbol, so a key listed by scancode gives the same
// scan code under any layout.
u8 scanCodeForSdlKey(s32 sdlScancode, s32 sdlKeycode) {
    // Both bounds are tested before the array is read, because the scancode arrives as a plain
    // signed number. Scancode 0 is SDL's "unknown" and goes straight to the keycode list.
    if (sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES && kSdlScanCodeTable[sdlScancode] != 0)
        return kSdlScanCodeTable[sdlScancode];
    // The list has four rows, so a linear search is enough; the first match is returned.
    for (const SdlKeycodeScanCodePair& pair : kSdlKeycodeScanCodes) {
        if (pair.sdl == sdlKeycode)
            return pair.scanCode;
    }
    return 0;
}

// Returned by value. A code of 256 or more gives {0, 0}, the same as an unknown key, so a caller
// must skip zero places: 0x0D gives {0x1C, 0x9C}, both Enter keys, but 0x1B gives {0x01, 0}.
VirtualKeyScanCodes scanCodesForVirtualKey(u32 virtualKey) {
    return virtualKey < 256 ? kVirtualKeyTable[virtualKey] : VirtualKeyScanCodes{};
}

} // namespace port
