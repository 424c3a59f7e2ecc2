// The approximate screen collision image: the jointless models near the target drawn once from
// above into a 32 x 32 image, and the camera of that build moved into the target's space on every
// stepped frame so that the image stays fixed in the world while the target moves.

#include "engine/model/softbody/soft_body_frame_support.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/prim/prim_model.h"

#include <cmath>

namespace {

namespace SBF = soft_body_frame;
namespace SB = SoftBodyParam;

using soft_body_frame::kTinyLength;
using soft_body_frame::length3;
// Units found after the twentieth match, in line order, are left out of the image.
constexpr u32 kColliderMax = 20;
constexpr f32 kClearColour[4] = {0.0f, 1.0f, 0.0f, 0.0f};
constexpr u32 kClearAll = kClearColourMask | kClearDepth | kClearStencil;

// `v` scaled to unit length, or unchanged when shorter than 2^-23.
Vector4 normalisedOrSame(const Vector4& v) {
    const f32 l = length3(v);
    return l < kTinyLength ? v : Vector4{v.x / l, v.y / l, v.z / l, v.w};
}

// Transforms a point as a row vector with w 1 and divides by the resulting w. A resulting w of 0
// gives the zero vector instead of a division by zero.
Vector4 pointTimes(const Vector4& p, const Matrix44& m) {
    Vector4 r = rowTimesMatrix({p.x, p.y, p.z, 1.0f}, m);
    if (r.w == 0.0f)
        return {};
    return {r.x / r.w, r.y / r.w, r.z / r.w, 0.0f};
}

// Uses only the upper 3 x 3, so the matrix's translation does not shift a direction such as the
// camera's up vector.
Vector4 directionTimes(const Vector4& v, const Matrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Decides whether a unit is drawn into the image. The kind check has to come before the cast to
// uBaseModel, and a unit that reports no bounding sphere is refused.
bool qualifies(uSimSoftBody& unit, cUnit* u, const SoftBodyBox& box) {
    if (unit.isTargetOrParent(u) || !u->isDrawEnabled() || (u->getDrawMode() & 1u) == 0)
        return false;
    // Every model unit derives from the base model.
    if (!u->isKindOf(&uBaseModel::sDTI))
        return false;
    f32 x = 0.0f, y = 0.0f, z = 0.0f, r = 0.0f;
    if (!u->getBoundingSphere(&x, &y, &z, &r))
        return false;
    const AabbRecord aabb{xyz(box.min), xyz(box.max)};
    if (!isHitAABBSphere(aabb, SphereRecord{{x, y, z}, r}))
        return false;
    const uBaseModel* model = static_cast<uBaseModel*>(u);
    // Only models without joints are accepted, because the build draws every collider with the
    // unskinned switch and a single world matrix.
    return model->mpModel != nullptr && model->mpModel->mJointNum == 0;
}

// Replaces the eight-bit topology field of the shader flags with the low six bits of the argument,
// so 0x45 is stored as 0x05. The new-record flag is raised only when the field really changes, so
// equal topologies in a row do not ask for a new record.
void setTopologyBits(cDraw* ctx, u32 bits) {
    const u32 flags = (ctx->mShaderFlags & ~(0xFFu << DrawShaderFlag::kTopologyShift)) |
                      ((bits & 0x3Fu) << DrawShaderFlag::kTopologyShift);
    if (flags != ctx->mShaderFlags)
        ctx->mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

} // namespace

void soft_body_frame::updateScreenCamera(uSimSoftBody& unit) {
    if (!unit.hasTargetModel())
        return;
    // The stored eye, target and up vectors are in world space. The inverse of the target's matrix
    // takes them into its current space, and a singular matrix leaves them as they are.
    const Matrix44 inv = inverseOrIdentity(*unit.getTargetJointMatrix(-1));
    const Vector4 e = pointTimes(unit.mApproxScrEye, inv);
    const Vector4 t = pointTimes(unit.mApproxScrTarget, inv);
    const Vector4 u = directionTimes(unit.mApproxScrUp, inv);
    const Vector4 axis = normalisedOrSame({e.x - t.x, e.y - t.y, e.z - t.z, 0.0f});
    const f32 z = unit.mApproxScrExtent.z;
    unit.mScrAxis = {axis.x * z, axis.y * z, axis.z * z, 0.0f};
    // The projection from the build is reused, as only the view depends on where the target is
    // now.
    unit.mScrViewProj = multiply(makeLookAtRH(xyz(e), xyz(t), xyz(u)), unit.mApproxScrProj);
}

// Collects the colliders, sets up a camera looking straight down and records the draw. The request
// is cleared first, so a build that returns early is not tried again until it is requested anew.
void uSimSoftBody::buildApproxScrTexture(cDraw* ctx) {
    mApproxScrRequest = false;
    if (!hasTargetModel())
        return;
    if (mpTexDepth == nullptr)
        mpTexDepth =
            makeTexture2D(kDepthTextureSize, kDepthTextureSize, kFormatDepthStencil, kUsageDepthStencil);
    // The image is created only while its slot is empty, and later builds draw into the same one.
    // Ownership is noted only for an image created here; one already in the slot keeps its flag.
    if (mpTexColTerrain[0] == nullptr) {
        mpTexColTerrain[0] =
            makeTexture2D(kDepthTextureSize, kDepthTextureSize, kFormatFloat16, kUsageRenderTarget);
        mOwnsTexColTerrain = mpTexColTerrain[0] != nullptr;
    }
    nDraw::RenderTargetView* colour = SBF::targetView(mpTexColTerrain[0]);
    nDraw::DepthStencilView* depth =
        mpTexDepth != nullptr && mpTexDepth->mViewCount != 0 && mpTexDepth->mpDepthStencilViews != nullptr
            ? mpTexDepth->mpDepthStencilViews[0]
            : nullptr;
    // Leaving here keeps the previous camera members, since none of them has been written yet.
    if (colour == nullptr || depth == nullptr) {
        ++mSkippedPassNum;
        return;
    }

    SoftBodyBox b;
    getTargetSphereBox(&b);
    // Puts the top halfway between the box's centre and its upper face: with y from 0 to 4 the
    // centre is 2 and the top becomes 3. It must be worked out before min.y is lowered, or the
    // centre would move far down.
    const f32 top = b.max.y - (b.max.y - (b.max.y + b.min.y) / 2.0f) / 2.0f;
    b.max.y = top;
    // The box reaches 1020 units below its old bottom, so ground well under the target is still
    // included. A bottom of 0 becomes -1020.
    b.min.y = b.min.y - 20.0f - 1000.0f;
    b.min.x -= 20.0f, b.min.z -= 20.0f, b.max.x += 20.0f, b.max.z += 20.0f;

    cUnit* colliders[kColliderMax] = {};
    u32 colliderNum = 0;
    if (sUnit* units = sUnit::mpInstance) {
        // Both loops test the limit, so the search ends as soon as the array is full and never
        // writes past it.
        for (u32 line = 0; line < sUnit::kMaxLines && colliderNum < kColliderMax; ++line)
            for (cUnit* u = units->getLine(line).head(); u != nullptr && colliderNum < kColliderMax;
                 u = u->nextInLine())
                if (qualifies(*this, u, b))
                    colliders[colliderNum++] = u;
    }

    const Vector4 c{(b.min.x + b.max.x) / 2.0f, (b.min.y + b.max.y) / 2.0f, (b.min.z + b.max.z) / 2.0f, 0.0f};
    const Vector4 h{b.max.x - c.x, b.max.y - c.y, b.max.z - c.z, 0.0f};
    // The eye is at the middle of the box's top face and the look-at point at the middle of its
    // bottom face. With y from -1020 to 3 the centre is -508.5 and the half height 511.5, giving 3
    // and -1020.
    const Vector4 eye{c.x, c.y + h.y, c.z, 0.0f};
    const Vector4 at{c.x, c.y - h.y, c.z, 0.0f};
    // The view runs along y, so up has to be another axis; a box with depth gives (0, 0, 1).
    const Vector4 up = normalisedOrSame({0.0f, 0.0f, 2.0f * h.z, 0.0f});
    mApproxScrEye = eye;
    mApproxScrTarget = at;
    mApproxScrUp = up;
    mApproxScrExtent = {2.0f * h.x, 2.0f * h.y, 2.0f * h.z, 0.0f};
    const Matrix44 view = makeLookAtRH(xyz(eye), xyz(at), xyz(up));
    // As z is up in the image, the box's x size is the width and its z size the height. The depth
    // range is 1 to the box height plus 1, so a height of 1023 gives 1 to 1024.
    mApproxScrProj = makeOrthoRH(mApproxScrExtent.x, mApproxScrExtent.z, 1.0f, mApproxScrExtent.y + 1.0f);
    mApproxScrViewProj = multiply(view, mApproxScrProj);
    const Vector4 axis = normalisedOrSame({eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f});
    mApproxScrAxis = {axis.x * mApproxScrExtent.z, axis.y * mApproxScrExtent.z, axis.z * mApproxScrExtent.z,
                      0.0f};
    // Only the target's translation, row 3 of its matrix, is taken out for this first camera.
    // updateScreenCamera later replaces it using the full inverse.
    const Matrix44& world = *getTargetJointMatrix(-1);
    const Vector4 t{world.m[3][0], world.m[3][1], world.m[3][2], 0.0f};
    mScrViewProj = multiply(makeLookAtRH({eye.x - t.x, eye.y - t.y, eye.z - t.z, 0.0f},
                                         {at.x - t.x, at.y - t.y, at.z - t.z, 0.0f}, xyz(up)),
                            mApproxScrProj);
    mScrAxis = mApproxScrAxis;

    ctx->setPass(0, false);
    ctx->setSortPriority(0);
    ctx->pushTag(1, "Create Approx Scr Texture");
    ctx->setAlphaTest(false, 0, 0);
    ctx->setPass(1, false);
    ctx->setSortPriority(0);
    ctx->setTechnique(SB::kTechnique, SB::kApproxScrPass);
    ctx->setViewport(0, 0, static_cast<s32>(mpTexColTerrain[0]->getWidth()),
                     static_cast<s32>(mpTexColTerrain[0]->getHeight()));
    ctx->setRenderTarget(colour, depth, 0);
    ctx->clear(kClearAll, kClearColour, 1.0f, 0);
    {
        // The matrix fills words 0 to 15 row by row, and the axis goes to words 128 to 130.
        SBF::BlockWriter camera(ctx, SB::kCameraBlock);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                camera.set(4 * r + k, mApproxScrViewProj.m[r][k]);
        camera.set(128, mApproxScrAxis.x), camera.set(129, mApproxScrAxis.y),
            camera.set(130, mApproxScrAxis.z);
    }
    ctx->setParameterEntry(SB::kSkinSwitch, SB::kUnskinned);
    ctx->setParameterEntry(SB::kResetSwitch, SB::kResetSwitch);
    for (u32 i = 0; i < colliderNum; ++i) {
        const uBaseModel* model = static_cast<const uBaseModel*>(colliders[i]);
        const rModel& res = *model->mpModel;
        {
            // Each model gets its own block. The matrix's columns are written as rows, which puts
            // the translation in words 3, 7 and 11 and leaves out the fourth column.
            SBF::BlockWriter rows(ctx, SB::kWorldBlock);
            for (u32 col = 0; col < 3; ++col)
                rows.setRow(4 * col, {model->mWmat.m[0][col], model->mWmat.m[1][col], model->mWmat.m[2][col],
                                      model->mWmat.m[3][col]});
        }
        ctx->setIndexBuffer(res.mpIndexBuffer);
        for (u32 p = 0; p < res.mPrimitiveNum; ++p) {
            const ModPrimitive& primitive = res.mpPrimitive[p];
            if ((primitive.mDrawKind & 1u) == 0)
                continue;
            // A primitive without a part record is drawn with the layout and topology left by the
            // one before it.
            if (const u8* record = res.partRecord(p)) {
                ctx->setLayout(0, PrimPartRecord::word(record, PrimPartRecord::kLayout));
                setTopologyBits(ctx, record[PrimPartRecord::kTopologyByte]);
            }
            ctx->setVertexStream(res.mpVertexBuffer, primitive.mStride, primitive.mVertexBase);
            ctx->beginPrimitive();
            ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
            ctx->endPrimitive();
        }
    }
    ctx->popTag();
}
