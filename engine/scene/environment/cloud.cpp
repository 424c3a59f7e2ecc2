/*
 * Spawns, moves and draws clouds, each a set of textured quads called puffs. A running
 * uCloudControl counts down in move(), then creates a uCloud, places it, gives it one of its
 * resources by weight and hands it to the unit system. buildPuffs() turns the resource into puffs;
 * uCloud::move() ages them and prepares the matrices and bounding radius that draw() and
 * drawPuffs() read, so nothing shows before the first move. Control and cloud know each other only
 * through unit references, which read as null once the other is gone.
 */
#include "engine/scene/environment/cloud.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"
#include "engine/scene/environment/cloud_resource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(uCloud)
DV_DEFINE_CLASS(uCloudControl)

namespace cloud_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

constexpr f32 kDegrees = 0.017453292f;
constexpr f32 kTwoPi = 2.0f * 3.1415927f;
constexpr f32 kSqrt2 = 1.4142135f;
// Both vertex layouts are copied with a stride of 32 bytes, so a change to either struct's size
// has to be matched here and in the copies.
constexpr u32 kQuadBytes = 4 * 32;
constexpr u32 kQuadIndices = 6;

// A generator's next value in [0, 1).
f32 unit(XorShiftRandom& random) {
    return static_cast<f32>(static_cast<f64>(random.next()) / 4294967296.0);
}

f32 frameRate() {
    // Without a main system the rate falls back to 60, so callers still get a usable number.
    return sMain::spInstance != nullptr ? sMain::spInstance->mFps : 60.0f;
}

// Rows of the rotation for an order code (row-vector convention); false for codes past 5.
bool eulerRotation(const Vector4& degrees, u32 order, f32 rows[3][3]) {
    const f32 ax = degrees.x * kDegrees, ay = degrees.y * kDegrees, az = degrees.z * kDegrees;
    const f32 cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
    const f32 cz = std::cos(az), sz = std::sin(az);
    const f32 rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const f32 ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const f32 rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    const f32(*m[3])[3];
    switch (order) {
    case 0:
        m[0] = rx, m[1] = ry, m[2] = rz;
        break;
    case 1:
        m[0] = rx, m[1] = rz, m[2] = ry;
        break;
    case 2:
        m[0] = ry, m[1] = rx, m[2] = rz;
        break;
    case 3:
        m[0] = ry, m[1] = rz, m[2] = rx;
        break;
    case 4:
        m[0] = rz, m[1] = rx, m[2] = ry;
        break;
    case 5:
        m[0] = rz, m[1] = ry, m[2] = rx;
        break;
    default:
        // `rows` has not been written at this point, so the caller must test the result before
        // reading it.
        return false;
    }
    f32 ab[3][3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            ab[r][c] = m[0][r][0] * m[1][0][c] + m[0][r][1] * m[1][1][c] + m[0][r][2] * m[1][2][c];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            rows[r][c] = ab[r][0] * m[2][0][c] + ab[r][1] * m[2][1][c] + ab[r][2] * m[2][2][c];
    return true;
}

// Scales red, green and blue by the ambient channel over 255, rounding down, and keeps the alpha
// of `color`. A channel of 0x80 under an ambient of 0x80 gives 128 * 128 / 255 = 64, and an
// ambient of 0xFF leaves it unchanged.
u32 modulateColor(u32 color, u32 ambient) {
    u32 out = color & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= (((color >> shift) & 0xFFu) * ((ambient >> shift) & 0xFFu) / 255u) << shift;
    return out;
}

// A resource of another class becomes null, so assigning one through a property clears the slot
// instead of storing a wrong type.
rCloud* castCloud(cResource* resource) {
    return resource != nullptr && resource->isKindOf(&rCloud::sDTI) ? static_cast<rCloud*>(resource)
                                                                    : nullptr;
}
cResource* readResource(uCloud* cloud) {
    return cloud->getResource();
}
void writeResource(uCloud* cloud, cResource* const& resource) {
    cloud->setResource(castCloud(resource));
}
cResource* readControlResource(uCloudControl* control, u32 index) {
    return index < uCloudControl::kResourceNum ? control->mpResourceArray[index] : nullptr;
}
void writeControlResource(uCloudControl* control, cResource* const& resource, u32 index) {
    if (index < uCloudControl::kResourceNum)
        control->setResource(index, castCloud(resource));
}
u32 resourceCount(uCloudControl*) {
    return uCloudControl::kResourceNum;
}

} // namespace cloud_unit

