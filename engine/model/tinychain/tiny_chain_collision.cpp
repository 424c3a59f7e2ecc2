/*
 * Keeps the nodes of tiny chains clear of one another, of other chains, of the carrying model's
 * shapes, of the stage and of the collider's nodes. Each pass builds spheres or capsules from the
 * node positions, gets a normal and a depth from a contact test, and turns them into a push. A
 * node's velocity is the gap between its place and mPrevPos, so reflection and friction work by
 * rewriting mPrevPos. Pushes between chain nodes are split by mass and skip both; pushes from the
 * model's shapes and the stage sweeps go through pushNode, which applies both around the move.
 */
#include "engine/model/tinychain/tiny_chain.h"

#include "engine/collision/collider.h"
#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <cfloat>
#include <cmath>

// Named: the unity build joins this file with its neighbours.
namespace tiny_chain_collision {

using Node = uCnsTinyChain::cChainNode;
using Group = uCnsTinyChain::cChainGroup;

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Float3 float3Of(const Vector3& v) {
    return {v.x, v.y, v.z};
}

Vector3 vectorOf(const f32 v[3]) {
    return {v[0], v[1], v[2], 0.0f};
}

// A group made by its type record has no unit.
f32 modelScaleOf(const uCnsTinyChain* unit) {
    return unit != nullptr ? unit->mModelScale : 1.0f;
}

f32 clamp01(f32 v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The shares of a push that the two ends of a segment take: without a contact point each end half,
// with one the end nearer the contact the larger share. False when neither end takes any.
bool segmentShares(const Node* p0, const Node* p1, f32 r2, const Vector3* contact, f32* share0, f32* share1) {
    // Equal errors of 1 stand for "no contact point": each share then comes out as 1 / 2.
    f32 e0 = 1.0f, e1 = 1.0f;
    if (contact != nullptr) {
        const Vector3 d0 = sub(*contact, p0->place()), d1 = sub(*contact, p1->place());
        // An end's error is its squared distance to the contact beyond r2, held to 0..1. The
        // shares are crossed over below, so the smaller error earns the larger share. With r2 =
        // 0.25 and squared distances 0.5 and 4, the errors are 0.25 and 1 and the shares 0.8 and
        // 0.2.
        e0 = clamp01(dot(d0, d0) - r2);
        e1 = clamp01(dot(d1, d1) - r2);
    }
    const f32 sum = e0 + e1;
    // The sum is zero when both ends lie within the radius of the contact. Returning here avoids
    // the division by zero and leaves both outputs unwritten, so callers must drop the push.
    if (sum == 0.0f)
        return false;
    *share0 = e1 / sum;
    *share1 = e0 / sum;
    return true;
}

// The carrying model's world matrix of a joint number; the model's own where it lacks the joint.
const Matrix44& carrierMatrix(uModel* model, u16 jointField) {
    // Only the low byte of the field is the joint number: 0x0103 asks for joint 3.
    uModel::Joint* joint = model->getJoint(static_cast<s32>(jointField & 0xFFu));
    return joint != nullptr ? joint->mWmat : model->mWmat;
}

SphereRecord modelSphere(const ChainColRecord& r, uModel* model, f32 sigma) {
    // The offset is scaled before the joint matrix places it, and the radius by the same factor,
    // so the sphere keeps its proportions to the model.
    const Vector3 local = scale(vectorOf(r.mPos0), sigma);
    return {float3Of(rowTimes(local, carrierMatrix(model, r.mJointNoA), true)), r.mRadius * sigma};
}

CapsuleRecord modelCapsule(const ChainColRecord& r, uModel* model, f32 sigma) {
    CapsuleRecord c;
    // Each end hangs on its own joint, so the capsule turns and stretches as the two joints move
    // against each other.
    c.p0 = rowTimes(scale(vectorOf(r.mPos0), sigma), carrierMatrix(model, r.mJointNoA), true);
    c.p1 = rowTimes(scale(vectorOf(r.mPos1), sigma), carrierMatrix(model, r.mJointNoB), true);
    c.r = r.mRadius * sigma;
    return c;
}

ObbRecord modelBox(const ChainColRecord& r, uModel* model, f32 sigma) {
    const f32 cx = std::cos(r.mAngle[0]), sx = std::sin(r.mAngle[0]);
    const f32 cy = std::cos(r.mAngle[1]), sy = std::sin(r.mAngle[1]);
    const f32 cz = std::cos(r.mAngle[2]), sz = std::sin(r.mAngle[2]);
    const Vector3 t = scale(vectorOf(r.mPos0), sigma);
    // Rows are the box axes, for row vectors: the turn about X comes first, then Y, then Z, with
    // the translation in the last row. Angles of (pi/2, 0, 0) make row 1 (0, 0, 1), so the box's Y
    // axis points along the joint's Z.
    const Matrix44 local{{{cy * cz, cy * sz, -sy, 0.0f},
                          {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f},
                          {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f},
                          {t.x, t.y, t.z, 1.0f}}};
    ObbRecord box;
    box.coord = multiply(local, carrierMatrix(model, r.mJointNoA));
    box.extent = vectorOf(r.mPos1);
    return box;
}

// The collider's contact callback to the unit's: only the contacts themselves (kind 0) are taken.
void forwardColliderHit(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                        nCollision::cCollisionNode*, GeomContact* contact, u32, u32, u32 entry, u32, u32) {
    if (kind != sCollision::Collider::kContact || user == nullptr)
        return;
    // The cast holds because collideCollider passes the chain's owner as the user object; another
    // caller must pass a uCnsTinyChain too.
    static_cast<uCnsTinyChain*>(user)->onColliderHit(0, node, contact, entry);
}

} // namespace tiny_chain_collision

// ---- responses ----

void uCnsTinyChain::cChainGroup::reflectVelocity(const Vector3& p, Vector4* q, const Vector3& m) const {
    using namespace tiny_chain_collision;
    if (mReflectCoef == 0.0f)
        return;
    // The velocity implied by the two positions. It must be taken before the node is moved, as the
    // push would otherwise count as motion.
    const Vector3 v = sub(p, xyz(*q));
    if (dot(v, m) >= 0.0f)
        return; // moving out of the contact already
    const f32 kr = (mpChainOwner != nullptr ? mpChainOwner->mReflectScaling : 1.0f) * mReflectCoef;
    const Vector3 n = normalised(m);
    // b1 and b2 span the contact plane, b2 along the slide, so the velocity can be split into a
    // part to keep and a part to turn round.
    const Vector3 b1 = normalised(cross(v, n));
    const Vector3 b2 = cross(b1, n);
    // This is the velocity reversed, from the place back to the previous position, because the
    // result is a new previous position.
    const Vector3 w = sub(xyz(*q), p);
    const Vector3 tangent = add(scale(b1, dot(w, b1)), scale(b2, dot(w, b2)));
    // The push m is included because the caller moves the node by m afterwards. The slide is then
    // kept and the inward part comes back scaled by kr: a velocity of (3, -4, 0) against a push
    // along +Y with kr = 0.5 becomes (3, 2, 0).
    const Vector3 out = sub(add(add(p, m), tangent), scale(n, kr * dot(w, n)));
    *q = {out.x, out.y, out.z, 0.0f};
}

void uCnsTinyChain::cChainGroup::applyFriction(const Vector3& p, Vector4* q, const Vector3& m) const {
    using namespace tiny_chain_collision;
    const f32 kf = mFrictionCoef;
    if (kf == 0.0f)
        return;
    const Vector3 v = sub(p, xyz(*q));
    const f32 v2 = dot(v, v), m2 = dot(m, m);
    // These are squared lengths, so a speed or a push below about 0.032 gets no friction. The test
    // also keeps the divisions below away from zero.
    if (v2 <= 0.001f || m2 <= 0.001f)
        return;
    const f32 speed = std::sqrt(v2);
    const Vector3 vh = scale(v, 1.0f / speed), mh = scale(m, 1.0f / std::sqrt(m2));
    // The factor is 0 for a head-on hit and 1 for a pure slide, so friction grows as the motion
    // turns along the surface.
    const f32 s = 1.0f - std::fabs(dot(vh, mh));
    if (s <= 0.001f)
        return;
    // The double cross product points against the sliding part of the velocity. Subtracting it
    // from the previous position moves that position forward along the slide, which shortens the
    // implied velocity. At right angles to the push, with kf = 0.5 and speed 2, k is 1 and the
    // slide drops from 2 to 1.
    const Vector3 t = normalised(cross(cross(vh, mh), mh));
    const f32 k = kf * s * speed;
    q->x -= t.x * k;
    q->y -= t.y * k;
    q->z -= t.z * k;
}

// The order matters: reflection reads the place before the move and already allows for m, while
// friction works on the velocity left after it. Nodes that are not free are neither moved nor
// given a new previous position.
void uCnsTinyChain::cChainGroup::pushNode(cChainNode* n, const Vector3& m) {
    using namespace tiny_chain_collision;
    if (!n->isFree())
        return;
    reflectVelocity(n->place(), &n->mPrevPos, m);
    n->moveBy(m);
    applyFriction(n->place(), &n->mPrevPos, m);
}

// Moves the free ends by their shares, with no reflection or friction. The share of an end that is
// not free is lost, not handed to the other end. r2 is the squared radius of the segment's
// capsule.
void uCnsTinyChain::cChainGroup::pushSegment(cChainNode* p0, cChainNode* p1, f32 r2, const Vector3& m,
                                             const Vector3* contact) {
    using namespace tiny_chain_collision;
    f32 s0 = 0.0f, s1 = 0.0f;
    if (!segmentShares(p0, p1, r2, contact, &s0, &s1))
        return;
    if (p0->isFree())
        p0->moveBy(scale(m, s0));
    if (p1->isFree())
        p1->moveBy(scale(m, s1));
}

// Splits the push as pushSegment does, but sends each share through pushNode, so each end reflects
// and rubs against its own part of the push.
void uCnsTinyChain::cChainGroup::pushSegmentWithResponse(cChainNode* p0, cChainNode* p1, f32 r2,
                                                         const Vector3& m, const Vector3* contact) {
    using namespace tiny_chain_collision;
    f32 s0 = 0.0f, s1 = 0.0f;
    if (!segmentShares(p0, p1, r2, contact, &s0, &s1))
        return;
    pushNode(p0, scale(m, s0));
    pushNode(p1, scale(m, s1));
}

// ---- node against node ----

namespace tiny_chain_collision {

// The pair response: A's side and B's side share the contact's correction by their masses, A's
// side taking B's share of the total mass. `a2` and `b2` are the far ends of capsules (null for a
// sphere); no reflection or friction.
void respondPair(Group* g, Node* a, Node* a2, f32 ra2, Node* b, Node* b2, f32 rb2, const GeomContact& c) {
    // For a capsule only the mass of its first node counts. Masses of 1 and 3 give w = 0.75, so A
    // takes three quarters of the depth and B the rest; two massless sides take half each.
    const f32 total = a->mMass + b->mMass;
    const f32 w = total != 0.0f ? b->mMass / total : 0.5f;
    // db is the remainder, so the two sides together make up the whole depth. The normal is the
    // way A has to go, hence the minus sign for B.
    const f32 da = c.distance * w, db = c.distance - da;
    const Vector3 ma = scale(c.normal, da), mb = scale(c.normal, -db);
    if (a2 == nullptr) {
        if (a->isFree())
            a->moveBy(ma);
    } else {
        // The contact position is passed on so that the end nearer the hit moves more.
        g->pushSegment(a, a2, ra2, ma, &c.pos);
    }
    if (b2 == nullptr) {
        if (b->isFree())
            b->moveBy(mb);
    } else {
        g->pushSegment(b, b2, rb2, mb, &c.pos);
    }
}

} // namespace tiny_chain_collision

void uCnsTinyChain::cChainGroup::collideSphereWithNodes(cChainNode* a, cChainNode** list, u32 first,
                                                        u32 count) {
    using namespace tiny_chain_collision;
    const f32 s = modelScaleOf(mpChainOwner);
    // The sphere is built once, before the loop: a push from one list entry moves the node but not
    // the sphere tested against the next.
    const SphereRecord sphere{float3Of(a->place()), a->mR * s};
    GeomContact c;
    clearContact(c);
    for (u32 j = first; j < count; ++j) {
        cChainNode* b = list[j];
        // A node without a positive radius has no shape, but it can still be the far end of the
        // capsule before it.
        if (b->mR <= 0.0f)
            continue;
        const f32 rb = b->mR * s;
        if (b->ShapeObject == 1) {
            // The contact slot is the one belonging to A's shape: the third argument when A comes
            // first, the fourth when it comes second. respondPair needs the normal from A's side,
            // so swapping the shapes means swapping the slots.
            if (contactSphereSphere(sphere, {float3Of(b->place()), rb}, &c, nullptr))
                respondPair(this, a, nullptr, 0.0f, b, nullptr, 0.0f, c);
        } else if (b->ShapeObject == 2 && j + 1 < count) {
            // A capsule runs from its node to the next one in the list and uses the first node's
            // radius, which is why the last node cannot start one.
            cChainNode* b2 = list[j + 1];
            const CapsuleRecord capsule{b->place(), b2->place(), rb};
            if (contactCapsuleSphere(capsule, sphere, nullptr, &c))
                respondPair(this, a, nullptr, 0.0f, b, b2, rb * rb, c);
        }
    }
}

void uCnsTinyChain::cChainGroup::collideCapsuleWithNodes(cChainNode* a, cChainNode* a2, cChainNode** list,
                                                         u32 first, u32 count) {
    using namespace tiny_chain_collision;
    const f32 s = modelScaleOf(mpChainOwner);
    const CapsuleRecord capsule{a->place(), a2->place(), a->mR};
    const f32 ra2 = a->mR * a->mR;
    GeomContact c;
    clearContact(c);
    for (u32 j = first; j < count; ++j) {
        cChainNode* b = list[j];
        if (b->mR <= 0.0f)
            continue;
        const f32 rb = b->mR * s;
        if (b->ShapeObject == 1) {
            if (contactCapsuleSphere(capsule, {float3Of(b->place()), rb}, &c, nullptr))
                respondPair(this, a, a2, ra2, b, nullptr, 0.0f, c);
        } else if (b->ShapeObject == 2 && j + 1 < count) {
            cChainNode* b2 = list[j + 1];
            if (contactCapsuleCapsule(capsule, {b->place(), b2->place(), rb}, &c, nullptr))
                respondPair(this, a, a2, ra2, b, b2, rb * rb, c);
        }
    }
}

void uCnsTinyChain::cChainGroup::collideSelf() {
    if (NodeNum < 3)
        return;
    // A shape never meets its direct neighbour: the list starts two nodes on.
    for (u32 i = 0; i + 3 <= NodeNum; ++i) {
        cChainNode* a = node(i);
        if (a->mR <= 0.0f)
            continue;
        if (a->ShapeObject == 1)
            collideSphereWithNodes(a, mppChainNodes, i + 2, NodeNum);
        else if (a->ShapeObject == 2 && i + 3 < NodeNum)
            collideCapsuleWithNodes(a, node(i + 1), mppChainNodes, i + 2, NodeNum);
    }
}

void uCnsTinyChain::cChainGroup::collideChain(cChainGroup* other) {
    if (other == nullptr || other->NodeNum == 0)
        return;
    // The other chain's list is walked from its start, since no node there is a neighbour of
    // these. The response moves both chains, so one call covers both directions.
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* a = node(i);
        if (a->mR <= 0.0f)
            continue;
        if (a->ShapeObject == 1)
            collideSphereWithNodes(a, other->mppChainNodes, 0, other->NodeNum);
        else if (a->ShapeObject == 2 && i + 1 < NodeNum)
            collideCapsuleWithNodes(a, node(i + 1), other->mppChainNodes, 0, other->NodeNum);
    }
}

