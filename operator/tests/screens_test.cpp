/*
 * Runs the test mode's forms and window toolkit inside the test process, with scripted keys going
 * in and recorded draw requests coming out. Most tests go through the Screens class: a pass steps
 * the form tree, draws it into fresh recordings, and leaves texts, colours, positions and the
 * status string to be checked. Screens loads its records from the save store, so a store has to be
 * open before one is built. The toolkit tests leave out forms and store and build windows directly
 * under a root. Where single pixels count, canvas back-ends take the place of the recordings.
 */
#include "operator/tests/testmode_fixture.h"

#include "platform/arcade/settings_records.h"
#include "port/window/canvas.h"

#include <cstring>

namespace {

using namespace testmode_test;
using hx::kKeyCancel;
using hx::kKeyDecide;
using hx::kKeyDecrease;
using hx::kKeyDown;
using hx::kKeyIncrease;
using hx::kKeyUp;
using hx::recordWord;
using hx::toPixel;
using hx::toRgb;

// The program's forms over the default texts, recorded back-ends and scripted keys.
class Screens {
public:
    // The order is fixed by what each step needs. The records load in the background, so the
    // manager must be idle before applyLoaded() takes them over, and the forms are built only
    // then, on texts and records that are complete. The back-ends go onto the root last, before
    // the first pass.
    Screens(s32 width, s32 height) : mWidth(width), mHeight(height) {
        texts.parse(bytesOf(tools::defaultLanguageFile()));
        data = hx::loadTestModeData();
        EXPECT_TRUE(waitAllIdle(data->manager));
        data->manager.applyLoaded();
        context = std::make_unique<TestModeContext>(TestModeContext{texts, data->manager, width, height});
        forms = buildTestModeForms(*context);
        forms->root->setText(&text);
        forms->root->setSprite(&sprite);
        forms->root->setInput(&input);
    }
    // The forms go first by hand. Left to the member order, the recordings and the input, declared
    // after them, would be destroyed while the form tree still points at them.
    ~Screens() { forms.reset(); }

    // One pass with these keys down: step, then draw into fresh recordings. The step's answer.
    s32 pass(u32 keys) {
        input.keys = keys;
        const s32 answer = forms->root->step();
        // Cleared between step and draw, so the recordings hold this pass alone. A text that has
        // disappeared from the screen is then really not found.
        text.entries.clear();
        sprite.entries.clear();
        forms->root->draw();
        return answer;
    }
    // Down for one pass, then up.
    s32 press(u32 keys) {
        const s32 answer = pass(keys);
        // An answer other than 0 means that the forms are finished, so it is handed on at once and
        // no release pass is run.
        return answer != 0 ? answer : pass(0);
    }
    // Gives the first entry with exactly this text, or null when it wasn't drawn. The pointer
    // leads into the recording and is void after the next pass, so colours have to be read before
    // another key is pressed.
    const hx::RecordingRenderText::Entry* findText(const char* text) const {
        for (const auto& e : this->text.entries)
            if (e.text == text)
                return &e;
        return nullptr;
    }
    const char* line(const char* category, s32 index) const { return texts.lineByName(category, index); }
    std::string status() const { return forms->mainMenu->describe(); }
    s32 pixelY(f32 y) const { return toPixel(y, mHeight); }
    s32 pixelX(f32 x) const { return toPixel(x, mWidth); }

