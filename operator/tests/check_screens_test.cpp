// The I/O, monitor and sound tests and the network settings, headless: cells, pixels of the
// patterns, requests to the sound device.

#include "operator/tests/fake_switch_board.h"
#include "operator/tests/testmode_fixture.h"

#include "operator/testmode_check_screens.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/settings_records.h"
#include "port/window/canvas.h"

#include <fstream>

namespace {

using namespace testmode_test;
using hx::kKeyCancel;
using hx::kKeyDecide;
using hx::kKeyDown;
using hx::kKeyIncrease;
using hx::kKeyRight;
using hx::kKeyTestSwitch;
using hx::kKeyUp;

// The card readers' tracker is the process's one: fresh for the test and after it.
class TrackerReset {
public:
    TrackerReset() { CardReaderSlots::instance().reset(); }
    // Tests declare this before the rig, so it is destroyed after it: the tracker is reset once
    // the forms are gone.
    ~TrackerReset() { CardReaderSlots::instance().reset(); }
};

// The program's forms over the default texts and a switch board; sprites go into a canvas,
// music into a recording device.
class CheckScreensRig {
public:
    CheckScreensRig(s32 width, s32 height) : canvas(static_cast<u32>(width), static_cast<u32>(height)) {
        texts.parse(bytesOf(tools::defaultLanguageFile()));
        data = hx::loadTestModeData();
        // The loads must be finished before applyLoaded, and the settings in place before the
        // forms are built over them.
        EXPECT_TRUE(waitAllIdle(data->manager));
        data->manager.applyLoaded();
        context =
            std::make_unique<TestModeContext>(TestModeContext{texts, data->manager, width, height, &board});
        forms = buildTestModeForms(*context);
        // The root gets its outputs and inputs here, before the first pass steps or draws it.
        forms->root->setText(&text);
        forms->root->setSprite(&sprite);
        forms->root->setInput(&input);
        forms->root->setBGM(&bgm);
        forms->root->setSE(&se);
        CardReaderSlots::instance().setTestReaderMode();
        // Only track 0 exists in the folder. The temporary stream closes at once, so the file is
        // complete before a test plays it.
        std::ofstream(music.path() / "testBGM00.wav", std::ios::binary) << tools::defaultMusicTrack(0, 0.05);
    }
    // Members are destroyed in reverse order, which would take the sprite, input and sound back
    // ends away before the forms that point to them. Dropping the forms first avoids that.
    ~CheckScreensRig() { forms.reset(); }

    // One pass with these keys down: the readers step, the forms step and draw on a black canvas.
    s32 pass(u32 keys) {
        input.keys = keys;
        // The readers step before the forms, so a form sees the reader state of this same pass.
        CardReaderSlots::instance().update(&board);
        const s32 answer = forms->root->step();
        // Clearing before each draw means the canvas shows the current pass alone, and black where
        // a form draws nothing.
        canvas.fillRect(0, 0, static_cast<s32>(canvas.width()), static_cast<s32>(canvas.height()), 0);
        forms->root->draw();
        return answer;
    }
    // A press is two passes, down and released, so the same key can be pressed again next time.
    // Status and canvas then show the released pass. If the first pass already gives a nonzero
    // answer, that is returned and the forms are not stepped again.
    s32 press(u32 keys) {
        const s32 answer = pass(keys);
        return answer != 0 ? answer : pass(0);
    }
    // From the main menu's first row to `row`, then decide.
    void open(s32 row) {
        // A key down at the very first read is ignored until released, so one pass without keys
        // has to come before the first press.
        pass(0);
        for (s32 i = 0; i < row; ++i)
            press(kKeyDown);
        press(kKeyDecide);
    }
    // The main menu describes whichever screen is open, so this one text tells both where the
    // operator is and what that screen shows.
    std::string status() const { return forms->mainMenu->describe(); }
    const char* line(const char* category, s32 index) const { return texts.lineByName(category, index); }
    // The cast is unchecked: the caller must name the type of the form that really sits in that
    // row.
    template <typename Form> Form& screen(s32 row) {
        return *static_cast<Form*>(forms->mainMenu->subForm(row));
    }
    // Reads the stored settings block, not the value being edited on a screen, so tests can tell a
    // dropped change from a saved one.
    u32 systemWord(u32 word) const {
        return static_cast<u32>(hx::recordWord(data->manager.blockData(kSystemSettingBlock), word));
    }

