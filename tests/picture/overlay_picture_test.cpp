// The platform overlay on the presented picture: its quads drawn by the overlay's own drawer over
// the board's picture after the image plane, through the whole frame on the software device.

#include "engine/render/gpu_texture.h"
#include "game/shell/video_renderer.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_overlay_layout.h"
#include "tests/picture/game_picture_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using picture::GamePictureRig;

// The overlay unit drawing from inputs the test sets instead of the platform system's fields.
class OverlayProbe final : public uVarika {
public:
    void move() override {}
    void draw(cDraw* draw) override {
        VarikaOverlayInputs in = inputs;
        for (s32 p = 0; p < 2; ++p)
            in.nameWidths[p] = nameWidth(p);
        drawQuads(draw, layoutVarikaOverlay(in, 640, 480), 640, 480);
    }
    VarikaOverlayInputs inputs;
};

class OverlayPictureTest : public ::testing::Test {
protected:
    OverlayPictureTest() : mSaved(std::make_unique<board::FrameBuffer>(board::gFrameBuffer)) {
        registerVarikaOverlayClass();
        // A mid-grey board picture, so that what the overlay leaves alone is plain to see.
        for (u32 y = 0; y < board::kVisibleHeight; ++y)
            for (u32 x = 0; x < board::kVisibleWidth; ++x)
                board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] = 0x8000 | 0x4210;
    }
    ~OverlayPictureTest() override { board::gFrameBuffer = *mSaved; }

    // The rig with the probe in it, the picture without the overlay taken as the baseline.
    void start() {
        std::string error;
        mRig = std::make_unique<GamePictureRig>(PICTURE_RUNDATA, 640, 480);
        ASSERT_TRUE(mRig->ready(error)) << error;
        mProbe = new OverlayProbe();
        mProbe->setDrawEnable(false);
        ASSERT_TRUE(mRig->addUnit(mProbe));
        show();
        mBaseline = mRig->pixels();
        ASSERT_EQ(mBaseline.size(), 640u * 480u);
        mProbe->setDrawEnable(true);
    }
    void show() {
        mRig->frame();
        mRig->frame();
    }
    // Pixels inside the rectangle that differ from the baseline, and outside it.
    void countChanges(s32 x0, s32 y0, s32 x1, s32 y1, u32& inside, u32& outside) const {
        inside = outside = 0;
        for (s32 y = 0; y < 480; ++y)
            for (s32 x = 0; x < 640; ++x) {
                const bool changed = mRig->pixel(x, y) != mBaseline[size_t(y) * 640 + x];
                if (x >= x0 && x < x1 && y >= y0 && y < y1)
                    inside += changed;
                else
                    outside += changed;
            }
    }

    std::unique_ptr<board::FrameBuffer> mSaved;
    std::unique_ptr<GamePictureRig> mRig;
    OverlayProbe* mProbe = nullptr; // owned by the rig's unit manager
    std::vector<u32> mBaseline;
};

TEST_F(OverlayPictureTest, WithNoQuadsThePictureIsUnchanged) {
    start();
    show();
    EXPECT_EQ(mRig->pixels(), mBaseline);
}

TEST_F(OverlayPictureTest, TheOnlineBadgeCoversTheTopCornerAndNothingElse) {
    start();
    mProbe->inputs.serviceState = 1;
    show();
    u32 inside = 0, outside = 0;
    countChanges(0, 0, 24, 24, inside, outside);
    EXPECT_GT(inside, 24u * 24u / 4) << "the badge's cell is not on the screen";
    EXPECT_EQ(outside, 0u);
    std::string error;
    EXPECT_TRUE(mRig->writePng(std::string(PICTURE_OUTPUT) + "/overlay_badge.png", error)) << error;
}

TEST_F(OverlayPictureTest, TheChosenAnswerIsOrangeAndTheOtherWhite) {
    start();
    // Player 0 asked a question (34), the cursor on "no".
    mProbe->inputs.playerAskInformation[0] = 34;
    mProbe->inputs.playerCursor[0] = 1;
    show();
    const std::vector<VarikaQuad> quads = layoutVarikaOverlay(mProbe->inputs, 640, 480);
    const VarikaQuad* yes = nullptr;
    const VarikaQuad* no = nullptr;
    for (const VarikaQuad& q : quads) {
        if (q.cell == 39)
            yes = &q;
        if (q.cell == 40)
            no = &q;
    }
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    // The label's brightest pixel: its ink, in the colour it is drawn in.
    auto brightest = [&](const VarikaQuad& q) {
        u32 best = 0, bestSum = 0;
        for (s32 y = q.y; y < q.y + q.height; ++y)
            for (s32 x = q.x; x < q.x + q.width; ++x) {
                const u32 p = mRig->pixel(x, y);
                const u32 sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                if (sum > bestSum) {
                    bestSum = sum;
                    best = p;
                }
            }
        return best;
    };
    const u32 chosen = brightest(*no), other = brightest(*yes);
    EXPECT_EQ(chosen & 0xFF00FF, 0xFF0000u) << std::hex << chosen;
    EXPECT_NEAR(static_cast<f64>((chosen >> 8) & 0xFF), 165.0, 1.0) << std::hex << chosen;
    EXPECT_EQ(other & 0xFFFFFF, 0xFFFFFFu) << std::hex << other;
}

TEST_F(OverlayPictureTest, ANameAppearsInItsStripsPlace) {
    start();
    mProbe->showName(0, "PLAYER");
    ASSERT_GT(mProbe->nameWidth(0), 0) << "no overlay font";
    // The card owner's panel (33) shows the name strip above its record line.
    mProbe->inputs.playerInformation[0] = 33;
    show();
    const std::vector<VarikaQuad> quads = layoutVarikaOverlay(
        [&] {
            VarikaOverlayInputs in = mProbe->inputs;
            in.nameWidths[0] = mProbe->nameWidth(0);
            return in;
        }(),
        640, 480);
    const VarikaQuad* name = nullptr;
    for (const VarikaQuad& q : quads)
        if (q.texture == kVarikaTextureName0)
            name = &q;
    ASSERT_NE(name, nullptr);
    // White ink of the name inside its place.
    u32 white = 0;
    for (s32 y = name->y; y < name->y + name->height; ++y)
        for (s32 x = name->x; x < name->x + name->width; ++x)
            white += (mRig->pixel(x, y) & 0xFFFFFF) == 0xFFFFFFu;
    EXPECT_GT(white, 10u);
}

} // namespace
