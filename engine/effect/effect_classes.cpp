#include "engine/effect/effect_classes.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/object.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"

#include <array>
#include <cstring>

namespace {

// The built classes: their own records and parents, by table name, with their rows' flags.
struct BuiltClass {
    const char* name;
    void (*registerRecord)(const char* name, u32 flags);
};

template <class Class> void registerResource(const char* name, u32 flags) {
    registerClass<Class>(name, &cResource::sDTI, flags);
}

template <class Class> void registerObject(const char* name, u32 flags) {
    registerClass<Class>(name, &DvObject::sDTI, flags);
}

constexpr BuiltClass kBuiltClasses[] = {
    {"rEffectList", &registerResource<rEffectList>},
    {"rEffectAnim", &registerResource<rEffectAnim>},
    {"rEffectStrip", &registerResource<rEffectStrip>},
    {"rVertices", &registerResource<rVertices>},
    {"rNulls", &registerResource<rNulls>},
    {"cParticleManager", &registerObject<cParticleManager>},
};

// The rows whose classes are not built yet get a record of their own with the table's name and
// flags and no factory, so that data naming them finds the class and creating one gives null.
constexpr u32 kGroups[] = {kSubsystemEffectResource, kSubsystemEffectUnit, kSubsystemParticleCore,
                           kSubsystemParticleLine, kSubsystemParticleModel};
constexpr size_t kRows = 67;
std::array<DvDTI, kRows> gBareRecords;

const BuiltClass* builtClass(const char* name) {
    for (const BuiltClass& c : kBuiltClasses)
        if (c.registerRecord != nullptr && std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

} // namespace

void registerEffectClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    size_t bare = 0;
    for (const u32 subsystem : kGroups) {
        const ClassTableGroup* group = findClassTableGroup(subsystem);
        if (group == nullptr)
            continue;
        for (const ClassTableEntry& row : group->entries) {
            if (const BuiltClass* c = builtClass(row.name)) {
                c->registerRecord(row.name, row.flags);
            } else if (bare < gBareRecords.size()) {
                gBareRecords[bare++].construct(row.name, &DvObject::sDTI, 0, 0, row.flags, 0);
            }
        }
    }
}
