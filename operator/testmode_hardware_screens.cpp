/*
 * Runs the I/O, monitor and sound test screens. The first two are forms whose step refreshes the
 * shared chrome and reads keys each pass, returning 1 to leave and 0 to stay; the monitor test's
 * draw then paints the pattern that step selected. The sound test has no step of its own here: it
 * hands three item controllers to the settings base, and these act when a row is changed or
 * decided. The controllers and their form share one SoundTestState, which is how the volume row
 * knows whether music is playing.
 */
#include "operator/testmode_check_screens.h"

#include "operator/data_manager.h"
#include "operator/language_text.h"

#include "platform/arcade/qel_io.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/settings_records.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace hx;

namespace {

// Colour indices of the chrome's table.
constexpr s32 kChromeWhite = 0, kChromeBlack = 1, kChromeYellow = 2, kChromeRed = 3;

// The switch bits the I/O test shows, top row first.
constexpr u32 kIoTestBits[12] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400,
                                 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0010};

// How the chrome and the pattern's name look over one pattern; the table is indexed by mPattern,
// so its order must match the cases in draw.
struct MonitorPatternLook {
    s32 headingColour;
    Colour nameColour;
    const char* explanationTag;
    s32 explanationColour;
};
// Each pattern explains the one that follows it.
constexpr MonitorPatternLook kMonitorPatterns[6] = {
    {kChromeWhite, {1, 0, 1, 1}, "COLORBAR", kChromeYellow},
    {kChromeWhite, {1, 0, 1, 1}, "WHITE", kChromeYellow},
    {kChromeBlack, {0, 0, 0, 1}, "RED", kChromeBlack},
    {kChromeBlack, {0, 0, 0, 1}, "GREEN", kChromeBlack},
    {kChromeBlack, {0, 0, 0, 1}, "BLUE", kChromeBlack},
    {kChromeWhite, {1, 1, 1, 1}, "CROSS", kChromeWhite},
};
// Fills for patterns 2 to 5, indexed by mPattern - 2: pattern 3 takes entry 1, red.
constexpr Colour kMonitorFills[4] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

void drawSprite(HXTestModeRenderSprite& sprite, s32 kind, f32 x1, f32 y1, f32 x2, f32 y2, const Colour& c) {
    SpriteRequest request;
    request.kind = kind;
    request.x1 = x1, request.y1 = y1, request.x2 = x2, request.y2 = y2;
    request.r = c.r, request.g = c.g, request.b = c.b, request.a = c.a;
    sprite.process(request);
}

// The crosshatch lines along an extent of `pixels`: 64 pixels apart, the remainder split between
// both ends. Each line is placed from the first one, not by adding steps up, so rounding does
// not drift a line onto the pixel before it.
std::vector<f32> crosshatchLines(s32 pixels) {
    // The whole extent spans 2.0 in these coordinates, so 64 pixels are 128 / pixels. The extent
    // must be positive.
    const f64 step = 128.0 / static_cast<f64>(pixels);
    // Whole ten-thousandths allow an integer remainder of the full span, 20000. For 1024 pixels
    // the step is 1250 and the remainder 0; for 768 they are 1666 and 8, which is 0.0008.
    const s32 stepTenThousandths = static_cast<s32>(step * 10000.0);
    const f64 remainder = static_cast<f64>(20000 % stepTenThousandths) / 10000.0;
    // Equals -1 plus half of step and remainder together. For 1024 pixels that is -0.9375, pixel
    // 32, and the 16 lines end at pixel 992, leaving 32 pixels on the far side as well.
    const f64 first = -1.0 + step - (step - remainder) / 2.0;
    std::vector<f32> lines;
    for (s32 k = 0; first + k * step < 1.0; ++k)
        lines.push_back(static_cast<f32>(first + k * step));
    return lines;
}

} // namespace

// ---- I/O test ----

CTestModeForm_IOTest::CTestModeForm_IOTest(HXTestModeRoot& root, const TestModeContext& context,
                                           TestModeChrome& chrome)
    : HXTestModeForm(root.rootWindow()), mContext(context), mChrome(chrome),
      mTexts(context.texts.categoryIndex("IOTEST_OTHER")) {
    setFlags(false, false);
    // Rows 1 to 12 are the switches and 13 and 14 the card readers; column 0 holds the labels and
    // columns 1 to 4 the input words. step and describe rely on this layout.
    mpList = new HXTestModeWindowList(this, 15, 5);
    mpList->setOwned(true);
    mpList->setAllColours(1, 1, 1, 1);
    fillListFromCategory(*mpList, context.texts, context.texts.categoryIndex("IOTEST_ITEM"), 5);
    mpList->setCharSize(context.cellWidth(), context.cellHeight());
    mpList->setColumnGaps(0, -1, 0.06f);
    mpList->setColumnWidth(0, -1.0f);
    mpList->place(1, context.screenHeight == 768 ? -0.8f : -0.85f);
}