// ---- model-collision shapes ----

void uCnsTinyChain::cChainGroup::collideModelSphere(u32 index) {
    using namespace tiny_chain_collision;
    if (mpChainOwner == nullptr)
        return;
    u32 recordNum = 0;
    const ChainColRecord* records = mpChainOwner->modelColRecords(&recordNum);
    uModel* model = mpChainOwner->modelColModel();
    // Without a carrying model the shapes have nowhere to be.
    if (records == nullptr || model == nullptr || index >= NodeNum)
        return;
    const f32 sigma = mpChainOwner->modelColScale();
    cChainNode* n = node(index);
    // The sphere keeps the place the node had on entry, while the pushes of the records that hit
    // it add up on the node.
    const SphereRecord sphere{float3Of(n->place()), n->mR};
    GeomContact c;
    clearContact(c);
    for (u32 k = 0; k < recordNum; ++k) {
        const ChainColRecord& r = records[k];
        bool found = false;
        switch (r.mKind) {
        case ChainColRecord::kKindSphere:
            found = contactSphereSphere(sphere, modelSphere(r, model, sigma), &c, nullptr);
            break;
        case ChainColRecord::kKindCapsule:
            found = contactCapsuleSphere(modelCapsule(r, model, sigma), sphere, nullptr, &c);
            break;
        case ChainColRecord::kKindRotatedBox:
            found = contactOBBSphere(modelBox(r, model, sigma), sphere, nullptr, &c);
            break;
        default:
            c.bFind = false;
            break;
        }
        // The model's shape does not give way, so the node takes the whole depth.
        if (found)
            pushNode(n, scale(c.normal, c.distance));
    }
}

