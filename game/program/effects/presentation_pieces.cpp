// Type 13, the presentation between fights: the continue countdown's looping bands, sliding
// portrait, shaking digit, strip and bars, and the game-over banners that drop in and settle; the
// grey that the countdown casts over the other palettes.
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/scene_local.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace presentation_pieces {
namespace {

using P = PresentationPieceField;
using D = WinScreenData;

constexpr u8 kType = 13;

// Fields are held as unsigned words. Positions above the screen, such as the bands' start at y
// -0x60, need this signed reading before they are compared.
s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
u8 subState() {
    return self8(P::kSubState);
}
void startFrom(u32 table, u32 number) {
    startEffectAnimation(winScreenData(table), number);
}

// The moving pieces end (and are released the next frame) once a continue was accepted or no
// countdown runs any more.
bool presentationEnded() {
    // The state byte is read as signed, so any value from 0x80 up ends the pieces, whatever its
    // low bits hold.
    if (static_cast<s8>(byteAt(WorkRamGlobals::kContinueState)) >= 0 &&
        byteAt(WorkRamGlobals::kCountdownSides) != 0)
        return false;
    // Callers must return at once on true: the routine has already moved on, and the piece is
    // neither stepped nor drawn in that run.
    advanceRoutine();
    return true;
}

// The look shared by the set-ups. It clears the display priority, so a piece with a priority of
// its own has to write it after this call.
void lookOfScreen(u16 attribute2) {
    setSelf8(P::kDisplayPriority, 0);
    setSelf8(P::kCoordinateFrame, 0);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, attribute2);
    setSelf16(P::kPaletteMode, 0);
    setSelf8(P::kFacing, 0);
}

// ---- Variants 0, 18, 20: bands that slide in, shake to rest and loop up the screen.
// The x of each band as it shakes to rest, 16 words a band (variants 0, 18, 20).
constexpr u16 kBandShakeTable[3][16] = {
    {0xA0, 0xA1, 0x9F, 0xA2, 0x9E, 0xA3, 0x9D, 0xA4, 0x9C, 0xA5, 0x9B, 0xA6, 0x9A, 0xA7, 0x99, 0xA8},
    {0x88, 0x89, 0x87, 0x8A, 0x86, 0x8B, 0x85, 0x8C, 0x84, 0x8D, 0x83, 0x8E, 0x82, 0x8F, 0x81, 0x90},
    {0x78, 0x79, 0x77, 0x7A, 0x76, 0x7B, 0x75, 0x7C, 0x74, 0x7D, 0x73, 0x7E, 0x72, 0x7F, 0x71, 0x80}};
struct Band {
    // Where the slide ends. It equals entry 0 of the band's shake table, so the shake comes to
    // rest on the same x.
    u16 stop;
    u32 riseSpeed; // 16.16; 0: the y word rises by one
    u32 picture;
    const u16* shake;
};
constexpr Band kBands[3] = {{0xA0, 0, 0, kBandShakeTable[0]},
                            {0x88, 0x14000, 7, kBandShakeTable[1]},
                            {0x78, 0x18000, 8, kBandShakeTable[2]}};
// A band past y 0x160 goes back by 0x1C0, for example from 0x161 to -0x5F. The two bands of a
// variant start 0xE0 apart, half the loop, so they stay evenly spaced while they climb.
constexpr s16 kBandTop = 0x160;
constexpr s16 kBandLoop = 0x1C0;

// Leaves y alone, because the spawner has already written it and it is what sets the two bands of
// a variant apart.
template <u32 band> void bandSetUp() {
    advanceRoutine();
    lookOfScreen(0x6000);
    setSelf16(P::kX, 0x190);
    setSelf16(P::kStepX, static_cast<u16>(-16));
    setSelf32(P::kBandSpeedY, kBands[band].riseSpeed);
    startFrom(D::kPresentationAnimations, kBands[band].picture);
}
// Moves left by 16 a run until x falls below the stop, then clamps. Band 0 starts at 0x190, stands
// on 0xA0 after 15 runs, and on the 16th reaches 0x90 and is put back to 0xA0.
template <u32 band> void bandSlide() {
    setSelf16(P::kX, static_cast<u16>(self16(P::kX) + self16(P::kStepX)));
    if (self16(P::kX) >= kBands[band].stop)
        return;
    setSelf16(P::kX, kBands[band].stop);
    setSelf16(P::kStepX, 0);
    setSelf16(P::kCountdown, 0x20);
    nextSubState();
}
// Reads the shake table backwards so that the swing shrinks. The counter goes from 0x20 to 0x1E
// first, which is entry 15; for band 0 the x runs 0xA8, 0x99, 0xA7 and so on, down to 0xA0 at
// counter 0, 16 runs in all.
template <u32 band> void bandShake() {
    const u16 counter = static_cast<u16>(self16(P::kCountdown) - 2);
    setSelf16(P::kCountdown, counter);
    setSelf16(P::kX, kBands[band].shake[(counter / 2u) & 15u]);
    if (counter == 0)
        nextSubState();
}
template <u32 band> void bandRun() {
    if (presentationEnded())
        return;
    static constexpr Routine kSteps[] = {&bandSlide<band>, &bandShake<band>, &doNothing};
    static constexpr RoutineTable kStepTable{kSteps, "effect type 13 band steps"};
    kStepTable.jump(subState());
    // The climb goes on in every sub-state, also while the band slides and shakes. Speed 0 adds a
    // whole line to the y word; the other bands add a 16.16 step, whose fraction carries over from
    // run to run.
    if (kBands[band].riseSpeed == 0)
        setSelf16(P::kY, static_cast<u16>(self16(P::kY) + 1));
    else
        setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kBandSpeedY));
    // Subtracting the loop length, not setting a fixed y, keeps any overshoot and so the distance
    // to the other band.
    if (selfS16(P::kY) > kBandTop)
        setSelf16(P::kY, static_cast<u16>(selfS16(P::kY) - kBandLoop));
    displayEffect();
}