    // The order of these members matters, since later ones are built from earlier ones: bgm needs
    // the folder and the device, and sprite needs the canvas.
    TempFolder music;
    ToolkitSettingsGuard guard;
    FakeSwitchBoard board;
    LanguageTextTable texts;
    std::unique_ptr<hx::TestModeData> data;
    std::unique_ptr<TestModeContext> context;
    std::unique_ptr<TestModeForms> forms;
    port::Canvas canvas;
    hx::NullRenderText text;
    hx::HXTestModeRenderSprite_Canvas sprite{canvas};
    hx::ScriptedInput input;
    hx::RecordingSoundDevice device;
    hx::HXTestModeBGM_Sound bgm{device, music.path().string()};
    hx::HXTestModeSE_Sound se{device};
};

constexpr u32 kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST(TestModeIOTest, CardIdsShowInFourGroupsAndAnEmptyReaderShowsDashes) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(1);
    ASSERT_EQ(s.status(), "iotest card0 --- card1 ---");
    s.pass(0);
    // The whole list is compared after several passes, so it also shows that no second wait is
    // queued while one is pending.
    EXPECT_EQ(s.board.cardWaits, (std::vector<std::pair<s32, u32>>{{0, 10000}, {1, 10000}}));
    auto& io = s.screen<CTestModeForm_IOTest>(1);
    EXPECT_STREQ(io.list().cell(13, 1), "---");
    EXPECT_STREQ(io.list().cell(14, 1), "---");

    s.board.layCard(0, "ABCDEFGHIJKLMNOP");
    s.pass(0);
    s.pass(0);
    EXPECT_STREQ(io.list().cell(13, 1), "ABCD EFGH IJKL MNOP");
    EXPECT_STREQ(io.list().cell(14, 1), "---");
    // After the card is read, the latest wait is again on reader 0 but with 1800000 in place of
    // 10000.
    EXPECT_EQ(s.board.cardWaits.back(), (std::pair<s32, u32>{0, 1800000}));
}

TEST(TestModeIOTest, EachSwitchBitLightsItsCellAndOnlyTheTestSwitchLeaves) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(1);
    auto& io = s.screen<CTestModeForm_IOTest>(1);
    const char* on = s.line("IOTEST_OTHER", 3);
    const char* off = s.line("IOTEST_OTHER", 4);
    // Word w, bit b: every other word and bit stays off.
    const struct {
        s32 word;
        u32 bit;
        s32 row;
    } cases[] = {{0, 0x8000, 1}, {1, 0x0200, 7}, {2, 0x0100, 8}, {3, 0x0010, 12}, {0, 0x1000, 4}};
    // Each round sets one bit in one word and then checks all 48 cells, so a bit that also lit a
    // wrong cell would be caught. Words are columns shifted by one: word 2, bit 0x0100 must light
    // row 8, column 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Clears the bit of the round before, which would otherwise still light its cell.
        std::fill(std::begin(s.board.words), std::end(s.board.words), 0u);
        s.board.words[c.word] = c.bit;
        s.pass(0);
        for (s32 w = 0; w < 4; ++w)
            for (s32 row = 1; row <= 12; ++row)
                EXPECT_STREQ(io.list().cell(row, w + 1), w == c.word && row == c.row ? on : off)
                    << w << " " << row;
    }
    // Start, the buttons, decide and cancel only light cells.
    for (u32 keys : {kKeyDecide, kKeyCancel, kKeyUp, kKeyRight})
        EXPECT_EQ(s.press(keys), 0);
    // Only the start is compared, because the text goes on with the state of the two card readers.
    EXPECT_EQ(s.status().substr(0, 6), "iotest");
    EXPECT_EQ(CardReaderSlots::instance().readerTest(), CardReaderSlots::kReaderTestRunning);
    s.press(kKeyTestSwitch);
    EXPECT_EQ(s.status(), "main row 1");
    // Leaving the screen must also end the reader test, which was still running after the other
    // keys.
    EXPECT_EQ(CardReaderSlots::instance().readerTest(), CardReaderSlots::kReaderTestOff);
}

// White pixels of the crosshatch along a column (rows) or a row (columns) away from the other lines.
std::vector<s32> whiteRows(const port::Canvas& c, s32 x) {
    std::vector<s32> rows;
    for (s32 y = 0; y < static_cast<s32>(c.height()); ++y)
        if (c.pixel(x, y) == kWhite)
            rows.push_back(y);
    return rows;
}
std::vector<s32> whiteColumns(const port::Canvas& c, s32 y) {
    std::vector<s32> columns;
    for (s32 x = 0; x < static_cast<s32>(c.width()); ++x)
        if (c.pixel(x, y) == kWhite)
            columns.push_back(x);
    return columns;
}

