/*
 * Follows an optional parent to place a projector in the world, builds the projector's matrix, and
 * draws its clip box into the ambient mask. lateMove stores the world position and direction, and
 * draw reads them through projection(), so lateMove has to run first for the shadow to be in the
 * current place. Vectors are rows here, so matrix products read from left to right in the order
 * they are applied.
 */
#include "engine/scene/shadow/ambient_shadow.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(uAmbientShadow)

namespace ambientshadow {

// Serves both as the index of the pass target that draw checks and as the pass it records into, so
// the two cannot drift apart.
constexpr u32 kMaskPass = 10;
constexpr f32 kDegrees = 0.017453292f;

// The clip box's corners, near face (z 0) then far face (z 1).
constexpr f32 kBoxCorners[8][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1},
                                   {-1, 1, 1, 1}, {1, 1, 1, 1}, {-1, -1, 1, 1}, {1, -1, 1, 1}};

// A matrix with no inverse yields the identity, so the shader constants are still filled with
// defined values.
Matrix44 inverseOrIdentity(const Matrix44& m) {
    Matrix44 out;
    if (!invert(m, out))
        out = identityMatrix();
    return out;
}

// Pixel (x, y, depth, 1) back to clip space by the screen block's first four words: x / c2 - c0,
// y / c3 - c1. Without a usable block the pixel is taken as clip space already.
Matrix44 pixelToClip(const cDraw* ctx) {
    Matrix44 s = identityMatrix();
    const f32* c = ctx->block(DrawParam::kScreenBlock);
    if (c == nullptr || c[2] == 0.0f || c[3] == 0.0f)
        return s;
    // With c2 = 960 and c0 = 1, pixel x 0 becomes -1 and pixel x 1920 becomes 1. The offsets go in
    // the fourth row because vectors multiply from the left.
    s.m[0][0] = 1.0f / c[2];
    s.m[1][1] = 1.0f / c[3];
    s.m[3][0] = -c[0];
    s.m[3][1] = -c[1];
    return s;
}

void putMatrix(f32* words, const Matrix44& m) {
    std::memcpy(words, &m.m[0][0], sizeof(f32) * 16);
}

} // namespace ambientshadow

uAmbientShadow::uAmbientShadow() {
    setDrawMode(0x13);
}

uAmbientShadow::~uAmbientShadow() {
    if (mpTexture != nullptr) {
        cResource::release(mpTexture);
        mpTexture = nullptr;
    }
}

void uAmbientShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    appendToolGroup(list, this, "Common");
    // Goes through the accessors, unlike the plain fields around it, so a value loaded or edited
    // through the property is clamped too.
    list->append(DvProperty(this, PT::U32, "mAmbientMaskGroup",
                            propertyGetter<PT::U32, &uAmbientShadow::getAmbientMaskGroup>(),
                            propertySetter<PT::U32, &uAmbientShadow::setAmbientMaskGroup>()));
    list->append(DvProperty(this, "mBlendType", PT::U32, 0, &mBlendType));
    list->append(DvProperty(this, "mPriority", PT::U32, 0, &mPriority));
    // The property writes the field directly and no setter runs, which is why followParent
    // compares it with mParentSeen to notice a change.
    list->append(DvProperty(this, "mpParent", PT::ClassRef, PA::Transient, &mpParent));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    list->append(DvProperty(this, "mProjectionType", PT::U32, 0, &mProjectionType));
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
    list->append(DvProperty(this, "mStartDecay", PT::F32, 0, &mStartDecay));
    list->append(DvProperty(this, "mEndDecay", PT::F32, 0, &mEndDecay));
    list->append(DvProperty(this, "mSpread", PT::F32, 0, &mSpread));
    list->append(DvProperty(this, "mIntensity", PT::F32, 0, &mIntensity));
    list->append(DvProperty(this, "mpTexture", "resource", &mpTexture));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Ground");
    list->append(DvProperty(this, "mSize", PT::F32, 0, &mSize));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Perspective");
    list->append(DvProperty(this, "mDir", PT::Vector3, 0, &mDir));
    list->append(DvProperty(this, "mFov", PT::F32, 0, &mFov));
    appendToolGroupEnd(list, this);
}