// ---- Variant 2: the digit of the continue countdown, which shakes and flashes at each change.
constexpr const u16 (&kDigitTileTable)[10] = kCountdownDigitTiles;
// The y of the digit around its rest at 0x80, read from the last entry to the first: 0x8F, 0x72,
// 0x8D and so on, the swing losing one line a run.
constexpr u16 kDigitShake[16] = {0x80, 0x81, 0x7E, 0x83, 0x7C, 0x85, 0x7A, 0x87,
                                 0x78, 0x89, 0x76, 0x8B, 0x74, 0x8D, 0x72, 0x8F};
constexpr u8 kDigitCount = 10;

u8 countdownDigit() {
    return read8(addressFromWord(wordAt(WorkRamGlobals::kContinueRecord)) + PlayerField::kContinueDigit);
}
// The sound request takes the digit in D0. A6 is saved around it because the caller goes on
// working with the object.
void digitVoice(u8 value) {
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = value;
    requestSound130Indexed();
    gCpu.A6 = object;
}
void digitSetUp() {
    advanceRoutine();
    lookOfScreen(0x2000);
    setSelf16(P::kCountdown, 0x20);
    setSelf16(P::kX, 0xE0);
    setSelf16(P::kY, 0x80);
    const u8 value = countdownDigit();
    setSelf8(P::kShownValue, value);
    // Its one-frame picture, built in its own record.
    setSelf32(P::kDigitFrame, 0x4001);
    // The frame's data pointer leads to the words right behind the frame, so frame and sprite list
    // both live in this object's record and last as long as it does.
    setSelf32(P::kDigitFrame + 4, gCpu.A6 + P::kDigitFrame + 8);
    // A digit past 9 has no table entry: it gets tile 0 here and is not voiced below.
    const u16 tile = value < kDigitCount ? kDigitTileTable[value] : 0;
    const u16 words[7] = {8, 0x10, 0, tile, 0x331E, static_cast<u16>(-32), static_cast<u16>(-32)};
    for (u32 i = 0; i < 7; ++i)
        setSelf16(P::kDigitFrame + 8 + 2 * i, words[i]);
    // The tile is the fourth word of the list. This ties the field to that place, because digitRun
    // swaps the picture by writing the field alone, without starting the animation again.
    static_assert(P::kDigitFrame + 8 + 6 == P::kDigitTile);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = object + P::kDigitFrame;
    startAnimation();
    gCpu.A6 = object;
    if (value < kDigitCount)
        digitVoice(value);
}
// Each run takes 2 from the counter, so the 0x20 set beforehand gives 16 steps and ends on entry
// 0, the rest position.
void digitShake() {
    const u16 counter = static_cast<u16>(self16(P::kCountdown) - 2);
    setSelf16(P::kCountdown, counter);
    setSelf16(P::kY, kDigitShake[(counter / 2u) & 15u]);
    if (counter == 0)
        nextSubState();
}
constexpr Routine kDigitSteps[] = {&digitShake, &doNothing};
constexpr RoutineTable kDigitStepTable{kDigitSteps, "effect type 13 variant 2 steps"};
void digitRun() {
    if (presentationEnded())
        return;
    const u8 value = countdownDigit();
    if (value != self8(P::kShownValue)) {
        // Stored before the range test, so a digit past 9 counts as one change and is not handled
        // again on each run.
        setSelf8(P::kShownValue, value);
        // The countdown takes the digit below 0 as it runs out: past 9 the tile stays, unvoiced.
        if (value < kDigitCount) {
            // Starts the shake over, even if the last one is still running. The sub-state and the
            // counter have to be reset together: the shake begins at full swing from 0x20.
            setSelf8(P::kSubState, 0);
            setSelf16(P::kDigitTile, kDigitTileTable[value]);
            setSelf16(P::kCountdown, 0x20);
            setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(kFlashPaletteOffset));
            digitVoice(value);
        }
    }
    kDigitStepTable.jump(subState());
    displayEffect();
}

