/*
 * Lets dynamic static bodies read a uModel owner through a table of plain functions covering its
 * resource, joints, part visibility, life state and casts. installDynamicSbcOwnerAccess points
 * uDynamicSbc::spOwnerAccess at that constant table, which lives as long as the program.
 */
#include "engine/collision/units/dynamic_sbc_owner.h"

#include "engine/collision/dynamic_sbc.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"

namespace {

cResource* model(uModel* owner) {
    return owner->mpModel;
}

// Goes from joint number to index through the model's table; a number past the table, a model
// without joints or an index at or above mJointNum gives kNoJoint.
u8 jointIndex(uModel* owner, u32 number) {
    const u8 j = number < uModel::kJointNumbers ? owner->mpJointNoTable[number] : uModel::kNoJoint;
    return owner->mpJoint != nullptr && j < owner->mJointNum ? j : uModel::kNoJoint;
}

const Matrix44* jointMatrix(uModel* owner, u32 index) {
    return owner->mpJoint != nullptr && index < owner->mJointNum ? &owner->mpJoint[index].mWmat : nullptr;
}

bool isPartVisible(uModel* owner, u32 part) {
    return owner->isPartsVisible(part);
}

u32 lifeState(uModel* owner) {
    return owner->getBeFlag();
}

DvObject* asObject(uModel* owner) {
    return owner;
}

uModel* asModel(DvObject* object) {
    return object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object) : nullptr;
}

constexpr uDynamicSbc::OwnerAccess kModelAccess{&model,     &jointIndex, &jointMatrix, &isPartVisible,
                                                &lifeState, &asObject,   &asModel};

} // namespace

void installDynamicSbcOwnerAccess() {
    uDynamicSbc::spOwnerAccess = &kModelAccess;
}
