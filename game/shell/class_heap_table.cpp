/*
 * Decides by category which heap memory comes from. buildClassHeapTable names the categories,
 * assigns classes to them by name, replaces allocator table entries with ten heaps and finally
 * points the string allocator at the string category's entry. That last step reads the table, so
 * it has to follow configureEngineHeaps, or strings would stay on the allocator the entry held
 * before.
 */
#include "game/shell/class_heap_table.h"

#include "engine/core/classes/class_category_table.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/text/dv_string.h"

#include <new>

namespace {

struct ClassCategory {
    const char* name;
    // A bare number, so a change to the kMem constants would not reach the rows below.
    s32 category;
};

// Added in this order; a name listed twice is found by its first entry ("cUUID" stays DEVELOP).
constexpr ClassCategory kClassCategories[] = {
    {"DvUI", 7},
    {"DvArray", 3},
    {"DvTree", 3},
    {"DvMap", 3},
    {"DvDtiArray", 3},
    {"DvDtiSelecter", 3},
    {"DvCollada", 6},
    {"DvCollision", 4},
    {"DvCollisionUtil", 4},
    {"DvGeometry", 4},
    {"DvCollisionGjk", 4},
    {"DvCollisionMpr", 4},
    {"DvCollisionEpa", 4},
    {"DvCollisionUI", 7},
    {"DvUIGraphics", 7},
    {"DvPropertyList", 3},
    {"DvPerformance", 1},
    {"DvPerformanceCounter", 1},
    {"DvPerformanceTimer", 1},
    {"cResource", 10},
    {"cSystem", 11},
    {"cUnit", 12},
    {"cArea", 13},
    {"sMain", 0},
    {"sApp", 0},
    {"sResource::RemoteInfo", 0},
    {"DvAllocator", 0},
    {"DvPreProcessor", 1},
    {"DvPreProcessor::Include", 1},
    {"DvPropertyObject", 1},
    {"DvRegistry", 1},
    {"DvStream", 1},
    {"DvThread", 1},
    {"DvFile", 1},
    {"DvFile::FileInfo", 1},
    {"nDraw", 10},
    {"cPrimObj", 11},
    {"nPrim::PrimVertex", 12},
    {"cSwingParameters", 10},
    {"DvFCurve", 10},
    {"DvFCurve::Key", 10},
    {"cSwing", 12},
    {"cInstancing", 12},
    {"cInstancingCulling", 12},
    {"cInstancingDirect", 12},
    {"cInstancingDynamic", 12},
    {"cInstancingFromNulls", 12},
    {"cInstancingFromMatrices", 12},
    {"cSCGPlusInstancing", 12},
    {"nGraphComponent::Base", 10},
    {"nPhysics", 15},
    {"nPhysics::System", 15},
    {"cUUID", 6},
    {"cShadowPriorityState", 11},
    {"sCollision", 11},
    {"cBVHCollision", 10},
    {"cGridCollision", 10},
    {"cDynamicBVHCollision", 4},
    {"nCollision", 4},
    {"nCollisionUtil", 4},
    {"DvFCurve", 10},
    {"DvNetObject", 16},
    {"cRemoteProcedure", 16},
    {"cRemoteCall", 16},
    {"nNetwork", 16},
    {"nAI", 17},
    {"cAIObject", 17},
    {"cAIResource", 10},
    {"cResourceData", 10},
    {"cWind", 11},
    {"cParticleManager", 18},
    {"uBaseEffect", 18},
    {"uEffect2D", 18},
    {"uSimpleEffect", 18},
    {"uEffectEmitter", 18},
    {"uMultiFilter", 18},
    {"uSynchroPointLight", 18},
    {"uSynchroSpotLight", 18},
    {"uSynchroLightShaft", 18},
    {"uSynchroModel", 18},
    {"uSynchroGrassWindPoint", 18},
    {"uSynchroGrassWindDirection", 18},
    {"uSynchroGrassWindLine", 18},
    {"uSynchroAdhesion", 18},
    {"nGUI", 19},
    {"uGUI", 19},
    {"cGUIObject", 19},
    {"cGUIInstance", 19},
    {"cGUIVariable", 19},
    {"cGUIMessageAnalyzer", 19},
    {"cGUIFontFilter", 19},
    {"nGUISample::Control", 19},
    {"nZone", 10},
    {"cZoneListener", 12},
    {"cZoneContents", 10},
    {"cZoneLayout", 11},
    {"cBlendState", 1},
    {"sApp::Item", 11},
    {"cMetaSetPropertyData", 10},
    {"nShaderCollection", 6},
    {"cDraw", 1},
    {"cSbBatchTable", 10},
    {"cSbLocalPrimInfo", 10},
    {"cSimWaterDraw", 12},
    {"cStateMachineBase", 16},
    {"cUUID", 10},
    {"System::GROUND_CONTACT_INFO", 11},
    {"nArchiveTest", 6},
    {"cArchiveLoader", 1},
};
// Counts rows, not distinct names: DvFCurve and cUUID each appear twice. Adding or removing a row
// fails the build until this number is changed too.
static_assert(sizeof(kClassCategories) / sizeof(kClassCategories[0]) == 109);

// Given to the temporary table as its capacity, well above the 109 rows added to it.
constexpr u32 kClassCategoryCapacity = 256;
constexpr u16 kEngineHeapAttributes = kAllocAttrLock | kAllocAttrLockWhenShared;

struct EngineHeap {
    const char* name;
    u16 heapType;
    // In bytes: 0x100000 for Area is 1 MB, and 0x10000000 for Temp and for Resource is 256 MB
    // each.
    u32 regionBytes;
    u32 granularityIndex;
    u32 managers;
    // Unused places are zero, and 0 is itself a category number, so only the first categoryCount
    // entries are meant. Unit fills all four; a fifth category would need a larger array.
    u32 categories[4];
    // Has to match the categories written in the row: too low leaves one on its old allocator, too
    // high lets the zero fill redirect category 0.
    u32 categoryCount;
};

// Categories 0, 6, 7, 9, 20, 21 and 22-63 keep the static default allocator.
constexpr EngineHeap kEngineHeaps[] = {
    {"Global", 0, 0x4000000, 6, 8, {kMemGlobal}, 1},
    {"Temp", 0, 0x10000000, 6, 8, {kMemTemporary}, 1},
    {"Resource", 0, 0x10000000, 6, 8, {kMemResource, kMemCollada}, 2},
    {"System", 4, 0x3000000, 0, 1, {kMemSystem, kMemNetwork}, 2},
    {"Unit", 4, 0x2000000, 6, 8, {kMemUnit, kMemEffect, kMemAi, kMemGui}, 4},
    {"Area", 3, 0x100000, 6, 8, {kMemArea}, 1},
    {"Array/String", 3, 0x4000000, 6, 8, {kMemArray, kMemString}, 2},
    {"Sound", 2, 0x1000000, 6, 8, {kMemSound}, 1},
    {"Collision", 3, 0x400000, 0, 8, {kMemCollision}, 1},
    {"Physics", 3, 0x1000000, 6, 8, {kMemPhysics}, 1},
};

} // namespace

