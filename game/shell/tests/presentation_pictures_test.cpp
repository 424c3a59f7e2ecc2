// Pictures of the attract presentation and the endings on the default banks, drawn by the game
// program as it runs: each is checked against what the test derives from the font and the layout,
// and against the picture kept beside the tests (SHELL_GOLDEN_WRITE=1 writes them anew; look at
// them before keeping them).

#include "game/program/base/routine.h"
#include "game/program/base/sound_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/captions.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/frame_png.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/tests/large_object_task.h"
#include "game/shell/video_renderer.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace board;

namespace {

void presentationPicturesNoRender() {}

// What the picture tasks put up, once, before they run the large objects every frame.
enum class LargeObjectPicture { StaffRoll, Caption };
LargeObjectPicture gPictureToShow = LargeObjectPicture::StaffRoll;

// Blank layers, the text colours of the endings, and the staff roll or the caption of scene 1.
void putUpLargeObjectPicture() {
    if (gPictureToShow == LargeObjectPicture::StaffRoll) {
        createStaffRollVertical();
    } else {
        write16(workRamGlobal(WorkRamGlobals::kNarrowText), 0); // the wide font
        gCpu.D0 = 1;
        showCaptionText();
    }
}
void largeObjectPictureTask() {
    showLargeObjects(&putUpLargeObjectPicture);
}

struct PresentationPictureBanks {
    PresentationPictureBanks() { useDefaultGraphicsBanks(BankPictures::TestPattern); }
    ~PresentationPictureBanks() { unmapGraphicsBanks(); }
};

class PresentationPictureTest : public BoardRunTest {
protected:
    void TearDown() override {
        gPictureToShow = LargeObjectPicture::StaffRoll;
        BoardRunTest::TearDown();
    }

    // A shown pixel of the visible window, bit 15 set.
    static u16 shown(u32 x, u32 y) { return gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x] | 0x8000; }

    // Runs frames without pictures until `done`, at most `limit`; false when it never held.
    template <typename Done> bool runDark(u32 limit, Done done) {
        const u32 render = gBoardInterface.slots[kSlotRender];
        gBoardInterface.slots[kSlotRender] = routineHandle(&presentationPicturesNoRender);
        bool held = done();
        for (u32 i = 0; i < limit && !held; ++i) {
            harness().runFrames(1);
            held = done();
        }
        gBoardInterface.slots[kSlotRender] = render;
        return held;
    }

    // Pixels of a 16x16 tile of bank 1 that are not transparent.
    static u32 opaquePixels(const std::vector<u8>& bank, u32 code) {
        u32 n = 0;
        for (u32 i = 0; i < 128; ++i)
            n += ((bank[code * 128 + i] & 0x0F) != 0x0F) + ((bank[code * 128 + i] >> 4) != 0x0F);
        return n;
    }

    // The game flow's own tasks stopped after the boot, the picture task in their place.
    void startPictureTask(LargeObjectPicture picture) {
        harness().boot();
        harness().runFrames(40);
        killTaskInSlot(3);
        gPictureToShow = picture;
        ASSERT_EQ(createTaskInSlot(6, &largeObjectPictureTask), 0);
    }

    // A picture of the visible window, black where nothing is drawn.
    struct Picture {
        std::vector<u16> pixels = std::vector<u16>(kVisibleWidth * kVisibleHeight, 0x8000);
        // A 16x16 tile of `bank` with its top-left corner at frame pixel (left, top), in object
        // palette `palette` of the latched palette base; transparent pixels leave what is there.
        void paint(const std::vector<u8>& bank, u32 code, u32 palette, s32 left, s32 top) {
            const BoardAddress colours =
                read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)) + 32 * palette;
            for (s32 y = 0; y < 16; ++y)
                for (s32 x = 0; x < 16; ++x) {
                    const u8 byte = bank[code * 128 + static_cast<u32>(y * 8 + x / 2)];
                    const u8 colour = (x & 1) != 0 ? byte >> 4 : byte & 0x0F;
                    const s32 sx = left + x - static_cast<s32>(kVisibleLeft);
                    const s32 sy = top + y - static_cast<s32>(kVisibleTop);
                    if (colour == 15 || sx < 0 || sy < 0 || sx >= static_cast<s32>(kVisibleWidth) ||
                        sy >= static_cast<s32>(kVisibleHeight))
                        continue;
                    pixels[static_cast<u32>(sy) * kVisibleWidth + static_cast<u32>(sx)] =
                        convertPaletteWord(read16(colours + 2 * colour)) | 0x8000;
                }
        }
    };

    // Pixels where the frame differs from `expected`; the first one in `where`.
    static u32 differences(const Picture& expected, std::string& where) {
        u32 n = 0;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                if (expected.pixels[y * kVisibleWidth + x] != shown(x, y) && n++ == 0)
                    where = std::to_string(x) + "," + std::to_string(y);
        return n;
    }

    static void expectKeptPicture(const std::string& name) {
        const std::string path = std::string(SHELL_GOLDEN_DIR) + "/" + name + ".png";
        std::string error;
        if (std::getenv("SHELL_GOLDEN_WRITE") != nullptr) {
            ASSERT_TRUE(writeFramePng(path, gFrameBuffer, error)) << error;
            return;
        }
        std::vector<u16> expected;
        ASSERT_TRUE(readFramePng(path, expected, error)) << error;
        u32 differing = 0;
        for (u32 y = 0; y < kVisibleHeight; ++y)
            for (u32 x = 0; x < kVisibleWidth; ++x)
                differing += expected[y * kVisibleWidth + x] != shown(x, y);
        if (differing != 0)
            writeFramePng(name + ".actual.png", gFrameBuffer, error);
        EXPECT_EQ(differing, 0u) << name << ": the drawn picture is left as " << name << ".actual.png";
    }

    static void expectNoFaults() {
        const AddressSpaceFaults& faults = addressSpaceFaults();
        EXPECT_EQ(faults.reads + faults.writes + faults.calls, 0u)
            << "last address 0x" << std::hex << faults.lastAddress;
    }

    PresentationPictureBanks mBanks;
};

