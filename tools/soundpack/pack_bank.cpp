#include "tools/soundpack/pack_build.h"
#include "tools/soundpack/pack_tables.h"

#include "engine/sound/tables/sound_bank.h"

#include <algorithm>
#include <cstddef>

namespace soundpack {
namespace {

using Bank = rSoundBank;
using EntryBody = Bank::EntryBody;

const FieldSpec kEntryFields[] = {
    SP_FIELD(EntryBody, keyMode, U8),
    SP_FIELD(EntryBody, flags, U8),
    SP_FIELD(EntryBody, flags2, U8),
    SP_FIELD(EntryBody, exclusiveClass, U8),
    SP_FIELD(EntryBody, weight, U8),
    SP_FIELD(EntryBody, level, U8),
    SP_FIELD(EntryBody, randomLevelLow, U8),
    SP_FIELD(EntryBody, randomLevelHigh, U8),
    SP_FIELD(EntryBody, pan, S8),
    SP_FIELD(EntryBody, randomPanLow, S8),
    SP_FIELD(EntryBody, randomPanHigh, S8),
    SP_FIELD(EntryBody, link, U8),
    SP_FIELD(EntryBody, fineTune, S16),
    SP_FIELD(EntryBody, randomTuneLow, S16),
    SP_FIELD(EntryBody, randomTuneHigh, S16),
    SP_FIELD(EntryBody, delay, U16),
    SP_FIELD(EntryBody, keyLow, U8),
    SP_FIELD(EntryBody, keyHigh, U8),
    SP_FIELD(EntryBody, keyLevelLow, U8),
    SP_FIELD(EntryBody, keyLevelHigh, U8),
    SP_ARRAY(EntryBody, keyLevelCurve, F32, 2),
    SP_FIELD(EntryBody, envAttack, U16),
    SP_FIELD(EntryBody, envDecay, U16),
    SP_FIELD(EntryBody, envSustainSlope, S16),
    SP_FIELD(EntryBody, envRelease, U16),
    SP_FIELD(EntryBody, envBTime1, U16),
    SP_FIELD(EntryBody, envBTime2, U16),
    SP_FIELD(EntryBody, envBSlope, S16),
    SP_FIELD(EntryBody, envBRelease, U16),
    SP_FIELD(EntryBody, envSustainLevel, U8),
    SP_FIELD(EntryBody, envKeyFollow, S8),
    SP_ARRAY(EntryBody, envBValue, S8, 4),
    SP_FIELD(EntryBody, envBKeyFollow, U8),
    SP_FIELD(EntryBody, envBDepth, S8),
    SP_FIELD(EntryBody, weightLow, U16),
    SP_FIELD(EntryBody, weightHigh, U16),
    SP_FIELD(EntryBody, filterType, U8),
    SP_FIELD(EntryBody, filterQ, U8),
    SP_FIELD(EntryBody, filterGain, S16),
    SP_FIELD(EntryBody, filterFrequency, U16),
    SP_FIELD(EntryBody, randomFilterRange, U16),
    SP_FIELD(EntryBody, filterKeyFollow, S8),
    SP_FIELD(EntryBody, rootKey, U8),
    SP_FIELD(EntryBody, variationLow, U8),
    SP_FIELD(EntryBody, variationHigh, U8),
    SP_FIELD(EntryBody, retriggerInterval, U16),
};

// A group as the text gives it; its bits are packed when its entries are known.
struct GroupText {
    u32 key = 0;
    u32 exclusive = 0;
    u32 tuningKey = 0;
    u32 noRepeat = 0;
    u32 weightSum = 0;
};

const FieldSpec kGroupFields[] = {
    {"key", offsetof(GroupText, key), FieldType::U32, 1, 0, 0xFFFF},
    {"exclusive", offsetof(GroupText, exclusive), FieldType::U32, 1, 0, 1},
    {"tuningKey", offsetof(GroupText, tuningKey), FieldType::U32, 1, 0, 15},
    {"noRepeat", offsetof(GroupText, noRepeat), FieldType::U32, 1, 0, 1},
    {"weightSum", offsetof(GroupText, weightSum), FieldType::U32, 1},
};

using TuningRecord = Bank::TuningRecord;
const FieldSpec kTuningFields[] = {SP_FIELD(TuningRecord, gain, F32), SP_FIELD(TuningRecord, key, U8),
                                   SP_FIELD(TuningRecord, pitch, S16)};

constexpr u32 kGroupEntryLimit = 0x3FF; // a 10-bit count

} // namespace

bool packBank(std::vector<Record>& records, const std::string& textName, std::string& out, LineError& error) {
    struct GroupLine {
        GroupText text;
        bool weightSumGiven;
        s32 first;
        u32 count;
        u32 line;
    };
    std::vector<GroupLine> groups;
    std::vector<EntryBody> entries;
    std::vector<std::string> names;
    std::vector<TuningRecord> tunings;
    const std::vector<LineKind> kinds = {
        {"group",
         [&](Record& record) {
             GroupLine group{{}, false, -1, 0, record.line};
             group.weightSumGiven = std::any_of(record.fields.begin(), record.fields.end(),
                                                [](const auto& field) { return field.first == "weightSum"; });
             if (!refusePath(record, error) || !applyFields(record, kGroupFields, &group.text, error))
                 return false;
             groups.push_back(group);
             return true;
         }},
        {"entry",
         [&](Record& record) {
             EntryBody entry{};
             std::string className = "rSoundSourceMSADPCM";
             const bool named = takeField(record, "class", className);
             if (!checkPath(record, Bank::kNameCapacity, false, error))
                 return false;
             if (named && record.path.empty())
                 return error.fail(record.line, "an entry without a source has no class");
             if (!record.path.empty() && !sourceClassId(record.line, className, entry.classId, error))
                 return false;
             if (!applyFields(record, kEntryFields, &entry, error))
                 return false;
             if (!groups.empty()) {
                 GroupLine& group = groups.back();
                 if (group.count == kGroupEntryLimit)
                     return error.fail(record.line, "the group of line " + std::to_string(group.line) +
                                                        " has " + std::to_string(kGroupEntryLimit) +
                                                        " entries already");
                 if (group.count++ == 0)
                     group.first = static_cast<s32>(entries.size());
                 if (!group.weightSumGiven)
                     group.text.weightSum += entry.weight;
             }
             entries.push_back(entry);
             names.push_back(record.path);
             return true;
         }},
        {"tuning",
         [&](Record& record) {
             TuningRecord tuning{};
             if (!refusePath(record, error) || !applyFields(record, kTuningFields, &tuning, error))
                 return false;
             tunings.push_back(tuning);
             return true;
         }},
    };
    if (!takeLines(records, "a bank", kinds, false, error))
        return false;
    std::vector<Bank::FileGroup> fileGroups;
    for (const GroupLine& g : groups) {
        const u32 bits = g.text.key | g.text.exclusive << 16 | g.count << 17 | g.text.tuningKey << 27 |
                         g.text.noRepeat << 31;
        // A group without entries starts past the last one, where it reaches nothing.
        fileGroups.push_back({bits, g.count ? g.first : static_cast<s32>(entries.size()), g.text.weightSum});
    }
    const std::vector<const char*> namePointers = pointersOf(names);
    ScopedLogLines log;
    Bank bank;
    const bool built = bank.build(fileGroups.data(), static_cast<u32>(fileGroups.size()), entries.data(),
                                  namePointers.data(), static_cast<u32>(entries.size()), tunings.data(),
                                  static_cast<u32>(tunings.size()));
    return savedInto(bank, built, log, textName, out, error);
}

} // namespace soundpack
