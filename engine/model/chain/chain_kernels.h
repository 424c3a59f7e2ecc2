#pragma once

// The steps of one chain's simulation, shared by the chain constraint and its coprocessor job: both
// build a context over their own buffers and run the same kernels, so the job is never a second
// copy of the solver. A kernel touches only what its context names.

#include "engine/collision/collision_param.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/sweep_face_names.h"
#include "engine/core/math/random.h"
#include "engine/model/chain/chain_contact_bounds.h"
#include "engine/model/chain/chain_records.h"
#include "engine/model/chain/joint_pose.h"

class ChainColModelPass;
class DvGeometry;

// The box of the stage faces the sweeps can meet (sCollision::boundSweepCandidates): a sweep whose
// box misses it finds nothing; and the list's faces as the sweeps name them. Made by the stage
// kernel on its first call; a driver keeps one for as long as the context's stage list and the
// stage's bodies stay as they are (one step).
struct ChainStageFaces {
    bool made = false;
    bool bounded = false; // false: every sweep runs
    ChainShapeBounds box; // when bounded with a face
    u32 count = 0;
    SweepFaceNames names; // the list's faces, named by the first sweep
    // The sweeps' parameters, copied from the shared constant block when the rest is made: the
    // sweeps take them by pointer and never write them. And the one hit record every sweep of the
    // step writes, read only after a hit has written it.
    sCollision::Param param;
    sCollision::TriangleInfo hit;
};

struct ChainKernelContext {
    ChainSolveBlock* block = nullptr; // mCP, mMoveDelta, mModelRot
    const ChainInfo* info = nullptr;  // the chain
    const ChainNode* nodes = nullptr; // its node records
    ChainNodeWork* work = nullptr;    // its work nodes, info->mNodeNum of them
    JointPose* jointIn = nullptr;     // the animated pose by joint index
    JointPose* jointOut = nullptr;    // the output pose by joint index
    const u8* jointMap = nullptr;     // joint number (low 8 bits) to pose index

    // The collision model's shapes and the geometry each is tested with (the unit's own shapes, or
    // the job's copies); shapeNum is mCP.mColInfoNum.
    ChainColShapeWork* shapes = nullptr;
    DvGeometry* const* shapeGeometry = nullptr;
    u32 shapeNum = 0;
    // The records of the collision resource: the hit code of the shape hit, or with `fixedHitRecord`
    // that one record's whatever the shape.
    const ChainColRecord* colRecords = nullptr;
    const ChainColRecord* fixedHitRecord = nullptr;
    u32* hitCode = nullptr; // written on each shape contact when given
    // What `hitCode` takes for a hit on another collider's shape and for a stage sweep's hit: marks
    // of the kind of contact, since neither has a record of its own.
    static constexpr u32 kColliderHitCode = 0xBADFACEu;
    static constexpr u32 kStageHitCode = 0xDEADBEEFu;
    // The shapes made ready for this iteration (chain_shape_pass.h), which the driver invalidates
    // whenever the shapes move; null: made for each call.
    ChainColModelPass* colModelPass = nullptr;

    // The other colliders' shapes that touched the unit this frame.
    DvGeometry* const* colliders = nullptr;
    u32 colliderNum = 0;

    // The stage triangles near the chains, for the stage sweeps; null: no stage collision.
    const CollisionPoolBlock* stageHits = nullptr;
    // Their faces' box, kept by the driver while the list stays; null: made for each call.
    ChainStageFaces* stageFaces = nullptr;

    // The unit's own generator (the damping's and the random force's draws).
    XorShiftRandom* random = nullptr;

    // The job's write-back: each swing blended toward the identity by mMotionBlendRatio for the
    // turn it gives, and a root keeping its mOldPos.
    bool jobWriteBack = false;
    // The chain unit's write-back: each swing blended so, and each joint a node turns drawn toward
    // its animated place by the same ratio.
    bool unitWriteBack = false;

    u32 nodeNum() const { return info != nullptr ? info->mNodeNum : 0u; }
    // The pose record of a node's joint number.
    JointPose& inPose(u32 jointNo) const { return jointIn[jointMap[jointNo & 0xFFu]]; }
    JointPose& outPose(u32 jointNo) const { return jointOut[jointMap[jointNo & 0xFFu]]; }
};

// The force of every free node (chain_forces.cpp): link springs with slack, bend pull and relative
// damping, or the pose spring toward the animated positions; both with gravity.
void chainApplyLinkForces(const ChainKernelContext& c);
void chainApplyPoseSpring(const ChainKernelContext& c);
// The force step of the chain's kind (none for a kind other than 1 and 2).
void chainApplyForces(const ChainKernelContext& c);

// The joint-angle limit (chain_angle_limit.cpp).
void chainLimitNodeAngles(const ChainKernelContext& c);

// The pose output (chain_pose_output.cpp).
void chainWriteJointPoses(const ChainKernelContext& c);

// The shortest-arc rotation from unit vector a to unit vector b as a quaternion (x, y, z, w); for
// nearly opposite vectors a half turn about an axis across a (chain_angle_limit.cpp).
Vector4 chainShortestArc(const Vector3& a, const Vector3& b);

// The collision model's shapes between frames (chain_shape_motion.cpp): every active shape from
// its start placement toward its target, one step an iteration.
void chainBeginColShapeSteps(ChainColShapeWork* shapes, u32 count);
void chainStepColShapes(ChainColShapeWork* shapes, u32 count);

// The far nodes of node `i`'s capsule links that node `i` tests, in link order: a link is tested
// from its end with the larger (or equal) joint number; a link the set-up left unbound is skipped.
template <class Visit> void forEachTestedCapsuleLink(const ChainKernelContext& c, u32 i, Visit visit) {
    const u32 nodeNum = c.nodeNum();
    ChainNodeWork& w = c.work[i];
    const u32 links = c.nodes[i].mLinkNum < ChainNode::kMaxLinks ? c.nodes[i].mLinkNum : ChainNode::kMaxLinks;
    for (u32 j = 0; j < links; ++j) {
        const s32 n = w.mLinkNode[j];
        if (n < 0 || static_cast<u32>(n) >= nodeNum)
            continue;
        ChainNodeWork& far = c.work[n];
        if (w.mJointNo < far.mJointNo)
            continue;
        visit(far);
    }
}

// Shape collision (chain_shape_collision.cpp): the collision model's shapes and the other
// colliders' shapes pushing the nodes out.
void chainCollideColModel(const ChainKernelContext& c);
void chainCollideColliders(const ChainKernelContext& c);
// Stage collision (chain_stage_collision.cpp): each node's volume swept along its velocity.
void chainCollideScroll(const ChainKernelContext& c);

// The integration of one sub-step of length h, and the frame step's damping over step s
// (chain_integration.cpp).
void chainIntegrate(const ChainKernelContext& c, f32 h);
void chainDamp(const ChainKernelContext& c, f32 s);

// A random value in [0, 65535/65536] from the context's generator.
f32 chainRandomUnit(const ChainKernelContext& c);
