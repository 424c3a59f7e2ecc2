// apprun --scene actor-models as a user runs it: every line of one whole cycle (frames 0 to 60,
// every 5) and the last picture. The figures are worked here from the scene's terms: the actor's
// matrices are its place plus its offset, turned by its offset angle, in the carrier's turned space,
// with joint 2 on the carrier's joint 2, while its stored place and rotation stay as set; the clip
// plane passes through the clipped unit's place plus its offset, with the normalised normal.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_actor_models_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_actor_models_test {

constexpr u32 kAmFrames = 61;
constexpr u32 kAmWidth = 320, kAmHeight = 240;
// Three places printed, and float rounding under them.
constexpr f64 kAmNear = 2e-3;
constexpr f64 kAmDeg = std::numbers::pi / 180.0;

struct AmPoint {
    f64 x, y;
};

f64 amSin(u32 frame) {
    return std::sin(2.0 * std::numbers::pi * (frame % kActorPeriod) / kActorPeriod);
}
AmPoint amTurn(const AmPoint& p, f64 radians) {
    return {p.x * std::cos(radians) - p.y * std::sin(radians),
            p.x * std::sin(radians) + p.y * std::cos(radians)};
}

struct AmActor {
    AmPoint root, joint1, tip;
};
AmActor amActor(u32 f) {
    const f64 swing = kActorSwingDegrees * kAmDeg * amSin(f);
    const f64 offsetTurn = kActorOffsetDegrees * kAmDeg * amSin(f);
    const AmPoint local = amTurn({kActorPos[0] + kActorOffsetX * amSin(f), kActorPos[1]}, swing);
    const AmPoint root{kActorCarrierRoot[0] + local.x, kActorCarrierRoot[1] + local.y};
    const AmPoint bone = amTurn({kActorBone, 0.0}, swing + offsetTurn);
    const AmPoint reach = amTurn({2.0 * kActorBone, 0.0}, swing);
    return {root,
            {root.x + bone.x, root.y + bone.y},
            {kActorCarrierRoot[0] + reach.x, kActorCarrierRoot[1] + reach.y}};
}

struct AmPlane {
    f64 n[3];
    AmPoint place;
    f64 d;
};
AmPlane amPlane(u32 f) {
    const f64 length = std::hypot(kActorClipNormal[0], kActorClipNormal[1], kActorClipNormal[2]);
    AmPlane p{{kActorClipNormal[0] / length, kActorClipNormal[1] / length, kActorClipNormal[2] / length},
              {kActorClipRoot[0], kActorClipRoot[1] + kActorClipRise * amSin(f)},
              0.0};
    p.d = -(p.n[0] * (p.place.x + kActorClipOffset[0]) + p.n[1] * (p.place.y + kActorClipOffset[1]) +
            p.n[2] * kActorClipOffset[2]);
    return p;
}

// The scene's view: one world unit a pixel at 640 x 480, (0, 0) at the centre, y up.
bool amColourNear(const std::vector<u32>& pixels, const AmPoint& world, u32 colour) {
    const f64 px = (world.x / 320.0 + 1.0) * kAmWidth / 2.0, py = (1.0 - world.y / 240.0) * kAmHeight / 2.0;
    for (s32 dy = -1; dy <= 1; ++dy)
        for (s32 dx = -1; dx <= 1; ++dx) {
            const s32 x = static_cast<s32>(std::floor(px)) + dx, y = static_cast<s32>(std::floor(py)) + dy;
            if (x >= 0 && y >= 0 && x < static_cast<s32>(kAmWidth) && y < static_cast<s32>(kAmHeight) &&
                pixels[static_cast<size_t>(y) * kAmWidth + static_cast<size_t>(x)] == colour)
                return true;
        }
    return false;
}

