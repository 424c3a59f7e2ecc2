/*
 * Builds collision files in memory from specs, loads them into rDynamicSbc and rCollisionObj, and
 * checks the fields read, the bytes saved and the files refused. Valid files are compared byte for
 * byte after a load and a save, which also covers data that no single field check names. The
 * refusal tests start from a file that loads, change one thing, and expect a failed load with the
 * counts back at zero. The byte offsets they patch follow the layout of the fixture specs, so a
 * change to those specs or to the file layout must be carried over here.
 */
#include "engine/collision/collision_object_resource.h"
#include "engine/collision/dynamic_sbc_resource.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/geometry/geometry_shapes.h"
#include "tests/fixtures/collision/dsc_writer.h"
#include "tests/fixtures/collision/obc_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dsc_obc_resource_test {

using collision_fixtures::DscSpec;
using collision_fixtures::ObcSpec;

// The stream reads from the by-value copy, which is gone on return, so whatever the tests look at
// afterwards must be held by the resource itself.
template <class Resource> bool loadBytes(Resource& r, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return r.load(&in);
}

// A failed save gives an empty vector, which cannot equal a written file, so the callers'
// comparisons fail without a separate check. The bytes are copied out because the buffer belongs
// to the local stream.
template <class Resource> std::vector<u8> savedBytes(Resource& r) {
    DvMemoryStream out;
    if (!r.save(&out))
        return {};
    const u8* b = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(b, b + out.tell());
}

// Overwrites four bytes in the host's byte order and does not grow the vector, so at + 4 must lie
// within it. The memcpy allows offsets that are not aligned for a u32.
void put32At(std::vector<u8>& bytes, size_t at, u32 v) {
    std::memcpy(&bytes[at], &v, 4);
}

// Two vertices' worth of mesh with every block filled: two triangles, two binds, two attribute
// records, a map with two entries and two parts.
DscSpec smallMesh() {
    DscSpec s = collision_fixtures::skinnedRibbon(2, 2, 4);
    s.attributes = 2;
    // With two attribute records, 1 is the last valid index; the crafted files use 2 to step just
    // past it.
    s.triangles[1].attribute = 1;
    s.parts.push_back({9, {1}});
    return s;
}

TEST(DynamicSbcResourceTest, AllCountsZeroLoadsAndKeepsTheMap) {
    DscSpec spec;
    spec.attributes = 0;
    const std::vector<u8> bytes = collision_fixtures::writeDsc(spec);
    // With every count at zero the file is the header and the 256 one-byte entries of the joint
    // map, which is present whatever the counts are.
    ASSERT_EQ(bytes.size(), rDynamicSbc::kHeaderBytes + 256u);
    rDynamicSbc r;
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.mVertexNum + r.mTriangleNum + r.mBindNum + r.mAttributeNum + r.mDscPartNum, 0u);
    EXPECT_EQ(std::string(r.getExt()), "dsc");
    EXPECT_EQ(savedBytes(r), bytes);
}

