#include "game/program/chars1/stand_in_data.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/players/player_core.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>
#include <vector>

namespace board::standin {

namespace {

constexpr u32 at(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// Guard-break bits of an attack record: a standing guard (code 1) lets bit 0 through, a
// crouching guard (code 2) bit 1.
constexpr u8 kBreaksStandingGuard = 0x01;
constexpr u8 kBreaksCrouchingGuard = 0x02;

// Table 3's basic attacks: the crouching kicks (0x0F-0x11) hit low, the air attacks (0x12-0x1D)
// high; the rest of the table is blocked either way.
constexpr bool isLowAttackFrame(u32 number) {
    return number >= 0x0F && number <= 0x11;
}
constexpr bool isOverheadAttackFrame(u32 number) {
    return number >= 0x12 && number <= 0x1D;
}

} // namespace

u32 Writer::take(u32 bytes) {
    const u32 start = mCursor;
    mCursor += (bytes + 3) & ~3u;
    assert(mCursor <= mEnd);
    return start;
}

u32 Writer::figureSprite(figures::Pose pose, u8 attack) {
    // The low and overhead records have the plain hit's box: they share its pictures.
    if (attack != 0 && (attack == mLowAttack || attack == mOverheadAttack))
        attack = kHitAttack;
    const auto box = mAttackBoxes.find(attack);
    const bool reach = attack != 0 && box != mAttackBoxes.end();
    const u32 key = static_cast<u32>(pose) << 8 | (reach ? attack : 0);
    if (const auto known = mSprites.find(key); known != mSprites.end())
        return known->second;
    const u32 offset = take(reach ? figures::kReachSpriteBytes : figures::kSpriteBytes);
    figures::writeFigureSprite(at(offset), pose, mBody, reach ? &box->second : nullptr);
    mSprites.emplace(key, offset);
    return offset;
}

std::span<const Frame> Writer::framesOf(u32 animation) const {
    const auto known = mAnimations.find(animation);
    return known == mAnimations.end() ? std::span<const Frame>{} : std::span<const Frame>{known->second};
}

u32 Writer::animation(std::initializer_list<Frame> frames) {
    return animation(std::span<const Frame>{frames.begin(), frames.size()});
}

u32 Writer::animation(std::span<const Frame> frames) {
    const s8 loopTo = frames.empty() ? -1 : frames.back().loopTo;
    assert(loopTo < static_cast<s8>(frames.size()));
    const u32 start = take(static_cast<u32>(frames.size()) * kFrameSize + (loopTo >= 0 ? 4 : 0));
    u32 offset = start;
    u32 n = 0;
    for (const Frame& f : frames) {
        const bool last = ++n == frames.size();
        figures::Pose pose = f.pose;
        if (f.attack != 0 && !figures::isAttackPose(pose))
            pose = figures::Pose::mediumStand;
        writeConvertedByte(at(offset + 0x00), f.duration);
        writeConvertedByte(at(offset + 0x01), !last ? 0 : loopTo >= 0 ? kLinkedFrame : kLastFrame);
        writeConvertedByte(at(offset + 0x02), f.event);
        writeConvertedByte(at(offset + 0x03), f.cue);
        writeConvertedLong(at(offset + 0x04), chars1Data(figureSprite(pose, f.attack)));
        writeConvertedByte(at(offset + PlayerFrame::kBoxIndex), f.boxes);
        writeConvertedByte(at(offset + 0x09), f.attack);
        writeConvertedByte(at(offset + 0x0D), f.guardCode);
        writeConvertedByte(at(offset + PlayerFrame::kFirstPart), f.firstPart);
        writeConvertedByte(at(offset + PlayerFrame::kSecondPart), f.secondPart);
        offset += kFrameSize;
    }
    if (loopTo >= 0)
        writeConvertedLong(at(offset), chars1Data(start + static_cast<u32>(loopTo) * kFrameSize));
    mAnimations.emplace(start, std::vector<Frame>(frames.begin(), frames.end()));
    return start;
}

void writeAnimationTable(Writer& w, u32 tableIndex, u32 table, u32 plain, std::initializer_list<Entry> own,
                         u32 count) {
    for (u32 n = 0; n < count; ++n)
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(plain - table));
    for (const Entry& e : own)
        writeConvertedWord(at(table + 2 * e.number), static_cast<u16>(e.animation - table));
    std::map<std::pair<u32, std::vector<u8>>, u32> copies;
    for (u32 n = 0; n < count; ++n) {
        const auto mine = std::find_if(own.begin(), own.end(), [&](const Entry& e) { return e.number == n; });
        const u32 source = mine != own.end() ? mine->animation : plain;
        std::vector<Frame> frames(w.framesOf(source).begin(), w.framesOf(source).end());
        std::vector<u8> poses;
        bool changed = false;
        // A posture change goes on with an animation numbered by its frame's cue: a larger cue
        // (a chain cue 0x80) would send it past the table, so its copy holds 0 there.
        if (tableIndex == 0 && n >= kFirstPostureAnimation && n <= kLastPostureAnimation) {
            for (Frame& f : frames) {
                if (f.cue > kLastPostureCue) {
                    f.cue = 0;
                    changed = true;
                }
            }
            poses.push_back(changed ? 1 : 0); // the copies' key tells the two apart
        }
        // The roll counts a cycle on each pass through a linked last frame: its copy loops.
        if (tableIndex == 0 && (n == kRollForwardAnimation || n == kRollBackwardAnimation) &&
            !frames.empty() && frames.back().loopTo < 0) {
            frames.back().loopTo = 0;
            changed = true;
            poses.push_back(0xFF); // apart from the other copies of the same animation
        }
        // The guard rule reads the guard code of whatever a guard number plays. Table 1's block-stun
        // numbers are also move pictures: a move that claims one keeps its own frames, or it would
        // block hits while it attacks.
        if (isGuardAnimation(tableIndex, n) && (tableIndex != 1 || mine == own.end())) {
            const u8 code = guardCodeOf(tableIndex, n);
            bool marked = false;
            for (Frame& f : frames) {
                if (f.guardCode == 0) {
                    f.guardCode = code;
                    marked = true;
                }
            }
            if (marked) {
                changed = true;
                poses.push_back(static_cast<u8>(0xF0 + code));
            }
        }
        // A low or high basic attack hits with the record of its kind instead of the plain one.
        if (tableIndex == 3 && (isLowAttackFrame(n) || isOverheadAttackFrame(n))) {
            const u8 record = isLowAttackFrame(n) ? w.lowAttack() : w.overheadAttack();
            bool marked = false;
            for (Frame& f : frames) {
                if (f.attack == kHitAttack && record != 0) {
                    f.attack = record;
                    marked = true;
                }
            }
            if (marked) {
                changed = true;
                poses.push_back(isLowAttackFrame(n) ? 0xE1 : 0xE2);
            }
        }
        // Frames whose poses the data gives keep them.
        const bool posesGiven = std::any_of(frames.begin(), frames.end(),
                                            [](const Frame& f) { return f.pose != figures::Pose::stand; });
        for (u32 i = 0; i < frames.size() && !posesGiven; ++i) {
            const figures::Pose pose =
                figures::commonPose(tableIndex, n, i, static_cast<u32>(frames.size()), frames[i].attack != 0);
            changed |= pose != frames[i].pose;
            frames[i].pose = pose;
            poses.push_back(static_cast<u8>(pose));
        }
        if (!changed)
            continue;
        auto copy = copies.find({source, poses});
        if (copy == copies.end())
            copy =
                copies.emplace(std::pair{source, poses}, w.animation(std::span<const Frame>{frames})).first;
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(copy->second - table));
    }
}

void writeFixedLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(at(offset), static_cast<u32>(static_cast<s32>(v * 65536.0)));
        offset += 4;
    }
}

void writeBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight) {
    writeConvertedWords(at(offset), {x, y, halfWidth, halfHeight});
}

void writeAttackRecord(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight, u8 guardBreak) {
    writeBox(offset, x, y, halfWidth, halfHeight);
    writeConvertedByte(at(offset + 0x15), guardBreak);
    writeConvertedByte(at(offset + 0x08), 10);   // damage class
    writeConvertedByte(at(offset + 0x0C), 4);    // stun
    writeConvertedByte(at(offset + 0x0E), 1);    // hit number
    writeConvertedByte(at(offset + 0x0F), 1);    // spark: sound row 1
    writeConvertedByte(at(offset + 0x10), 8);    // hit stop
    writeConvertedByte(at(offset + 0x11), 4);    // gauge gain
    writeConvertedByte(at(offset + 0x16), 1);    // finish kind
    writeConvertedByte(at(offset + 0x17), 1);    // knock-out effect
    writeConvertedByte(at(offset + 0x19), 0x11); // trade priority
}

Layout writeBoxesAndTables(Writer& w, u32 attackRecords, std::initializer_list<u32> reach, u32 attackFrames,
                           u8 firstWindow, u32 animationsPerTable, u32 frameSounds, u32 attackFrameEntries) {
    Layout l{};
    const u32 blank = w.take(4);
    writeConvertedWord(at(blank), 8); // a sprite frame of the kind that draws nothing
    w.setBlankSprite(blank);

    // Boxes: body, push and the attack table (record n at 32 n).
    l.boxSetList = w.take(12);
    // Two records past the slot's own: the plain hit as a low and as an overhead attack.
    assert(attackRecords + 2 <= 0x100);
    l.boxSet = w.take(0x40 + 32 * (attackRecords + 2));
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(l.boxSetList + 4 * i), chars1Data(l.boxSet));
    writeConvertedWords(at(l.boxSet), {0x10, 0x20, 0x20, 0x30, 0x40});
    constexpr figures::Box kBody{0, 48, 20, 48};
    constexpr figures::Box kHit{-40, 56, 24, 12};
    constexpr figures::Box kReach{-40, 48, 40, 40};
    writeBox(l.boxSet + 0x10 + 8, kBody.x, kBody.y, kBody.halfWidth, kBody.halfHeight);
    writeBox(l.boxSet + 0x30 + 8, 0, 40, 16, 40);
    writeAttackRecord(l.boxSet + 0x40 + 32 * kHitAttack, kHit.x, kHit.y, kHit.halfWidth, kHit.halfHeight);
    w.setBodyBox(kBody);
    w.setAttackBox(kHitAttack, kHit);
    const u8 low = static_cast<u8>(attackRecords);
    const u8 overhead = static_cast<u8>(attackRecords + 1);
    writeAttackRecord(l.boxSet + 0x40 + 32 * low, kHit.x, kHit.y, kHit.halfWidth, kHit.halfHeight,
                      kBreaksStandingGuard);
    writeAttackRecord(l.boxSet + 0x40 + 32 * overhead, kHit.x, kHit.y, kHit.halfWidth, kHit.halfHeight,
                      kBreaksCrouchingGuard);
    w.setAttackBox(low, kHit);
    w.setAttackBox(overhead, kHit);
    w.setLowAndOverheadAttacks(low, overhead);
    for (u32 r : reach) {
        assert(r < attackRecords);
        writeAttackRecord(l.boxSet + 0x40 + 32 * r, kReach.x, kReach.y, kReach.halfWidth, kReach.halfHeight);
        w.setAttackBox(static_cast<u8>(r), kReach);
    }
    l.frameBoxIndex = w.take(8);
    writeConvertedLong(at(l.frameBoxIndex + 4), 0x01000001u);
    l.frameAttribute = w.take(16);
    l.frameSound = w.take(8 * frameSounds); // no frame sounds: every code 0

    // Cancel windows: one block for every level, then two bytes an attack.
    l.cancelWindows = w.take(8 + 2 * attackFrames);
    for (u32 i = 0; i < 4; ++i)
        writeConvertedWord(at(l.cancelWindows + 2 * i), 8);
    for (u32 n = 0; n < attackFrames; ++n)
        writeConvertedBytes(at(l.cancelWindows + 8 + 2 * n), {static_cast<u8>(firstWindow + n), 8});

    // The tables: 64 offsets each; the animations follow.
    l.table0 = w.take(2 * animationsPerTable);
    l.table1 = w.take(2 * animationsPerTable);
    l.table2 = w.take(2 * animationsPerTable);
    l.attackFrames = w.take(2 * (attackFrameEntries != 0 ? attackFrameEntries : animationsPerTable));
    return l;
}