namespace CU = cloud_unit;

// The owner is kept as a unit reference and not as a pointer, because the control may be deleted
// while its clouds still drift.
uCloud::uCloud(uCloudControl* owner) {
    mOwner.set(owner);
    setDrawMode(1);
}

uCloud::~uCloud() {
    freePuffs();
    setResource(nullptr);
}

void uCloud::registerProperties(DvPropertyList* list) {
    using PT = CU::PT;
    namespace PA = CU::PA;
    uCoord::registerProperties(list);
    list->append(DvProperty(this, "mTimer", PT::F32, PA::Bookkeeping | PA::Transient, &mTimer));
    list->append(DvProperty(this, "mStandBy", PT::Bool, PA::Bookkeeping | PA::Transient, &mStandBy));
    // Goes through accessors and not the field's address, so that an edit passes the class check
    // and keeps the reference counts right.
    list->append(DvProperty(this, "mpResource", "resource", propertyGetter<PT::Custom, &CU::readResource>(),
                            propertySetter<PT::Custom, &CU::writeResource>()));
}

uCloudControl* uCloud::getOwner() const {
    // The reference is set from a uCloudControl in the constructor, which is what makes the
    // unchecked cast hold.
    return static_cast<uCloudControl*>(mOwner.alive());
}

// The new reference is taken before the old one is released; otherwise setting the same resource
// again could destroy it in between. Existing puffs are left alone, so buildPuffs() has to follow,
// as in placeCloud().
void uCloud::setResource(rCloud* resource) {
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = resource;
}

void uCloud::freePuffs() {
    // Must name the allocator that buildPuffs() takes the block from.
    if (mpPuffs != nullptr)
        freeToOwner(getClassAllocator(&sDTI), mpPuffs);
    mpPuffs = nullptr;
    mPuffNum = 0;
    mFinishedNum = 0;
    mLatestStart = 0;
}

// Replaces all puffs with a fresh set from the resource. If there is no resource or the allocation
// fails, the cloud is left with a count of 0, which the loops in move() and drawPuffs() handle
// without touching the null block.
void uCloud::buildPuffs() {
    freePuffs();
    if (mpResource == nullptr)
        return;
    const rCloud& r = *mpResource;
    // A negative seed asks for a different cloud each time; any other value repeats the same
    // jitter. The order of the draws from mRandom below is therefore part of the look: adding or
    // moving one changes every seeded cloud.
    mRandom.seed(r.mSeed < 0 ? gRandom.next() : static_cast<u32>(r.mSeed));
    // The loader refuses larger counts; the limit keeps a count set by hand inside the tables.
    const u32 count = std::min<u32>(r.mPuffNum, rCloud::kMaxPuffs);
    if (count != 0) {
        void* block = getClassAllocator(&sDTI)->allocate(count * static_cast<u32>(sizeof(CloudPuff)), 16);
        if (block == nullptr)
            return;
        // Zeroing gives each puff an alpha of 0, from which it fades in.
        std::memset(block, 0, count * sizeof(CloudPuff));
        mpPuffs = static_cast<CloudPuff*>(block);
    }
    mPuffNum = count;
    // Maps a value from 0 to 1 onto the span from -range to range.
    auto jitter = [&](f32 range) { return (2.0f * CU::unit(mRandom) - 1.0f) * range; };
    for (u32 i = 0; i < count; ++i) {
        CloudPuff& p = mpPuffs[i];
        p.mPosition = r.mPosition[i];
        p.mPosition.x += jitter(r.mPositionJitter);
        p.mPosition.y += jitter(r.mPositionJitter);
        p.mPosition.z += jitter(r.mPositionJitter);
        p.mPosition.w = 0.0f;
        p.mVelocity = r.mVelocity[i];
        p.mVelocity.x += jitter(r.mVelocityJitter);
        p.mVelocity.y += jitter(r.mVelocityJitter);
        p.mVelocity.z += jitter(r.mVelocityJitter);
        p.mVelocity.w = 0.0f;
        const s32 spread = r.mStartTimeSpread;
        // Sixteen random bits times the spread, shifted down by 16, give 0 to spread - 1, and half
        // the spread is taken off to centre it. With a spread of 100, random bits 0x8000 give 50 -
        // 50 = 0, so the puff starts at its listed time; the extremes are 50 early and 49 late.
        const s32 start = static_cast<s32>(((mRandom.next() & 0xFFFFu) * static_cast<u32>(spread)) >> 16) -
                          (spread >> 1) + r.mStartTime[i];
        // An early offset may take the time below zero, which would turn into a huge unsigned
        // start.
        p.mStartTime = static_cast<u32>(std::clamp(start, 0, 0xFFFF));
        const rCloud::Rect& rect = r.mRect[i];
        p.mRect[0] = rect.x;
        p.mRect[1] = rect.y;
        p.mRect[2] = rect.width;
        p.mRect[3] = rect.height;
        p.mSize = r.mSize[i] + jitter(r.mSizeJitter);
        // A rectangle without height counts as square, which avoids the division by zero. One of
        // 128 x 64 gives an aspect of 2.
        const f32 aspect = rect.height == 0 || rect.height == rect.width
                               ? 1.0f
                               : static_cast<f32>(rect.width) / static_cast<f32>(rect.height);
        p.mStretch = aspect * r.mStretch[i];
        // The flips come from the global generator, so a fixed seed repeats positions and times
        // but not the mirroring.
        if ((r.mFlip & 1u) != 0 && (gRandom.next() & 0x8000u) != 0)
            p.mStretch = -p.mStretch;
        if ((r.mFlip & 2u) != 0 && (gRandom.next() & 0x8000u) != 0) {
            // The width is stretch times size, so negating both leaves it as it was and only the
            // height turns over.
            p.mStretch = -p.mStretch;
            p.mSize = -p.mSize;
        }
        p.mState = CloudPuff::kWaiting;
        // move() needs the latest start of the whole cloud to decide when each puff leaves.
        mLatestStart = std::max(mLatestStart, p.mStartTime);
    }
    mTimer = 0.0f;
}

