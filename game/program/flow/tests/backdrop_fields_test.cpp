/*
 * Pins the byte layout of the backdrop controller and its groups. Each row pairs a field's
 * constant with the offset and width expected of it; one test compares the two and the other looks
 * for overlaps. Both work from the same two tables, so a new field is covered once it has a row
 * here.
 */
#include "game/program/flow/screens/backdrop_controller.h"

#include "tests/support/field_layout.h"

#include <iterator>
#include <vector>

using namespace board;
using fieldlayout::Kind;
using fieldlayout::Row;

namespace {

// The controller's own bytes; the head's fields it uses are pinned with the object head.
const Row kControllerRows[] = {
    {"kActive", BackdropController::kActive, 0x00, 1, Kind::Field},
    {"kOnScreen", BackdropController::kOnScreen, 0x01, 1, Kind::Field},
    {"kSequence", BackdropController::kSequence, 0x02, 1, Kind::Field},
    {"kRoutine", BackdropController::kRoutine, 0x04, 1, Kind::Field},
    {"kStep", BackdropController::kStep, 0x05, 1, Kind::Field},
    {"kFamilyCode", BackdropController::kFamilyCode, 0x08, 1, Kind::Field},
    {"kSignal", BackdropController::kSignal, 0x0F, 1, Kind::Field},
    {"kIndex0", BackdropController::kIndex0, 0x10, 1, Kind::Field},
    {"kIndex1", BackdropController::kIndex1, 0x11, 1, Kind::Field},
    {"kDelay", BackdropController::kDelay, 0x12, 1, Kind::Field},
    {"kCounter", BackdropController::kCounter, 0x13, 1, Kind::Field},
    {"kGroups", BackdropController::kGroups, 0x20, BackdropGroup::kSize* BackdropController::kGroupCount,
     Kind::Field},
};

// These offsets count from the start of a group. Group n begins at kGroups + n * kSize, so kX of
// group 0 is byte 0x20 + 0x02 = 0x22 of the controller.
const Row kGroupRows[] = {
    {"kActive", BackdropGroup::kActive, 0x00, 1, Kind::Field},
    {"kNoWrap", BackdropGroup::kNoWrap, 0x01, 1, Kind::Field},
    {"kX", BackdropGroup::kX, 0x02, 2, Kind::Field},
    {"kY", BackdropGroup::kY, 0x04, 2, Kind::Field},
    {"kDuration", BackdropGroup::kDuration, 0x06, 1, Kind::Field},
    {"kControl", BackdropGroup::kControl, 0x07, 1, Kind::Field},
    {"kWord", BackdropGroup::kWord, 0x08, 2, Kind::Field},
    {"kStepAddress", BackdropGroup::kStepAddress, 0x0A, 4, Kind::Field},
    {"kDirection", BackdropGroup::kDirection, 0x0E, 1, Kind::Field},
    {"kSpeed", BackdropGroup::kSpeed, 0x0F, 1, Kind::Field},
};

TEST(BackdropFields, EveryFieldIsAtItsOffset) {
    fieldlayout::expectPinned(kControllerRows);
    fieldlayout::expectPinned(kGroupRows);
}

TEST(BackdropFields, NoTwoFieldsShareAByte) {
    fieldlayout::expectLaidOut(kControllerRows);
    fieldlayout::expectLaidOut(kGroupRows);
    // Groups lie kSize bytes apart, so a field reaching past kSize would run into the next group.
    // The last row ends at 0x0F + 1 = 0x10.
    for (const Row& row : kGroupRows)
        EXPECT_LE(row.offset + row.width, BackdropGroup::kSize) << row.name;
}

} // namespace