void writeAnimationBlock(Writer& w, Layout& l) {
    l.animationBlock = w.take(48);
    for (u32 v = 0; v < 3; ++v) {
        const u32 block = l.animationBlock + 16 * v;
        writeConvertedLong(at(block), chars1Data(l.table0));
        writeConvertedLong(at(block + 4), chars1Data(l.table2));
        writeConvertedLong(at(block + 8), chars1Data(l.table1));
        writeConvertedLong(at(block + 12), chars1Data(l.attackFrames));
    }
}

void writeColumn(u32 slot, std::span<const RoutineRow> routines, const Layout& l, u32 cpuScripts) {
    for (const RoutineRow& r : routines)
        writeCharacterRoutine(r.row, slot, r.routine);
    const std::pair<CharacterRow, u32> data[] = {
        {CharacterRow::boxSetRow, chars1Data(l.boxSetList)},
        {CharacterRow::frameBoxIndexRow, chars1Data(l.frameBoxIndex)},
        {CharacterRow::frameAttributeRow, chars1Data(l.frameAttribute)},
        {CharacterRow::frameDataBaseRow, chars1Data(l.frameSound)},
        {CharacterRow::cancelWindowRow, chars1Data(l.cancelWindows)},
        {CharacterRow::CharacterAnimationTables, chars1Data(l.animationBlock)},
        {CharacterRow::cpuMainScripts, chars1Data(cpuScripts)},
    };
    for (const auto& [row, value] : data)
        writeCharacterLong(row, slot, value);
}

} // namespace board::standin
