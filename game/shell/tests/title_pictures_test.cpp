// The title's, the attract scenes' and the menu's generated pictures, checked by what they must
// show: the words and letters read off their pixels glyph by glyph, bands whose stripes repeat with
// the phase, chevrons that count, a wheel that turns; and, as the attract runs, the menu's words
// and the title's plate read off the drawn frame.

#include "game/program/base/object_records.h"
#include "game/program/base/routine.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/title_pictures.h"
#include "game/program/services/object_pools.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/tests/screen_text.h"
#include "game/shell/video_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace board;
using titlepictures::Picture;

namespace {

constexpr u8 kClearPen = 15;

// A picture's pens as the bank holds them.
struct PicturePens {
    u32 width, height;
    std::vector<u8> pens;
    u8 at(u32 x, u32 y) const { return x < width && y < height ? pens[y * width + x] : kClearPen; }
    u32 drawn() const {
        return static_cast<u32>(std::count_if(pens.begin(), pens.end(), [](u8 p) { return p != kClearPen; }));
    }
};

class TitlePictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (u32 b = 0; b < 4; ++b)
            sBanks[b] = new std::vector<u8>(buildDefaultGraphicsBank(b));
    }
    static void TearDownTestSuite() {
        for (auto*& b : sBanks) {
            delete b;
            b = nullptr;
        }
    }
    static PicturePens pens(Picture p, u32 bank = 3) {
        const titlepictures::Size s = titlepictures::pictureSize(p);
        PicturePens out{16 * s.columns, 16 * s.rows, {}};
        for (u32 y = 0; y < out.height; ++y)
            for (u32 x = 0; x < out.width; ++x) {
                const u32 code = titlepictures::pictureCode(p) + x / 16 + 16 * (y / 16);
                const u8 b = (*sBanks[bank])[code * 128 + (y % 16) * 8 + (x % 16) / 2];
                out.pens.push_back((x & 1) ? b >> 4 : b & 15);
            }
        return out;
    }

    // The fight bars' piece of tile word `first` (from 0x6C00 on), `columns` x `rows` tiles.
    static PicturePens barPiece(const std::vector<u8>& bank, u32 first, u32 columns, u32 rows) {
        PicturePens out{16 * columns, 16 * rows, {}};
        for (u32 y = 0; y < out.height; ++y)
            for (u32 x = 0; x < out.width; ++x) {
                const u32 code = 0x6C00 + first + x / 16 + 16 * (y / 16);
                const u8 b = bank[code * 128 + (y % 16) * 8 + (x % 16) / 2];
                out.pens.push_back((x & 1) ? b >> 4 : b & 15);
            }
        return out;
    }

    // The text a picture spells in the pens `ink`, its glyphs `scale` times the font's size: the
    // longest row of cells, at any offset, whose every inked cell is a character.
    static std::string read(const PicturePens& p, std::set<u8> ink, u32 scale) {
        const auto& glyphs = screentext::glyphsByInk();
        std::string best;
        const u32 cell = 8 * scale;
        for (u32 top = 0; top + cell <= p.height + scale; ++top)
            for (u32 left = 0; left < cell; ++left) {
                std::string row;
                bool whole = true;
                for (u32 x0 = left; x0 + cell <= p.width + scale && whole; x0 += cell) {
                    u64 mask = 0;
                    for (u32 y = 0; y < 8; ++y)
                        for (u32 x = 0; x < 8; ++x)
                            if (ink.contains(p.at(x0 + x * scale, top + y * scale)))
                                mask |= u64{1} << (y * 8 + x);
                    if (mask == 0) {
                        if (!row.empty() && row.back() != ' ')
                            row += ' ';
                        continue;
                    }
                    const auto found = glyphs.find(mask);
                    whole = found != glyphs.end();
                    if (whole)
                        row += found->second;
                }
                while (!row.empty() && row.back() == ' ')
                    row.pop_back();
                if (whole && row.size() > best.size())
                    best = row;
            }
        return best;
    }

    static std::vector<u8>* sBanks[4];
};
std::vector<u8>* TitlePictures::sBanks[4] = {};

constexpr u8 kTextPen = 14;

