/*
 * Builds the test mode's form tree and the heading, instruction and explanation windows that its
 * screens share. buildTestModeForms fills the toolkit-wide settings first, then creates the root
 * and the main menu, whose constructor creates the forms behind its first eight rows, and last the
 * shared windows. Screens hold a reference to one TestModeChrome and push texts and colours
 * through it while they refresh, so its pointers must be filled before the first refresh. Texts
 * are looked up by category name and line number, which makes the line order of the language table
 * part of the contract.
 */
#include "operator/testmode_screens.h"

#include "operator/testmode_check_screens.h"

#include "operator/language_text.h"

#include <cstring>
#include <string>

using namespace hx;

namespace {

const Colour kChromeColours[4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}};

// Index 4 is the caller's own choice: white for the headings, red for the instruction box.
// Negative indexes and those above 4 fall back to entry 0, white.
Colour chromeColour(s32 index, const Colour& forFour) {
    if (index == 4)
        return forFour;
    return index >= 0 && index < 4 ? kChromeColours[index] : kChromeColours[0];
}

// Installed as the toolkit's childReleaseHook, so a window handed to it must come from plain new,
// as the windows created here do.
void deleteReleasedWindow(HXTestModeWindow* window) {
    delete window;
}

} // namespace

void fillListFromCategory(HXTestModeWindowList& list, const LanguageTextTable& texts, s32 category,
                          s32 columns) {
    if (columns <= 0)
        return;
    const s32 n = texts.lineCount(category);
    for (s32 i = 0; i < n / columns; ++i)
        for (s32 k = 0; k < columns; ++k)
            list.setCell(i, k, texts.line(category, i * columns + k));
}

CTestModeForm_Instruction::CTestModeForm_Instruction(HXTestModeWindow* parent, const TestModeContext& context)
    : HXTestModeWindow(parent), mContext(context) {
    mpList = new HXTestModeWindowList(this, 2, 1);
    mpList->setOwned(true);
    mpList->setColumnsAlign(0, -1, 1);
}

void CTestModeForm_Instruction::set(const char* text1, const char* text2, s32 colourIndex, s32 position) {
    // Starts from false on each call, so a null text, which leaves its cell unchanged, does not
    // count towards showing the frame; an empty string clears the cell and does not count either.
    mHasText = false;
    if (text1 != nullptr) {
        mpList->setCell(0, 0, text1);
        mHasText |= text1[0] != '\0';
    }
    if (text2 != nullptr) {
        mpList->setCell(1, 0, text2);
        mHasText |= text2[0] != '\0';
    }
    const Colour c = chromeColour(colourIndex, kChromeColours[3]);
    mpList->setCellColour(0, 0, c);
    mpList->setCellColour(1, 0, c);
    mPosition = position;
    mpList->place(1, position == 1 ? 0.5f : 0.2f);
}

void CTestModeForm_Instruction::draw(HXTestModeRoot& root) {
    // The list draws itself as a child; the frame goes with it.
    if (!mHasText || root.sprite() == nullptr)
        return;
    // The same base heights as in set(), less a margin of 0.03, so the two places must change
    // together. At a screen height of 480 a cell is 0.0667 high, and position 0 gives a frame from
    // 0.17 to about 0.363.
    const f32 y0 = (mPosition == 1 ? 0.5f : 0.2f) - 0.03f;
    const f32 y1 = y0 + 2 * mContext.cellHeight() + 0.06f;
    const f32 segments[4][4] = {
        {0.95f, y0, -0.95f, y0}, {0.95f, y1, -0.95f, y1}, {0.95f, y0, 0.95f, y1}, {-0.95f, y0, -0.95f, y1}};
    for (const auto& s : segments) {
        SpriteRequest line;
        line.x1 = s[0], line.y1 = s[1], line.x2 = s[2], line.y2 = s[3];
        line.r = 1, line.g = 1, line.b = 0, line.a = 1;
        line.kind = SpriteRequest::kLine;
        root.sprite()->process(line);
    }
}

CTestModeForm_BottomText::CTestModeForm_BottomText(HXTestModeWindow* parent, const TestModeContext& context)
    : HXTestModeWindow(parent), mContext(context) {
    mpList = new HXTestModeWindowList(this, 4, 3);
    mpList->setOwned(true);
    mpList->setColumnGaps(0, -1, 0.05f);
    mpList->setColumnAlign(0, 2);
    mpList->setColumnAlign(1, 0);
    mpList->setColumnAlign(2, 0);
}

void CTestModeForm_BottomText::show(const char* tag, s32 colourIndex) {
    const std::string key = std::string("[tag:") + std::string(tag != nullptr ? tag : "").substr(0, 57) + "]";
    const s32 at = mContext.texts.lineIndexByName("EXPLANE", key.c_str());
    mStartLine = at < 0 ? 0 : at + 1;
    mColourIndex = colourIndex >= 0 && colourIndex < 4 ? colourIndex : 0;
}

void CTestModeForm_BottomText::update(HXTestModeRoot&) {
    const s32 category = mContext.texts.categoryIndex("EXPLANE");
    // Cells are refilled on each update from mStartLine, so show() needs to store no more than the
    // start line and colour. Cell i goes to row i / 3, column i % 3: line offset 7 lands in row 2,
    // column 1.
    for (s32 i = 0; i < 12; ++i)
        mpList->setCell(i / 3, i % 3, mContext.texts.line(category, mStartLine + i));
    mpList->setColumnWidths(0, -1, -1.0f);
    mpList->place(1, 0.7f);
    const Colour c = kChromeColours[mColourIndex];
    for (s32 i = 0; i < 12; ++i)
        mpList->setCellColour(i / 3, i % 3, c);
}

