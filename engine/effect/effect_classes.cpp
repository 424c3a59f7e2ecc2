/*
 * Feeds the effect module's classes to the engine's class table and gives the effect system the
 * means to create its units. Each row of the table joins a class name to a template instance that
 * fills in that class's sDTI record with its parent and size. registerEffectClasses passes the
 * rows on and then installs the factory hooks, so the records are in place before the hooks that
 * build those classes. registerEffectEnvironmentClasses handles four further units that have no
 * row in the table. Each entry point has its own run-once flag, so using one does not block the
 * other.
 */
#include "engine/effect/effect_classes.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/class_table_registration.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/emitter/effect_emitter.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/graph/graph_patch.h"
#include "engine/effect/graph/graph_patch_unit.h"
#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"
#include "engine/effect/kinds/custom_generator.h"
#include "engine/effect/kinds/filter_generator.h"
#include "engine/effect/kinds/force_generator.h"
#include "engine/effect/kinds/hit_generator.h"
#include "engine/effect/kinds/lens_flare_generator.h"
#include "engine/effect/kinds/light_generator.h"
#include "engine/effect/kinds/light_shaft_generator.h"
#include "engine/effect/kinds/line_generators.h"
#include "engine/effect/kinds/mass_billboard_generator.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/kinds/polygon_generators.h"
#include "engine/effect/kinds/polygon_strip_generator.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/kinds/unit_generator.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/effect/metaset/metaset_unit.h"
#include "engine/effect/metaset/metaset_xml.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/simple/simple_effect.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_adhesion.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/effect/unit/synchro_winds.h"
#include "engine/effect/units/camera_effect.h"
#include "engine/effect/units/projection_effect.h"
#include "engine/render/effect/effect_system.h"

#include <array>

