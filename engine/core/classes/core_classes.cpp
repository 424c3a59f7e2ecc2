// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/core/classes/core_classes.h"

#include "engine/core/classes/core_globals.h"
#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/containers/dv_map.h"
#include "engine/core/containers/dv_tree.h"
#include "engine/core/math/fcurve.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/memory/block_allocator.h"
#include "engine/core/memory/ex_heap_allocator.h"
#include "engine/core/memory/heap_allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/memory/virtual_allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/reflection/reflective_utils.h"
#include "engine/core/stream/dv_clipboard_stream.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/dv_memory_cached_stream.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/system/dv_performance.h"
#include "engine/core/system/dv_registry.h"
#include "engine/core/system/dv_thread.h"

// Needs no earlier run: each parent named here is registered in this function, and the DvObject
// record can take children before its own call. Each of the three runs has its own flag, so they
// can be called separately.
void registerCoreEarlyClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the first registration, so a nested call returns at once instead of registering
    // the same records twice.
    registered = true;

    // DvThread comes before DvObject's own record, which keeps the children registered before it.
    registerClass<DvThread>("DvThread", &DvObject::sDTI);
    // The null parent makes this the root of the class tree. Its record is constinit in
    // object.cpp, so no later dynamic initialiser can wipe the DvThread child already linked to
    // it.
    registerClass<DvObject>("DvObject", nullptr, DvDTI::kFlagNotCreatable);
    registerClass<DvAllocator>("DvAllocator", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<DvDefaultAllocator>("DvDefaultAllocator", &DvAllocator::sDTI);
    registerClass<DvHeapAllocator>("DvHeapAllocator", &DvAllocator::sDTI);
    registerClass<DvBlockAllocator>("DvBlockAllocator", &DvAllocator::sDTI);
    registerClass<DvVirtualAllocator>("DvVirtualAllocator", &DvAllocator::sDTI);
    registerClass<DvScalableAllocator>("DvScalableAllocator", &DvAllocator::sDTI);
    // The name keeps its scope because category lookup falls back on it: stripLastScope cuts
    // "DvFile::FileInfo" to "DvFile". The parent is still DvObject; nesting gives no inheritance.
    registerClass<DvFile::FileInfo>("DvFile::FileInfo", &DvObject::sDTI);
    registerClass<DvFile>("DvFile", &DvObject::sDTI);
    registerClass<DvPropertyList>("DvPropertyList", &DvObject::sDTI);
    // The first property page and its lock are constant-initialised.
    initColorConstants();
    initSineTable();
    // Base of the four stream classes that follow, so it goes in ahead of them.
    registerClass<DvStream>("DvStream", &DvObject::sDTI);
    registerClass<DvFileStream>("DvFileStream", &DvStream::sDTI);
    registerClass<DvClipboardStream>("DvClipboardStream", &DvStream::sDTI);
    registerClass<DvMemoryStream>("DvMemoryStream", &DvStream::sDTI);
    registerClass<DvMemoryCachedStream>("DvMemoryCachedStream", &DvStream::sDTI);
    // Stands apart from the other allocators because the fixed order counts here, not the family;
    // its parent DvAllocator is already registered.
    registerClass<DvExHeapAllocator>("DvExHeapAllocator", &DvAllocator::sDTI);
    // Closes the run, so the gVector constants are still zero during all the registrations above,
    // whereas the colours are set before the streams.
    initVectorConstants();
}

void registerCoreLateClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<DvArray>("DvArray", &DvObject::sDTI);
    registerClass<DvHeapArray>("DvHeapArray", &DvArray::sDTI);
    registerClass<DvMap>("DvMap", &DvObject::sDTI);
    registerClass<DvTree::Node>("DvTree::Node", &DvObject::sDTI);
    registerClass<DvTree>("DvTree", &DvObject::sDTI);
    // Goes in ahead of the globalRegistry() call below, so the class has its record before the
    // settings object is built.
    registerClass<DvRegistry>("DvRegistry", &DvObject::sDTI);
    // The core's global settings object, built here as at static initialisation: it names the
    // "config.ini" of the start directory, before anything changes the current directory.
    globalRegistry();
    registerClass<DvPerformanceCounter>("DvPerformanceCounter", &DvObject::sDTI);
    registerClass<DvPerformance>("DvPerformance", &DvObject::sDTI);
    registerClass<DvPerformanceTimer>("DvPerformanceTimer", &DvObject::sDTI);
}

// Expects the late run to have been made: DvArrayEx and DvTreeDTI hang from DvArray and DvTree,
// which are registered there.
void registerCoreUtilityClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    using namespace DvCollisionUtil;
    // The names in this run spell out the namespace because two classes are called DvDtiSelecter;
    // without the prefix both would register under the same text.
    registerClass<DvDtiObject>("DvCollisionUtil::DvDtiObject", &DvObject::sDTI);
    // Before its parent's record: the parent keeps the children linked before it.
    registerClass<DvDtiSelecterIntermediate>("DvCollisionUtil::DvDtiSelecterIntermediate",
                                             &::DvDtiSelecter::sDTI);
    // Must stay qualified: with the using directive above, a bare DvDtiSelecter would be ambiguous
    // between the namespace's class and the global one. The parent chain runs from this class
    // through DvDtiSelecterIntermediate and the global DvDtiSelecter to DvObject.
    registerClass<DvCollisionUtil::DvDtiSelecter>("DvCollisionUtil::DvDtiSelecter",
                                                  &DvDtiSelecterIntermediate::sDTI);
    registerClass<DvArrayElement>("DvCollisionUtil::DvArrayElement", &DvObject::sDTI,
                                  DvDTI::kFlagNotCreatable);
    registerClass<DvArrayEx>("DvCollisionUtil::DvArrayEx", &DvArray::sDTI);
    registerClass<DvDataBuffer>("DvCollisionUtil::DvDataBuffer", &DvObject::sDTI);
    registerClass<DvFuncBase>("DvCollisionUtil::DvFuncBase", &DvObject::sDTI);
    // Hangs from DvObject, not DvFuncBase, as do the other function classes below, so a walk up
    // their parents does not meet DvFuncBase.
    registerClass<DvFunc>("DvCollisionUtil::DvFunc", &DvObject::sDTI);
    registerClass<DvFunc32>("DvCollisionUtil::DvFunc32", &DvObject::sDTI);
    registerClass<DvFunc32X2>("DvCollisionUtil::DvFunc32X2", &DvObject::sDTI);
    registerClass<DvFuncPtr>("DvCollisionUtil::DvFuncPtr", &DvObject::sDTI);
    registerClass<DvFuncPtr32>("DvCollisionUtil::DvFuncPtr32", &DvObject::sDTI);
    registerClass<DvListElement>("DvCollisionUtil::DvListElement", &DvObject::sDTI);
    registerClass<DvList>("DvCollisionUtil::DvList", &DvObject::sDTI);
    registerClass<DvTreeDTI>("DvCollisionUtil::DvTreeDTI", &DvTree::sDTI);
    registerClass<DvFCurve::Key>("DvFCurve::Key", &DvObject::sDTI);
    registerClass<DvFCurve>("DvFCurve", &DvObject::sDTI);
    // Registered last although two classes above already descend from it; moving it up would
    // change the order in which its record and theirs are linked.
    registerClass<::DvDtiSelecter>("DvDtiSelecter", &DvObject::sDTI);
}

// Runs already made on their own are skipped by their flags, so only the remaining ones do work
// here.
void registerCoreClasses() {
    registerCoreEarlyClasses();
    registerCoreLateClasses();
    registerCoreUtilityClasses();
}
