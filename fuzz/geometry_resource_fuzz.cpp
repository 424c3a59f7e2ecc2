// Feeds arbitrary bytes to the geometry resource loaders ("geo2", "geo3", "geog"; the first byte
// picks one) with every class of the program registered. What loads must hold only objects of the
// classes it names, follow a model through a few frames, copy, and save bytes that load again to
// the same resource; what is refused is freed.
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_unit.h"
#include "fuzz/loader_selector.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "game/shell/class_registration.h"
#include "tests/fixtures/model/sequence_motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace {

// These values are positions in kLoaders, and writeSeeds passes them along with each seed.
// Reordering one without the other sends seeds to the wrong loader.
enum : int { kGeo2 = 0, kGeo3 = 1, kGeog = 2 };

// A model with two joints (numbers 0 and 3), loaded motion banks and sequence spans on every layer.
struct Model {
    // Joint 0 stands 5 up the y axis, and joint 1 is turned a quarter about z and moved 2 along x,
    // so a shape spanning both sees a turn as well as an offset.
    Model() {
        joints[0].mWmat = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}}};
        joints[1].mWmat = Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 1}}};
        model.mpJoint = joints;
        model.mJointNum = 2;
        // The table starts uninitialised, so it is filled before the two real entries go in. A
        // file that names joint 7, say, then reads kNoJoint rather than a stray index into the two
        // joints.
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        jointTable[0] = 0;
        jointTable[3] = 1;
        model.mpJointNoTable = jointTable;
        model.mScale = {1, 2, 3, 0};
        for (uModel::Motion& layer : model.mMotion)
            spans.attach(layer);
        for (cResource*& bank : model.mpMotionList)
            bank = &bankStandIn;
    }
    // Over frames 0 to 3 the layers' mFrame runs 0, 3, 6, 0 and their motion number 0, 0, 1, 1, so
    // the sequence state changes both within a motion and between motions.
    void frame(u32 f) {
        for (uModel::Motion& layer : model.mMotion) {
            layer.mFrame = static_cast<f32>(f * 3 % 9);
            layer.mMotionNo = static_cast<u16>(f / 2);
        }
        // Joint 0 slides one unit along x per frame, which gives shapes attached to it a new place
        // at each update.
        joints[0].mWmat.m[3][0] = static_cast<f32>(f);
    }

    uModel model;
    u8 jointTable[uModel::kJointNumbers];
    uModel::Joint joints[2];
    // 0x5 sets bits 0 and 2, and 0xA0 sets bits 5 and 7. Bit 5, which sampleResource watches, is
    // thus in the second entry of each pair only.
    model_fixtures::SequenceMotionList spans{{{{{0x5u, 4}, {0xA0u, 4}},
                                               {{0x5u, 4}, {0xA0u, 4}},
                                               {{0x5u, 4}, {0xA0u, 4}},
                                               {{0x5u, 4}, {0xA0u, 4}}}}};
    rGeometry2 bankStandIn;
};