    // Declared first and so destroyed last, after everything here that works with the toolkit
    // settings.
    ToolkitSettingsGuard guard;
    LanguageTextTable texts;
    std::unique_ptr<hx::TestModeData> data;
    std::unique_ptr<TestModeContext> context;
    std::unique_ptr<TestModeForms> forms;
    hx::RecordingRenderText text;
    hx::RecordingRenderSprite sprite;
    hx::ScriptedInput input;

private:
    s32 mWidth, mHeight;
};

u32 rgbOf(const hx::TextRequest& r) {
    return toRgb(r.r, r.g, r.b);
}

// The large screen has the same spacing in pixels, not a scaled one: the lines lie at 3, 19 and 35
// instead of 2, 18 and 34.
TEST(TestModeScreens, HeadingLinesSit16PixelsApartFromTheTop) {
    struct Case {
        s32 width, height;
        s32 rows[3];
    } cases[] = {{640, 480, {2, 18, 34}}, {1280, 768, {3, 19, 35}}};
    for (const Case& c : cases) {
        StoreFolder store;
        Screens s(c.width, c.height);
        s.pass(0);
        s.pass(0);
        const char* heads[2] = {s.line("MAIN_OTHER_NETWORK", 0), s.line("MAIN_OTHER_NETWORK", 1)};
        for (int i = 0; i < 2; ++i) {
            const auto* e = s.findText(heads[i]);
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(s.pixelY(e->request.y1), c.rows[i]) << c.width << " line " << i;
            EXPECT_EQ(e->request.align, 1);
            EXPECT_EQ(rgbOf(e->request), 0xFFFFFFu);
        }
        // The third line is empty: drawn by the window, nothing on screen, at its own row.
        EXPECT_EQ(s.pixelY(s.forms->chrome.headings[2]->mY1), c.rows[2]);
    }
}

// One row takes 18 pixels, a cell of 16 and a gap of 2, which puts the tops at 72, 90 and 108.
TEST(TestModeScreens, MainMenuRowsAreOneCellAndAGapApartWithTheCursorRowRed) {
    StoreFolder store;
    Screens s(640, 480);
    s.pass(0);
    s.pass(0);
    const s32 tops[3] = {72, 90, 108};
    for (s32 row = 0; row < 3; ++row) {
        const auto* e = s.findText(s.line("MAIN_ITEM_NETWORK", row));
        ASSERT_NE(e, nullptr) << row;
        EXPECT_EQ(s.pixelY(e->request.y1), tops[row]) << row;
        EXPECT_EQ(rgbOf(e->request), row == 0 ? 0xFF0000u : 0x00FFFFu) << row;
    }
    EXPECT_EQ(s.press(kKeyDown), 0);
    // The text is looked up again after the key press, because the entry found earlier belongs to
    // a recording that has been cleared.
    EXPECT_EQ(rgbOf(s.findText(s.line("MAIN_ITEM_NETWORK", 1))->request), 0xFF0000u);
    EXPECT_EQ(rgbOf(s.findText(s.line("MAIN_ITEM_NETWORK", 0))->request), 0x00FFFFu);
    // The instruction follows the cursor row.
    EXPECT_NE(s.findText(s.line("MAIN_OTHER_NETWORK", 4)), nullptr);
    EXPECT_EQ(s.status(), "main row 1");
}

// Draws a pass of the forms into a canvas through the canvas back-ends.
struct CanvasScreens {
    // Once this is built the forms draw to the canvas and the recordings in Screens get nothing
    // new, so findText() no longer tells what is on screen. The canvas is declared before the two
    // back-ends because both are constructed on it.
    explicit CanvasScreens(Screens& s) : canvas(640, 480), text(canvas), sprite(canvas) {
        std::string error;
        canvas.setFont(port::openCellFont(port::defaultCellFontPath(), error));
        s.forms->root->setText(&text);
        s.forms->root->setSprite(&sprite);
    }
    port::Canvas canvas;
    hx::HXTestModeRenderText_Canvas text;
    hx::HXTestModeRenderSprite_Canvas sprite;
};

TEST(TestModeScreens, TheInstructionFrameIsYellowAroundItsTextAndAbsentWithoutText) {
    StoreFolder store;
    Screens s(640, 480);
    s.pass(0);
    CanvasScreens drawn(s);
    // The root is driven directly: what counts here is the canvas, which pass() doesn't look at.
    s.forms->root->step();
    s.forms->root->draw();
    const port::Canvas& c = drawn.canvas;
    // Points on the top, left and bottom edges close to two corners. The frame's lines meet at the
    // top left, while the pixel at 16,327 stays black, as checked below: the left edge ends at 326
    // and the bottom edge begins at 17.
    const s32 yellow[4][2] = {{17, 280}, {16, 280}, {16, 326}, {17, 327}};
    for (const auto& p : yellow)
        EXPECT_EQ(c.pixel(p[0], p[1]), 0xFFFF00u) << p[0] << "," << p[1];
    EXPECT_EQ(c.pixel(16, 327), 0u);
    EXPECT_EQ(c.pixel(624, 300), 0xFFFF00u); // the right edge
    EXPECT_EQ(c.pixel(625, 300), 0u);
}

TEST(TestModeScreens, AnInstructionOfTwoEmptyTextsHasNoFrame) {
    ToolkitSettingsGuard guard;
    LanguageTextTable texts;
    hx::HXDataManager manager;
    const TestModeContext context{texts, manager, 640, 480};
    hx::HXTestModeRoot root;
    hx::RecordingRenderSprite sprite;
    hx::RecordingRenderText text;
    root.setSprite(&sprite);
    root.setText(&text);
    auto* instruction = new CTestModeForm_Instruction(root.rootWindow(), context);
    // The window is created with a bare new and handed over to the window tree here; nothing in
    // the test deletes it. The toolkit tests below do the same.
    instruction->setOwned(true);
    struct Case {
        const char* a;
        const char* b;
        size_t lines;
    } cases[] = {{"", "", 0}, {"one", "", 4}, {"", "two", 4}, {"", "", 0}};
    for (const Case& c : cases) {
        instruction->set(c.a, c.b, 4, 1);
        sprite.entries.clear();
        text.entries.clear();
        root.step();
        root.draw();
        EXPECT_EQ(sprite.entries.size(), c.lines) << c.a << "/" << c.b;
        for (const auto& e : text.entries)
            EXPECT_EQ(toRgb(e.request.r, e.request.g, e.request.b), 0xFF0000u); // index 4: red
    }
    // A null second text counts as none, just as an empty one does, and the single "x" still gets
    // its frame.
    instruction->set("x", nullptr, 2, 1);
    sprite.entries.clear();
    root.step();
    root.draw();
    ASSERT_EQ(sprite.entries.size(), 4u);
    EXPECT_FLOAT_EQ(sprite.entries[0].y1, 0.5f - 0.03f); // position 1
    EXPECT_EQ(sprite.entries[0].kind, hx::SpriteRequest::kLine);
}

TEST(TestModeScreens, CentredTextOfTenBytesSitsInTheMiddleEightyPixels) {
    port::Canvas canvas(640, 480);
    std::string error;
    canvas.setFont(port::openCellFont(port::defaultCellFontPath(), error));
    hx::HXTestModeRenderText_Canvas text(canvas);
    hx::TextRequest request;
    request.x1 = -1, request.x2 = 1, request.y1 = 0;
    request.text = "0123456789";
    request.align = 1;
    text.process(request);
    // Both start outside what a drawn pixel can give. If nothing is drawn, first stays 640 and
    // last stays -1, and the checks below fail.
    s32 first = 640, last = -1;
    for (s32 y = 240; y < 256; ++y)
        for (s32 x = 0; x < 640; ++x)
            if (canvas.pixel(x, y) == 0xFFFFFFu)
                first = std::min(first, x), last = std::max(last, x);
    // A glyph needn't touch the edge of its cell, so the bounds allow any column of the first
    // cell, 280 to 287, and of the last, 352 to 359.
    EXPECT_GE(first, 280);
    EXPECT_LT(first, 288); // the first glyph starts in the first cell
    EXPECT_LE(last, 359);
    EXPECT_GT(last, 351);
    for (s32 x = 0; x < 640; ++x) // nothing above or below the cells
        EXPECT_EQ(canvas.pixel(x, 239) | canvas.pixel(x, 256), 0u) << x;
    // Left alignment starts at 0 and right alignment at 640 - 80 = 560. The value 7 is neither of
    // these nor centred; its text starts at the right edge, so nothing of it is visible.
    struct Align {
        s32 align;
        s32 left;
    } aligns[] = {{0, 0}, {2, 560}, {7, 640}};
    for (const Align& a : aligns) {
        port::Canvas c(640, 480);
        c.setFont(port::openCellFont(port::defaultCellFontPath(), error));
        hx::HXTestModeRenderText_Canvas t(c);
        request.align = a.align;
        t.process(request);
        s32 minX = 640;
        for (s32 y = 240; y < 256; ++y)
            for (s32 x = 0; x < 640; ++x)
                if (c.pixel(x, y) != 0)
                    minX = std::min(minX, x);
        EXPECT_GE(minX, a.left) << a.align;
        // Normally the first lit column lies within the first cell, so below left + 8. For align 7
        // that would be 648, and the limit becomes 641 instead: minX, still at its starting value
        // 640, then passes, which means that no pixel was lit.
        EXPECT_LT(minX, a.left + 8 > 640 ? 641 : a.left + 8) << a.align;
    }
}

TEST(TestModeToolkit, TheCursorSkipsDisabledAndEmptyRowsAndWraps) {
    ToolkitSettingsGuard guard;
    hx::HXTestModeRoot root;
    auto* list = new hx::HXTestModeWindowList(root.rootWindow(), 6, 1);
    list->setOwned(true);
    list->setCursorEnabled(true);
    for (s32 row = 0; row < 5; ++row) // row 5 stays empty
        list->setCell(row, 0, "item");
    // With rows 2 and 3 disabled and row 5 empty, the cursor can rest on 0, 1 and 4 only.
    list->setRowEnabled(2, false);
    list->setRowEnabled(3, false);
    struct Step {
        s32 from, direction, to;
    } steps[] = {{1, 1, 4}, {0, -1, 4}, {4, 1, 0}, {4, -1, 1}};
    // Going down from 1 passes over 2 and 3 to 4. Going up from 0 wraps to 5, which is empty, and
    // goes on to 4. Going down from 4 passes 5 and wraps to 0.
    for (const Step& st : steps) {
        list->setCursor(st.from);
        list->moveCursor(st.direction);
        EXPECT_EQ(list->cursor(), st.to) << st.from << " by " << st.direction;
    }
    for (s32 row = 0; row < 6; ++row)
        list->setRowEnabled(row, false);
    // The cursor can be put on a disabled row directly; only moving looks for an enabled one. With
    // none left, the search has to end after one round instead of running forever.
    list->setCursor(1);
    list->moveCursor(1);
    EXPECT_EQ(list->cursor(), 1); // every row disabled: it stays
    list->setCursor(-1);
    EXPECT_EQ(list->cursor(), 5); // out of range selects the last row
}

TEST(TestModeToolkit, CellsAreCutAt255BytesAndAutomaticWidthsFollowTheLongestText) {
    ToolkitSettingsGuard guard;
    hx::toolkitSettings().defaultCharWidth = 0.05f;
    hx::HXTestModeRoot root;
    auto* list = new hx::HXTestModeWindowList(root.rootWindow(), 2, 2);
    list->setOwned(true);
    list->setCell(0, 0, std::string(300, 'a').c_str());
    EXPECT_EQ(std::strlen(list->cell(0, 0)), 255u);
    list->setCell(5, 0, "outside"); // ignored
    list->setCell(0, 1, "abcd");
    // A negative width asks for the width of the longest text, and the -1 for the last column
    // makes the call reach both columns.
    list->setColumnWidths(0, -1, -1.0f);
    list->setColumnGaps(0, -1, 0.1f);
    // A character counts half of defaultCharWidth, 0.025. The cut text gives 255 * 0.025 = 6.375,
    // "abcd" gives 0.1, and the two gaps add 0.2, so 6.675 in all.
    EXPECT_FLOAT_EQ(list->totalWidth(), 0.05f * 255 * 0.5f + 0.05f * 4 * 0.5f + 0.2f);
    // Centred with the cursor: shifted left by the arrow's cell so the text block stays centred.
    list->setColumnWidth(0, 0.3f);
    list->setColumnWidth(1, 0.1f);
    list->setColumnGaps(0, -1, 0.0f);
    list->setCursorEnabled(true);
    // The columns are 0.3 + 0.1 = 0.4 wide, so centred they run from -0.2 to 0.2. The arrow adds
    // 0.06 on the left only, and the right edge stays at 0.2.
    list->place(1, -0.5f);
    EXPECT_FLOAT_EQ(list->mX1, -0.2f - 0.06f);
    EXPECT_FLOAT_EQ(list->mX2, 0.2f);
    list->setCursorEnabled(false);
    // Right alignment without the arrow: the 0.4 wide list ends at 1, so it starts at 0.6.
    list->place(2, 0.0f);
    EXPECT_FLOAT_EQ(list->mX1, 0.6f);
}

// Only the parent's flags change from case to case; the child keeps its own, so what is drawn of
// it depends on the parent alone.
TEST(TestModeToolkit, AHiddenOrInactiveParentHidesItsSubtree) {
    ToolkitSettingsGuard guard;
    hx::HXTestModeRoot root;
    hx::RecordingRenderText text;
    root.setText(&text);
    auto* parent = new hx::HXTestModeWindowText(root.rootWindow());
    parent->setOwned(true);
    auto* child = new hx::HXTestModeWindowText(parent);
    child->setOwned(true);
    child->setText("child");
    struct Case {
        bool active, visible;
        bool childDrawn;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        parent->setFlags(c.active, c.visible);
        text.entries.clear();
        root.step();
        root.draw();
        EXPECT_EQ(!text.entries.empty(), c.childDrawn) << c.active << c.visible;
    }
    // Drawn only when updated in the same pass.
    parent->setFlags(true, true);
    text.entries.clear();
    // A draw without a step before it. The update from the last pass of the loop must not count
    // for this one.
    root.draw();
    EXPECT_TRUE(text.entries.empty());
}

// The question answers 2 for "yes" and 1 for "no" or cancel, and 1 is also the row of its default
// choice. Decide on "no" and cancel therefore look alike from outside.
TEST(TestModeToolkit, AQuestionTakesDecideBeforeCancelAndReopensOnItsDefault) {
    ToolkitSettingsGuard guard;
    hx::HXTestModeRoot root;
    hx::ScriptedInput input;
    root.setInput(&input);
    const char* lines[] = {"question", ""};
    auto* question = new hx::HXTestModeForm_YesNo(root, lines, 2, 1, 2);
    question->setOwned(true);
    question->setFlags(true, true);
    // The root's step brings the window tree up to date before the question reads the same keys.
    // The run(0) calls between the checks let the keys go again.
    auto run = [&](u32 keys) {
        input.keys = keys;
        root.step();
        return question->step(root, input);
    };
    run(0);
    EXPECT_EQ(run(kKeyCancel), 1);
    run(0);
    // This result alone would fit cancel as well. The later check with the cursor on "yes" settles
    // the order: cancel would give 1 there, and decide gives 2.
    EXPECT_EQ(run(kKeyDecide | kKeyCancel), 1); // decide on "no", the default
    run(0);
    run(kKeyUp);
    EXPECT_EQ(question->choices().cursor(), 0);
    run(0);
    EXPECT_EQ(run(kKeyDecide | kKeyCancel), 2); // decide counts, on "yes"
    EXPECT_EQ(question->choices().cursor(), 1); // back on the default
    EXPECT_STREQ(question->choices().cell(0, 0), "YES");
}

TEST(TestModeSettings, ValuesWrapFromTheLargestToTheSmallestAndBack) {
    u32 count = 0;
    const SettingItem* system = systemSettingItems(&count);
    const SettingItem* game = gameSettingItems(&count);
    struct Case {
        const SettingItem& item;
        s32 from;
        bool up;
        s32 to;
    } cases[] = {
        {system[8], 55, true, 0},                              // word 17: opening minute
        {system[7], 0, false, 23},                             // word 16: opening hour
        {game[3], 4, true, 0},                                 // word 4: game speed
        {game[3], 0, false, 4},     {system[11], 30, true, 0}, // word 20, step 5
        {system[11], 0, false, 30}, {system[8], 50, true, 55},
    };
    hx::HXTestModeRoot root;
    for (const Case& c : cases) {
        ValueController_Integer controller(c.item);
        // 84 bytes hold the 21 words of the system record. Cases from the game settings use the
        // same buffer, since each controller is checked on its own item's word only.
        std::vector<u8> record(84, 0);
        // An item knows its place as a byte offset, while the record functions count words of four
        // bytes: offset 68 is word 17.
        hx::setRecordWord(record.data(), c.item.byteOffset / 4, c.from);
        if (c.up)
            controller.increaseValue(root, record.data());
        else
            controller.decreaseValue(root, record.data());
        // Minutes go in steps of 5, so 50 becomes 55 and the next step wraps to 0 and not to 60.
        // Hours go down from 0 to 23.
        EXPECT_EQ(recordWord(record.data(), c.item.byteOffset / 4), c.to)
            << "word " << c.item.byteOffset / 4 << " from " << c.from << (c.up ? " up" : " down");
    }
}

// Opens main menu row `row` from the main menu.
void openRow(Screens& s, s32 row) {
    // Works from a menu with its cursor on row 0: row 6 takes six presses down and one decide. The
    // caller ends up on the opened screen with all keys released.
    s.pass(0);
    for (s32 i = 0; i < row; ++i)
        s.press(kKeyDown);
    s.press(kKeyDecide);
}

TEST(TestModeSettings, TheCoinRowIsDimmedAndSkippedWhileTheCoinSourceIsThePlatform) {
    StoreFolder store;
    Screens s(640, 480);
    openRow(s, 5);
    s.pass(0);
    EXPECT_EQ(s.status(), "SYSTEMSETTING row 0 value 0");
    const auto* coin = s.findText(s.line("SYSTEMSETTING_ITEM", 2));
    ASSERT_NE(coin, nullptr);
    // Half of the 0x00FFFF that an ordinary row has.
    EXPECT_EQ(rgbOf(coin->request), 0x007F7Fu);
    s.press(kKeyDown);
    // From row 0 the cursor goes straight to 2, passing the coin row, which is row 1. The way back
    // up passes it as well.
    EXPECT_EQ(s.status(), "SYSTEMSETTING row 2 value 1");
    // The coin source set to the item's own value: the row takes part again.
    s.press(kKeyUp);
    EXPECT_EQ(s.status(), "SYSTEMSETTING row 0 value 0");
    s.press(kKeyIncrease);
    EXPECT_EQ(rgbOf(s.findText(s.line("SYSTEMSETTING_ITEM", 2))->request), 0x00FFFFu);
    s.press(kKeyDown);
    EXPECT_EQ(s.status(), "SYSTEMSETTING row 1 value 0");
}

// Difficulty is 1 by default, so the first value text is yellow; one step up makes it 2, and the
// colour must change with it.
TEST(TestModeSettings, ValuesAtTheirDefaultAreYellowOthersWhite) {
    StoreFolder store;
    Screens s(640, 480);
    openRow(s, 6);
    s.pass(0);
    const s32 category = s.texts.categoryIndex("GAMESETTING_VALUE");
    const s32 difficulty = s.texts.lineIndex(category, "[Tag:DIFFICULTY]");
    // The tag line comes right before its values, so value v stands at tag + 1 + v: the default 1
    // at tag + 2, the raised value 2 at tag + 3.
    const auto* atDefault = s.findText(s.texts.line(category, difficulty + 1 + 1));
    ASSERT_NE(atDefault, nullptr);
    EXPECT_EQ(rgbOf(atDefault->request), 0xFFFF00u);
    s.press(kKeyIncrease);
    const auto* changed = s.findText(s.texts.line(category, difficulty + 1 + 2));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(rgbOf(changed->request), 0xFFFFFFu);
}

// What decides is whether the values differ when the screen is left, not whether a key changed
// one. After one step up and one down the exit row leads straight back to the main menu, without
// the save question.
TEST(TestModeSettings, ChangingAndChangingBackAsksNothingOnExit) {
    StoreFolder store;
    Screens s(640, 480);
    openRow(s, 6);
    s.press(kKeyIncrease);
    s.press(kKeyDecrease);
    for (int i = 0; i < 8; ++i)
        s.press(kKeyDown);
    EXPECT_EQ(s.status(), "GAMESETTING row 8");
    s.press(kKeyDecide);
    // The new status is there only after another pass.
    s.pass(0);
    EXPECT_EQ(s.status(), "main row 6");
    EXPECT_EQ(recordWord(s.data->manager.blockData(kGameSettingBlock), 1), 1);
}

TEST(TestModeSettings, CancelDropsTheChangesAndReturnsToTheScreensRow) {
    StoreFolder store;
    Screens s(640, 480);
    openRow(s, 6);
    s.press(kKeyIncrease);
    s.press(kKeyCancel);
    s.pass(0);
    EXPECT_EQ(s.status(), "main row 6");
    // The record still holds 1 although the screen already showed 2, so cancelling leaves nothing
    // of the change behind for the next opening or save.
    EXPECT_EQ(recordWord(s.data->manager.blockData(kGameSettingBlock), 1), 1);
    s.press(kKeyDecide); // opens again from the record
    EXPECT_EQ(s.status(), "GAMESETTING row 0 value 1");
}

// Changes the difficulty, exits and answers the save question yes; the passes until the
// processing text goes, and whether "done" or the failure text followed.
struct SaveRun {
    // Passes that drew the processing text; the one in which it is gone is not counted.
    int processingPasses = 0;
    bool done = false;
    bool failed = false;
};

SaveRun changeAndSave(Screens& s) {
    SaveRun run;
    openRow(s, 6);
    s.press(kKeyIncrease);
    for (int i = 0; i < 8; ++i)
        s.press(kKeyDown);
    s.press(kKeyDecide);
    EXPECT_EQ(s.status(), "SAVE choice 1 asking");
    EXPECT_NE(s.findText(s.line("SAVE", 0)), nullptr);
    // The question opens on "no", so the cursor goes up to "yes" before the decide.
    s.press(kKeyUp);
    // The status shows from the pass after the answer: the tree was updated before it.
    s.pass(kKeyDecide);
    const char* processing = s.line("SAVE", 2);
    // The limit keeps a store that never becomes idle from hanging the test; the loop then ends
    // with neither text found, and both flags stay false.
    while (run.processingPasses < 100000) {
        if (!s.data->manager.allIdle())
            port::sleepMs(1); // the store's worker writes meanwhile
        s.pass(0);
        if (s.findText(processing) == nullptr)
            break;
        ++run.processingPasses;
    }
    run.done = s.findText(s.line("SAVE", 3)) != nullptr;
    run.failed = s.findText(s.line("SAVE", 4)) != nullptr;
    return run;
}

TEST(TestModeSettings, SavingShowsProcessingUntilIdleAnd60PassesThenDoneUntilDecide) {
    StoreFolder store;
    Screens s(640, 480);
    const SaveRun run = changeAndSave(s);
    // Only a lower bound: passes that run while the store is still writing come on top of the 60,
    // and their number depends on the disk.
    EXPECT_GE(run.processingPasses, 60);
    EXPECT_TRUE(run.done);
    EXPECT_FALSE(run.failed);
    for (int i = 0; i < 5; ++i) {
        s.pass(0);
        EXPECT_NE(s.findText(s.line("SAVE", 3)), nullptr); // stays until decide
    }
    EXPECT_EQ(s.status(), "SAVE choice 1 done");
    s.press(kKeyDecide);
    s.pass(0);
    EXPECT_EQ(s.status(), "main row 6");
    EXPECT_EQ(recordWord(s.data->manager.blockData(kGameSettingBlock), 1), 2);

    // The files hold it: a fresh load reads the new value.
    auto reloaded = hx::loadTestModeData();
    ASSERT_TRUE(waitAllIdle(reloaded->manager));
    reloaded->manager.applyLoaded();
    EXPECT_EQ(recordWord(reloaded->manager.blockData(kGameSettingBlock), 1), 2);
    // And the game's own loader takes the file.
    SaveFile file;
    ASSERT_EQ(file.requestLoad("GameSetting\\Log", kSettingsExtension, &acceptGameSetting, nullptr, false),
              kSaveDone);
    for (int i = 0; i < 20000 && file.busyState() != 0; ++i)
        port::sleepMs(1);
    ASSERT_EQ(file.lastResult(), kSaveDone);
    GameSetting loaded{};
    ASSERT_TRUE(decodeRecord(file.data(), file.size(), loaded.words, GameSetting::kWordCount));
    EXPECT_EQ(loaded.words[1], 2);
}

TEST(TestModeSettings, ProcessingLastsExactlyThatPassAnd60MoreWithAnIdleStore) {
    StoreFolder store;
    Screens s(640, 480);
    openRow(s, 6);
    s.press(kKeyIncrease);
    for (int i = 0; i < 8; ++i)
        s.press(kKeyDown);
    s.press(kKeyDecide);
    s.press(kKeyUp);
    // Wait for the store between passes, so every pass after the answer sees it idle.
    s.pass(kKeyDecide);
    // Starts at 1 for the pass that took the answer. The 60 passes after it that still show the
    // text bring the count to 61.
    int passes = 1;
    while (true) {
        // Waiting here keeps the disk's speed out of the count, which is what makes an exact
        // number possible where the test before has only a lower bound.
        ASSERT_TRUE(waitAllIdle(s.data->manager));
        s.pass(0);
        if (s.findText(s.line("SAVE", 2)) == nullptr)
            break;
        ++passes;
        // Ends the endless loop with a failure if the processing text never goes.
        ASSERT_LT(passes, 1000);
    }
    EXPECT_EQ(passes, 1 + 60);
    EXPECT_NE(s.findText(s.line("SAVE", 3)), nullptr);
}

TEST(TestModeSettings, ASaveThatCannotBeWrittenShowsTheFailureText) {
    TempFolder folder;
    const std::filesystem::path root = folder.path() / "root";
    // The root's name is taken by a plain file, so no folder or file can be made below it.
    std::ofstream(root) << "not a folder";
    // Opening the store on this root still succeeds. The trouble comes only with the write, and
    // that is the case the failure text is for.
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, "a test pass phrase",
                              port::toEnginePath(root.string()).c_str()),
              kSaveDone);
    // Declared before the screens, so these are destroyed while the store is still open, also when
    // the test ends early.
    struct Shutdown {
        ~Shutdown() { saveStoreShutdown(); }
    } shutdown;
    Screens s(640, 480);
    const SaveRun run = changeAndSave(s);
    EXPECT_FALSE(run.done);
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(s.status(), "SAVE choice 1 failed");
    // The failed save must not have replaced or cut the file that stood in its way.
    std::ifstream still(root);
    std::string content;
    std::getline(still, content);
    EXPECT_EQ(content, "not a folder");
}