void uCloud::move() {
    if (mpResource == nullptr || mStandBy)
        return;
    const rCloud& r = *mpResource;
    const f32 fps = CU::frameRate();
    // A non-zero mTimeDivisor doubles the step: at 60 frames a second and a delta of 1, dt is 2
    // instead of 1. Timer, puff motion, fading and growth all use this step.
    const f32 dt = fps * mDeltaTime / (r.mTimeDivisor != 0 ? 30.0f : 60.0f);
    mTimer += dt;

    // The reference reads null once the control is deleted, so a dead owner is never followed.
    uCloudControl* owner = getOwner();
    if (owner == nullptr)
        mOwner.reset();
    f32 s = 1.0f;
    if (owner != nullptr) {
        // The wind works in seconds, apart from dt, and carries the cloud's origin; the puffs' own
        // velocities move them relative to that origin.
        const f32 seconds = fps != 0.0f ? mDeltaTime / fps : 0.0f;
        mPos.x += owner->mWind.x * seconds;
        mPos.y += owner->mWind.y * seconds;
        mPos.z += owner->mWind.z * seconds;
        s = owner->mScale;
    }

    // Rebuilt on each move from the puffs that are not finished, and at least 1.
    mBoundingRadius = 1.0f;
    // Converting a negative float to an unsigned integer is undefined, so a timer below zero
    // counts as 0.
    const u32 now = mTimer > 0.0f ? static_cast<u32>(mTimer) : 0u;
    for (u32 i = 0; i < mPuffNum; ++i) {
        CloudPuff& p = mpPuffs[i];
        if (p.mState == CloudPuff::kFinished)
            continue;
        // The state tests follow the order of a puff's life and are not exclusive, so one long
        // step can take a puff through several states.
        if (p.mState == CloudPuff::kWaiting && now >= p.mStartTime)
            p.mState = CloudPuff::kFadingIn;
        // Waiting puffs drift as well, so a late one appears away from its listed position.
        p.mPosition.x += p.mVelocity.x * dt;
        p.mPosition.y += p.mVelocity.y * dt;
        p.mPosition.z += p.mVelocity.z * dt;
        if (p.mState == CloudPuff::kFadingIn) {
            p.mAlpha += r.mFadeRate * dt;
            if (p.mAlpha >= 1.0f) {
                p.mAlpha = 1.0f;
                p.mState = CloudPuff::kVisible;
            }
        }
        // The puff that starts last leaves first: every puff is gone by lifetime + latest start.
        if (p.mState == CloudPuff::kVisible &&
            !(static_cast<f32>(r.mLifetime - p.mStartTime + mLatestStart) > mTimer))
            p.mState = CloudPuff::kFadingOut;
        // Fading out begins at lifetime - start + latest start. With a lifetime of 600 and a
        // latest start of 100, a puff that started at 0 begins to fade at 700 and the one that
        // started at 100 at 600.
        if (p.mState == CloudPuff::kFadingOut) {
            p.mAlpha -= r.mFadeRate * dt;
            if (p.mAlpha <= 0.0f) {
                p.mAlpha = 0.0f;
                p.mState = CloudPuff::kFinished;
                // Counted once per puff, because finished ones are skipped at the top of the loop.
                ++mFinishedNum;
            }
        }
        p.mSize += r.mGrowthRate * dt;
        // Distance from the origin plus the half diagonal of a square quad: a size of 10 at
        // distance 30 and scale 1 reaches 30 + 14.1 = 44.1.
        const f32 reach = std::sqrt(p.mPosition.x * p.mPosition.x + p.mPosition.y * p.mPosition.y +
                                    p.mPosition.z * p.mPosition.z) *
                              std::fabs(s) +
                          p.mSize * s * CU::kSqrt2;
        mBoundingRadius = std::max(mBoundingRadius, reach);
        f32 rows[3][3];
        // Only oriented clouds need matrices. The owner's scale goes into the rotation rows and
        // the position here, so drawPuffs() must not apply it again for these quads.
        if (r.mOriented != 0 && CU::eulerRotation(r.mAngle[i], r.mEulerOrder[i], rows)) {
            for (u32 row = 0; row < 3; ++row) {
                for (u32 col = 0; col < 3; ++col)
                    p.mMatrix.m[row][col] = rows[row][col] * s;
                p.mMatrix.m[row][3] = 0.0f;
            }
            p.mMatrix.m[3][0] = s * p.mPosition.x + mPos.x;
            p.mMatrix.m[3][1] = s * p.mPosition.y + mPos.y;
            p.mMatrix.m[3][2] = s * p.mPosition.z + mPos.z;
            p.mMatrix.m[3][3] = 1.0f;
        }
    }
    // Without the first test an empty cloud would be killed on its first move, since 0 finished
    // out of 0 passes the second.
    if (mPuffNum != 0 && mFinishedNum >= mPuffNum)
        kill();
}