void uAmbientShadow::setAmbientMaskGroup(u32 group) {
    mAmbientMaskGroup = std::min(group, kMaxMaskGroup);
}

// The raw pointer alone cannot tell whether the unit still lives, so mParentRef is taken once for
// each new pointer and asked on every call afterwards.
uCoord* uAmbientShadow::followParent() {
    if (mpParent != mParentSeen) {
        // A new pointer from the property: only a placed unit can carry the shadow.
        if (mpParent != nullptr && !mpParent->isKindOf(&uCoord::sDTI))
            mpParent = nullptr;
        mParentRef.set(mpParent);
        mParentSeen = mpParent;
    }
    // All three fields are cleared together. If mParentSeen kept the old pointer, the cleared
    // field would look like a new assignment on the next call.
    if (mpParent != nullptr && mParentRef.alive() == nullptr) {
        mpParent = nullptr;
        mParentSeen = nullptr;
        mParentRef.reset();
    }
    return mpParent;
}

void uAmbientShadow::lateMove() {
    if (uCoord* parent = followParent()) {
        const Matrix44* joint = parent->getJointMatrix(mParentNo);
        // A joint number the parent has no matrix for, such as the default -1, falls back to the
        // parent's own matrix.
        const Matrix44& m = joint != nullptr ? *joint : parent->mWmat;
        // The w of 1 lets the matrix's translation move the point.
        const Vector4 p = rowTimesMatrix(Vector4{mPos.x, mPos.y, mPos.z, 1.0f}, m);
        const Vector3 d = rowTimes(Vector3{mDir.x, mDir.y, mDir.z, 0.0f}, m, false);
        mWorldPos = Vector4{p.x, p.y, p.z, 0.0f};
        mWorldDir = Vector4{d.x, d.y, d.z, 0.0f};
    } else {
        mWorldPos = Vector4{mPos.x, mPos.y, mPos.z, 0.0f};
        mWorldDir = Vector4{mDir.x, mDir.y, mDir.z, 0.0f};
    }
}

void uAmbientShadow::buildGroundProjection(Matrix44& out) const {
    const Vector3 eye{mWorldPos.x, mWorldPos.y, mWorldPos.z, 0.0f};
    // Only the position matters in this mode; mWorldDir is not used. An eye at (2, 5, 3) looks at
    // (2, 4, 3). The up vector is +Z because +Y would lie along the view line and leave the
    // look-at without a sideways axis.
    const Vector3 below{eye.x, eye.y - 1.0f, eye.z, 0.0f};
    const Matrix44 view = makeLookAtRH(eye, below, Vector3{0.0f, 0.0f, 1.0f, 0.0f});
    out = multiply(view, makeOrthoRH(mSize, mSize, mStart, mEnd));
}