// ---- Variant 4: the player's portrait slides in from the left.
void slidingPortraitSetUp() {
    advanceRoutine();
    lookOfScreen(0x6000);
    setSelf8(P::kDisplayPriority, 4);
    setSelf16(P::kX, static_cast<u16>(-200));
    setSelf16(P::kY, 0x80);
    setSelf16(P::kStepX, 16);
    startFrom(D::kPresentationAnimations, 4);
}
void slidingPortraitRun() {
    if (presentationEnded())
        return;
    // A step of 0 marks the slide as over; from then on the portrait keeps its x while its
    // animation still steps.
    if (self16(P::kStepX) != 0) {
        setSelf16(P::kX, static_cast<u16>(self16(P::kX) + self16(P::kStepX)));
        if (self16(P::kX) < 0xB8) {
            setSelf16(P::kX, 0xB8);
            setSelf16(P::kStepX, 0);
        }
    }
    stepEffectAnimation();
    displayEffect();
}

// ---- Variant 6: the strip of the countdown's record, rebuilt when its ticks or digit change.
constexpr u32 kStripRun = 12;
constexpr u16 kStripSteps[10] = {0x00, 0x14, 0x28, 0x3C, 0x50, 0x64, 0x78, 0x8C, 0xA0, 0xB4};

BoardAddress countdownRecord() {
    return addressFromWord(wordAt(WorkRamGlobals::kContinueRecord));
}
// The list from the record's ticks (a tile by the byte table) and digit (its picture, an offsets
// table at the exact x steps); a digit past 9 keeps the list it has.
void buildStrip() {
    const BoardAddress record = countdownRecord();
    const u8 ticks = read8(record + PlayerField::kContinueTicks);
    const u8 digit = read8(record + PlayerField::kContinueDigit);
    // Both values are noted before the early return, so a digit past 9 does not make stripRun
    // rebuild the strip on every run.
    setSelf8(P::kStripTicks, ticks);
    setSelf8(P::kStripDigit, digit);
    if (digit >= kDigitCount)
        return;
    // The table holds one long per digit, hence the factor 4: digit 3 reads the long at offset 12.
    setSelf32(P::kStripList + 8, read32(winScreenData(D::kStripPictures) + 4 * digit));
    const u16 tickTile = read8(winScreenData(D::kStripTiles) + ticks);
    // Words 0 to 11 take the tile of the ticks, words 12 to 23 that of the digit. The last two of
    // the 26 words stay 0 from the set-up.
    for (u32 i = 0; i < kStripRun; ++i) {
        setSelf16(P::kStripTiles + 2 * i, tickTile);
        setSelf16(P::kStripTiles + 2 * (kStripRun + i), kDigitTileTable[digit]);
    }
    // The 26 tile words, 52 bytes, must end exactly at offset 0x80 of the object's record.
    static_assert(P::kStripTiles + 4 * kStripRun + 4 == 0x80);
}
void stripSetUp() {
    advanceRoutine();
    lookOfScreen(0x6000);
    setSelf8(P::kDisplayPriority, 2);
    setSelf16(P::kX, 0);
    setSelf16(P::kY, 0x8C);
    setSelf32(P::kStripFrame, 0x4001);
    setSelf32(P::kStripFrame + 4, gCpu.A6 + P::kStripList);
    const u16 words[4] = {0x000E, 0x001A, 0x0019, 0x001E};
    for (u32 i = 0; i < 4; ++i)
        setSelf16(P::kStripList + 2 * i, words[i]);
    // Digit 0's picture and zero tiles are written first, because buildStrip leaves the list as it
    // is when the digit is past 9. Without them the animation could start on leftovers in the
    // record.
    setSelf32(P::kStripList + 8, read32(winScreenData(D::kStripPictures)));
    for (u32 i = 0; i < 26; ++i)
        setSelf16(P::kStripTiles + 2 * i, 0);
    buildStrip();
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = object + P::kStripFrame;
    startAnimation();
    gCpu.A6 = object;
}
void stripRun() {
    if (presentationEnded())
        return;
    // Moves right by 0xA000 in 16.16, which is 0.625 pixels a run or 5 pixels in 8 runs, until the
    // next change of ticks or digit puts the x word back to 0.
    setSelf32(P::kPosX, self32(P::kPosX) + 0xA000);
    const BoardAddress record = countdownRecord();
    if (read8(record + PlayerField::kContinueTicks) != self8(P::kStripTicks) ||
        read8(record + PlayerField::kContinueDigit) != self8(P::kStripDigit)) {
        setSelf16(P::kX, 0);
        buildStrip();
    }
    displayEffect();
}

