#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_tree.h"
#include "engine/core/text/dv_string.h"

// A reflected doubly linked list of objects, and a DvTree under a record of its own. Not locked:
// each belongs to its owner's thread.

namespace DvCollisionUtil {

// One link of a DvList. Saving an element saves its object and the rest of the chain with their
// contents; the previous element is saved as a reference.
class DvListElement : public DvObject {
    DV_DECLARE_CLASS(DvListElement)
public:
    DvListElement() = default;
    // With mFlgAutoDelete set: deletes the object and the next element, so deleting the first
    // element of an owning chain deletes the whole chain (without one nested call per element).
    ~DvListElement() override;
    DvListElement(const DvListElement&) = delete;
    DvListElement& operator=(const DvListElement&) = delete;

    // "mpObject", "mFlgAutoDelete", "mpNext", "mpBack" (a reference).
    void registerProperties(DvPropertyList* list) override;

    DvString mTag; // not reflected
    DvObject* mpObject = nullptr;
    DvListElement* mpNext = nullptr;
    DvListElement* mpBack = nullptr;
    bool mFlgAutoDelete = true;
};

// The ends of a chain of DvListElement. With mFlgAutoDelete set the list deletes its first element
// (and so, through the elements' own flags, the chain).
class DvList : public DvObject {
    DV_DECLARE_CLASS(DvList)
public:
    DvList() = default;
    ~DvList() override;
    DvList(const DvList&) = delete;
    DvList& operator=(const DvList&) = delete;

    // "mpRoot", "mpTail" (a reference), "mFlgAutoDelete".
    void registerProperties(DvPropertyList* list) override;

    DvListElement* mpRoot = nullptr;
    DvListElement* mpTail = nullptr;
    bool mFlgAutoDelete = false;
};

// A DvTree with the same fields, properties and destruction.
class DvTreeDTI : public DvTree {
    DV_CLASS_COMMON(DvTreeDTI)
    static DvOwningClassRecord<DvTreeDTI> sDTI;

public:
    DvTreeDTI() = default;
};

} // namespace DvCollisionUtil