void uAmbientShadow::buildPerspectiveProjection(Matrix44& out) const {
    const Vector3 eye{mWorldPos.x, mWorldPos.y, mWorldPos.z, 0.0f};
    // The direction only places a point to look at, so its length, which may carry the parent's
    // scale, does not alter the view.
    const Vector3 ahead{eye.x + mWorldDir.x, eye.y + mWorldDir.y, eye.z + mWorldDir.z, 0.0f};
    const Matrix44 view = makeLookAtRH(eye, ahead, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    out = multiply(view, makePerspectiveFovRH(mStart, mEnd, mFov * ambientshadow::kDegrees, 1.0f));
}

Matrix44 uAmbientShadow::projection() const {
    Matrix44 p = identityMatrix();
    if (mProjectionType == kProjectionGround)
        buildGroundProjection(p);
    else if (mProjectionType == kProjectionPerspective)
        buildPerspectiveProjection(p);
    return p;
}

void uAmbientShadow::draw(cDraw* ctx) {
    namespace P = AmbientShadowParam;
    namespace A = ambientshadow;
    const nDraw::Scene* scene = ctx != nullptr ? ctx->mpScene : nullptr;
    if (scene == nullptr || scene->mpPassTargets[A::kMaskPass][0] == nullptr)
        return;
    nDraw::Texture* shape = nullptr;
    if (mpTexture != nullptr) {
        shape = mpTexture->getTexture();
        // A shape that failed to load would be drawn as no shape at all.
        if (shape == nullptr) {
            ++mSkippedFrames;
            return;
        }
    }
    ctx->pushState(false);
    ctx->setPass(A::kMaskPass, false);
    ctx->setSortPriority(mPriority);

    f32 f0 = 1.0f, f1 = 0.0f, f2 = 1.0f, s = 1.0f;
    // The defaults 1 and 100 with decays 10 and 50 give f0 = 1/99, f1 = 99/10 = 9.9 and f2 = 99/50
    // = 1.98. An empty or reversed range keeps the starting values, which avoids dividing by zero.
    if (mStart < mEnd) {
        f0 = 1.0f / (mEnd - mStart);
        f1 = (mEnd - mStart) / mStartDecay;
        f2 = 1.0f / (mEndDecay * f0);
    }
    const Matrix44 p = projection();
    // The type is also the index into the variant table, so any other value must not reach it.
    if (mProjectionType == kProjectionGround || mProjectionType == kProjectionPerspective)
        ctx->setParameterEntry(P::kProjectionSwitch, P::kProjectionVariant[mProjectionType]);

    // A group past the last is drawn as the last; the setter keeps it there anyway.
    const u32 group = std::min(mAmbientMaskGroup, kMaxMaskGroup);
    // The last group, 3, is never mixed, whatever mBlendType says, so the mixed table is indexed
    // with 0-2 and the plain one with 0-3.
    const bool mixed = mBlendType != 0 && group < kMaxMaskGroup;
    ctx->setTechnique(P::kTechnique, mixed ? 1 : 0);
    ctx->setPassState(mixed ? P::kOutputBlendMixed[group] : P::kOutputBlend[group]);
    ctx->setLayout(0, P::kPositionLayout);

    if (shape != nullptr) {
        ctx->setTexture(P::kShapeMap, shape);
        ctx->setParameterEntry(P::kShapeSwitch, P::kShapeTexture);
    } else if (mSpread > 0.0f) {
        ctx->setParameterEntry(P::kShapeSwitch, P::kShapeSpread);
        s = 2.0f / mSpread;
    } else {
        ctx->setParameterEntry(P::kShapeSwitch, P::kShapeHard);
    }
    // The second depth exists only with the stencil view; the depth-stencil target is the same depth.
    ctx->setTexture(P::kDepthTexture,
                    scene->mpSecondDepth != nullptr ? scene->mpSecondDepth : sceneDepthTexture(scene));
    ctx->setTopology(DrawTopology::TriangleStrip);

    if (f32* w = allocFilterBlock(ctx, P::kBoxBlock, kBoxWords)) {
        // Words 0-15 take a box corner from the projector's clip space to the world and on to the
        // camera's clip space, so the unit box covers the projector's volume on screen.
        const Matrix44 inverseP = A::inverseOrIdentity(p);
        A::putMatrix(w, multiply(inverseP, *ctx->getViewProjectionMatrix()));
        // Words 16-31 go the other way for the scene's depth: pixel to clip space, to the world,
        // to the projector, then to its texture coordinates.
        const Matrix44 toProjector =
            multiply(multiply(multiply(A::pixelToClip(ctx), *ctx->getInverseViewProjectionMatrix()), p),
                     projectorTextureBias());
        A::putMatrix(w + 16, toProjector);
        w[32] = 0.0f;
        w[33] = f0;
        w[34] = f1;
        w[35] = f2;
        w[36] = s;
        w[37] = mIntensity;
    }

    ctx->beginPrimitive();
    u16* indices = nullptr;
    auto* vertices = static_cast<f32*>(ctx->allocIndexedVertices(0, 8, kBoxIndexCount, 16, &indices));
    // Both arrays are needed before anything is copied. endPrimitive and popState run either way,
    // so each still matches its opening call.
    if (vertices != nullptr && indices != nullptr) {
        std::memcpy(vertices, A::kBoxCorners, sizeof A::kBoxCorners);
        // The indices are row numbers of kBoxCorners: the leading 4, 5, 6, 7 form the far face.
        // Reordering the corners would require a new strip.
        std::memcpy(indices, kBoxIndices, sizeof kBoxIndices);
    }
    ctx->endPrimitive();
    ctx->popState(false);
}