// ---- Fixed pictures: variant 8 (game over), 16 (the bars), 14 (the owner's portrait).
void gameOverPictureSetUp() {
    advanceRoutine();
    lookOfScreen(0x6000);
    setSelf16(P::kX, 0xB0);
    setSelf16(P::kY, 0x88);
    startFrom(D::kPresentationAnimations, 1);
}
// Sets no y: the two bars share this set-up and differ by the y that the spawner gave them.
void barSetUp() {
    advanceRoutine();
    lookOfScreen(0x6000);
    setSelf16(P::kX, 0xC0);
    startFrom(D::kPresentationAnimationsB, 0);
}
void endTestedDisplay() {
    if (!presentationEnded())
        displayEffect();
}
// Reads the owner link, so the spawner must have written it before the object's first run.
void ownerPortraitSetUp() {
    advanceRoutine();
    lookOfScreen(0x2000);
    setSelf8(P::kDisplayPriority, 6);
    setSelf16(P::kX, 0xC0);
    setSelf16(P::kY, 0x88);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = portraitFrameOf(ownerOf(object));
    startAnimation();
    gCpu.A6 = object;
}

// ---- Variants 10, 12: banners that drop in and settle with a shake; 22, their companion picture.
constexpr s8 kBannerShake[16] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8};
constexpr s16 kBannerRest = 0x80;