void uCloud::draw(cDraw* context) {
    if (mpResource == nullptr || mStandBy || context == nullptr)
        return;
    const Vector4 sphere{mPos.x, mPos.y, mPos.z, mBoundingRadius};
    // The sphere is the one left by the last move(), so it has to cover every puff drawn below.
    if (context->cullSphere(&sphere) < 0)
        return;
    if (const uCloudControl* owner = getOwner()) {
        const Vector4* eye = context->getEyePosition();
        if (eye != nullptr) {
            // Distance is measured on the ground plane, so height plays no part. The radius is
            // added so that a cloud goes only when its near edge is past mFar too; a cloud without
            // an owner has no such limit.
            const f32 dx = mPos.x - eye->x, dz = mPos.z - eye->z;
            if (std::sqrt(dx * dx + dz * dz) >= owner->mFar + mBoundingRadius)
                return;
        }
    }
    drawPuffs(context, 1.0f);
}

void uCloud::drawPuffs(cDraw* context, f32 fade) {
    ViewSystemHooks* hooks = viewSystemHooks();
    if (hooks == nullptr || mpResource == nullptr)
        return;
    cPrim* batch = hooks->beginBatchForMode(context, 1, reinterpret_cast<std::uintptr_t>(this));
    if (batch == nullptr)
        return;
    const rCloud& r = *mpResource;
    PrimTexEntry state;
    state.mFlags = 1;
    state.mpObjects[0] = r.mpTexture;
    // The state is looked up before it is added, so clouds sharing a texture share an entry; 0
    // means there is none yet.
    u32 handle = batch->texHandles().find(state);
    if (handle == 0)
        handle = batch->texHandles().add(state);

    const uCloudControl* owner = getOwner();
    // Taken from the context's command memory because the recorded commands point to it after this
    // function returns. If none is left, the puffs are still drawn, without this light.
    auto* light = reinterpret_cast<CloudLightBlock*>(context->takeCommand(sizeof(CloudLightBlock)));
    if (light != nullptr) {
        std::memset(light, 0, sizeof *light);
        // A cloud without a control is lit by white light with the direction straight up.
        const Vector3 d = owner != nullptr ? owner->mSunDirection : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 l = owner != nullptr ? owner->mSunColor : Vector3{1.0f, 1.0f, 1.0f, 0.0f};
        light->mDirection[0] = d.x;
        light->mDirection[1] = d.y;
        light->mDirection[2] = d.z;
        light->mHeightA = r.mLightHeightA;
        light->mHeightB = r.mLightHeightB;
        light->mColorA = owner != nullptr ? CU::modulateColor(r.mColorA, owner->mAmbientColor) : r.mColorA;
        light->mColorB = owner != nullptr ? CU::modulateColor(r.mColorB, owner->mAmbientColor) : r.mColorB;
        // The order is reversed: row 0 of mScaled uses mLightScale[2], row 2 uses mLightScale[0].
        // The fourth column keeps the bare scale without the sun's colour.
        const f32 scales[3] = {r.mLightScale[2], r.mLightScale[1], r.mLightScale[0]};
        for (u32 k = 0; k < 3; ++k) {
            light->mScaled[k][0] = scales[k] * l.x;
            light->mScaled[k][1] = scales[k] * l.y;
            light->mScaled[k][2] = scales[k] * l.z;
            light->mScaled[k][3] = scales[k];
        }
        // Attached before featureBlock() is called below, so that the batch knows of the light
        // when it is asked for its features.
        batch->extras().mpLightBlock = reinterpret_cast<const f32*>(light);
        batch->extras().mAttached = 1;
        batch->extras().mFeaturePending = 1;
    }
    // The puffs' kinds take their light as the batch's colour block, read in its own layout.
    static_assert(sizeof(PrimColourBlock) <= sizeof(CloudLightBlock));
    const PrimFeatureBlock* features = batch->featureBlock(context);
    if (light != nullptr && features != nullptr) {
        // The light is put into a private copy, so the feature block obtained from the batch is
        // not altered for its other users. If the copy cannot be allocated, the batch's block is
        // used as it is.
        if (auto* own = reinterpret_cast<PrimFeatureBlock*>(context->takeCommand(sizeof(PrimFeatureBlock)))) {
            *own = *features;
            own->mpColour = reinterpret_cast<const PrimColourBlock*>(light);
            features = own;
        }
    }

    const f32 s = owner != nullptr ? owner->mScale : 1.0f;
    for (u32 i = 0; i < mPuffNum; ++i) {
        const CloudPuff& p = mpPuffs[i];
        // Relies on the enumerators following a puff's life: waiting lies below this range and
        // finished above it.
        if (p.mState < CloudPuff::kFadingIn || p.mState > CloudPuff::kFadingOut)
            continue;
        const u16 x = p.mRect[0], y = p.mRect[1];
        const u16 x1 = static_cast<u16>(x + p.mRect[2]), y1 = static_cast<u16>(y + p.mRect[3]);
        u8 vertices[CU::kQuadBytes];
        u32 kind;
        s32 depth;
        if (r.mOriented == 0) {
            kind = kBillboardKind;
            const f32 a = p.mAlpha * fade;
            if (a == 0.0f)
                continue;
            // All billboards of a cloud are sorted by the cloud's origin and so share a depth;
            // oriented puffs are sorted by their own centre. A negative key drops the puff.
            depth = calcDepthSortKey(*batch, mPos);
            if (depth < 0)
                continue;
            f32 o[3] = {s * p.mPosition.x, s * p.mPosition.y, s * p.mPosition.z};
            // Offsets are stored as 16-bit integers, so larger ones are scaled down together and
            // the factor goes into an 8.8 fixed-point unit, where 256 is 1. With a largest
            // component of 65534, f is 2, the offsets are halved and the unit is 512.
            const f32 largest = std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])});
            s16 unitScale = 256;
            if (largest > 32767.0f) {
                const f32 f = largest * 3.051851e-05f;
                for (f32& c : o)
                    c /= f;
                unitScale = static_cast<s16>(static_cast<s32>(f * 256.0f));
            }
            // Also 8.8 fixed point: a stretch of 1.5 becomes 384, and a mirrored puff keeps its
            // negative sign.
            const s16 corner = static_cast<s16>(static_cast<s32>(p.mStretch * 256.0f));
            const s16 alpha = static_cast<s16>(static_cast<s32>(a * 32767.0f));
            const f32 height = p.mSize * s;
            const s32 signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
            const u16 texels[4][2] = {{x, y}, {x1, y}, {x, y1}, {x1, y1}};
            for (u32 v = 0; v < 4; ++v) {
                CloudBillboardVertex out{};
                out.mCentre[0] = mPos.x;
                out.mCentre[1] = mPos.y;
                out.mCentre[2] = mPos.z;
                out.mCorner = static_cast<s16>(signs[v][0] * corner);
                out.mAlpha = alpha;
                out.mTexel[0] = texels[v][0];
                out.mTexel[1] = texels[v][1];
                out.mHeight = static_cast<f32>(signs[v][1]) * height;
                for (u32 k = 0; k < 3; ++k)
                    out.mOffset[k] = static_cast<s16>(static_cast<s32>(o[k]));
                out.mOffsetUnit = unitScale;
                std::memcpy(vertices + v * 32, &out, 32);
            }
        } else {
            kind = kOrientedKind;
            // This layout holds alpha as a float, so it can be scaled by 32768, which the signed
            // 16-bit field of the billboard could not hold.
            const f32 a = p.mAlpha * fade * 32768.0f;
            if (a == 0.0f)
                continue;
            // No owner scale here, unlike the billboard's height: the matrix rows already contain
            // it.
            const f32 h = p.mSize, w = p.mStretch * p.mSize;
            const f32* r0 = p.mMatrix.m[0];
            const f32* r1 = p.mMatrix.m[1];
            const f32* r3 = p.mMatrix.m[3];
            // Turns a pair of corner signs into a world position: half width along matrix row 0,
            // half height along row 1, then the translation in row 3.
            auto corner = [&](f32 sx, f32 sy) {
                return Vector3{sx * w * r0[0] + sy * h * r1[0] + r3[0],
                               sx * w * r0[1] + sy * h * r1[1] + r3[1],
                               sx * w * r0[2] + sy * h * r1[2] + r3[2], 0.0f};
            };
            const Vector3 c[4] = {corner(-1, 1), corner(1, 1), corner(-1, -1), corner(1, -1)};
            const Vector3 mean{(c[0].x + c[1].x + c[2].x + c[3].x) * 0.25f,
                               (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f,
                               (c[0].z + c[1].z + c[2].z + c[3].z) * 0.25f, 0.0f};
            depth = calcDepthSortKey(*batch, mean);
            if (depth < 0)
                continue;
            const u16 texels[4][2] = {{x, y}, {x1, y}, {x, y1}, {x1, y1}};
            for (u32 v = 0; v < 4; ++v) {
                CloudOrientedVertex out{};
                out.mCentre[0] = mPos.x;
                out.mCentre[1] = mPos.y;
                out.mCentre[2] = mPos.z;
                out.mCorner[0] = c[v].x;
                out.mCorner[1] = c[v].y;
                out.mCorner[2] = c[v].z;
                out.mAlpha = a;
                out.mTexel[0] = texels[v][0];
                out.mTexel[1] = texels[v][1];
                std::memcpy(vertices + v * 32, &out, 32);
            }
        }
        // The depth occupies bits 12 to 26 of the sort key, between the batch key and the batch
        // type; a larger value would spill into the type and change the order of whole batches.
        depth = std::min(depth, kDepthLimit);
        cPrimBuffer* buffer = batch->buffer();
        // Space is requested only after all the skips above, so a puff that is not drawn uses
        // none. When the buffer is full, just this puff is left out.
        u8* target = buffer != nullptr ? buffer->beginWrite(CU::kQuadBytes) : nullptr;
        if (target == nullptr)
            continue;
        std::memcpy(target, vertices, CU::kQuadBytes);
        PrimRecord command;
        // The texture state's handle gets ten bits from bit 16 up, and the vertex kind sits below
        // it; the kind has to match the layout written above.
        command.mFlags = ((handle & 0x3FFu) << 16) | kind;
        command.mSortKey =
            (batch->mBatchType << 27) | (static_cast<u32>(depth) << 12) | (batch->mBatchKey & 0xFFFu);
        command.mpBuffer = buffer;
        command.mpStateBlock = const_cast<PrimFeatureBlock*>(features);
        command.mpVertices = target;
        command.mVertexCount = 4;
        command.mIndexCount = CU::kQuadIndices;
        if (batch->appendCommands(&command, 1) == kPrimOk)
            buffer->endWrite();
    }
}