void uCnsTinyChain::cChainGroup::collideModelCapsule(u32 index) {
    using namespace tiny_chain_collision;
    if (mpChainOwner == nullptr)
        return;
    u32 recordNum = 0;
    const ChainColRecord* records = mpChainOwner->modelColRecords(&recordNum);
    uModel* model = mpChainOwner->modelColModel();
    // The capsule needs a following node, so the last index is turned away.
    if (records == nullptr || model == nullptr || index + 1 >= NodeNum)
        return;
    const f32 sigma = mpChainOwner->modelColScale();
    cChainNode* n0 = node(index);
    cChainNode* n1 = node(index + 1);
    const CapsuleRecord capsule{n0->place(), n1->place(), n0->mR};
    const f32 r2 = n0->mR * n0->mR;
    GeomContact c;
    clearContact(c);
    for (u32 k = 0; k < recordNum; ++k) {
        const ChainColRecord& r = records[k];
        bool found = false;
        switch (r.mKind) {
        case ChainColRecord::kKindSphere:
            found = contactCapsuleSphere(capsule, modelSphere(r, model, sigma), &c, nullptr);
            break;
        case ChainColRecord::kKindCapsule:
            found = contactCapsuleCapsule(capsule, modelCapsule(r, model, sigma), &c, nullptr);
            break;
        case ChainColRecord::kKindRotatedBox:
            found = contactOBBCapsule(modelBox(r, model, sigma), capsule, nullptr, &c);
            break;
        default:
            c.bFind = false;
            break;
        }
        if (found) {
            // The contact point goes along by address, and the node nearer to it takes the larger
            // share of the push.
            const Vector3 at = c.pos;
            pushSegmentWithResponse(n0, n1, r2, scale(c.normal, c.distance), &at);
        }
    }
}

