// The soft body's property list: its own entries in groups, then those of cUnit.

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "port/sys/log.h"

namespace {

namespace PA = PropertyAttribute;
using PT = PropertyType;

// Attribute halves of the entries, as the list shows them.
constexpr u32 kShown = 0x0001;
// The groups opened with the default attributes carry bit 0x0004 on top of the plain ones;
// "Collision Test" is the one group here that passes the plain value instead.
constexpr u32 kGroupAttr = 0x0006;
constexpr u32 kPlainGroupAttr = 0x0002;
constexpr u32 kGroupEndAttr = 0x0002;
constexpr u32 kEventAttr = 0x000a;
constexpr u32 kTextureRefAttr = 0x0003;

// The target sits in a UnitRef and not in a plain pointer, so the list cannot be given a field
// address and goes through this pair of functions.
cUnit* readTargetUnit(uSimSoftBody* unit) {
    return unit->getTargetUnit();
}
// The list hands over a bare DvObject, so its class is tested first. An object that is no unit is
// logged and the present target stays; null skips the test and goes on to the setter. Whether the
// unit is a model unit is left to setTargetUnit.
void writeTargetUnit(uSimSoftBody* unit, DvObject* object) {
    if (object != nullptr && !object->isKindOf(&cUnit::sDTI)) {
        PORT_LOG_WARNING("model", "uSimSoftBody: the target %s is no unit", object->getDTI()->name());
        return;
    }
    // A static cast checks nothing at run time, so it relies on the isKindOf test above; null
    // stays null.
    unit->setTargetUnit(static_cast<cUnit*>(object));
}

// Since getISC answers null for a unit whose life state is neither 1 nor 2, the list then shows no
// unit, whatever was written before.
cUnit* readISC(uSimSoftBody* unit) {
    return unit->getISC();
}
// Screens the object the same way as the target's setter: a refused one returns before setISC and
// leaves the unit's state alone.
void writeISC(uSimSoftBody* unit, DvObject* object) {
    if (object != nullptr && !object->isKindOf(&cUnit::sDTI)) {
        PORT_LOG_WARNING("model", "uSimSoftBody: the image-space unit %s is no unit",
                         object->getDTI()->name());
        return;
    }
    unit->setISC(static_cast<cUnit*>(object));
}

// The accessor has to return a reference to a cResource pointer, but getResWeightMap returns a
// pointer of another type by value. The thread_local slot gives the reference something that
// outlives the call, and one per thread keeps parallel reads apart. The slot takes no reference on
// the resource, and the next read on the same thread overwrites it.
cResource* const& readWeightMap(uSimSoftBody* unit) {
    thread_local cResource* held;
    held = unit->getResWeightMap();
    return held;
}
// No class test is needed here, unlike for the units: setResWeightMap itself refuses a resource of
// another class. Storing the pointer directly would bypass the reference count and the setup.
void writeWeightMap(uSimSoftBody* unit, cResource* const& resource) {
    unit->setResWeightMap(resource);
}

// Has its own slot, so reading the sound table does not disturb a reference obtained from
// readWeightMap.
cResource* const& readSPS(uSimSoftBody* unit) {
    thread_local cResource* held;
    held = unit->getResSPS();
    return held;
}
void writeSPS(uSimSoftBody* unit, cResource* const& resource) {
    unit->setResSPS(resource);
}

} // namespace

