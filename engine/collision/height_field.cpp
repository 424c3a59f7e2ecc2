/*
 * Loads, checks, saves and queries a terrain surface kept as a lattice of heights, a set of quads
 * and a grid that lists quads by cell. Loading takes the header, the grid block, the quad records,
 * the attributes and the heights in that order, checks them together and only then works out two
 * flags per quad; saving writes the same order. A lookup goes from a cell to a quad number through
 * the grid, then to the quad's record and on to its normals, attributes or corners. The corner
 * code indexes the heights without a test of its own, so it relies on the checks made at load.
 */
#include "engine/collision/height_field.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/coordinate_bound.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rCollisionHeightField)

namespace {

constexpr u32 kBufferBytes = 4096;
// Equal to the alignment asked of the allocator, so the quads behind the header start on a 16-byte
// boundary too.
constexpr u32 kQuadArrayHeader = 16;
constexpr u32 kHeightFieldAttr = 18;
constexpr f32 kPlanarTolerance = 1e-5f;

DvAllocator* ownAllocator() {
    return getClassAllocator(&rCollisionHeightField::sDTI);
}

// A counted array from the GLOBAL category: a 16-byte header holding the count, then the quads.
HeightFieldQuad* allocateQuads(u32 count) {
    // The size is summed in 64 bits because the allocator takes a u32: a count whose bytes pass
    // that range gives null instead of a wrapped, smaller block. A count of 0 still asks for the
    // 16 header bytes, so null always means failure.
    const u64 bytes = static_cast<u64>(count) * sizeof(HeightFieldQuad) + kQuadArrayHeader;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    auto* block = static_cast<u8*>(allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(bytes), 16));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &count, sizeof(count));
    auto* quads = reinterpret_cast<HeightFieldQuad*>(block + kQuadArrayHeader);
    // Zeroing clears the visit stamps and both flags. The three present and extra fields set here
    // lie inside the 69 bytes that load overwrites, so these defaults last only until the records
    // are read.
    for (u32 i = 0; i < count; ++i) {
        std::memset(static_cast<void*>(&quads[i]), 0, sizeof(HeightFieldQuad));
        quads[i].mRecord.mPresent0 = 1;
        quads[i].mRecord.mPresent1 = 1;
        quads[i].mRecord.mExtraWord = 0xFFFFFFFFu;
    }
    return quads;
}

// Takes only a pointer from allocateQuads, since it steps back over the header to reach the start
// of the block.
void freeQuads(HeightFieldQuad* quads) {
    if (quads != nullptr)
        allocatorTableEntry(kMemGlobal)->free(reinterpret_cast<u8*>(quads) - kQuadArrayHeader);
}

// Carries the caller's callback and data through the grid's single context pointer. It lives on
// the stack of query, so it is good only for the length of that walk.
struct QueryVisit {
    rCollisionHeightField* field;
    void* user;
    HeightFieldQuadCallback callback;
    void* data;
};

// Stands between the grid's callback and the caller's: it turns a primitive number into a quad and
// lets the quad through once per stamp. A skipped quad returns 0 and so adds nothing to the ORed
// result.
s32 visitQuad(void* context, u32 column, u32 row, s32 primitive, void*, const GridQueryStamp* stamp) {
    auto* visit = static_cast<QueryVisit*>(context);
    HeightFieldQuad* quad =
        primitive < 0 ? nullptr : visit->field->getQuadRecord(static_cast<u32>(primitive));
    if (quad == nullptr)
        return 0; // a grid without lists names no quad
    // A quad listed in two cells arrives twice. The first visit finds another value and writes the
    // stamp; the second finds the stamp and stops. Each slot and nesting level has its own word,
    // so a nested query does not disturb the outer one's marks.
    u32& word = quad->mStamp[stamp->slot][stamp->level];
    if (word == stamp->stamp)
        return 0;
    word = stamp->stamp;
    return visit->callback(visit->user, static_cast<s32>(column), static_cast<s32>(row),
                           static_cast<u32>(primitive), visit->data, stamp);
}

} // namespace

