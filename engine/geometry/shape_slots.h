#pragma once

#include "engine/core/reflection/property.h"
#include "engine/geometry/geometry_shapes.h"
// The pair routines the slots are bound to.
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/cylinder_contacts.h"
#include "engine/geometry/cylinder_overlaps.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/plane_cell_contacts.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/push_out.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/triangle_box_contacts.h"
#include "engine/geometry/triangle_contacts.h"
#include "engine/geometry/triangle_overlaps.h"
#include "engine/geometry/two_moving_sweeps.h"

#include <initializer_list>

// What the shape classes' slots share: the property page of a record, the stream form's
// interleaved vectors, and the row scales of a transform.
namespace shape_slots {

struct RecordPart {
    const char* name;
    PropertyType type;
    void* field;
};

// A "Single Param" page of the record's parts (never serialised), its end, then the whole record:
// the one entry a shape's stored form keeps.
void appendRecordPage(DvObject* owner, DvPropertyList* list, std::initializer_list<RecordPart> parts,
                      const char* recordName, PropertyType recordType, void* record,
                      const char* pageName = "Single Param");

// a.x, b.x, a.y, b.y, a.z, b.z, a.w, b.w.
void readInterleaved(StreamReader& reader, Vector3& a, Vector3& b);
void writeInterleaved(StreamWriter& writer, const Vector3& a, const Vector3& b);

// The largest squared length of rows 0-2, all four components counted.
f32 largestRowLengthSq(const Matrix44& m);
// x row0 + y row1 + z row2 + row3, fourth component 0.
Vector3 transformPoint(const Vector3& p, const Matrix44& m);

// A null motion does not move.
inline Vector3 motionOf(const Vector3* motion) {
    return motion ? *motion : Vector3{};
}

} // namespace shape_slots