// ---- the control ----

uCloudControl::uCloudControl() {
    setDrawMode(1);
}

uCloudControl::~uCloudControl() {
    // Its clouds would otherwise outlive it; a weather unit destroys its embedded controls.
    for (const UnitRef& ref : mClouds)
        if (cUnit* cloud = ref.alive())
            cloud->kill();
    mClouds.clear();
    for (u32 i = 0; i < kResourceNum; ++i)
        setResource(i, nullptr);
}

void uCloudControl::registerProperties(DvPropertyList* list) {
    using PT = CU::PT;
    namespace PA = CU::PA;
    // Every group() needs its groupEnd(), or the properties that follow land in the wrong group.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    auto f32Field = [&](const char* name, f32* field) {
        list->append(DvProperty(this, name, PT::F32, 0, field));
    };
    auto event = [&](const char* name, PropertyFunction function) {
        list->append(DvProperty::makeEvent(this, name, PT::Event, function, PA::Transient | PA::Tool0008));
    };
    cUnit::registerProperties(list);
    group("Generate");
    list->append(DvProperty(this, "mMode", PT::U32, 0, &mMode));
    list->append(DvProperty(this, "mCenter", PT::Vector3, 0, &mCenter));
    f32Field("mScale", &mScale);
    f32Field("mInnerRadius", &mInnerRadius);
    f32Field("mOuterRadius", &mOuterRadius);
    f32Field("mAxis0", &mAxis0);
    f32Field("mAxis1", &mAxis1);
    f32Field("mAxisAngle", &mAxisAngle);
    f32Field("mThickness", &mThickness);
    f32Field("mFar", &mFar);
    f32Field("mFreq", &mFreq);
    list->append(DvProperty(this, "mCloudLine", PT::U32, 0, &mCloudLine));
    event("Start", propertyEvent<&uCloudControl::start>());
    event("Stop", propertyEvent<&uCloudControl::stop>());
    groupEnd();
    group("Control");
    list->append(DvProperty(this, "mWind", PT::Vector3, 0, &mWind));
    list->append(DvProperty(this, "mSunDirection", PT::Vector3, 0, &mSunDirection));
    list->append(DvProperty(this, "mSunColor", PT::Vector3, 0, &mSunColor));
    list->append(DvProperty(this, "mAmbientColor", PT::Color, 0, &mAmbientColor));
    f32Field("mPlaybackSpeed", &mPlaybackSpeed);
    groupEnd();
    group("Preset");
    list->append(DvProperty(this, "mPresetNum", PT::U32, 0, &mPresetNum));
    list->append(DvProperty(this, "mPresetSkip", PT::U32, 0, &mPresetSkip));
    event("Preset", propertyEvent<&uCloudControl::preset>());
    groupEnd();
    group("Resources");
    // Through the setter, so each slot keeps its reference count right.
    list->append(DvProperty(this, "mpResourceArray", "resource",
                            propertyGetter<PT::Custom, &CU::readControlResource>(),
                            propertySetter<PT::Custom, &CU::writeControlResource>(), PA::Array,
                            propertyCountGetter<&CU::resourceCount>()));
    list->append(DvProperty(this, "mAppearanceRatio", PT::F32, PA::Array, mAppearanceRatio, kResourceNum));
    groupEnd();
}