// ---- stage ----

void uCnsTinyChain::cChainGroup::collideStage() {
    using namespace tiny_chain_collision;
    uCnsTinyChain* unit = mpChainOwner;
    if (unit == nullptr)
        return;
    // A flat ground level replaces the stage altogether: this branch returns before any collision
    // query is made.
    if ((unit->mAttr & kAttrGroundPlane) != 0) {
        const f32 g = unit->mGroundLevel;
        for (u32 i = 0; i < NodeNum; ++i) {
            cChainNode* n = node(i);
            if (n->mR == 0.0f)
                continue;
            // The lowest point of the sphere. With the ground at 0, a height of 0.3 and a radius
            // of 0.5 it is -0.2, and the node is pushed up by 0.2.
            const f32 bottom = n->mMat.m[3][1] - n->mR;
            if (n->ShapeScroll == 1) {
                if (bottom < g)
                    pushNode(n, {0.0f, g - bottom, 0.0f, 0.0f});
            } else if (n->ShapeScroll == 2 && i + 1 < NodeNum) {
                // The ends go to the ground level itself, attached or not, with no response.
                cChainNode* next = node(i + 1);
                if (bottom < g)
                    n->mMat.m[3][1] = g;
                if (next->mMat.m[3][1] - n->mR < g)
                    next->mMat.m[3][1] = g;
            }
        }
        return;
    }

    sCollision* collision = sCollision::spInstance;
    if (collision == nullptr)
        return;
    sCollision::Param* param = &unit->mScrollParam;
    const bool oneQuery = (mGroupAttr & kGroupOneStageQuery) != 0;
    CollisionPoolBlock candidates;
    if (oneQuery) {
        DvGeomAABB box;
        // The box starts inside out, so the first sphere sets all its sides, and a box that was
        // never grown can be told by its minimum exceeding its maximum.
        box.mAABB.minpos = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
        box.mAABB.maxpos = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
        auto grow = [&](const Vector3& c, f32 r) {
            AabbRecord& b = box.mAABB;
            b.minpos = {std::fmin(b.minpos.x, c.x - r), std::fmin(b.minpos.y, c.y - r),
                        std::fmin(b.minpos.z, c.z - r), 0.0f};
            b.maxpos = {std::fmax(b.maxpos.x, c.x + r), std::fmax(b.maxpos.y, c.y + r),
                        std::fmax(b.maxpos.z, c.z + r), 0.0f};
        };
        for (u32 i = 0; i < NodeNum; ++i) {
            cChainNode* n = node(i);
            if (!n->isFree() || n->mR == 0.0f)
                continue;
            // Both the present place and the place at the start of the step are enclosed, so the
            // candidates cover the path between them that the sweeps below follow.
            grow(n->place(), n->mR);
            grow(xyz(n->mStepStartPos), n->mR);
        }
        // An empty box collects nothing: the nodes then meet no stage.
        if (box.mAABB.minpos.x <= box.mAABB.maxpos.x)
            collision->collideGeometry(&box, &candidates, param);
    }
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        if (!oneQuery && n->mR == 0.0f)
            continue;
        const Vector4 at = n->position();
        Vector3 p{at.x, at.y, at.z, at.w};
        const Vector3 start = xyz(n->mStepStartPos);
        if (n->ShapeScroll == 1) {
            // The shape is given relative to p, so the sphere sits at the origin. The query moves
            // p itself, and the difference from the node's place is the push.
            const SphereRecord sphere{{0.0f, 0.0f, 0.0f}, n->mR};
            const u32 hit = oneQuery ? collision->adjustSphereCached(&p, start, sphere, &candidates, param)
                                     : collision->adjustSphere(&p, start, sphere, param);
            if (hit != 0)
                pushNode(n, sub(p, n->place()));
        } else if (n->ShapeScroll == 2 && i + 1 < NodeNum) {
            cChainNode* next = node(i + 1);
            // The capsule is relative to its first node as well: one end at zero, the other at the
            // offset to the next node, read afresh because an earlier pass of the loop may have
            // moved it.
            const CapsuleRecord capsule{{}, sub(next->place(), n->place()), n->mR};
            const u32 hit = oneQuery ? collision->adjustCapsuleCached(&p, start, capsule, &candidates, param)
                                     : collision->adjustCapsule(&p, start, capsule, param);
            // Only a displacement comes back, not a contact point, so each end takes half of it.
            if (hit != 0)
                pushSegmentWithResponse(n, next, n->mR * n->mR, sub(p, n->place()), nullptr);
        }
    }
    if (oneQuery)
        candidates.release();
}

