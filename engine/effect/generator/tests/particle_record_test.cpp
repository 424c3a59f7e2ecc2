/*
 * Checks which half of a particle's position pair is blended from and to, and how many bytes a
 * vertex block of a given type takes, with 0 for types outside the table.
 */
#include "engine/effect/generator/particle_record.h"

#include <gtest/gtest.h>

namespace {

ParticleRecord recordWithHalves(const Vector4& first, const Vector4& second, u8 halfBits) {
    ParticleRecord record{};
    record.mPos[0] = first;
    record.mPos[1] = second;
    record.mHalfBits = halfBits;
    return record;
}

TEST(ParticleRecord, LerpRunsFromThePreviousToTheCurrentHalfWhicheverIsWhere) {
    const Vector4 a{1.0f, -2.0f, 4.0f, 8.0f};
    const Vector4 b{3.0f, 2.0f, -4.0f, 0.0f};
    const struct {
        u8 halfBits;
        const Vector4* previous;
        const Vector4* current;
    } cases[] = {
        // As allocated: current first, previous second; then flipped by a step.
        {ParticleRecord::kHalfBitsAllocated, &b, &a},
        {ParticleRecord::kHalfCurrent | ParticleRecord::kHalfLive, &a, &b},
        // The other bits of the byte choose nothing.
        {ParticleRecord::kHalfCurrent | ParticleRecord::kHalfClearedAtAllocation, &a, &b},
    };
    for (const auto& tc : cases) {
        const ParticleRecord record = recordWithHalves(a, b, tc.halfBits);
        // The fraction 0.25 tells the two directions apart where 0.5 could not: x is 3 + 0.25 * (1
        // - 3) = 2.5 as allocated, but 1.5 once flipped.
        for (const f32 t : {0.0f, 0.25f, 1.0f}) {
            // No expected component is 9, so one left unwritten fails.
            Vector4 out{9, 9, 9, 9};
            Vector4& back = record.lerpVectorA(out, t);
            EXPECT_EQ(&back, &out);
            const Vector4& p = *tc.previous;
            const Vector4& c = *tc.current;
            // The cast prints the byte as a number, since a u8 would stream as a character.
            EXPECT_FLOAT_EQ(out.x, p.x + t * (c.x - p.x)) << int(tc.halfBits) << " t " << t;
            EXPECT_FLOAT_EQ(out.y, p.y + t * (c.y - p.y)) << int(tc.halfBits) << " t " << t;
            EXPECT_FLOAT_EQ(out.z, p.z + t * (c.z - p.z)) << int(tc.halfBits) << " t " << t;
            EXPECT_FLOAT_EQ(out.w, p.w + t * (c.w - p.w)) << int(tc.halfBits) << " t " << t;
        }
    }
}

TEST(ParticleRecord, VertexBlockSizesByType) {
    const u32 sizes[] = {64, 112, 96, 144, 112, 144, 128, 64, 160};
    for (u32 type = 0; type < 9; ++type)
        EXPECT_EQ(vertexBlockSizeForType(type), sizes[type]) << type;
    // 9 is the first type past the table, and the largest u32 catches an index check done on a
    // signed value.
    for (const u32 type : {9u, 15u, 0xFFFFFFFFu})
        EXPECT_EQ(vertexBlockSizeForType(type), 0u) << type;
}

} // namespace