TEST(DynamicSbcResourceTest, LoadsEveryBlockAndSavesTheSameBytes) {
    DscSpec spec = smallMesh();
    // The mesh has two binds, so 1 is the highest bind the map may name. Entry 200 lies far from
    // the joints in use, so a map read short or shifted would show.
    spec.jointMap[200] = 1;
    const std::vector<u8> bytes = collision_fixtures::writeDsc(spec);
    rDynamicSbc r;
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.mVertexNum, 4u);
    EXPECT_EQ(r.mTriangleNum, 2u);
    EXPECT_EQ(r.mBindNum, 2u);
    ASSERT_EQ(r.mDscPartNum, 2u);
    EXPECT_EQ(r.mpDscParts[1].mPartId, 9u);
    ASSERT_EQ(r.mpDscParts[1].mTriangleIndexNum, 1u);
    EXPECT_EQ(r.mpDscParts[1].mpTriangleIndex[0], 1u);
    EXPECT_EQ(r.mpAttributes[1].mBits, 2u);
    EXPECT_EQ(r.mJointBindMap[200], 1u);
    EXPECT_EQ(r.mpTriangles[1].mAttributeIndex, 1u);
    // Row 3 of the matrix holds the translation, so this is bind 1's x offset.
    EXPECT_FLOAT_EQ(r.mpBinds[1].mMatrix.m[3][0], -1.0f);
    EXPECT_EQ(savedBytes(r), bytes);
    // The unload keeps only the map; a second load replaces everything.
    r.unload();
    EXPECT_EQ(r.mpTriangles, nullptr);
    EXPECT_EQ(r.mVertexNum, 0u);
    EXPECT_EQ(r.mJointBindMap[200], 1u);
    // The default spec leaves entry 200 without a bind, so its value goes from 1, still there
    // after the unload, to kNoBind. This shows that the load overwrites the map rather than
    // merging into it.
    ASSERT_TRUE(loadBytes(r, collision_fixtures::writeDsc(DscSpec{})));
    EXPECT_EQ(r.mJointBindMap[200], rDynamicSbc::kNoBind);
}

TEST(DynamicSbcResourceTest, CraftedFilesAreRefusedAndLeaveItEmpty) {
    const size_t header = rDynamicSbc::kHeaderBytes;
    // The blocks' offsets in smallMesh's file: 4 vertices, 2 triangles, 2 binds, 2 attributes.
    const size_t indices = header, triangles = header + 4 * 36, map = triangles + 2 * 8 + 2 * 80 + 2 * 32;
    struct Case {
        const char* name;
        // A std::function is needed because some of the lambdas capture the offsets above, which a
        // plain function pointer cannot hold.
        std::function<void(std::vector<u8>&)> craft;
    };
    // From the end of the header, triangles start at 144 and the map at 144 + 16 + 160 + 64 = 384.
    // Most bad indices equal their count, the smallest value out of range: vertex 4 of 4, bind 2
    // of 2. In a part, the index count is at byte 4 and the first index at byte 8. A count of
    // 0x40000000 four-byte indices makes 2^32 bytes, which is 0 in 32-bit arithmetic, so a size
    // check done in 32 bits would let it through.
    const Case cases[] = {
        {"wrong magic", [](std::vector<u8>& b) { b[0] ^= 1; }},
        {"version off by one", [](std::vector<u8>& b) { put32At(b, 4, 2010092401u); }},
        {"cut short", [](std::vector<u8>& b) { b.resize(b.size() - 1); }},
        {"vertex count past the file", [](std::vector<u8>& b) { put32At(b, 8, 0x10000000u); }},
        {"part count past the file", [](std::vector<u8>& b) { put32At(b, 24, 0xFFFFFFFFu); }},
        {"a part's index count past the file",
         [&](std::vector<u8>& b) { put32At(b, map + 256 + 4, 0x40000000u); }},
        {"vertex index past the count", [&](std::vector<u8>& b) { b[triangles + 2] = 4; }},
        {"attribute index past the count", [&](std::vector<u8>& b) { b[triangles + 6] = 2; }},
        {"first bind past the count", [&](std::vector<u8>& b) { b[indices] = 2; }},
        {"used second bind past the count", [&](std::vector<u8>& b) { b[indices + 4 * 2 + 1] = 7; }},
        {"map entry past the bind count", [&](std::vector<u8>& b) { b[map + 40] = 2; }},
        {"part triangle past the count", [&](std::vector<u8>& b) { put32At(b, map + 256 + 8, 2); }},
    };
    // The unpatched file must load first; otherwise the refusals below could come from a fault
    // common to all the cases.
    const std::vector<u8> good = collision_fixtures::writeDsc(smallMesh());
    {
        rDynamicSbc r;
        ASSERT_TRUE(loadBytes(r, good));
        // Vertex 2 of the ribbon has a second weight; the craft of that case must hit a used one.
        ASSERT_NE(r.mpWeights[2].y, 0.0f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the good file, so that one case's damage does not carry over into the
        // next.
        std::vector<u8> bytes = good;
        c.craft(bytes);
        rDynamicSbc r;
        EXPECT_FALSE(loadBytes(r, bytes));
        // Some cases fail only after blocks have been read, so this checks that a refused load
        // also clears what it had already taken in.
        EXPECT_EQ(r.mVertexNum + r.mTriangleNum + r.mBindNum + r.mAttributeNum + r.mDscPartNum, 0u);
        EXPECT_EQ(r.mpVertices, nullptr);
    }
}

TEST(DynamicSbcResourceTest, UnusedBindSlotsMayHoldAnything) {
    DscSpec spec = smallMesh();
    // Vertex 0 has one weight: its other bind slots are never read.
    ASSERT_EQ(spec.vertices[0].weight[1], 0.0f);
    // 0xFF is far past the bind count and would be refused in a used slot, as the 7 in vertex 2's
    // second slot is in the test above.
    spec.vertices[0].bind = {0, 0xFF, 0xFF, 0xFF};
    rDynamicSbc r;
    EXPECT_TRUE(loadBytes(r, collision_fixtures::writeDsc(spec)));
}

TEST(CollisionObjectResourceTest, NoPartsLoadsEmpty) {
    ObcSpec spec;
    const std::vector<u8> bytes = collision_fixtures::writeObc(spec);
    rCollisionObj r;
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.mPartsNum, 0u);
    // Index 0 is already out of range when there are no parts, and getPart answers with null.
    EXPECT_EQ(r.getPart(0), nullptr);
    EXPECT_EQ(r.mMagic, spec.magic);
    EXPECT_EQ(std::string(r.getExt()), "obc");
    EXPECT_EQ(savedBytes(r), bytes);
}

