/*
 * Pins the byte layout of effect objects. Each row pairs a field constant with a literal offset, a
 * width and a kind, and the tests compare the two and look for clashes. The object has three
 * layers: the head, whose rows come from the shared object header table, the fields of the effect
 * family, and the bytes of one effect type. The first test checks offsets alone; the other two
 * join the layers into one list and check that no two plain fields claim the same byte and that
 * nothing runs past the object's end.
 */
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"

#include "game/program/base/tests/object_header_rows.h"
#include "tests/support/field_layout.h"

#include <vector>

using namespace board;
using fieldlayout::Kind;
using fieldlayout::Row;

namespace {

// Columns are the name, the constant, the offset it must have, its width in bytes and its kind.
// The offset is written out again as a literal, so that moving a constant fails here until the row
// is changed too. Field owns its bytes. Overlay is a second use of bytes that something else may
// hold: kAnchorX and kPaletteCounter both start at 0x50, and kRememberedX lies inside the four
// bytes of kHotspotList. Part names a piece of a wider field. A new field marked with the wrong
// kind either fails the clash check or escapes it.
const Row kEffectRows[] = {
    {"kSubState", EffectField::kSubState, 0x05, 1, Kind::Field},
    {"kShowDuringOverride", EffectField::kShowDuringOverride, 0x30, 1, Kind::Overlay},
    {"kFrameByte35", EffectField::kFrameByte35, 0x35, 1, Kind::Part},
    {"kParent", EffectField::kParent, 0x38, 2, Kind::Field},
    {"kFloorY", EffectField::kFloorY, 0x64, 2, Kind::Field},
    {"kSpawnVariant", EffectField::kSpawnVariant, 0x0A, 1, Kind::Field},
    {"kSpawnParameter", EffectField::kSpawnParameter, 0x3C, 1, Kind::Field},
    {"kFrameCode", EffectField::kFrameCode, 0x03, 1, Kind::Overlay},
    {"kWord26", EffectField::kWord26, 0x26, 2, Kind::Overlay},
    {"kHotspotList", EffectField::kHotspotList, 0x40, 4, Kind::Overlay},
    {"kRememberedX", EffectField::kRememberedX, 0x42, 2, Kind::Overlay},
    {"kAnchorX", EffectField::kAnchorX, 0x50, 2, Kind::Overlay},
    {"kPaletteCounter", EffectField::kPaletteCounter, 0x50, 1, Kind::Overlay},
    {"kPaletteControl", EffectField::kPaletteControl, 0x51, 1, Kind::Overlay},
    {"kAnchorY", EffectField::kAnchorY, 0x52, 2, Kind::Overlay},
    {"kPaletteStep", EffectField::kPaletteStep, 0x54, 1, Kind::Overlay},
    {"kSoundClass", EffectField::kSoundClass, 0x57, 1, Kind::Overlay},
    {"kKeptSlot5F", EffectField::kKeptSlot5F, 0x5F, 1, Kind::Overlay},
    {"kNoJitter", EffectField::kNoJitter, 0x67, 1, Kind::Overlay},
};

// Each type's own bytes, laid out over the head and the family's fields.
struct TypeRows {
    // A label for the trace, so that a failure names the effect type it belongs to.
    const char* type;
    // A vector because the types differ in how many rows they have, from one to several dozen.
    std::vector<Row> rows;
};

// Types reuse each other's bytes freely, since an object has one type at a time: 0x3A is a hold
// count in one and a spiral index in another. What a type must not do is claim a family field as
// its own, so uses of 0x3C are overlays, that byte being the family's kSpawnParameter. Some rows
// give a wide view of neighbours: kSequence at 0x3A, two bytes wide, covers kSequenceDelay and
// kSequenceIndex, so writing it sets both. In the scene cast, kStartPhase to kCuePhase2 are the
// four bytes of kPhases, and kCuePhase3 to kActorSlot those of kParameters.
const TypeRows kTypeRows[] = {
    {"tossed prop", {{"kHoldCount", TossedPropField::kHoldCount, 0x3A, 1, Kind::Field}}},
    {"hit spark",
     {{"kSoundColumn", HitSparkField::kSoundColumn, 0x3A, 1, Kind::Field},
      {"kFlashFrames", HitSparkField::kFlashFrames, 0x3B, 1, Kind::Field},
      {"kSoundAndFlash", HitSparkField::kSoundAndFlash, 0x3A, 2, Kind::Overlay}}},
    {"impact", {{"kAnimation", ImpactField::kAnimation, 0x3C, 1, Kind::Overlay}}},
    {"knock-out",
     {{"kIntensity", KnockOutField::kIntensity, 0x31, 1, Kind::Field},
      {"kSequenceDelay", KnockOutField::kSequenceDelay, 0x3A, 1, Kind::Field},
      {"kSequenceIndex", KnockOutField::kSequenceIndex, 0x3B, 1, Kind::Field},
      {"kSequence", KnockOutField::kSequence, 0x3A, 2, Kind::Overlay},
      {"kParticleLife", KnockOutField::kParticleLife, 0x3B, 1, Kind::Overlay},
      {"kStarterFacing", KnockOutField::kStarterFacing, 0x3C, 1, Kind::Overlay},
      {"kSequenceDone", KnockOutField::kSequenceDone, 0x3F, 1, Kind::Field}}},
    {"strength effect",
     {{"kNoFinalAnimation", StrengthEffectField::kNoFinalAnimation, 0x31, 1, Kind::Field},
      {"kSpiralIndex", StrengthEffectField::kSpiralIndex, 0x3A, 1, Kind::Field},
      {"kPhaseTimer", StrengthEffectField::kPhaseTimer, 0x3B, 1, Kind::Field},
      {"kGroupNumber", StrengthEffectField::kGroupNumber, 0x3C, 1, Kind::Overlay},
      {"kAnimation", StrengthEffectField::kAnimation, 0x3C, 1, Kind::Overlay}}},
    {"dizzy ring",
     {{"kRingMode", DizzyRingField::kRingMode, 0x0A, 1, Kind::Overlay},
      {"kRingNumber", DizzyRingField::kRingNumber, 0x31, 1, Kind::Field},
      {"kOwnerSlot", DizzyRingField::kOwnerSlot, 0x3B, 1, Kind::Field},
      {"kAngleStep", DizzyRingField::kAngleStep, 0x3C, 1, Kind::Overlay}}},
    {"body effect",
     {{"kOwnerSlot", BodyEffectField::kOwnerSlot, 0x3B, 1, Kind::Field},
      {"kVariant", BodyEffectField::kVariant, 0x3C, 1, Kind::Overlay}}},
    {"smoke puff",
     {{"kFramesRun", SmokePuffField::kFramesRun, 0x3A, 2, Kind::Field},
      {"kAnimation", SmokePuffField::kAnimation, 0x3C, 1, Kind::Overlay},
      {"kBaseX", SmokePuffField::kBaseX, 0x40, 4, Kind::Overlay},
      {"kBaseXWhole", SmokePuffField::kBaseXWhole, 0x42, 2, Kind::Overlay},
      {"kRiseSpeed", SmokePuffField::kRiseSpeed, 0x44, 4, Kind::Overlay},
      {"kSwing", SmokePuffField::kSwing, 0x48, 4, Kind::Overlay},
      {"kRiseAccel", SmokePuffField::kRiseAccel, 0x4C, 4, Kind::Overlay}}},
    {"dropped item", {{"kIndicator", DroppedItemField::kIndicator, 0x28, 2, Kind::Overlay}}},
    {"guest",
     {{"kAttachedObject", GuestEffectField::kAttachedObject, 0x2C, 2, Kind::Overlay},
      {"kShakeIndex", GuestEffectField::kShakeIndex, 0x3A, 2, Kind::Field},
      {"kHoverCountdown", GuestEffectField::kHoverCountdown, 0x3B, 1, Kind::Overlay},
      {"kShakeCentreX", GuestEffectField::kShakeCentreX, 0x42, 2, Kind::Overlay},
      {"kFirstFrame", GuestEffectField::kFirstFrame, 0x50, 4, Kind::Overlay},
      {"kPoseRows", GuestEffectField::kPoseRows, 0x54, 4, Kind::Overlay},
      {"kAnimationSet0", GuestEffectField::kAnimationSet0, 0x70, 4, Kind::Field},
      {"kAnimationSet1", GuestEffectField::kAnimationSet1, 0x74, 4, Kind::Field},
      {"kAnimationSet2", GuestEffectField::kAnimationSet2, 0x78, 4, Kind::Field},
      {"kAnimationSet3", GuestEffectField::kAnimationSet3, 0x7C, 4, Kind::Field}}},
    {"projectile trace", {{"kFirstStageLeft", ProjectileTraceField::kFirstStageLeft, 0x3A, 1, Kind::Field}}},
    {"trail copy",
     {{"kReplayDelay", TrailCopyField::kReplayDelay, 0x3B, 1, Kind::Field},
      {"kTrailNumber", TrailCopyField::kTrailNumber, 0x3C, 1, Kind::Overlay},
      {"kTrailIndex", TrailCopyField::kTrailIndex, 0x42, 2, Kind::Overlay},
      {"kKeptState", TrailCopyField::kKeptState, 0x44, 4, Kind::Overlay},
      {"kEndByte", TrailCopyField::kEndByte, 0x44, 4, Kind::Overlay}}},
    {"slot-14 prop", {{"kAnimation", SlotFourteenPropField::kAnimation, 0x3C, 1, Kind::Overlay}}},
    {"screen part",
     {{"kStepY", ScreenPartField::kStepY, 0x46, 2, Kind::Overlay},
      {"kTargetY", ScreenPartField::kTargetY, 0x48, 2, Kind::Overlay}}},
    {"pose screen",
     {{"kTargetX", PoseScreenField::kTargetX, 0x30, 2, Kind::Overlay},
      {"kVelXWhole", PoseScreenField::kVelXWhole, 0x42, 2, Kind::Overlay}}},
    {"scene cast",
     {{"kAttributeHigh", SceneCastField::kAttributeHigh, 0x19, 1, Kind::Overlay},
      {"kVelXWhole", SceneCastField::kVelXWhole, 0x42, 2, Kind::Overlay},
      {"kVelYWhole", SceneCastField::kVelYWhole, 0x46, 2, Kind::Overlay},
      {"kAccelXWhole", SceneCastField::kAccelXWhole, 0x4A, 2, Kind::Overlay},
      {"kAccelYWhole", SceneCastField::kAccelYWhole, 0x4E, 2, Kind::Overlay},
      {"kFirstParameter", SceneCastField::kFirstParameter, 0x70, 1, Kind::Field},
      {"kTargetX", SceneCastField::kTargetX, 0x72, 2, Kind::Field},
      {"kTargetY", SceneCastField::kTargetY, 0x74, 2, Kind::Field},
      {"kSecondParameter", SceneCastField::kSecondParameter, 0x76, 1, Kind::Field},
      {"kPhases", SceneCastField::kPhases, 0x78, 4, Kind::Field},
      {"kParameters", SceneCastField::kParameters, 0x7C, 4, Kind::Field},
      {"kStartPhase", SceneCastField::kStartPhase, 0x78, 1, Kind::Part},
      {"kEndPhase", SceneCastField::kEndPhase, 0x79, 1, Kind::Part},
      {"kCuePhase1", SceneCastField::kCuePhase1, 0x7A, 1, Kind::Part},
      {"kCuePhase2", SceneCastField::kCuePhase2, 0x7B, 1, Kind::Part},
      {"kCuePhase3", SceneCastField::kCuePhase3, 0x7C, 1, Kind::Part},
      {"kParameter7D", SceneCastField::kParameter7D, 0x7D, 1, Kind::Part},
      {"kParameter7E", SceneCastField::kParameter7E, 0x7E, 1, Kind::Part},
      {"kActorSlot", SceneCastField::kActorSlot, 0x7F, 1, Kind::Part},
      {"kStepTimer", SceneCastField::kStepTimer, 0x3A, 2, Kind::Field},
      {"kCountdown", SceneCastField::kCountdown, 0x3B, 1, Kind::Part},
      {"kTargetFlags", SceneCastField::kTargetFlags, 0x3C, 1, Kind::Overlay},
      {"kSwingLimitY", SceneCastField::kSwingLimitY, 0x50, 4, Kind::Field},
      {"kSwingLimitX", SceneCastField::kSwingLimitX, 0x54, 4, Kind::Field},
      {"kFrameBase", SceneCastField::kFrameBase, 0x60, 4, Kind::Field},
      {"kAttachmentTable", SceneCastField::kAttachmentTable, 0x6A, 4, Kind::Field},
      {"kTakenFacing", SceneCastField::kTakenFacing, 0x6A, 1, Kind::Overlay},
      {"kPartnerSignal", SceneCastField::kPartnerSignal, 0x67, 1, Kind::Overlay},
      {"kTrailIndex", SceneCastField::kTrailIndex, 0x5C, 4, Kind::Field},
      {"kTrailEntries", SceneCastField::kTrailEntries, 0x60, 4, Kind::Overlay}}},
    {"event overlay",
     {{"kCountdown", EventOverlayField::kCountdown, 0x3B, 1, Kind::Field},
      {"kLastEvent", EventOverlayField::kLastEvent, 0x3C, 1, Kind::Overlay}}},
};

// Compares constants with literals and nothing more; two fields at the same offset would pass here
// and are left to the tests below.
TEST(EffectFields, EveryFieldIsAtItsOffset) {
    fieldlayout::expectPinned(kEffectRows);
    for (const TypeRows& type : kTypeRows) {
        // The trace lasts for one pass of the loop, so each failure carries the name of its own
        // type.
        SCOPED_TRACE(type.type);
        fieldlayout::expectPinned(type.rows);
    }
}

// Each type is laid over head and family separately. Joining the types in one list would report
// clashes that cannot occur in an object: the tossed prop's kHoldCount and the hit spark's
// kSoundColumn are both plain fields at 0x3A.
TEST(EffectFields, EachTypesBytesShareNoByteWithTheFamilysFields) {
    for (const TypeRows& type : kTypeRows) {
        SCOPED_TRACE(type.type);
        // Built anew on each pass, so that one type's rows do not stay in the list for the next.
        std::vector<Row> rows(std::begin(board::fieldrows::kObjectHeaderRows),
                              std::end(board::fieldrows::kObjectHeaderRows));
        rows.insert(rows.end(), std::begin(kEffectRows), std::end(kEffectRows));
        rows.insert(rows.end(), type.rows.begin(), type.rows.end());
        // Needs the three layers together: a type's plain field on top of a head or family field
        // shows up only when both are in the list.
        fieldlayout::expectLaidOut(rows);
        // Offset plus width is the first byte after the field, so equality is allowed: kParameters
        // at 0x7C with width 4 ends at 0x80, and its last byte is 0x7F. Checking the offset alone
        // would miss a wide field that starts inside the object and ends outside it.
        for (const Row& row : type.rows)
            EXPECT_LE(row.offset + row.width, kEffectObjectSize) << row.name;
    }
}

// The same check without any type's rows. A clash between head and family would also fail the test
// above, once per type; here it appears once, which shows that the types are not the cause.
TEST(EffectFields, NoTwoFieldsShareAByte) {
    // The head's fields, then the family's own.
    std::vector<Row> rows(std::begin(board::fieldrows::kObjectHeaderRows),
                          std::end(board::fieldrows::kObjectHeaderRows));
    rows.insert(rows.end(), std::begin(kEffectRows), std::end(kEffectRows));
    fieldlayout::expectLaidOut(rows);
    // The head's rows are not measured against the size here; the loop covers the family's own
    // fields.
    for (const Row& row : kEffectRows)
        EXPECT_LE(row.offset + row.width, kEffectObjectSize) << row.name;
}

} // namespace
