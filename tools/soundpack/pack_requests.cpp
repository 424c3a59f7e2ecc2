/*
 * Turns the records of a request table, or of a stream-request table, into the bytes of its file.
 * Both pack functions work the same way: handlers append one row for each line they accept,
 * takeLines runs them over the records, the links are checked, and the flattened rows go to the
 * resource's build and on to savedInto. A link is a row's number, counted from 0 among the lines
 * of its kind, and may name a row further down, so links are checked only after the last line.
 * Speakers and elements instead join the set or curve last read.
 */
#include "tools/soundpack/pack_build.h"
#include "tools/soundpack/pack_tables.h"

#include "engine/sound/source/sound_source.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"

#include <cstddef>

namespace soundpack {
namespace {

using Request = rSoundRequest;
using StreamRequest = rSoundStreamRequest;

// ---- The speaker tables both request files carry

using SpeakerSet = Request::SpeakerSet;
using Speaker = Request::Speaker;
using DirectionalCurve = Request::DirectionalCurve;
using DirectionalElement = Request::DirectionalElement;

// Only the coordinate can be written. The first speaker and speakerNum are counted from the
// speaker lines, so a text that names them is refused as naming an unknown field.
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

    // The speaker-table lines, for the kinds of a request table.
    void addLines(std::vector<LineKind>& kinds, LineError& error) {
        // The handlers hold `this` and a reference to `error`, so this object must stay where it
        // is, and both must live, until takeLines has run.
        kinds.push_back({"speakerSet", [this, &error](Record& record) {
                             SpeakerSet set{0, 0, -1};
                             if (!refusePath(record, error) || !applyFields(record, kSetFields, &set, error))
                                 return false;
                             sets.push_back({set, record.line});
                             return true;
                         }});
        kinds.push_back({"speaker", [this, &error](Record& record) {
                             Speaker speaker{{0, 0, 0}, {0, 0, 0}, -1};
                             if (!refusePath(record, error) ||
                                 !applyFields(record, kSpeakerFields, &speaker, error))
                                 return false;
                             // A speaker line ahead of the first set is kept as a row, but no set
                             // counts it.
                             if (!sets.empty()) {
                                 SpeakerSet& set = sets.back().row;
                                 // The first speaker of a set fixes where its run starts. The
                                 // index is speakers.size() before the push below, so the push
                                 // must stay last: for a set with two speakers and then a set with
                                 // one, the first gets speaker 0 and speakerNum 2, the second
                                 // speaker 2 and speakerNum 1. Only the last set grows, which
                                 // keeps each run unbroken.
                                 if (set.speakerNum++ == 0)
                                     set.speaker = static_cast<s32>(speakers.size());
                             }
                             speakers.push_back({speaker, record.line});
                             return true;
                         }});
        kinds.push_back({"curve", [this, &error](Record& record) {
                             DirectionalCurve curve{0, 0, 0, -1};
                             if (!refusePath(record, error) ||
                                 !applyFields(record, kCurveFields, &curve, error))
                                 return false;
                             curves.push_back({curve, record.line});
                             return true;
                         }});
        kinds.push_back({"element", [this, &error](Record& record) {
                             DirectionalElement element{0, 0};
                             if (!refusePath(record, error) ||
                                 !applyFields(record, kElementFields, &element, error))
                                 return false;
                             if (!curves.empty()) {
                                 DirectionalCurve& curve = curves.back().row;
                                 // Counted as for speakers: with three elements already stored, a
                                 // new curve's first element line sets element to 3.
                                 if (curve.elementNum++ == 0)
                                     curve.element = static_cast<s32>(elements.size());
                             }
                             elements.push_back({element, record.line});
                             return true;
                         }});
    }

