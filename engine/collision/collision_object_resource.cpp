/*
 * Reads and writes a collision resource: a magic and version word, two counts, a block of
 * fixed-size records, then parts that each hold a list of shapes. Loading hands one byte budget,
 * bytesLeft, from the object down through its parts, and each stored count is weighed against it
 * before memory is sized from that count. Shape floats are checked as raw bytes before a shape
 * object decodes them. A load that fails leaves no parts or records behind, and the public counts
 * and pointers are filled in only after the last part has been read.
 */
#include "engine/collision/collision_object_resource.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/geometry/geometry_shapes.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rCollisionObj)
DV_DEFINE_CLASS(rCollisionObj::cPartsData)

namespace {

constexpr u32 kObcBufferBytes = 4096;
// A part's count, word and vectors.
constexpr u64 kObcPartHeadBytes = 4 + 4 + 32;
// A shape's type word and the fewest floats a shape stores (a sphere's four).
constexpr u64 kObcSmallestShapeBytes = 4 + 16;

DvGeometry* newShape(u32 type) {
    switch (type) {
    case GeomType::Sphere:
        return new DvGeomSphere();
    case GeomType::Capsule:
        return new DvGeomCapsule();
    case GeomType::AABB:
        return new DvGeomAABB();
    case GeomType::OBB:
        return new DvGeomOBB();
    case GeomType::Triangle:
        return new DvGeomTriangle();
    default:
        return nullptr;
    }
}

// The bytes a shape of that type stores after its type word.
u64 storedBytes(u32 type) {
    // Must agree with newShape and with what each shape's own read consumes. The default covers
    // the triangle, since the part reader turns unknown types away before asking for a size.
    switch (type) {
    case GeomType::Sphere:
        return 16;
    case GeomType::Capsule:
        return 36;
    case GeomType::AABB:
        return 32;
    case GeomType::OBB:
        return 80;
    default:
        return 48;
    }
}

// Copies each float out with memcpy, so the bytes need no alignment. A tail shorter than four
// bytes is not looked at; the sizes passed here are multiples of four.
bool finiteFloats(const u8* bytes, u32 size) {
    for (u32 at = 0; at + 4 <= size; at += 4) {
        f32 value;
        std::memcpy(&value, bytes + at, sizeof(value));
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// A shape's floats past kCoordinateBound overflow inside the casts against it.
bool boundedFloats(const u8* bytes, u32 size) {
    for (u32 at = 0; at + 4 <= size; at += 4) {
        f32 value;
        std::memcpy(&value, bytes + at, sizeof(value));
        if (!withinCoordinateBound(value))
            return false;
    }
    return true;
}

} // namespace

rCollisionObj::cPartsData::cPartsData() {
    mPartVectors[0] = {};
    mPartVectors[1] = {};
    // Shapes pushed here belong to the array, which is why release has no delete loop of its own.
    mGeometryArray.setAutoDelete(true);
}

rCollisionObj::cPartsData::~cPartsData() {
    release();
}

DvGeometry* rCollisionObj::cPartsData::getShape(u32 index) const {
    return index < getShapeCount() ? static_cast<DvGeometry*>(mGeometryArray.getBuffer()[index]) : nullptr;
}

void rCollisionObj::cPartsData::release() {
    mGeometryArray.clear(true);
    mGeometryWords = {};
}

// bytesLeft is shared with the caller and shrinks by what this part takes, so the next part sees
// only the remainder. On false the caller drops the whole object.
bool rCollisionObj::cPartsData::read(StreamReader& reader, u64& bytesLeft) {
    release();
    if (bytesLeft < kObcPartHeadBytes)
        return false;
    const u32 n = reader.readU32();
    mPartWord = reader.readU32();
    reader.read(mPartVectors, 32);
    bytesLeft -= kObcPartHeadBytes;
    if (!finiteFloats(reinterpret_cast<const u8*>(mPartVectors), 32))
        return false;
    // Each shape costs at least 24 bytes: its word, its type and four floats. A count of 10
    // therefore needs 240 bytes left. The product is taken in 64 bits so that a huge count cannot
    // wrap to a small one and pass.
    if (u64{n} * (4 + kObcSmallestShapeBytes) > bytesLeft)
        return false;
    mGeometryWords.resize(n);
    if (n != 0)
        reader.read(mGeometryWords.data(), n * 4);
    bytesLeft -= u64{n} * 4;
    for (u32 i = 0; i < n; ++i) {
        const u32 type = reader.readU32();
        DvGeometry* shape = newShape(type);
        // The earlier check assumed the smallest shape, so the real size is tested per type: an
        // OBB needs 84 bytes here, a sphere 20. The null test comes first, and deleting a null
        // shape does nothing.
        if (shape == nullptr || bytesLeft < 4 + storedBytes(type)) {
            delete shape;
            release();
            return false;
        }
        bytesLeft -= 4 + storedBytes(type);
        // Every stored word of a shape is a float; a NaN, infinite or too large one would come back
        // from every cast against the shape.
        u8 stored[80];
        // At most 80, the OBB's size, which is what the buffer holds. A larger shape type needs a
        // larger buffer.
        const u32 bytes = static_cast<u32>(storedBytes(type));
        if (reader.read(stored, bytes) != bytes || !boundedFloats(stored, bytes)) {
            delete shape;
            release();
            return false;
        }
        // The shape decodes the copy that was just checked, while the main reader has already
        // moved past exactly the stored size.
        DvMemoryStream storedStream(stored, bytes, DvMemoryStream::kModeReadable);
        StreamReader storedReader(&storedStream, bytes);
        shape->read(storedReader);
        mGeometryArray.push(shape);
    }
    if (reader.hasReadPastEnd()) {
        release();
        return false;
    }
    return true;
}

void rCollisionObj::cPartsData::write(StreamWriter& writer) const {
    const u32 n = getShapeCount();
    writer.writeU32(n);
    writer.writeU32(mPartWord);
    writer.write(mPartVectors, 32);
    // The words are written as one block ahead of the shapes, the order read expects. Padding with
    // 0 keeps their number equal to the shape count.
    for (u32 i = 0; i < n; ++i)
        writer.writeU32(i < mGeometryWords.size() ? mGeometryWords[i] : 0);
    for (u32 i = 0; i < n; ++i) {
        DvGeometry* shape = getShape(i);
        writer.writeU32(shape->mType);
        shape->write(writer);
    }
}

rCollisionObj::rCollisionObj() {
    mAttr = 22;
}

rCollisionObj::~rCollisionObj() {
    clear();
}

void rCollisionObj::clear() {
    // The parts are held by raw pointer, so they are deleted before the list is emptied.
    for (cPartsData* part : mParts)
        delete part;
    mParts = {};
    mRecords = {};
    mPartsArray = nullptr;
    mPartsNum = 0;
    mpRecords = nullptr;
    mRecordNum = 0;
}

bool rCollisionObj::load(DvStream* stream) {
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, kObcBufferBytes);
    const u32 size = stream->getSize(), at = reader.tell();
    // A position at or past the end gives a budget of 0 instead of an unsigned wrap to a huge one.
    return read(reader, size > at ? size - at : 0);
}

bool rCollisionObj::save(DvStream* stream) {
    if (stream == nullptr)
        return false;
    StreamWriter writer(stream, kObcBufferBytes, kObcBufferBytes);
    return write(writer);
}

bool rCollisionObj::read(StreamReader& reader, u64 bytesLeft) {
    clear();
    if (bytesLeft < 16)
        return false;
    mMagic = reader.readU32();
    mVersion = reader.readU32();
    if (mVersion != kVersion)
        return false;
    const u32 records = reader.readU32();
    const u32 parts = reader.readU32();
    bytesLeft -= 16;
    // Every part takes at least its 40-byte head, so 3 parts with no records need 120 bytes.
    if (u64{records} * kRecordBytes + u64{parts} * kObcPartHeadBytes > bytesLeft) {
        clear();
        return false;
    }
    mRecords.resize(u64{records} * kRecordBytes);
    if (records != 0)
        reader.read(mRecords.data(), records * kRecordBytes);
    bytesLeft -= u64{records} * kRecordBytes;
    mParts.reserve(parts);
    for (u32 i = 0; i < parts; ++i) {
        auto* part = new cPartsData();
        mParts.push_back(part);
        // The part is already in mParts, so clear frees it along with the earlier ones when its
        // read fails.
        if (!part->read(reader, bytesLeft)) {
            clear();
            return false;
        }
    }
    if (reader.hasReadPastEnd()) {
        clear();
        return false;
    }
    // The pointers look into the vectors' own storage and hold only until those are resized or
    // cleared.
    mRecordNum = records;
    mpRecords = mRecords.data();
    mPartsNum = parts;
    mPartsArray = mParts.data();
    return true;
}

bool rCollisionObj::write(StreamWriter& writer) {
    writer.writeU32(mMagic);
    writer.writeU32(mVersion);
    if (mVersion != kVersion)
        return false;
    writer.writeU32(mRecordNum);
    writer.writeU32(mPartsNum);
    if (mRecordNum != 0)
        writer.write(mRecords.data(), mRecordNum * kRecordBytes);
    for (u32 i = 0; i < mPartsNum; ++i)
        mParts[i]->write(writer);
    return true;
}
