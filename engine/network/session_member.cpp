/*
 * Keeps the state of one member slot and shows it to the property system. Most states are single
 * bits of mFlags, while talking and newbie also depend on the network tick, which is compared with
 * a stored time. Properties either point straight at a field or go through the accessors, so a
 * change to a setter also changes what a property write does.
 */
#include "engine/network/session_member.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"

#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(Member)

Member::Member() {
    reset();
}

void Member::reset() {
    // mTalkingUntil keeps its old value, which has no effect because isTalking() tests the
    // kTalking bit first.
    NetMemberRecord::reset(&mRecord);
    mId = 0;
    mTag = 0;
    // 0 is a usable route index, so a slot without a route needs a negative value; Session::send()
    // skips such members.
    mRouteIndex = -1;
    mFlags = 0;
    mGroup = 0;
    std::memset(mConfig, 0, sizeof(mConfig));
}

void Member::setFlag(u16 bit, bool on) {
    // The operands are promoted to int, hence the casts back to 16 bits. Clearing kTalking (0x40)
    // from 0x41 leaves 0x01.
    mFlags = on ? static_cast<u16>(mFlags | bit) : static_cast<u16>(mFlags & ~bit);
}

bool Member::isTalking() const {
    // The bit stays set when the time runs out, so both tests are needed. Set at tick 1000, this
    // is true up to tick 1249 and false from 1250.
    return hasFlag(kTalking) && netTickMs() < mTalkingUntil;
}

void Member::setTalking(bool on) {
    setFlag(kTalking, on);
    if (on)
        mTalkingUntil = netTickMs() + kTalkingMs;
}

bool Member::isNewbie() const {
    // The test is for equality, so the answer turns false as soon as the tick moves on, with no
    // step to clear it.
    return isValid() && mEntryTime == netTickMs();
}

void Member::setNewbie(bool on) {
    mEntryTime = on ? netTickMs() : kNotNew;
}

void Member::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    // The null stands where the other properties pass a setter: the name is read-only here.
    list->append(
        DvProperty(this, PT::CString, "Name", propertyGetter<PT::CString, &Member::name>(), nullptr));
    list->append(DvProperty(this, "RouteIndex", PT::S32, 0, &mRouteIndex));
    list->append(DvProperty(this, "Id", PT::U32, 0, &mId));
    list->append(DvProperty(this, "Tag", PT::U32, 0, &mTag));
    list->append(DvProperty(this, "Valid", PT::Bool, 0, &mRecord.mIsValid));
    list->append(DvProperty(this, "Private", PT::Bool, 0, &mRecord.mIsPrivate));
    list->append(DvProperty(this, "Host", PT::Bool, 0, &mRecord.mIsHost));
    list->append(DvProperty(this, PT::Bool, "Self", propertyGetter<PT::Bool, &Member::flagBit<kSelf>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kSelf>>()));
    list->append(DvProperty(this, PT::Bool, "Entry", propertyGetter<PT::Bool, &Member::flagBit<kEntry>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kEntry>>()));
    list->append(DvProperty(this, PT::Bool, "Match", propertyGetter<PT::Bool, &Member::flagBit<kMatch>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kMatch>>()));
    list->append(DvProperty(this, PT::Bool, "Terminate",
                            propertyGetter<PT::Bool, &Member::flagBit<kTerminate>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kTerminate>>()));
    list->append(DvProperty(this, PT::Bool, "Mute", propertyGetter<PT::Bool, &Member::flagBit<kMute>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kMute>>()));
    list->append(DvProperty(this, PT::Bool, "Voice", propertyGetter<PT::Bool, &Member::flagBit<kVoice>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kVoice>>()));
    // Goes through setTalking() and not setFlagBit, because the bit alone would leave an old end
    // time in place.
    list->append(DvProperty(this, PT::Bool, "Talking", propertyGetter<PT::Bool, &Member::isTalking>(),
                            propertySetter<PT::Bool, &Member::setTalking>()));
    list->append(DvProperty(this, PT::Bool, "Restrict",
                            propertyGetter<PT::Bool, &Member::flagBit<kRestrict>>(),
                            propertySetter<PT::Bool, &Member::setFlagBit<kRestrict>>()));
    list->append(DvProperty(this, PT::Bool, "Newbie", propertyGetter<PT::Bool, &Member::isNewbie>(),
                            propertySetter<PT::Bool, &Member::setNewbie>()));
    list->append(DvProperty(this, PT::U32, "GROUP", propertyGetter<PT::U32, &Member::group>(),
                            propertySetter<PT::U32, &Member::setGroup>()));
}

} // namespace nNetwork
