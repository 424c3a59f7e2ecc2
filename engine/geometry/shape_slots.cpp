/*
 * Helpers for the shape classes: they list a record as properties, stream two vectors interleaved,
 * and measure or apply a transform.
 */
#include "engine/geometry/shape_slots.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <algorithm>

namespace shape_slots {

void appendRecordPage(DvObject* owner, DvPropertyList* list, std::initializer_list<RecordPart> parts,
                      const char* recordName, PropertyType recordType, void* record, const char* pageName) {
    list->append(
        DvProperty::makeStructural(owner, PropertyType::PageBegin, pageName, PropertyAttribute::Transient));
    // The parts must be appended between the two page markers, so the order of these calls
    // matters.
    for (const RecordPart& part : parts)
        list->append(DvProperty(owner, part.name, part.type, PropertyAttribute::NoBinary, part.field));
    list->append(DvProperty::makeStructural(owner, PropertyType::PageEnd, "", PropertyAttribute::Transient));
    list->append(DvProperty(owner, recordName, recordType, 0, record));
}

// Separate statements fix the order of the reads. Stream values 1 to 8 give a = (1, 3, 5, 7) and b
// = (2, 4, 6, 8); writeInterleaved must keep the same order.
void readInterleaved(StreamReader& reader, Vector3& a, Vector3& b) {
    a.x = reader.readF32();
    b.x = reader.readF32();
    a.y = reader.readF32();
    b.y = reader.readF32();
    a.z = reader.readF32();
    b.z = reader.readF32();
    a.w = reader.readF32();
    b.w = reader.readF32();
}

void writeInterleaved(StreamWriter& writer, const Vector3& a, const Vector3& b) {
    for (f32 v : {a.x, b.x, a.y, b.y, a.z, b.z, a.w, b.w})
        writer.writeF32(v);
}

// The result stays squared: rows of length 2, 3 and 1 give 9. Row 3, the translation, is left out.
f32 largestRowLengthSq(const Matrix44& m) {
    f32 largest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const f32* r = m.m[i];
        largest = std::max(largest, r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    }
    return largest;
}

// The point's own w is ignored and row 3 added in full, as for w = 1.
Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    Vector3 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return out;
}

} // namespace shape_slots