std::string CTestModeForm_IOTest::describe() const {
    return std::string("iotest card0 ") + mpList->cell(13, 1) + " card1 " + mpList->cell(14, 1);
}

s32 CTestModeForm_IOTest::step(HXTestModeRoot&, HXTestModeInput& input) {
    const LanguageTextTable& t = mContext.texts;
    mChrome.setHeaderTexts(t.line(mTexts, 0), t.line(mTexts, 1), "", kChromeWhite);
    mChrome.setInstruction(t.line(mTexts, 2), "", kChromeRed, 1);
    mChrome.showExplanation("EXIT", kChromeYellow);

    CardReaderSlots& readers = CardReaderSlots::instance();
    // Repeated on every pass while the screen is open, and undone only on the way out below.
    readers.setReaderTest(true);
    if (mContext.io != nullptr) {
        // Shows the words as they stand, without polling the board here. With no board the cells
        // keep what they had.
        for (s32 w = 0; w < 4; ++w) {
            const u32 word = mContext.io->getInputWord(w);
            for (s32 bit = 0; bit < 12; ++bit)
                mpList->setCell(1 + bit, w + 1, t.line(mTexts, (word & kIoTestBits[bit]) ? 3 : 4));
        }
    }
    for (s32 slot = 0; slot < 2; ++slot) {
        const char* id = readers.getCardId(slot);
        // A null id puts the dashes back, so the id of a card no longer reported does not linger.
        if (id == nullptr) {
            mpList->setCell(13 + slot, 1, "---");
            continue;
        }
        // Shows 16 characters in groups of four, so the id must hold at least that many.
        mpList->formatCell(13 + slot, 1, "%c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c", id[0], id[1], id[2], id[3],
                           id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                           id[15]);
    }
    // The decide and cancel masks are not looked at, so those switches can be tried without
    // closing the screen. Reader test mode must end before the form reports that it is done.
    if (input.pressed() & kKeyTestSwitch) {
        readers.setReaderTest(false);
        return 1;
    }
    return 0;
}

// ---- monitor test ----

CTestModeForm_MonitorTest::CTestModeForm_MonitorTest(HXTestModeRoot& root, const TestModeContext& context,
                                                     TestModeChrome& chrome)
    : HXTestModeForm(root.rootWindow()), mContext(context), mChrome(chrome),
      mTexts(context.texts.categoryIndex("MONITORTEST_OTHER")) {
    setFlags(false, false);
    mpName = new HXTestModeWindowText(this);
    mpName->setOwned(true);
    mpName->setAlign(1);
    // A rectangle across the full width with centred alignment puts the name in the middle of the
    // screen.
    mpName->setRect(-1, 0, 1, 0);
    mpName->setCharSize(context.cellWidth(), context.cellHeight());
}

s32 CTestModeForm_MonitorTest::step(HXTestModeRoot&, HXTestModeInput& input) {
    const LanguageTextTable& t = mContext.texts;
    // kRestart is one past the end of the table, so it must not be used as an index; the heading
    // is white then.
    const s32 heading = mPattern < kRestart ? kMonitorPatterns[mPattern].headingColour : kChromeWhite;
    mChrome.setHeaderTexts(t.line(mTexts, 6), t.line(mTexts, 7), "", heading);
    // Done before the keys are read, so a decide in the same pass moves on from pattern 0 to 1.
    if (mPattern == kRestart)
        mPattern = 0;
    const ToolkitSettings& keys = toolkitSettings();
    if (input.pressed() & keys.decideMask)
        mPattern = mPattern + 1; // after the last: one pass without a pattern
    // Tested after decide, so cancel wins when both arrive together. The pattern goes back to 0
    // for the next opening.
    if (input.pressed() & keys.cancelMask) {
        mPattern = 0;
        return 1;
    }
    return 0;
}

