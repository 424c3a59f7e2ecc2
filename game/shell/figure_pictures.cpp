/*
 * Draws the fighters' sprites as jointed figures, one picture for each pose and size, and stores
 * them in a graphics bank. skeletonOf turns a pose into joint positions, mostly by changing a few
 * joints of a standing, crouching or jumping base. drawFigure scales those joints to the size
 * asked for and paints limbs, body and head from back to front, so the order of its calls decides
 * what covers what. drawFigurePictures runs through the poses and sizes and ends with the separate
 * reach strip.
 */
#include "game/program/players/figure_sprites.h"
#include "game/shell/default_graphics.h"
#include "game/shell/picture_canvas.h"

#include <algorithm>

namespace board {
namespace {

using FigurePen = figures::Pen; // effect_pictures.cpp has a Pen of its own in unity batches
using figures::Pose;

// A figure's joints in units of a 96-unit standing height: x toward the back (the front is negative
// x, as facing 0 draws it), y up from the feet.
using P = pictures::Point;
// The braced lists below fill the joints in this order: head, neck, hip, front arm, back arm,
// front leg, back leg. Moving a member would silently give those values to another joint, as they
// all have one type.
struct Skeleton {
    P head, neck, hip;
    P elbowFront, handFront, elbowBack, handBack;
    P kneeFront, footFront, kneeBack, footBack;
};

constexpr Skeleton kStand{{-2, 86}, {0, 74},  {0, 46},  {-10, 62}, {-16, 72}, {8, 60},
                          {0, 70},  {-8, 24}, {-12, 0}, {8, 24},   {12, 0}};
// The hip drops from 46 to 26 while the feet stay on the ground, so the crouching attacks built on
// this keep their footing.
constexpr Skeleton kCrouch{{-6, 58}, {-2, 48},  {2, 26},  {-12, 40}, {-18, 50}, {6, 36},
                           {-2, 46}, {-14, 20}, {-14, 0}, {14, 16},  {12, 0}};
// The feet hang at 18 and 16, above the ground line at 0: the lift is part of the picture itself.
constexpr Skeleton kJump{{-2, 92}, {0, 80},   {0, 52},  {-12, 80}, {-14, 92}, {10, 78},
                         {12, 90}, {-10, 36}, {-4, 18}, {8, 32},   {12, 16}};

// Works on a copy, so the base stays as it is and a joint that the change does not name keeps the
// base's place. In walkA, for example, the front hand remains at kStand's {-16, 72}.
Skeleton with(Skeleton s, auto change) {
    change(s);
    return s;
}

// The count enumerator and a value that matches no case give the standing figure, so the caller
// gets a complete skeleton in either case.
Skeleton skeletonOf(Pose pose) {
    switch (pose) {
    case Pose::stand:
    case Pose::count:
        return kStand;
    case Pose::walkA:
        return with(kStand, [](Skeleton& s) {
            s.kneeFront = {-12, 24}, s.footFront = {-22, 0}, s.kneeBack = {10, 22}, s.footBack = {18, 2};
            s.handBack = {10, 48};
        });
    case Pose::walkB:
        return with(kStand, [](Skeleton& s) {
            s.kneeFront = {-2, 24}, s.footFront = {4, 2}, s.kneeBack = {2, 24}, s.footBack = {-6, 0};
            s.handFront = {-20, 60};
        });
    case Pose::crouch:
        return kCrouch;
    case Pose::jumpUp:
        return kJump;
    case Pose::jumpDown:
        return with(kJump, [](Skeleton& s) {
            s.kneeFront = {-8, 28}, s.footFront = {-10, 6}, s.kneeBack = {8, 28}, s.footBack = {14, 8};
            s.elbowFront = {-16, 68}, s.handFront = {-28, 72}, s.elbowBack = {14, 68}, s.handBack = {26, 72};
        });
    // Both hands come up in front of the head, and the feet spread to 16 on either side.
    case Pose::guardStand:
        return with(kStand, [](Skeleton& s) {
            s.head = {2, 85}, s.hip = {2, 46};
            s.elbowFront = {-14, 64}, s.handFront = {-10, 84}, s.elbowBack = {-6, 58}, s.handBack = {-14, 78};
            s.footFront = {-16, 0}, s.footBack = {16, 0};
        });
    case Pose::guardCrouch:
        return with(kCrouch, [](Skeleton& s) {
            s.elbowFront = {-16, 40}, s.handFront = {-12, 58}, s.elbowBack = {-8, 36}, s.handBack = {-16, 52};
        });
    case Pose::lightStand:
        return with(kStand, [](Skeleton& s) { s.elbowFront = {-20, 70}, s.handFront = {-36, 72}; });
    case Pose::mediumStand:
        return with(kStand, [](Skeleton& s) {
            s.head = {-8, 84}, s.neck = {-5, 72};
            s.elbowFront = {-24, 68}, s.handFront = {-42, 68}, s.handBack = {6, 58};
            s.footFront = {-20, 0};
        });
    // A kick: the front foot rises to 66 at 42 units ahead, while the trunk leans back and the
    // back foot stays on the ground.
    case Pose::heavyStand:
        return with(kStand, [](Skeleton& s) {
            s.head = {6, 84}, s.neck = {5, 72}, s.hip = {4, 46};
            s.kneeFront = {-16, 52}, s.footFront = {-42, 66}, s.kneeBack = {6, 24}, s.footBack = {8, 0};
            s.handFront = {-10, 58}, s.handBack = {18, 62};
        });
    case Pose::lightCrouch:
        return with(kCrouch, [](Skeleton& s) { s.elbowFront = {-20, 42}, s.handFront = {-36, 44}; });
    case Pose::mediumCrouch:
        return with(kCrouch, [](Skeleton& s) { s.kneeFront = {-22, 12}, s.footFront = {-44, 4}; });
    // The hand goes up to 84 from a crouch whose head is at 62, so here the hand and not the head
    // sets the figure's height in drawFigure.
    case Pose::heavyCrouch:
        return with(kCrouch, [](Skeleton& s) {
            s.head = {-4, 62}, s.elbowFront = {-16, 60}, s.handFront = {-18, 84};
        });
    case Pose::lightAir:
        return with(kJump, [](Skeleton& s) { s.elbowFront = {-18, 68}, s.handFront = {-34, 62}; });
    case Pose::mediumAir:
        return with(kJump, [](Skeleton& s) { s.kneeFront = {-20, 44}, s.footFront = {-40, 36}; });
    case Pose::heavyAir:
        return with(kJump, [](Skeleton& s) {
            s.elbowFront = {-20, 74}, s.handFront = {-34, 70}, s.elbowBack = {-12, 78},
            s.handBack = {-30, 78};
        });
    case Pose::throwing:
        return with(kStand, [](Skeleton& s) {
            s.head = {-8, 84}, s.neck = {-5, 72};
            s.elbowFront = {-20, 64}, s.handFront = {-32, 60}, s.elbowBack = {-10, 62},
            s.handBack = {-30, 68};
        });
    case Pose::hitHigh:
        return with(kStand, [](Skeleton& s) {
            s.head = {10, 82}, s.neck = {7, 71}, s.hip = {2, 46};
            s.elbowFront = {4, 78}, s.handFront = {14, 86}, s.elbowBack = {18, 62}, s.handBack = {26, 70};
            s.footFront = {-16, 0};
        });
    case Pose::hitLow:
        return with(kStand, [](Skeleton& s) {
            s.head = {-12, 70}, s.neck = {-8, 62}, s.hip = {2, 42};
            s.elbowFront = {-12, 50}, s.handFront = {-4, 42}, s.elbowBack = {0, 50}, s.handBack = {4, 42};
            s.kneeFront = {-6, 20}, s.kneeBack = {10, 20};
        });
    // Lying flat shares no joint with a base, so all eleven are given. The head is at the back (x
    // 36), the feet are at the front (x -42 and -40), and no joint is higher than 22.
    case Pose::knockedDown:
        return {{36, 8}, {26, 8},   {0, 8},   {28, 18}, {38, 22}, {22, 2},
                {32, 2}, {-20, 12}, {-42, 6}, {-20, 4}, {-40, 2}};
    case Pose::rising:
        return {{-4, 62}, {-2, 52},  {4, 30},  {-8, 40}, {-14, 30}, {8, 40},
                {12, 30}, {-12, 26}, {-14, 0}, {14, 4},  {28, 0}};
    case Pose::dizzy:
        return with(kStand, [](Skeleton& s) {
            s.head = {8, 82}, s.neck = {3, 71}, s.hip = {-2, 46};
            s.elbowFront = {-8, 56}, s.handFront = {-6, 42}, s.elbowBack = {10, 56}, s.handBack = {12, 40};
            s.kneeFront = {-1, 22}, s.footFront = {-12, 0}, s.kneeBack = {1, 22}, s.footBack = {12, 0};
        });
    case Pose::win:
        return with(kStand, [](Skeleton& s) {
            s.elbowFront = {-10, 86}, s.handFront = {-12, 100}, s.elbowBack = {10, 86},
            s.handBack = {12, 100};
        });
    case Pose::lose:
        return {{-10, 48}, {-6, 40}, {2, 22}, {-12, 28}, {-14, 14}, {-2, 28},
                {-4, 12},  {-8, 12}, {10, 0}, {6, 10},   {20, 0}};
    case Pose::intro:
        return with(kStand, [](Skeleton& s) {
            s.elbowFront = {-12, 60}, s.handFront = {4, 64}, s.elbowBack = {12, 60}, s.handBack = {-4, 66};
        });
    }
    return kStand;
}

using FigureCanvas = pictures::Canvas<figures::kFigurePixels, figures::kFigurePixels>;

void drawFigure(FigureCanvas& c, Pose pose, u32 size) {
    const Skeleton s = skeletonOf(pose);
    // Joints and thicknesses are both multiplied by k; a standing height of 96 gives k = 1 and
    // leaves the units as pixels.
    const float k = static_cast<float>(figures::kStandingHeights[size]) / 96.0f;
    // A pose that would leave the picture's top (arms raised, a jump at the largest size) is
    // squeezed down to fit, its feet kept where they are.
    float highest = s.head.y + 11.0f;
    // The margins, 11 for the head and 6 for hands and elbows, leave room for the thickness drawn
    // around a joint. In the win pose the hands at 100 give 106, more than the head's 86 + 11 =
    // 97.
    for (const P& p : {s.handFront, s.handBack, s.elbowFront, s.elbowBack})
        highest = std::max(highest, p.y + 6.0f);
    // Takes effect once highest * k passes 125. With a highest point of 106 and k = 1.25 that is
    // 132.5, so heights shrink to about 0.94 of their size; a lower pose keeps 1.
    const float squeeze = std::min(1.0f, 125.0f / (highest * k));
    // Puts x = 0 at the picture's middle and turns y over, since rows count downward. A foot at y
    // = 0 lands on row 127 whatever the squeeze, which touches heights only and leaves widths and
    // thicknesses alone.
    const auto px = [&](P p) { return P{64.0f + p.x * k, 127.0f - p.y * k * squeeze}; };
    const float limb = 3.6f * k, torso = 7.5f * k, head = 9.0f * k;
    // Back limbs in the shade, then the body, the front leg, the head and the front arm.
    c.limb(px(s.neck), px(s.elbowBack), limb, FigurePen::kShade);
    c.limb(px(s.elbowBack), px(s.handBack), limb, FigurePen::kShade);
    c.disc(px(s.handBack).x, px(s.handBack).y, limb + 0.8f * k, FigurePen::kGlove);
    c.limb(px(s.hip), px(s.kneeBack), limb + 0.6f * k, FigurePen::kShade);
    c.limb(px(s.kneeBack), px(s.footBack), limb, FigurePen::kShade);
    c.limb(px(s.neck), px(s.hip), torso, FigurePen::kMain);
    c.limb(px(s.hip), px(s.kneeFront), limb + 0.6f * k, FigurePen::kLegs);
    c.limb(px(s.kneeFront), px(s.footFront), limb, FigurePen::kLegs);
    // The belt across the hip.
    const P hip = px(s.hip);
    // Drawn after the body and the front leg so that it shows over both, and before the front arm,
    // which may pass across it.
    c.limb({hip.x - torso, hip.y}, {hip.x + torso, hip.y}, 1.5f * k, FigurePen::kBelt);
    const P h = px(s.head);
    c.disc(h.x, h.y, head, FigurePen::kSkin);
    // Hair over the back of the head.
    c.disc(h.x + 2.5f * k, h.y - 3.0f * k, head * 0.75f, FigurePen::kHair);
    // The front arm comes last, so a hand held before the face or the body stays visible.
    c.limb(px(s.neck), px(s.elbowFront), limb, FigurePen::kMain);
    c.limb(px(s.elbowFront), px(s.handFront), limb, FigurePen::kSkin);
    c.disc(px(s.handFront).x, px(s.handFront).y, limb + 0.8f * k, FigurePen::kGlove);
    // Has to follow the last shape: an outline drawn earlier would miss the parts added after it.
    c.outline();
}

// One row of 8 tiles: a fist on the first tile, the sleeve on the rest.
void drawReach(u8* bank) {
    pictures::Canvas<figures::kFigurePixels, 16> c;
    // The sleeve runs on to the strip's last column, 127, so it has no rounded end inside the
    // picture.
    c.limb({8, 8}, {127, 8}, 3.5f, FigurePen::kMain);
    // Centred at 7 with radius 6, the fist spans columns 1 to 13. It stays within the first
    // 16-pixel tile and leaves a column free at the left for the outline.
    c.disc(7, 8, 6.0f, FigurePen::kGlove);
    c.outline();
    c.store(bank, figures::kReachCode);
}

} // namespace

namespace figurepictures {

void drawFigurePictures(u8* bank) {
    for (u32 p = 0; p < figures::kPoseCount; ++p)
        for (u32 size = 0; size < figures::kSizeCount; ++size) {
            // A new canvas for each picture, so nothing of the previous pose is left in it.
            FigureCanvas c;
            drawFigure(c, static_cast<Pose>(p), size);
            c.store(bank, figures::figureCode(static_cast<Pose>(p), size));
        }
    drawReach(bank);
}

} // namespace figurepictures
} // namespace board