rCollisionHeightField::rCollisionHeightField() {
    mAttr = kHeightFieldAttr;
}

rCollisionHeightField::~rCollisionHeightField() {
    unload();
}

// Also the clean-up for a load that fails halfway. With mQuadNum at 0, getQuadRecord gives null
// for every number. mPacked is emptied along with the grid because its pointers lead into arrays
// the grid owned.
void rCollisionHeightField::unload() {
    delete mpGrid;
    mpGrid = nullptr;
    mPacked = {};
    freeQuads(mpQuads);
    mpQuads = nullptr;
    ownAllocator()->free(mpHeights);
    mpHeights = nullptr;
    ownAllocator()->free(mpAttributes);
    mpAttributes = nullptr;
    mQuadNum = 0;
    mAttributeNum = 0;
    mHeightNum = 0;
}

bool rCollisionHeightField::load(DvStream* stream) {
    unload();
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, kBufferBytes);
    mMagic = reader.readU32();
    mVersion = reader.readU32();
    if (mMagic != kMagic || mVersion != kVersion)
        return false;
    // The counts stay in locals until they have been checked against the stream, so a refused
    // header leaves the member counts at 0.
    const u32 quads = reader.readU32();
    const u32 attributes = reader.readU32();
    const u32 heights = reader.readU32();
    // The test before the subtraction keeps the unsigned difference from wrapping when the
    // position is at or past the end. As an example of the sum below, 2 quads, 3 attributes and 9
    // heights need 138 + 96 + 36 = 270 bytes, and the grid block may use whatever is left beyond
    // those.
    const u32 size = stream->getSize(), at = reader.tell();
    const u64 left = size > at ? size - at : 0;
    // The arrays follow the grid block, so together they must fit in what is left.
    const u64 arrays = static_cast<u64>(quads) * kHeightFieldQuadBytes +
                       static_cast<u64>(attributes) * kAttributeRecordBytes + static_cast<u64>(heights) * 4u;
    if (reader.hasReadPastEnd() || arrays > left)
        return false;
    mQuadNum = quads;
    mAttributeNum = attributes;
    mHeightNum = heights;
    mpGrid = new cGridCollision();
    mpQuads = allocateQuads(quads);
    // Empty arrays still ask for 16 bytes, so a null pointer means a failed allocation and not a
    // count of 0. The 32-bit products cannot overflow, as the sum of the arrays was already held
    // to the bytes left in the stream.
    mpAttributes =
        static_cast<u8*>(ownAllocator()->allocate(attributes ? attributes * kAttributeRecordBytes : 16, 16));
    mpHeights = static_cast<f32*>(ownAllocator()->allocate(heights ? heights * 4u : 16, 16));
    if (mpGrid == nullptr || mpQuads == nullptr || mpAttributes == nullptr || mpHeights == nullptr) {
        unload();
        return false;
    }
    // The quad count is the index limit, so every quad number the grid lists has a record. No
    // cursor is passed, which leaves a packed grid owning its arrays.
    if (!readGridBlock(*mpGrid, reader, nullptr, quads, left - arrays, mPacked)) {
        PORT_LOG_WARNING("collision",
                         "height field %s refused: its grid block (a box not finite, or cells past the file)",
                         getPath());
        unload();
        return false;
    }
    // Records are read one at a time because 69 bytes in the file become a padded record followed
    // by stamps and flags in memory; one bulk read would put every quad after the first in the
    // wrong place.
    for (u32 i = 0; i < quads; ++i)
        reader.read(&mpQuads[i].mRecord, kHeightFieldQuadBytes);
    reader.read(mpAttributes, attributes * kAttributeRecordBytes);
    reader.read(mpHeights, heights * 4u);
    if (reader.hasReadPastEnd() || !validate()) {
        unload();
        return false;
    }
    // Must follow validate: computeFlags looks up heights by the quad's corners, which are known
    // to lie inside the lattice only from here on.
    for (u32 i = 0; i < quads; ++i)
        computeFlags(mpQuads[i]);
    return true;
}

