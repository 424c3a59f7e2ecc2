/*
 * Connects an animated model to the soft-body simulation unit that deforms it. The held unit is
 * reached through getSimSoftBody, which reads the checked reference again on each call, so callers
 * test for null before use. Replacing the unit, from code or through the property list, goes
 * through setSimSoftBody, which releases the old unit before it stores and binds the new one. On
 * each move the blow-sphere settings are pushed one way, from model to simulation, and draw hands
 * over to the simulation when there is one.
 */
#include "engine/model/softbody/soft_body_model.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "port/sys/log.h"

DV_DEFINE_CLASS(uSoftBody)

namespace {

namespace PA = PropertyAttribute;
using PT = PropertyType;

// Attribute halves of the entries, as the list shows them.
constexpr u32 kTestGroupAttr = 0x0002;
constexpr u32 kTestGroupEndAttr = 0x0002;

cUnit* readSimSoftBody(uSoftBody* model) {
    return model->getSimSoftBody();
}
void writeSimSoftBody(uSoftBody* model, DvObject* object) {
    // A null object passes this check and so clears the reference. An object of another class is
    // only logged, and the held unit stays.
    if (object != nullptr && !object->isKindOf(&uSimSoftBody::sDTI)) {
        PORT_LOG_WARNING("model", "uSoftBody: %s is no soft-body simulation unit", object->getDTI()->name());
        return;
    }
    // The kind check above makes this cast valid. Going through the setter also gets the old unit
    // released, not just overwritten.
    model->setSimSoftBody(static_cast<uSimSoftBody*>(object));
}

} // namespace

uSoftBody::~uSoftBody() {
    // The reference would read null once this unit is gone; clearing it now keeps the simulation
    // from reading a model that is being taken apart.
    if (uSimSoftBody* sim = getSimSoftBody(); sim != nullptr && sim->getTargetUnit() == this)
        sim->clearTarget();
}

void uSoftBody::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, PT::ClassRef, "mpSimSoftBody",
                            propertyGetter<PT::ClassRef, &readSimSoftBody>(),
                            propertySetter<PT::ClassRef, &writeSimSoftBody>(), PA::ReferenceOnly));
    list->append(DvProperty::makeStructural(this, PT::Group, "Collision Test", kTestGroupAttr));
    list->append(DvProperty(this, "mColTest", PT::Bool, 0, &mColTest));
    list->append(DvProperty(this, "mMaxForce", PT::F32, 0, &mMaxForce));
    list->append(DvProperty(this, "mColMode", PT::Bool, 0, &mColMode));
    list->append(DvProperty(this, "mBlowSpPos", PT::Vector3, 0, &mBlowSpPos));
    list->append(DvProperty(this, "mBlowSpRad", PT::F32, 0, &mBlowSpRad));
    // Closes the group opened above, so entries meant for it must be appended between the two
    // structural entries.
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kTestGroupEndAttr));
    uModel::registerProperties(list);
}

uSimSoftBody* uSoftBody::getSimSoftBody() const {
    return mpSimSoftBody.as<uSimSoftBody>();
}

void uSoftBody::releaseSimSoftBody() {
    uSimSoftBody* held = getSimSoftBody();
    // The unit is read into held before the reset, since afterwards it could no longer be reached
    // to clear its target and kill it.
    mpSimSoftBody.reset();
    if (held == nullptr)
        return;
    // The manager deletes a killed unit of its lines; deleting it here would leave the manager a
    // dangling line entry.
    if (held->getTargetUnit() == this)
        held->clearTarget();
    held->kill();
}

void uSoftBody::setSimSoftBody(uSimSoftBody* unit) {
    // Without this return, setting the held unit again would kill it and then bind it.
    if (unit == getSimSoftBody())
        return;
    releaseSimSoftBody();
    mpSimSoftBody.set(unit);
    if (unit != nullptr)
        unit->bindModel(this);
}

void uSoftBody::move() {
    uModel::move();
    uSimSoftBody* sim = getSimSoftBody();
    if (sim == nullptr)
        return;
    // These copies overwrite values set directly on the simulation, so lasting changes belong in
    // the model's own fields.
    sim->mBlowSpPos = {mBlowSpPos.x, mBlowSpPos.y, mBlowSpPos.z, 0.0f};
    sim->mBlowSpRad = mBlowSpRad;
    sim->mColMode = mColMode;
    sim->mColTest = mColTest;
    sim->mMaxForce = mMaxForce;
}

void uSoftBody::draw(cDraw* ctx) {
    if (uSimSoftBody* sim = getSimSoftBody()) {
        sim->drawModel(ctx);
        return;
    }
    uModel::draw(ctx);
}
