// Grass instance generation: random samples scattered over a cluster's painted triangles, kept
// where the density mask, the channel weights and the channel mask allow, each written as one
// blade of eight vertices into the cluster's planned range of its block and channel. Every cluster
// starts from the same random words, so the same data always gives the same instances.

#include "engine/core/memory/allocator.h"
#include "engine/model/vegetation/grass2_resource.h"
#include "engine/model/vegetation/grass_system.h"
#include "engine/render/device/gpu_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace grass2_generation_detail {

constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr f32 kUniformScale = 2.3283064e-10f; // 2^-32
constexpr f32 kByteToUnit = 0.003921569f;
constexpr f32 kInvPi = 0.3183099f;
constexpr long double kSpinPerInstance = 31.415926L;
constexpr u32 kHeightStep = 85;

f32 uniform(XorShiftRandom& random) {
    return static_cast<f32>(random.next()) * kUniformScale;
}

// X0 + (X1 - X0) a + (X2 - X0) b.
f32 interpolate(f32 x0, f32 x1, f32 x2, f32 a, f32 b) {
    return x0 + (x1 - x0) * a + (x2 - x0) * b;
}
f32 interpolateByte(const u8 (&x)[3], f32 a, f32 b) {
    return interpolate(x[0], x[1], x[2], a, b) * kByteToUnit;
}

// v x 255, at most 255, truncated; nothing below 0 (nor what is no number).
u8 unitToByte(f32 v) {
    const f32 scaled = v * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<u8>(scaled);
}

// The low 32 bits of the value truncated toward zero; values an integer cannot hold give 0.
u32 truncatedLow32(long double value) {
    if (!(value > -9.2e18L && value < 9.2e18L))
        return 0;
    return static_cast<u32>(static_cast<u64>(static_cast<s64>(value)));
}

struct Sample {
    f32 point[3];
    f32 a;
    f32 b;
    const rGrass2::cTriangle* triangle;
};

bool insideBox(const f32 (&p)[3], const Vector4& min, const Vector4& max) {
    return p[0] >= min.x && p[0] <= max.x && p[1] >= min.y && p[1] <= max.y && p[2] >= min.z && p[2] <= max.z;
}

f32 squaredDistanceToBox(const f32 (&p)[3], const Vector4& min, const Vector4& max) {
    const f32 lo[3] = {min.x, min.y, min.z};
    const f32 hi[3] = {max.x, max.y, max.z};
    f32 sum = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const f32 d = p[i] < lo[i] ? lo[i] - p[i] : (p[i] > hi[i] ? p[i] - hi[i] : 0.0f);
        sum += d * d;
    }
    return sum;
}

// The slope term of the rotation: where the triangle faces, 0 to 1 around the vertical; 0.5 flat.
f32 slopeTurn(const rGrass2::cTriangle& t) {
    const Float3& v0 = t.mPosition[0];
    const Float3& v1 = t.mPosition[1];
    const Float3& v2 = t.mPosition[2];
    const f32 ex = v1.x - v0.x, ey = v1.y - v0.y, ez = v1.z - v0.z;
    const f32 fx = v2.x - v0.x, fy = v2.y - v0.y, fz = v2.z - v0.z;
    f32 nx = ey * fz - ez * fy;
    const f32 ny = ez * fx - ex * fz;
    f32 nz = ex * fy - ey * fx;
    const f32 length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length >= kEpsilon) {
        nx /= length;
        nz /= length;
    }
    if (std::fabs(nx) < kEpsilon && std::fabs(nz) < kEpsilon)
        return 0.5f;
    return (std::atan2(nx, nz) * kInvPi + 1.0f) * 0.5f;
}

} // namespace grass2_generation_detail

Vector4* rGrass2::sampleMap(Vector4* out, u32 index, f32 u, f32 v) {
    (void)index;
    (void)u;
    (void)v;
    *out = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    return out;
}

