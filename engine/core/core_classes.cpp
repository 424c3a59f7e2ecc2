// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/core/core_classes.h"

#include "engine/core/object.h"
#include "engine/core/property_list.h"

void registerCoreClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // DvThread (parent DvObject; it comes before DvObject's own record)
    registerClass<DvObject>("DvObject", nullptr, DvDTI::kFlagNotCreatable);
    // DvAllocator (DvObject, not creatable)
    // DvDefaultAllocator (DvAllocator)
    // DvHeapAllocator, DvBlockAllocator, DvVirtualAllocator (DvAllocator)
    // DvScalableAllocator (DvAllocator)
    // DvFile::FileInfo, DvFile (DvObject)
    registerClass<DvPropertyList>("DvPropertyList", &DvObject::sDTI);
    // DvStream, then DvFileStream, DvClipboardStream, DvMemoryStream, DvMemoryCachedStream (DvStream)
    // DvExHeapAllocator (DvAllocator)
    // DvArray (DvObject), DvHeapArray (DvArray), DvMap (DvObject), DvTree::Node, DvTree (DvObject)
    // DvRegistry (DvObject)
    // DvPerformanceCounter, DvPerformance, DvPerformanceTimer (DvObject)
    // DvCollisionUtil::DvDtiObject .. DvCollisionUtil::DvTreeDTI
    // DvFCurve::Key, DvFCurve (DvObject)
    // DvDtiSelecter (DvObject)
}