// Accepts null, since a resource or group member may have no node. Class checks come before any
// use that relies on the class, and the model run works on a copy, so the node itself stays as
// loaded for the later save check.
void exerciseNode(rGeometry2::cGeometryArray* node) {
    if (!node)
        return;
    if (!node->isKindOf(&rGeometry2::cGeometryArray::sDTI))
        __builtin_trap();
    for (u32 i = 0; i < node->getEntryCount(); ++i) {
        // Taken as a plain DvObject so that its class can be checked before the static_cast below
        // relies on it. A null entry is allowed and skipped.
        const DvObject* any = node->mGeometryArray.getAt(i);
        if (any && !any->isKindOf(&rGeometry2::cGeometry::sDTI))
            __builtin_trap();
        const auto* entry = static_cast<const rGeometry2::cGeometry*>(any);
        if (entry && entry->mpGeometry && !entry->mpGeometry->isKindOf(&DvGeometry::sDTI))
            __builtin_trap();
        // An entry may lack an addon, but one that is there must be of a class the collision code
        // accepts as user data.
        if (DvObject* addon = node->getAddonObject(i); addon && !nCollision::isUserDataClass(addon->getDTI()))
            __builtin_trap();
        if (rGeometry2::cGeometry* g = node->getGeometry(i)) {
            DvPropertyList list;
            // The list is thrown away; the call is made to run the registration over whatever
            // shape and addon the file gave the entry.
            g->registerProperties(&list);
            // What loads is finite, so its shape's box is too.
            if (g->mpGeometry) {
                AabbRecord box;
                g->mpGeometry->getAABB(&box);
                for (const Vector3& v : {box.minpos, box.maxpos})
                    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                        __builtin_trap();
            }
        }
    }
    // A copy of the node follows a model, as the units do with theirs.
    Model model;
    // Declared after the model so that it is destroyed first, and the attached model outlives it.
    rGeometry2::cGeometryArray copy;
    copy.copyFrom(*node);
    copy.setAttachModel(&model.model);
    copy.resetSweptSpheres();
    for (u32 f = 0; f < 4; ++f) {
        model.frame(f);
        copy.update();
        // Goes inactive after frame 2's update and active again after frame 3's, so the update of
        // frame 3 runs on an inactive node and the loop ends with an active one.
        copy.setActive(f != 2);
    }
    // Each world shape is read and written straight back. All four pairs run on every entry
    // whatever its real type, so the accessors also meet shapes they do not match.
    for (u32 i = 0; i < copy.getEntryCount(); ++i)
        if (rGeometry2::cGeometry* g = copy.getGeometry(i)) {
            g->setWorldSphere(g->getWorldSphere());
            g->setWorldCapsule(g->getWorldCapsule());
            g->setWorldOBB(g->getWorldOBB());
            g->setWorldCylinder(g->getWorldCylinder());
        }
}

// Compares the first save with the save of its reload, not with the input. Nothing is checked if
// the resource yields no bytes. The string must outlive the stream, which reads from its buffer.
template <class Resource> void checkSavedAgain(Resource& resource) {
    const std::string saved = fuzzing::savedBytes(resource);
    if (saved.empty())
        return;
    DvMemoryStream again(const_cast<char*>(saved.data()), static_cast<u32>(saved.size()),
                         DvMemoryStream::kModeReadable);
    Resource reloaded;
    if (!reloaded.load(&again) || fuzzing::savedBytes(reloaded) != saved)
        __builtin_trap();
}

void loadGeo2(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rGeometry2 r;
    if (!r.load(&in)) {
        // A refused file must leave no node behind, even when the reading failed halfway through.
        if (r.getGeometryArray())
            __builtin_trap();
        return;
    }
    exerciseNode(r.getGeometryArray());
    checkSavedAgain(r);
}

void loadGeo3(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rGeometry3 r;
    if (!r.load(&in))
        return;
    Model model;
    // The bound is inclusive on purpose: with 2 groups it asks for 0, 1 and 2, so one index past
    // the end is tried too. Whatever comes back null is skipped.
    for (u32 i = 0; i <= r.getGroupCount(); ++i) {
        nCollision::cGeometryJointGroup* group = r.getGroup(i);
        if (group && !group->isKindOf(&nCollision::cGeometryJointGroup::sDTI))
            __builtin_trap();
        if (!group)
            continue;
        nCollision::cGeometryJointGroup copy;
        copy.copyFrom(*group);
        copy.setModel(&model.model);
        copy.update();
        // Detaches the copy before it goes out of scope; the model is shared by all the groups of
        // the loop.
        copy.setModel(nullptr);
    }
    // An id may map to a number that is no group, but then the lookup must find nothing. In the
    // groups seed, ids 0 and 1 map to groups 1 and 0, while id 2 maps to 2, past the two groups.
    // The bound again includes one id too many.
    for (u32 id = 0; id <= r.getUniqueIdCount(); ++id)
        if (r.getGroupById(id) && r.getUniqueId(id) >= r.getGroupCount())
            __builtin_trap();
    checkSavedAgain(r);
}

void loadGeog(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rGeometry2Group r;
    if (!r.load(&in)) {
        if (r.getMemberCount() != 0)
            __builtin_trap();
        return;
    }
    for (u32 i = 0; i < r.getMemberCount(); ++i) {
        rGeometry2* member = r.getMember(i);
        if (!member)
            continue;
        // The parent must be this very group resource, not merely some resource.
        if (!member->isKindOf(&rGeometry2::sDTI) || member->getParentResource() != &r)
            __builtin_trap();
        exerciseNode(member->getGeometryArray());
    }
    checkSavedAgain(r);
}