void rGrass2::generateCluster(cCluster* cluster, cClusterInstances* instances, u32 maxSamples) {
    namespace D = grass2_generation_detail;
    if (cluster == nullptr || instances == nullptr)
        return;
    const u32 planned = cluster->plannedTotal();
    if (planned == 0 || instances->mComplete)
        return;
    f32 density = mDensity;
    if (const sGrass* system = sGrass::spInstance; system && system->mResourceOverrideVisiblePercent)
        density *= system->mResourceVisiblePercent;
    const long double wanted = static_cast<long double>(density) * cluster->mTotalArea * 0.0001L;
    const u32 target = D::truncatedLow32(wanted);
    // Only instance data without a sample drawn starts over: a cluster whose first kept sample
    // lies past one call's budget goes on from where the last call stopped.
    if (instances->mSampleNum == 0 || instances->mpStaging == nullptr) {
        cluster->mRandom.x = kStartWords[0];
        cluster->mRandom.y = kStartWords[1];
        cluster->mRandom.z = kStartWords[2];
        cluster->mRandom.w = kStartWords[3];
        instances->reset();
        // Each sample gives one instance at most: the plan of data made by this generation never
        // exceeds the samples, and a larger one from elsewhere gets no more room than that.
        const u32 room = std::max(1u, std::min(planned, target));
        if (u64{room} * kInstanceBytes > 0xFFFFFFFFu)
            return;
        auto* staging =
            static_cast<u8*>(allocatorTableEntry(kMemGlobal)->allocate(room * kInstanceBytes, 16));
        // Without room for the instances nothing is drawn; the next call tries again.
        if (staging == nullptr)
            return;
        std::memset(staging, 0, size_t{room} * kInstanceBytes);
        instances->mpStaging = staging;
        instances->mStagingInstances = room;
    }

    const f32 invRange = 1.0f / (mMaxThreshold - mMinThreshold);
    const f32 scaleRange = mMaxScale - mMinScale;
    XorShiftRandom& random = cluster->mRandom;
    bool firstInCall = true;
    u32 previousIndex = 0;

    for (u32 steps = 0; instances->mSampleNum < target && steps < maxSamples;
         ++steps, ++instances->mSampleNum) {
        // The triangle: the first whose cumulative area reaches the drawn area.
        const f64 area = static_cast<f64>(D::uniform(random)) * cluster->mTotalArea;
        const cTriangle* triangle = nullptr;
        for (u32 t = 0; t < cluster->mTriangleNum; ++t) {
            if (cluster->mpTriangleArray[t].mCumulativeArea >= area) {
                triangle = &cluster->mpTriangleArray[t];
                break;
            }
        }
        if (triangle == nullptr)
            continue;
        f32 a = 0.0f, b = 0.0f;
        do {
            a = D::uniform(random);
            b = D::uniform(random);
        } while (a + b > 1.0f);
        const Float3* v = triangle->mPosition;
        const f32 point[3] = {D::interpolate(v[0].x, v[1].x, v[2].x, a, b),
                              D::interpolate(v[0].y, v[1].y, v[2].y, a, b),
                              D::interpolate(v[0].z, v[1].z, v[2].z, a, b)};
        if (D::squaredDistanceToBox(point, cluster->mMin, cluster->mMax) > D::kEpsilon)
            continue;
        const f32 mask = D::interpolateByte(triangle->mDensityMask, a, b);
        if (D::uniform(random) > (mask - mMinThreshold) * invRange)
            continue;
        f32 weight[kChannelNum];
        for (u32 k = 0; k < kChannelNum; ++k)
            weight[k] = D::interpolateByte(triangle->mChannelWeight[k], a, b);
        const f32 pick = D::uniform(random) * (weight[0] + weight[1] + weight[2]);
        u32 channel = 0;
        f32 running = 0.0f;
        for (u32 k = 0; k < kChannelNum; ++k) {
            running += weight[k];
            if (running > pick) {
                channel = k;
                break;
            }
        }
        if ((mChannelMask & (1u << channel)) == 0)
            continue;
        u32 blockIndex = kBlockNum;
        for (u32 i = 0; i < kBlockNum; ++i) {
            if (D::insideBox(point, cluster->mBlock[i].mMin, cluster->mBlock[i].mMax)) {
                blockIndex = i;
                break;
            }
        }
        if (blockIndex == kBlockNum)
            continue;
        const cClusterBlock& planBlock = cluster->mBlock[blockIndex];
        cClusterBlock& madeBlock = instances->mBlock[blockIndex];
        // Writes stay inside the planned range, and so inside the staging copy: data whose plan
        // this generation does not reproduce loses the instances its ranges have no room for.
        const cClusterBlock::Range& planRange = planBlock.mRange[channel];
        const u64 slot = u64{planRange.mStart} + madeBlock.mRange[channel].mNum;
        if (madeBlock.mRange[channel].mNum >= planRange.mNum || slot >= instances->mStagingInstances ||
            instances->mInstanceNum >= instances->mStagingInstances)
            continue;

        const f32 lo[3] = {planBlock.mMin.x, planBlock.mMin.y, planBlock.mMin.z};
        const f32 hi[3] = {planBlock.mMax.x, planBlock.mMax.y, planBlock.mMax.z};
        u8 quantised[3];
        for (u32 i = 0; i < 3; ++i) {
            f32 extent = hi[i] - lo[i];
            if (extent < D::kEpsilon)
                extent = 1.0f;
            const f32 q = (point[i] - lo[i]) * 255.0f / extent;
            quantised[i] = !(q > 0.0f) ? 0 : (q >= 255.0f ? 255 : static_cast<u8>(q));
        }
        const u8 scale = D::unitToByte(weight[channel] * scaleRange + mMinScale);
        const f32 u = D::interpolate(triangle->mU[0], triangle->mU[1], triangle->mU[2], a, b);
        const f32 vv = D::interpolate(triangle->mV[0], triangle->mV[1], triangle->mV[2], a, b);
        f32 brightness;
        if (triangle->mColorMapIndex == cTriangle::kNoMap) {
            brightness = D::interpolateByte(triangle->mColor, a, b);
        } else {
            Vector4 c;
            sampleMap(&c, triangle->mColorMapIndex, u, vv);
            brightness = 0.587f * c.y + 0.299f * c.x + 0.114f * c.z;
        }
        f32 height;
        if (triangle->mHeightMapIndex == cTriangle::kNoMap) {
            height = D::interpolateByte(triangle->mHeight, a, b);
        } else {
            Vector4 c;
            height = sampleMap(&c, triangle->mHeightMapIndex, u, vv)->x;
        }
        const u8 brightnessByte = D::unitToByte(brightness);
        const u8 heightByte = D::unitToByte(height);
        const u32 index = instances->mInstanceNum;
        const long double spin = static_cast<long double>(index) * D::kSpinPerInstance * mAxisBlend +
                                 static_cast<long double>(D::slopeTurn(*triangle)) * 255.0L + mAxisOffset;
        const u8 rotation = static_cast<u8>(D::truncatedLow32(spin));
        const u8 alternation = firstInCall ? 0 : static_cast<u8>(previousIndex & 1u);

        u8* out = instances->mpStaging + slot * kInstanceBytes;
        for (u32 c = 0; c < kVerticesPerInstance; ++c) {
            u8* vertex = out + 8 * c;
            vertex[0] = quantised[0];
            vertex[1] = quantised[1];
            vertex[2] = quantised[2];
            vertex[3] = static_cast<u8>((index & 0xFu) | (c << 4) | (alternation << 7));
            vertex[4] = rotation;
            vertex[5] = brightnessByte;
            vertex[6] = scale;
            vertex[7] = static_cast<u8>(std::min<u32>(D::kHeightStep * (c / 2), heightByte));
        }
        firstInCall = false;
        previousIndex = index;
        madeBlock.mMin = planBlock.mMin;
        madeBlock.mMax = planBlock.mMax;
        madeBlock.mRange[channel].mNum += 1;
        instances->mChannelInstanceNum[channel] += 1;
        instances->mInstanceNum += 1;
    }

    if (instances->mSampleNum < target || instances->mpStaging == nullptr)
        return;
    if (instances->mInstanceNum != 0) {
        const u32 bytes = instances->mInstanceNum * kInstanceBytes;
        auto* buffer = new nDraw::VertexBuffer(bytes, 0, nullptr);
        // Without a buffer the cluster stays unfinished and is drawn again from its staging copy
        // next time.
        if (buffer == nullptr)
            return;
        if (u8* to = buffer->lock(3)) {
            std::memcpy(to, instances->mpStaging, bytes);
            buffer->unlock();
        }
        instances->mpVertexBuffer = buffer;
        freeToOwner(allocatorTableEntry(kMemGlobal), instances->mpStaging);
        instances->mpStaging = nullptr;
        instances->mStagingInstances = 0;
    }
    instances->mState = 3;
    instances->mComplete = true;
}