AmPoint amMid(const AmPoint& a, const AmPoint& b) {
    return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

TEST(ActorModelsSceneTest, TheActorRidesItsCarrierOffsetAndPinnedAndThePlaneFollowsItsUnit) {
    const TempFolder dir{"apprun_actor_models_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("actor_models.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "actor-models", "--frames", std::to_string(kAmFrames),
         "--fps", "60", "--size", std::to_string(kAmWidth) + "x" + std::to_string(kAmHeight), "--png", png},
        dir, {{"rundata"}, {"actor_models.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string number = "(-?[0-9]+\\.[0-9]{3})";
    const std::regex actorLine("actor-models frame ([0-9]+) actor: root " + number + " " + number +
                               " joint1 " + number + " " + number + " tip " + number + " " + number +
                               " pos " + number + " " + number + " angle " + number + "\n");
    const std::regex clipLine("actor-models frame ([0-9]+) plane-clip: place " + number + " " + number +
                              " plane d " + number + "\n");
    std::map<u32, std::vector<f64>> actors, clips;
    for (const auto& [re, into] : {std::pair{&actorLine, &actors}, std::pair{&clipLine, &clips}})
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), *re);
             it != std::sregex_iterator(); ++it) {
            std::vector<f64>& values = (*into)[static_cast<u32>(std::stoul((*it)[1]))];
            for (size_t i = 2; i < it->size(); ++i)
                values.push_back(std::stod((*it)[i]));
        }
    // No line of another kind.
    apprun_test::expectKnownLines(result.out, {actorLine, clipLine});
    const size_t printed = (kAmFrames + kActorLineEvery - 1) / kActorLineEvery;
    ASSERT_EQ(actors.size(), printed) << result.out;
    ASSERT_EQ(clips.size(), printed) << result.out;

    for (u32 f = 0; f < kAmFrames; f += kActorLineEvery) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_EQ(actors.count(f), 1u);
        ASSERT_EQ(clips.count(f), 1u);
        const std::vector<f64>& a = actors[f];
        const AmActor expected = amActor(f);
        EXPECT_NEAR(a[0], expected.root.x, kAmNear) << "the root is offset in the carrier's space";
        EXPECT_NEAR(a[1], expected.root.y, kAmNear);
        EXPECT_NEAR(a[2], expected.joint1.x, kAmNear) << "the offset angle turns the drawn model";
        EXPECT_NEAR(a[3], expected.joint1.y, kAmNear);
        EXPECT_NEAR(a[4], expected.tip.x, kAmNear) << "the pinned joint is on the carrier's";
        EXPECT_NEAR(a[5], expected.tip.y, kAmNear);
        EXPECT_NEAR(a[6], kActorPos[0], kAmNear) << "the stored place is left as set";
        EXPECT_NEAR(a[7], kActorPos[1], kAmNear);
        EXPECT_NEAR(a[8], 0.0, kAmNear) << "the stored rotation is left as set";

        const std::vector<f64>& c = clips[f];
        const AmPlane plane = amPlane(f);
        EXPECT_NEAR(c[0], plane.place.x, kAmNear);
        EXPECT_NEAR(c[1], plane.place.y, kAmNear);
        EXPECT_NEAR(c[2], plane.d, kAmNear) << "the plane passes through the place plus the offset";
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kAmWidth);
    ASSERT_EQ(height, kAmHeight);
    // The picture is the one recorded in the frame before the last.
    const u32 drawn = kAmFrames - 2;
    const AmActor actor = amActor(drawn);
    EXPECT_TRUE(amColourNear(pixels, amMid(actor.root, actor.joint1), kActorColour))
        << "the actor's first bone";
    EXPECT_TRUE(amColourNear(pixels, amMid(actor.joint1, actor.tip), kActorColour)) << "the bone to the pin";
    const AmPoint carrierMid{(kActorCarrierRoot[0] + actor.tip.x) / 2.0,
                             (kActorCarrierRoot[1] + actor.tip.y) / 2.0};
    EXPECT_TRUE(amColourNear(pixels, carrierMid, kActorCarrierColour)) << "the carrier";
    // The plane's line about its point nearest the unit's place, a quarter of the way along each side.
    const AmPlane plane = amPlane(drawn);
    const f64 off = plane.n[0] * plane.place.x + plane.n[1] * plane.place.y + plane.d;
    const AmPoint foot{plane.place.x - off * plane.n[0], plane.place.y - off * plane.n[1]};
    for (f64 side : {-0.5, 0.5}) {
        const AmPoint along{foot.x - side * kActorPlaneHalf * plane.n[1],
                            foot.y + side * kActorPlaneHalf * plane.n[0]};
        EXPECT_TRUE(amColourNear(pixels, along, kActorPlaneColour)) << "the plane at " << side;
    }
    // The clipped square at the unit's place: drawn where n . p + d >= 0, the clear colour beyond.
    // Lit head-on by a white sun, the white square saturates to white. Points near the cut edge
    // and near the green chain (along +x from the place) go either way.
    u32 kept = 0, cut = 0;
    for (f64 dy = -kActorSquareHalf + 8.0; dy <= kActorSquareHalf - 8.0; dy += 12.0)
        for (f64 dx = -kActorSquareHalf + 8.0; dx <= kActorSquareHalf - 8.0; dx += 12.0) {
            const AmPoint at{plane.place.x + dx, plane.place.y + dy};
            const f64 value = plane.n[0] * at.x + plane.n[1] * at.y + plane.d;
            if (std::fabs(value) < 6.0 || (std::fabs(dy) < 6.0 && dx > -6.0))
                continue;
            const f64 px = (at.x / 320.0 + 1.0) * kAmWidth / 2.0, py = (1.0 - at.y / 240.0) * kAmHeight / 2.0;
            const u32 pixel =
                pixels[static_cast<size_t>(std::floor(py)) * kAmWidth + static_cast<size_t>(std::floor(px))];
            EXPECT_EQ(pixel, value > 0 ? 0xFFFFFFFFu : kActorClearColour) << "square at " << dx << "," << dy;
            ++(value > 0 ? kept : cut);
        }
    // The plane runs through the square, so both sides are sampled.
    EXPECT_GT(kept, 0u);
    EXPECT_GT(cut, 0u);
}

} // namespace apprun_actor_models_test
