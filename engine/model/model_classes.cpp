/*
 * Fills the type registry through one run of calls, each giving a class, its name as text and the
 * address of its parent's type descriptor. A local flag lets the run happen once. The calls do not
 * go from parent to child: many classes are listed well before the class they derive from. The
 * last step, under the same flag, hands the grass wind's hook table to the scene.
 */
#include "engine/model/model_classes.h"

#include "engine/app/motion_list.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/chain/adhesion_unit.h"
#include "engine/model/chain/chain_unit.h"
#include "engine/model/constraint/constraint_classes.h"
#include "engine/model/grass_wind.h"
#include "engine/model/leaf/actor_model.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/leaf/facial_unit.h"
#include "engine/model/leaf/material_control.h"
#include "engine/model/leaf/vertex_displacement.h"
#include "engine/model/leaf/view_models.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/model/softbody/soft_body_model.h"
#include "engine/model/vegetation/grass2_resource.h"
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/model/vegetation/grass2_unit.h"
#include "engine/model/vegetation/grass_effect.h"
#include "engine/model/vegetation/grass_marks.h"
#include "engine/model/vegetation/grass_receiver.h"
#include "engine/model/vegetation/grass_resource.h"
#include "engine/model/vegetation/grass_system.h"
#include "engine/model/vegetation/grass_unit.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/model/vegetation/shallow_wind.h"
#include "engine/model/vegetation/swing_models.h"
#include "engine/render/effect/wind.h"

void registerModelClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the first registration, so a call made while the list is still running would
    // return at once too.
    registered = true;
    registerClass<uActorModel::Constraint>("uActorModel::Constraint", &DvObject::sDTI);
    // uModel itself is registered further down. Only the address of its static descriptor is
    // passed here, and that is valid before the registration runs.
    registerClass<uActorModel>("uActorModel", &uModel::sDTI);
    registerClass<uModelSky>("uModelSky", &uBaseModel::sDTI);
    // The parent given must match the C++ base class: this one derives from uModel, while the sky
    // and mirrored models derive straight from uBaseModel.
    registerClass<uModelPlaneClip>("uModelPlaneClip", &uModel::sDTI);
    registerClass<uModelSymmetry>("uModelSymmetry", &uBaseModel::sDTI);
    registerClass<rDeformWeightMap>("rDeformWeightMap", &cResource::sDTI);
    // Sits directly under cUnit, since it has no model of its own.
    registerClass<uVtxDisplacementCtrl>("uVtxDisplacementCtrl", &cUnit::sDTI);
    registerClass<uBaseModel>("uBaseModel", &uCoord::sDTI);
    registerClass<rMotionList>("rMotionList", &cResource::sDTI);
    registerClass<rModel>("rModel", &cResource::sDTI);
    registerClass<uFacial>("uFacial", &cUnit::sDTI);
    registerClass<uMaterialControl::Controller>("uMaterialControl::Controller", &DvObject::sDTI);
    registerClass<uMaterialControl>("uMaterialControl", &cUnit::sDTI);
    registerClass<uModel>("uModel", &uBaseModel::sDTI);
    // A separate type from uActorModel::Constraint above: both hang under DvObject, and only this
    // one carries the not-creatable flag.
    registerClass<uModel::Constraint>("uModel::Constraint", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uModel::JointDAGNode>("uModel::JointDAGNode", &DvObject::sDTI);
    registerClass<uModel::Joint>("uModel::Joint", &DvObject::sDTI);
    registerClass<uModel::Motion>("uModel::Motion", &DvObject::sDTI);
    // The parent named by uBaseModel above. It carries the flag, while the model classes derived
    // from it do not.
    registerClass<uCoord>("uCoord", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The full-body IK and constraint resources, and the constraint units.
    registerConstraintClasses();
    // A system and not a unit, so its parent is cSystem.
    registerClass<sGrass>("sGrass", &cSystem::sDTI);
    registerClass<uSimSoftBody>("uSimSoftBody", &cUnit::sDTI);
    registerClass<uSoftBody>("uSoftBody", &uModel::sDTI);
    registerClass<uSwingModel>("uSwingModel", &uBaseModel::sDTI);
    registerClass<uSwingJointModel>("uSwingJointModel", &uModel::sDTI);
    // The flag belongs to this class alone: the point and line marks that derive from it are
    // registered without it.
    registerClass<uGrassMark>("uGrassMark", &uGrassEffect::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uGrassMarkPoint>("uGrassMarkPoint", &uGrassMark::sDTI);
    registerClass<uGrassMarkLine>("uGrassMarkLine", &uGrassMark::sDTI);
    registerClass<uGrassReceiver>("uGrassReceiver", &cUnit::sDTI);
    // Follows the same pattern as the marks: a flagged base, then the direction, point, line and
    // global winds without the flag.
    registerClass<uGrassWind>("uGrassWind", &uGrassEffect::sDTI, DvDTI::kFlagNotCreatable);
    // Nested in uGrassWind by name only; its parent is DvObject, so it is not a kind of wind unit.
    registerClass<uGrassWind::cSwingParameters>("uGrassWind::cSwingParameters", &DvObject::sDTI);
    registerClass<uGrassWindDirection>("uGrassWindDirection", &uGrassWind::sDTI);
    registerClass<uGrassWindPoint>("uGrassWindPoint", &uGrassWind::sDTI);
    registerClass<uGrassWindLine>("uGrassWindLine", &uGrassWind::sDTI);
    registerClass<uGrassWindGlobal>("uGrassWindGlobal", &uGrassWind::sDTI);
    // The second-generation grass resources and unit.
    registerClass<rGrass2>("rGrass2", &cResource::sDTI);
    registerClass<rGrass2Setting>("rGrass2Setting", &cResource::sDTI);
    registerClass<uGrass2>("uGrass2", &cUnit::sDTI);
    registerClass<uWind>("uWind", &cUnit::sDTI);
    registerClass<uWind::WindGenerator>("uWind::WindGenerator", &DvObject::sDTI);
    // Derives from uWind, a line of classes apart from uGrassWind, whose parent is uGrassEffect.
    registerClass<uShallowWind>("uShallowWind", &uWind::sDTI);
    // Its parent is uJointAnimator, unlike uAdhesion, which is directly a cUnit.
    registerClass<uChain>("uChain", &uJointAnimator::sDTI);
    registerClass<uAdhesion>("uAdhesion", &cUnit::sDTI);
    // The first-generation grass resource with its blade records and clusters.
    registerClass<rGrass>("rGrass", &cResource::sDTI);
    // The cluster, blade and setting records are plain DvObject types and not resources; only
    // rGrass itself is a cResource.
    registerClass<rGrass::cCluster>("rGrass::cCluster", &DvObject::sDTI);
    registerClass<rGrass::cChainGrass>("rGrass::cChainGrass", &DvObject::sDTI);
    registerClass<rGrass::cSetting>("rGrass::cSetting", &DvObject::sDTI);
    // The common parent of the marks and winds registered earlier, which needed only its
    // descriptor's address.
    registerClass<uGrassEffect>("uGrassEffect", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<cSwing>("cSwing", &DvObject::sDTI);
    // Derives from cSwing, registered just before it. Both are plain objects, unlike the swing
    // model units above, which descend from uBaseModel.
    registerClass<cSwingModel>("cSwingModel", &cSwing::sDTI);
    registerClass<uGrass>("uGrass", &cUnit::sDTI);
    // The wind parameters live with the effect system that embeds them.
    registerClass<cWind>("cWind", &DvObject::sDTI);
    registerClass<rGrassWind>("rGrassWind", &cResource::sDTI);
    registerClass<rGrassWind::cParamSet>("rGrassWind::cParamSet", &DvObject::sDTI);
    // Passes the address of a static member, so the table outlives this call. Being behind the
    // flag, the hooks are installed once, after the types are registered.
    sScene::setWindHooks(&uGrassWind::kSceneHooks);
}