// Same order as in uCloud::setResource(): add first, then release. An index past the end is
// ignored and takes no reference.
void uCloudControl::setResource(u32 index, rCloud* resource) {
    if (index >= kResourceNum)
        return;
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResourceArray[index] != nullptr)
        cResource::release(mpResourceArray[index]);
    mpResourceArray[index] = resource;
}

// Only the spawning centre moves here; clouds already in the world are units of their own.
void uCloudControl::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)origin;
    mCenter.x += offset.x;
    mCenter.y += offset.y;
    mCenter.z += offset.z;
}

void uCloudControl::start() {
    mRunning = true;
    // The first cloud comes one full interval after the start, and a restart begins the interval
    // anew.
    mCountdown = mFreq;
}

// Ends the spawning only; clouds already made live out their time.
void uCloudControl::stop() {
    mRunning = false;
}

u32 uCloudControl::liveCloudNum() const {
    u32 n = 0;
    for (const UnitRef& ref : mClouds)
        if (ref.alive() != nullptr)
            ++n;
    return n;
}

void uCloudControl::placeCloud(uCloud* cloud) {
    auto u = [] { return CU::unit(gRandom); };
    Vector3 position;
    if (mMode == 0) {
        // The thickness is the full height of the layer, half above the centre and half below.
        const f32 dy = (u() - 0.5f) * mThickness;
        const f32 phi = u() * CU::kTwoPi;
        const f32 ratio = mOuterRadius != 0.0f ? mInnerRadius / mOuterRadius : 0.0f;
        // The square root spreads clouds evenly over the ring's area; a plain random radius would
        // crowd them towards the middle. With radii 50 and 100, k is 0.25, and random values of 0,
        // 0.5 and 1 give 50, 79 and 100.
        const f32 k = ratio * ratio;
        const f32 rho = mOuterRadius * std::sqrt(k + u() * (1.0f - k));
        position =
            Vector3{mCenter.x + std::sin(phi) * rho, mCenter.y + dy, mCenter.z + std::cos(phi) * rho, 0.0f};
    } else {
        const f32 dy = (u() - 0.5f) * mThickness;
        // The two axes are full side lengths of a rectangle around the centre, which is then
        // turned about the vertical by mAxisAngle.
        const f32 a = (u() - 0.5f) * mAxis0;
        const f32 b = (u() - 0.5f) * mAxis1;
        const f32 t = mAxisAngle * CU::kDegrees;
        position = Vector3{mCenter.x + std::cos(t) * a - std::sin(t) * b, mCenter.y + dy,
                           mCenter.z + std::sin(t) * a + std::cos(t) * b, 0.0f};
    }
    cloud->mPos = position;
    cloud->setAngleY(u() * CU::kTwoPi);

    f32 total = 0.0f;
    bool any = false;
    // Empty slots are left out of the total, so their ratios take no share of the choice.
    for (u32 i = 0; i < kResourceNum; ++i)
        if (mpResourceArray[i] != nullptr) {
            total += mAppearanceRatio[i];
            any = true;
        }
    if (!any)
        return;
    // Picks a slot in proportion to its ratio. With ratios 1 and 3 the total is 4: a pick of 0.7
    // falls in the first slot, a pick of 2 in the second. The comparison is strict, so a slot with
    // ratio 0 is not chosen, and if all are 0 the cloud keeps the resource it has.
    const f32 pick = u() * total;
    f32 sum = 0.0f;
    for (u32 i = 0; i < kResourceNum; ++i) {
        if (mpResourceArray[i] == nullptr)
            continue;
        sum += mAppearanceRatio[i];
        if (sum > pick) {
            // A cloud that already has this resource keeps its puffs and their progress.
            if (mpResourceArray[i] != cloud->getResource()) {
                cloud->setResource(mpResourceArray[i]);
                cloud->buildPuffs();
            }
            return;
        }
    }
}

