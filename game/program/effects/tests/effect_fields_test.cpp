#include "game/program/effects/effect_object.h"

#include "game/program/base/tests/object_header_rows.h"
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
    // The head's fields, then the family's own.
    std::vector<Row> rows(std::begin(board::fieldrows::kObjectHeaderRows),
                          std::end(board::fieldrows::kObjectHeaderRows));
    rows.insert(rows.end(), std::begin(kEffectRows), std::end(kEffectRows));
    fieldlayout::expectLaidOut(rows);
    for (const Row& row : kEffectRows)
        EXPECT_LE(row.offset + row.width, kEffectObjectSize) << row.name;
}

} // namespace
