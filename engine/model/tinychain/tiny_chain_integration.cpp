#include "engine/model/tinychain/tiny_chain.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/grass_wind.h"
#include "engine/render/scene_system/scene_system.h"

#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_integration {

using Node = uCnsTinyChain::cChainNode;

Vector4 asPoint(const Vector3& v) {
    return {v.x, v.y, v.z, 1.0f};
}

// What following the trans-parent does to a node this sub-step: its translation's change, or the
// whole motion from its previous matrix to its current one, blended by mTransParentBlend.
struct TransParentMotion {
    bool active = false;
    bool fullMatrix = false;
    f32 blend = 1.0f;
    Vector3 delta{};
    Matrix44 motion = kTinyChainIdentity; // inverse of the previous matrix times the current one

    void carryPosition(Node* n) const {
        if (!fullMatrix) {
            n->moveBy(delta);
            n->movePrevBy(delta);
            return;
        }
        const Vector4 p = rowTimesMatrix(n->position(), motion);
        const Vector3 pos = n->place();
        n->setPosition(add(scale(xyzOf(p), blend), scale(pos, 1.0f - blend)));
        n->mMat.m[3][3] = 1.0f;
        carryPrev(n);
    }

    void carryPrev(Node* n) const {
        if (!fullMatrix) {
            n->movePrevBy(delta);
            return;
        }
        const Vector3 prev = xyzOf(n->mPrevPos);
        const Vector4 q = rowTimesMatrix(asPoint(prev), motion);
        const Vector3 r = add(scale(xyzOf(q), blend), scale(prev, 1.0f - blend));
        n->mPrevPos = {r.x, r.y, r.z, 0.0f};
    }
};

TransParentMotion transParentMotion(const uCnsTinyChain& unit) {
    TransParentMotion t;
    t.active = (unit.mAttr & uCnsTinyChain::kAttrTransParent) != 0 && unit.mSubStepCount == 1;
    if (!t.active)
        return t;
    t.blend = unit.mTransParentBlend;
    t.fullMatrix = (unit.mAttr & uCnsTinyChain::kAttrTransParentMatrix) != 0;
    if (!t.fullMatrix) {
        const Matrix44& now = unit.mTransParentMat;
        const Matrix44& before = unit.mPrevTransParentMat;
        t.delta = scale(Vector3{now.m[3][0] - before.m[3][0], now.m[3][1] - before.m[3][1],
                                now.m[3][2] - before.m[3][2], 0.0f},
                        t.blend);
        return t;
    }
    // One inverse for every node: each free node is carried by the same motion, whatever the
    // state of the nodes before it. A scaled model's matrices need the general inverse; a singular
    // one carries nothing back.
    Matrix44 inverse = kTinyChainIdentity;
    if (unit.mScaledModel == 0)
        inverse = rigidInverse(unit.mPrevTransParentMat);
    else if (!invert(unit.mPrevTransParentMat, inverse))
        inverse = kTinyChainIdentity;
    t.motion = multiply(inverse, unit.mTransParentMat);
    return t;
}

// The scene's wind fields around `position`, each force added times `weight`.
Vector3 sceneWindForce(const Vector3& position, f32 radius, f32 weight) {
    sScene* scene = sScene::spInstance;
    if (scene == nullptr)
        return {};
    const Vector3 r{radius, radius, radius, 0.0f};
    const Vector3Pair box{sub(position, r), add(position, r)};
    uGrassWind* winds[uCnsTinyChain::kMaxSceneWinds] = {};
    const u32 count =
        scene->collectWinds(uCnsTinyChain::kMaxSceneWinds, &box, winds, 0xFFFFFFFFu, 0xFFFFFFFFu);
    Vector3 force{};
    for (u32 k = 0; k < count && k < uCnsTinyChain::kMaxSceneWinds; ++k) {
        Vector4 f;
        winds[k]->getForceAt(&f, &position);
        force = add(force, scale(xyzOf(f), weight));
    }
    return force;
}

} // namespace chain_integration
} // namespace

