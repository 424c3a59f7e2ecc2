/*
 * Builds a set of collision units by hand, steps them once a frame and records what they did as
 * line strips. start fills one Parts with models, resources and units, checks that each kind took
 * what it was given, and hands it to the scene only when nothing was refused. endFrame poses the
 * owner models, moves the units that read them, runs the collision system and then reads back
 * contacts, the ball's allowed place and the bumpers' shapes. drawShapes does no simulation: it
 * turns the state endFrame left in Parts into clip-space vertices, which stay in Parts because
 * they are read after it returns.
 */
#include "tools/apprun/apprun_collision_units_scene.h"

#include "engine/collision/collision_param.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/units/collider_params.h"
#include "engine/collision/units/collider_units.h"
#include "engine/collision/units/collision_unit_classes.h"
#include "engine/collision/units/geometry3_unit.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/scroll_collision_group_models.h"
#include "engine/collision/units/scroll_collision_models.h"
#include "engine/collision/units/scroll_collision_sbc.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/collision/dsc_writer.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdio>

namespace {

// Points of each outline, the first repeated at the end.
constexpr u32 kCollisionUnitsOutline = 33;
// The post, two stones, the mover, the boulder, the ball and two bumpers. The table in drawShapes
// is sized by this, so a new circle needs it raised; a value too high leaves zeroed entries, drawn
// as a point at the centre.
constexpr u32 kCollisionUnitsCircles = 8;
// Two triangles make one quad of the ribbon, and a run of n quads has n + 1 points on an edge: 16
// triangles give 8 quads and 9 points.
constexpr u32 kCollisionUnitsRibbonPoints = kCollisionUnitsRibbonTriangles / 2 + 1;

// The translation sits in the fourth row, which is why drawShapes reads the mover's x back from
// m[3][0].
Matrix44 collisionUnitsAt(f32 x, f32 y) {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, 0, 1}}};
}

// A resource of one sphere of radius `r` at its model's origin, its node carrying `param`.
rGeometry2* collisionUnitsSphere(f32 r, cColliderNodeParam* param, f32 x = 0.0f, f32 y = 0.0f, f32 z = 0.0f) {
    // The caller keeps the returned pointer: the destructor of Parts releases the ones held there,
    // while group members are handed to their group's array. `param` may be null, as it is for the
    // bumpers, which take no part in the active and passive pairing.
    auto* resource = new rGeometry2;
    resource->mpGeometry = new rGeometry2::cGeometryArray;
    resource->mpGeometry->mpAddonObject = param;
    const s32 at = resource->mpGeometry->addGeometry(nullptr, false);
    // The entry is reached by the index addGeometry returned. It was added with no shape, so the
    // type has to be set before mpGeometry can be cast to a sphere and filled.
    rGeometry2::cGeometry* entry = resource->mpGeometry->getGeometry(static_cast<u32>(at));
    entry->setGeometryType(GeomType::Sphere);
    static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{x, y, z}, r};
    // Comes after the sphere is written, so that whatever the entry derives from its shape is
    // derived from the final centre and radius.
    entry->onGeometryChanged();
    // Makes x, y, z an offset in the space of the model the unit is bound to, not a world place: a
    // stone at x = 2.3 on the post's model at (0, 2) ends up at (2.3, 2).
    entry->mAttachMode = rGeometry2::kAttachModel;
    resource->settleLoaded();
    return resource;
}

// Joint j at its place along the ribbon, at its height of the wave; the ribbon's bind pose runs
// from x = 0, so the joints move it by -kCollisionUnitsRibbonHalf.
void collisionUnitsPoseRibbon(std::vector<uModel::Joint>& joints, u32 frame) {
    // Five joints have four gaps over the ribbon's width of 8, so the spacing is 2 and the joints
    // stand at x = -4, -2, 0, 2 and 4. The spacing comes from the constant and the loop from the
    // vector, so the vector must hold exactly kCollisionUnitsRibbonJoints.
    const f32 spacing = 2.0f * kCollisionUnitsRibbonHalf / static_cast<f32>(kCollisionUnitsRibbonJoints - 1);
    for (u32 j = 0; j < joints.size(); ++j)
        joints[j].mWmat = collisionUnitsAt(-kCollisionUnitsRibbonHalf + spacing * static_cast<f32>(j),
                                           collisionUnitsRibbonJointY(frame, j));
}