constexpr fuzzing::Loader kLoaders[] = {&loadGeo2, &loadGeo3, &loadGeog};

// A node with a sphere on joint 0, a box on the model, a capsule between joints 0 and 3 with an
// addon, a cylinder and a swept sphere; switched by bit 5 of layer 1's track 2.
rGeometry2* sampleResource(u32 shapes) {
    // The caller owns the result. Entries are added in order, so index i is the entry just made;
    // attach modes run 0, 1, 2, 0, 1 and the scale flag alternates 1, 0.
    auto* r = new rGeometry2;
    r->mpGeometry = new rGeometry2::cGeometryArray;
    const u32 types[] = {GeomType::Sphere, GeomType::OBB, GeomType::Capsule, GeomType::Cylinder,
                         GeomType::LineSweptSphere};
    for (u32 i = 0; i < shapes && i < 5; ++i) {
        r->mpGeometry->addGeometry(nullptr, false);
        rGeometry2::cGeometry* entry = r->mpGeometry->getGeometry(i);
        entry->setGeometryType(types[i]);
        entry->mAttachMode = static_cast<u8>(i % 3);
        entry->mJointNo0 = 0;
        entry->mJointNo1 = 3;
        entry->mScale = i % 2 == 0 ? 1 : 0;
    }
    // Entry 2 exists only from three shapes up, so the one-shape NaN seed gets no addon.
    if (rGeometry2::cGeometry* capsule = r->mpGeometry->getGeometry(2))
        capsule->mpAddonObject = new DvCollisionUtil::DvDtiObject(&DvGeomSphere::sDTI);
    r->mpGeometry->mFlgEnableSequence = 1;
    r->mpGeometry->mMotionListIndex = 1;
    r->mpGeometry->mSequenceIndex = 2;
    r->mpGeometry->mTargetSequenceBitIndex = 5;
    return r;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    std::unique_ptr<rGeometry2> empty(new rGeometry2);
    empty->mpGeometry = new rGeometry2::cGeometryArray;
    seeds.write("empty.geo2", fuzzing::savedBytes(*empty), kGeo2);
    std::unique_ptr<rGeometry2> shapes(sampleResource(5));
    seeds.write("shapes.geo2", fuzzing::savedBytes(*shapes), kGeo2);
    // A sphere whose radius is NaN: a file that must be refused.
    std::unique_ptr<rGeometry2> nanSphere(sampleResource(1));
    // The cast holds because the first type sampleResource sets is a sphere.
    if (rGeometry2::cGeometry* entry = nanSphere->mpGeometry->getGeometry(0))
        static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere.r = std::numeric_limits<f32>::quiet_NaN();
    seeds.write("nan_sphere.geo2", fuzzing::savedBytes(*nanSphere), kGeo2);

    rGeometry3 groups;
    for (u32 g = 0; g < 2; ++g) {
        auto* group = new nCollision::cGeometryJointGroup;
        // Group 0 gets one sphere, group 1 a sphere and a capsule.
        for (u32 i = 0; i <= g; ++i) {
            group->addGeometry(nullptr, false);
            group->jointAt(i)->setGeometryType(i == 0 ? GeomType::Sphere : GeomType::Capsule);
            group->jointAt(i)->mJointNo[0] = 0;
        }
        groups.mGroupArray.push(group);
    }
    groups.resizeUniqueIdTable(3);
    groups.setUniqueId(1, 0);
    groups.setUniqueId(0, 1);
    groups.setUniqueId(2, 2);
    seeds.write("groups.geo3", fuzzing::savedBytes(groups), kGeo3);

    rGeometry2Group members;
    // The members hold 3, 4 and 5 shapes, so each has the capsule with its addon.
    for (u32 m = 1; m <= 3; ++m)
        members.mGeometryResourceArray.push(sampleResource(m + 2));
    seeds.write("members.geog", fuzzing::savedBytes(members), kGeog);
    rGeometry2Group none;
    seeds.write("none.geog", fuzzing::savedBytes(none), kGeog);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Must come before the seeds and the first input, as objects in a file are made from
    // registered classes.
    registerAllClasses();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