// Returns 0 when the banner has no companion, as when no object was free at its set-up.
BoardAddress companionOf() {
    const u16 link = self16(P::kCompanionLink);
    return link != 0 ? addressFromWord(link) : 0;
}
void bannerSetUp() {
    advanceRoutine();
    lookOfScreen(0x2000);
    setSelf16(P::kX, 0xC0);
    setSelf16(P::kCountdown, 0x20);
    // Cleared before the companion is asked for, so that a failed request leaves a link that reads
    // as none.
    setSelf16(P::kCompanionLink, 0);
    const BoardAddress banner = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = banner;
    // With no free object the banner runs alone. Otherwise the companion gets the banner's
    // position and picture number, the number being what its own set-up chooses the animation by.
    if (gCpu.flagResult != 0) {
        writeEffectHeader(gCpu.A4, kType, 22);
        write16(gCpu.A4 + P::kX, self16(P::kX));
        write16(gCpu.A4 + P::kY, self16(P::kY));
        write8(gCpu.A4 + P::kPicture, self8(P::kPicture));
        setSelf16(P::kCompanionLink, wordFromAddress(gCpu.A4));
    }
    startFrom(D::kPresentationAnimations, self8(P::kPicture) + 2u);
}
void bannerHold() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 1));
    if (self16(P::kCountdown) == 0)
        nextSubState();
}
// Works in both directions, the sign of the step telling which side of the rest line counts as
// arrived. From 0x100 by -16 and from 0 by 16 both take 8 runs to 0x80, so the two banners land
// together.
void bannerDrop() {
    const s16 step = selfS16(P::kStepY);
    const s16 y = static_cast<s16>(selfS16(P::kY) + step);
    setSelf16(P::kY, static_cast<u16>(y));
    if ((step >= 0 && y >= kBannerRest) || (step < 0 && y <= kBannerRest)) {
        setSelf16(P::kY, kBannerRest);
        setSelf16(P::kCountdown, 0x10);
        nextSubState();
    }
}
// The counter runs from 15 down to 0 and indexes the offsets directly. Picture 0 goes to 0x88,
// 0x79, 0x86 and so on, the other banner mirrors it with 0x78, 0x87, 0x7A, and both end on 0x80.
void bannerShake() {
    const u16 counter = static_cast<u16>(self16(P::kCountdown) - 1);
    setSelf16(P::kCountdown, counter);
    const s16 shake = kBannerShake[counter & 15u];
    setSelf16(P::kY, static_cast<u16>(kBannerRest + (self8(P::kPicture) != 0 ? -shake : shake)));
    if (counter == 0)
        nextSubState();
}
constexpr Routine kBannerSteps[] = {&bannerHold, &bannerDrop, &bannerShake, &doNothing};
constexpr RoutineTable kBannerStepTable{kBannerSteps, "effect type 13 banner steps"};
void bannerRun() {
    kBannerStepTable.jump(subState());
    // Copied after the step, so the companion takes the position the banner has just reached.
    if (const BoardAddress companion = companionOf()) {
        write16(companion + P::kX, self16(P::kX));
        write16(companion + P::kY, self16(P::kY));
    }
    displayEffect();
}
void companionSetUp() {
    advanceRoutine();
    lookOfScreen(0x2000);
    startFrom(D::kPresentationAnimationsB, self8(P::kPicture) & 1u);
}