namespace {

// Classes whose memory is the effect category's from their registration on (the game's class heap
// table gives them the same).
template <class Class, class Parent> void registerEffectClass(const char* name, u32 flags) {
    // The parent is passed by address, so a row may name a parent whose own row stands further
    // down, as uEffect does with uBaseEffect. The size comes from sizeof, which needs the complete
    // class: the header of each class listed below must stay included. The last argument is what
    // puts the class in the effect memory category.
    Class::sDTI.construct(name, &Parent::sDTI, static_cast<u32>(sizeof(Class)), 0, flags, kMemEffect);
}

// Each row repeats the class name as text and as a template argument, and the compiler does not
// compare the two, so a rename has to change both. The second template argument must be the
// class's real parent, because isKindOf tests rely on the recorded hierarchy:
// cParticleGeneratorAxisPolygon goes under cParticleGeneratorPolygon, not directly under
// cParticleGenerator. Choosing registerEffectClass instead of registerBuiltClass is a decision
// about memory category, so keep it when a row is moved or copied.
constexpr BuiltClassRecord kBuiltClasses[] = {
    {"rGraphPatch", &registerBuiltClass<rGraphPatch, cResource>},
    {"rMetaSet", &registerBuiltClass<rMetaSet, cResource>},
    {"rMetaSetXml::ObjectData", &registerBuiltClass<rMetaSetXml::ObjectData, DvObject>},
    {"rMetaSetXml", &registerBuiltClass<rMetaSetXml, rMetaSet>},
    {"uEffectEmitter", &registerBuiltClass<uEffectEmitter, cUnit>},
    {"rEffect2D", &registerBuiltClass<rEffect2D, cResource>},
    {"rEffectList", &registerBuiltClass<rEffectList, cResource>},
    {"rEffectAnim", &registerBuiltClass<rEffectAnim, cResource>},
    {"rEffectStrip", &registerBuiltClass<rEffectStrip, cResource>},
    {"rVertices", &registerBuiltClass<rVertices, cResource>},
    {"rNulls", &registerBuiltClass<rNulls, cResource>},
    {"nGraphComponent::Base", &registerBuiltClass<nGraphComponent::Base, DvObject>},
    {"nGraphComponent::Edge", &registerBuiltClass<nGraphComponent::Edge, nGraphComponent::Base>},
    {"nGraphComponent::Filter", &registerBuiltClass<nGraphComponent::Filter, nGraphComponent::Base>},
    {"nGraphComponent::Color", &registerBuiltClass<nGraphComponent::Color, nGraphComponent::Base>},
    {"nGraphComponent::Variable", &registerBuiltClass<nGraphComponent::Variable, nGraphComponent::Base>},
    {"nGraphComponent::Add", &registerBuiltClass<nGraphComponent::Add, nGraphComponent::Base>},
    {"nGraphComponent::Sub", &registerBuiltClass<nGraphComponent::Sub, nGraphComponent::Base>},
    {"nGraphComponent::Mul", &registerBuiltClass<nGraphComponent::Mul, nGraphComponent::Base>},
    {"nGraphComponent::Div", &registerBuiltClass<nGraphComponent::Div, nGraphComponent::Base>},
    {"nGraphComponent::Oscillator", &registerBuiltClass<nGraphComponent::Oscillator, nGraphComponent::Base>},
    {"nGraphComponent::BaseMap", &registerBuiltClass<nGraphComponent::BaseMap, nGraphComponent::Base>},
    {"cMetaSetPropertyData", &registerBuiltClass<cMetaSetPropertyData, DvObject>},
    {"uEffect", &registerBuiltClass<uEffect, uBaseEffect>},
    {"uBaseEffect", &registerBuiltClass<uBaseEffect, uCoord>},
    {"uEffect2D", &registerBuiltClass<uEffect2D, uCoord>},
    {"uSimpleEffect", &registerBuiltClass<uSimpleEffect, uBaseEffect>},
    {"cParticleManager", &registerBuiltClass<cParticleManager, DvObject>},
    {"cParticleGenerator", &registerBuiltClass<cParticleGenerator, cParticleManager>},
    {"cParticleGeneratorPolygon", &registerBuiltClass<cParticleGeneratorPolygon, cParticleGenerator>},
    {"cParticleGeneratorAxisPolygon",
     &registerBuiltClass<cParticleGeneratorAxisPolygon, cParticleGeneratorPolygon>},
    {"cParticleGeneratorLitePolygon",
     &registerBuiltClass<cParticleGeneratorLitePolygon, cParticleGeneratorPolygon>},
    {"cParticleGeneratorAdhesion",
     &registerEffectClass<cParticleGeneratorAdhesion, cParticleGeneratorPolygon>},
    {"cParticleGeneratorClothPolygon",
     &registerEffectClass<cParticleGeneratorClothPolygon, cParticleGeneratorPolygon>},
    {"cParticleGeneratorBillboard", &registerBuiltClass<cParticleGeneratorBillboard, cParticleGenerator>},
    {"cParticleGeneratorBillboardStrip",
     &registerBuiltClass<cParticleGeneratorBillboardStrip, cParticleGeneratorBillboard>},
    {"cParticleGeneratorSizeBillboard",
     &registerBuiltClass<cParticleGeneratorSizeBillboard, cParticleGeneratorBillboard>},
    {"cParticleGeneratorLiteBillboard",
     &registerBuiltClass<cParticleGeneratorLiteBillboard, cParticleGenerator>},
    {"cParticleGeneratorMassBillboard",
     &registerBuiltClass<cParticleGeneratorMassBillboard, cParticleGenerator>},
    {"cParticleNode", &registerBuiltClass<cParticleNode, cParticleManager>},
    {"cParticleNodeInfinite", &registerBuiltClass<cParticleNodeInfinite, cParticleNode>},
    {"sGpuParticle", &registerBuiltClass<sGpuParticle, cSystem>},
    {"cParticleGeneratorPoint", &registerBuiltClass<cParticleGeneratorPoint, cParticleGenerator>},
    {"cParticleGeneratorPolyline", &registerBuiltClass<cParticleGeneratorPolyline, cParticleGenerator>},
    {"cParticleGeneratorLitePolyline",
     &registerBuiltClass<cParticleGeneratorLitePolyline, cParticleGeneratorPolyline>},
    {"cParticleGeneratorLine", &registerBuiltClass<cParticleGeneratorLine, cParticleGenerator>},
    {"cParticleGeneratorTexline", &registerBuiltClass<cParticleGeneratorTexline, cParticleGenerator>},
    {"cParticleGeneratorPolygonStrip",
     &registerBuiltClass<cParticleGeneratorPolygonStrip, cParticleGenerator>},
    {"cParticleGeneratorPrimModel", &registerBuiltClass<cParticleGeneratorPrimModel, cParticleGenerator>},
    {"cParticleGeneratorModel", &registerBuiltClass<cParticleGeneratorModel, cParticleGenerator>},
    {"cEffectUnitGenerator", &registerEffectClass<cEffectUnitGenerator, cParticleGenerator>},
    {"uSynchroModel", &registerEffectClass<uSynchroModel, uModelSymmetry>},
    {"uSynchroAdhesion", &registerEffectClass<uSynchroAdhesion, uAdhesion>},
    {"uSynchroPointLight", &registerEffectClass<uSynchroPointLight, uPointLight>},
    {"uSynchroSpotLight", &registerEffectClass<uSynchroSpotLight, uSpotLight>},
    {"uSynchroLightShaft", &registerEffectClass<uSynchroLightShaft, uLightShaft>},
    {"uSynchroGrassWindPoint", &registerEffectClass<uSynchroGrassWindPoint, uGrassWindPoint>},
    {"uSynchroGrassWindDirection", &registerEffectClass<uSynchroGrassWindDirection, uGrassWindDirection>},
    {"uSynchroGrassWindLine", &registerEffectClass<uSynchroGrassWindLine, uGrassWindLine>},
    {"cParticleGeneratorTrail", &registerEffectClass<cParticleGeneratorTrail, cParticleGenerator>},
    {"cParticleGeneratorHit", &registerEffectClass<cParticleGeneratorHit, cParticleGenerator>},
    {"cParticleGeneratorLensFlare", &registerEffectClass<cParticleGeneratorLensFlare, cParticleGenerator>},
    {"cParticleGeneratorFilter", &registerEffectClass<cParticleGeneratorFilter, cParticleGenerator>},
    {"cParticleGeneratorLight", &registerEffectClass<cParticleGeneratorLight, cParticleGenerator>},
    {"cParticleGeneratorLightShaft", &registerEffectClass<cParticleGeneratorLightShaft, cParticleGenerator>},
    {"cParticleGeneratorForce", &registerEffectClass<cParticleGeneratorForce, cParticleGenerator>},
    {"cParticleGeneratorCustom", &registerEffectClass<cParticleGeneratorCustom, cParticleGenerator>},
};

// The groups handed over together with the rows above. uMetaSet, uCameraEffect, uProjectionEffect
// and uGraphPatch are absent from those rows because registerEffectEnvironmentClasses registers
// them one by one.
constexpr u32 kGroups[] = {kSubsystemEffectResource, kSubsystemEffectUnit, kSubsystemParticleCore,
                           kSubsystemParticleLine, kSubsystemParticleModel};
// The rows whose classes are not built yet: none is left.
std::array<DvDTI, 0> gBareRecords;

// Hands out a new unit through the base pointer without adding it to a unit manager, so the
// receiver owns it until it is added to one or deleted.
cUnit* createEffectUnit() {
    return new uEffect();
}

// uEffect2D is registered under uCoord and not under uBaseEffect, so code holding the result must
// not cast it to uBaseEffect or uEffect.
cUnit* createEffect2DUnit() {
    return new uEffect2D();
}

// uSimpleEffect shares the parent uBaseEffect with uEffect but is not a uEffect itself: an
// isKindOf test against uEffect::sDTI fails for it.
cUnit* createSimpleEffectUnit() {
    return new uSimpleEffect();
}

// The three factories have the same function type, so the compiler would accept them in the wrong
// order: effect, 2D effect, simple effect. The object has static storage, so the pointer given to
// sEffect stays valid while the program runs.
constexpr EffectUnitHooks kEffectUnitHooks{&createEffectUnit, &createEffect2DUnit, &createSimpleEffectUnit};

} // namespace

