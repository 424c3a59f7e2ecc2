/*
 * Sets up the chain's nodes and groups: it publishes their settings as properties, keeps derived
 * values in step with them, and ties the nodes to the joints of the model. Setters that affect
 * other state go through functions, so an edited angle limit refreshes its sine and cosine and an
 * edited shape marks the group's collision entries for rebuilding. Once a group is attached,
 * onAttached reads positions, rest lengths and rest axes from the joints; reset later puts the
 * nodes back on the joints with no motion left. Both need a model and do nothing before
 * attachment.
 */
#include "engine/model/tinychain/tiny_chain.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"

#include <cmath>

DV_DEFINE_CLASS(uCnsTinyChain::cChainNode)
DV_DEFINE_CLASS(uCnsTinyChain::cChainGroup)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;
using Node = uCnsTinyChain::cChainNode;
using Group = uCnsTinyChain::cChainGroup;

// 4096 / 2 pi: table entries per radian.
constexpr f32 kTableScale = 651.8986f;

// The node's byte fields as "u32" properties.
template <u8 Node::*Field> u32 readNodeByte(Node* n) {
    return n->*Field;
}
// The value is cut to its low byte: 256 is stored as 0.
template <u8 Node::*Field> void writeNodeByte(Node* n, u32 v) {
    n->*Field = static_cast<u8>(v);
}
// Goes through the setter and not writeNodeByte, because the group must learn that its collision
// entries are out of date.
void writeShapeObject(Node* n, u32 v) {
    n->setShapeObject(static_cast<u8>(v));
}
// The limit is kept in radians but shown in degrees; writeAngleLimit takes degrees back.
f32 readAngleLimit(Node* n) {
    return n->mAngleLimit * 57.295776f;
}
void writeAngleLimit(Node* n, f32 degrees) {
    n->setAngleLimit(degrees);
}

u32 readAttrCollision(Group* g) {
    return g->getAttrCollision();
}
void writeAttrCollision(Group* g, u32 v) {
    g->setAttrCollision(v);
}
u32 readAttrForce(Group* g) {
    return g->getAttrForce();
}
void writeAttrForce(Group* g, u32 v) {
    g->setAttrForce(v);
}

Vector4 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

f32 length3(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// Looks up the sine and cosine of half the limit angle in a table of 4096 steps per turn. The mask
// wraps the index, negative ones included, and the cosine is the sine a quarter turn (1024 steps)
// on. A limit of pi gives index 1024, so sine 1 and cosine 0.
void tinyChainLimitSinCos(f32 angleLimit, f32* sine, f32* cosine) {
    const f32 half = angleLimit * 0.5f;
    const u32 index = static_cast<u32>(static_cast<s32>(std::lround(half * kTableScale))) & 0xFFFu;
    *sine = sineTable[index];
    *cosine = sineTable[(index + 1024u) & 0xFFFu];
}

// ---- nodes ----

uCnsTinyChain::cChainNode::cChainNode(cChainGroup* group, u32 index)
    : mAttach(index == 0 ? kAttachJoint : kAttachFree), mpChainGroup(group) {}

// Plain floats and matrices are bound by address, so a write to them runs no code. The byte fields
// need accessors since they appear as 32-bit values. Every group head needs its matching end, and
// the order of the calls is the order of the list.
void uCnsTinyChain::cChainNode::registerProperties(DvPropertyList* list) {
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    auto byteU32 = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, PT::U32, name, get, set));
    };
    appendJointNo(list, this, &mJointNo);
    structural(PT::Group, "Joint Parameter", ConstraintAttr::kGroupHead);
    byteU32("mAttach", propertyGetter<PT::U32, &readNodeByte<&Node::mAttach>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::mAttach>>());
    byteU32("mRotMode", propertyGetter<PT::U32, &readNodeByte<&Node::mRotMode>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::mRotMode>>());
    byteU32("mRefJntNo", propertyGetter<PT::U32, &readNodeByte<&Node::mRefJntNo>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::mRefJntNo>>());
    list->append(DvProperty(this, "mMat", PT::Matrix44, 0, &mMat));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Chain Parameter", ConstraintAttr::kGroupHead);
    byteU32("mAttr", propertyGetter<PT::U32, &readNodeByte<&Node::mAttr>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::mAttr>>());
    list->append(DvProperty(this, "mMass", PT::F32, 0, &mMass));
    list->append(DvProperty(this, "mElasticCoef", PT::F32, 0, &mElasticCoef));
    list->append(DvProperty(this, "mWindCoef", PT::F32, 0, &mWindCoef));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Collision", ConstraintAttr::kGroupHead);
    byteU32("ShapeObject", propertyGetter<PT::U32, &readNodeByte<&Node::ShapeObject>>(),
            propertySetter<PT::U32, &writeShapeObject>());
    byteU32("ShapeScroll", propertyGetter<PT::U32, &readNodeByte<&Node::ShapeScroll>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::ShapeScroll>>());
    list->append(DvProperty(this, "mR", PT::F32, 0, &mR));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Angle Limit", ConstraintAttr::kGroupHead);
    byteU32("mAngleMode", propertyGetter<PT::U32, &readNodeByte<&Node::mAngleMode>>(),
            propertySetter<PT::U32, &writeNodeByte<&Node::mAngleMode>>());
    // Bound through accessors and not by address, for the change of unit and so that a write also
    // refreshes mLimitSin and mLimitCos.
    list->append(DvProperty(this, PT::F32, "mAngleLimit", propertyGetter<PT::F32, &readAngleLimit>(),
                            propertySetter<PT::F32, &writeAngleLimit>()));
    list->append(DvProperty(this, "mAngleAxis", PT::Matrix44, 0, &mAngleAxis));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
}