// Needs the grid and all three arrays in place. It changes nothing; load drops everything when it
// returns false.
bool rCollisionHeightField::validate() const {
    const s32 w = mpGrid->cellsX(), d = mpGrid->cellsZ();
    // Cells have one more lattice line than their count on each axis: 4 x 3 cells need 5 x 4 = 20
    // heights. Surplus heights are accepted, though the loop below checks them as well.
    if (static_cast<u64>(mHeightNum) < static_cast<u64>(w + 1) * static_cast<u64>(d + 1))
        return false;
    // A NaN or infinite height or normal turns every cast against its cell into a hit at NaN, and one
    // past kCoordinateBound overflows inside the casts; the extra floats are kept, never read, so
    // they may hold anything.
    const auto bounded = [](const f32* v, u32 n) {
        for (u32 k = 0; k < n; ++k)
            if (!withinCoordinateBound(v[k]))
                return false;
        return true;
    };
    // The first bad field is named: the archive that holds the file only says which class refused it.
    // The lattice points lie inside the grid's box, so a bounded box bounds their x and z.
    const AabbRecord& box = mpGrid->bounds();
    if (!withinCoordinateBound(box.minpos) || !withinCoordinateBound(box.maxpos)) {
        PORT_LOG_WARNING("collision", "height field %s refused: its box is past 1e8", getPath());
        return false;
    }
    for (u32 h = 0; h < mHeightNum; ++h)
        if (!withinCoordinateBound(mpHeights[h])) {
            PORT_LOG_WARNING("collision", "height field %s refused: height %u is not finite or is past 1e8",
                             getPath(), h);
            return false;
        }
    for (u32 i = 0; i < mQuadNum; ++i) {
        const HeightFieldQuadRecord& q = mpQuads[i].mRecord;
        // With no attribute records any index fails, so a file that has quads must have at least
        // one attribute.
        if (q.mAttributeIndex0 >= mAttributeNum || q.mAttributeIndex1 >= mAttributeNum)
            return false;
        if (!bounded(q.mNormal0, 3) || !bounded(q.mNormal1, 3)) {
            PORT_LOG_WARNING("collision",
                             "height field %s refused: the normals of quad %u are not finite or are past 1e8",
                             getPath(), i);
            return false;
        }
        // Corners are lattice points, not cells, so the upper end is allowed: with 4 cells, x may
        // be 0 to 4. The two corners may be equal or in either order.
        for (s32 x : {q.mX0, q.mX1})
            if (x < 0 || x > w)
                return false;
        for (s32 z : {q.mZ0, q.mZ1})
            if (z < 0 || z > d)
                return false;
    }
    return true;
}

// Rows run along x with a stride of W + 1: on a grid 4 cells wide, point (2, 3) is height 2 + 3 *
// 5 = 17. There is no range test, so the point must lie in the lattice.
f32 rCollisionHeightField::heightAt(s32 x, s32 z) const {
    return mpHeights[x + z * (mpGrid->cellsX() + 1)];
}

// Only x and z are scaled and offset; the stored height is used as it is, without the box's lowest
// y. With a cell size of 2 and an origin of 10, x = 3 lands at 16.
Vector3 rCollisionHeightField::latticePoint(s32 x, s32 z) const {
    const Vector3& size = mpGrid->cellSize();
    const Vector3& origin = mpGrid->bounds().minpos;
    return {static_cast<f32>(x) * size.x + origin.x, heightAt(x, z), static_cast<f32>(z) * size.z + origin.z,
            0.0f};
}