// Picture n of the portrait groups as font tiles, "Gnn" over "Pnn" (4 x 2 tiles), so the kept
// picture shows how the flash draws whatever the portraits look like.
void writeLabelledPortraits(u32 n) {
    const BoardAddress table = convertedDataAddress(kPictureTableOffset);
    for (u32 group = 16; group <= 23; ++group) {
        const BoardAddress entry = table + read16(table + 2 * group) + 8 * n;
        const u32 picture = read32(entry + 4) - convertedDataAddress(0);
        const char rows[2][4] = {
            {'G', static_cast<char>('0' + group / 10), static_cast<char>('0' + group % 10), ' '},
            {'P', static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), ' '}};
        writeConvertedWords(picture, {0, 1, 3});
        for (u32 c = 0; c < 4; ++c)
            for (u32 r = 0; r < 2; ++r)
                writeConvertedWords(picture + 6 + 4 * (2 * c + r),
                                    {static_cast<s32>(c & 3), 0x200 + rows[r][c]});
    }
}

// The music's cue 9 puts the portrait scene (0) on slot 1; it opens out of a white flash and, with
// no objects to report done, holds the flash.
TEST_F(PresentationPictureTest, TheWhiteFlashShowsEveryDrawnPixelWhite) {
    useReadySoundStandIn();
    harness().boot();
    writeLabelledPortraits(8);
    ASSERT_TRUE(runDark(20000, [] {
        return wram16(WorkRamGlobals::kTopMode) == 16 && wram16(WorkRamGlobals::kSubMode) == 2;
    }));
    ASSERT_TRUE(runDark(100, [] {
        writeSoundMemory(kMusicCueAddress, 9);
        return wram16(WorkRamGlobals::kScene1) == 0 &&
               read8(workRamGlobal(WorkRamGlobals::kSlot1State)) == 2 &&
               read8(workRamGlobal(WorkRamGlobals::kSlot1Sub)) == 2;
    }));
    // The stage scenes before it leave their layer-1 and layer-3 pictures in layer memory; the
    // flash is checked over blank ones.
    for (const auto& [offset, blank] : {std::pair{board::kTileLayer1Offset, board::kLayer1BlankCode},
                                        std::pair{board::kTileLayer3Offset, board::kLayer3BlankCode}})
        for (u32 cell = 0; cell < board::kTileLayerSize; cell += 4) {
            board::write16(board::boardAddress(offset + cell), static_cast<u16>(blank));
            board::write16(board::boardAddress(offset + cell + 2), 0);
        }
    harness().runFrames(1);
    u32 white = 0, other = 0;
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 c = shown(x, y);
            white += c == 0xFFFF;
            other += c != 0xFFFF && c != 0x8000;
        }
    EXPECT_EQ(other, 0u);
    // The portrait's lower row ("P08") is what layer 2 shows of it: every pixel its glyphs draw,
    // ink and shadow, is white.
    const std::vector<u8> font = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    u32 drawn = 0;
    for (const char c : std::string("P08"))
        drawn += opaquePixels(font, kMessageFontCode + static_cast<u8>(c));
    EXPECT_EQ(white, drawn);
    expectKeptPicture("white_flash");
    expectNoFaults();
}