// A string literal cannot be a template argument, so each name passed to runEffectRows is an array
// of its own.
constexpr char kBand0[] = "effect type 13 variant 0";
constexpr char kDigit[] = "effect type 13 variant 2";
constexpr char kSlidingPortrait[] = "effect type 13 variant 4";
constexpr char kStrip[] = "effect type 13 variant 6";
constexpr char kGameOver[] = "effect type 13 variant 8";
constexpr char kBanner[] = "effect type 13 banners";
constexpr char kOwnerPortrait[] = "effect type 13 variant 14";
constexpr char kBar[] = "effect type 13 variant 16";
constexpr char kBand18[] = "effect type 13 variant 18";
constexpr char kBand20[] = "effect type 13 variant 20";
constexpr char kCompanion[] = "effect type 13 variant 22";
void band0() {
    runEffectRows<kBand0, &bandSetUp<0>, &bandRun<0>>();
}
void digit() {
    runEffectRows<kDigit, &digitSetUp, &digitRun>();
}
void slidingPortrait() {
    runEffectRows<kSlidingPortrait, &slidingPortraitSetUp, &slidingPortraitRun>();
}
void strip() {
    runEffectRows<kStrip, &stripSetUp, &stripRun>();
}
// Draws without testing the countdown, unlike the pieces of the countdown group, so a countdown
// that is over does not end it.
void gameOverPicture() {
    runEffectRows<kGameOver, &gameOverPictureSetUp, &displayEffect>();
}
void banner() {
    runEffectRows<kBanner, &bannerSetUp, &bannerRun>();
}
void ownerPortrait() {
    runEffectRows<kOwnerPortrait, &ownerPortraitSetUp, &endTestedDisplay>();
}
void bar() {
    runEffectRows<kBar, &barSetUp, &endTestedDisplay>();
}
void band18() {
    runEffectRows<kBand18, &bandSetUp<1>, &bandRun<1>>();
}
void band20() {
    runEffectRows<kBand20, &bandSetUp<2>, &bandRun<2>>();
}
void companion() {
    runEffectRows<kCompanion, &companionSetUp, &displayEffect>();
}
// Variants are even numbers, one row for each step of two: variant 14 is row 7. Variants 10 and 12
// share the banner row, so a new row must keep this order.
constexpr Routine kPresentation13Rows[] = {&band0,  &digit,    &slidingPortrait, &strip, &gameOverPicture,
                                           &banner, &banner,   &ownerPortrait,   &bar,   &band18,
                                           &band20, &companion};
constexpr RoutineTable kPresentation13Table{kPresentation13Rows, "presentation13Table"};

// ---- The group spawners.
BoardAddress takePiece(u8 variant, s16 y) {
    // The result of the request is not tested here, so a spawner must check the pool count before
    // its first piece.
    takeEffectObject();
    writeEffectHeader(gCpu.A4, kType, variant);
    write16(gCpu.A4 + P::kY, static_cast<u16>(y));
    return gCpu.A4;
}
// The record the portrait shows: the winner's, else the side that started.
BoardAddress shownRecord() {
    if (const u16 winner = wordAt(WorkRamGlobals::kWinner))
        return addressFromWord(winner);
    // Bit 0 stands for the first player's side; when it is clear the second player's record is
    // taken.
    return (byteAt(WorkRamGlobals::kSidesInPlay) & 1) != 0 ? workRamGlobal(WorkRamGlobals::kPlayerRecordBase)
                                                           : workRamGlobal(kSecondPlayerRecord);
}
// One mask a bank, bit n standing for palette n; a clear bit spares the palette. The last mask,
// for example, leaves out palette 31 alone.
constexpr u32 kGreyMasks[4] = {0x101F80FF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};

