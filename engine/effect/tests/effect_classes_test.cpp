#include "engine/effect/effect_classes.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 kEffectGroups[] = {kSubsystemEffectResource, kSubsystemEffectUnit, kSubsystemParticleCore,
                                 kSubsystemParticleLine, kSubsystemParticleModel};

// Every row of the five groups is registered once with its flags, in the table's order among the
// records that share a parent; a second call registers nothing.
TEST(EffectClasses, RegistersEveryRowOfTheEffectGroupsInTheTablesOrder) {
    registerEffectClasses();
    registerEffectClasses();
    std::vector<const DvDTI*> records;
    for (const u32 subsystem : kEffectGroups) {
        const ClassTableGroup* group = findClassTableGroup(subsystem);
        ASSERT_NE(group, nullptr) << subsystem;
        for (const ClassTableEntry& row : group->entries) {
            // By the id the name gives: tests register stand-in kinds of the same names with ids
            // of their own.
            const DvDTI* record = DvDTI::findById(crc32Update(row.name, 0xFFFFFFFFu) & 0x7FFFFFFFu);
            ASSERT_NE(record, nullptr) << row.name;
            EXPECT_STREQ(record->name(), row.name);
            EXPECT_EQ(record->flags(), row.flags) << row.name;
            records.push_back(record);
        }
    }
    EXPECT_EQ(records.size(), 67u);
    // Siblings keep the registration order: walking each parent's list meets them in table order.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        if (records[i]->parent() != records[i + 1]->parent())
            continue;
        bool later = false;
        for (const DvDTI* s = records[i]->nextSibling(); s != nullptr && !later; s = s->nextSibling())
            later = s == records[i + 1];
        EXPECT_TRUE(later) << records[i]->name() << " before " << records[i + 1]->name();
    }
}

// The trail, cloth, adhesion and unit-generator kinds and the following units come from the effect
// category's memory, each made by its factory.
TEST(EffectClasses, TheTrailClothAdhesionAndFollowingClassesAreEffectMemoryWithFactories) {
    registerEffectClasses();
    for (const char* name :
         {"cParticleGeneratorTrail", "cParticleGeneratorClothPolygon", "cParticleGeneratorAdhesion",
          "cEffectUnitGenerator", "uSynchroModel", "uSynchroAdhesion", "uSynchroPointLight",
          "uSynchroSpotLight", "uSynchroLightShaft", "uSynchroGrassWindPoint", "uSynchroGrassWindDirection",
          "uSynchroGrassWindLine"}) {
        SCOPED_TRACE(name);
        // By id: a following unit's base may sit under a record the effect tests do not register.
        DvDTI* record = DvDTI::findById(crc32Update(name, 0xFFFFFFFFu) & 0x7FFFFFFFu);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->category(), kMemEffect);
        DvObject* made = record->newInstance();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), record);
        delete made;
    }
}

// Every row has its class now: a name no row has is not found, and the model kind's row, the last
// one built, makes a generator under the generator base.
TEST(EffectClasses, AnUnknownClassIsNotFoundAndTheModelKindIsBuilt) {
    registerEffectClasses();
    EXPECT_EQ(DvDTI::findByName("cParticleGeneratorUnknown", &DvObject::sDTI), nullptr);
    DvDTI* record = DvDTI::findByName("cParticleGeneratorModel", &DvObject::sDTI);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->parent(), nullptr);
    EXPECT_STREQ(record->parent()->name(), "cParticleGenerator");
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), record);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    delete made;
}

} // namespace
