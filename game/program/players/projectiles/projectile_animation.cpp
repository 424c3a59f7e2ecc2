/*
 * Steps a projectile's animation and points the object at its collision boxes. beginSetUp stores
 * the box addresses first, because loading a frame looks up its box group through them.
 * startAnimation then picks the first frame, and stepProjectileAnimation counts it down and loads
 * the next. The object is the one in A6, and the frame address travels in A0.
 */
#include "game/program/players/projectiles/projectile_data.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"

namespace board {

using namespace projectiles;

namespace {

constexpr u32 kProjectileFrameSize = 0x14;
constexpr u32 kProjectileFrameLink = 0x14; // long after a jump frame: the frame it jumps to
constexpr u8 kProjectileHoldControl = 0x40;

} // namespace

void loadProjectileFrame() {
    const BoardAddress frame = gCpu.A0;
    setSelf32(P::kFramePointer, frame);
    // Copies two bytes at once: the duration, which stepProjectileAnimation counts down as a byte,
    // and the control byte behind it.
    setSelf16(P::kFrameTimer, read16(frame));
    setSelf16(P::kFrameWord, read16(frame + 2));
    const BoardAddress group = self32(P::kFrameBoxIndexTable) + 4u * read8(frame + 8);
    setSelf32(P::kFrameBoxIndexEntry, group);
    setSelf32(P::kFrameBoxIndices, read32(group));
}

void stepProjectileAnimation() {
    // A duration of 4 ends on the fourth call; 0 wraps to 255 and lasts 256 calls.
    const u8 timer = static_cast<u8>(self8(P::kFrameTimer) - 1);
    setSelf8(P::kFrameTimer, timer);
    if (timer != 0)
        return;
    const BoardAddress frame = self32(P::kFramePointer);
    const u8 control = read8(frame + 1);
    if (control == 0) {
        gCpu.A0 = frame + kProjectileFrameSize;
    } else if ((control & 0x80) != 0) {
        // Tested before the hold bit, so 0xC0 jumps. The link is a full address, not an offset.
        gCpu.A0 = read32(frame + kProjectileFrameLink);
    } else if ((control & kProjectileHoldControl) != 0) {
        // Stays on the frame; the timer counts on from 0.
        setSelf8(P::kAnimationEnded, 0xFF);
        return;
    } else {
        gCpu.A0 = frame + kProjectileFrameSize;
    }
    loadProjectileFrame();
}

void startProjectileAnimation() {
    const BoardAddress table =
        read32(projectileData(ProjectileData::kAnimationTable) + 4u * self8(P::kObjectType));
    // Offsets are signed and count from the table's start: number 6 reads the word at table + 12,
    // and 0x80 there puts the first frame at table + 0x80.
    const s16 offset = static_cast<s16>(read16(table + 2u * lowByte(gCpu.D0)));
    gCpu.A0 = table + offset;
    loadProjectileFrame();
}

void setProjectileBoxTables() {
    const BoardAddress header = self32(P::kBoxSetHeader);
    for (u32 i = 0; i < 5; ++i)
        setSelf32(P::kBoxTables + 4 * i, header + static_cast<s16>(read16(header + 2 * i)));
}

namespace projectiles {

void startAnimation(u8 number) {
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = number;
    startProjectileAnimation();
    gCpu.A6 = object;
}

void beginSetUp(u8 displayPriority) {
    setSelf8(P::kRoutine, self8(P::kRoutine) + 2);
    setSelf8(P::kDisplayPriority, displayPriority);
    setSelf32(P::kSpriteAttributeOr, read32(ownerOf(gCpu.A6) + P::kSpriteAttributeOr));
    setSelf32(P::kBoxSetHeader, projectileData(ProjectileData::kBoxSet));
    setSelf32(P::kFrameBoxIndexTable, projectileData(ProjectileData::kFrameBoxIndexTable));
    setProjectileBoxTables();
    setSelf8(P::kByte31, 0);
}

void chooseBoxSetByHits(BoardAddress list) {
    const u32 entry = 2u * self16(P::kHitsLeft);
    // The offset counts from the list, not from the entry: in the neutral data 0x0100 - 0x0200
    // gives -0x100, which leads back to the one box set.
    setSelf32(P::kBoxSetHeader, list + static_cast<s16>(read16(list + entry)));
    setProjectileBoxTables();
}

void addLaunchOffset(s16 dx, s16 dy) {
    // dx is a forward distance: facing 0 looks toward negative x, so 40 becomes -40.
    const s16 x = self8(P::kFacing) == 0 ? static_cast<s16>(-dx) : dx;
    setSelf16(P::kX, self16(P::kX) + x);
    setSelf16(P::kY, self16(P::kY) + dy);
}

void setForwardSpeedX(s32 speed) {
    setSelf32(P::kVelX, static_cast<u32>(self8(P::kFacing) == 0 ? -speed : speed));
}

} // namespace projectiles

} // namespace board