void uCnsTinyChain::cChainNode::setAngleLimit(f32 degrees) {
    setAngleLimitRadians(degrees * 0.017453292f);
}

// The single place where the limit is stored, which keeps it and its sine and cosine in agreement.
// Only the upper end is clamped; a negative angle is stored as it is.
void uCnsTinyChain::cChainNode::setAngleLimitRadians(f32 radians) {
    mAngleLimit = radians > kMaxAngleLimit ? kMaxAngleLimit : radians;
    tinyChainLimitSinCos(mAngleLimit, &mLimitSin, &mLimitCos);
}

// The length plays no part in the sine and cosine; they are looked up again from the limit already
// set.
void uCnsTinyChain::cChainNode::setRestLength(f32 length) {
    mRestLength = length;
    tinyChainLimitSinCos(mAngleLimit, &mLimitSin, &mLimitCos);
}

// The dirty mark makes updateCollisionNode register the shapes anew. Writing ShapeObject directly
// would leave the old kind of geometry registered. A node without a group just stores the value.
void uCnsTinyChain::cChainNode::setShapeObject(u8 shape) {
    ShapeObject = shape;
    if (mpChainGroup != nullptr)
        mpChainGroup->mShapeDirty = 1;
}

// ---- groups ----

uCnsTinyChain::cChainGroup::cChainGroup(uCnsTinyChain* owner) : cGroup(owner), mpChainOwner(owner) {}

// The base group's properties come first and the chain's own page follows them. The two attribute
// words go through the group's accessors, while the other fields are bound by address.
void uCnsTinyChain::cChainGroup::registerProperties(DvPropertyList* list) {
    cGroup::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    auto f32Field = [&](const char* name, f32* field) { list->append(DvProperty(this, name, PT::F32, 0, field)); };
    structural(PT::PageBegin, "Chain Setting", PA::Transient);
    structural(PT::Group, "Attribute", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::U32, "AttrCollision", propertyGetter<PT::U32, &readAttrCollision>(),
                            propertySetter<PT::U32, &writeAttrCollision>()));
    list->append(DvProperty(this, PT::U32, "AttrForce", propertyGetter<PT::U32, &readAttrForce>(),
                            propertySetter<PT::U32, &writeAttrForce>()));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Chain Parameter", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "mGravity", PT::Vector3, 0, &mGravity));
    f32Field("mDamping", &mDamping);
    f32Field("mTransForceCoef", &mTransForceCoef);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Option Parameter", ConstraintAttr::kGroupHead);
    f32Field("mFrictionCoef", &mFrictionCoef);
    f32Field("mReflectCoef", &mReflectCoef);
    f32Field("mSpringCoef", &mSpringCoef);
    f32Field("mWindCoef", &mWindCoef);
    f32Field("mLimitForce", &mLimitForce);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Collider", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "mColAttribute", PT::U32, 0, &mColAttribute));
    list->append(DvProperty(this, "mColGroup", PT::U32, 0, &mColGroup));
    list->append(DvProperty(this, "mColType", PT::U32, 0, &mColType));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::PageEnd, "", PA::Transient);
}

u32 uCnsTinyChain::cChainGroup::getDependJointNum(u32 index) {
    // Only the first child names the unit's dependencies: once per group is enough for the order.
    return index == 0 && mpChainOwner != nullptr ? mpChainOwner->getDependJointNum() : 0;
}

void uCnsTinyChain::cChainGroup::resetDepend() {
    if (mpChainOwner != nullptr)
        mpChainOwner->onAttachChanged();
}

// Every node of a chain group has to be made here: onNodesChanged casts the whole array to
// cChainNode on the strength of it.
uCnsGroup::cNode* uCnsTinyChain::cChainGroup::createNode(u32 index) {
    return new cChainNode(this, index);
}

// mppChainNodes is a typed view of the base's array and owns nothing, so it must be taken again
// whenever that array changes. The collision entries point into the nodes and are marked for
// rebuilding for the same reason.
void uCnsTinyChain::cChainGroup::onNodesChanged() {
    mppChainNodes = reinterpret_cast<cChainNode**>(mppNodes);
    mShapeDirty = 1;
}

