// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/sound/sound_classes.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/system.h"
#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_curve_xml.h"
#include "engine/sound/tables/sound_curves.h"
#include "engine/sound/tables/sound_physics.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"

void registerSoundClasses() {
    // A plain flag without a lock, which is enough only while the calls come from one thread.
    static bool registered = false;
    if (registered)
        return;
    // Set before the first registration, so a call made while the list is still running would
    // return at once.
    registered = true;

    // Each entry passes the address of its parent's type record. Where the parent is itself in
    // this list, it stands above its children.
    registerClass<sSound>("sSound", &cSystem::sDTI);
    // The effect classes take their places here, between sSound and the stream request, so the
    // order inside that function is part of the overall order too.
    nSoundEffects::registerSoundEffectClasses();
    registerClass<rSoundStreamRequest>("rSoundStreamRequest", &cResource::sDTI);
    registerClass<rSoundBank>("rSoundBank", &cResource::sDTI);
    registerClass<rSoundRequest>("rSoundRequest", &cResource::sDTI);
    // Marked as not creatable because the class is declared abstract. It still needs its entry as
    // the parent of rSoundSourcePC, from which both file formats derive.
    registerClass<rSoundSource>("rSoundSource", &cResource::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<rSoundSourcePC>("rSoundSourcePC", &rSoundSource::sDTI);
    registerClass<rSoundSourceMSADPCM>("rSoundSourceMSADPCM", &rSoundSourcePC::sDTI);
    registerClass<rSoundSourceOggVorbis>("rSoundSourceOggVorbis", &rSoundSourcePC::sDTI);
    registerClass<rSoundCurveSet>("rSoundCurveSet", &cResource::sDTI);
    registerClass<rSoundDirectionalSet>("rSoundDirectionalSet", &cResource::sDTI);
    // Nested types are plain DvObject children, not resources. Their names carry the outer class
    // because Element and Curve occur again under rSoundCurveXml, and the short names would clash.
    registerClass<rSoundDirectionalCurveXml::Element>("rSoundDirectionalCurveXml::Element", &DvObject::sDTI);
    registerClass<rSoundDirectionalCurveXml::Curve>("rSoundDirectionalCurveXml::Curve", &DvObject::sDTI);
    registerClass<rSoundDirectionalCurveXml>("rSoundDirectionalCurveXml", &cResource::sDTI);
    registerClass<rSoundCurveXml::Element>("rSoundCurveXml::Element", &DvObject::sDTI);
    registerClass<rSoundCurveXml::Curve>("rSoundCurveXml::Curve", &DvObject::sDTI);
    registerClass<rSoundCurveXml>("rSoundCurveXml", &cResource::sDTI);
    registerClass<rSoundPhysicsJoint>("rSoundPhysicsJoint", &cResource::sDTI);
    // In the physics groups the outer class comes before its nested types, the reverse of the
    // curve groups above. Nesting therefore does not decide the position, and a new entry should
    // not be sorted by it.
    registerClass<rSoundPhysicsJoint::cSoundJointRequestData>("rSoundPhysicsJoint::cSoundJointRequestData",
                                                              &DvObject::sDTI);
    registerClass<rSoundPhysicsSoftBody>("rSoundPhysicsSoftBody", &cResource::sDTI);
    registerClass<rSoundPhysicsSoftBody::cSoundPhysicsRequestData>(
        "rSoundPhysicsSoftBody::cSoundPhysicsRequestData", &DvObject::sDTI);
    registerClass<rSoundPhysicsRigidBody>("rSoundPhysicsRigidBody", &cResource::sDTI);
    registerClass<rSoundPhysicsRigidBody::cSoundFirstRequestData>(
        "rSoundPhysicsRigidBody::cSoundFirstRequestData", &DvObject::sDTI);
    registerClass<rSoundPhysicsRigidBody::cSoundFinishRequestData>(
        "rSoundPhysicsRigidBody::cSoundFinishRequestData", &DvObject::sDTI);
    registerClass<rSoundPhysicsRigidBody::cSoundSlideRequestData>(
        "rSoundPhysicsRigidBody::cSoundSlideRequestData", &DvObject::sDTI);
    registerClass<rSoundPhysicsRigidBody::cSoundRollRequestData>(
        "rSoundPhysicsRigidBody::cSoundRollRequestData", &DvObject::sDTI);
    // Shares its short name with the soft body's request data; only the qualified name tells them
    // apart.
    registerClass<rSoundPhysicsRigidBody::cSoundPhysicsRequestData>(
        "rSoundPhysicsRigidBody::cSoundPhysicsRequestData", &DvObject::sDTI);
    registerClass<rSoundSpeakerSetXml>("rSoundSpeakerSetXml", &cResource::sDTI);
}