void uCnsTinyChain::cChainGroup::integrate() {
    using namespace chain_integration;
    if (mAttached == 0 || (mGroupAttr & kGroupNoIntegration) != 0 || mpChainOwner == nullptr)
        return;
    const uCnsTinyChain& unit = *mpChainOwner;
    uModel* model = mpChainOwner->getModel();

    const f32 dt = unit.mSubStepTime;
    // The step keeps both times positive; a hand-set zero must not turn the velocities into NaNs.
    const f32 ratio = unit.mPrevSubStepTime > 0.0f ? dt / unit.mPrevSubStepTime : 1.0f;
    const f32 dt2 = dt * dt;
    const Vector3 gravity = scale(withoutW(mGravity), unit.mGravityScaling * dt2);
    const f32 kWind = unit.mWindScaling * mWindCoef;
    const f32 kSpring = unit.mSpringScaling * mSpringCoef;
    const bool timedDamping = (unit.mAttr & kAttrTimedDamping) != 0;
    const f32 keep = (1.0f - unit.mGlobalDamping) * (1.0f - mDamping);
    const f32 stepShare = unit.mStepTime > 0.0f ? dt / unit.mStepTime : 1.0f;
    const f32 damp = (1.0f - keep) * stepShare * 0.5f;
    const bool limitMove = (mGroupAttr & kGroupLimitMove) != 0;
    const f32 maxMove = mLimitForce * dt;
    const bool spring = (mGroupAttr & kGroupSpring) != 0 && kSpring != 0.0f;
    const bool springToAnim = (mGroupAttr & kGroupSpringToAnimPos) != 0;
    const bool sceneWinds = (unit.mAttr & kAttrSceneWinds) != 0;
    const TransParentMotion follow = transParentMotion(unit);

    // The spring's running pose: the base frame, then each joint's local pose on the node before.
    Matrix44 pose = mBaseMat;
    Vector3 rootDrag{};

    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        const Vector3 start = n->place();
        n->mStepStartPos = {start.x, start.y, start.z, 0.0f};
        uModel::Joint* joint = model != nullptr ? model->getJoint(static_cast<s32>(n->mJointNo)) : nullptr;

        if (!n->isFree()) {
            // A node on its joint still passes its pose on, so the targets after it hang from it
            // rather than from the base frame.
            if (spring && !springToAnim && i > 0 && joint != nullptr)
                pose = multiply(makePoseMatrix(joint->mTrans, joint->mQuat), node(i - 1)->mMat);
            continue;
        }

        if (follow.active)
            follow.carryPosition(n);

        cChainNode* root = node(0);
        if (i == 1 && !root->isFree()) {
            if (follow.active)
                follow.carryPrev(root);
            const Vector3 rootMove = sub(root->place(), xyzOf(root->mPrevPos));
            const Vector3 rootPos = root->place();
            root->mPrevPos = {rootPos.x, rootPos.y, rootPos.z, 0.0f};
            rootDrag = scale(rootMove, 1.0f - unit.mGlobalTransForceCoef * mTransForceCoef);
        }
        n->moveBy(rootDrag);
        n->movePrevBy(rootDrag);

        Vector3 force{};
        Vector3 pos = n->place();
        if (spring && i > 0 && joint != nullptr) {
            const bool pulled = (n->mAttr & 0x1u) == 0;
            if (!springToAnim) {
                const Vector3 target = rowTimes(joint->mTrans, pose, true);
                if (pulled)
                    force = scale(sub(target, pos), kSpring);
                pose = multiply(makePoseMatrix(joint->mTrans, joint->mQuat), node(i - 1)->mMat);
            } else if (pulled) {
                force = scale(sub(xyzOf(n->mAnimPos), pos), kSpring);
            }
        }

        if (kWind != 0.0f) {
            const f32 w = n->mWindCoef * kWind * dt2;
            if (sceneWinds)
                force = add(force, sceneWindForce(pos, n->mR, w));
            force = add(force, scale(withoutW(unit.mLocalWind), w * 0.5f));
        }

        Vector3 v = sub(pos, xyzOf(n->mPrevPos));
        if (!timedDamping)
            v = add(scale(v, ratio * keep), gravity);
        else
            v = scale(add(gravity, scale(v, (1.0f - damp) * ratio)), 1.0f / (damp + 1.0f));
        v = add(v, force);
        n->mPrevPos = {pos.x, pos.y, pos.z, 0.0f};

        if (limitMove) {
            const f32 v2 = dot(v, v);
            if (v2 != 0.0f && v2 > maxMove * maxMove)
                v = scale(v, maxMove / std::sqrt(v2));
        }
        n->moveBy(v);
    }
}

void uCnsTinyChain::cChainGroup::solveLength() {
    using namespace chain_integration;
    if (NodeNum < 2)
        return;
    const bool fromTip = (mGroupAttr & kGroupLengthFromTip) != 0;
    const bool stretchOnly = (mGroupAttr & kGroupStretchOnly) != 0;
    const bool lowerOnly = (mGroupAttr & kGroupLowerOnly) != 0;
    const bool asVelocity = (mGroupAttr & kGroupLengthVelocity) != 0;
    const u32 pairs = NodeNum - 1;

    for (u32 step = 0; step < pairs; ++step) {
        const u32 k = fromTip ? pairs - 1 - step : step;
        cChainNode* a = node(k);
        cChainNode* b = node(k + 1);
        const Vector3 d = sub(a->place(), b->place());
        const f32 l2 = a->mRestLength * a->mRestLength;
        const f32 denominator = dot(d, d) + l2;
        if (denominator == 0.0f)
            continue;
        // (L - |d|) / 2L without the square root: 0 at rest, negative when stretched.
        const f32 g = l2 / denominator - 0.5f;
        if (stretchOnly && g >= 0.0f)
            continue;
        const Vector3 c = scale(d, g * a->mElasticCoef);
        const Vector3 c2 = scale(c, 2.0f);

        if (!a->isFree()) {
            if (b->isFree())
                b->moveBy(scale(c2, -1.0f));
            continue;
        }
        if (!b->isFree()) {
            a->moveBy(c2);
            continue;
        }
        if (lowerOnly) {
            b->moveBy(scale(c2, -1.0f));
            continue;
        }
        const f32 s = a->mMass + b->mMass;
        const f32 fa = s != 0.0f ? 2.0f * b->mMass / s : 1.0f;
        const f32 fb = s != 0.0f ? 2.0f * a->mMass / s : 1.0f;
        if (asVelocity) {
            // The velocity form runs root to tip only; walked from the tip it leaves the pair alone.
            if (fromTip)
                continue;
            a->movePrevBy(scale(c, -fa));
            b->moveBy(scale(c2, -1.0f));
            b->movePrevBy(scale(c, -fa));
            continue;
        }
        a->moveBy(scale(c, fa));
        b->moveBy(scale(c, -fb));
    }
}