// Both the unit's non-uniform scale and the attribute are required; either alone leaves the single
// model scale in use.
bool uCnsTinyChain::cChainGroup::isPerAxisScale() const {
    return mpChainOwner != nullptr && mpChainOwner->mNonUniformScale != 0 &&
           (mpChainOwner->mAttr & kAttrPerAxisScale) != 0;
}

void uCnsTinyChain::cChainGroup::onAttached() {
    uModel* model = mpChainOwner != nullptr ? mpChainOwner->getModel() : nullptr;
    if (model == nullptr || mAttached == 0)
        return;
    // The total is summed afresh, so attaching again does not add to the old length.
    mTotalLength = 0.0f;
    const bool perAxis = isPerAxisScale();
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        uModel::Joint* joint = model->getJoint(static_cast<s32>(n->mJointNo));
        if (joint == nullptr)
            continue;
        n->mMat = joint->mWmat;
        // With the previous position on the joint as well, the node starts with no velocity.
        n->mPrevPos = translationOf(joint->mWmat);
        if (i > 0) {
            // A joint without the value it needs keeps the previous rest length.
            bool known = true;
            f32 rest = 0.0f;
            if (perAxis) {
                // Under per-axis scale one factor cannot turn a local length into a world length,
                // so the distance is measured between the world positions of the joint and its
                // parent.
                uModel::Joint* parent = joint->getParentJoint();
                if (parent != nullptr) {
                    const Vector4 a = translationOf(joint->mWmat), b = translationOf(parent->mWmat);
                    rest = length3({a.x - b.x, a.y - b.y, a.z - b.z, 0.0f});
                } else {
                    known = false;
                }
            } else {
                // With one scale the joint's local offset is enough: a translation of (3, 4, 0) at
                // scale 2 gives a rest length of 10.
                rest = length3(joint->mTrans) * mpChainOwner->mModelScale;
            }
            if (known) {
                // The length belongs to the segment that ends at this joint, and a segment's data
                // sits on its first node, so it goes to the node before. The last node therefore
                // gets no rest length here.
                cChainNode* prev = node(i - 1);
                prev->setRestLength(rest);
                mTotalLength += prev->mRestLength;
            }
        }
        if (i + 1 < NodeNum) {
            uModel::Joint* next = model->getJoint(static_cast<s32>(node(i + 1)->mJointNo));
            if (next == nullptr)
                continue;
            Vector3 o = next->mOffset;
            const f32 len = length3(o);
            // An offset too short to normalise is left as it is, which avoids dividing by zero;
            // the check below then replaces it with the Y axis.
            if (len >= kEpsilon) {
                o.x /= len;
                o.y /= len;
                o.z /= len;
            }
            // The rest axis is the direction to the next joint. The last node has no next joint
            // and keeps the axis it had.
            n->mRestAxis = {o.x, o.y, o.z, 0.0f};
            if (o.x * o.x + o.y * o.y + o.z * o.z <= kEpsilon)
                n->mRestAxis = {0.0f, 1.0f, 0.0f, 0.0f};
        }
    }
}

void uCnsTinyChain::cChainGroup::reset() {
    uModel* model = mpChainOwner != nullptr ? mpChainOwner->getModel() : nullptr;
    if (mAttached == 0 || model == nullptr)
        return;
    // Here the rest lengths depend on the joints' current world positions, so they are measured
    // again instead of only moving the nodes back.
    if (isPerAxisScale()) {
        onAttached();
        return;
    }
    if ((mpChainOwner->mAttr & kAttrFollowWhileDisabled) != 0)
        return;
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        uModel::Joint* joint = model->getJoint(static_cast<s32>(n->mJointNo));
        if (joint == nullptr)
            continue;
        n->mMat = joint->mWmat;
        // All the remembered positions are set to the joint, so the next step sees neither
        // velocity nor a path to sweep from the old place.
        n->mPrevPos = n->mStepStartPos = n->mAnimPos = translationOf(joint->mWmat);
        n->mAimQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        n->mHitFlags = 0;
    }
}

// Moves the current and previous positions by the same offset, which leaves their difference, the
// velocity, unchanged: 5 and 4 shifted by 100 become 105 and 104, still 1 apart. Shifting only one
// would fling the nodes.
void uCnsTinyChain::cChainGroup::shiftOrigin(const Vector3& offset) {
    for (u32 i = 0; i < NodeNum; ++i) {
        cChainNode* n = node(i);
        n->mMat.m[3][0] += offset.x;
        n->mMat.m[3][1] += offset.y;
        n->mMat.m[3][2] += offset.z;
        n->mPrevPos.x += offset.x;
        n->mPrevPos.y += offset.y;
        n->mPrevPos.z += offset.z;
    }
}
