#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/ending/ending_local.h"

#include "game/program/base/tests/object_header_rows.h"
#include "tests/support/field_layout.h"

#include <iterator>
#include <span>
#include <vector>

using namespace board;
using fieldlayout::Kind;
using fieldlayout::Row;

namespace {

const Row kFightBarRows[] = {
    {"kSubState", fightbars::FightBarField::kSubState, 0x05, 1, Kind::Field},
    {"kLong20", fightbars::FightBarField::kLong20, 0x20, 4, Kind::Field},
    {"kWord24", fightbars::FightBarField::kWord24, 0x24, 2, Kind::Field},
};

const Row kMessageSignRows[] = {
    {"kLong20", MessageSignField::kLong20, 0x20, 4, Kind::Field},
    {"kWord24", MessageSignField::kWord24, 0x24, 2, Kind::Field},
    {"kBlink", MessageSignField::kBlink, 0x31, 1, Kind::Field},
    {"kBlinkPhase", MessageSignField::kBlinkPhase, 0x3A, 1, Kind::Field},
    {"kBlinkCount", MessageSignField::kBlinkCount, 0x3B, 1, Kind::Field},
    {"kMessage", MessageSignField::kMessage, 0x3C, 1, Kind::Field},
    {"kSignFrame", MessageSignField::kSignFrame, 0x80, 2, Kind::Field},
    {"kSignFrameReserved", MessageSignField::kSignFrameReserved, 0x82, 2, Kind::Field},
    {"kSignFrameCount", MessageSignField::kSignFrameCount, 0x84, 2, Kind::Field},
    {"kSignPieces", MessageSignField::kSignPieces, 0x86, 8, Kind::Field},
};

const Row kMessageWindowRows[] = {
    {"kSubState", MessageWindowField::kSubState, 0x05, 1, Kind::Field},
    {"kTimer", MessageWindowField::kTimer, 0x32, 1, Kind::Overlay},
    {"kText", MessageWindowField::kText, 0x36, 4, Kind::Overlay},
    {"kPeriod", MessageWindowField::kPeriod, 0x3A, 1, Kind::Field},
    {"kDelay", MessageWindowField::kDelay, 0x3B, 1, Kind::Field},
    {"kWindowFrame", MessageWindowField::kWindowFrame, 0x40, 2, Kind::Overlay},
    {"kGlyphCount", MessageWindowField::kGlyphCount, 0x42, 2, Kind::Overlay},
    {"kLastShown", MessageWindowField::kLastShown, 0x44, 2, Kind::Overlay},
    {"kAttribute", MessageWindowField::kAttribute, 0x46, 2, Kind::Overlay},
    {"kOffsetList", MessageWindowField::kOffsetList, 0x48, 4, Kind::Overlay},
    {"kTiles", MessageWindowField::kTiles, 0x4C, 2, Kind::Overlay},
    {"kPositions", MessageWindowField::kPositions, 0xE0, 4, Kind::Field},
};

const Row kSceneCastEntryRows[] = {
    {"kType", ending::SceneCastEntry::kType, 0x00, 1, Kind::Field},
    {"kSubtype", ending::SceneCastEntry::kSubtype, 0x01, 1, Kind::Field},
    {"kFacing", ending::SceneCastEntry::kFacing, 0x02, 1, Kind::Field},
    {"kFirstParameter", ending::SceneCastEntry::kFirstParameter, 0x03, 1, Kind::Field},
    {"kAttributeHigh", ending::SceneCastEntry::kAttributeHigh, 0x04, 1, Kind::Field},
    {"kDisplayPriority", ending::SceneCastEntry::kDisplayPriority, 0x05, 1, Kind::Field},
    {"kPaletteNumber", ending::SceneCastEntry::kPaletteNumber, 0x06, 1, Kind::Field},
    {"kSecondParameter", ending::SceneCastEntry::kSecondParameter, 0x07, 1, Kind::Field},
    {"kX", ending::SceneCastEntry::kX, 0x08, 2, Kind::Field},
    {"kY", ending::SceneCastEntry::kY, 0x0A, 2, Kind::Field},
    {"kTargetX", ending::SceneCastEntry::kTargetX, 0x0C, 2, Kind::Field},
    {"kTargetY", ending::SceneCastEntry::kTargetY, 0x0E, 2, Kind::Field},
    {"kVelX", ending::SceneCastEntry::kVelX, 0x10, 2, Kind::Field},
    {"kVelY", ending::SceneCastEntry::kVelY, 0x12, 2, Kind::Field},
    {"kAccelX", ending::SceneCastEntry::kAccelX, 0x14, 2, Kind::Field},
    {"kAccelY", ending::SceneCastEntry::kAccelY, 0x16, 2, Kind::Field},
    {"kPhases", ending::SceneCastEntry::kPhases, 0x18, 4, Kind::Field},
    {"kParameters", ending::SceneCastEntry::kParameters, 0x1C, 4, Kind::Field},
};

// A large object's rows: the head's, then its own.
std::vector<Row> withHeader(std::span<const Row> own) {
    std::vector<Row> rows(std::begin(fieldrows::kObjectHeaderRows), std::end(fieldrows::kObjectHeaderRows));
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

TEST(FlowRecordFields, EveryFieldIsAtItsOffset) {
    fieldlayout::expectPinned(kFightBarRows);
    fieldlayout::expectPinned(kMessageSignRows);
    fieldlayout::expectPinned(kMessageWindowRows);
    fieldlayout::expectPinned(kSceneCastEntryRows);
}

TEST(FlowRecordFields, NoTwoFieldsOfARecordShareAByte) {
    fieldlayout::expectLaidOut(withHeader(kFightBarRows));
    fieldlayout::expectLaidOut(withHeader(kMessageSignRows));
    fieldlayout::expectLaidOut(withHeader(kMessageWindowRows));
    fieldlayout::expectLaidOut(kSceneCastEntryRows);
    for (const Row& row : kSceneCastEntryRows)
        EXPECT_LE(row.offset + row.width, ending::SceneCastEntry::kSize) << row.name;
    for (std::span<const Row> rows :
         {std::span<const Row>(kFightBarRows), std::span<const Row>(kMessageSignRows),
          std::span<const Row>(kMessageWindowRows)})
        for (const Row& row : rows)
            EXPECT_LE(row.offset + row.width, kLargeObjectSize) << row.name;
}

} // namespace
