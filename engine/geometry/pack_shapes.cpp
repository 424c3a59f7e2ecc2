/*
 * Streams, registers, copies and bounds two shapes that pack four boxes or four segments into
 * arrays of four lanes. The streams use an order of their own for each shape, so read and write
 * must walk the lanes alike or stored data no longer loads. Bounds join all four lanes, and the
 * sphere is derived from that joint box.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <algorithm>

using namespace geom_vec;

namespace {

f32 smallest(const f32 (&lanes)[4]) {
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

f32 largest(const f32 (&lanes)[4]) {
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

// The radius reaches from the centre to the maximum corner, half the diagonal: a box from (0, 0,
// 0) to (2, 4, 4) gives centre (1, 2, 2) and radius 3.
SphereRecord sphereAroundBox(const AabbRecord& box) {
    const Vector3 c = boxCentre(box);
    return SphereRecord{Float3{c.x, c.y, c.z}, length(sub(box.maxpos, c))};
}

} // namespace

// ---- DvGeomAABB4 ----

void DvGeomAABB4::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    list->append(DvProperty(this, "mAABB4", PropertyType::Aabb4, 0, &mAABB4));
}

// Box by box.
void DvGeomAABB4::read(StreamReader& reader) {
    // Counting from 0, field k of box i is float 6 * i + k of the 24, so maxX of box 2 is float
    // 15.
    Aabb4Record& r = mAABB4;
    for (int i = 0; i < 4; ++i)
        for (f32* lanes : {r.minX, r.minY, r.minZ, r.maxX, r.maxY, r.maxZ})
            lanes[i] = reader.readF32();
}

void DvGeomAABB4::write(StreamWriter& writer) {
    Aabb4Record& r = mAABB4;
    for (int i = 0; i < 4; ++i)
        for (const f32* lanes : {r.minX, r.minY, r.minZ, r.maxX, r.maxY, r.maxZ})
            writer.writeF32(lanes[i]);
}

AabbRecord* DvGeomAABB4::getAABB(AabbRecord* out) {
    // A lane left unused still takes part, so its values can widen the result.
    const Aabb4Record& r = mAABB4;
    *out = AabbRecord{Vector3{smallest(r.minX), smallest(r.minY), smallest(r.minZ), 0.0f},
                      Vector3{largest(r.maxX), largest(r.maxY), largest(r.maxZ), 0.0f}};
    return out;
}

SphereRecord* DvGeomAABB4::getBoundingSphere(SphereRecord* out) {
    AabbRecord box;
    *out = sphereAroundBox(*getAABB(&box));
    return out;
}

// The cast is unchecked: source must be a DvGeomAABB4. Only the four boxes are copied here.
void DvGeomAABB4::copyFrom(const DvGeometry* source) {
    mAABB4 = static_cast<const DvGeomAABB4*>(source)->mAABB4;
}

// ---- DvGeomLineSegment4 ----

void DvGeomLineSegment4::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mLineSegment4", PropertyType::LineSegment4, 0, &mLineSegment4));
}

// Coordinate by coordinate, and within one segment by segment, start then end.
void DvGeomLineSegment4::read(StreamReader& reader) {
    LineSegment4& s = mLineSegment4;
    const std::pair<f32*, f32*> coordinates[] = {{s.x0, s.x1}, {s.y0, s.y1}, {s.z0, s.z1}};
    // Unlike the boxes, the coordinate is the outer loop. Counting from 0, the end y of segment 3
    // is float 8 * 1 + 2 * 3 + 1 = 15 of the 24.
    for (const auto& [start, end] : coordinates)
        for (int i = 0; i < 4; ++i) {
            start[i] = reader.readF32();
            end[i] = reader.readF32();
        }
}

void DvGeomLineSegment4::write(StreamWriter& writer) {
    LineSegment4& s = mLineSegment4;
    const std::pair<f32*, f32*> coordinates[] = {{s.x0, s.x1}, {s.y0, s.y1}, {s.z0, s.z1}};
    for (const auto& [start, end] : coordinates)
        for (int i = 0; i < 4; ++i) {
            writer.writeF32(start[i]);
            writer.writeF32(end[i]);
        }
}

AabbRecord* DvGeomLineSegment4::getAABB(AabbRecord* out) {
    // Either end of a segment may be the lower one, so both go into the minimum and the maximum:
    // x0 = 5 with x1 = -1 must give a minimum of -1.
    const LineSegment4& s = mLineSegment4;
    *out =
        AabbRecord{Vector3{std::min(smallest(s.x0), smallest(s.x1)), std::min(smallest(s.y0), smallest(s.y1)),
                           std::min(smallest(s.z0), smallest(s.z1)), 0.0f},
                   Vector3{std::max(largest(s.x0), largest(s.x1)), std::max(largest(s.y0), largest(s.y1)),
                           std::max(largest(s.z0), largest(s.z1)), 0.0f}};
    return out;
}

SphereRecord* DvGeomLineSegment4::getBoundingSphere(SphereRecord* out) {
    AabbRecord box;
    *out = sphereAroundBox(*getAABB(&box));
    return out;
}

// The cast is unchecked here too, so source must hold line segments.
void DvGeomLineSegment4::copyFrom(const DvGeometry* source) {
    mLineSegment4 = static_cast<const DvGeomLineSegment4*>(source)->mLineSegment4;
}