// Class records go in first and the creation hooks after them, so a unit made through these hooks
// belongs to a class that is already registered.
void registerEffectClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Raised before the work starts, so a call that arrives during the registration returns at
    // once instead of running the table a second time.
    registered = true;
    // The three arguments belong together: which groups to register, the functions for their built
    // classes, and storage for classes without one, which has length zero here.
    registerClassTableGroups(kGroups, kBuiltClasses, gBareRecords);
    // Passes the address of the constant, so the hooks must not be turned into a local object of
    // this function.
    sEffect::setUnitHooks(&kEffectUnitHooks);
    installSynchroAdhesionHooks();
}

// Keeps a flag of its own because it runs at another point of the ordered registration than
// registerEffectClasses; sharing one flag would make whichever came second do nothing.
void registerEffectEnvironmentClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Here the parent is an explicit DTI pointer rather than a template argument, so nothing
    // checks it against the C++ base class; keep the two in step by hand.
    registerClass<uMetaSet>("uMetaSet", &cUnit::sDTI);
    // Before uEffect's own record, which keeps them when it is registered.
    registerClass<uCameraEffect>("uCameraEffect", &uEffect::sDTI);
    // Like the camera effect, it needs just the address of uEffect::sDTI, which exists before
    // uEffect's record is filled in.
    registerClass<uProjectionEffect>("uProjectionEffect", &uEffect::sDTI);
    // This is the unit, placed under cUnit. The resource rGraphPatch is a separate class with its
    // own row in kBuiltClasses.
    registerClass<uGraphPatch>("uGraphPatch", &cUnit::sDTI);
}