void CTestModeForm_MonitorTest::draw(HXTestModeRoot& root) {
    HXTestModeRenderSprite* sprite = root.sprite();
    // Without a pattern or a sprite back-end the name is cleared too, or the last pattern's name
    // would stay on screen.
    if (mPattern >= kRestart || sprite == nullptr) {
        mpName->setText("");
        return;
    }
    const MonitorPatternLook& look = kMonitorPatterns[mPattern];
    mpName->setText(mContext.texts.line(mTexts, mPattern));
    mpName->setColour(look.nameColour.r, look.nameColour.g, look.nameColour.b, look.nameColour.a);
    mChrome.setInstruction("", "", kChromeRed, 0);
    mChrome.showExplanation(look.explanationTag, look.explanationColour);
    switch (mPattern) {
    case 0:
        drawCrosshatch(*sprite);
        break;
    case 1:
        drawColourBars(*sprite);
        break;
    default:
        drawSprite(*sprite, SpriteRequest::kRectangle, -1, -1, 1, 1, kMonitorFills[mPattern - 2]);
        break;
    }
}

// The lines are drawn first, so the corner points are painted over them.
void CTestModeForm_MonitorTest::drawCrosshatch(HXTestModeRenderSprite& sprite) const {
    const s32 w = mContext.screenWidth, h = mContext.screenHeight;
    const Colour white{1, 1, 1, 1};
    for (f32 y : crosshatchLines(h))
        drawSprite(sprite, SpriteRequest::kLine, -1, y, 1, y, white);
    for (f32 x : crosshatchLines(w))
        drawSprite(sprite, SpriteRequest::kLine, x, -1, x, 1, white);

    const f32 fw = static_cast<f32>(w), fh = static_cast<f32>(h);
    // The corner pixels in green, the ones diagonally inside them in red.
    const struct {
        // Twice the distance from the screen edge in pixels, since the extent spans 2.0. Inset 1
        // is half a pixel in, the centre of the corner pixel; inset 3 is one and a half, the
        // centre of the next one. On 1024 pixels these become columns 0 and 1023, then 1 and 1022.
        // Aiming at centres keeps truncation from choosing a neighbour.
        f32 inset;
        Colour colour;
    } rings[2] = {{1, {0, 1, 0, 1}}, {3, {1, 0, 0, 1}}};
    for (const auto& ring : rings) {
        const f32 dx = ring.inset / fw, dy = ring.inset / fh;
        const f32 xs[2] = {-1 + dx, 1 - dx}, ys[2] = {-1 + dy, 1 - dy};
        for (f32 y : ys)
            for (f32 x : xs)
                drawSprite(sprite, SpriteRequest::kPoint, x, y, x, y, ring.colour);
    }
}

void CTestModeForm_MonitorTest::drawColourBars(HXTestModeRenderSprite& sprite) const {
    // Column 0 of each row, and the change of each component from one column to the next.
    constexpr Colour kFirst[7] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1},
                                  {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Spread over 15 steps, so column 15 reaches the end colour. Rows 0 to 3 fade to black; rows 4
    // to 6 run red to green, green to blue and blue to red.
    constexpr f32 kDelta[7][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1},
                                  {-1, 1, 0},   {0, -1, 1},   {1, 0, -1}};
    for (s32 i = 0; i < 7; ++i) {
        Colour c = kFirst[i];
        for (s32 v = 0; v < 16; ++v) {
            // Sixteen columns of 1/8 fill the width from -1 to 1. Each right edge is computed just
            // as the next left edge is, so neighbours meet without a gap. The seven rows run from
            // -0.8 to about 0.37, clear of the top.
            const f32 x1 = -1.0f + static_cast<f32>(v) / 8.0f, x2 = -1.0f + static_cast<f32>(v + 1) / 8.0f;
            const f32 y1 = -0.8f + static_cast<f32>(i) / 6.0f, y2 = -0.8f + static_cast<f32>(i + 1) / 6.0f;
            drawSprite(sprite, SpriteRequest::kRectangle, x1, y1, x2, y2, c);
            // The clamp does more than absorb rounding: in the fading rows all three components
            // are lowered, and those already at 0 must stay there.
            c.r = std::clamp(c.r + kDelta[i][0] / 15.0f, 0.0f, 1.0f);
            c.g = std::clamp(c.g + kDelta[i][1] / 15.0f, 0.0f, 1.0f);
            c.b = std::clamp(c.b + kDelta[i][2] / 15.0f, 0.0f, 1.0f);
        }
    }
}

// ---- sound test ----

