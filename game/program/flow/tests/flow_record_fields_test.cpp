/*
 * Checks where the fields of the flow code's records lie in memory. Each table sets a field
 * constant beside a literal offset, a width in bytes and a Kind, so moving a field means changing
 * both the constant and its row. The first test hands each table alone to expectPinned. The second
 * hands expectLaidOut whole records, which withHeader and withBar build by putting the rows of the
 * object head, and for bars the shared bar rows, before the record's own. It then checks that no
 * row runs past the end of its record. The tables are constant and the tests share no other state,
 * so their order does not matter.
 */
#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/ending/ending_local.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/screens/ranking.h"

#include "game/program/base/tests/object_header_rows.h"
#include "tests/support/field_layout.h"

#include <iterator>
#include <span>
#include <vector>

using namespace board;
using fieldlayout::Kind;
using fieldlayout::Row;

namespace {

// These rows are shared by the bars: withBar puts them under each bar's own table, so a field
// listed here must not be listed again there. kLong20 takes 0x20 to 0x23 and kWord24 follows
// directly at 0x24, which leaves 0x26 as the first byte after them.
const Row kFightBarRows[] = {
    {"kSubState", fightbars::FightBarField::kSubState, 0x05, 1, Kind::Field},
    {"kLong20", fightbars::FightBarField::kLong20, 0x20, 4, Kind::Field},
    {"kWord24", fightbars::FightBarField::kWord24, 0x24, 2, Kind::Field},
};

// The width covers one 8-byte entry at the start of each block, not the whole block.
// kRoundEntriesA at 0x7E and kRoundEntriesB at 0xC6 are 0x48 bytes apart, room for nine entries,
// and another 0x48 leads to kPanel at 0x10E. kScoreA and kScoreB are 0x38 apart, room for seven,
// and 0x15E + 0x38 gives kTagA at 0x196. Moving one block therefore means checking the distance to
// the next by hand. kFrame ends at 0x46, exactly where kPieces begins.
const Row kScoreBarRows[] = {
    {"kMarkState", fightbars::ScoreBarField::kMarkState, 0x06, 1, Kind::Field},
    {"kLeadingDigit", fightbars::ScoreBarField::kLeadingDigit, 0x28, 1, Kind::Overlay},
    {"kMarksChanged", fightbars::ScoreBarField::kMarksChanged, 0x2A, 1, Kind::Overlay},
    {"kFrame", fightbars::ScoreBarField::kFrame, 0x40, 6, Kind::Overlay},
    {"kPieces", fightbars::ScoreBarField::kPieces, 0x46, 8, Kind::Overlay},
    {"kRoundEntriesA", fightbars::ScoreBarField::kRoundEntriesA, 0x7E, 8, Kind::Field},
    {"kRoundEntriesB", fightbars::ScoreBarField::kRoundEntriesB, 0xC6, 8, Kind::Field},
    {"kPanel", fightbars::ScoreBarField::kPanel, 0x10E, 8, Kind::Field},
    {"kScoreA", fightbars::ScoreBarField::kScoreA, 0x126, 8, Kind::Field},
    {"kScoreB", fightbars::ScoreBarField::kScoreB, 0x15E, 8, Kind::Field},
    {"kTagA", fightbars::ScoreBarField::kTagA, 0x196, 8, Kind::Field},
    {"kTagB", fightbars::ScoreBarField::kTagB, 0x19E, 8, Kind::Field},
};

// Step and count bytes lie in adjacent pairs: 0x3A and 0x3B, 0x46 and 0x47, 0x4A and 0x4B. kFrame
// is at 0x50 here and not at 0x40 as in the score and vitality bars, because 0x40 to 0x4B hold
// this gauge's own bytes. Code that works on a bar's frame can't assume one offset for all bars.
const Row kComboGaugeRows[] = {
    {"kShownLeft", fightbars::ComboGaugeField::kShownLeft, 0x28, 2, Kind::Overlay},
    {"kKind", fightbars::ComboGaugeField::kKind, 0x2C, 1, Kind::Overlay},
    {"kLevelLeft", fightbars::ComboGaugeField::kLevelLeft, 0x2E, 1, Kind::Overlay},
    {"kStep4", fightbars::ComboGaugeField::kStep4, 0x3A, 1, Kind::Field},
    {"kCount4", fightbars::ComboGaugeField::kCount4, 0x3B, 1, Kind::Field},
    {"kFullRight", fightbars::ComboGaugeField::kFullRight, 0x40, 1, Kind::Overlay},
    {"kActiveRight", fightbars::ComboGaugeField::kActiveRight, 0x42, 1, Kind::Overlay},
    {"kToggle", fightbars::ComboGaugeField::kToggle, 0x44, 1, Kind::Overlay},
    {"kToggleCount", fightbars::ComboGaugeField::kToggleCount, 0x45, 1, Kind::Overlay},
    {"kStep3", fightbars::ComboGaugeField::kStep3, 0x46, 1, Kind::Overlay},
    {"kCount3", fightbars::ComboGaugeField::kCount3, 0x47, 1, Kind::Overlay},
    {"kStep2", fightbars::ComboGaugeField::kStep2, 0x4A, 1, Kind::Overlay},
    {"kCount2", fightbars::ComboGaugeField::kCount2, 0x4B, 1, Kind::Overlay},
    {"kFrame", fightbars::ComboGaugeField::kFrame, 0x50, 6, Kind::Field},
    {"kCentre", fightbars::ComboGaugeField::kCentre, 0x176, 8, Kind::Field},
};

// From kFrame at 0x40 up to kFramePieces the fields follow without a gap: six bytes of frame, then
// 8-byte entries at 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E and 0x76. The four layers start 0x48 bytes
// apart, at 0x96, 0xDE, 0x126 and 0x16E, and one more step of 0x48 gives kExtraFace at 0x1B6.
// kExtraName ends at 0x1C6, the highest end in these tables, so it sets the smallest value
// kLargeObjectSize can have here.
const Row kVitalityBarRows[] = {
    {"kLeftShown", fightbars::VitalityBarField::kLeftShown, 0x28, 2, Kind::Overlay},
    {"kLeftTrail", fightbars::VitalityBarField::kLeftTrail, 0x2A, 2, Kind::Overlay},
    {"kRightShown", fightbars::VitalityBarField::kRightShown, 0x2C, 2, Kind::Overlay},
    {"kRightTrail", fightbars::VitalityBarField::kRightTrail, 0x2E, 2, Kind::Overlay},
    {"kModeCopy", fightbars::VitalityBarField::kModeCopy, 0x31, 1, Kind::Field},
    {"kShownMember", fightbars::VitalityBarField::kShownMember, 0x34, 2, Kind::Overlay},
    {"kWord3A", fightbars::VitalityBarField::kWord3A, 0x3A, 2, Kind::Field},
    {"kFrame", fightbars::VitalityBarField::kFrame, 0x40, 6, Kind::Overlay},
    {"kFaceLeft", fightbars::VitalityBarField::kFaceLeft, 0x46, 8, Kind::Overlay},
    {"kFaceRight", fightbars::VitalityBarField::kFaceRight, 0x4E, 8, Kind::Overlay},
    {"kNameLeft", fightbars::VitalityBarField::kNameLeft, 0x56, 8, Kind::Overlay},
    {"kNameRight", fightbars::VitalityBarField::kNameRight, 0x5E, 8, Kind::Field},
    {"kTimerTens", fightbars::VitalityBarField::kTimerTens, 0x66, 8, Kind::Field},
    {"kTimerUnits", fightbars::VitalityBarField::kTimerUnits, 0x6E, 8, Kind::Field},
    {"kFramePieces", fightbars::VitalityBarField::kFramePieces, 0x76, 8, Kind::Field},
    {"kLeftTrailLayer", fightbars::VitalityBarField::kLeftTrailLayer, 0x96, 8, Kind::Field},
    {"kLeftVitalityLayer", fightbars::VitalityBarField::kLeftVitalityLayer, 0xDE, 8, Kind::Field},
    {"kRightTrailLayer", fightbars::VitalityBarField::kRightTrailLayer, 0x126, 8, Kind::Field},
    {"kRightVitalityLayer", fightbars::VitalityBarField::kRightVitalityLayer, 0x16E, 8, Kind::Field},
    {"kExtraFace", fightbars::VitalityBarField::kExtraFace, 0x1B6, 8, Kind::Field},
    {"kExtraName", fightbars::VitalityBarField::kExtraName, 0x1BE, 8, Kind::Field},
};

// The bytes from 0x28 to 0x2B are four single-byte fields here, while the vitality bar keeps two
// words in the same place. An offset therefore has a meaning only together with the type of the
// object. The rows are not sorted by offset: the shrink pair at 0x3A comes after 0x4B.
const Row kLengthGaugeRows[] = {
    {"kFlashCopy", fightbars::LengthGaugeField::kFlashCopy, 0x07, 1, Kind::Field},
    {"kLengthLeft", fightbars::LengthGaugeField::kLengthLeft, 0x28, 1, Kind::Overlay},
    {"kUsedLeft", fightbars::LengthGaugeField::kUsedLeft, 0x29, 1, Kind::Overlay},
    {"kLengthRight", fightbars::LengthGaugeField::kLengthRight, 0x2A, 1, Kind::Overlay},
    {"kUsedRight", fightbars::LengthGaugeField::kUsedRight, 0x2B, 1, Kind::Overlay},
    {"kFlashCountRight", fightbars::LengthGaugeField::kFlashCountRight, 0x40, 1, Kind::Overlay},
    {"kLastTriggerRight", fightbars::LengthGaugeField::kLastTriggerRight, 0x41, 1, Kind::Overlay},
    {"kFlashCountLeft", fightbars::LengthGaugeField::kFlashCountLeft, 0x42, 1, Kind::Overlay},
    {"kLastTriggerLeft", fightbars::LengthGaugeField::kLastTriggerLeft, 0x43, 1, Kind::Overlay},
    {"kWarningRight", fightbars::LengthGaugeField::kWarningRight, 0x4A, 1, Kind::Overlay},
    {"kWarningLeft", fightbars::LengthGaugeField::kWarningLeft, 0x4B, 1, Kind::Overlay},
    {"kShrinkStep", fightbars::LengthGaugeField::kShrinkStep, 0x3A, 1, Kind::Field},
    {"kShrinkCount", fightbars::LengthGaugeField::kShrinkCount, 0x3B, 1, Kind::Field},
    {"kFrame", fightbars::LengthGaugeField::kFrame, 0x50, 6, Kind::Field},
};

// This record lists kSubState itself because it is laid over the head alone, without the shared
// bar rows. Its frame starts as far up as 0x100 and takes six bytes, so kPieceOffsets follows at
// 0x106 and, four bytes later, kPieceTiles at 0x10A. The tile rows are two bytes wide, the size of
// one tile word, although the next block starts further on: kLetterTiles at 0x166 is 0x18 bytes
// before kValueTiles at 0x17E.
const Row kRankingRowRows[] = {
    {"kSubState", RankingRowField::kSubState, 0x05, 1, Kind::Field},
    {"kRank", RankingRowField::kRank, 0x0A, 1, Kind::Field},
    {"kSlide", RankingRowField::kSlide, 0x3B, 1, Kind::Field},
    {"kSlideSpeed", RankingRowField::kSlideSpeed, 0x42, 2, Kind::Overlay},
    {"kNewEntry", RankingRowField::kNewEntry, 0x59, 1, Kind::Overlay},
    {"kFrame", RankingRowField::kFrame, 0x100, 6, Kind::Field},
    {"kPieceOffsets", RankingRowField::kPieceOffsets, 0x106, 4, Kind::Field},
    {"kPieceTiles", RankingRowField::kPieceTiles, 0x10A, 2, Kind::Field},
    {"kRankTiles", RankingRowField::kRankTiles, 0x15A, 2, Kind::Field},
    {"kLetterTiles", RankingRowField::kLetterTiles, 0x166, 2, Kind::Field},
    {"kValueTiles", RankingRowField::kValueTiles, 0x17E, 2, Kind::Field},
    {"kNameTile", RankingRowField::kNameTile, 0x19A, 2, Kind::Field},
};

// kColumnFrameKind fills 0x50 and 0x51, so the four bytes of kColumnRow start at 0x52, an even
// address but not a multiple of four.
const Row kStaffRollColumnRows[] = {
    {"kColumnPartner", StaffRollColumnField::kColumnPartner, 0x36, 2, Kind::Overlay},
    {"kColumnSpeed", StaffRollColumnField::kColumnSpeed, 0x40, 4, Kind::Overlay},
    {"kColumnFrameKind", StaffRollColumnField::kColumnFrameKind, 0x50, 2, Kind::Field},
    {"kColumnRow", StaffRollColumnField::kColumnRow, 0x52, 4, Kind::Field},
};

// The frame is listed as three separate words at 0x22, 0x24 and 0x26 with the pieces right after
// it at 0x28. Together the words make the same six bytes that other tables give as a single kFrame
// row of width 6.
const Row kCreditMessagesRows[] = {
    {"kCreditFrame", CreditMessagesField::kCreditFrame, 0x22, 2, Kind::Field},
    {"kCreditFrameReserved", CreditMessagesField::kCreditFrameReserved, 0x24, 2, Kind::Field},
    {"kCreditFrameCount", CreditMessagesField::kCreditFrameCount, 0x26, 2, Kind::Overlay},
    {"kCreditPieces", CreditMessagesField::kCreditPieces, 0x28, 8, Kind::Overlay},
};

// Two adjacent bytes, both of kind Field. This table is checked on its own, without the rows of
// the object head and without the large object size limit.
const Row kPaletteFadeTaskRows[] = {
    {"kFramesPerStep", PaletteFadeTask::kFramesPerStep, 0x12, 1, Kind::Field},
    {"kStepIndex", PaletteFadeTask::kStepIndex, 0x13, 1, Kind::Field},
};

// kLong20 and kWord24 have the same offsets as in the shared bar rows but are repeated here, since
// a message sign goes through withHeader and not withBar. The frame words at 0x80, 0x82 and 0x84
// lead straight to the pieces at 0x86, the same arrangement as in the credit messages.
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

// From kWindowFrame at 0x40 the fields are packed up to kTiles at 0x4C: four words, a four-byte
// value at 0x48, then the first tile word. Only that first word is described, so the check can't
// tell how far the tiles reach towards kPositions at 0xE0. A longer text has to be measured
// against that distance, 0x94 bytes.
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

// The rows cover the record without a gap: eight single bytes, eight words from 0x08 to 0x17, then
// two four-byte fields. The last one ends at 0x1C + 4 = 0x20, so kSize must be at least 32. This
// record has its own layout from byte 0 and is checked without the object head.
const Row kSceneActorRecordRows[] = {
    {"kType", ending::SceneActorRecord::kType, 0x00, 1, Kind::Field},
    {"kSubtype", ending::SceneActorRecord::kSubtype, 0x01, 1, Kind::Field},
    {"kFacing", ending::SceneActorRecord::kFacing, 0x02, 1, Kind::Field},
    {"kFirstParameter", ending::SceneActorRecord::kFirstParameter, 0x03, 1, Kind::Field},
    {"kAttributeHigh", ending::SceneActorRecord::kAttributeHigh, 0x04, 1, Kind::Field},
    {"kDisplayPriority", ending::SceneActorRecord::kDisplayPriority, 0x05, 1, Kind::Field},
    {"kPaletteNumber", ending::SceneActorRecord::kPaletteNumber, 0x06, 1, Kind::Field},
    {"kSecondParameter", ending::SceneActorRecord::kSecondParameter, 0x07, 1, Kind::Field},
    {"kX", ending::SceneActorRecord::kX, 0x08, 2, Kind::Field},
    {"kY", ending::SceneActorRecord::kY, 0x0A, 2, Kind::Field},
    {"kTargetX", ending::SceneActorRecord::kTargetX, 0x0C, 2, Kind::Field},
    {"kTargetY", ending::SceneActorRecord::kTargetY, 0x0E, 2, Kind::Field},
    {"kVelX", ending::SceneActorRecord::kVelX, 0x10, 2, Kind::Field},
    {"kVelY", ending::SceneActorRecord::kVelY, 0x12, 2, Kind::Field},
    {"kAccelX", ending::SceneActorRecord::kAccelX, 0x14, 2, Kind::Field},
    {"kAccelY", ending::SceneActorRecord::kAccelY, 0x16, 2, Kind::Field},
    {"kPhases", ending::SceneActorRecord::kPhases, 0x18, 4, Kind::Field},
    {"kParameters", ending::SceneActorRecord::kParameters, 0x1C, 4, Kind::Field},
};

// A large object's rows: the head's, then its own.
std::vector<Row> withHeader(std::span<const Row> own) {
    // Copied into a new vector, because the head's rows are a constant array shared by all the
    // records and the own rows have to be appended to them.
    std::vector<Row> rows(std::begin(fieldrows::kObjectHeaderRows), std::end(fieldrows::kObjectHeaderRows));
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// A bar's own fields over the shared ones and the head.
std::vector<Row> withBar(std::span<const Row> own) {
    // The array converts to a span, so the shared bar rows are treated as the own rows of a plain
    // large object. The result holds the head first, then the shared rows, then those of the bar
    // in question.
    std::vector<Row> rows = withHeader(kFightBarRows);
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// The tables go in as they are, without the head, since a constant's offset doesn't depend on the
// other rows of its record. A new table has to be added here and in the layout test as well, as
// neither finds tables by itself.
TEST(FlowRecordFields, EveryFieldIsAtItsOffset) {
    fieldlayout::expectPinned(kFightBarRows);
    fieldlayout::expectPinned(kScoreBarRows);
    fieldlayout::expectPinned(kComboGaugeRows);
    fieldlayout::expectPinned(kVitalityBarRows);
    fieldlayout::expectPinned(kLengthGaugeRows);
    fieldlayout::expectPinned(kRankingRowRows);
    fieldlayout::expectPinned(kStaffRollColumnRows);
    fieldlayout::expectPinned(kCreditMessagesRows);
    fieldlayout::expectPinned(kPaletteFadeTaskRows);
    fieldlayout::expectPinned(kMessageSignRows);
    fieldlayout::expectPinned(kMessageWindowRows);
    fieldlayout::expectPinned(kSceneActorRecordRows);
}

// Overlaps can only show up when all the rows of one record are in the same list, so the tables
// are joined before the call. Tables of different records must not be joined: the score bar and
// the length gauge, for example, both use 0x28.
TEST(FlowRecordFields, NoTwoFieldsOfARecordShareAByte) {
    // The shared bar rows are also checked directly over the head, so a clash between those two
    // appears by itself and not only inside the four bar checks.
    fieldlayout::expectLaidOut(withHeader(kFightBarRows));
    fieldlayout::expectLaidOut(withBar(kScoreBarRows));
    fieldlayout::expectLaidOut(withBar(kComboGaugeRows));
    fieldlayout::expectLaidOut(withBar(kVitalityBarRows));
    fieldlayout::expectLaidOut(withBar(kLengthGaugeRows));
    fieldlayout::expectLaidOut(withHeader(kRankingRowRows));
    fieldlayout::expectLaidOut(withHeader(kStaffRollColumnRows));
    fieldlayout::expectLaidOut(withHeader(kCreditMessagesRows));
    fieldlayout::expectLaidOut(withHeader(kMessageSignRows));
    fieldlayout::expectLaidOut(withHeader(kMessageWindowRows));
    // These two records are passed without withHeader. Adding the head's rows would set the scene
    // actor's fields from byte 0 on against bytes that this record uses for itself.
    fieldlayout::expectLaidOut(kSceneActorRecordRows);
    fieldlayout::expectLaidOut(kPaletteFadeTaskRows);
    // Offset plus width is the first byte after the field, so being equal to kSize is allowed:
    // kParameters gives 0x1C + 4 = 0x20. The row's name is printed because the loop would
    // otherwise not show which field failed.
    for (const Row& row : kSceneActorRecordRows)
        EXPECT_LE(row.offset + row.width, ending::SceneActorRecord::kSize) << row.name;
    // The tables have different lengths and so different array types; as spans they fit in one
    // list. Only the large objects' own rows are measured here, which leaves out the scene actor
    // record, with its own size, and the palette fade task.
    for (std::span<const Row> rows :
         {std::span<const Row>(kFightBarRows), std::span<const Row>(kScoreBarRows),
          std::span<const Row>(kComboGaugeRows), std::span<const Row>(kVitalityBarRows),
          std::span<const Row>(kLengthGaugeRows), std::span<const Row>(kRankingRowRows),
          std::span<const Row>(kStaffRollColumnRows), std::span<const Row>(kCreditMessagesRows),
          std::span<const Row>(kMessageSignRows), std::span<const Row>(kMessageWindowRows)})
        for (const Row& row : rows)
            EXPECT_LE(row.offset + row.width, kLargeObjectSize) << row.name;
}

} // namespace
