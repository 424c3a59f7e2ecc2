#include "tools/soundpack/pack_build.h"
#include "tools/soundpack/pack_tables.h"

#include "engine/sound/tables/sound_curves.h"

#include <cstddef>

// The curve and directional sets are written field by field, then taken through the resource's own
// load.

namespace soundpack {
namespace {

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
                                       SP_FIELD(CurvePackPoint, x, F32),
                                       SP_FIELD(CurvePackPoint, y, F32)};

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

} // namespace

bool packCurveSet(std::vector<Record>& records, const std::string& textName, std::string& out,
                  LineError& error) {
    std::vector<CurvePackEntry> entries;
    std::vector<Lined<CurvePackCurve>> curves;
    std::vector<std::vector<CurvePackPoint>> points[2];
    const std::vector<LineKind> kinds = {
        {"entry",
         [&](Record& record) {
             CurvePackEntry entry;
             if (!applyFields(record, kCurveEntryFields, &entry, error))
                 return false;
             entries.push_back(entry);
             return true;
         }},
        {"curve",
         [&](Record& record) {
             CurvePackCurve curve;
             if (!applyFields(record, kCurveSetCurveFields, &curve, error))
                 return false;
             if (!(curve.maxDistance > 0.0f))
                 return error.fail(record.line, "a curve wants a maxDistance above 0");
             curves.push_back({curve, record.line});
             points[0].emplace_back();
             points[1].emplace_back();
             return true;
         }},
        {"point",
         [&](Record& record) {
             CurvePackPoint point;
             if (curves.empty())
                 return error.fail(record.line, "a point belongs to a curve line above it");
             if (!applyFields(record, kCurvePointFields, &point, error))
                 return false;
             points[point.half].back().push_back(point);
             return true;
         }},
    };
    if (!takeLines(records, "a curve set", kinds, true, error))
        return false;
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
        putPackWord(image, static_cast<u16>(entry.curve[1]) |
                               (static_cast<u32>(static_cast<u16>(entry.curve[2])) << 16));
    }
    u32 offset = static_cast<u32>(image.size()) + 4 * static_cast<u32>(curves.size());
    for (size_t c = 0; c < curves.size(); ++c) {
        putPackWord(image, offset);
        offset += rSoundCurveSet::kCurveHeaderBytes +
                  8 * static_cast<u32>(points[0][c].size() + points[1][c].size());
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

bool packDirectionalSet(std::vector<Record>& records, const std::string& textName, std::string& out,
                        LineError& error) {
    std::vector<DirectionalPackEntry> entries;
    std::vector<DirectionalPackCurve> curves;
    std::vector<std::vector<DirectionalPackElement>> elements;
    const std::vector<LineKind> kinds = {
        {"entry",
         [&](Record& record) {
             DirectionalPackEntry entry;
             if (!applyFields(record, kDirectionalEntryFields, &entry, error))
                 return false;
             entries.push_back(entry);
             return true;
         }},
        {"curve",
         [&](Record& record) {
             DirectionalPackCurve curve;
             if (!applyFields(record, kDirectionalCurveFields, &curve, error))
                 return false;
             curves.push_back(curve);
             elements.emplace_back();
             return true;
         }},
        {"element",
         [&](Record& record) {
             DirectionalPackElement element;
             if (curves.empty())
                 return error.fail(record.line, "an element belongs to a curve line above it");
             if (!applyFields(record, kDirectionalElementFields, &element, error))
                 return false;
             elements.back().push_back(element);
             return true;
         }},
    };
    if (!takeLines(records, "a directional set", kinds, true, error))
        return false;
    for (const DirectionalPackEntry& entry : entries)
        if (entry.curve < -1 || entry.curve >= static_cast<s32>(curves.size()))
            return error.failWhole(textName + ": an entry names curve " + std::to_string(entry.curve) +
                                   " of " + std::to_string(curves.size()));
    const u32 curveTable = rSoundDirectionalSet::kHeaderBytes + 8 * static_cast<u32>(entries.size());
    std::string image;
    putPackWord(image, rSoundDirectionalSet::kMagic);
    putPackWord(image, rSoundDirectionalSet::kVersion);
    putPackWord(image, static_cast<u32>(entries.size()));
    putPackWord(image, static_cast<u32>(curves.size()));
    for (const DirectionalPackEntry& entry : entries) {
        putPackWord(image, entry.number);
        putPackWord(image, entry.curve < 0 ? rSoundDirectionalSet::kNone
                                           : curveTable + 16 * static_cast<u32>(entry.curve));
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

} // namespace soundpack