TEST(TestModeSettings, AFactoryResetRewritesEveryRecordWithItsDefaults) {
    StoreFolder store;
    Screens s(640, 480);
    hx::HXDataManager& m = s.data->manager;
    // Each word is first moved off its default, in memory only; otherwise the checks after the
    // reset would pass even if it did nothing.
    hx::setRecordWord(m.blockData(kSystemSettingBlock), 16, 3);
    hx::setRecordWord(m.blockData(kSystemSettingBlock), 20, 5);
    hx::setRecordWord(m.blockData(kGameSettingBlock), 4, 0);
    hx::setRecordWord(m.blockData(kRankingBlock), 1, 77);
    openRow(s, 7);
    s.pass(0);
    EXPECT_NE(s.findText(s.line("FACTORYSETTING_OTHER", 6)), nullptr); // its own heading
    s.press(kKeyUp);
    s.pass(kKeyDecide);
    while (s.findText(s.line("FACTORYSETTING_OTHER", 3)) == nullptr) {
        ASSERT_TRUE(waitAllIdle(m));
        s.pass(0);
    }
    // The words set above are back: 3 became 9, 5 became 15, 0 became 3, and the ranking's 77
    // became 0.
    EXPECT_EQ(recordWord(m.blockData(kSystemSettingBlock), 16), 9);
    EXPECT_EQ(recordWord(m.blockData(kSystemSettingBlock), 20), 15);
    EXPECT_EQ(recordWord(m.blockData(kGameSettingBlock), 4), 3);
    EXPECT_EQ(recordWord(m.blockData(kRankingBlock), 1), 0);
    std::vector<u8> defaults(84);
    const SystemSetting d = defaultSystemSetting();
    // The whole record of 21 words is compared too, so a word that the test never touched must
    // also match its default.
    encodeRecord(d.words, 21, defaults.data());
    EXPECT_EQ(std::memcmp(m.blockData(kSystemSettingBlock), defaults.data(), 84), 0);
}

TEST(TestModeScreens, TheLastRowLeavesTheMenu) {
    StoreFolder store;
    Screens s(640, 480);
    s.pass(0);
    for (int i = 0; i < 8; ++i)
        s.press(kKeyDown);
    EXPECT_EQ(s.status(), "main row 8");
    // The menu's answer is 1 here, while the moves before it gave 0. press() hands it on without a
    // release pass.
    EXPECT_EQ(s.press(kKeyDecide), 1);
}

} // namespace
