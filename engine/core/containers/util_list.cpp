/*
 * Ends the life of a chain of elements and lists its links for reflection. A list whose flag is
 * set deletes just its root; the root's destructor then takes the rest down in a loop, each
 * element's own flag deciding how far that goes. The back and tail pointers are never deleted
 * through.
 */
#include "engine/core/containers/util_list.h"

#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(DvCollisionUtil::DvListElement)
DV_DEFINE_CLASS(DvCollisionUtil::DvList)
constinit DvOwningClassRecord<DvCollisionUtil::DvTreeDTI> DvCollisionUtil::DvTreeDTI::sDTI{};

namespace DvCollisionUtil {

DvListElement::~DvListElement() {
    if (!mFlgAutoDelete)
        return;
    delete mpObject;
    mpObject = nullptr;
    // Each owned element is unhooked from its successor before it goes, and the walk carries on
    // with that successor while the element's own flag says it owned it.
    DvListElement* next = mpNext;
    mpNext = nullptr;
    while (next) {
        DvListElement* after = nullptr;
        // For a chain a, b, c with every flag set, a detaches b, keeps c in `after` and deletes b,
        // whose destructor then finds no successor. If b's flag is clear, b itself still goes, but
        // its object and c stay alive and the loop ends.
        if (next->mFlgAutoDelete) {
            after = next->mpNext;
            next->mpNext = nullptr;
        }
        delete next;
        next = after;
    }
}

void DvListElement::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpObject", PropertyType::ClassRef, 0, &mpObject));
    list->append(DvProperty(this, "mFlgAutoDelete", PropertyType::Bool, 0, &mFlgAutoDelete));
    list->append(DvProperty(this, "mpNext", PropertyType::ClassRef, 0, &mpNext));
    list->append(DvProperty(this, "mpBack", PropertyType::ClassRef, ReferenceOnly, &mpBack));
}

DvList::~DvList() {
    if (mFlgAutoDelete)
        delete mpRoot;
    mpRoot = nullptr;
    mpTail = nullptr;
}

void DvList::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpRoot", PropertyType::ClassRef, 0, &mpRoot));
    list->append(DvProperty(this, "mpTail", PropertyType::ClassRef, ReferenceOnly, &mpTail));
    list->append(DvProperty(this, "mFlgAutoDelete", PropertyType::Bool, 0, &mFlgAutoDelete));
}

} // namespace DvCollisionUtil