// Numbered rows in the staff-roll lists' layout ("TITLE 01" over "NAME 01" and "NAME 02"), so the
// kept picture shows how the columns draw whatever the game's roll says.
void writeNumberedStaffRows(u32 at, u32 blanks, bool names) {
    for (u32 i = 0; i < blanks; ++i)
        writeConvertedByte(at++, 0x7F);
    for (u32 r = 0; r < kStaffRollRowCount; ++r) {
        std::string row;
        const auto number = [](u32 n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
        if (names && r % 3 != 2)
            row = "NAME " + number(2 * (r / 3) + r % 3 + 1);
        else if (!names && r % 3 == 0)
            row = "TITLE " + number(r / 3 + 1);
        for (const char c : row)
            writeConvertedByte(at++, static_cast<u8>(c));
        writeConvertedByte(at++, 0x7F);
    }
    writeConvertedByte(at, 0x00);
}

// The vertical pair of the special ending: titles at x 0x70, names at x 0x80, one row every 16
// lines in the text font, each column in its own colour; each title stands one row above its
// names, 16 pixels further left.
TEST_F(PresentationPictureTest, TheVerticalStaffRollShowsItsRowsInTheFont) {
    useReadySoundStandIn();
    startPictureTask(LargeObjectPicture::StaffRoll);
    writeNumberedStaffRows(kStaffNamesOffset, 17, true);
    writeNumberedStaffRows(kStaffTitlesOffset, 16, false);
    harness().runFrames(8 * 16 + 3);
    // The list built in this frame is drawn in the next.
    struct Column {
        u32 palette, x, y;
        BoardAddress text;
    };
    std::vector<Column> columns;
    for (u32 s = 0; s < kLargeObjectCount; ++s) {
        const BoardAddress o =
            workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s * kLargeObjectSize));
        if (read8(o) != 0 && read8(o + ObjectHeader::kObjectType) == kLargeStaffRoll)
            columns.push_back({read8(o + ObjectHeader::kObjectSubtype) == 4 ? 0x1Fu : 0x1Du,
                               read16(o + ObjectHeader::kX), read16(o + ObjectHeader::kY),
                               read32(o + StaffRollColumnField::kColumnRow)});
    }
    ASSERT_EQ(columns.size(), 2u);
    harness().runFrames(1);
    const std::vector<u8> font = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    Picture expected;
    std::vector<std::pair<u32, std::string>> titleRows, nameRows; // screen line, text
    for (const Column& column : columns) {
        const bool names = column.palette == 0x1F;
        const u32 x = column.x;
        EXPECT_EQ(x, names ? 0x80u : 0x70u);
        u32 y = 256 - column.y;
        BoardAddress text = column.text;
        std::string row;
        for (u32 line = 0, c = 0; line < 15;) {
            const u8 b = read8(text++);
            if (b == 0)
                break;
            if (b == 0x7F) {
                if (!row.empty())
                    (names ? nameRows : titleRows).push_back({y - kVisibleTop, row});
                row.clear();
                y += 16;
                c = 0;
                ++line;
                continue;
            }
            if (y < 240)
                expected.paint(font, kTextFontCode + b, column.palette, static_cast<s32>(x + 64 + 8 * c),
                               static_cast<s32>(y));
            row += static_cast<char>(b);
            ++c;
        }
    }
    // A title, its two names on the next two rows, the next title below them.
    ASSERT_GE(titleRows.size(), 2u);
    ASSERT_GE(nameRows.size(), 2u);
    EXPECT_EQ(titleRows[0].second, "TITLE 01");
    EXPECT_EQ(nameRows[0].second, "NAME 01");
    EXPECT_EQ(nameRows[1].second, "NAME 02");
    EXPECT_EQ(titleRows[1].second, "TITLE 02");
    EXPECT_EQ(nameRows[0].first, titleRows[0].first + 16);
    EXPECT_EQ(nameRows[1].first, titleRows[0].first + 32);
    EXPECT_EQ(titleRows[1].first, titleRows[0].first + 48);
    EXPECT_NE(convertPaletteWord(
                  read16(read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)) + 32 * 0x1F + 2)),
              convertPaletteWord(
                  read16(read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)) + 32 * 0x1D + 2)));
    std::string where;
    EXPECT_EQ(differences(expected, where), 0u) << "first at " << where;
    expectKeptPicture("staff_roll");
    expectNoFaults();
}

// Scene 1's caption in the message window at (0, 0x58): once typed, each glyph of "ENDING 1" is its
// tile of the wide font, 15 pixels after the one before, in the caption colour.
TEST_F(PresentationPictureTest, ACaptionStandsAtItsWindowPosition) {
    useReadySoundStandIn();
    startPictureTask(LargeObjectPicture::Caption);
    ASSERT_TRUE(runDark(100, [] { return wram8(WorkRamGlobals::kMessageFlag) == 0xFF; }));
    harness().runFrames(3);
    const std::string text = "ENDING 1";
    const std::vector<u8> glyphs = buildDefaultGraphicsBank(0, BankPictures::TestPattern);
    Picture expected;
    s32 x = 0x10;
    for (const char c : text) {
        x += 15;
        expected.paint(glyphs, 0x6C00 + 0x2B60 + static_cast<u8>(c), 0x1F, x + 64, 256 - 0x58);
    }
    std::string where;
    EXPECT_EQ(differences(expected, where), 0u) << "first at " << where;
    expectKeptPicture("caption");
    expectNoFaults();
}

} // namespace
