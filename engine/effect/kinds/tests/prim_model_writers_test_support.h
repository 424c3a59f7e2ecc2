#pragma once

// What the primitive-model writer tests share: a recording primitive list begun as the batch of a
// fixed view, a work area that shows what a writer touched, the particle and draw inputs, a turned
// and scaled world matrix, and the lattice in double precision to compare against.

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/render/prim/prim_list.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace prim_model_test {

using Point = std::array<double, 3>;

inline constexpr double kPi = 3.14159265358979323846;
// The sine table's step: a lattice angle is off by at most one entry.
inline constexpr double kTableStep = 2.0 * kPi / 4096.0;
inline constexpr u32 kColourA = 0xC0405060u;
inline constexpr u32 kColourB = 0x80A0B0F0u;
inline constexpr u32 kWorkFill = 0xA5A5A5A5u;

// Rows: a quarter turn about z with scale 1.5 across, 2 along z, moved 20 in front of the eye.
inline Matrix44 testMatrix() {
    Matrix44 m;
    m.m[0][1] = 1.5f;
    m.m[1][0] = -1.5f;
    m.m[2][2] = 2.0f;
    m.m[3][0] = 0.5f;
    m.m[3][1] = -0.25f;
    m.m[3][2] = -20.0f;
    m.m[3][3] = 1.0f;
    return m;
}

inline Point refTransform(const Matrix44& m, const Point& p) {
    Point out{};
    for (u32 c = 0; c < 3; ++c)
        out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
    return out;
}
// (across-1, across-2, along) on axis code `axis` as local (x, y, z).
inline Point refPlace(u32 axis, double a1, double a2, double along) {
    if (axis == 0)
        return {along, a2, a1};
    if (axis == 1)
        return {a1, along, a2};
    return {a2, a1, along};
}
// The longitude of lattice point `i` from column s0 of D: segment D / 2 lies at angle 0.
inline double refLongitude(u32 i, u32 s0, u32 segments) {
    const u32 wrapped = i == segments ? 0 : i;
    return 2.0 * kPi * (static_cast<double>(wrapped + s0) - static_cast<double>(segments / 2)) / segments;
}

inline Point vertexPoint(const PrimModelVertex& v) {
    return {v.x, v.y, v.z};
}
inline double distance(const Point& a, const Point& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}
inline u32 alphaOf(const PrimModelVertex& v) {
    return v.mColour >> 24;
}
// A lit byte back as a component in -1..1.
inline double unitOfByte(u8 b) {
    return (static_cast<double>(b) - 128.0) / 127.5;
}
inline double byteVectorLength(const u8 b[3]) {
    const double x = unitOfByte(b[0]), y = unitOfByte(b[1]), z = unitOfByte(b[2]);
    return std::sqrt(x * x + y * y + z * z);
}

class PrimModelWriterTest : public ::testing::Test {
protected:
    PrimModelWriterTest()
        : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)), mMatrix(testMatrix()) {
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        // A texture bound, so that the textured writers have a handle to put into word 0.
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
        mParams.mShapeParam[0] = 1.0f;
        mParams.mShapeParam[1] = 2.0f;
        mParams.mShapeParam[2] = 0.5f;
        mParams.mShapeParam[3] = 1.5f;
        mParams.mColorA = kColourA;
        mParams.mColorB = kColourB;
        mParams.mParam8_8 = 0x1234180;
        mParams.mDepth = 100;
        mParams.mBlockWord = 0xABCD9876u;
        mParticle.mKey[0] = 0x2A5u << 5 | 0x1Fu | 0x03FF0000u;
        mParticle.mKey[1] = 0x00000101u;
        mParticle.mTextureIndex = 7;
    }

    // A lattice of columns s0..s1 of D and bands k0..k1 of E.
    static PrimModelShapeSetup lattice(u32 segments, u32 s0, u32 s1, u32 bands, u32 k0, u32 k1) {
        PrimModelShapeSetup s;
        s.mSegments = segments;
        s.mFirstSegment = s0;
        s.mLastSegment = s1;
        s.mBands = bands;
        s.mFirstBand = k0;
        s.mLastBand = k1;
        s.mAxis = 2;
        return s;
    }

    // Room for `bytes` of work and 256 bytes behind them, all filled with kWorkFill.
    void* work(u32 bytes) {
        mWork.assign(bytes / 16 + 16, Vector4{});
        std::memset(static_cast<void*>(mWork.data()), 0xA5, mWork.size() * sizeof(Vector4));
        return mWork.data();
    }
    // Whether any byte from `from` on still differs from the fill.
    bool workTouchedFrom(u32 from) const {
        const auto* bytes = reinterpret_cast<const u8*>(mWork.data());
        for (size_t i = from; i < mWork.size() * sizeof(Vector4); ++i)
            if (bytes[i] != 0xA5)
                return true;
        return false;
    }
    const Vector4* workPoints() const { return mWork.data(); }

    u32 commandCount() const { return mRecorder.commandCount(); }
    const PrimRecord& command(u32 i) const { return mRecorder.command(i); }
    std::vector<PrimModelVertex> vertices(u32 i) const {
        const PrimRecord& c = command(i);
        std::vector<PrimModelVertex> out(c.mVertexCount);
        std::memcpy(out.data(), c.mpVertices, out.size() * sizeof(PrimModelVertex));
        return out;
    }
    static u32 depthOf(const PrimRecord& c) { return (c.mSortKey >> 12) & 0x7FFFu; }

public:
    // Open to the writer tables, which call every writer on the fixture's inputs.
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView;
    cPrim* mpBatch = nullptr;
    Matrix44 mMatrix;
    PrimModelDrawParams mParams;
    PrimModelWriterParticle mParticle;
    std::vector<Vector4> mWork;
    int mTextureStandIn = 0;
};

} // namespace prim_model_test
