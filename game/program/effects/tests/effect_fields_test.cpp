#include "game/program/effects/effect_object.h"

#include "tests/support/field_layout.h"

#include <vector>

using namespace board;
using fieldlayout::Kind;
using fieldlayout::Row;

namespace {

const Row kEffectRows[] = {
    {"kSubState", EffectField::kSubState, 0x05, 1, Kind::Field},
    {"kShowDuringOverride", EffectField::kShowDuringOverride, 0x30, 1, Kind::Overlay},
    {"kFrameByte35", EffectField::kFrameByte35, 0x35, 1, Kind::Part},
    {"kParent", EffectField::kParent, 0x38, 2, Kind::Field},
    {"kFloorY", EffectField::kFloorY, 0x64, 2, Kind::Field},
    {"kByte0A", EffectField::kByte0A, 0x0A, 1, Kind::Field},
    {"kByte31", EffectField::kByte31, 0x31, 1, Kind::Field},
    {"kByte3A", EffectField::kByte3A, 0x3A, 1, Kind::Field},
    {"kByte3B", EffectField::kByte3B, 0x3B, 1, Kind::Field},
    {"kByte3C", EffectField::kByte3C, 0x3C, 1, Kind::Field},
    {"kByte3F", EffectField::kByte3F, 0x3F, 1, Kind::Field},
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

TEST(EffectFields, EveryFieldIsAtItsOffset) {
    fieldlayout::expectPinned(kEffectRows);
}

TEST(EffectFields, NoTwoFieldsShareAByte) {
    // The head's fields as an effect object has them, then the family's own.
    std::vector<Row> rows = {
        {"kActive", ObjectHeader::kActive, 0x00, 1, Kind::Field},
        {"kOnScreen", ObjectHeader::kOnScreen, 0x01, 1, Kind::Field},
        {"kObjectType", ObjectHeader::kObjectType, 0x02, 1, Kind::Field},
        {"kObjectSubtype", ObjectHeader::kObjectSubtype, 0x03, 1, Kind::Field},
        {"kRoutine", ObjectHeader::kRoutine, 0x04, 1, Kind::Field},
        {"kFamilyCode", ObjectHeader::kFamilyCode, 0x08, 1, Kind::Field},
        {"kDisplayPriority", ObjectHeader::kDisplayPriority, 0x09, 1, Kind::Field},
        {"kFacing", ObjectHeader::kFacing, 0x0B, 1, Kind::Field},
        {"kPaletteMode", ObjectHeader::kPaletteMode, 0x0C, 1, Kind::Field},
        {"kPaletteNumber", ObjectHeader::kPaletteNumber, 0x0D, 1, Kind::Field},
        {"kCoordinateFrame", ObjectHeader::kCoordinateFrame, 0x0E, 1, Kind::Field},
        {"kStageYFlag", ObjectHeader::kStageYFlag, 0x0F, 1, Kind::Field},
        {"kPosX", ObjectHeader::kPosX, 0x10, 4, Kind::Field},
        {"kX", ObjectHeader::kX, 0x12, 2, Kind::Part},
        {"kPosY", ObjectHeader::kPosY, 0x14, 4, Kind::Field},
        {"kY", ObjectHeader::kY, 0x16, 2, Kind::Part},
        {"kSpriteAttributeOr", ObjectHeader::kSpriteAttributeOr, 0x18, 2, Kind::Field},
        {"kSpriteAttributeOr2", ObjectHeader::kSpriteAttributeOr2, 0x1A, 2, Kind::Field},
        {"kFramePointer", ObjectHeader::kFramePointer, 0x1C, 4, Kind::Field},
        {"kRowIndex", ObjectHeader::kRowIndex, 0x26, 2, Kind::Field},
        {"kCompanion0", ObjectHeader::kCompanion0, 0x28, 4, Kind::Field},
        {"kCompanion1", ObjectHeader::kCompanion1, 0x2C, 4, Kind::Field},
        {"kFamilyFlag", ObjectHeader::kFamilyFlag, 0x30, 1, Kind::Field},
        {"kFrameTimer", ObjectHeader::kFrameTimer, 0x32, 1, Kind::Field},
        {"kAnimationEnded", ObjectHeader::kAnimationEnded, 0x33, 1, Kind::Field},
        {"kFrameWord", ObjectHeader::kFrameWord, 0x34, 2, Kind::Field},
        {"kOwner", ObjectHeader::kOwner, 0x36, 2, Kind::Field},
        {"kVelX", ObjectHeader::kVelX, 0x40, 4, Kind::Field},
        {"kVelY", ObjectHeader::kVelY, 0x44, 4, Kind::Field},
        {"kAccelX", ObjectHeader::kAccelX, 0x48, 4, Kind::Field},
        {"kAccelY", ObjectHeader::kAccelY, 0x4C, 4, Kind::Field},
        {"kPlayerSide", ObjectHeader::kPlayerSide, 0x59, 1, Kind::Field},
    };
    rows.insert(rows.end(), std::begin(kEffectRows), std::end(kEffectRows));
    fieldlayout::expectLaidOut(rows);
    for (const Row& row : kEffectRows)
        EXPECT_LE(row.offset + row.width, kEffectObjectSize) << row.name;
}

} // namespace