TEST(CollisionObjectResourceTest, EveryShapeKindReadsAndSavesTheSameBytes) {
    const std::vector<u8> bytes = collision_fixtures::writeObc(collision_fixtures::everyShapeObc());
    rCollisionObj r;
    ASSERT_TRUE(loadBytes(r, bytes));
    ASSERT_EQ(r.mPartsNum, 2u);
    ASSERT_EQ(r.mRecordNum, 2u);
    // Records take 32 bytes, so element 32 is the first byte of the second one; a wrong record
    // size would miss it.
    EXPECT_EQ(r.mpRecords[32], 0x11u);
    const rCollisionObj::cPartsData* part = r.getPart(0);
    EXPECT_EQ(part->mPartWord, 0x12345678u);
    EXPECT_FLOAT_EQ(part->mPartVectors[1].w, 8.0f);
    ASSERT_EQ(part->getShapeCount(), 5u);
    const u32 types[] = {GeomType::Sphere, GeomType::Capsule, GeomType::AABB, GeomType::OBB,
                         GeomType::Triangle};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(part->getShape(i)->mType, types[i]);
    // There is one geometry word per shape, kept apart from the shape itself; index 4 belongs to
    // the fifth and last shape.
    EXPECT_EQ(part->mGeometryWords[4], 0xB1u);
    const auto* sphere = static_cast<const DvGeomSphere*>(part->getShape(0));
    EXPECT_FLOAT_EQ(sphere->mSphere.r, 4.0f);
    // Stored interleaved: p0.x, p1.x, p0.y ...
    const auto* capsule = static_cast<const DvGeomCapsule*>(part->getShape(1));
    // The second stored float, 1.5, is p1.x and the third, 2.0, is p0.y. Reading one point after
    // the other would put 1.5 into p0.y instead.
    EXPECT_FLOAT_EQ(capsule->mCapsule.p1.x, 1.5f);
    EXPECT_FLOAT_EQ(capsule->mCapsule.p0.y, 2.0f);
    // A part without shapes is still a part: getPart returns it, with a count of 0.
    EXPECT_EQ(r.getPart(1)->getShapeCount(), 0u);
    EXPECT_EQ(savedBytes(r), bytes);
}

