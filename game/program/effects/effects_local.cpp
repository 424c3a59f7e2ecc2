/*
 * Lets effect code call the shared board services as plain functions, although these take operands
 * and give results in the registers of gCpu. A6 holds the current object throughout, so the
 * wrappers put it back after each service; other registers may change unless a wrapper saves them.
 */
#include "game/program/effects/effects_local.h"

#include "game/program/effects/effects_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board::effects {

// D2 and D3 survive, but D0 does not: it still holds the random number afterwards.
u8 randomByte() {
    const u32 d2 = gCpu.D2, d3 = gCpu.D3;
    nextRandom();
    gCpu.D2 = d2;
    gCpu.D3 = d3;
    return lowByte(gCpu.D0);
}

void startEffectAnimation(BoardAddress table, u32 number) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = table;
    gCpu.D0 = number & 0xFF;
    startAnimationByIndex();
    gCpu.A6 = object;
}

void stepEffectAnimation() {
    const BoardAddress object = gCpu.A6;
    stepAnimation();
    gCpu.A6 = object;
}

void displayEffect() {
    const BoardAddress object = gCpu.A6;
    setVisibleAndQueue();
    gCpu.A6 = object;
}

void displayEffectIfOnScreen() {
    const BoardAddress object = gCpu.A6;
    testObjectScreenRange();
    gCpu.A6 = object;
}

// The mask keeps an even number from 0 to 30, halved to a word index. A random byte of 0x2D gives
// 0x0C, index 6, which is 1 in the spark table.
s16 jitter(u32 tableOffset) {
    const u32 index = (randomByte() & 0x1E) / 2;
    return static_cast<s16>(read16(effectsData(tableOffset + 2 * index)));
}

void writeEffectHeader(BoardAddress object, u8 type, u8 subtype) {
    write8(object + EffectField::kActive, 1);
    write8(object + EffectField::kOnScreen, 0);
    write8(object + EffectField::kObjectType, type);
    write8(object + EffectField::kObjectSubtype, subtype);
}

// Links both ways: the part stores its owner, and the owner's field at `link` stores the part.
// Without a free object it returns 0 and leaves `link` unchanged.
BoardAddress attachPart(u8 type, u8 subtype, u32 link) {
    const BoardAddress owner = gCpu.A6;
    takeAttachedObject();
    gCpu.A6 = owner;
    if (gCpu.flagResult == 0)
        return 0;
    writeEffectHeader(gCpu.A4, type, subtype);
    write16(gCpu.A4 + EffectField::kOwner, wordFromAddress(owner));
    setSelf16(link, wordFromAddress(gCpu.A4));
    return gCpu.A4;
}

// Links one way only; the caller finds the new object in A4.
bool takeOwnedEffect(u8 type, u8 subtype) {
    const BoardAddress owner = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = owner;
    if (gCpu.flagResult == 0)
        return false;
    writeEffectHeader(gCpu.A4, type, subtype);
    write16(gCpu.A4 + EffectField::kOwner, wordFromAddress(owner));
    return true;
}

u16 frameBlockX() {
    const BoardAddress object = gCpu.A6, a3 = gCpu.A3;
    const u32 d0 = gCpu.D0;
    getObjectFrameBlock();
    const u16 x = read16(gCpu.A3 + ScrollLayerField::kShownX);
    gCpu.A6 = object;
    gCpu.A3 = a3;
    gCpu.D0 = d0;
    return x;
}

// Position moves by the old velocity, before acceleration is added.
void moveWithAccelerations() {
    setSelf32(EffectField::kPosX, self32(EffectField::kPosX) + self32(EffectField::kVelX));
    setSelf32(EffectField::kVelX, self32(EffectField::kVelX) + self32(EffectField::kAccelX));
    setSelf32(EffectField::kPosY, self32(EffectField::kPosY) + self32(EffectField::kVelY));
    setSelf32(EffectField::kVelY, self32(EffectField::kVelY) + self32(EffectField::kAccelY));
}

} // namespace board::effects
