#include "tools/soundpack/pack_text.h"

#include "engine/core/dv_memory_stream.h"
#include "engine/core/object.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_curves.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_source_build.h"
#include "engine/sound/sound_source_msadpcm.h"
#include "engine/sound/sound_stream_request.h"
#include "port/audio/source_format.h"
#include "port/sys/log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

namespace soundpack {
namespace {

using Bank = rSoundBank;
using Request = rSoundRequest;
using StreamRequest = rSoundStreamRequest;

// ---- Lines

// One line of the text: the record word, an optional path (the one token without '='), and its
// fields in their order.
struct Record {
    u32 line = 0;
    std::string word;
    std::string path;
    std::vector<std::pair<std::string, std::string>> fields;
};

class LineError {
public:
    explicit LineError(const std::string& textName) : mTextName(textName) {}
    bool fail(u32 line, const std::string& message) {
        mMessage = mTextName + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    // A message about the whole text (it already names it).
    bool failWhole(const std::string& message) {
        mMessage = message;
        return false;
    }
    const std::string& message() const { return mMessage; }

private:
    std::string mTextName;
    std::string mMessage;
};

bool splitLines(const std::string& text, std::vector<Record>& records, LineError& error) {
    u32 number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        Record record;
        record.line = number;
        for (size_t at = 0; at < line.size();) {
            const size_t first = line.find_first_not_of(" \t\r", at);
            if (first == std::string_view::npos)
                break;
            size_t last = line.find_first_of(" \t\r", first);
            if (last == std::string_view::npos)
                last = line.size();
            const std::string token(line.substr(first, last - first));
            at = last;
            if (record.word.empty()) {
                record.word = token;
                continue;
            }
            const size_t equals = token.find('=');
            if (equals == std::string::npos) {
                if (!record.path.empty())
                    return error.fail(number, "a second path \"" + token + "\"");
                record.path = token;
                continue;
            }
            const std::string name = token.substr(0, equals);
            if (name.empty())
                return error.fail(number, "\"" + token + "\" names no field");
            for (const auto& field : record.fields) {
                if (field.first == name)
                    return error.fail(number, "the field " + name + " is given twice");
            }
            record.fields.emplace_back(name, token.substr(equals + 1));
        }
        if (!record.word.empty())
            records.push_back(std::move(record));
        if (end == text.size())
            break;
    }
    return true;
}

// Removes the field `name` from `record` into `value`; false when it is not there.
bool takeField(Record& record, const char* name, std::string& value) {
    for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
        if (it->first == name) {
            value = it->second;
            record.fields.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Fields

enum class FieldType { U8, S8, U16, S16, U32, S32, F32 };

struct FieldSpec {
    const char* name;
    u32 offset;
    FieldType type;
    u32 count;            // array fields take that many numbers, separated by ','
    s64 min = 0, max = 0; // both 0: the type's own range
};

#define SP_FIELD(Type, field, type)                                                                          \
    { #field, offsetof(Type, field), FieldType::type, 1 }
#define SP_ARRAY(Type, field, type, n)                                                                       \
    { #field, offsetof(Type, field), FieldType::type, n }

void typeRange(FieldType type, s64& min, s64& max) {
    switch (type) {
    case FieldType::U8:
        min = 0, max = 0xFF;
        break;
    case FieldType::S8:
        min = -128, max = 127;
        break;
    case FieldType::U16:
        min = 0, max = 0xFFFF;
        break;
    case FieldType::S16:
        min = -32768, max = 32767;
        break;
    case FieldType::U32:
        min = 0, max = 0xFFFFFFFFll;
        break;
    case FieldType::S32:
        min = -2147483648ll, max = 2147483647ll;
        break;
    case FieldType::F32:
        min = max = 0;
        break;
    }
}

// A whole number in [min, max]: decimal with an optional '-', or hex after "0x" when min is 0.
bool parseWhole(std::string_view text, s64 min, s64 max, s64& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    s64 parsed = 0;
    std::from_chars_result result{};
    if (min >= 0 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        u64 hex = 0;
        result = std::from_chars(first + 2, last, hex, 16);
        if (result.ec != std::errc() || hex > u64(max) || first + 2 == last)
            return false;
        parsed = static_cast<s64>(hex);
    } else {
        result = std::from_chars(first, last, parsed);
    }
    if (result.ec != std::errc() || result.ptr != last || text.empty() || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool parseReal(std::string_view text, f32& value) {
    f32 parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

void storeWhole(u8* at, FieldType type, s64 value) {
    switch (type) {
    case FieldType::U8:
    case FieldType::S8:
        *at = static_cast<u8>(value);
        break;
    case FieldType::U16:
    case FieldType::S16: {
        const u16 v = static_cast<u16>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default: {
        const u32 v = static_cast<u32>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    }
}

u32 typeBytes(FieldType type) {
    return type == FieldType::U8 || type == FieldType::S8     ? 1
           : type == FieldType::U16 || type == FieldType::S16 ? 2
                                                              : 4;
}

// Sets the record's fields in `target` by `specs`; false (with the line's error) for a name the
// record does not have or a value that does not fit.
template <size_t N>
bool applyFields(const Record& record, const FieldSpec (&specs)[N], void* target, LineError& error) {
    for (const auto& [name, value] : record.fields) {
        const FieldSpec* spec = nullptr;
        for (const FieldSpec& s : specs) {
            if (name == s.name)
                spec = &s;
        }
        if (!spec)
            return error.fail(record.line, "a " + record.word + " line has no field " + name);
        s64 min = spec->min, max = spec->max;
        if (min == 0 && max == 0)
            typeRange(spec->type, min, max);
        std::vector<std::string_view> items;
        std::string_view rest = value;
        for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest = rest.substr(comma + 1))
            items.push_back(rest.substr(0, comma));
        items.push_back(rest);
        const std::string wants =
            spec->type == FieldType::F32
                ? "a number"
                : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        if (items.size() != spec->count)
            return error.fail(record.line, std::string(spec->name) + " takes " + std::to_string(spec->count) +
                                               (spec->count == 1 ? " value" : " values separated by ','") +
                                               ", not \"" + value + "\"");
        u8* at = static_cast<u8*>(target) + spec->offset;
        for (std::string_view item : items) {
            if (spec->type == FieldType::F32) {
                f32 real = 0;
                if (!parseReal(item, real))
                    return error.fail(record.line, std::string(spec->name) + " wants " + wants + ", not \"" +
                                                       std::string(item) + "\"");
                std::memcpy(at, &real, 4);
            } else {
                s64 whole = 0;
                if (!parseWhole(item, min, max, whole))
                    return error.fail(record.line, std::string(spec->name) + " wants " + wants + ", not \"" +
                                                       std::string(item) + "\"");
                storeWhole(at, spec->type, whole);
            }
            at += typeBytes(spec->type);
        }
    }
    return true;
}

// A record of the file and the line it came from.
template <typename Row> struct Lined {
    Row row;
    u32 line;
};

template <typename Row> std::vector<Row> rowsOf(const std::vector<Lined<Row>>& lined) {
    std::vector<Row> rows;
    for (const auto& l : lined)
        rows.push_back(l.row);
    return rows;
}

// The class id of the sound-source class `name`.
bool sourceClassId(u32 line, const std::string& name, u32& id, LineError& error) {
    const DvDTI* dti = DvDTI::findByName(name.c_str(), &rSoundSource::sDTI);
    if (!dti || !isSoundSourceClass(dti))
        return error.fail(line, "\"" + name + "\" is no sound-source class");
    id = dti->id();
    return true;
}

bool checkPath(const Record& record, u32 capacity, bool required, LineError& error) {
    if (required && record.path.empty())
        return error.fail(record.line, "a " + record.word + " line names its resource path");
    if (record.path.size() >= capacity)
        return error.fail(record.line, "the path \"" + record.path + "\" is longer than " +
                                           std::to_string(capacity - 1) + " characters");
    return true;
}

bool refusePath(const Record& record, LineError& error) {
    if (record.path.empty())
        return true;
    return error.fail(record.line, "\"" + record.path + "\" is no field (name=value)");
}

bool checkLink(u32 line, const char* field, s32 index, size_t count, LineError& error) {
    if (index == -1 || (index >= 0 && size_t(index) < count))
        return true;
    return error.fail(line, std::string(field) + " " + std::to_string(index) + " is past the " +
                                std::to_string(count) + " there are");
}

// ---- The speaker tables both request files carry

using SpeakerSet = Request::SpeakerSet;
using Speaker = Request::Speaker;
using DirectionalCurve = Request::DirectionalCurve;
using DirectionalElement = Request::DirectionalElement;

const FieldSpec kSetFields[] = {SP_FIELD(SpeakerSet, coordinate, U32)};
const FieldSpec kSpeakerFields[] = {SP_ARRAY(Speaker, position, F32, 3),
                                    SP_ARRAY(Speaker, orientation, F32, 3), SP_FIELD(Speaker, curve, S32)};
const FieldSpec kCurveFields[] = {SP_FIELD(DirectionalCurve, zeroRadianValue, F32),
                                  SP_FIELD(DirectionalCurve, piRadianValue, F32)};
const FieldSpec kElementFields[] = {SP_FIELD(DirectionalElement, angle, F32),
                                    SP_FIELD(DirectionalElement, value, F32)};

// A set's speakers are the speaker lines after it, up to the next set; a curve's elements the
// element lines after it, up to the next curve.
struct SpeakerText {
    std::vector<Lined<SpeakerSet>> sets;
    std::vector<Lined<Speaker>> speakers;
    std::vector<Lined<DirectionalCurve>> curves;
    std::vector<Lined<DirectionalElement>> elements;

    // False when `record` is no speaker-table line (`taken` false) or does not hold.
    bool take(const Record& record, bool& taken, LineError& error) {
        taken = true;
        if (record.word == "speakerSet") {
            SpeakerSet set{0, 0, -1};
            if (!refusePath(record, error) || !applyFields(record, kSetFields, &set, error))
                return false;
            sets.push_back({set, record.line});
        } else if (record.word == "speaker") {
            Speaker speaker{{0, 0, 0}, {0, 0, 0}, -1};
            if (!refusePath(record, error) || !applyFields(record, kSpeakerFields, &speaker, error))
                return false;
            if (!sets.empty()) {
                SpeakerSet& set = sets.back().row;
                if (set.speakerNum++ == 0)
                    set.speaker = static_cast<s32>(speakers.size());
            }
            speakers.push_back({speaker, record.line});
        } else if (record.word == "curve") {
            DirectionalCurve curve{0, 0, 0, -1};
            if (!refusePath(record, error) || !applyFields(record, kCurveFields, &curve, error))
                return false;
            curves.push_back({curve, record.line});
        } else if (record.word == "element") {
            DirectionalElement element{0, 0};
            if (!refusePath(record, error) || !applyFields(record, kElementFields, &element, error))
                return false;
            if (!curves.empty()) {
                DirectionalCurve& curve = curves.back().row;
                if (curve.elementNum++ == 0)
                    curve.element = static_cast<s32>(elements.size());
            }
            elements.push_back({element, record.line});
        } else {
            taken = false;
        }
        return true;
    }

    bool checkLinks(LineError& error) const {
        for (const auto& s : speakers) {
            if (!checkLink(s.line, "curve", s.row.curve, curves.size(), error))
                return false;
        }
        return true;
    }
};

// The speaker tables as rows, and the view of them the tables' build paths take.
struct SpeakerRows {
    explicit SpeakerRows(const SpeakerText& text)
        : sets(rowsOf(text.sets)), speakers(rowsOf(text.speakers)), curves(rowsOf(text.curves)),
          elements(rowsOf(text.elements)) {
        tables.sets = sets.data(), tables.setCount = static_cast<u32>(sets.size());
        tables.speakers = speakers.data(), tables.speakerCount = static_cast<u32>(speakers.size());
        tables.curves = curves.data(), tables.curveCount = static_cast<u32>(curves.size());
        tables.elements = elements.data(), tables.elementCount = static_cast<u32>(elements.size());
    }
    std::vector<SpeakerSet> sets;
    std::vector<Speaker> speakers;
    std::vector<DirectionalCurve> curves;
    std::vector<DirectionalElement> elements;
    StreamRequest::Tables tables;
};

// A request line: its links not given are none (-1).
template <typename Info, size_t N>
bool takeRequest(const Record& record, const FieldSpec (&fields)[N], s32 Info::*target,
                 std::vector<Lined<Info>>& requests, LineError& error) {
    Info info{};
    info.next = -1;
    info.speakerSet = -1;
    info.*target = -1;
    if (!refusePath(record, error) || !applyFields(record, fields, &info, error))
        return false;
    requests.push_back({info, record.line});
    return true;
}

// Every request's `target` (the bank or stream it plays) and speaker set, and every speaker's
// curve, name a row that is there.
template <typename Info>
bool checkRequestLinks(const std::vector<Lined<Info>>& requests, s32 Info::*target, const char* targetName,
                       size_t targetCount, const SpeakerText& speakers, LineError& error) {
    for (const auto& r : requests) {
        if (!checkLink(r.line, targetName, r.row.*target, targetCount, error) ||
            !checkLink(r.line, "speakerSet", r.row.speakerSet, speakers.sets.size(), error))
            return false;
    }
    return speakers.checkLinks(error);
}

std::vector<const char*> pointersOf(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}

// ---- Building through the resources: what their refusals log becomes the error

struct LogLines {
    std::mutex mutex;
    std::string text;
    static void keep(port::LogLevel, const char* category, const char* line, void* user) {
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->text += std::string(self->text.empty() ? "" : "; ") + category + ": " + line;
    }
};

class ScopedLogLines {
public:
    ScopedLogLines() { port::setLogSink(&LogLines::keep, &mLines); }
    ~ScopedLogLines() { port::setLogSink(nullptr, nullptr); }
    std::string text() {
        std::lock_guard<std::mutex> lock(mLines.mutex);
        return mLines.text;
    }

private:
    LogLines mLines;
};

// The bytes `resource` saves once built; false (the resource's log lines as the reason) when it
// was not.
bool savedInto(cResource& resource, bool built, ScopedLogLines& log, const std::string& textName,
               std::string& out, LineError& error) {
    if (!built) {
        const std::string why = log.text();
        return error.failWhole(textName + ": the tables do not hold" + (why.empty() ? "" : ": " + why));
    }
    DvMemoryStream stream;
    if (!resource.save(&stream))
        return error.failWhole(textName + ": the tables cannot be saved");
    out.assign(reinterpret_cast<const char*>(stream.getBuffer()), stream.tell());
    return true;
}

// ---- "sbkr"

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
    for (Record& record : records) {
        if (record.word == "group") {
            GroupLine group{{}, false, -1, 0, record.line};
            group.weightSumGiven = std::any_of(record.fields.begin(), record.fields.end(),
                                               [](const auto& field) { return field.first == "weightSum"; });
            if (!refusePath(record, error) || !applyFields(record, kGroupFields, &group.text, error))
                return false;
            groups.push_back(group);
        } else if (record.word == "entry") {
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
        } else if (record.word == "tuning") {
            TuningRecord tuning{};
            if (!refusePath(record, error) || !applyFields(record, kTuningFields, &tuning, error))
                return false;
            tunings.push_back(tuning);
        } else {
            return error.fail(record.line,
                              "\"" + record.word + "\" is no line of a bank (group, entry, tuning)");
        }
    }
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

// ---- "srqr"

using RequestInfo = Request::RequestInfo;

// The fields both kinds of request record have, by the same names and types.
#define SP_REQUEST_FIELDS(Type)                                                                              \
    SP_FIELD(Type, number, U16), SP_FIELD(Type, category, U32), SP_FIELD(Type, action, U32),                 \
        SP_FIELD(Type, matchMode, U8), SP_ARRAY(Type, group, S16, 3), SP_FIELD(Type, priority, U8),          \
        SP_FIELD(Type, priorityMode, U8), SP_FIELD(Type, maxInstances, U32), SP_FIELD(Type, next, S16),      \
        SP_FIELD(Type, angle, S16), SP_FIELD(Type, volume, F32), SP_FIELD(Type, sendVolume, F32),            \
        SP_FIELD(Type, pitch, S32), SP_FIELD(Type, delay, U32), SP_FIELD(Type, minPlayTime, U32),            \
        SP_FIELD(Type, volumeCurve, S32), SP_FIELD(Type, sendCurve, S32),                                    \
        SP_FIELD(Type, directionalCurve, S32), SP_FIELD(Type, lfeVolume, F32),                               \
        SP_FIELD(Type, lfeCurve, S32), SP_FIELD(Type, centerMix, U32), SP_FIELD(Type, dryCategory, S16),     \
        SP_FIELD(Type, wetCategory, S16), SP_FIELD(Type, reverbNumber, S16),                                 \
        SP_FIELD(Type, spreadDistance, F32), SP_FIELD(Type, dopplerFactor, F32),                             \
        SP_FIELD(Type, speakerSet, S32)

const FieldSpec kRequestFields[] = {
    SP_REQUEST_FIELDS(RequestInfo),      SP_FIELD(RequestInfo, variation, U8), SP_FIELD(RequestInfo, key, U8),
    SP_FIELD(RequestInfo, bankKey, S16), SP_FIELD(RequestInfo, bank, S32),
};

bool packRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                 LineError& error) {
    std::vector<Lined<RequestInfo>> requests;
    std::vector<std::string> banks;
    SpeakerText speakers;
    for (Record& record : records) {
        bool taken = false;
        if (!speakers.take(record, taken, error))
            return false;
        if (taken)
            continue;
        if (record.word == "bank") {
            if (!checkPath(record, Request::kNameCapacity, true, error))
                return false;
            if (!record.fields.empty())
                return error.fail(record.line, "a bank line takes only its path");
            banks.push_back(record.path);
        } else if (record.word == "request") {
            if (!takeRequest(record, kRequestFields, &RequestInfo::bank, requests, error))
                return false;
        } else {
            return error.fail(record.line, "\"" + record.word +
                                               "\" is no line of a request table (bank, request, speakerSet, "
                                               "speaker, curve, element)");
        }
    }
    if (!checkRequestLinks(requests, &RequestInfo::bank, "bank", banks.size(), speakers, error))
        return false;
    const std::vector<const char*> names = pointersOf(banks);
    const std::vector<RequestInfo> rows = rowsOf(requests);
    const SpeakerRows speakerRows(speakers);
    const StreamRequest::Tables& t = speakerRows.tables;
    ScopedLogLines log;
    Request table;
    const bool built = table.build(rows.data(), static_cast<u32>(rows.size()), names.data(),
                                   static_cast<u32>(names.size()), t.sets, t.setCount, t.speakers,
                                   t.speakerCount, t.curves, t.curveCount, t.elements, t.elementCount);
    return savedInto(table, built, log, textName, out, error);
}

// ---- "stqr"

using StreamEntry = StreamRequest::StreamEntry;
using StreamInfo = StreamRequest::RequestInfo;

const FieldSpec kStreamFields[] = {
    SP_FIELD(StreamEntry, dataSize, U32),
    SP_FIELD(StreamEntry, samples, U32),
    SP_FIELD(StreamEntry, channels, U32),
    SP_FIELD(StreamEntry, sampleRate, U32),
    SP_FIELD(StreamEntry, loopStart, S32),
    SP_FIELD(StreamEntry, loopEnd, S32),
    {"format", offsetof(StreamEntry, format), FieldType::U32, 1, 2, 3},
};

const FieldSpec kStreamRequestFields[] = {
    SP_REQUEST_FIELDS(StreamInfo),           {"type", offsetof(StreamInfo, type), FieldType::U32, 1, 0, 1},
    SP_FIELD(StreamInfo, fadeTime, U32),     SP_FIELD(StreamInfo, userParam4, U32),
    SP_ARRAY(StreamInfo, userParam8, U8, 4), SP_ARRAY(StreamInfo, userParam16, S16, 4),
    SP_FIELD(StreamInfo, stream, S32),       SP_FIELD(StreamInfo, streamMode, U32),
};

bool packStreamRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                       LineError& error) {
    std::vector<StreamEntry> streams;
    std::vector<std::string> names;
    std::vector<Lined<StreamInfo>> requests;
    SpeakerText speakers;
    for (Record& record : records) {
        bool taken = false;
        if (!speakers.take(record, taken, error))
            return false;
        if (taken)
            continue;
        if (record.word == "stream") {
            StreamEntry entry{};
            entry.format = rSoundSource::kFormatMsAdpcm;
            if (!checkPath(record, StreamRequest::kNameLimit, true, error))
                return false;
            std::string className;
            const bool named = takeField(record, "class", className);
            if (!applyFields(record, kStreamFields, &entry, error))
                return false;
            if (!named)
                className = entry.format == rSoundSource::kFormatOggVorbis ? "rSoundSourceOggVorbis"
                                                                           : "rSoundSourceMSADPCM";
            if (!sourceClassId(record.line, className, entry.classId, error))
                return false;
            streams.push_back(entry);
            names.push_back(record.path);
        } else if (record.word == "request") {
            if (!takeRequest(record, kStreamRequestFields, &StreamInfo::stream, requests, error))
                return false;
        } else {
            return error.fail(record.line, "\"" + record.word +
                                               "\" is no line of a stream-request table (stream, request, "
                                               "speakerSet, speaker, curve, element)");
        }
    }
    if (!checkRequestLinks(requests, &StreamInfo::stream, "stream", streams.size(), speakers, error))
        return false;
    const std::vector<const char*> namePointers = pointersOf(names);
    const std::vector<StreamInfo> rows = rowsOf(requests);
    const SpeakerRows speakerRows(speakers);
    ScopedLogLines log;
    StreamRequest table;
    const bool built = table.build(streams.data(), namePointers.data(), static_cast<u32>(streams.size()),
                                   rows.data(), static_cast<u32>(rows.size()), speakerRows.tables);
    return savedInto(table, built, log, textName, out, error);
}

// ---- "scsr" and "sdsr": written field by field, then taken through the resource's own load

struct CurvePackEntry {
    s16 curve[3] = {-1, -1, -1};
};
struct CurvePackCurve {
    f32 maxDistance = 0.0f;
    f32 startValue[2] = {};
    f32 endValue[2] = {};
};
struct CurvePackPoint {
    u32 half = 0;
    f32 x = 0.0f, y = 0.0f;
};
const FieldSpec kCurveEntryFields[] = {{"direct", offsetof(CurvePackEntry, curve), FieldType::S16, 1},
                                       {"send", offsetof(CurvePackEntry, curve) + 2, FieldType::S16, 1},
                                       {"lfe", offsetof(CurvePackEntry, curve) + 4, FieldType::S16, 1}};
const FieldSpec kCurveSetCurveFields[] = {SP_FIELD(CurvePackCurve, maxDistance, F32),
                                          SP_ARRAY(CurvePackCurve, startValue, F32, 2),
                                          SP_ARRAY(CurvePackCurve, endValue, F32, 2)};
const FieldSpec kCurvePointFields[] = {{"half", offsetof(CurvePackPoint, half), FieldType::U32, 1, 0, 1},
                                       SP_FIELD(CurvePackPoint, x, F32), SP_FIELD(CurvePackPoint, y, F32)};

void putPackWord(std::string& out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putPackReal(std::string& out, f32 f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    putPackWord(out, w);
}

// The bytes the resource saves after loading `image`; false with its log lines as the reason.
bool loadedAndSaved(cResource& resource, std::string& image, const std::string& textName, std::string& out,
                    LineError& error) {
    ScopedLogLines log;
    DvMemoryStream stream(image.data(), static_cast<u32>(image.size()), DvMemoryStream::kModeReadable);
    return savedInto(resource, resource.load(&stream), log, textName, out, error);
}

bool packCurveSet(std::vector<Record>& records, const std::string& textName, std::string& out, LineError& error) {
    std::vector<CurvePackEntry> entries;
    std::vector<Lined<CurvePackCurve>> curves;
    std::vector<std::vector<CurvePackPoint>> points[2];
    for (Record& record : records) {
        if (!refusePath(record, error))
            return false;
        if (record.word == "entry") {
            CurvePackEntry entry;
            if (!applyFields(record, kCurveEntryFields, &entry, error))
                return false;
            entries.push_back(entry);
        } else if (record.word == "curve") {
            CurvePackCurve curve;
            if (!applyFields(record, kCurveSetCurveFields, &curve, error))
                return false;
            if (!(curve.maxDistance > 0.0f))
                return error.fail(record.line, "a curve wants a maxDistance above 0");
            curves.push_back({curve, record.line});
            points[0].emplace_back();
            points[1].emplace_back();
        } else if (record.word == "point") {
            CurvePackPoint point;
            if (curves.empty())
                return error.fail(record.line, "a point belongs to a curve line above it");
            if (!applyFields(record, kCurvePointFields, &point, error))
                return false;
            points[point.half].back().push_back(point);
        } else {
            return error.fail(record.line, "\"" + record.word + "\" is no line of a curve set (entry, curve, point)");
        }
    }
    for (const CurvePackEntry& entry : entries)
        for (s16 c : entry.curve)
            if (c >= static_cast<s32>(curves.size()))
                return error.failWhole(textName + ": an entry names curve " + std::to_string(c) + " of " +
                                       std::to_string(curves.size()));
    std::string image;
    putPackWord(image, rSoundCurveSet::kMagic);
    putPackWord(image, rSoundCurveSet::kVersion);
    putPackWord(image, static_cast<u32>(entries.size()));
    putPackWord(image, static_cast<u32>(curves.size()));
    for (const CurvePackEntry& entry : entries) {
        putPackWord(image, static_cast<u32>(static_cast<u16>(entry.curve[0])) << 16);
        putPackWord(image, static_cast<u16>(entry.curve[1]) | (static_cast<u32>(static_cast<u16>(entry.curve[2])) << 16));
    }
    u32 offset = static_cast<u32>(image.size()) + 4 * static_cast<u32>(curves.size());
    for (size_t c = 0; c < curves.size(); ++c) {
        putPackWord(image, offset);
        offset += rSoundCurveSet::kCurveHeaderBytes + 8 * static_cast<u32>(points[0][c].size() + points[1][c].size());
    }
    for (size_t c = 0; c < curves.size(); ++c) {
        const CurvePackCurve& curve = curves[c].row;
        putPackWord(image, static_cast<u32>(points[0][c].size()));
        putPackWord(image, static_cast<u32>(points[1][c].size()));
        putPackReal(image, curve.maxDistance);
        for (f32 v : {curve.startValue[0], curve.startValue[1], curve.endValue[0], curve.endValue[1]})
            putPackReal(image, v);
        for (u32 half = 0; half < 2; ++half)
            for (const CurvePackPoint& point : points[half][c]) {
                putPackReal(image, point.x);
                putPackReal(image, point.y);
            }
    }
    rSoundCurveSet set;
    return loadedAndSaved(set, image, textName, out, error);
}

struct DirectionalPackEntry {
    u32 number = 0;
    s32 curve = -1;
};
struct DirectionalPackCurve {
    f32 valueAt0 = 1.0f, valueAt1 = 1.0f;
};
struct DirectionalPackElement {
    f32 position = 0.0f, value = 0.0f;
};
const FieldSpec kDirectionalEntryFields[] = {SP_FIELD(DirectionalPackEntry, number, U32),
                                             SP_FIELD(DirectionalPackEntry, curve, S32)};
const FieldSpec kDirectionalCurveFields[] = {SP_FIELD(DirectionalPackCurve, valueAt0, F32),
                                             SP_FIELD(DirectionalPackCurve, valueAt1, F32)};
const FieldSpec kDirectionalElementFields[] = {SP_FIELD(DirectionalPackElement, position, F32),
                                               SP_FIELD(DirectionalPackElement, value, F32)};

bool packDirectionalSet(std::vector<Record>& records, const std::string& textName, std::string& out,
                        LineError& error) {
    std::vector<DirectionalPackEntry> entries;
    std::vector<DirectionalPackCurve> curves;
    std::vector<std::vector<DirectionalPackElement>> elements;
    for (Record& record : records) {
        if (!refusePath(record, error))
            return false;
        if (record.word == "entry") {
            DirectionalPackEntry entry;
            if (!applyFields(record, kDirectionalEntryFields, &entry, error))
                return false;
            entries.push_back(entry);
        } else if (record.word == "curve") {
            DirectionalPackCurve curve;
            if (!applyFields(record, kDirectionalCurveFields, &curve, error))
                return false;
            curves.push_back(curve);
            elements.emplace_back();
        } else if (record.word == "element") {
            DirectionalPackElement element;
            if (curves.empty())
                return error.fail(record.line, "an element belongs to a curve line above it");
            if (!applyFields(record, kDirectionalElementFields, &element, error))
                return false;
            elements.back().push_back(element);
        } else {
            return error.fail(record.line,
                              "\"" + record.word + "\" is no line of a directional set (entry, curve, element)");
        }
    }
    for (const DirectionalPackEntry& entry : entries)
        if (entry.curve < -1 || entry.curve >= static_cast<s32>(curves.size()))
            return error.failWhole(textName + ": an entry names curve " + std::to_string(entry.curve) + " of " +
                                   std::to_string(curves.size()));
    const u32 curveTable = rSoundDirectionalSet::kHeaderBytes + 8 * static_cast<u32>(entries.size());
    std::string image;
    putPackWord(image, rSoundDirectionalSet::kMagic);
    putPackWord(image, rSoundDirectionalSet::kVersion);
    putPackWord(image, static_cast<u32>(entries.size()));
    putPackWord(image, static_cast<u32>(curves.size()));
    for (const DirectionalPackEntry& entry : entries) {
        putPackWord(image, entry.number);
        putPackWord(image, entry.curve < 0 ? rSoundDirectionalSet::kNone : curveTable + 16 * static_cast<u32>(entry.curve));
    }
    u32 offset = curveTable + 16 * static_cast<u32>(curves.size());
    for (size_t c = 0; c < curves.size(); ++c) {
        putPackWord(image, static_cast<u32>(elements[c].size()));
        putPackReal(image, curves[c].valueAt0);
        putPackReal(image, curves[c].valueAt1);
        putPackWord(image, elements[c].empty() ? rSoundDirectionalSet::kNone : offset);
        offset += 8 * static_cast<u32>(elements[c].size());
    }
    for (const auto& list : elements)
        for (const DirectionalPackElement& element : list) {
            putPackReal(image, element.position);
            putPackReal(image, element.value);
        }
    rSoundDirectionalSet set;
    return loadedAndSaved(set, image, textName, out, error);
}

} // namespace

bool packTable(TableKind kind, const std::string& text, const std::string& textName, std::string& out,
               std::string& error) {
    LineError lineError(textName);
    std::vector<Record> records;
    bool ok = splitLines(text, records, lineError);
    if (ok) {
        switch (kind) {
        case TableKind::Bank:
            ok = packBank(records, textName, out, lineError);
            break;
        case TableKind::Request:
            ok = packRequest(records, textName, out, lineError);
            break;
        case TableKind::StreamRequest:
            ok = packStreamRequest(records, textName, out, lineError);
            break;
        case TableKind::CurveSet:
            ok = packCurveSet(records, textName, out, lineError);
            break;
        case TableKind::DirectionalSet:
            ok = packDirectionalSet(records, textName, out, lineError);
            break;
        }
    }
    if (!ok)
        error = lineError.message();
    return ok;
}

bool wrapWav(const std::string& wav, const WrapOptions& options, std::string& out, std::string& error) {
    nSoundSourceBuild::XsewParts parts;
    if (!nSoundSourceBuild::readAdpcmWav(reinterpret_cast<const u8*>(wav.data()), wav.size(), parts, error))
        return false;
    // The frames the data holds: whole blocks, and what a cut-off last block still decodes.
    port::audio::SourceFormat format;
    if (!port::audio::readFormatBlock(reinterpret_cast<const u8*>(parts.format.data()), parts.format.size(),
                                      format)) {
        error = "the format chunk cannot be read";
        return false;
    }
    const u32 channels = format.channels, blockAlign = format.blockAlign, perBlock = format.samplesPerBlock;
    const u64 whole = parts.data.size() / blockAlign;
    const u32 rest = static_cast<u32>(parts.data.size() % blockAlign);
    const u64 frames =
        whole * perBlock + (rest >= 7 * channels ? (rest - 7 * channels) * 2 / channels + 2 : 0);
    if (options.loopEnd != 0 && (options.loopStart >= options.loopEnd || options.loopEnd > frames)) {
        error = "the loop " + std::to_string(options.loopStart) + "-" + std::to_string(options.loopEnd) +
                " does not lie in the " + std::to_string(frames) + " frames";
        return false;
    }
    parts.loopStart = options.loopEnd != 0 ? options.loopStart : 0;
    parts.loopEnd = options.loopEnd != 0 ? options.loopEnd - 1 : 0; // the file's end is inclusive
    parts.version = 1;
    std::memcpy(parts.date, options.date, 8);
    out = nSoundSourceBuild::xsewImage(parts);
    return true;
}

bool parseDate(const std::string& text, u8 date[8]) {
    if (text.size() != 14)
        return false;
    static const struct {
        size_t at, digits;
        u32 min, max;
    } parts[] = {{0, 4, 1, 9999}, {4, 2, 1, 12},  {6, 2, 1, 31},
                 {8, 2, 0, 23},   {10, 2, 0, 59}, {12, 2, 0, 59}};
    u32 values[6];
    for (size_t i = 0; i < 6; ++i) {
        const char* first = text.data() + parts[i].at;
        const char* last = first + parts[i].digits;
        const auto [end, ec] = std::from_chars(first, last, values[i]);
        if (ec != std::errc() || end != last || values[i] < parts[i].min || values[i] > parts[i].max)
            return false;
    }
    date[0] = static_cast<u8>(values[0] & 0xFF);
    date[1] = static_cast<u8>(values[0] >> 8);
    for (size_t i = 1; i < 6; ++i)
        date[i + 1] = static_cast<u8>(values[i]);
    date[7] = 0;
    return true;
}

} // namespace soundpack

#undef SP_REQUEST_FIELDS
#undef SP_ARRAY
#undef SP_FIELD
