/*
 * Pairs the ObjectHeader offset constants with the literal offsets and byte widths they must have,
 * so a constant that moves no longer agrees with its row. The table holds data only; a test that
 * includes it supplies the checking and adds its own rows. Being inline, the array is one object
 * however many test sources include the header.
 */
#pragma once

// The rows of the object head, which every family's table test lays out under its own fields.

#include "game/program/base/object_records.h"

#include "tests/support/field_layout.h"

namespace board::fieldrows {

// A row holds the constant's name, the constant itself, its expected offset, its width in bytes
// and its kind. Rows rise by offset, and Field rows do not overlap one another. A Part row names
// bytes inside the Field just above it: kPosX covers 0x10 to 0x13, and kX is its last two bytes at
// 0x12. Offsets without a row, such as 0x20 to 0x25, are simply not described here. When a
// constant is changed on purpose, the literal beside it has to change too, since the two are
// written independently.
inline const fieldlayout::Row kObjectHeaderRows[] = {
    {"kActive", ObjectHeader::kActive, 0x00, 1, fieldlayout::Kind::Field},
    {"kOnScreen", ObjectHeader::kOnScreen, 0x01, 1, fieldlayout::Kind::Field},
    {"kObjectType", ObjectHeader::kObjectType, 0x02, 1, fieldlayout::Kind::Field},
    {"kObjectSubtype", ObjectHeader::kObjectSubtype, 0x03, 1, fieldlayout::Kind::Field},
    {"kRoutine", ObjectHeader::kRoutine, 0x04, 1, fieldlayout::Kind::Field},
    {"kFamilyCode", ObjectHeader::kFamilyCode, 0x08, 1, fieldlayout::Kind::Field},
    {"kDisplayPriority", ObjectHeader::kDisplayPriority, 0x09, 1, fieldlayout::Kind::Field},
    {"kFacing", ObjectHeader::kFacing, 0x0B, 1, fieldlayout::Kind::Field},
    {"kPaletteMode", ObjectHeader::kPaletteMode, 0x0C, 1, fieldlayout::Kind::Field},
    {"kPaletteNumber", ObjectHeader::kPaletteNumber, 0x0D, 1, fieldlayout::Kind::Field},
    {"kCoordinateFrame", ObjectHeader::kCoordinateFrame, 0x0E, 1, fieldlayout::Kind::Field},
    {"kStageYFlag", ObjectHeader::kStageYFlag, 0x0F, 1, fieldlayout::Kind::Field},
    {"kPosX", ObjectHeader::kPosX, 0x10, 4, fieldlayout::Kind::Field},
    {"kX", ObjectHeader::kX, 0x12, 2, fieldlayout::Kind::Part},
    {"kPosY", ObjectHeader::kPosY, 0x14, 4, fieldlayout::Kind::Field},
    {"kY", ObjectHeader::kY, 0x16, 2, fieldlayout::Kind::Part},
    {"kSpriteAttributeOr", ObjectHeader::kSpriteAttributeOr, 0x18, 2, fieldlayout::Kind::Field},
    {"kSpriteAttributeOr2", ObjectHeader::kSpriteAttributeOr2, 0x1A, 2, fieldlayout::Kind::Field},
    {"kFramePointer", ObjectHeader::kFramePointer, 0x1C, 4, fieldlayout::Kind::Field},
    {"kRowIndex", ObjectHeader::kRowIndex, 0x26, 2, fieldlayout::Kind::Field},
    {"kCompanion0", ObjectHeader::kCompanion0, 0x28, 4, fieldlayout::Kind::Field},
    {"kCompanion0B", ObjectHeader::kCompanion0B, 0x2A, 2, fieldlayout::Kind::Part},
    {"kCompanion1", ObjectHeader::kCompanion1, 0x2C, 4, fieldlayout::Kind::Field},
    {"kCompanion1B", ObjectHeader::kCompanion1B, 0x2E, 2, fieldlayout::Kind::Part},
    {"kFamilyFlag", ObjectHeader::kFamilyFlag, 0x30, 1, fieldlayout::Kind::Field},
    {"kFrameTimer", ObjectHeader::kFrameTimer, 0x32, 1, fieldlayout::Kind::Field},
    {"kAnimationEnded", ObjectHeader::kAnimationEnded, 0x33, 1, fieldlayout::Kind::Field},
    {"kFrameWord", ObjectHeader::kFrameWord, 0x34, 2, fieldlayout::Kind::Field},
    {"kOwner", ObjectHeader::kOwner, 0x36, 2, fieldlayout::Kind::Field},
    {"kVelX", ObjectHeader::kVelX, 0x40, 4, fieldlayout::Kind::Field},
    {"kVelY", ObjectHeader::kVelY, 0x44, 4, fieldlayout::Kind::Field},
    {"kAccelX", ObjectHeader::kAccelX, 0x48, 4, fieldlayout::Kind::Field},
    {"kAccelY", ObjectHeader::kAccelY, 0x4C, 4, fieldlayout::Kind::Field},
    {"kPlayerSide", ObjectHeader::kPlayerSide, 0x59, 1, fieldlayout::Kind::Field},
};

} // namespace board::fieldrows