// Exactly one of the two flags is set, so a collider is either the side that looks for contacts
// (the mover) or the side that is found (the post and the stones). Each call makes a new object,
// so no two resources share one.
cColliderNodeParam* collisionUnitsParam(bool active) {
    auto* param = new cColliderNodeParam;
    param->mFlgUseActive = active;
    param->mFlgUsePassive = !active;
    param->mColliderType = 1;
    return param;
}

} // namespace

// Owns everything the scene uses, and member order matters: members are destroyed in reverse, so
// `system`, being first, outlives the units declared after it. The destructor's body runs before
// any of that and undoes the bindings while both ends still exist.
struct CollisionUnitsScene::Parts {
    sCollision system;
    uModel moverModel;
    uModel postModel;
    rGeometry2* moverResource = nullptr;
    rGeometry2* postResource = nullptr;
    rGeometry2Group* pairResource = nullptr;
    uGeometry2 mover;
    uGeometry2 post;
    uGeometry2Collider moverCollider;
    uGeometry2Collider postCollider;
    // The stones either side of the post: a group unit on the post's model and its colliders.
    uGeometry2Group pair;
    uGeometry2GroupCollider pairCollider;
    uScrollCollisionGeometry boulder;
    // The ribbon: its model's joints, only moved, and the body skinned to them.
    uModel ribbonModel;
    // Maps a joint number to its index in ribbonJoints. The model holds raw pointers to both, so
    // neither may move or be resized once start has bound them.
    u8 ribbonJointTable[uModel::kJointNumbers];
    std::vector<uModel::Joint> ribbonJoints;
    // Held by value and declared before `ribbon`, so the mesh is still there when the unit that
    // uses it is destroyed.
    rDynamicSbc ribbonMesh;
    uDynamicSbc ribbon;
    // The platform: its mesh, its owner and the static-body unit that follows it. The owner moves in
    // an earlier line than the unit, which the unit asks of it.
    // Counted: the system's body gives its reference back when the system goes.
    rCollision* platformMesh = new rCollision;
    uModel platformOwner;
    uScrollCollisionSbc platform;
    // The bumpers on the stage owner, which moves in the line before theirs.
    uModel stageOwner;
    rGeometry2* bumperResource = nullptr;
    rGeometry2Group* bumperGroupResource = nullptr;
    uScrollCollisionGeometryModel bumper;
    uScrollCollisionGeometryGroupModel bumperGroup;
    // The shard: a joint-geometry group unit on a model sliding against the mover, its collider
    // node mirrored from the group every frame.
    uModel shardModel;
    rGeometry3* shardResource = nullptr;
    uGeometry3 shard;
    // `ball`, `touching` and `bumperDrawn` carry the results of the latest endFrame to drawShapes,
    // which has no other way to learn them.
    Vector3 ball{};
    bool touching = false;
    f32 bumperDrawn[2] = {};
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex outlines[kCollisionUnitsCircles][kCollisionUnitsOutline] = {};
    ClipLineVertex ribbonEdge[kCollisionUnitsRibbonPoints] = {};
    ClipLineVertex platformEdge[2] = {};

    // Borrowers let go first, then the scene gives up its own references. It also runs when start
    // returns early, so some of the resource pointers may still be null here.
    ~Parts() {
        // The colliders borrow the geometry units' shapes; the units hold references of their own.
        moverCollider.setAttachGeometry(nullptr);
        postCollider.setAttachGeometry(nullptr);
        cResource::release(moverResource);
        cResource::release(postResource);
        // The same order for the stones: the group collider drops the group unit, the group unit
        // drops its resource, and only then is the scene's reference released.
        pairCollider.setGeometryGroupUnit(nullptr);
        pair.setResource(nullptr);
        cResource::release(pairResource);
        cResource::release(platformMesh);
        // The bumpers' units drop their resources before the scene releases them, and the shard's
        // unit does the same below.
        bumper.setResource(nullptr);
        bumperGroup.setResource(nullptr);
        cResource::release(bumperResource);
        cResource::release(bumperGroupResource);
        shard.setResource(nullptr);
        cResource::release(shardResource);
    }
};

