#pragma once

#include "engine/geometry/geometry_shapes.h"

// Where a point lies against an axis-aligned box, and the box's edges, faces and corners by region.
// Outcode bits: 1 x < min.x, 2 x > max.x, 4 y < min.y, 8 y > max.y, 16 z < min.z, 32 z > max.z;
// strict, so a point on a face is inside on that axis. One bit a face region, two an edge region,
// three a corner region. No state, no allocation; any thread.

u32 getBoxOutcode(const AabbRecord& box, const Vector3& point);
// Writes edge `index` (0..11, the fixed numbering of the twelve edges) and returns true when its
// flag is set; false, nothing written, otherwise.
bool getBoxEdge(const AabbRecord& box, SegmentRecord& edge, const bool flags[12], u32 index);
// The twelve flags for a mask of outcode bits: 0 all edges, else the four edges of each face a bit
// names (bits 1-8 the face on their side, 16 the z = max face, 32 the z = min face).
void selectBoxEdges(u32 mask, bool flags[12]);
// The four corners of the face of a one-bit outcode, in order round the face; false for others.
bool getBoxFaceCorners(const AabbRecord& box, u32 outcode, Vector3 corners[4]);
// The edge of a two-bit outcode; false for others.
bool getBoxRegionEdge(const AabbRecord& box, u32 outcode, SegmentRecord& edge);
// The corner of a three-bit outcode; false for others.
bool getBoxRegionCorner(const AabbRecord& box, u32 outcode, Vector3& corner);
// The edges bounding a region: four round a face, one, or the three meeting at a corner; returns
// how many were written (0 for any other code).
u32 getBoxRegionEdges(const AabbRecord& box, u32 outcode, SegmentRecord edges[4]);
// The same edges as corner codes (bit 0 x at max, bit 1 y, bit 2 z), start and end in the order
// getBoxRegionEdges writes them.
u32 getBoxRegionEdgeCorners(u32 outcode, u32 ends[4][2]);
// The corner of a corner code.
inline Vector3 getBoxCorner(const AabbRecord& box, u32 code) {
    return {(code & 1) ? box.maxpos.x : box.minpos.x, (code & 2) ? box.maxpos.y : box.minpos.y,
            (code & 4) ? box.maxpos.z : box.minpos.z, 0.0f};
}

// The section of the oriented box by the plane: at most one segment per face, room for 6 needed.
u32 sectionOBBPlane(const ObbRecord& box, const PlaneRecord& plane, SegmentRecord segments[6]);