namespace {

// The track to play: only track 0 can be chosen.
class LocalItem_BGMNo final : public ItemController {
public:
    explicit LocalItem_BGMNo(std::shared_ptr<SoundTestState> state) : mState(std::move(state)) {}
    s32 kind() const override { return kValue; }
    void drawValue(HXTestModeWindowList& list, s32 row, const u8*) const override {
        list.formatCell(row, 1, "%d", mState->bgmNumber);
    }
    // Both directions put the number back to 0, so the row shows a value but cannot leave the
    // first track.
    void increaseValue(HXTestModeRoot&, u8*) override { mState->bgmNumber = 0; }
    void decreaseValue(HXTestModeRoot&, u8*) override { mState->bgmNumber = 0; }
    bool isDefault(const u8*) const override { return mState->bgmNumber == -1; }
    void setDefault(u8*) override {}
    bool currentValue(const u8*, s32& value) const override {
        value = mState->bgmNumber;
        return true;
    }
    // Decide toggles between play and stop. The volume is read from the record at that moment and
    // goes along with the request, so a change made while silent is heard at the next start.
    void onDecide(HXTestModeRoot& root, u8* record) override {
        if (HXTestModeBGM* bgm = root.bgm()) {
            BGMRequest request;
            request.command = mState->playing ? BGMRequest::kStop : BGMRequest::kPlay;
            request.spare = 2;
            const f32 volume = static_cast<f32>(recordWord(record, SystemSetting::kMasterVolume)) / 100.0f;
            request.rightVolume = request.leftVolume = volume;
            request.track = mState->bgmNumber;
            bgm->process(request);
        }
        // Flipped even when there is no music back-end, so the state follows the key and not the
        // device.
        mState->playing = !mState->playing;
    }

private:
    std::shared_ptr<SoundTestState> mState;
};

// The word index times 4 is the byte offset of the setting in its record.
constexpr SettingItem kMasterVolumeItem{0,       100,     1,      50, SystemSetting::kMasterVolume * 4,
                                        "%d %%", nullptr, nullptr};

// The master volume: heard at once while the music plays.
class LocalItenMaster final : public ValueController_Integer {
public:
    explicit LocalItenMaster(std::shared_ptr<SoundTestState> state)
        : ValueController_Integer(kMasterVolumeItem), mState(std::move(state)) {}
    // Uses the value being offered, not the one in the record. 80 becomes 0.8 on both sides, and
    // the music goes on because only the volume is sent. With nothing playing no request is
    // needed, as the next play carries the volume. No value is refused here.
    bool accept(HXTestModeRoot& root, s32, s32 newValue) override {
        if (mState->playing && root.bgm() != nullptr) {
            BGMRequest request;
            request.command = BGMRequest::kSetVolume;
            request.rightVolume = request.leftVolume = static_cast<f32>(newValue) / 100.0f;
            request.track = mState->bgmNumber;
            root.bgm()->process(request);
        }
        return true;
    }

private:
    std::shared_ptr<SoundTestState> mState;
};

// Leaving stops the music (also on cancel, which decides every exit item).
class LocalItem_Exit final : public ItemController {
public:
    explicit LocalItem_Exit(std::shared_ptr<SoundTestState> state) : mState(std::move(state)) {}
    s32 kind() const override { return kExit; }
    void onDecide(HXTestModeRoot& root, u8*) override {
        // One stop request serves both back-ends, and each is checked on its own because either
        // may be absent.
        BGMRequest stop;
        stop.command = BGMRequest::kStop;
        if (root.bgm() != nullptr)
            root.bgm()->process(stop);
        // Kept in step with the stop above; left true, the next decide would send a stop instead
        // of a play.
        mState->playing = false;
        if (root.se() != nullptr)
            root.se()->process(stop);
        mState->bgmNumber = 0;
    }

private:
    std::shared_ptr<SoundTestState> mState;
};

} // namespace

CTestModeForm_SoundTest::CTestModeForm_SoundTest(HXTestModeRoot& root, const TestModeContext& context,
                                                 TestModeChrome& chrome,
                                                 std::shared_ptr<SoundTestState> state,
                                                 std::vector<std::unique_ptr<ItemController>> controllers)
    : CTestModeForm_SettingBase(root, context, chrome, kSystemSettingBlock, "SOUNDTEST_ITEM",
                                std::move(controllers)),
      mState(std::move(state)) {}

// The screen is returned as a bare pointer from new, and nothing here deletes it.
CTestModeForm_SoundTest* makeSoundTestScreen(HXTestModeRoot& root, const TestModeContext& context,
                                             TestModeChrome& chrome) {
    // Created before the screen because the controllers need it first. Each holds a shared
    // reference, so the state lives as long as its last user, and every new screen starts silent
    // on track 0.
    auto state = std::make_shared<SoundTestState>();
    std::vector<std::unique_ptr<ItemController>> controllers;
    controllers.push_back(std::make_unique<LocalItem_BGMNo>(state));
    controllers.push_back(std::make_unique<LocalItenMaster>(state));
    controllers.push_back(std::make_unique<LocalItem_Exit>(state));
    return new CTestModeForm_SoundTest(root, context, chrome, state, std::move(controllers));
}