CollisionUnitsScene::CollisionUnitsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because unique_ptr needs the complete type of Parts to delete it, and the header
// only declares it.
CollisionUnitsScene::~CollisionUnitsScene() = default;

// Each early return destroys `parts` and with it everything built so far, so a refused start
// leaves no half-made scene behind. The checks also cover pointers that endFrame later follows
// without testing, such as the collider and the bumpers' scroll units.
std::unique_ptr<CollisionUnitsScene> CollisionUnitsScene::start(sUnit&, sCamera& cameras, u32 line) {
    // The dynamic body reads its owner model through what the unit classes' registration installs.
    registerCollisionUnitClasses();
    auto parts = std::make_unique<Parts>();
    Parts& p = *parts;
    if (p.system.collider() == nullptr || p.system.mpSbcObject == nullptr) {
        std::fprintf(stderr, "apprun: collision-units: the collision system has no collider or table\n");
        return nullptr;
    }
    // These units are plain members of Parts, so their alive flag is set by hand, as it is for the
    // other units below.
    for (uModel* model : {&p.moverModel, &p.postModel})
        model->setBeFlag(cUnit::kBeAlive);
    // Column 0 is x = -2.5, the left end of the sweep. The post's model stays at x = 0 for the
    // whole run and carries both the post and the stones.
    p.moverModel.mWmat = collisionUnitsAt(collisionUnitsColumn(0), kCollisionUnitsRowY);
    p.postModel.mWmat = collisionUnitsAt(0.0f, kCollisionUnitsRowY);

    p.moverResource = collisionUnitsSphere(kCollisionUnitsMoverRadius, collisionUnitsParam(true));
    p.postResource = collisionUnitsSphere(kCollisionUnitsPostRadius, collisionUnitsParam(false));
    const struct {
        uGeometry2* unit;
        uModel* model;
        rGeometry2* resource;
        uGeometry2Collider* collider;
    } bound[] = {{&p.mover, &p.moverModel, p.moverResource, &p.moverCollider},
                 {&p.post, &p.postModel, p.postResource, &p.postCollider}};
    // Each geometry unit gets its model and its resource before the collider is attached to it,
    // since the collider borrows the shapes the unit holds.
    for (const auto& b : bound) {
        b.unit->setBeFlag(cUnit::kBeAlive);
        b.unit->setOwner(b.model);
        b.unit->setResource(b.resource);
        b.collider->setBeFlag(cUnit::kBeAlive);
        b.collider->setAttachGeometry(b.unit);
    }

    p.pairResource = new rGeometry2Group;
    // One sphere on each side, at x = -2.3 and then +2.3. The gap between the post and a stone is
    // 2.3 - 0.3 - 0.75 = 1.25, wider than the mover's diameter of 1, so the mover cannot touch
    // both at once.
    for (const f32 side : {-1.0f, 1.0f}) {
        rGeometry2* member = collisionUnitsSphere(kCollisionUnitsStoneRadius, collisionUnitsParam(false),
                                                  side * kCollisionUnitsStoneX);
        // The member is tied to its group both ways, by its parent pointer and by its place in the
        // group's array. The scene keeps no pointer of its own to it.
        member->setParentResource(p.pairResource);
        p.pairResource->mGeometryResourceArray.push(member);
    }
    p.pair.setBeFlag(cUnit::kBeAlive);
    p.pair.setOwner(&p.postModel);
    p.pair.setResource(p.pairResource);
    p.pairCollider.setBeFlag(cUnit::kBeAlive);
    p.pairCollider.mOwnerSystem.registOwner(&p.postModel);
    p.pairCollider.setGeometryGroupUnit(&p.pair);
    // Two resources were pushed, so two members and two colliders are expected. Any other count
    // means the group was not expanded as the scene relies on.
    if (p.pair.getMemberCount() != 2 || p.pairCollider.getColliderUnitCount() != 2) {
        std::fprintf(stderr,
                     "apprun: collision-units: the stones' group unit made %u members, %u colliders\n",
                     p.pair.getMemberCount(), p.pairCollider.getColliderUnitCount());
        return nullptr;
    }

    const collision_fixtures::DscSpec ribbonSpec =
        collision_fixtures::skinnedRibbon(kCollisionUnitsRibbonTriangles, kCollisionUnitsRibbonJoints);
    std::vector<u8> ribbonBytes = collision_fixtures::writeDsc(ribbonSpec);
    // The stream reads straight from ribbonBytes, so the vector has to stay alive and unchanged
    // until load has returned.
    DvMemoryStream ribbonIn(ribbonBytes.data(), static_cast<u32>(ribbonBytes.size()),
                            DvMemoryStream::kModeReadable);
    if (!p.ribbonMesh.load(&ribbonIn)) {
        std::fprintf(stderr, "apprun: collision-units: the ribbon's skinned mesh was refused\n");
        return nullptr;
    }
    p.ribbonModel.setBeFlag(cUnit::kBeAlive);
    p.ribbonModel.setMove(true);
    p.ribbonJoints.resize(kCollisionUnitsRibbonJoints);
    // Numbers without a joint must read as kNoJoint, so the whole table is filled first and then
    // entries 0 to 4 are mapped to themselves.
    std::fill(std::begin(p.ribbonJointTable), std::end(p.ribbonJointTable), uModel::kNoJoint);
    for (u32 j = 0; j < kCollisionUnitsRibbonJoints; ++j)
        p.ribbonJointTable[j] = static_cast<u8>(j);
    p.ribbonModel.mpJointNoTable = p.ribbonJointTable;
    p.ribbonModel.mpJoint = p.ribbonJoints.data();
    p.ribbonModel.mJointNum = kCollisionUnitsRibbonJoints;
    // Posed for frame 0 before the ribbon is bound to the model, so the joints already hold real
    // matrices when the ribbon first reads them.
    collisionUnitsPoseRibbon(p.ribbonJoints, 0);
    p.ribbon.setBeFlag(cUnit::kBeAlive);
    p.ribbon.setMove(true);
    p.ribbon.setOwner(&p.ribbonModel, &p.ribbonMesh);

    collision_fixtures::SbcMeshSpec square;
    // The square lies at y = 0 in its own space, so the owner's height is directly the height of
    // the platform.
    const Vector3 corner[4] = {{kCollisionUnitsPlatformLeft, 0, 0, 0},
                               {kCollisionUnitsPlatformLeft, 0, 1, 0},
                               {kCollisionUnitsPlatformRight, 0, 0, 0},
                               {kCollisionUnitsPlatformRight, 0, 1, 0}};
    // The triangles share the edge from corner 1 to corner 2 and wind the same way: the cross
    // product of the first two edges points up (+y) for both. Reordering the corners of one would
    // turn its face over.
    square.parts.push_back({{{corner[0], corner[1], corner[2]}}, {{corner[2], corner[1], corner[3]}}});
    square.rootKind = 3;
    collision_fixtures::SbcFile squareFile = collision_fixtures::writeSbc(square);
    DvMemoryStream squareIn(squareFile.bytes.data(), static_cast<u32>(squareFile.bytes.size()),
                            DvMemoryStream::kModeReadable);
    if (!p.platformMesh->load(&squareIn)) {
        std::fprintf(stderr, "apprun: collision-units: the platform's mesh was refused\n");
        return nullptr;
    }
    p.platformOwner.setBeFlag(cUnit::kBeAlive);
    p.platformOwner.setMove(true);
    p.platformOwner.setMoveLine(2);
    // The platform's height at frame 0 is -1.4 + 0.3 = -1.1, the top of its swing.
    p.platformOwner.mPos = {0.0f, collisionUnitsPlatformY(0), 0.0f, 0.0f};
    p.platform.setBeFlag(cUnit::kBeAlive);
    p.platform.setMove(true);
    p.platform.setMoveLine(5);
    p.platform.setResource(p.platformMesh);
    p.platform.setOwner(&p.platformOwner);
    // A body handle shows that the mesh was put into the system, and an owner that the unit has
    // something to follow. Without either, the platform would not ride up and down.
    if (p.platform.mSbcHandle == uScrollCollisionSbc::kNoHandle || p.platform.mpOwner == nullptr) {
        std::fprintf(stderr,
                     "apprun: collision-units: the platform's static-body unit took no body or owner\n");
        return nullptr;
    }

    p.stageOwner.setBeFlag(cUnit::kBeAlive);
    p.stageOwner.setMove(true);
    // One line ahead of the bumpers, so the owner comes before the units that follow it. `line`
    // must therefore be at least 1, since it is unsigned and 0 would wrap.
    p.stageOwner.setMoveLine(line - 1);
    p.stageOwner.mWmat = collisionUnitsAt(collisionUnitsStageX(0), 0.0f);
    // The z offset puts the bumpers in the plane of the ball's drop, z = 0.5; at z = 0 the ball
    // would meet them off centre.
    p.bumperResource = collisionUnitsSphere(kCollisionUnitsBumperRadius, nullptr, kCollisionUnitsBumperX[0],
                                            kCollisionUnitsBumperY[0], kCollisionUnitsDropZ);
    p.bumperGroupResource = new rGeometry2Group;
    rGeometry2* member = collisionUnitsSphere(kCollisionUnitsBumperRadius, nullptr, kCollisionUnitsBumperX[1],
                                              kCollisionUnitsBumperY[1], kCollisionUnitsDropZ);
    member->setParentResource(p.bumperGroupResource);
    p.bumperGroupResource->mGeometryResourceArray.push(member);
    p.bumper.setBeFlag(cUnit::kBeAlive);
    p.bumper.setMoveLine(line);
    p.bumper.setResource(p.bumperResource);
    p.bumper.setOwner(&p.stageOwner);
    p.bumperGroup.setBeFlag(cUnit::kBeAlive);
    p.bumperGroup.setMoveLine(line);
    p.bumperGroup.setResource(p.bumperGroupResource);
    p.bumperGroup.setOwner(&p.stageOwner);
    // The child count is tested before getChild(0) is followed. endFrame uses both mpScrUnit
    // pointers every frame without asking again.
    if (p.bumper.mpScrUnit == nullptr || p.bumperGroup.getChildCount() != 1 ||
        p.bumperGroup.getChild(0) == nullptr || p.bumperGroup.getChild(0)->mpScrUnit == nullptr) {
        std::fprintf(stderr, "apprun: collision-units: a bumper's scroll-collision unit was not made\n");
        return nullptr;
    }

    p.shardModel.setBeFlag(cUnit::kBeAlive);
    // The negated column starts the shard at x = 2.5, the end opposite the mover.
    p.shardModel.mWmat = collisionUnitsAt(-collisionUnitsColumn(0), kCollisionUnitsShardY);
    p.shardResource = new rGeometry3;
    auto* shardGroup = new nCollision::cGeometryJointGroup;
    // The same steps as in collisionUnitsSphere, for a joint group: add an empty entry, give it a
    // type, fill the sphere, then report the change.
    const s32 shardAt = shardGroup->addGeometry(nullptr, false);
    nCollision::cGeometryJoint* shardEntry = shardGroup->jointAt(static_cast<u32>(shardAt));
    shardEntry->setGeometryType(GeomType::Sphere);
    static_cast<DvGeomSphere*>(shardEntry->mpGeometry)->mSphere = {Float3{0.0f, 0.0f, 0.0f},
                                                                   kCollisionUnitsShardRadius};
    shardEntry->onGeometryChanged();
    shardEntry->mAttachMode = nCollision::kAttachModel;
    p.shardResource->mGroupArray.push(shardGroup);
    // The id table has one entry, id 0 for group 0, and setUseGroupID(0) below picks the group by
    // it. The table has to be in place before the unit is given the resource.
    p.shardResource->resizeUniqueIdTable(1);
    p.shardResource->setUniqueId(0, 0);
    p.shard.setBeFlag(cUnit::kBeAlive);
    p.shard.setAttachModel(&p.shardModel);
    p.shard.setResource(p.shardResource);
    p.shard.setUseGroupID(0);
    p.shard.setColliderNode(new nCollision::cCollisionNodeObject);
    if (p.shard.mGeometryGroup.getEntryCount() != 1) {
        std::fprintf(stderr, "apprun: collision-units: the shard's group unit copied %u entries\n",
                     p.shard.mGeometryGroup.getEntryCount());
        return nullptr;
    }

    uScrollCollisionGeometry& boulder = p.boulder;
    boulder.setBeFlag(cUnit::kBeAlive);
    boulder.setMove(true);
    // Sits at the world origin and is given no owner, so it stays where it is put; drawShapes
    // draws it there from constants.
    auto* rock = new DvGeomSphere();
    rock->mSphere = {Float3{0.0f, 0.0f, 0.0f}, kCollisionUnitsBoulderRadius};
    boulder.getEntry(0)->setGeometry(rock);
    // Queued by its first pass, filed by the table's next update.
    boulder.init();
    p.system.move();
    if (boulder.mpRegisterInfo == nullptr || boulder.mpRegisterInfo->mFlgRegistered == 0) {
        std::fprintf(stderr, "apprun: collision-units: the boulder was not registered\n");
        return nullptr;
    }
    // Set only after the last check, so a refused start leaves the camera system as it was.
    cameras.mBGColor = kCollisionUnitsClearColour;
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<CollisionUnitsScene>(new CollisionUnitsScene(std::move(parts)));
}