    bool checkLinks(LineError& error) const {
        // Must wait until the whole text is read, since a curve line may stand below the speaker
        // that names it. A speaker left at -1 passes as having none.
        for (const auto& s : speakers) {
            if (!checkLink(s.line, "curve", s.row.curve, curves.size(), error))
                return false;
        }
        return true;
    }
};

// The speaker tables as rows, and the view of them the tables' build paths take.
struct SpeakerRows {
    // The pointers in `tables` lead into this object's own vectors, so these must not grow later,
    // and a copy of the object would still point to the rows of the original.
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
    // The three links are set to -1 because 0 would mean the first row. `target` is a pointer to
    // member, which lets the same code serve the bank of one table and the stream of the other.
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

// Each type must match the member's own, since applyFields takes its target as a void pointer and
// the compiler cannot compare them.
const FieldSpec kRequestFields[] = {
    SP_REQUEST_FIELDS(RequestInfo),      SP_FIELD(RequestInfo, variation, U8), SP_FIELD(RequestInfo, key, U8),
    SP_FIELD(RequestInfo, bankKey, S16), SP_FIELD(RequestInfo, bank, S32),
};

using StreamEntry = StreamRequest::StreamEntry;
using StreamInfo = StreamRequest::RequestInfo;

// format is spelt out because SP_FIELD has no place for a range: 2 to 3 is accepted, so format=4
// fails its line. classId is absent, as the text gives the class by name.
const FieldSpec kStreamFields[] = {
    SP_FIELD(StreamEntry, dataSize, U32),
    SP_FIELD(StreamEntry, samples, U32),
    SP_FIELD(StreamEntry, channels, U32),
    SP_FIELD(StreamEntry, sampleRate, U32),
    SP_FIELD(StreamEntry, loopStart, S32),
    SP_FIELD(StreamEntry, loopEnd, S32),
    {"format", offsetof(StreamEntry, format), FieldType::U32, 1, 2, 3},
};

// type is limited to 0 and 1; this pair counts as a range because only two zeros stand for the
// type's own.
const FieldSpec kStreamRequestFields[] = {
    SP_REQUEST_FIELDS(StreamInfo),           {"type", offsetof(StreamInfo, type), FieldType::U32, 1, 0, 1},
    SP_FIELD(StreamInfo, fadeTime, U32),     SP_FIELD(StreamInfo, userParam4, U32),
    SP_ARRAY(StreamInfo, userParam8, U8, 4), SP_ARRAY(StreamInfo, userParam16, S16, 4),
    SP_FIELD(StreamInfo, stream, S32),       SP_FIELD(StreamInfo, streamMode, U32),
};

} // namespace

bool packRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                 LineError& error) {
    std::vector<Lined<RequestInfo>> requests;
    std::vector<std::string> banks;
    SpeakerText speakers;
    std::vector<LineKind> kinds = {
        {"bank",
         [&](Record& record) {
             if (!checkPath(record, Request::kNameCapacity, true, error))
                 return false;
             // A bank line does not go through applyFields, so without this check its fields would
             // be dropped unnoticed.
             if (!record.fields.empty())
                 return error.fail(record.line, "a bank line takes only its path");
             banks.push_back(record.path);
             return true;
         }},
        {"request",
         [&](Record& record) {
             return takeRequest(record, kRequestFields, &RequestInfo::bank, requests, error);
         }},
    };
    // Must come before takeLines, or the speaker lines would be words no kind has.
    speakers.addLines(kinds, error);
    if (!takeLines(records, "a request table", kinds, false, error))
        return false;
    if (!checkRequestLinks(requests, &RequestInfo::bank, "bank", banks.size(), speakers, error))
        return false;
    // The pointers lead into the strings of `banks`, so the list must not change until the build
    // is over.
    const std::vector<const char*> names = pointersOf(banks);
    const std::vector<RequestInfo> rows = rowsOf(requests);
    const SpeakerRows speakerRows(speakers);
    const StreamRequest::Tables& t = speakerRows.tables;
    // Opened before the build so that what the resource logs while refusing the rows can be given
    // as the reason by savedInto.
    ScopedLogLines log;
    Request table;
    const bool built = table.build(rows.data(), static_cast<u32>(rows.size()), names.data(),
                                   static_cast<u32>(names.size()), t.sets, t.setCount, t.speakers,
                                   t.speakerCount, t.curves, t.curveCount, t.elements, t.elementCount);
    return savedInto(table, built, log, textName, out, error);
}

bool packStreamRequest(std::vector<Record>& records, const std::string& textName, std::string& out,
                       LineError& error) {
    // streams and names run in parallel: entry i has name i, and build takes one count for both.
    // No line numbers are kept, as no later check goes back to a stream line.
    std::vector<StreamEntry> streams;
    std::vector<std::string> names;
    std::vector<Lined<StreamInfo>> requests;
    SpeakerText speakers;
    std::vector<LineKind> kinds = {
        {"stream",
         [&](Record& record) {
             StreamEntry entry{};
             // Set before applyFields, so that a format field in the text can still replace it.
             entry.format = rSoundSource::kFormatMsAdpcm;
             if (!checkPath(record, StreamRequest::kNameLimit, true, error))
                 return false;
             std::string className;
             // Taken out of the record first, because applyFields would refuse class as a field
             // the record does not have.
             const bool named = takeField(record, "class", className);
             if (!applyFields(record, kStreamFields, &entry, error))
                 return false;
             // The default follows the format just read, so it can be chosen only now: format=3
             // gives the Ogg Vorbis class, no format the MS-ADPCM one. A class that was given is
             // kept whatever the format.
             if (!named)
                 className = entry.format == rSoundSource::kFormatOggVorbis ? "rSoundSourceOggVorbis"
                                                                            : "rSoundSourceMSADPCM";
             if (!sourceClassId(record.line, className, entry.classId, error))
                 return false;
             streams.push_back(entry);
             names.push_back(record.path);
             return true;
         }},
        {"request",
         [&](Record& record) {
             return takeRequest(record, kStreamRequestFields, &StreamInfo::stream, requests, error);
         }},
    };
    speakers.addLines(kinds, error);
    if (!takeLines(records, "a stream-request table", kinds, false, error))
        return false;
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

} // namespace soundpack
