/*
 * Keeps two kinds of linked list whose links live in the elements themselves: the ports of a
 * component, which are not owned, and the components of a patch, which are. Components enter
 * through append and leave through remove, which their base destructor calls, so clear only has to
 * delete the head until none is left. Both calls keep the root at the first filter in list order.
 */
#include "engine/effect/graph/graph_list.h"

#include "engine/effect/graph/graph_components.h"

u32 graphPortId(const char* fullName) {
    return crc32Update(fullName, 0xFFFFFFFFu);
}

void GraphPortList::add(GraphPort* port, const char* name, u32 id) {
    // The two tests are independent: "mpMap" becomes "Map", "mInputA" becomes "InputA" and "pMap"
    // becomes "Map". A null name is stored as an empty one.
    const char* shown = name != nullptr ? name : "";
    if (*shown == 'm')
        ++shown;
    if (*shown == 'p')
        ++shown;
    port->mName.set(shown);
    port->mId = id;
    // A second declaration renames the port; linking it again would close the list into a loop.
    if (contains(port))
        return;
    port->mpNext = nullptr;
    if (mpLast != nullptr)
        mpLast->mpNext = port;
    else
        mpFirst = port;
    mpLast = port;
}

GraphPort* GraphPortList::find(u32 id) const {
    for (GraphPort* p = mpFirst; p != nullptr; p = p->mpNext)
        if (p->mId == id)
            return p;
    return nullptr;
}

// Compares addresses, so another component's port with the same id does not count.
bool GraphPortList::contains(const GraphPort* port) const {
    for (const GraphPort* p = mpFirst; p != nullptr; p = p->mpNext)
        if (p == port)
            return true;
    return false;
}

nGraphComponent::Base* GraphComponentList::append(DvDTI* dti) {
    if (dti == nullptr)
        return nullptr;
    DvObject* object = dti->newInstance();
    if (object == nullptr)
        return nullptr;
    // A class record can make objects that are no graph components; the test has to precede the
    // cast below.
    if (!object->isKindOf(&nGraphComponent::Base::sDTI)) {
        delete object;
        return nullptr;
    }
    auto* component = static_cast<nGraphComponent::Base*>(object);
    component->mpOwner = this;
    component->mpPrevious = mpTail;
    component->mpNext = nullptr;
    if (mpTail != nullptr)
        mpTail->mpNext = component;
    else
        mpHead = component;
    mpTail = component;
    ++mCount;
    // New members go to the tail, so a root already set stands earlier and stays.
    if (mpRoot == nullptr && component->kind() == GraphComponentKind::Filter)
        mpRoot = component;
    return component;
}

void GraphComponentList::remove(nGraphComponent::Base* component) {
    // The owner test makes a second call, or a call on another list's member, do nothing.
    if (component == nullptr || component->mpOwner != this)
        return;
    if (component->mpPrevious != nullptr)
        component->mpPrevious->mpNext = component->mpNext;
    else
        mpHead = component->mpNext;
    if (component->mpNext != nullptr)
        component->mpNext->mpPrevious = component->mpPrevious;
    else
        mpTail = component->mpPrevious;
    component->mpPrevious = component->mpNext = nullptr;
    component->mpOwner = nullptr;
    --mCount;
    // The component is already unlinked, so the search cannot pick it again.
    if (mpRoot == component) {
        mpRoot = nullptr;
        for (nGraphComponent::Base* c = mpHead; c != nullptr && mpRoot == nullptr; c = c->mpNext)
            if (c->kind() == GraphComponentKind::Filter)
                mpRoot = c;
    }
}

// The head is read afresh each turn, because deleting a component may also delete edges further
// along and a saved next pointer could dangle.
void GraphComponentList::clear() {
    // Each destruction unlinks the member, and the edges on its ports with it.
    while (mpHead != nullptr)
        delete mpHead;
    mpRoot = nullptr;
}

// Numbers start at 1, which leaves 0 for the missing ends of an edge record.
void GraphComponentList::renumber() {
    u32 id = 0;
    for (nGraphComponent::Base* c = mpHead; c != nullptr; c = c->next())
        c->mObjectListID = ++id;
}

nGraphComponent::Base* GraphComponentList::findByListId(u32 id) const {
    for (nGraphComponent::Base* c = mpHead; c != nullptr; c = c->next())
        if (c->mObjectListID == id)
            return c;
    return nullptr;
}