// Runs once a frame, in a fixed order: pose the owners, move the units, run the collision system,
// then read results. Reading earlier would give the previous frame's contacts and places.
void CollisionUnitsScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    // Runs from -2.5 at frame 0 to 2.5 at frame 47, about 0.106 a frame, and jumps back to -2.5 at
    // frame 48. The ball's drop below uses the same x.
    const f32 x = collisionUnitsColumn(frame);
    p.moverModel.mWmat = collisionUnitsAt(x, kCollisionUnitsRowY);
    // Each a uGeometry2Base: the geometry units first, then the colliders that read their shapes.
    uGeometry2Base* const order[] = {&p.mover,         &p.post,         &p.pair,
                                     &p.moverCollider, &p.postCollider, &p.pairCollider};
    for (uGeometry2Base* unit : order)
        unit->move();
    // Only the joints are written here. This has to come before the system's move, after which the
    // ribbon's box is printed.
    collisionUnitsPoseRibbon(p.ribbonJoints, frame);
    // The owner's new height must be in place before the platform moves, or the platform would
    // trail it by a frame.
    p.platformOwner.mPos = {0.0f, collisionUnitsPlatformY(frame), 0.0f, 0.0f};
    // Queues the body's placement, which the collision move applies.
    p.platform.move();
    // The bumpers' shapes follow the owner into their scroll units, which the collision move reports.
    p.stageOwner.mWmat = collisionUnitsAt(collisionUnitsStageX(frame), 0.0f);
    // Each a uScrollCollision, the base of the stage-collision units.
    uScrollCollision* const stage[] = {&p.bumper, &p.bumperGroup};
    for (uScrollCollision* unit : stage)
        unit->move();
    p.shardModel.mWmat = collisionUnitsAt(-x, kCollisionUnitsShardY);
    p.shard.move();
    // The entry count is checked before the first shape is asked for, and the type before the cast
    // below. If either fails, the printed centre is 0 0.
    const DvGeometry* shardShape =
        p.shard.mpColliderNode->getEntryCount() == 1 ? p.shard.mpColliderNode->getGeometryAt(0) : nullptr;
    const Float3 shardAt = shardShape != nullptr && shardShape->mType == GeomType::Sphere
                               ? static_cast<const DvGeomSphere*>(shardShape)->mSphere.pos
                               : Float3{0.0f, 0.0f, 0.0f};
    // Taken before the system moves and used after it, so the hits read below come from the list
    // this pass filled, whatever the index has become by then.
    const u32 entry = p.system.collider()->currentListIndex();
    p.system.move();

    u32 contacts = 0;
    f32 depth = 0.0f;
    // Hits are spread over several slot arrays, any of which may be null. Every hit is counted,
    // but only the first gives the depth. At frame 0 the mover is 0.2 from the left stone and
    // their radii add up to 0.8, so there is one contact about 0.6 deep.
    for (u32 s = 0; s < uGeometry2Collider::kSlotArrays; ++s) {
        const DvArray* slot = p.moverCollider.getHitArray(entry, s);
        for (u32 k = 0; slot != nullptr && k < slot->getLength(); ++k) {
            const auto* hit = static_cast<const uGeometry2Collider::cContactInfo*>(slot->getAt(k));
            // The collider records the separation negated: a depth.
            if (contacts++ == 0)
                depth = hit->mContactInfo.distance;
        }
    }
    p.touching = contacts != 0;

    // Both input and output: it goes in as the wanted end of the drop and comes back as the place
    // the query allowed. The query runs after the system's move, so it meets the platform and the
    // bumpers where this frame put them.
    Vector3 target{x, kCollisionUnitsDropBottom, kCollisionUnitsDropZ, 0.0f};
    sCollision::Param param;
    param.mSkinWidth = kCollisionUnitsSkin;
    const u32 code = p.system.adjustSphere(&target, {x, kCollisionUnitsDropTop, kCollisionUnitsDropZ, 0.0f},
                                           {{0.0f, 0.0f, 0.0f}, kCollisionUnitsBallRadius}, &param);
    p.ball = target;
    // Read from the scroll units rather than from the stage owner, so the printed and drawn x show
    // what the collision system was given.
    uScrollCollisionGeometry* const scroll[2] = {p.bumper.mpScrUnit, p.bumperGroup.getChild(0)->mpScrUnit};
    f32 bumperX[2] = {};
    for (u32 b = 0; b < 2; ++b) {
        const DvGeometry* shape = scroll[b]->getEntryShape(0);
        bumperX[b] = shape != nullptr && shape->mType == GeomType::Sphere
                         ? static_cast<const DvGeomSphere*>(shape)->mSphere.pos.x
                         : 0.0f;
        p.bumperDrawn[b] = bumperX[b];
    }
    // Everything drawShapes needs has been stored by now, so the early return skips only the
    // printing. Lines come at frames 0, 4, 8 and so on, twelve in a 48-frame cycle.
    if (frame % kCollisionUnitsLineFrames != 0)
        return;
    std::printf("collision-units frame %u: mover %.6f contacts %u depth %.6f drop %.6f allowed %.6f %.6f "
                "%.6f code %u ribbon top %.6f platform %.6f bumpers %.6f %.6f shard %u %.6f %.6f\n",
                frame, x, contacts, contacts != 0 ? depth : 0.0f, x, target.x, target.y, target.z, code,
                p.ribbon.mBounds[1].y, p.platform.getFollowPosition().y, bumperX[0], bumperX[1],
                p.shard.mpColliderNode->getEntryCount(), shardAt.x, shardAt.y);
}