// The menu's items, the plates and the digits say their words in the text pen.
TEST_F(TitlePictures, ThePlatesAndMenuItemsSpellTheirWords) {
    for (u32 k = 0; k < titlepictures::kMenuItemCount; ++k)
        EXPECT_EQ(read(pens(Picture::menuItem0 + k), {kTextPen}, 1), titlepictures::kMenuWords[k]) << k;
    EXPECT_EQ(read(pens(Picture::editionPlate), {kTextPen}, 1), "ARCADE EDITION");
    EXPECT_EQ(read(pens(Picture::exportPlate), {kTextPen}, 1), "EXPORT EDITION");
    EXPECT_EQ(read(pens(Picture::namePlate), {kTextPen}, 1), "FIGHTER");
    for (u32 d = 0; d < 10; ++d)
        EXPECT_EQ(read(pens(Picture::digit0 + d), {kTextPen}, 1), std::string(1, static_cast<char>('0' + d)));
}

// The title letters spell the title, three pieces after the crest in the wide layout and four in
// the narrow one, in large glyphs of two tones; the still logo spells it whole. The wide pieces,
// laid 78 pixels apart as the title places them (x 0x46, 0x94, 0xE2), put the seven letters on one
// pitch: a word, not three.
TEST_F(TitlePictures, TheTitleLettersSpellTheTitle) {
    const std::set<u8> letterInk = {13, 9};
    const PicturePens first = pens(Picture::bigLetter0 + 1);
    constexpr u32 kPieceStep = 0x94 - 0x46;
    PicturePens wide{first.width + 2 * kPieceStep, first.height,
                     std::vector<u8>((first.width + 2 * kPieceStep) * first.height, kClearPen)};
    for (u32 k = 1; k < titlepictures::kTitleLetterCount; ++k) {
        const PicturePens piece = pens(Picture::bigLetter0 + k);
        for (u32 y = 0; y < piece.height; ++y)
            for (u32 x = 0; x < piece.width; ++x)
                if (piece.at(x, y) != kClearPen)
                    wide.pens[y * wide.width + x + kPieceStep * (k - 1)] = piece.at(x, y);
    }
    // Seven glyph cells one pitch apart, at some offset.
    const auto& glyphs = screentext::glyphsByInk();
    constexpr u32 kScale = 3;
    std::string best;
    for (u32 top = 0; top + 8 * kScale <= wide.height; ++top)
        for (u32 left = 0; left < titlepictures::kWideLetterPitch; ++left) {
            std::string word;
            for (u32 g = 0; g < 7; ++g) {
                u64 mask = 0;
                const u32 x0 = left + static_cast<u32>(titlepictures::kWideLetterPitch) * g;
                for (u32 y = 0; y < 8; ++y)
                    for (u32 x = 0; x < 8; ++x)
                        if (letterInk.contains(wide.at(x0 + x * kScale, top + y * kScale)))
                            mask |= u64{1} << (y * 8 + x);
                const auto found = glyphs.find(mask);
                if (found == glyphs.end())
                    break;
                word += found->second;
            }
            if (word.size() > best.size())
                best = word;
        }
    EXPECT_EQ(best, titlepictures::kTitleText);
    std::string narrow;
    for (u32 k = 0; k < titlepictures::kTitleLetterCount; ++k)
        narrow += read(pens(Picture::smallLetter0 + k), letterInk, 2);
    EXPECT_EQ(narrow, titlepictures::kTitleText);
    EXPECT_EQ(read(pens(Picture::stillLogo), letterInk, 3), titlepictures::kTitleText);
    // The crest has no letters but a shape of its own.
    EXPECT_EQ(read(pens(Picture::bigLetter0), letterInk, 3), "");
    EXPECT_GT(pens(Picture::bigLetter0).drawn(), 1000u);
}

// A band's stripes repeat every 16 pixels along it, so the phase's 0-15 pixels scroll it without
// a seam, and they are stripes: more than one pen along a line.
TEST_F(TitlePictures, TheBandsStripesRepeatAlongThem) {
    for (const bool upright : {true, false}) {
        const PicturePens p = pens(upright ? Picture::sideBand : Picture::flatBand);
        const u32 along = upright ? p.height : p.width, across = upright ? p.width : p.height;
        std::set<u8> seen;
        for (u32 a = 0; a + 16 < along; ++a)
            for (u32 c = 0; c < across; ++c) {
                const auto at = [&](u32 a2) { return upright ? p.at(c, a2) : p.at(a2, c); };
                ASSERT_EQ(at(a), at(a + 16)) << upright << " " << a << " " << c;
                seen.insert(at(a));
            }
        EXPECT_GE(seen.size(), 3u);
        EXPECT_FALSE(seen.contains(kClearPen)) << "a band is solid";
    }
}

