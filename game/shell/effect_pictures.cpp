/*
 * Draws the effects' sprites from discs and limbs and stores them in a graphics bank.
 * drawEffectPictures gives each effect number a canvas of its own, drawEffect picks the shape
 * routine for it, and the outline goes on after the last shape, just before the canvas is stored.
 * A shape's frame is the effect's distance from the first enumerator of its group, so the
 * enumerators of a group must stay consecutive and in frame order.
 */
#include "game/program/effects/effect_pictures.h"
#include "game/shell/default_graphics.h"
#include "game/shell/picture_canvas.h"

#include <cmath>

namespace board {
namespace {

using effectpictures::Effect;
using Pen = effectpictures::EffectPen;
using EffectCanvas = pictures::Canvas<effectpictures::kPixels, effectpictures::kPixels>;

constexpr float kMiddle = effectpictures::kPixels / 2.0f;
constexpr float kTurn = 6.2831853f;

pictures::Point around(float angle, float radius) {
    return {kMiddle + radius * std::cos(angle), kMiddle + radius * std::sin(angle)};
}

// A burst of eight rays about a white core; later frames spread wider and thin out at the middle.
void drawBurst(EffectCanvas& c, u32 frame, float scale) {
    // At scale 1 the rays reach 14, 22 and 30 pixels from the middle. The last frame starts them
    // at 10 instead of 2, which opens the middle.
    const float inner = frame == 2 ? 10.0f * scale : 2.0f, outer = (14.0f + 8.0f * frame) * scale;
    for (u32 ray = 0; ray < 8; ++ray) {
        // Odd frames turn by half a ray's step, 22.5 degrees, so their rays fall between those of
        // the frames before and after.
        const float angle = kTurn * (ray + 0.5f * (frame % 2)) / 8.0f;
        const float length = ray % 2 == 0 ? outer : outer * 0.65f;
        c.limb(around(angle, inner), around(angle, length), 2.2f * scale, Pen::kBright);
        const pictures::Point tip = around(angle, length);
        c.disc(tip.x, tip.y, 1.8f * scale, Pen::kWarm);
    }
    if (frame < 2)
        c.disc(kMiddle, kMiddle, (6.0f + 2.0f * frame) * scale, Pen::kCore);
}

// A ring that widens: the guard taking the blow.
void drawRing(EffectCanvas& c, u32 frame) {
    const float radius = 9.0f + 8.0f * frame;
    for (u32 step = 0; step < 64; ++step) {
        const float angle = kTurn * step / 64.0f;
        const pictures::Point p = around(angle, radius);
        // Even at the widest radius, 25, the centres lie about 2.5 pixels apart, so the thin discs
        // of radius 1.6 still overlap into a closed ring.
        c.disc(p.x, p.y, frame == 2 ? 1.6f : 2.6f, step % 8 < 4 ? Pen::kCore : Pen::kBright);
    }
}

void drawBall(EffectCanvas& c, u32 frame) {
    const float radius = 13.0f + frame;
    c.disc(kMiddle, kMiddle, radius, Pen::kWarm);
    c.disc(kMiddle, kMiddle, radius - 3.0f, Pen::kBright);
    c.disc(kMiddle - 3.0f, kMiddle - 3.0f, 6.0f - frame, Pen::kCore);
}

void drawPuff(EffectCanvas& c, u32 frame) {
    // Over frames 0 to 2 the discs move apart (6, 11, 16) and shrink (7, 5.5, 4), while the puff
    // rises 4 pixels a frame.
    const float spread = 6.0f + 5.0f * frame, size = 7.0f - 1.5f * frame;
    const float bottom = effectpictures::kPixels - 10.0f - 4.0f * frame;
    for (const float dx : {-1.0f, 0.0f, 1.0f})
        c.disc(kMiddle + dx * spread, bottom - (dx == 0.0f ? size : 0.0f), size, Pen::kDust);
}

void drawEffect(EffectCanvas& c, Effect effect) {
    const u32 e = static_cast<u32>(effect);
    switch (effect) {
    case Effect::hitSpark0:
    case Effect::hitSpark1:
    case Effect::hitSpark2:
        return drawBurst(c, e - static_cast<u32>(Effect::hitSpark0), 1.0f);
    case Effect::blockSpark0:
    case Effect::blockSpark1:
    case Effect::blockSpark2:
        return drawRing(c, e - static_cast<u32>(Effect::blockSpark0));
    case Effect::ball0:
    case Effect::ball1:
        return drawBall(c, e - static_cast<u32>(Effect::ball0));
    case Effect::knockOut0:
    case Effect::knockOut1:
    case Effect::knockOut2:
        // The burst's last frame begins its rays at 12.5 and has no core; this disc, then 16 in
        // radius, keeps the middle filled.
        c.disc(kMiddle, kMiddle, 8.0f + 4.0f * (e - static_cast<u32>(Effect::knockOut0)), Pen::kBright);
        return drawBurst(c, e - static_cast<u32>(Effect::knockOut0), 1.25f);
    case Effect::dust0:
    case Effect::dust1:
    case Effect::dust2:
        return drawPuff(c, e - static_cast<u32>(Effect::dust0));
    case Effect::count:
        break;
    }
}

} // namespace

namespace effectpictures {

void drawEffectPictures(u8* bank) {
    for (u32 e = 0; e < kEffectCount; ++e) {
        EffectCanvas c;
        drawEffect(c, static_cast<Effect>(e));
        c.outline();
        c.store(bank, effectCode(static_cast<Effect>(e)));
    }
}

} // namespace effectpictures
} // namespace board