TEST(TestModeMonitorTest, TheCrosshatchLinesAre64PixelsApartAndCentred) {
    const struct {
        s32 width, height;
        s32 firstRow, firstColumn;
    } cases[] = {{640, 480, 48, 32}, {1280, 768, 32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The canvas size is fixed when the rig is built, so each size gets its own store, tracker
        // and rig.
        StoreFolder store;
        TrackerReset tracker;
        CheckScreensRig s(c.width, c.height);
        s.open(0);
        s.pass(0);
        ASSERT_EQ(s.status(), "monitortest pattern 0");
        // Ten pixels right of the first vertical line, so the column sampled crosses horizontal
        // lines only.
        const std::vector<s32> rows = whiteRows(s.canvas, c.firstColumn + 10);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[0], c.firstRow);
        EXPECT_EQ(rows[1], c.firstRow + 64);
        EXPECT_EQ(rows[2], c.firstRow + 128);
        // For 480 rows: (480 - 48 - 1) / 64 + 1 = 7 lines, at 48 up to 432, which leaves 48 below
        // as above. For 768 rows it gives 12 lines, from 32 to 736.
        EXPECT_EQ(rows.size(), static_cast<size_t>((c.height - c.firstRow - 1) / 64 + 1));
        const std::vector<s32> columns = whiteColumns(s.canvas, c.firstRow + 10);
        ASSERT_GE(columns.size(), 2u);
        EXPECT_EQ(columns[0], c.firstColumn);
        EXPECT_EQ(columns[1], c.firstColumn + 64);
    }
}

TEST(TestModeMonitorTest, TheCornersAreGreenWithRedOnePixelInside) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(0);
    s.pass(0);
    // Each corner is followed inwards along its diagonal: green on the edge pixel, red one step
    // in, black two steps in at the two corners checked that far. On a 640-wide canvas the right
    // edge is x = 639, so its red pixel is at 638.
    const struct {
        s32 x, y;
        u32 rgb;
    } pixels[] = {{0, 0, kGreen}, {639, 0, kGreen}, {0, 479, kGreen}, {639, 479, kGreen}, {1, 1, kRed},
                  {638, 1, kRed}, {1, 478, kRed},   {638, 478, kRed}, {2, 2, kBlack},     {637, 477, kBlack}};
    for (const auto& p : pixels)
        EXPECT_EQ(s.canvas.pixel(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

TEST(TestModeMonitorTest, ColourBarsStartFullAndFadeAcrossSixteenColumns) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(0);
    s.press(kKeyDecide);
    ASSERT_EQ(s.status(), "monitortest pattern 1");
    // Samples column v of bar i, both from 0, in steps of 40 pixels. Sixteen columns of 40 span
    // the 640 pixels, and the last sample is at x = 20 + 40 * 15 = 620.
    auto at = [&](s32 v, s32 i) { return s.canvas.pixel(20 + 40 * v, 68 + 40 * i); };
    const u32 firstColumn[7] = {kRed, kGreen, kBlue, kWhite, kRed, kGreen, kBlue};
    for (s32 i = 0; i < 7; ++i)
        EXPECT_EQ(at(0, i), firstColumn[i]) << i;
    // The first four bars, red, green, blue and white, fade to nothing, while the three below end
    // in another full colour.
    for (s32 i = 0; i < 4; ++i)
        EXPECT_EQ(at(15, i), kBlack) << i;
    // The mixed rows hand one component to the next: red to green in row 4.
    EXPECT_EQ(at(15, 4), kGreen);
    EXPECT_EQ(at(15, 5), kBlue);
    EXPECT_EQ(at(15, 6), kRed);
    // Half way: one fifteenth less a column (8 of 15 gone from 255 leaves 119).
    EXPECT_EQ(at(8, 3), 0x777777u);
}

TEST(TestModeMonitorTest, FullColoursThenOneEmptyPassAndAReopenStartsAtTheCrosshatch) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(0);
    s.press(kKeyDecide);
    const u32 fills[4] = {kWhite, kRed, kGreen, kBlue};
    // The bars were pattern 1, so the four full colours are patterns 2 to 5 and fills[p - 2] is
    // the one due.
    for (s32 p = 2; p <= 5; ++p) {
        s.press(kKeyDecide);
        ASSERT_EQ(s.status(), "monitortest pattern " + std::to_string(p));
        EXPECT_EQ(s.canvas.pixel(100, 400), fills[p - 2]) << p;
    }
    // A single pass and not a press: pattern 6 lasts for one pass, and the release pass of a press
    // would already have moved on to pattern 0.
    s.pass(kKeyDecide);
    EXPECT_EQ(s.status(), "monitortest pattern 6");
    EXPECT_EQ(s.canvas.pixel(100, 400), kBlack);
    s.pass(0);
    EXPECT_EQ(s.status(), "monitortest pattern 0");

    // Leaves from pattern 1, so reopening at 0 shows that the pattern was reset and not
    // remembered.
    s.press(kKeyDecide);
    s.press(kKeyCancel);
    EXPECT_EQ(s.status(), "main row 0");
    s.press(kKeyDecide);
    EXPECT_EQ(s.status(), "monitortest pattern 0");
}

