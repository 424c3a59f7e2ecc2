// The attract scenes' effect objects: the bands that slide in and then scroll or change picture
// (type 48), the applied picture and the sliding name plates (49), the three-item menu (51), the
// backdrop pieces that rise on their scene bit (52) and the still logo frames (53).
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/palette_animation.h"

namespace board {

using namespace effects;

// The low byte of D0 picks a picture set: the table's word at twice that number is the set's
// offset from the table's own start. The low word of D1 is then a byte offset inside the set. A6
// is put back after startAnimation, so callers can go on reading their own object.
void startPictureFrame() {
    const BoardAddress sets = presentationEffectsData(PresentationEffectsData::kAttractPictureSets);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sets + read16(sets + 2 * (lowWord(gCpu.D0) & 0xFFu)) + lowWord(gCpu.D1);
    startAnimation();
    gCpu.A6 = object;
}

// The file's own names, apart from the other effect files' in a unity batch.
namespace attract_scene {
namespace {

using A = AttractObjectField;
using S = ScreenSlideField;
using PD = PresentationEffectsData;

// The types read this byte differently: a band sets one bit as it lands, a name plate compares the
// whole value with its parameter, the menu adds it to its row number, and a backdrop piece tests a
// single bit.
constexpr s32 kSceneBits = WorkRamGlobals::kLowerCountdown2; // A5+0x16
constexpr s32 kSceneStep = WorkRamGlobals::kLowerState2;     // A5+0x14
constexpr s32 kSceneVariant = WorkRamGlobals::kSelectEnded;  // A5+0x17

u8 subtype() {
    return self8(A::kObjectSubtype);
}
u8 subState() {
    return self8(A::kSubState);
}
void setSubState(u8 value) {
    setSelf8(A::kSubState, value);
}
s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
bool regionPictures() {
    return wordAt(WorkRamGlobals::kSettingRecord) != 0;
}
u8 pictureSelector() {
    return byteAt(WorkRamGlobals::kAlternateLabels);
}
u8 secondPortrait() {
    return byteAt(WorkRamGlobals::kPortraits + 1);
}
// Hidden, with its motion going on, while A5+0x0B is set.
void sceneDisplay() {
    if (byteAt(WorkRamGlobals::kDisplaySet) != 0) {
        setSelf8(A::kOnScreen, 0);
        return;
    }
    displayEffectIfOnScreen();
}
void pictureFrame(u32 set, u32 frame) {
    gCpu.D0 = set;
    // Frames lie eight bytes apart, so frame 3 is asked for as offset 24. D0 and D1 are
    // overwritten here, so nothing may be kept in them across the call.
    gCpu.D1 = 8 * frame;
    startPictureFrame();
}
void menuPicture(u32 set, u32 frame) {
    const BoardAddress sets = presentationEffectsData(PD::kMenuPictureSets);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sets + read16(sets + 2 * set) + AnimationFrame::kSize * frame;
    startAnimation();
    gCpu.A6 = object;
}
// Folds `p` into the period of the current frame: its word +0x34 with the bytes exchanged.
s16 fold(s32 p) {
    // A stored word of 0x0001 reads as a period of 0x0100: -3 then folds to 253 and 300 to 44. The
    // word belongs to the frame shown last, so a picture must have been started before the first
    // fold.
    const u16 word = self16(A::kFrameWord);
    const s32 period = static_cast<u16>(word << 8 | word >> 8);
    // With a period of 0 neither loop below could end, so the fault is reported and the value goes
    // back unfolded.
    if (period == 0) {
        failProgramInvariant("attract picture: period", 0);
        return static_cast<s16>(p);
    }
    while (p < 0)
        p += period;
    while (p >= period)
        p -= period;
    return static_cast<s16>(p);
}
// The speed is in 1/256 pixel and the position in 1/65536, hence the factor 256. A speed of -0xC0
// moves the position by -0.75 a frame, and the fraction is kept between frames.
void addEightEight(u32 position, s16 speed) {
    setSelf32(position, self32(position) + static_cast<u32>(static_cast<s32>(speed) * 256));
}
BoardAddress layerBlock() {
    return workRamGlobal(WorkRamGlobals::kFrameBlock8);
}

// ---- Type 48: bands.
struct BandSlide {
    // Start and target are whole coordinates along the axis the band slides on. Speed and
    // acceleration are handed on to the slide routines in the object's fields.
    s16 start, target, speed, accel;
};
// Two rows for each horizontal subtype, one per half, so subtype 1 with half 1 takes row 3. Each
// speed is about eight times its acceleration with the opposite sign. Taken in 1/256 pixel, eight
// falling steps of the first row add up to 424, just the way from -1 to 0x1A7; change the values
// together.
constexpr BandSlide kBandSlideRecords[6] = {
    {-1, 0x1A7, 0x5E38, -0x0BC7},    {0x401, 0x259, -0x5E38, 0x0BC7}, {0x80, 0x1B8, 0x4555, -0x08AA},
    {0x380, 0x248, -0x4555, 0x08AA}, {0x100, 0x1C0, 0x2AAA, -0x0555}, {0x300, 0x240, -0x2AAA, 0x0555},
};
// The vertical bands start with no speed and gain it from the acceleration alone. Rows are paired
// as above but counted from subtype 3, so subtype 4 with half 0 takes row 2.
constexpr BandSlide kBandSlideRecordsY[6] = {
    {0x88, 0xE8, 0, 0xCD},  {0x78, 0x18, 0, -0xCC}, {0x80, 0xD8, 0, 0xAB},
    {0x80, 0x28, 0, -0xAA}, {0x80, 0xD0, 0, 0x97},  {0x80, 0x30, 0, -0x96},
};
struct ScrollStart {
    s16 start, rate;
};
// One row per subtype, for the axis the band does not slide on. Subtypes 2 and 5 have a rate of 0
// and simply stay at their start.
constexpr ScrollStart kBandScrollStart[6] = {{0, -0xC0}, {0, -0x80}, {0x80, 0},
                                             {0, -0xC0}, {0, -0x80}, {0xC0, 0}};

u8 half() {
    return self8(A::kHalf) & 1u;
}
// Subtypes 0 to 2 slide along X and 3 to 5 along Y. Each trio mirrors the other in its looks:
// scrolling by pictures, scrolling by position, and a picture chosen by distance.
bool horizontal() {
    return subtype() < 3;
}
// Measures how far the band is from the layer's shown edge, half 0 from the near side and half 1
// from the far side, and picks one picture per 64 pixels. A distance of 64 gives frame 0, 65 gives
// frame 1 and 0x180 gives frame 5; anything outside the range takes the first or last frame.
void distancePicture() {
    const BoardAddress layer = layerBlock();
    if (horizontal()) {
        const s16 lx = static_cast<s16>(read16(layer + ScrollLayerField::kShownX));
        const s32 d = half() != 0 ? 0x180 + lx - selfS16(A::kX) : selfS16(A::kX) - lx;
        const u32 frame = d <= 0 ? 0 : d > 0x180 ? 5 : ((d - 1) / 64) & 7;
        pictureFrame(8, frame);
    } else {
        const s16 ly = static_cast<s16>(read16(layer + ScrollLayerField::kShownY));
        const s32 d = half() != 0 ? 0x100 + ly - selfS16(A::kY) : selfS16(A::kY) - ly;
        const u32 frame = d <= 0 ? 0 : d > 0x100 ? 3 : ((d - 1) / 64) & 3;
        pictureFrame(9, frame);
    }
}
void bandLook() {
    switch (subtype()) {
    case 0: {
        // The acceleration field of the axis the band does not slide on holds its scroll rate.
        // startBand puts it there, and the slide itself uses the other axis.
        addEightEight(A::kPhaseY, selfS16(S::kAccelerationY));
        const s16 phase = fold(selfS16(A::kPhaseYWhole));
        setSelf16(A::kPhaseYWhole, static_cast<u16>(phase));
        // The phase is split in two: the low four bits shift the band and the rest picks the
        // picture. Phase 0x47 gives Y 7 and picture 4, so the pictures follow on in steps of 16
        // pixels.
        setSelf16(A::kY, static_cast<u16>(phase & 0x0F));
        pictureFrame(pictureSelector() + 2u, static_cast<u16>(phase) / 16u);
        break;
    }
    case 3: {
        addEightEight(A::kPhaseX, selfS16(S::kAccelerationX));
        const s16 phase = fold(selfS16(A::kPhaseXWhole));
        setSelf16(A::kPhaseXWhole, static_cast<u16>(phase));
        setSelf16(A::kX, static_cast<u16>(phase & 0x0F));
        pictureFrame(pictureSelector() + 6u, static_cast<u16>(phase) / 16u);
        break;
    }
    case 1:
        addEightEight(A::kPosY, selfS16(S::kAccelerationY));
        // Here one picture does for the whole scroll, so the position itself is wrapped. Only its
        // whole part is rewritten, which keeps the fraction.
        setSelf16(A::kY, static_cast<u16>(fold(selfS16(A::kY))));
        break;
    case 4:
        addEightEight(A::kPosX, selfS16(S::kAccelerationX));
        setSelf16(A::kX, static_cast<u16>(fold(selfS16(A::kX))));
        break;
    default:
        distancePicture();
        break;
    }
}
// Sub-state 0 is the slide and 2 the rest after it, so the landing below happens once. The slide's
// answer comes back in flagResult, where zero means the target is not reached yet.
void bandMotion() {
    if (subState() != 0)
        return;
    const BoardAddress object = gCpu.A6;
    horizontal() ? slideToTargetX() : slideToTargetY();
    gCpu.A6 = object;
    if (gCpu.flagResult == 0)
        return;
    setSubState(2);
    horizontal() ? placeOnTargetX() : placeOnTargetY();
    gCpu.A6 = object;
    // Subtype 4 with half 1 sets bit 3. The subtype is taken modulo 3, so a vertical band reports
    // on the same bit as its horizontal counterpart.
    setByteAt(kSceneBits, byteAt(kSceneBits) | static_cast<u8>(1u << ((subtype() % 3u) * 2u + half())));
}
void startBand() {
    // The routine moves on before the subtype is checked, so a bad subtype is reported without
    // this start being run again.
    advanceRoutine();
    setSelf8(A::kDisplayPriority, 0);
    setSelf8(A::kFacing, 0);
    setSelf16(A::kPaletteMode, 0);
    setSelf16(A::kCoordinateFrame, 8);
    setSelf16(A::kSpriteAttributeOr, 0xE000);
    setSelf16(A::kSpriteAttributeOr2, 0x2000);
    setSelf16(A::kRowIndex, 0);
    setSelf16(A::kPosX, 0);
    setSelf16(A::kPosY, 0);
    const u8 s = subtype();
    if (s >= 6)
        return failProgramInvariant("effect type 48: subtype", s);
    const ScrollStart& scroll = kBandScrollStart[s];
    if (horizontal()) {
        // The slide goes into one axis's fields and the scroll into the other's. bandMotion and
        // bandLook depend on that split to work side by side without overwriting each other.
        const BandSlide& r = kBandSlideRecords[2u * s + half()];
        setSelf16(A::kX, static_cast<u16>(r.start));
        setSelf16(S::kTargetX, static_cast<u16>(r.target));
        setSelf16(S::kSpeedX, static_cast<u16>(r.speed));
        setSelf16(S::kAccelerationX, static_cast<u16>(r.accel));
        setSelf16(A::kY, static_cast<u16>(scroll.start));
        setSelf16(S::kAccelerationY, static_cast<u16>(scroll.rate));
    } else {
        const BandSlide& r = kBandSlideRecordsY[2u * (s - 3u) + half()];
        setSelf16(A::kY, static_cast<u16>(r.start));
        setSelf16(S::kTargetY, static_cast<u16>(r.target));
        setSelf16(S::kSpeedY, static_cast<u16>(r.speed));
        setSelf16(S::kAccelerationY, static_cast<u16>(r.accel));
        setSelf16(A::kX, static_cast<u16>(scroll.start));
        setSelf16(S::kAccelerationX, static_cast<u16>(scroll.rate));
    }
    // The phases of the scrolling pictures start at 0.
    if (s == 0)
        setSelf32(A::kPhaseY, 0);
    if (s == 3)
        setSelf32(A::kPhaseX, 0);
    switch (s) {
    case 0:
        pictureFrame(pictureSelector() + 2u, 0);
        break;
    case 3:
        pictureFrame(pictureSelector() + 6u, 0);
        break;
    case 1:
        // The second portrait is the frame number, and the setting word chooses between two sets
        // of pictures. The scroll later takes its period from this frame.
        pictureFrame(regionPictures() ? 1 : 0, secondPortrait());
        break;
    case 4:
        pictureFrame(regionPictures() ? 5 : 4, secondPortrait());
        break;
    case 2:
        setSelf8(A::kFacing, half() ^ 1u);
        distancePicture();
        break;
    default:
        setSelf8(A::kFacing, (half() * 2u) ^ 2u);
        distancePicture();
        break;
    }
    sceneDisplay();
}
void runBand() {
    // Motion comes first because the distance pictures are chosen from the position reached in
    // this frame.
    bandMotion();
    bandLook();
    sceneDisplay();
}

// ---- Type 49: subtype 0 an applied picture, subtype 1 a name plate sliding through.
constexpr u32 kPlateSpeed = 16 << 16;
// Plate speeds are 16.16 pixels a frame. Slowing from 16 by 1.5 a frame takes ten steps to fall to
// 2 or below, which carries the plate 92.5 pixels, from 408 to 315.5.
constexpr u32 kPlateSlowest = 2 << 16;
constexpr u32 kPlateAccel = 0x18000; // 1.5
void startAppliedPicture() {
    advanceRoutine();
    // The picture is applied through the palette animation service, entry 0, and no sprite is
    // displayed for this subtype. The object pointer is saved around the service call, as in the
    // run step.
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = presentationEffectsData(PD::kApplyPictures);
    gCpu.D0 = 0;
    startPaletteAnimationByIndex();
    gCpu.A6 = object;
}
void runAppliedPicture() {
    const BoardAddress object = gCpu.A6;
    stepPaletteAnimation();
    gCpu.A6 = object;
}
// Worked out anew each frame, so a plate already on its way lights up or dims as soon as the scene
// byte changes.
void plateHighlight() {
    const bool lit = self8(A::kParameter) == byteAt(kSceneBits);
    setSelf8(A::kDisplayPriority, lit ? 0 : 2);
    setSelf16(A::kSpriteAttributeOr, lit ? 0xE000 : 0x6000);
    setSelf16(A::kPaletteMode, lit ? 0xFF01 : 0);
}
void startPlate() {
    advanceRoutine();
    setSelf8(A::kFacing, 0);
    setSelf16(A::kPaletteMode, 0);
    setSelf16(A::kCoordinateFrame, 0);
    setSelf16(A::kSpriteAttributeOr2, 0x2000);
    setSelf16(A::kRowIndex, 0);
    // 408 is 0x18 beyond 0x180, the same margin past the edge at which plateLeave ends the plate
    // on the other side.
    setSelf32(A::kPosX, 408u << 16);
    setSelf32(A::kVelX, kPlateSpeed);
    setSelf32(A::kAccelX, kPlateAccel);
    setSelf32(A::kPosY, 0);
    // No vertical speed is kept: runPlate adds this value straight to the position, a steady 1.5
    // pixels a frame.
    setSelf32(A::kAccelY, kPlateAccel);
    pictureFrame(regionPictures() ? 1 : 0, self8(A::kParameter));
    plateHighlight();
    sceneDisplay();
}
void plateSlow() {
    setSelf32(A::kPosX, self32(A::kPosX) - self32(A::kVelX));
    setSelf32(A::kVelX, self32(A::kVelX) - self32(A::kAccelX));
    if (static_cast<s32>(self32(A::kVelX)) > static_cast<s32>(kPlateSlowest))
        return;
    // The last subtraction can go below the floor, to 1 in this case, so the speed is set to
    // exactly 2 for the hold.
    setSelf32(A::kVelX, kPlateSlowest);
    setSelf8(A::kCountdown, 0x0C);
    setSubState(2);
}
void plateHold() {
    // Twelve frames at 2 pixels move the plate another 24. The count is lowered before the test,
    // so it must start above zero.
    setSelf32(A::kPosX, self32(A::kPosX) - self32(A::kVelX));
    setSelf8(A::kCountdown, self8(A::kCountdown) - 1u);
    if (self8(A::kCountdown) == 0)
        setSubState(4);
}
void plateLeave() {
    setSelf32(A::kPosX, self32(A::kPosX) - self32(A::kVelX));
    setSelf32(A::kVelX, self32(A::kVelX) + self32(A::kAccelX));
    if (selfS16(A::kX) <= -0x18)
        advanceRoutine();
}
constexpr Routine kPlateSteps[] = {&plateSlow, &plateHold, &plateLeave};
// Sub-states 0, 2 and 4 select the three phases, which is why setSubState goes up by two.
constexpr RoutineTable kPlateStepTable{kPlateSteps, "effect type 49 plate phases"};
void runPlate() {
    kPlateStepTable.jump(subState());
    // The leaving phase may just have moved the routine on, and removeObjectIfFar below is
    // followed by the same test. A plate that is no longer in its run row is not displayed again.
    if (self8(A::kRoutine) != 2)
        return;
    setSelf32(A::kPosY, self32(A::kPosY) + self32(A::kAccelY));
    setSelf16(A::kY, static_cast<u16>(fold(selfS16(A::kY))));
    plateHighlight();
    const BoardAddress object = gCpu.A6;
    removeObjectIfFar();
    gCpu.A6 = object;
    if (self8(A::kRoutine) != 2)
        return;
    sceneDisplay();
}

// ---- Type 51: the menu; the selected item shakes.
struct Base {
    s16 x, y;
};
constexpr Base kMenuPlaces[3] = {{0xC0, 0xC8}, {0xC0, 0x80}, {0xC0, 0x38}};
// Rows are the scene variant plus the scene byte, columns the item. The fourth column is filler,
// since startMenuItem turns away items from 3 up.
constexpr u8 kMenuFrames[6][4] = {{0x0A, 0x0B, 0x0C, 0}, {0x0D, 0x01, 0x0E, 0}, {0x00, 0x01, 0x02, 0},
                                  {0x17, 0x18, 0x19, 0}, {0x03, 0x04, 0x03, 0}, {0x05, 0x06, 0x07, 0}};
void runMenuItem() {
    u16 palette = 0x0101;
    u32 set = 0x14;
    s16 jx = 0, jy = 0;
    if (subtype() == byteAt(kSceneStep)) {
        const u8 r = randomByte();
        // Each offset runs from -4 to 3 and both come from one random byte: 0x75 gives 3 across
        // and 1 up or down the Y axis.
        jx = static_cast<s16>(((r >> 4) & 7) - 4);
        jy = static_cast<s16>((r & 7) - 4);
        set = 0x13;
        palette = 0x0001;
    }
    // A set parameter overrides the palette whether or not the item is selected; the shake and the
    // picture set are left as chosen above.
    if (self8(A::kParameter) != 0)
        palette = 0x0201;
    setSelf16(A::kPaletteMode, palette);
    // The shake is added to the stored base place, not to the last position, so the item never
    // drifts.
    setSelf16(A::kX, static_cast<u16>(selfS16(A::kBaseX) + jx));
    setSelf16(A::kY, static_cast<u16>(selfS16(A::kBaseY) + jy));
    menuPicture(set, self8(A::kFrameNumber));
    sceneDisplay();
}
void startMenuItem() {
    advanceRoutine();
    setSelf8(A::kDisplayPriority, 0);
    setSelf8(A::kFacing, 0);
    setSelf16(A::kCoordinateFrame, 0);
    setSelf16(A::kSpriteAttributeOr, 0xE000);
    setSelf16(A::kSpriteAttributeOr2, 0x6000);
    setSelf16(A::kRowIndex, 0);
    const u8 s = subtype();
    const u32 row = static_cast<u32>(byteAt(kSceneVariant)) + byteAt(kSceneBits);
    // Both table indexes are checked before use. The reported number packs them together: row 6
    // with item 1 shows as 25.
    if (s >= 3 || row >= 6)
        return failProgramInvariant("effect type 51: menu row", row * 4 + s);
    setSelf16(A::kBaseX, static_cast<u16>(kMenuPlaces[s].x));
    setSelf16(A::kBaseY, static_cast<u16>(kMenuPlaces[s].y));
    setSelf8(A::kFrameNumber, kMenuFrames[row][s]);
    // Running the item at once gives it a picture and displays it in its first frame.
    runMenuItem();
}

// ---- Type 52: backdrop pieces that rise once their bit of A5+0x16 is set.
struct RisingPiece {
    // The speed is in 1/256 pixel a frame, so 0x60 is 0.375. Two pieces have speed 0 and stay
    // where they are, though their animation still plays.
    s16 x, y, speed;
    u8 frame, animation;
};
constexpr RisingPiece kRisingPieces[9] = {
    {0x070, 0x020, 0x60, 8, 0x17}, {0x110, 0x020, 0x60, 8, 0x17}, {0x011, 0x020, 0x60, 8, 0x15},
    {0x147, 0x020, 0x60, 8, 0x16}, {0x0C0, 0x070, 0x30, 8, 0x18}, {0x0C0, 0x270, 0x60, 8, 0x19},
    {0x3C0, 0x180, 0, 12, 0x1A},   {0x2D8, 0x0F0, 0, 12, 0x1B},   {0x5C0, 0x040, 0x40, 12, 0x1C},
};
void startRisingPiece() {
    advanceRoutine();
    const u8 s = subtype();
    if (s >= 9)
        return failProgramInvariant("effect type 52: subtype", s);
    const RisingPiece& r = kRisingPieces[s];
    setSelf8(A::kDisplayPriority, 0);
    setSelf8(A::kFacing, 0);
    setSelf16(A::kPaletteMode, s == 8 ? 0x0001 : 0);
    setSelf16(A::kCoordinateFrame, r.frame);
    setSelf16(A::kSpriteAttributeOr, 0xA000);
    setSelf16(A::kSpriteAttributeOr2, 0x6000);
    setSelf16(A::kRowIndex, 0);
    setSelf8(A::kParameter, 0);
    setSelf16(A::kX, static_cast<u16>(r.x));
    setSelf16(A::kY, static_cast<u16>(r.y));
    setSelf16(A::kRiseSpeed, static_cast<u16>(r.speed));
    startEffectAnimation(presentationEffectsData(PD::kMenuPictureSets), r.animation);
}
void runRisingPiece() {
    const u8 s = subtype();
    // Until its bit is set a piece neither moves nor animates, so it starts from its table place.
    // Piece 8 has no bit to wait for and runs from the start.
    if (s < 8 && (byteAt(kSceneBits) >> (s & 7) & 1u) == 0) {
        setSelf8(A::kOnScreen, 0);
        return;
    }
    addEightEight(A::kPosY, selfS16(A::kRiseSpeed));
    stepEffectAnimation();
    sceneDisplay();
}

// ---- Type 53: a still logo frame.
void startLogoFrame() {
    advanceRoutine();
    setSelf8(A::kDisplayPriority, 0);
    setSelf16(A::kPaletteMode, 0);
    setSelf16(A::kCoordinateFrame, 0);
    setSelf16(A::kSpriteAttributeOr, 0xE000);
    setSelf16(A::kSpriteAttributeOr2, 0x2000);
    setSelf16(A::kRowIndex, 0);
    setSelf16(A::kX, 0xC0);
    setSelf16(A::kY, 0x80);
    // The subtype is the frame number itself, so it is checked against the set's length before the
    // picture is looked up.
    if (subtype() >= kAttractPictureSetFrames)
        return failProgramInvariant("effect type 53: frame", subtype());
    pictureFrame(pictureSelector() + 0x0Bu, subtype());
    sceneDisplay();
}

// These names are template arguments of runEffectRows. C++ does not accept a string literal there,
// so each needs an array of its own.
constexpr char kBand[] = "effect type 48";
constexpr char kAppliedPicture[] = "effect type 49 subtype 0";
constexpr char kPlate[] = "effect type 49 subtype 1";
constexpr char kMenuItem[] = "effect type 51";
constexpr char kRising[] = "effect type 52";
constexpr char kLogo[] = "effect type 53";
void appliedPicture() {
    runEffectRows<kAppliedPicture, &startAppliedPicture, &runAppliedPicture>();
}
void plate() {
    // The two release rows come after start and run; plateLeave reaches them by moving the routine
    // on.
    runEffectRows<kPlate, &startPlate, &runPlate, &releaseEffectObject, &releaseEffectObject>();
}
constexpr Routine kType49Rows[] = {&appliedPicture, &plate};
constexpr RoutineTable kType49Subtypes{kType49Rows, "effect type 49 subtypes"};

} // namespace
} // namespace attract_scene

void runEffectType48() {
    using namespace attract_scene;
    runEffectRows<kBand, &startBand, &runBand>();
}
void runEffectType49() {
    // The table is indexed in steps of two, so subtype 1 jumps with 2 and lands on the plate.
    attract_scene::kType49Subtypes.jump(2 * self8(AttractObjectField::kObjectSubtype));
}
void runEffectType51() {
    using namespace attract_scene;
    runEffectRows<kMenuItem, &startMenuItem, &runMenuItem>();
}
void runEffectType52() {
    using namespace attract_scene;
    runEffectRows<kRising, &startRisingPiece, &runRisingPiece>();
}
void runEffectType53() {
    using namespace attract_scene;
    // The picture never changes after the start, so the run row only displays it.
    runEffectRows<kLogo, &startLogoFrame, &sceneDisplay>();
}

} // namespace board
