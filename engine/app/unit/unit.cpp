/*
 * Gives a scene unit its starting state, its reflected properties and default hooks that do
 * nothing until a subclass overrides them. Life state, move-line number, switches and view bits
 * share the one word mFlags, so each accessor for them changes its own bits and keeps the rest.
 * Construction takes a reference slot and a serial, and destruction gives the slot back. kill()
 * only marks the unit; the manager's later move passes carry it to deletion.
 */
#include "engine/app/unit/unit.h"

#include "engine/app/unit/unit_ref.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"

DV_DEFINE_ABSTRACT_CLASS(cUnit)

namespace {

// Created, in no line, moved and drawn in views 0 to 3; every other bit clear.
constexpr u32 kFlagsAtConstruction = cUnit::kBeCreated | (cUnit::kNoMoveLine << 3) | cUnit::kFlagMove |
                                     cUnit::kFlagDraw | cUnit::kFlagDrawEnable |
                                     (0xFu << cUnit::kDrawViewShift);

u32 readMoveLine(cUnit* unit) {
    return unit->getMoveLine();
}
u32 readBeFlag(cUnit* unit) {
    return unit->getBeFlag();
}
// Changes only the seven line bits in mFlags; linking a unit into a line's list is the work of
// sUnit::add and sUnit::remove.
void writeMoveLine(cUnit* unit, u32 line) {
    unit->setMoveLine(line);
}
void writeBeFlag(cUnit* unit, u32 state) {
    unit->setBeFlag(state);
}
const char* readName(cUnit* unit) {
    return unit->getName();
}

} // namespace

cUnit::cUnit() : mFlags(kFlagsAtConstruction) {
    const unitslots::Grant grant = unitslots::acquire();
    mUnitSlot = grant.slot;
    mSerial = grant.serial;
}

cUnit::~cUnit() {
    unitslots::release(mUnitSlot);
}

bool cUnit::isAlive() {
    return isAliveState();
}

// Values packed in mFlags go through getter and setter pairs, as bits inside a word have no
// address to hand over; fields such as mRno are given by address.
void cUnit::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    constexpr u32 kTool = PA::Bookkeeping;
    list->append(DvProperty::makeStructural(this, PT::Group, "Unit", PA::Transient));
    list->append(DvProperty(this, PT::Bool, "Move", propertyGetter<PT::Bool, &cUnit::isMoving>(),
                            propertySetter<PT::Bool, &cUnit::setMove>()));
    list->append(DvProperty(this, PT::Bool, "Draw", propertyGetter<PT::Bool, &cUnit::getDraw>(),
                            propertySetter<PT::Bool, &cUnit::setDraw>()));
    list->append(DvProperty(this, PT::Bool, "Fix", propertyGetter<PT::Bool, &cUnit::getFix>(),
                            propertySetter<PT::Bool, &cUnit::setFix>()));
    list->append(DvProperty(this, PT::U32, "mDrawMode", propertyGetter<PT::U32, &cUnit::getDrawMode>(),
                            propertySetter<PT::U32, &cUnit::setDrawMode>()));
    list->append(DvProperty(this, PT::U32, "mDrawView", propertyGetter<PT::U32, &cUnit::getDrawView>(),
                            propertySetter<PT::U32, &cUnit::setDrawView>()));
    list->append(DvProperty(this, PT::String, "Name", propertyGetter<PT::String, &readName>(), nullptr,
                            kTool | PA::Transient));
    list->append(DvProperty(this, PT::U32, "mMoveLine", propertyGetter<PT::U32, &readMoveLine>(),
                            propertySetter<PT::U32, &writeMoveLine>(), kTool));
    list->append(DvProperty(this, PT::U32, "mBeFlag", propertyGetter<PT::U32, &readBeFlag>(),
                            propertySetter<PT::U32, &writeBeFlag>(), kTool | PA::Transient));
    list->append(DvProperty(this, "mRno", PT::U32, kTool, &mRno));
    list->append(DvProperty(this, "mUnitParam", PT::U32, kTool, &mUnitParam));
    list->append(DvProperty(this, "mDeltaTime", PT::F32, kTool, &mDeltaTime));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(DvProperty::makeStructural(this, PT::Group, "UnitGroup", PA::Transient));
    list->append(DvProperty(this, "mUnitGroup", PT::U64, kTool, &mUnitGroup));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    // Trans, mTransMode and mTransView are second names for the accessors of Draw, mDrawMode and
    // mDrawView, so a write through either name changes the same value.
    list->append(DvProperty(this, PT::Bool, "Trans", propertyGetter<PT::Bool, &cUnit::getDraw>(),
                            propertySetter<PT::Bool, &cUnit::setDraw>(), kTool | PA::Transient));
    list->append(DvProperty(this, PT::U32, "mTransMode", propertyGetter<PT::U32, &cUnit::getDrawMode>(),
                            propertySetter<PT::U32, &cUnit::setDrawMode>(), kTool | PA::Transient));
    list->append(DvProperty(this, PT::U32, "mTransView", propertyGetter<PT::U32, &cUnit::getDrawView>(),
                            propertySetter<PT::U32, &cUnit::setDrawView>(), kTool | PA::Transient));
}

void cUnit::init() {}
u64 cUnit::getDefaultGroup() {
    return 0;
}
u64 cUnit::getSystemGroup() {
    return 0;
}
void cUnit::move() {}
void cUnit::lateMove() {}
void cUnit::prepareDraw() {}
void cUnit::draw(cDraw*) {}

// The four outputs are left unwritten here, so a caller must test the result before it reads them.
bool cUnit::getBoundingSphere(f32*, f32*, f32*, f32*) {
    return false;
}

const char* cUnit::getName() {
    const char* name = getDTI()->name();
    return name ? name : "";
}

void cUnit::shiftOrigin(Vector3&, Vector3&) {}

void cUnit::kill() {
    if (mFlags & kFlagFix)
        return;
    // A unit already in state 3 or 4 stays as it is: a second kill must not set a dying unit back
    // to kill-requested and delay its deletion.
    if (isAliveState())
        setBeFlag(kBeKill);
}

void cUnit::getSortKey(s32* category, s32* priority) {
    *category = 9;
    *priority = 0;
}