// The distance chevrons grow a chevron a frame; the wheel's frames each turn it further.
TEST_F(TitlePictures, ChevronsCountAndTheWheelTurns) {
    for (const auto& [first, frames] : {std::pair{Picture::sideArrows1, titlepictures::kSideArrowFrames},
                                        {Picture::upArrows1, titlepictures::kUpArrowFrames}})
        for (u32 k = 1; k < frames; ++k)
            EXPECT_GT(pens(first + k).drawn(), pens(first + (k - 1)).drawn() + 40) << k;
    std::set<std::vector<u8>> wheels;
    for (u32 f = 0; f < titlepictures::kRollFrames; ++f)
        wheels.insert(pens(Picture::roll0 + f).pens);
    EXPECT_EQ(wheels.size(), titlepictures::kRollFrames);
    for (u32 k = 0; k < titlepictures::kRisingPieceCount; ++k) {
        const PicturePens p = pens(Picture::risingPiece0 + k);
        EXPECT_GT(p.drawn(), p.width * p.height / 3) << "rising piece " << k;
    }
}

// The same pictures at the same codes in banks 1 and 3, the banks the objects draw from; banks 0
// and 2 keep their pattern there.
TEST_F(TitlePictures, BanksOneAndThreeHoldThePictures) {
    for (u32 p = 0; p < titlepictures::kPictureCount; ++p) {
        ASSERT_EQ(pens(static_cast<Picture>(p), 1).pens, pens(static_cast<Picture>(p), 3).pens) << p;
        for (u32 bank : {0u, 2u})
            EXPECT_NE(pens(static_cast<Picture>(p), bank).pens, pens(static_cast<Picture>(p), 3).pens)
                << p << " bank " << bank;
    }
}

// The fight bars' faces show the slot's portrait with its number, and the name plates read the
// slot's number, on the generated banks; the test pattern keeps their labelled boxes.
TEST_F(TitlePictures, TheFightBarsFacesAndNamePlatesShowTheirSlot) {
    const std::vector<u8> labelled = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    for (const u32 slot : {0u, 7u, 19u, 31u}) {
        const std::string number = std::to_string(slot / 10) + std::to_string(slot % 10);
        const u32 face = 0x7C00 + 32 * (slot / 8) + 2 * (slot % 8), plate = 0x7E00 + 4 * slot;
        EXPECT_EQ(read(barPiece(*sBanks[1], face, 2, 2), {14}, 1), number) << slot;
        EXPECT_EQ(read(barPiece(*sBanks[1], plate, 4, 1), {1}, 1), "No. " + number) << slot;
        EXPECT_NE(barPiece(labelled, face, 2, 2).pens, barPiece(*sBanks[1], face, 2, 2).pens);
        EXPECT_NE(barPiece(labelled, plate, 4, 1).pens, barPiece(*sBanks[1], plate, 4, 1).pens);
    }
}