void rCollisionHeightField::computeFlags(HeightFieldQuad& quad) const {
    const HeightFieldQuadRecord& q = quad.mRecord;
    const Vector3 p00 = latticePoint(q.mX0, q.mZ0), p01 = latticePoint(q.mX0, q.mZ1);
    const Vector3 p10 = latticePoint(q.mX1, q.mZ0), p11 = latticePoint(q.mX1, q.mZ1);
    // An exact comparison, so heights that differ only by rounding are not flat, though they can
    // still pass as planar below.
    quad.mFlat = p00.y == p01.y && p00.y == p10.y && p00.y == p11.y ? 1 : 0;
    // The plane of P00, P10 and P01; P11's distance from it.
    const f32 ax = p10.x - p00.x, ay = p10.y - p00.y, az = p10.z - p00.z;
    const f32 bx = p01.x - p00.x, by = p01.y - p00.y, bz = p01.z - p00.z;
    // The cross product of the two edges, a normal not yet of unit length. On a unit cell with
    // P00, P10 and P01 at height 0 and P11 at 0.5 it is (0, -1, 0), and the distance comes to 0.5:
    // not planar. Heights 0, 1, 1 and 2 give distance 0: planar but not flat.
    const f32 nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const f32 length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The length is 0 when the three corners fall on one line, as when X0 equals X1, which
    // validate allows. The height difference then stands in, and nothing is divided by 0.
    const f32 distance =
        length > 0.0f ? std::fabs(nx * (p11.x - p00.x) + ny * (p11.y - p00.y) + nz * (p11.z - p00.z)) / length
                      : std::fabs(p11.y - p00.y);
    quad.mPlanar = quad.mFlat != 0 || distance <= kPlanarTolerance ? 1 : 0;
}

bool rCollisionHeightField::save(DvStream* stream) {
    if (stream == nullptr || mpGrid == nullptr || mpQuads == nullptr || mpAttributes == nullptr ||
        mpHeights == nullptr)
        return false;
    StreamWriter writer(stream, kBufferBytes, kBufferBytes);
    writer.writeU32(mMagic);
    writer.writeU32(mVersion);
    writer.writeU32(mQuadNum);
    writer.writeU32(mAttributeNum);
    writer.writeU32(mHeightNum);
    writeGridBlock(*mpGrid, mPacked, writer);
    // Only the 69 stored bytes go out; the padding, stamps and flags exist in memory alone.
    for (u32 i = 0; i < mQuadNum; ++i)
        writer.write(&mpQuads[i].mRecord, kHeightFieldQuadBytes);
    writer.write(mpAttributes, mAttributeNum * kAttributeRecordBytes);
    writer.write(mpHeights, mHeightNum * 4u);
    return true;
}

// The fallback 0 is also a real quad number, so a caller that must tell the two apart has to test
// the cell's range itself.
u32 rCollisionHeightField::getCellIndex(s32 x, s32 z) const {
    if (mpGrid == nullptr || x < 0 || z < 0 || x >= mpGrid->cellsX() || z >= mpGrid->cellsZ())
        return 0;
    if (mpGrid->isPacked()) {
        if (mPacked.ranges == nullptr)
            return 0;
        // Ranges are stored with x running fastest: in a grid 4 cells wide, cell (1, 2) uses range
        // 1 + 2 * 4 = 9.
        return mpGrid->getCellIndex(mPacked.ranges[x + z * mpGrid->cellsX()], 0);
    }
    const cGridCollision::CellList* list = mpGrid->cellList(static_cast<u32>(x), static_cast<u32>(z));
    if (list == nullptr || list->mCount == 0)
        return 0;
    return mpGrid->indexWidth() == cGridCollision::kIndexU16 ? static_cast<const u16*>(list->mpEntries)[0]
                                                             : static_cast<const u32*>(list->mpEntries)[0];
}

// The pointer leads into mpAttributes and lasts until unload; index 3 starts at byte 96.
const u8* rCollisionHeightField::getAttributeRecord(s32 x, s32 z, u32 triangle) const {
    const HeightFieldQuad* quad = getQuadRecord(getCellIndex(x, z));
    if (quad == nullptr)
        return nullptr;
    const u32 index = triangle == 0 ? quad->mRecord.mAttributeIndex0 : quad->mRecord.mAttributeIndex1;
    return index < mAttributeNum ? mpAttributes + index * kAttributeRecordBytes : nullptr;
}