// Works in world units with the origin at the screen's centre and scales straight to clip space,
// where the screen spans -1 to 1 on both axes.
void CollisionUnitsScene::drawShapes(cDraw* recorder) {
    // Without the render system, the primitive system or a real screen size, nothing is recorded.
    // The size test also keeps the divisions below from dividing by zero.
    const sRender* render = sRender::spInstance;
    if (sPrimitive::spInstance == nullptr || render == nullptr || render->mScreenSize.x <= 0 ||
        render->mScreenSize.y <= 0)
        return;
    // On a 1280 x 720 screen a unit is 720 / 6 = 120 pixels, so scaleX is 120 x 2 / 1280 = 0.1875
    // and scaleY is 2 / 6 = 0.333. The two differ by the aspect ratio, which keeps the circles
    // round.
    const f32 perUnit = static_cast<f32>(render->mScreenSize.y) / kCollisionUnitsViewUnits;
    const f32 scaleX = perUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = 2.0f / kCollisionUnitsViewUnits;
    Parts& p = *mParts;
    const struct {
        f32 x, y, r;
        u32 colour;
    } circles[kCollisionUnitsCircles] = {
        {0.0f, kCollisionUnitsRowY, kCollisionUnitsPostRadius, kCollisionUnitsPostColour},
        {-kCollisionUnitsStoneX, kCollisionUnitsRowY, kCollisionUnitsStoneRadius, kCollisionUnitsStoneColour},
        {kCollisionUnitsStoneX, kCollisionUnitsRowY, kCollisionUnitsStoneRadius, kCollisionUnitsStoneColour},
        {p.moverModel.mWmat.m[3][0], kCollisionUnitsRowY, kCollisionUnitsMoverRadius,
         p.touching ? kCollisionUnitsContactColour : kCollisionUnitsMoverColour},
        {0.0f, 0.0f, kCollisionUnitsBoulderRadius, kCollisionUnitsStageColour},
        {p.ball.x, p.ball.y, kCollisionUnitsBallRadius, kCollisionUnitsBallColour},
        {p.bumperDrawn[0], kCollisionUnitsBumperY[0], kCollisionUnitsBumperRadius,
         kCollisionUnitsStageColour},
        {p.bumperDrawn[1], kCollisionUnitsBumperY[1], kCollisionUnitsBumperRadius,
         kCollisionUnitsStageColour},
    };
    ClipLineStrip strips[kCollisionUnitsCircles];
    for (u32 c = 0; c < kCollisionUnitsCircles; ++c) {
        for (u32 i = 0; i < kCollisionUnitsOutline; ++i) {
            // The divisor is one less than the point count, so point 32 is at a full turn and
            // lands on point 0, closing the outline with 32 segments.
            const f32 a = 6.2831853f * static_cast<f32>(i) / static_cast<f32>(kCollisionUnitsOutline - 1);
            p.outlines[c][i] = ClipLineVertex{(circles[c].x + circles[c].r * std::cos(a)) * scaleX,
                                              (circles[c].y + circles[c].r * std::sin(a)) * scaleY,
                                              0.0f,
                                              clipLineColour(circles[c].colour),
                                              0.0f,
                                              0.0f,
                                              {}};
        }
        strips[c] = {p.outlines[c], kCollisionUnitsOutline};
    }
    // The near edge: the even vertices (z = 0) in x order.
    u32 edge = 0;
    // Stops at whichever ends first, the mesh's vertices or the nine points of ribbonEdge. With no
    // skinned vertices `edge` stays 0 and the ribbon's strip is empty. The vertices are already in
    // world space, so they only need scaling.
    for (u32 v = 0; p.ribbon.mpSkinnedVertices != nullptr && v < p.ribbon.mVertexNum &&
                    edge < kCollisionUnitsRibbonPoints;
         v += 2, ++edge)
        p.ribbonEdge[edge] = ClipLineVertex{p.ribbon.mpSkinnedVertices[v].x * scaleX,
                                            p.ribbon.mpSkinnedVertices[v].y * scaleY,
                                            0.0f,
                                            clipLineColour(kCollisionUnitsRibbonColour),
                                            0.0f,
                                            0.0f,
                                            {}};
    // The same value endFrame prints, taken from the unit and not from its owner, so the line
    // shows where the body was really placed.
    const f32 platformY = p.platform.getFollowPosition().y;
    for (u32 end = 0; end < 2; ++end)
        p.platformEdge[end] =
            ClipLineVertex{(end == 0 ? kCollisionUnitsPlatformLeft : kCollisionUnitsPlatformRight) * scaleX,
                           platformY * scaleY,
                           0.0f,
                           clipLineColour(kCollisionUnitsStageColour),
                           0.0f,
                           0.0f,
                           {}};
    // The circles come first, then the ribbon and the platform. The ribbon's strip takes `edge`,
    // the number of points written, because a fixed length could include stale ones.
    ClipLineStrip all[kCollisionUnitsCircles + 2];
    std::copy(std::begin(strips), std::end(strips), all);
    all[kCollisionUnitsCircles] = {p.ribbonEdge, edge};
    all[kCollisionUnitsCircles + 1] = {p.platformEdge, 2};
    drawClipLineStrips(recorder, all, kCollisionUnitsCircles + 2);
}
