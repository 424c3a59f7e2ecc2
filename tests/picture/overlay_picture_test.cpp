// The platform overlay on the presented picture: its quads drawn by the overlay's own drawer over
// the board's picture after the image plane, through the whole frame on the software device.

#include "engine/app/resource/resource_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "game/shell/video_renderer.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_overlay_layout.h"
#include "tests/picture/game_picture_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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
        drawQuads(draw, quads.empty() ? layoutVarikaOverlay(in, width, height) : quads, width, height);
    }
    s32 width = 640, height = 480;
    VarikaOverlayInputs inputs;
    std::vector<VarikaQuad> quads; // drawn instead of the inputs' layout when not empty
};

// The texels of the overlay's cell texture, 0xAARRGGBB by rows (empty when it cannot be read).
std::vector<u32> cellTexels(u32& width) {
    std::vector<u32> texels;
    width = 0;
    cResource* resource = sResource::mpInstance->create(&rTexture::sDTI, kVarikaCellTexturePath, 1);
    nDraw::Texture* texture = resource ? static_cast<rTexture*>(resource)->getTexture() : nullptr;
    if (texture != nullptr) {
        nDraw::LockedRect rect;
        texture->lock(&rect, 0, 0, nullptr);
        if (rect.pointer != nullptr) {
            width = texture->getWidth();
            texels.resize(size_t{width} * texture->getHeight());
            for (u32 y = 0; y < texture->getHeight(); ++y)
                std::memcpy(&texels[size_t{y} * width],
                            static_cast<const u8*>(rect.pointer) + size_t{y} * rect.pitch, width * 4);
        }
        texture->unlock(0);
    }
    if (resource != nullptr)
        cResource::release(resource);
    return texels;
}

// A texel as the screen shows it: its value is linear light, which the picture's target encodes
// as sRGB.
u32 shownTexel(u32 texel) {
    u32 out = texel & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const f64 c = static_cast<f64>((texel >> shift) & 0xFF) / 255.0;
        const f64 e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
        out |= static_cast<u32>(std::lround(255.0 * e)) << shift;
    }
    return out;
}

bool nearlyEqual(u32 a, u32 b) {
    for (u32 shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<s32>((a >> shift) & 0xFF) - static_cast<s32>((b >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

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
    void start(s32 width = 640, s32 height = 480) {
        std::string error;
        mRig = std::make_unique<GamePictureRig>(PICTURE_RUNDATA, width, height);
        ASSERT_TRUE(mRig->ready(error)) << error;
        mProbe = new OverlayProbe();
        mProbe->width = width;
        mProbe->height = height;
        mProbe->setDrawEnable(false);
        ASSERT_TRUE(mRig->addUnit(mProbe));
        show();
        mBaseline = mRig->pixels();
        ASSERT_EQ(mBaseline.size(), size_t(width) * size_t(height));
        mProbe->setDrawEnable(true);
    }
    void show() {
        mRig->frame();
        mRig->frame();
    }
    // Pixels inside the rectangle that differ from the baseline, and outside it.
    void countChanges(s32 x0, s32 y0, s32 x1, s32 y1, u32& inside, u32& outside) const {
        inside = outside = 0;
        const s32 width = static_cast<s32>(mRig->width()), height = static_cast<s32>(mRig->height());
        for (s32 y = 0; y < height; ++y)
            for (s32 x = 0; x < width; ++x) {
                const bool changed = mRig->pixel(x, y) != mBaseline[size_t(y) * width + x];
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

// The online badge: cell 2 in the top corner of a 640 screen; cell 0, at its own size, 160 pixels in
// and 24 down (the 720 lines' margin) on a 1280 x 768 one.
TEST_F(OverlayPictureTest, TheOnlineBadgeCoversItsCornerAndNothingElse) {
    struct Case {
        s32 width, height, left, top;
        u32 cell;
    };
    for (const Case& c : {Case{640, 480, 0, 0, 2}, Case{1280, 768, 160, 24, 0}}) {
        SCOPED_TRACE(c.width);
        start(c.width, c.height);
        mProbe->inputs.serviceState = 1;
        show();
        const VarikaCell cell = kVarikaCells[c.cell];
        u32 inside = 0, outside = 0;
        countChanges(c.left, c.top, c.left + static_cast<s32>(cell.width),
                     c.top + static_cast<s32>(cell.height), inside, outside);
        EXPECT_GT(inside, cell.width * cell.height / 4) << "the badge's cell is not on the screen";
        EXPECT_EQ(outside, 0u);
        // Texel for pixel: the cell at its own size, its opaque texels as the screen shows them.
        u32 texWidth = 0;
        const std::vector<u32> texels = cellTexels(texWidth);
        ASSERT_FALSE(texels.empty());
        u32 opaque = 0, wrong = 0;
        for (u32 y = 0; y < cell.height; ++y)
            for (u32 x = 0; x < cell.width; ++x) {
                const u32 texel = texels[size_t{cell.y + y} * texWidth + cell.x + x];
                if ((texel >> 24) != 0xFF)
                    continue;
                ++opaque;
                wrong += !nearlyEqual(mRig->pixel(static_cast<u32>(c.left) + x, static_cast<u32>(c.top) + y),
                                      shownTexel(texel));
            }
        EXPECT_GT(opaque, cell.width * cell.height / 2);
        EXPECT_EQ(wrong, 0u);
        std::string error;
        EXPECT_TRUE(mRig->writePng(
            std::string(PICTURE_OUTPUT) + "/overlay_badge_" + std::to_string(c.width) + ".png", error))
            << error;
        mRig.reset();
    }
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

TEST_F(OverlayPictureTest, AGreaterPriorityLiesFurtherBack) {
    start();
    // A white count-down band of cell texels under or over a translucent panel.
    VarikaQuad cell;
    cell.texture = kVarikaTextureCells;
    cell.srcX = kVarikaCells[0].x;
    cell.srcY = kVarikaCells[0].y;
    cell.srcWidth = cell.width = kVarikaCells[0].width;
    cell.srcHeight = cell.height = kVarikaCells[0].height;
    cell.x = 100;
    cell.y = 100;
    cell.priority = 5;
    VarikaQuad panel;
    panel.x = 90;
    panel.y = 90;
    panel.width = panel.height = 60;
    panel.colour = kVarikaPanelColour;
    const struct {
        s32 panelPriority;
        bool cellOnTop;
    } cases[] = {{6, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panelPriority);
        panel.priority = c.panelPriority;
        // Listed with the panel last: only the priority can put it behind.
        mProbe->quads = {cell, panel};
        show();
        u32 cellOnTop = 0, covered = 0;
        u32 texWidth = 0;
        const std::vector<u32> texels = cellTexels(texWidth);
        ASSERT_FALSE(texels.empty());
        for (u32 y = 0; y < kVarikaCells[0].height; ++y)
            for (u32 x = 0; x < kVarikaCells[0].width; ++x) {
                const u32 texel = texels[size_t{cell.srcY + y} * texWidth + cell.srcX + x];
                if ((texel >> 24) != 0xFF || (texel & 0xFFFFFF) == 0)
                    continue;
                nearlyEqual(mRig->pixel(100 + x, 100 + y), shownTexel(texel)) ? ++cellOnTop : ++covered;
            }
        EXPECT_GT(cellOnTop + covered, 0u);
        EXPECT_EQ(c.cellOnTop ? covered : cellOnTop, 0u);
        // The panel darkens the picture around the cell either way.
        EXPECT_LT(mRig->pixel(92, 92) & 0xFF, mBaseline[92 * 640 + 92] & 0xFF);
    }
}

} // namespace