TEST(CollisionObjectResourceTest, CraftedFilesAreRefused) {
    const ObcSpec base = collision_fixtures::everyShapeObc();
    const std::vector<u8> good = collision_fixtures::writeObc(base);
    // The first part starts after the header and two records; its shapes after 5 words.
    const size_t part = 16 + 64, firstShape = part + 40 + 20;
    struct Case {
        const char* name;
        std::function<void(std::vector<u8>&)> craft;
    };
    // The first part starts at byte 80 with its shape count, and its first shape at 80 + 40 + 20 =
    // 140. A record count of 0x08000000 times 32 bytes is 2^32, again 0 in 32 bits. The last part
    // is a bare 40-byte head, so cutting 40 + 3 bytes removes it and the end of the shape before
    // it. Twelve bytes end the file just before the part count.
    const Case cases[] = {
        {"version off by one", [](std::vector<u8>& b) { put32At(b, 4, 2008112601u); }},
        {"version off by one the other way", [](std::vector<u8>& b) { put32At(b, 4, 2008112599u); }},
        {"record count past the file", [](std::vector<u8>& b) { put32At(b, 8, 0x08000000u); }},
        {"part count past the file", [](std::vector<u8>& b) { put32At(b, 12, 0xFFFFFFFFu); }},
        {"shape count past the file", [&](std::vector<u8>& b) { put32At(b, part, 0x20000000u); }},
        {"cylinder", [&](std::vector<u8>& b) { put32At(b, firstShape, GeomType::Cylinder); }},
        {"convex hull", [&](std::vector<u8>& b) { put32At(b, firstShape, GeomType::ConvexHull); }},
        {"unknown type", [&](std::vector<u8>& b) { put32At(b, firstShape, 0xDEADu); }},
        {"cut inside a shape", [](std::vector<u8>& b) { b.resize(b.size() - 40 - 3); }},
        {"header only", [](std::vector<u8>& b) { b.resize(12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        c.craft(bytes);
        rCollisionObj r;
        EXPECT_FALSE(loadBytes(r, bytes));
        EXPECT_EQ(r.mPartsNum, 0u);
        EXPECT_EQ(r.mRecordNum, 0u);
    }
    // A resource whose version is not the one it writes saves nothing past the version.
    rCollisionObj r;
    r.mVersion = 1;
    DvMemoryStream out;
    EXPECT_FALSE(r.save(&out));
    // The 8 bytes are the magic and the version. A failed save can therefore leave data in the
    // stream, and callers must go by the return value, not by the stream's length.
    EXPECT_EQ(out.tell(), 8u);
}

TEST(CollisionObjectResourceTest, NonFiniteShapeFloatsAndPartVectorsAreRefused) {
    const ObcSpec base = collision_fixtures::everyShapeObc();
    // parts[0] is indexed below, which would be undefined on an empty vector.
    ASSERT_FALSE(base.parts.empty());
    // Finite floats past the coordinate bound overflow inside the casts: refused as well.
    for (f32 bad : {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity(),
                    -std::numeric_limits<f32>::infinity(), 3.4e38f, -1.0001e8f}) {
        // Splits the values in two: the shapes must refuse all of them, the part vectors only
        // those that are not finite.
        const bool finite = std::isfinite(bad);
        std::vector<ObcSpec> crafted;
        // The first and the last float of every shape.
        for (size_t k = 0; k < base.parts[0].shapes.size(); ++k)
            for (bool last : {false, true}) {
                // A fresh copy for each file, so that a single bad float is the only possible
                // reason for the refusal.
                ObcSpec spec = base;
                std::vector<f32>& floats = spec.parts[0].shapes[k].floats;
                floats[last ? floats.size() - 1 : 0] = bad;
                crafted.push_back(spec);
            }
        // The part vectors are never measured with: only a non-finite one is refused.
        ObcSpec vectors = base;
        // Float 5 is the y of the second four-float vector.
        vectors.parts[0].vectors[5] = bad;
        if (!finite) {
            crafted.push_back(vectors);
        } else {
            rCollisionObj r;
            EXPECT_TRUE(loadBytes(r, collision_fixtures::writeObc(vectors))) << bad;
        }
        for (size_t i = 0; i < crafted.size(); ++i) {
            // Shapes add two files each, first float then last, so case 7 is the last float of
            // shape 3. With five shapes, case 10 is the part vector file, made only for values
            // that are not finite.
            SCOPED_TRACE(testing::Message() << "case " << i << " value " << bad);
            rCollisionObj r;
            EXPECT_FALSE(loadBytes(r, collision_fixtures::writeObc(crafted[i])));
            EXPECT_EQ(r.mPartsNum, 0u);
            EXPECT_EQ(r.mRecordNum, 0u);
        }
    }
    // The same shapes finite still load, every float as stored.
    rCollisionObj r;
    ASSERT_TRUE(loadBytes(r, collision_fixtures::writeObc(base)));
    EXPECT_EQ(r.mPartsArray[0]->getShapeCount(), base.parts[0].shapes.size());
}

// The last part of a file, where nothing after it would give a fault away: a part of one shape
// ending the file loads whole; a part whose vectors are not finite, a file cut inside a part's head
// and a last shape of an unknown type are refused though nothing follows them.
TEST(CollisionObjectResourceTest, TheLastPartIsReadAndCheckedLikeAnyOther) {
    ObcSpec spec = collision_fixtures::everyShapeObc();
    collision_fixtures::ObcPartSpec last;
    last.word = 9;
    last.shapes = {{5, {1, 2, 3, 0.5f}, 0x5A}};
    // The base spec has two parts, so this one becomes index 2 and its shape ends the file.
    spec.parts.push_back(last);
    const std::vector<u8> good = collision_fixtures::writeObc(spec);
    {
        rCollisionObj r;
        ASSERT_TRUE(loadBytes(r, good));
        ASSERT_EQ(r.mPartsNum, 3u);
        const rCollisionObj::cPartsData* part = r.getPart(2);
        ASSERT_EQ(part->getShapeCount(), 1u);
        EXPECT_EQ(part->mGeometryWords[0], 0x5Au);
        EXPECT_FLOAT_EQ(static_cast<const DvGeomSphere*>(part->getShape(0))->mSphere.r, 0.5f);
        // An index equal to the shape count gives null: 1 in this part, 5 in the first.
        EXPECT_EQ(part->getShape(1), nullptr);
        EXPECT_EQ(r.getPart(0)->getShape(5), nullptr);
        EXPECT_EQ(savedBytes(r), good);
    }
    ObcSpec emptyLast = collision_fixtures::everyShapeObc();
    // This last part has no shapes, so its vectors are the final bytes of the file and no later
    // read could fail in their place.
    emptyLast.parts.back().vectors[2] = std::numeric_limits<f32>::quiet_NaN();
    std::vector<u8> nanVectors = collision_fixtures::writeObc(emptyLast);
    std::vector<u8> cutHead = collision_fixtures::writeObc(collision_fixtures::everyShapeObc());
    // The file ends in a 40-byte head without shapes, so dropping 8 bytes leaves 32 of it.
    cutHead.resize(cutHead.size() - 8);
    ObcSpec unknownLast = spec;
    // Built on spec, whose last part has a shape; the last part of everyShapeObc has none to
    // change.
    unknownLast.parts.back().shapes[0].type = 0xDEAD;
    std::vector<u8> unknownShape = collision_fixtures::writeObc(unknownLast);
    // The loop goes over pointers so that the failure message can tell the files apart by address.
    for (const std::vector<u8>* bytes :
         std::initializer_list<const std::vector<u8>*>{&nanVectors, &cutHead, &unknownShape}) {
        rCollisionObj r;
        EXPECT_FALSE(loadBytes(r, *bytes)) << (bytes == &cutHead        ? "cut head"
                                               : bytes == &unknownShape ? "unknown shape"
                                                                        : "NaN vectors");
        EXPECT_EQ(r.mPartsNum, 0u);
    }
}

} // namespace dsc_obc_resource_test