// The gauge's labels say their words, plain (ink letters) or lit (the box colour's letters edged in
// ink); the test pattern keeps their labelled boxes. They stand over the fighters' feet, so nothing
// of a label lies more than a pixel from its letters: a figure behind it shows between them.
TEST_F(TitlePictures, TheGaugesLabelsSayTheirWords) {
    struct Case {
        u32 tile, tiles;
        const char* word;
        bool lit;
    } const cases[] = {
        {0x2692, 1, "LV", false},       {0x2698, 3, "MAX", false},  {0x269D, 3, "MAX", true},
        {0x28F2, 5, "POWER UP", false}, {0x26DD, 3, "READY", true}, {0x265E, 2, "LV", true},
        {0x2659, 5, "MAXIMUM", true},   {0xA28, 2, "WIN", false},   {0xA80, 3, "WINS", false},
        {0xACD, 2, "HITS", false},
    };
    const std::vector<u8> labelled = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    for (const Case& c : cases) {
        const u8 letter = c.lit ? u8{14} : u8{1};
        const PicturePens label = barPiece(*sBanks[1], c.tile, c.tiles, 1);
        EXPECT_EQ(read(label, {letter}, 1), c.word) << c.word;
        u32 apart = 0;
        for (u32 y = 0; y < label.height; ++y)
            for (u32 x = 0; x < label.width; ++x) {
                bool nearLetter = false;
                for (u32 dy = 0; dy < 3; ++dy)
                    for (u32 dx = 0; dx < 3; ++dx)
                        nearLetter = nearLetter || label.at(x + dx - 1, y + dy - 1) == letter;
                apart += label.at(x, y) != kClearPen && !nearLetter;
            }
        EXPECT_EQ(apart, 0u) << c.word;
        EXPECT_EQ(read(barPiece(labelled, c.tile, c.tiles, 1), {c.lit ? u8{14} : u8{1}}, 1), "") << c.word;
    }
}

// The combo gauge's style labels say their style (lit in the second set), its bar ends are
// brackets and the length gauges' warning sprites a sign that pulses over its four frames: none
// of them the centre piece's gem any more.
TEST_F(TitlePictures, TheGaugesStyleLabelsBarEndsAndWarningsAreTheirOwn) {
    const PicturePens gem = barPiece(*sBanks[1], 0x7D80, 1, 1);
    for (u32 style = 0; style < 3; ++style) {
        const std::string word = "ST-" + std::to_string(style + 1);
        EXPECT_EQ(read(barPiece(*sBanks[1], 0x7D90 + 2 * style, 2, 1), {1}, 1), word);
        EXPECT_EQ(read(barPiece(*sBanks[1], 0x7DA0 + 2 * style, 2, 1), {14}, 1), word);
    }
    std::set<std::vector<u8>> warnings;
    for (u32 tile = 0x7DB0; tile < 0x7DD0; ++tile) {
        const PicturePens piece = barPiece(*sBanks[1], tile, 1, 1);
        EXPECT_NE(piece.pens, gem.pens) << std::hex << tile;
        EXPECT_GT(piece.drawn(), 12u) << std::hex << tile;
        if (tile >= 0x7DC0)
            warnings.insert(piece.pens);
    }
    EXPECT_EQ(warnings.size(), 3u); // frames 0-2 grow the ring; frame 3 is frame 1's again
}

// The length gauges' caps: the outer one a bracket on the tile's first columns, at the gauge's end,
// over every row the fill lights (1-12); the inner ones a chevron whose point, on the middle rows,
// is the end of the piece nearest the gauge's end (the left gauge's on its right). And tile word 0,
// which the trail layers keep while the trail is the vitality, is clear. The test pattern keeps
// its labels there.
TEST_F(TitlePictures, TheLengthGaugesCapsMeetTheGaugesEndAndTheTrailsRestingTileIsClear) {
    const std::vector<u8> labelled = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    EXPECT_EQ(barPiece(*sBanks[1], 0, 1, 1).drawn(), 0u);
    EXPECT_GT(barPiece(labelled, 0, 1, 1).drawn(), 0u);
    for (const u32 tile : {0x2760u, 0x2711u}) {
        const PicturePens cap = barPiece(*sBanks[1], tile, 1, 1);
        for (u32 y = 1; y <= 12; ++y)
            for (u32 x = 0; x < 16; ++x)
                EXPECT_EQ(cap.at(x, y) != kClearPen, x < 3 || (x < 6 && (y == 1 || y == 12)))
                    << tile << " " << x << "," << y;
        EXPECT_NE(cap.pens, barPiece(labelled, tile, 1, 1).pens);
    }
    struct Inner {
        u32 tile;
        bool pointsRight;
    } const inner[] = {{0x2771, true}, {0x2712, false}};
    for (const Inner& c : inner) {
        const PicturePens cap = barPiece(*sBanks[1], c.tile, 2, 1);
        // The column of the row's ink nearest the end the piece points to.
        const auto tip = [&](u32 y) {
            s32 best = -1;
            for (u32 x = 0; x < cap.width; ++x)
                if (cap.at(x, y) != kClearPen &&
                    (best < 0 || (c.pointsRight ? x > u32(best) : x < u32(best))))
                    best = static_cast<s32>(x);
            return best;
        };
        ASSERT_GE(tip(1), 0) << c.tile;
        ASSERT_GE(tip(6), 0) << c.tile;
        EXPECT_EQ(tip(6), c.pointsRight ? 31 : 0) << c.tile;
        EXPECT_GE(std::abs(tip(6) - tip(1)), 8) << c.tile;
        EXPECT_EQ(tip(1), tip(12)) << c.tile << " the chevron is even about its middle";
    }
}