// ---- collider ----

void uCnsTinyChain::cChainGroup::updateCollisionNode() {
    using namespace tiny_chain_collision;
    if ((mGroupAttr & (kGroupActiveCollider | kGroupPassiveCollider)) == 0)
        return;
    // Entries are rebuilt only after a shape type or the node list has changed. They point at the
    // geometry inside the nodes, so the loop further down can refresh the shapes without
    // registering them again.
    if (mShapeDirty != 0) {
        mShapeDirty = 0;
        mCollisionNode.clearGeometry();
        // Entry k belongs to node k: the hit callback finds the node by the entry's index.
        for (u32 i = 0; i < NodeNum; ++i) {
            cChainNode* n = node(i);
            // A node without a shape still gets an empty entry to keep the numbering in step. A
            // capsule type on the last node gets none, which shifts nothing as no entry follows
            // it.
            if (n->ShapeObject == 1)
                mCollisionNode.setGeometryInfo(&n->mSphereGeom, ~0u, ~0u, nullptr, false, false);
            else if (n->ShapeObject == 2 && i + 1 < NodeNum)
                mCollisionNode.setGeometryInfo(&n->mCapsuleGeom, ~0u, ~0u, nullptr, false, false);
            else if (n->ShapeObject != 2)
                mCollisionNode.setGeometryInfo(nullptr, ~0u, ~0u, nullptr, false, false);
        }
    }
    mCollisionNode.mGroup = mColGroup;
    mCollisionNode.mAttribute = mColAttribute;
    mCollisionNode.setUserDataObject(this);
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        if (n->ShapeObject == 1) {
            // Pushes left from an earlier test are cleared before the new one; a capsule clears
            // its far node too, because a hit concerns both ends.
            n->mPush = {};
            n->mSphereGeom.mSphere = {float3Of(n->place()), n->mR};
        } else if (n->ShapeObject == 2 && i + 1 < NodeNum) {
            cChainNode* next = node(i + 1);
            n->mPush = {};
            next->mPush = {};
            n->mCapsuleGeom.mCapsule.p0 = n->place();
            n->mCapsuleGeom.mCapsule.p1 = next->place();
            n->mCapsuleGeom.mCapsule.r = n->mR;
        }
    }
}

void uCnsTinyChain::cChainGroup::collideCollider() {
    using namespace tiny_chain_collision;
    sCollision* collision = sCollision::spInstance;
    sCollision::Collider* collider = collision != nullptr ? collision->collider() : nullptr;
    // Nothing before the collider has a list of this frame's nodes to test against.
    if (collider == nullptr || collider->passCounter() == 0)
        return;
    // The shapes must be brought up to the nodes' present places before the test reads them.
    updateCollisionNode();
    collider->testNodeNow(&mCollisionNode, mColType, static_cast<s32>(collider->passCounter() - 1),
                          mpChainOwner, &forwardColliderHit, nullptr, nullptr, 0, nCollision::kNodeTestSweep);
    // Hits are gathered during the test and applied only here, so the shapes stay put while it
    // runs.
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        if ((n->mHitFlags & kHitCollider) == 0)
            continue;
        const Vector3 m = xyz(n->mPush);
        // The same order as in pushNode: reflect at the old place, move, then rub at the new one.
        reflectVelocity(n->place(), &n->mPrevPos, m);
        n->moveBy(m);
        applyFriction(n->place(), &n->mPrevPos, m);
        n->mPush = {};
    }
}
