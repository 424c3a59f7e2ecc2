/*
 * Reads the presentation effects' sprite data back out of board memory and checks that the title,
 * menu and attract screens show the intended pictures. One helper walks from a picture set to the
 * pieces of a single frame, and another compares a one-piece frame with the code and size recorded
 * for the picture. The tests then cover single pictures, name plates built from three pieces, and
 * the tile codes of the complete picture list. They only read the data, so no test depends on
 * another having run.
 */
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/effects/title_pictures.h"

#include <set>
#include <string>

namespace {

using namespace board;
using titlepictures::Picture;
using Pictures = PresentationEffectsData;

using TitlePicturesTest = EffectsTest;

// One sprite piece: code and attribute come from the sprite itself, dx and dy from a separate
// offset list. The offsets are signed because a piece may start left of or above the object's
// position.
struct Shown {
    u32 code;
    u16 attribute;
    s16 dx, dy;
};

// The pieces that frame `frame` of animation `n` of `table` shows.
std::vector<Shown> framePieces(u32 table, u32 n, u32 frame) {
    const BoardAddress t = presentationEffectsData(table);
    // The table opens with 16-bit offsets from its own start, one per animation, and a frame takes
    // 8 bytes with the sprite's address in the second half. For n = 3 and frame 2 the offset is
    // read at t + 6 and the address at 2 * 8 + 4 = 20 bytes into the animation.
    const BoardAddress sprite = read32(t + read16(t + 2 * n) + 8 * frame + 4);
    std::vector<Shown> pieces;
    // Any other first word gives an empty list, so callers must check the size before they index.
    if (read16(sprite) != 2)
        return pieces;
    const BoardAddress offsets = read32(sprite + 6);
    // Both lists use 4 bytes a piece but start in different places: piece 2 has its code at sprite
    // + 18 and its dx at offsets + 8.
    for (u32 k = 0; k < read16(sprite + 2); ++k)
        pieces.push_back({read16(sprite + 10 + 4 * k), read16(sprite + 12 + 4 * k),
                          static_cast<s16>(read16(offsets + 4 * k)),
                          static_cast<s16>(read16(offsets + 4 * k + 2))});
    return pieces;
}

// One piece of the picture, centred on the position, its size in the attribute.
void expectCentred(const std::vector<Shown>& pieces, Picture p, const std::string& where) {
    // A failure here leaves only this helper, so pieces[0] is not read from an empty list and the
    // caller still goes on to its next case.
    ASSERT_EQ(pieces.size(), 1u) << where;
    const titlepictures::Size s = titlepictures::pictureSize(p);
    EXPECT_EQ(pieces[0].code, titlepictures::pictureCode(p)) << where;
    // The high byte packs rows - 1 and columns - 1 into a nibble each: 4 columns by 2 rows give
    // 0x13. Centring then means half the size at 16 pixels a tile, here dx = -32 and dy = -16.
    EXPECT_EQ(pieces[0].attribute >> 8, ((s.rows - 1) << 4) | (s.columns - 1)) << where;
    EXPECT_EQ(pieces[0].dx, -8 * static_cast<s32>(s.columns)) << where;
    EXPECT_EQ(pieces[0].dy, -8 * static_cast<s32>(s.rows)) << where;
}

// What each picture set shows: the title's letters, plates and shine, the menu's items by frame,
// the rising pieces, the bands, the chevrons, the versus plate, the logo and the rolling wheel.
TEST_F(TitlePicturesTest, ThePictureSetsShowTheirPictures) {
    // Where pictures run over several sets, the table lists the ends of the run: set 2 is big
    // letter 0 and set 5 is big letter 3. Menu items run by frame inside one set instead, so set
    // 0x14 at frame 0x19 is item 0x19.
    struct Case {
        u32 table, set, frame;
        Picture picture;
    } const cases[] = {
        {Pictures::kMenuPictureSets, 0, 0, Picture::editionPlate},
        {Pictures::kMenuPictureSets, 1, 0, Picture::exportPlate},
        {Pictures::kMenuPictureSets, 2, 0, Picture::bigLetter0},
        {Pictures::kMenuPictureSets, 5, 0, Picture::bigLetter0 + 3},
        {Pictures::kMenuPictureSets, 7, 0, Picture::smallLetter0},
        {Pictures::kMenuPictureSets, 0x0A, 0, Picture::smallLetter0 + 3},
        {Pictures::kMenuPictureSets, 0x0B, 0, Picture::shine},
        {Pictures::kMenuPictureSets, 0x0C, 0, Picture::streak},
        {Pictures::kMenuPictureSets, 0x0E, 0, Picture::underline},
        {Pictures::kMenuPictureSets, 0x13, 0, Picture::menuItem0},
        {Pictures::kMenuPictureSets, 0x14, 0x19, Picture::menuItem0 + 0x19},
        {Pictures::kMenuPictureSets, 0x15, 0, Picture::risingPiece0},
        {Pictures::kMenuPictureSets, 0x1C, 0, Picture::risingPiece0 + 7},
        {Pictures::kAttractPictureSets, 2, 0, Picture::sideBand},
        {Pictures::kAttractPictureSets, 3, 15, Picture::sideBand},
        {Pictures::kAttractPictureSets, 7, 9, Picture::flatBand},
        {Pictures::kAttractPictureSets, 8, 0, Picture::sideArrows1},
        {Pictures::kAttractPictureSets, 8, 5, Picture::sideArrows1 + 5},
        {Pictures::kAttractPictureSets, 9, 3, Picture::upArrows1 + 3},
        {Pictures::kAttractPictureSets, 0x0A, 0, Picture::versusPlate},
        {Pictures::kAttractPictureSets, 0x0C, 2, Picture::stillLogo},
        {Pictures::kTitleAnimations, 0, 0, Picture::stillLogo},
        {Pictures::kTitleAnimations, 1, 0, Picture::roll0},
        {Pictures::kTitleAnimations, 2, 3, Picture::roll0 + 3},
    };
    for (const Case& c : cases)
        expectCentred(framePieces(c.table, c.set, c.frame), c.picture,
                      std::to_string(c.table) + " " + std::to_string(c.set) + " " + std::to_string(c.frame));
    // The sets no object shows stay blank.
    EXPECT_TRUE(framePieces(Pictures::kMenuPictureSets, 0x0F, 0).empty());
}

// A name plate's frame n is the plate with the digits of n over its number's place.
TEST_F(TitlePicturesTest, ANamePlateCarriesTheNumberOfItsFrame) {
    for (const u32 set : {0u, 1u, 4u, 5u})
        for (const u32 n : {0u, 7u, 10u, 31u}) {
            const std::vector<Shown> pieces = framePieces(Pictures::kAttractPictureSets, set, n);
            // The order is plate, tens, ones. Numbers below ten keep their leading zero, so n = 7
            // expects the digits 0 and 7, and n = 31 expects 3 and 1.
            ASSERT_EQ(pieces.size(), 3u);
            EXPECT_EQ(pieces[0].code, titlepictures::pictureCode(Picture::namePlate));
            EXPECT_EQ(pieces[1].code, titlepictures::pictureCode(Picture::digit0 + n / 10)) << n;
            EXPECT_EQ(pieces[2].code, titlepictures::pictureCode(Picture::digit0 + n % 10)) << n;
            // The digits are measured from the plate's own offset, so these checks hold wherever
            // the plate itself is placed.
            EXPECT_EQ(pieces[1].dx, pieces[0].dx + static_cast<s32>(titlepictures::kNamePlateDigitsX));
            EXPECT_EQ(pieces[2].dx, pieces[1].dx + 8);
            EXPECT_EQ(pieces[1].dy, pieces[0].dy);
        }
}

// Every picture has codes of its own, inside the range the pictures own.
TEST_F(TitlePicturesTest, EveryPictureHasTilesOfItsOwn) {
    std::set<u32> taken;
    for (u32 p = 0; p < titlepictures::kPictureCount; ++p) {
        const titlepictures::Size s = titlepictures::pictureSize(static_cast<Picture>(p));
        // The next row of a picture starts 16 codes further on, so a 17th column would land on the
        // first code of the row below.
        ASSERT_LE(s.columns, 16u);
        for (u32 r = 0; r < s.rows; ++r)
            for (u32 c = 0; c < s.columns; ++c) {
                const u32 code = titlepictures::pictureCode(static_cast<Picture>(p)) + 16 * r + c;
                // A picture of 3 columns by 2 rows at code 0x100 takes 0x100 to 0x102 and 0x110 to
                // 0x112. insert gives false for a code already in the set, so an overlap is
                // reported with the index of the later picture.
                EXPECT_TRUE(taken.insert(code).second) << p;
                EXPECT_GE(code, titlepictures::kCodeBase);
                EXPECT_LT(code, titlepictures::kCodeEnd);
            }
    }
}

} // namespace