void rGrass2::generateAll() {
    if (mOnlineMode)
        return;
    for (u32 i = 0; i < mClusterNum; ++i) {
        cCluster& cluster = mpClusterArray[i];
        delete cluster.mpInstances;
        cluster.mpInstances = new cClusterInstances();
        if (cluster.mpInstances == nullptr)
            continue;
        generateCluster(&cluster, cluster.mpInstances, 0xFFFFFFFFu);
        std::memcpy(static_cast<void*>(cluster.mpInstances->mBlock), cluster.mBlock, sizeof(cluster.mBlock));
        Vector4 lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f};
        Vector4 hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f};
        for (const cClusterBlock& block : cluster.mBlock) {
            lo.x = std::min(lo.x, block.mMin.x);
            lo.y = std::min(lo.y, block.mMin.y);
            lo.z = std::min(lo.z, block.mMin.z);
            hi.x = std::max(hi.x, block.mMax.x);
            hi.y = std::max(hi.y, block.mMax.y);
            hi.z = std::max(hi.z, block.mMax.z);
        }
        const f64 boxExtent = f64{cluster.mMax.x} - cluster.mMin.x + (f64{cluster.mMax.y} - cluster.mMin.y) +
                              (f64{cluster.mMax.z} - cluster.mMin.z);
        const f64 unionExtent = f64{hi.x} - lo.x + (f64{hi.y} - lo.y) + (f64{hi.z} - lo.z);
        if (boxExtent > unionExtent) {
            cluster.mMin = lo;
            cluster.mMax = hi;
        }
    }
}