struct TitleSceneBanks {
    TitleSceneBanks() { useDefaultGraphicsBanks(BankPictures::Generated); }
    ~TitleSceneBanks() { unmapGraphicsBanks(); }
};

void titleScenesNoRender() {}

class TitleScreens : public BoardRunTest {
protected:
    // Every row of text the frame shows in colour `pen` of any object palette.
    static std::set<std::string> rowsShown(u32 pen) {
        std::set<u16> colours;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                colours.insert(screentext::shownPixel(x, y));
        std::set<std::string> rows;
        std::set<u16> read;
        const BoardAddress palettes = read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase));
        for (u32 palette = 0; palette < 32; ++palette) {
            const u16 ink = convertPaletteWord(read16(palettes + 32 * palette + 2 * pen)) | 0x8000;
            if (!colours.contains(ink) || !read.insert(ink).second)
                continue;
            for (const auto& [line, text] : screentext::readRows(ink))
                rows.insert(text);
        }
        return rows;
    }

    TitleSceneBanks mBanks;
};

// As the attract runs, its menu scene shows the menu's words and the title scene the edition plate,
// each read off the frame.
TEST_F(TitleScreens, TheAttractShowsTheMenusWordsAndTheTitlesPlate) {
    harness().boot();
    const u32 render = gBoardInterface.slots[kSlotRender];
    const std::set<std::string> wanted = {"START", "CONTINUE", "EXIT", "ARCADE EDITION"};
    std::set<std::string> found;
    for (u32 frame = 0; frame < 6000 && found.size() < wanted.size(); ++frame) {
        // A look every 32 frames; the list built in a frame is drawn in the next.
        const bool look = frame % 32 == 0;
        gBoardInterface.slots[kSlotRender] = look ? render : routineHandle(&titleScenesNoRender);
        harness().runFrames(look ? 2 : 1);
        if (!look)
            continue;
        for (const std::string& row : rowsShown(kTextPen))
            if (wanted.contains(row))
                found.insert(row);
    }
    gBoardInterface.slots[kSlotRender] = render;
    EXPECT_EQ(found, wanted);
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

// The title's break-up, as the attract's last presentation ends with it: while it stands its
// cells cover most of the screen, each bevelled by a bright top row; a few frames after it starts
// to part, its columns and rows have left the middle of the screen and far fewer of its pixels
// are left. Its pixels are what the frame loses when the cells' pictures are cleared.
TEST_F(TitleScreens, TheBreakUpCoversTheScreenThenPartsFromTheMiddle) {
    gGameOptionVariables.gameWords[3] = 0;
    harness().boot();
    const auto breakUp = [] {
        const ObjectPoolShape& pool = kObjectPools[kEffectPool];
        for (u32 i = 0; i < pool.recordCount; ++i) {
            const BoardAddress e = workRamGlobal(pool.firstRecord) + pool.recordSize * i;
            if (read8(e + ObjectHeader::kActive) != 0 && read8(e + ObjectHeader::kObjectType) == 55 &&
                read8(e + ObjectHeader::kObjectSubtype) == 10)
                return e;
        }
        return BoardAddress{0};
    };
    const u32 render = gBoardInterface.slots[kSlotRender];
    gBoardInterface.slots[kSlotRender] = routineHandle(&titleScenesNoRender);
    BoardAddress piece = 0;
    while (harness().frame() < 20000 && (piece = breakUp()) == 0)
        harness().runFrames(1);
    gBoardInterface.slots[kSlotRender] = render;
    ASSERT_NE(piece, 0u) << "no break-up before frame 20000";
    std::vector<u8> cleared[4];
    for (const u32 bank : {1u, 3u}) {
        cleared[bank] = buildDefaultGraphicsBank(bank, BankPictures::Generated);
        const u32 first = titlepictures::pictureCode(Picture::logoCells0);
        const u32 end = titlepictures::pictureCode(Picture::logoCells1 + 1);
        std::fill(cleared[bank].begin() + first * 128, cleared[bank].begin() + end * 128, u8{0xFF});
    }
    // The break-up's pixels in the frame the harness drew last: (x, y) of each.
    const auto pixels = [&cleared] {
        const std::vector<u16> shown(&gFrameBuffer.pixels[0][0],
                                     &gFrameBuffer.pixels[0][0] + sizeof gFrameBuffer.pixels / 2);
        for (const u32 bank : {1u, 3u})
            mapGraphicsBank(bank, cleared[bank].data(), static_cast<u32>(cleared[bank].size()));
        renderFrame();
        useDefaultGraphicsBanks(BankPictures::Generated);
        std::vector<std::pair<u32, u32>> found;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                if (shown[(kVisibleTop + y) * std::size(gFrameBuffer.pixels[0]) + kVisibleLeft + x] !=
                    gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x])
                    found.emplace_back(x, y);
        return found;
    };
    // The pixels of the screen's middle column above and below the letters' rows.
    const auto middleColumn = [](const std::vector<std::pair<u32, u32>>& found) {
        return std::count_if(found.begin(), found.end(), [](const auto& p) {
            return p.first >= 160 && p.first < 224 && (p.second < 40 || p.second >= 150);
        });
    };
    // Standing, once the scene's white flicker (8 frames) is over.
    harness().runFrames(11);
    ASSERT_EQ(read8(piece + ObjectHeader::kObjectType), 55);
    const std::vector<std::pair<u32, u32>> standing = pixels();
    EXPECT_GT(standing.size(), kVisibleWidth * kVisibleHeight / 2);
    EXPECT_GT(middleColumn(standing), 64 * 100);
    // Parting: after its 16 frames of standing the cells speed away from the middle.
    harness().runFrames(14);
    const std::vector<std::pair<u32, u32>> parting = pixels();
    EXPECT_LT(parting.size(), standing.size() / 2);
    EXPECT_EQ(middleColumn(parting), 0);
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

// The attract's ranking page scrolls its rows over the select screen's grid: each row stands on a
// plate of its own across the screen, its white text (rank, name, score) on the plate.
TEST_F(TitleScreens, TheRankingRowsStandOnPlatesOverTheGrid) {
    gGameOptionVariables.gameWords[3] = 0;
    harness().boot();
    const u32 render = gBoardInterface.slots[kSlotRender];
    gBoardInterface.slots[kSlotRender] = routineHandle(&titleScenesNoRender);
    harness().runFrames(8798);
    gBoardInterface.slots[kSlotRender] = render;
    harness().runFrames(2);
    const BoardAddress palettes = read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase));
    const auto colour = [palettes](u32 palette, u32 pen) {
        return static_cast<u16>(convertPaletteWord(read16(palettes + 32 * palette + 2 * pen)) | 0x8000);
    };
    constexpr u32 kRowPalette = 30;
    const u16 plate = colour(kRowPalette, 3), ink = colour(kRowPalette, 1), shadow = colour(kRowPalette, 2);
    ASSERT_NE(plate, ink);
    u32 plateLines = 0, inkPixels = 0, inkOnPlates = 0;
    for (u32 y = 0; y < kVisibleHeight; ++y) {
        u32 run = 0, longest = 0;
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = screentext::shownPixel(x, y);
            run = p == plate || p == ink || p == shadow ? run + 1 : 0;
            longest = std::max(longest, run);
            if (p != ink)
                continue;
            ++inkPixels;
            bool above = false, below = false;
            for (u32 d = 1; d <= 20; ++d) {
                above = above || (y >= d && screentext::shownPixel(x, y - d) == plate);
                below = below || (y + d < kVisibleHeight && screentext::shownPixel(x, y + d) == plate);
            }
            inkOnPlates += above || below;
        }
        plateLines += longest >= 150;
    }
    EXPECT_GT(plateLines, 4u * 20) << "four rows' plates at least";
    EXPECT_GT(inkPixels, 1000u);
    EXPECT_GT(inkOnPlates, inkPixels * 95 / 100);
}

} // namespace