// Entries given a field address change that field with no further action. Those whose change needs
// a check or some work, such as a reference count or a created node, go through accessors instead.
// The entries point into this unit, so the list must not be used after the unit is gone.
void uSimSoftBody::registerProperties(DvPropertyList* list) {
    using U = uSimSoftBody;
    // Entries belong to the group opened last, so each call needs a groupEnd before the next
    // group; the groups here do not nest.
    const auto group = [&](const char* name, u32 attributes = kGroupAttr) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    const auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kGroupEndAttr));
    };
    // The pointer type of the parameter ties the field to the property type: a u32 field passed
    // here would not compile, where a wrong type tag could make the list read the wrong width.
    const auto flag = [&](const char* name, bool* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, PT::Bool, attributes, field));
    };
    const auto real = [&](const char* name, f32* field) {
        list->append(DvProperty(this, name, PT::F32, 0, field));
    };
    const auto word = [&](const char* name, u32* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, PT::U32, attributes, field));
    };
    const auto vector = [&](const char* name, Vector3* field) {
        list->append(DvProperty(this, name, PT::Vector3, 0, field));
    };
    // Takes the address of the pointer, so a write swaps which texture the unit refers to and
    // leaves the texture itself alone.
    const auto texture = [&](const char* name, nDraw::Texture** field) {
        list->append(DvProperty(this, name, PT::ClassRef, kTextureRefAttr, field));
    };

    // The target is read through its checked reference.
    list->append(DvProperty(this, PT::ClassRef, "mpTargetUnit",
                            propertyGetter<PT::ClassRef, &readTargetUnit>(),
                            propertySetter<PT::ClassRef, &writeTargetUnit>(), kShown));
    flag("mRecalcNormal", &mRecalcNormal, kShown);
    flag("mEnableVTF", &mEnableVTF, kShown);
    flag("mEnableR2VB", &mEnableR2VB, kShown);

    group("GrassWind");
    flag("mGrassWind", &mGrassWind);
    flag("mDetailedWind", &mDetailedWind);
    flag("mPseudoWind", &mPseudoWind);
    real("mWindScalePoint", &mWindScalePoint);
    real("mWindScaleDirection", &mWindScaleDirection);
    word("mWindGroupMask", &mWindGroupMask);
    groupEnd();

    group("RayWind0");
    vector("mSbRayDirection0", &mSbRayDirection0);
    vector("mSbRayStartPos0", &mSbRayStartPos0);
    real("mSbRayRadius0", &mSbRayRadius0);
    real("mSbRayPower0", &mSbRayPower0);
    real("mSbRayAttenuator0", &mSbRayAttenuator0);
    groupEnd();

    group("RayWind1");
    vector("mSbRayDirection1", &mSbRayDirection1);
    vector("mSbRayStartPos1", &mSbRayStartPos1);
    real("mSbRayRadius1", &mSbRayRadius1);
    real("mSbRayPower1", &mSbRayPower1);
    real("mSbRayAttenuator1", &mSbRayAttenuator1);
    groupEnd();

    group("Collision Test", kPlainGroupAttr);
    flag("mColTest", &mColTest);
    real("mMaxForce", &mMaxForce);
    flag("mColMode", &mColMode);
    vector("mBlowSpPos", &mBlowSpPos);
    real("mBlowSpRad", &mBlowSpRad);
    real("mSphereFriction", &mSphereFriction);
    groupEnd();

    group("Special Collision");
    flag("mNCollision", &mNCollision);
    real("mNCGlobalWeight", &mNCGlobalWeight);
    flag("mImageSpaceCollision", &mImageSpaceCollision);
    list->append(DvProperty(this, PT::ClassRef, "mpISC", propertyGetter<PT::ClassRef, &readISC>(),
                            propertySetter<PT::ClassRef, &writeISC>(), PA::ReferenceOnly));
    flag("mApproxScrCollision", &mApproxScrCollision);
    groupEnd();

    group("Collision using <sCollision>");
    flag("mScrCollision", &mScrCollision);
    word("mSbcType", &mSbcType);
    word("mSbcFilter", &mSbcFilter);
    list->append(DvProperty(this, PT::Bool, "mColliderCollision",
                            propertyGetter<PT::Bool, &U::getColliderCollision>(),
                            propertySetter<PT::Bool, &U::setColliderCollision>()));
    // The node comes and goes with mColliderCollision, whose setter creates and deletes it; this
    // entry merely exposes the pointer.
    list->append(DvProperty(this, "mpColliderNode", PT::ClassRef, PA::ReferenceOnly, &mpColliderNode));
    word("mColliderFilter", &mColliderFilter);
    word("mColliderType", &mColliderType);
    real("mVtxColSize", &mVtxColSize);
    real("mAvoidZFight", &mAvoidZFight);
    groupEnd();

    // The target is listed before the map because writing the map runs the setup only if the
    // target already has a model. The setup takes settings from the map, so values applied to the
    // same fields afterwards replace the map's.
    group("Weight Map Resource");
    list->append(DvProperty(this, "mpResWeightMap", "resource", propertyGetter<PT::Custom, &readWeightMap>(),
                            propertySetter<PT::Custom, &writeWeightMap>()));
    flag("mSoundTrace", &mSoundTrace);
    real("mDevelopDrawScale", &mDevelopDrawScale);
    word("mDevelopDrawOffset", &mDevelopDrawOffset);
    list->append(DvProperty(this, "mpResSPS", "resource", propertyGetter<PT::Custom, &readSPS>(),
                            propertySetter<PT::Custom, &writeSPS>()));
    // Writing mpResSPS takes the threshold of the table, so this entry follows it: applied in list
    // order, the value given here is the one that remains.
    real("mSoundThreashold", &mSoundThreashold);
    groupEnd();

    group("Simulation Parameters");
    list->append(DvProperty::makeEvent(this, "Stop", PT::Event, propertyEvent<&U::stop>(), kEventAttr));
    list->append(DvProperty::makeEvent(this, "Start", PT::Event, propertyEvent<&U::start>(), kEventAttr));
    flag("Simulation", &Simulation, kShown);
    flag("mResetRestart", &mResetRestart);
    flag("mSimCulling", &mSimCulling);
    // Through the setter, which refuses a step that would never end the step loop.
    list->append(DvProperty(this, PT::F32, "Sim TimeStep", propertyGetter<PT::F32, &U::getSimTimeStep>(),
                            propertySetter<PT::F32, &U::setSimTimeStep>(), kShown));
    real("mAlpha", &mAlpha);
    word("mMaxIterate", &mMaxIterate);
    // The field is a float array and not a Vector3, so the vector helper does not fit; the count
    // of 3 ends the entry before index 3.
    list->append(DvProperty(this, "mGravity", PT::F32, PA::Array, &mGravity[0], 3));
    real("mWeightOffset", &mWeightOffset);
    flag("mIsDbDisp", &mIsDbDisp);
    // This is the raw state word: writing it runs neither start nor stop, unlike the two events
    // above.
    word("mSimState", &mSimState, kShown);
    real("mWorldCoeffTrans", &mWorldCoeffTrans);
    real("mWorldCoeffRot", &mWorldCoeffRot);
    // Signed, so that the default of -1 can stand for no joint; getTargetJointIndex hands a
    // negative number on as -1, and getTargetJointMatrix answers that with the target's world
    // matrix.
    list->append(DvProperty(this, "BaseJointNo", PT::S32, 0, &BaseJointNo));
    flag("mLocalOnly", &mLocalOnly);
    groupEnd();

    texture("mpTexDepthNorm[0]", &mpTexDepthNorm[0]);
    texture("mpTexDepthNorm[1]", &mpTexDepthNorm[1]);
    texture("mpTexColTerrain[0]", &mpTexColTerrain[0]);
    flag("mUseLOD", &mUseLOD);
    flag("mUse16bit", &mUse16bit, kShown);
    flag("mUse8Weight", &mUse8Weight);

    // Without this call a soft body would lack the properties common to units.
    cUnit::registerProperties(list);
}