const f32* rCollisionHeightField::getTriangleNormal(s32 x, s32 z, u32 triangle) const {
    const HeightFieldQuad* quad = getQuadRecord(getCellIndex(x, z));
    if (quad == nullptr)
        return nullptr;
    return triangle == 0 ? quad->mRecord.mNormal0 : quad->mRecord.mNormal1;
}

void rCollisionHeightField::getTriangleVertices(Vector3* triangle0, Vector3* triangle1, Vector3* c00,
                                                Vector3* c01, Vector3* c10, Vector3* c11,
                                                u32 quadIndex) const {
    // An unknown quad leaves all the outputs untouched, so callers test the quad number first or
    // preset their vectors.
    const HeightFieldQuad* quad = getQuadRecord(quadIndex);
    if (quad == nullptr)
        return;
    const HeightFieldQuadRecord& q = quad->mRecord;
    const Vector3 p00 = latticePoint(q.mX0, q.mZ0), p01 = latticePoint(q.mX0, q.mZ1);
    const Vector3 p10 = latticePoint(q.mX1, q.mZ0), p11 = latticePoint(q.mX1, q.mZ1);
    // The flag picks the edge both triangles share: P01 to P10 when set, P00 to P11 when not. With
    // X0 < X1 and Z0 < Z1, the vertex orders below make all four triangles wind the same way,
    // facing +y.
    if (q.mDiagonal != 0) {
        triangle0[0] = p01, triangle0[1] = p10, triangle0[2] = p00;
        triangle1[0] = p01, triangle1[1] = p11, triangle1[2] = p10;
    } else {
        triangle0[0] = p00, triangle0[1] = p11, triangle0[2] = p10;
        triangle1[0] = p00, triangle1[1] = p01, triangle1[2] = p11;
    }
    *c00 = p00;
    *c01 = p01;
    *c10 = p10;
    *c11 = p11;
}

void rCollisionHeightField::getTriangle(Vector3* out, u32 quad, u32 triangle) const {
    Vector3 t0[3], t1[3], c[4];
    // Tested here as well because getTriangleVertices would otherwise leave the local arrays
    // unfilled and they would be copied out.
    if (getQuadRecord(quad) == nullptr)
        return;
    getTriangleVertices(t0, t1, &c[0], &c[1], &c[2], &c[3], quad);
    const Vector3* chosen = triangle == 0 ? t0 : t1;
    for (u32 i = 0; i < 3; ++i)
        out[i] = chosen[i];
}

// Reads the same stamp word that visitQuad writes but does not mark it. A missing quad, or a slot
// or level outside the stamp array, counts as visited.
bool rCollisionHeightField::isCellUnvisited(s32 x, s32 z, const GridQueryStamp& stamp) const {
    const HeightFieldQuad* quad = getQuadRecord(getCellIndex(x, z));
    if (quad == nullptr || stamp.slot >= kCollisionWorkSlotCount ||
        stamp.level >= cGridCollision::kNestingLevels)
        return false;
    return quad->mStamp[stamp.slot][stamp.level] != stamp.stamp;
}

s32 rCollisionHeightField::query(DvGeometry* shape, void* user, HeightFieldQuadCallback callback, void* data,
                                 s32 slot) {
    // Resolved before the walk, since the slot decides which stamp words are written; two queries
    // running at once need different slots.
    if (slot == -1)
        slot = static_cast<s32>(getCollisionThreadIndex());
    if (mpGrid == nullptr || callback == nullptr)
        return 0;
    QueryVisit visit{this, user, callback, data};
    return mpGrid->queryGeometryAll(shape, &visit, &visitQuad, nullptr, slot);
}