void spawnCountdownGroup() {
    // The group takes 12 objects: six bands, the digit, the portrait, the strip, two bars and the
    // owner's portrait. It is spawned whole or not at all, and the number must follow any change
    // to the list.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) < 12)
        return;
    const BoardAddress caller = gCpu.A6;
    for (u8 variant : {0, 18, 20}) {
        takePiece(variant, 0x80);
        takePiece(variant, -0x60);
    }
    for (u8 variant : {2, 4, 6})
        takePiece(variant, 0);
    takePiece(16, 0xF0);
    takePiece(16, 0x20);
    const BoardAddress record = shownRecord();
    write16(takePiece(14, 0) + P::kOwner, wordFromAddress(record));
    // The order matters from here on: the palettes are loaded first, then the masks are stored,
    // because greyOutPalettes reads the masks from work RAM and greys the colours it finds at that
    // moment.
    gCpu.A4 = record;
    loadWinnerPalettes();
    for (u32 bank = 0; bank < 4; ++bank)
        setLongAt(WorkRamGlobals::kGreyMasks + static_cast<s32>(4 * bank), kGreyMasks[bank]);
    greyOutPalettes();
    gCpu.A6 = caller;
}
void spawnGameOverGroup() {
    // Counts the three pieces taken here. The banners' companions are asked for later, in their
    // set-up, which can do without them.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) < 3)
        return;
    const BoardAddress caller = gCpu.A6;
    takePiece(8, 0);
    // Variant 10 rises from below the rest line and variant 12 drops from above it. Step and
    // picture number are written here because the banner's routines read them and do not set them.
    BoardAddress banner = takePiece(10, 0x100);
    write16(banner + P::kStepY, static_cast<u16>(-16));
    write8(banner + P::kPicture, 0);
    banner = takePiece(12, 0);
    write16(banner + P::kStepY, 16);
    write8(banner + P::kPicture, 1);
    loadScreenPalettes();
    gCpu.A6 = caller;
}
constexpr Routine kEffect13Groups[] = {&spawnCountdownGroup, &spawnGameOverGroup};
constexpr RoutineTable kEffect13GroupTable{kEffect13Groups, "effect13GroupTable"};

// A colour grey at the level of its components, the brightness bits kept.
u16 greyOf(u16 colour) {
    const u32 r = colour >> 8 & 0xF, g = colour >> 4 & 0xF, b = colour & 0xF;
    const u32 top = std::max({r, g, b});
    // The strongest component counts twice, and the sum is scaled into 8 to 15, so the result fits
    // four bits and black becomes 0x888. Example: 0xF840 gives (16 + 4) / 8 + 8 = 10, so 0xFAAA. A
    // second pass would brighten that to 0xFDDD, so a palette should be greyed once per load.
    const u32 level = (2 * top + (r + g + b - top)) / 8 + 8;
    return static_cast<u16>((colour & 0xF000) | level << 8 | level << 4 | level);
}

} // namespace
} // namespace presentation_pieces

void runEffectType13() {
    presentation_pieces::kPresentation13Table.jump(self8(EffectField::kObjectSubtype));
}

// The low word of D0 chooses the group, in steps of two like the variants: 0 is the countdown, 2
// the game over.
void dispatchEffect13Routine() {
    presentation_pieces::kEffect13GroupTable.jump(static_cast<s16>(gCpu.D0));
}

void greyOutPalettes() {
    constexpr u32 kBankBytes = 0x400;
    constexpr u32 kColoursPerPalette = 16;
    for (u32 bank = 0; bank < 4; ++bank) {
        const u32 mask = read32(workRamGlobal(WorkRamGlobals::kGreyMasks + static_cast<s32>(4 * bank)));
        // The first 0x400 bytes of palette RAM are skipped: mask 0 belongs to the block after
        // them. Each block holds 32 palettes of 16 two-byte colours.
        const BoardAddress palettes = boardAddress(kPaletteRamOffset + kBankBytes * (bank + 1));
        for (u32 palette = 0; palette < 32; ++palette) {
            if ((mask >> palette & 1u) == 0)
                continue;
            const BoardAddress colours = palettes + 2 * kColoursPerPalette * palette;
            // The colours are overwritten in place and no copy is kept, so getting them back means
            // loading the palettes again.
            for (u32 c = 0; c < kColoursPerPalette; ++c)
                write16(colours + 2 * c, presentation_pieces::greyOf(read16(colours + 2 * c)));
        }
    }
}

} // namespace board