void TestModeChrome::setHeaderTexts(const char* text1, const char* text2, const char* text3,
                                    s32 colourIndex) {
    const char* texts[3] = {text1, text2, text3};
    const Colour c = chromeColour(colourIndex, kChromeColours[0]);
    for (s32 i = 0; i < 3; ++i) {
        // Null keeps the heading's present text, while an empty string clears it; the colour is
        // applied in both cases.
        if (texts[i] != nullptr)
            headings[i]->setText(texts[i]);
        headings[i]->setColour(c.r, c.g, c.b, c.a);
    }
}

void TestModeChrome::setInstruction(const char* text1, const char* text2, s32 colourIndex, s32 position) {
    instruction->set(text1, text2, colourIndex, position);
}

void TestModeChrome::showExplanation(const char* tag, s32 colourIndex) {
    explanation->show(tag, colourIndex);
}

CTestModeForm_Main::CTestModeForm_Main(HXTestModeRoot& root, const TestModeContext& context,
                                       TestModeChrome& chrome)
    : HXTestModeSelectForm(root, root.rootWindow(), 9, 1, 0), mContext(context), mChrome(chrome),
      mCategory(context.texts.categoryIndex("MAIN_OTHER_NETWORK")) {
    setFlags(false, false);
    fillListFromCategory(*mpList, context.texts, context.texts.categoryIndex("MAIN_ITEM_NETWORK"), 1);
    mpList->layout(1, -0.7f, 0.0f);

    // The sub-form numbers are list rows, so this order must match the lines of MAIN_ITEM_NETWORK.
    // Row 8 gets no form.
    setSubForm(0, new CTestModeForm_MonitorTest(root, context, chrome));
    setSubForm(1, new CTestModeForm_IOTest(root, context, chrome));
    setSubForm(2, new CTestModeForm_NetworkTest(root, context, chrome));
    setSubForm(3, makeNetworkSettingScreen(root, context, chrome));
    setSubForm(4, makeSoundTestScreen(root, context, chrome));
    setSubForm(5, new CTestModeForm_SystemSetting(root, context, chrome));
    setSubForm(6, new CTestModeForm_GameSetting(root, context, chrome));
    setSubForm(7, new CTestModeForm_FactorySetting(root, context, chrome));

    mpTitle = new HXTestModeWindowList(this, 2, 1);
    mpTitle->setOwned(true);
    mpTitle->setCursorEnabled(false);
    mpTitle->setColumnsAlign(0, -1, 1);
    mpTitle->setCell(0, 0, "VORTAL CLASH NOVA3");
    mpTitle->formatCell(1, 0, "%1d.%02d%s %s %s", 1, 0, "JPN", "Oct 17 2014", "16:33:36");
    mpTitle->setAllColours(1, 1, 0, 1);
    mpTitle->setCharSize(context.cellWidth(), context.cellHeight());
    mpTitle->setColumnWidths(0, -1, -1.0f);
    mpTitle->place(1, 0.4f);
}

void CTestModeForm_Main::refreshTexts(HXTestModeRoot&, HXTestModeInput&) {
    const LanguageTextTable& t = mContext.texts;
    mChrome.setHeaderTexts(t.line(mCategory, 0), t.line(mCategory, 1), "", 0);
    mChrome.showExplanation("SELECTION", 2);
    const s32 r = mpList->cursor();
    mChrome.setInstruction(t.line(mCategory, 2 + 2 * r), t.line(mCategory, 3 + 2 * r), 3, 0);
}

std::unique_ptr<TestModeForms> buildTestModeForms(const TestModeContext& context) {
    ToolkitSettings& settings = toolkitSettings();
    const s32 yesNo = context.texts.categoryIndex("YESNO");
    settings.yesNoLabels[0][0] = context.texts.line(yesNo, 0);
    settings.yesNoLabels[0][1] = context.texts.line(yesNo, 1);
    settings.childReleaseHook = &deleteReleasedWindow;
    settings.cursorColour = {1, 0, 0, 1};
    settings.menuColour = {0, 1, 1, 1};
    settings.defaultCharWidth = context.cellWidth();
    settings.defaultLineHeight = context.cellHeight();

    auto forms = std::make_unique<TestModeForms>();
    forms->root = std::make_unique<HXTestModeRoot>();
    HXTestModeRoot& root = *forms->root;
    // The chrome's window pointers are still null here, so the forms' constructors may keep the
    // reference but must not call through it. The reference stays valid after the return because
    // chrome lives inside the heap-allocated TestModeForms.
    forms->mainMenu = new CTestModeForm_Main(root, context, forms->chrome);
    root.setMainForm(forms->mainMenu);

    TestModeChrome& chrome = forms->chrome;
    // One cell height apart: at a height of 480 the headings sit at -0.99, about -0.923 and about
    // -0.857.
    const f32 ys[3] = {-0.99f, -0.99f + 32.0f / static_cast<f32>(context.screenHeight),
                       -0.99f + 64.0f / static_cast<f32>(context.screenHeight)};
    for (s32 i = 0; i < 3; ++i) {
        auto* heading = new HXTestModeWindowText(root.rootWindow());
        heading->setOwned(true);
        heading->setAlign(1);
        heading->setCharSize(context.cellWidth(), context.cellHeight());
        heading->setRect(-1, ys[i], 1, 1);
        chrome.headings[i] = heading;
    }
    chrome.instruction = new CTestModeForm_Instruction(root.rootWindow(), context);
    chrome.instruction->setOwned(true);
    chrome.explanation = new CTestModeForm_BottomText(root.rootWindow(), context);
    chrome.explanation->setOwned(true);
    return forms;
}