// Each call constructs new heaps and overwrites the table entries without destroying what they
// pointed to, so it belongs in start-up, once.
void configureEngineHeaps() {
    for (const EngineHeap& listed : kEngineHeaps) {
        // The heap is constructed in place in storage from the class allocator. Nothing here frees
        // it, since the table goes on pointing at it.
        void* memory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
        // A failure skips this heap alone: without storage for Unit, the unit, effect, AI and GUI
        // entries stay as they were and Area is still tried.
        if (memory == nullptr)
            continue; // its categories keep the allocator they have
        auto* heap = new (memory) DvScalableAllocator();
        // Has to come before the loop below publishes the heap, because from then on the table can
        // hand it out.
        heap->initEx(listed.name, listed.heapType, listed.regionBytes, kEngineHeapAttributes,
                     listed.granularityIndex, listed.managers);
        for (u32 i = 0; i < listed.categoryCount; ++i)
            setAllocatorTableEntry(listed.categories[i], heap);
    }
}

void buildClassHeapTable() {
    registerMemoryCategoryNames();
    setCategoryName(kMemTestUnit, "TEST_UNIT");
    // Categories are numbered from 0, so a count that takes in kMemTestUnit is one above it.
    setCategoryCount(kMemTestUnit + 1);
    {
        // The enclosing block ends the table's life before configureEngineHeaps changes the
        // allocators, so it is filled and destroyed under the same ones.
        ClassCategoryTable table(kClassCategoryCapacity);
        for (const ClassCategory& entry : kClassCategories)
            table.add(entry.name, entry.category);
        applyClassCategories(table);
    }
    configureEngineHeaps();
    // Yields the Array/String heap, or the earlier allocator if that heap got no storage.
    setStringAllocator(allocatorTableEntry(kMemString));
}