TEST(TestModeSoundTest, DecideOnTheFirstRowTogglesTheLoopedMusicAtTheMasterVolume) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(4);
    ASSERT_EQ(s.status(), "soundtest row 0 value 0");
    ASSERT_EQ(s.systemWord(SystemSetting::kMasterVolume), 50u);
    s.press(kKeyDecide);
    // One event after the two passes of a press: the music is started once, not on every pass.
    ASSERT_EQ(s.device.events.size(), 1u);
    EXPECT_EQ(s.device.events[0].kind, hx::RecordingSoundDevice::Event::kPlay);
    EXPECT_EQ(s.device.events[0].name, "testBGM00.wav");
    // A stored volume of 50 is half level: 32767 / 100 = 327, times 90 is 29430 for each side.
    EXPECT_EQ(s.device.volumeWord(), (29430u << 16) | 29430u);
    s.press(kKeyDecide);
    ASSERT_EQ(s.device.events.size(), 2u);
    EXPECT_EQ(s.device.events[1].kind, hx::RecordingSoundDevice::Event::kStop);
}

TEST(TestModeSoundTest, AVolumeChangeIsHeardAtOnceAndLeavingAsksToSaveIt) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(4);
    s.press(kKeyDecide);
    s.press(kKeyDown);
    s.press(kKeyIncrease);
    EXPECT_EQ(s.status(), "soundtest row 1 value 51");
    // 0.51 of 65535 is cut to 33422; divided by 100 that is 334, and times 90 it is 30060. The
    // change must reach the device while the music plays, before anything is saved.
    const u32 level = (static_cast<u32>(0.51f * 65535.0f) / 100) * 90;
    EXPECT_EQ(s.device.volumeWord(), (level << 16) | level);
    s.press(kKeyDown);
    s.press(kKeyDecide);
    // Leaving by this row stops the music before the question about saving is answered.
    EXPECT_EQ(s.device.events.back().kind, hx::RecordingSoundDevice::Event::kStop);
    EXPECT_EQ(s.status(), "SAVE choice 1 asking");
}

TEST(TestModeSoundTest, CancelStopsTheMusicAndDropsTheChange) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    s.open(4);
    s.press(kKeyDecide);
    s.press(kKeyDown);
    s.press(kKeyIncrease);
    s.press(kKeyCancel);
    EXPECT_EQ(s.status(), "main row 4");
    EXPECT_EQ(s.device.events.back().kind, hx::RecordingSoundDevice::Event::kStop);
    // The edited 51 never reached the stored block.
    EXPECT_EQ(s.systemWord(SystemSetting::kMasterVolume), 50u);
    s.press(kKeyDecide);
    EXPECT_EQ(s.status(), "soundtest row 0 value 0") << "reopened on the saved volume, not playing";
    // The music was stopped by cancel, so the reopened screen must not still count it as playing,
    // or the next decide would stop instead of start.
    EXPECT_FALSE(s.screen<CTestModeForm_SoundTest>(4).sound().playing);
}

TEST(TestModeNetworkSetting, TheTimeRowsFollowTheWindowSwitchAtOnce) {
    StoreFolder store;
    TrackerReset tracker;
    CheckScreensRig s(640, 480);
    // The rest of the test relies on the switch being off to begin with, since that is what dims
    // rows 1 to 5.
    ASSERT_EQ(s.systemWord(SystemSetting::kOpenHoursOn), 0u);
    s.open(3);
    ASSERT_EQ(s.status(), "networksetting row 0 value 0");
    auto& screen = s.screen<CTestModeForm_SettingBase>(3);
    for (s32 row = 1; row <= 5; ++row)
        EXPECT_FALSE(screen.list().rowEnabled(row)) << row;
    s.press(kKeyDown);
    EXPECT_EQ(s.status(), "networksetting row 6") << "the cursor skips the dimmed rows";
    // From row 6 the cursor wraps round to row 0, where the increase turns the switch on.
    s.press(kKeyDown);
    s.press(kKeyIncrease);
    EXPECT_EQ(s.status(), "networksetting row 0 value 1");
    for (s32 row = 1; row <= 5; ++row)
        EXPECT_TRUE(screen.list().rowEnabled(row)) << row;
    // The same key that went from row 0 to row 6 before now stops at row 1, as the rows can be
    // reached again.
    s.press(kKeyDown);
    EXPECT_EQ(s.status(), "networksetting row 1 value 9");
    s.press(kKeyDown);
    // Twelve steps of 5 make 60, a full turn, so the row must be back at 0; one that stopped at
    // its top would show 55.
    for (int i = 0; i < 12; ++i)
        s.press(kKeyIncrease);
    EXPECT_EQ(s.status(), "networksetting row 2 value 0") << "minutes step by 5 and wrap after 55";
}

} // namespace
