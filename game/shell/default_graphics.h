#pragma once

#include "port/sys/types.h"

#include <vector>

namespace board {

// 3x5 hex digits, one row of three bits a byte (bit 2 left): the generated code labels and digits.
inline constexpr u8 kHexDigits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// The graphics banks of the built-in default board set, made from the project's own data since no
// board images ship with it. Banks 0, 2 and 3 hold 16x16 tiles; bank 1 is shared by the tile layers
// and the sprites, so it is cut where the game program's codes point:
inline constexpr u32 kLayer1TileEnd = 0x160000; // 8x8 layer-1 tiles, codes 0x0000-0x57FF
inline constexpr u32 kLayer3TileEnd = 0x360000; // 32x32 layer-3 tiles, codes 0x0B00-0x1AFF
                                                // then 16x16 tiles, codes 0x6C00-0xFFFF
inline constexpr u32 kLayer1BlankCode = 0x20;
inline constexpr u32 kLayer2BlankCode = 0x6C20;
inline constexpr u32 kLayer3BlankCode = 0x0B00;
// The layer fills' 16 tiles: layer 1's from 0x10, layer 2's from 0x6C10.
inline constexpr u32 kLayer1FillCode = 0x10;
inline constexpr u32 kLayer2FillCode = 0x6C10;
inline constexpr u32 kLayerFillCount = 16;
// The message table's characters (tile 0x6C00 + 0x200 + c) and the text kinds' (0x6C00 + 0x280 + c).
inline constexpr u32 kMessageFontCode = 0x6E00;
inline constexpr u32 kTextFontCode = 0x6E80;
// The message window's wide font (tile 0x6C00 + 0x2B60 + code), the story lines' characters by
// their codes.
inline constexpr u32 kWideFontCode = 0x9760;
// The continue countdown's digits 0-9, one tile each, drawn as the font's.
inline constexpr u32 kCountdownDigitCode = 0x76F5;
// The round-start timer's tiles: digits 0-9 at 0x7200 + d (the seconds) and 0x7210 + d (the
// fraction), and its point between them, 0x720A.
inline constexpr u32 kRoundTimerDigitCode = 0x7200;
inline constexpr u32 kRoundTimerPointCode = 0x720A;
inline constexpr u32 kRoundTimerFractionCode = 0x7210;
// The ranking's glyphs (0x6C00 + the codes the screens fix): rank-label digits 0x6F40 + d, row
// digits 0x6F50 + d, the name letters' upper and lower halves 0x7100 + n and 0x7140 + n (n a name
// code: 0-25 A-Z, 26-35 0-9, then the font's signs), and the rank cap 0x6F3F.
inline constexpr u32 kRankLabelDigitCode = 0x6F40;
inline constexpr u32 kRowDigitCode = 0x6F50;
inline constexpr u32 kRowUpperLetterCode = 0x7100;
inline constexpr u32 kRowLowerLetterCode = 0x7140;
inline constexpr u32 kRankCapCode = 0x6F3F;
// The round tally's row labels, 9 tiles a row from its code (its numbers stand over the row's
// right part): the straight bonus, the maximum combo, the vitality bonus, the time multiplier, the
// score and the wins.
struct TallyLabel {
    u32 code;
    const char* word;
};
inline constexpr TallyLabel kTallyLabels[6] = {{0x7220, "STRAIGHT"}, {0x7230, "COMBO"}, {0x7240, "VITALITY"},
                                               {0x7300, "TIME"},     {0x7310, "SCORE"}, {0x7320, "WINS"}};
// The rank label's suffix tile and the wins page's label tiles, in the order the row shows them.
inline constexpr u32 kRankSuffixCode = 0x6FC0;
inline constexpr u32 kWinsLabelCodes[4] = {0x6FD0, 0x6FC2, 0x6FC7, 0x6FCC};
// The character a name code shows (blank for the codes past the font).
char nameCodeCharacter(u32 code);
// The title logo: 16 x 3 layer-1 tiles, code t + 16 * row + column, t one of the two below.
inline constexpr u32 kTitleLogoCode = 0x150;
inline constexpr u32 kTitleLogoAltCode = 0x180;

// Everything else is a test pattern: each tile in its own background colour (1 + code % 13),
// framed in colour 14 along its top (and left) edge, with its code in hex in colour 0; 8x8 tiles
// have room for the low byte only. The blank codes and the font's spaces are all colour 15.
// The generated pictures are drawn over that pattern where the game's data points at them; the
// video tests keep the plain pattern, whose every tile tells its bank and code.
enum class BankPictures { Generated, TestPattern };
// Deterministic: the same bytes on every run. `bank` is 0-3; the result is 8 MB.
std::vector<u8> buildDefaultGraphicsBank(u32 bank, BankPictures pictures = BankPictures::Generated);

namespace screenpictures {
// Bank 1's generated screen pictures: the message and text fonts, the ranking's and the
// countdown's glyphs (all the same characters, rasterised from a Debian font at build time) and
// the title logo, the game's name in the logo palette's colours 1 and 2 (3 and 4 for the other);
// the character select's portraits (16x16 codes 0xA000-0xA03F, select_portraits.h), the
// screens' backdrop fills (layer-3 codes 0x0B01-0x0B0F) and the plain fills of layers 1 and 2.
void drawScreenPictures(u8* bank);
// A character's portrait, 32 x 32 pixels: head and shoulders in the cell palette's ramp, the slot's
// number (when not negative) at the lower right.
u8 portraitPixel(s32 x, s32 y, s32 number);
} // namespace screenpictures

namespace stagepictures {
// Bank 1's generated stage pictures: the catalogue of stagetiles (game/program/effects) at each
// layer's tile size, from the layers' neutral codes on (layer 1 0x1000, layer 2 0x6D00, layer 3
// 0x0C00, 256 each), and the scene objects' props (sprite codes 0x6F00-0x6F3E).
void drawStagePictures(u8* bank);
} // namespace stagepictures

// The fighters' pictures (game/program/players/figure_sprites.h), at the same codes in every bank:
// sprite codes 0xE000-0xFFFF are theirs and the effects', but for bank 1's fight-bar pieces.
namespace figurepictures {
void drawFigurePictures(u8* bank);
} // namespace figurepictures
// The effects' pictures (game/program/effects/effect_pictures.h), after the fighters'.
namespace effectpictures {
void drawEffectPictures(u8* bank);
} // namespace effectpictures

// The title pieces', the attract scenes' and the menu's pictures
// (game/program/effects/title_pictures.h), at the same codes in banks 1 and 3.
namespace titlepictures {
void drawTitlePictures(u8* bank);
} // namespace titlepictures

namespace bargraphics {
// The fight bars' glyphs, fill tiles and labels, drawn over bank 1's test pattern.
void drawFightBarGraphics(u8* bank);
// The generated set's pictures over some of those labels: the faces, the name plates, the gauges'
// words, caps and centre pieces, the timer's and the score bar's pieces.
void drawFightBarPictures(u8* bank);
} // namespace bargraphics

} // namespace board