uCloud* uCloudControl::spawnCloud(bool requireAlive) {
    auto* cloud = new uCloud(this);
    if (cloud == nullptr)
        return nullptr;
    placeCloud(cloud);
    if (requireAlive && cloud->getBeFlag() != cUnit::kBeCreated && cloud->getBeFlag() != cUnit::kBeAlive) {
        delete cloud;
        return nullptr;
    }
    // Lifted once the puffs exist, since move() and draw() do nothing while a cloud stands by.
    cloud->mStandBy = false;
    // Until add() succeeds the cloud belongs to this function, which has to delete it on failure.
    // Afterwards the control keeps a reference only.
    if (sUnit::mpInstance == nullptr || !sUnit::mpInstance->add(mCloudLine, cloud, 0)) {
        delete cloud;
        return nullptr;
    }
    // Forget clouds already deleted, so a control that runs all day keeps a short list.
    std::erase_if(mClouds, [](const UnitRef& ref) { return ref.get() == nullptr; });
    mClouds.emplace_back(cloud);
    return cloud;
}

void uCloudControl::createPreset(u32 count, u32 skip) {
    (void)skip;
    for (u32 i = 0; i < count; ++i) {
        // One failure ends the whole preset; the clouds made before it stay.
        if (spawnCloud(true) == nullptr)
            return;
        // Uses up one extra value of the shared generator per cloud, so removing it would change
        // where the following clouds land.
        gRandom.next();
    }
}

void uCloudControl::move() {
    if (!mRunning)
        return;
    const f32 fps = CU::frameRate();
    mCountdown -= fps != 0.0f ? mDeltaTime / fps : 0.0f;
    // A non-positive interval would spawn without end; one cloud a frame then.
    while (mCountdown < 0.0f) {
        // The countdown stays below zero on failure, so the next move tries again.
        if (spawnCloud(false) == nullptr)
            return;
        // The interval is added, not assigned, so time overrun is not lost: with an interval of
        // 0.5 and a countdown of -1.2, three clouds are spawned and 0.3 remains.
        mCountdown += mFreq;
        if (mFreq <= 0.0f)
            break;
    }
}
