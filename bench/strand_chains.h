#pragma once

// The level strands the chain benches hang from a hip: four strands of joints leaving it towards
// +x, +z, -x and -z, the link-spring chains that run along them, the first node of each fixed on
// its joint, and the hip's swing that makes them move.

#include "engine/model/chain/chain_resource.h"
#include "tests/fixtures/model/chain_file.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <vector>

namespace bench_strands {

struct StrandShape {
    u32 nodes;       // joints (and chain nodes) a strand
    f32 rootReach;   // from the hip to a strand's first joint
    f32 segment;     // between a strand's joints
    f32 spring;      // the nodes' link spring
    u32 strands = 4; // at most four
};

// Strand s's joint i: numbered from 10 on, strand after strand.
constexpr u8 strandJoint(const StrandShape& shape, u32 strand, u32 node) {
    return static_cast<u8>(10 + strand * shape.nodes + node);
}

// The strands' joints, parented to joint index 0 (the hip), after the joints `b` holds.
inline void appendStrandJoints(model_fixtures::JointTableBuilder& b, const StrandShape& shape) {
    const f32 dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (u32 s = 0; s < shape.strands; ++s) {
        const u8 first = static_cast<u8>(b.joints.size());
        b.joint(strandJoint(shape, s, 0), 0, dirs[s][0] * shape.rootReach, 0.0f,
                dirs[s][1] * shape.rootReach);
        for (u32 i = 1; i < shape.nodes; ++i)
            b.joint(strandJoint(shape, s, i), static_cast<u8>(first + i - 1), dirs[s][0] * shape.segment,
                    0.0f, dirs[s][1] * shape.segment);
    }
}

// One link-spring chain a strand, each node linked to its neighbours.
inline std::vector<u8> strandChainFile(const StrandShape& shape) {
    using namespace model_fixtures;
    std::vector<ChnChain> chains;
    for (u32 s = 0; s < shape.strands; ++s) {
        std::vector<ChainNode> nodes;
        for (u32 i = 0; i < shape.nodes; ++i) {
            ChainNode n =
                i == 0 ? chnNode(strandJoint(shape, s, 0), {strandJoint(shape, s, 1)}, ChainNode::kFlagFixed)
                : i + 1 < shape.nodes ? chnNode(strandJoint(shape, s, i),
                                                {strandJoint(shape, s, i - 1), strandJoint(shape, s, i + 1)})
                                      : chnNode(strandJoint(shape, s, i), {strandJoint(shape, s, i - 1)});
            n.mMass = 1.0f;
            n.mSpring = shape.spring;
            n.mLinkDamping = 0.05f;
            n.mDamping = 0.02f;
            n.mRadius = 1.0f;
            n.mFriction = 0.3f;
            n.mBendStiffness = 0.2f;
            nodes.push_back(n);
        }
        chains.push_back(chnChain(ChainInfo::kTypeLinkSprings, std::move(nodes)));
    }
    return chnFile(std::move(chains));
}

// A looping translation channel of joint `hip` at height `height`: z from -swing to +swing over
// `frames` frames and back.
inline std::vector<u8> hipSwingFile(u8 hip, f32 height, f32 swing, u32 frames) {
    using namespace model_fixtures;
    LmtTrack t;
    t.kind = 3;
    t.channel = 1;
    t.jointNo = hip;
    t.jointType = 0;
    appendKey(t.keys, packKind3Key(0.0f, height, -swing, frames));
    appendKey(t.keys, packKind3Key(0.0f, height, swing, frames));
    appendKey(t.keys, packKind3Key(0.0f, height, -swing, 0));
    LmtMotion motion;
    // The last frame is the loop frame's pose again: a looping layer wraps from it.
    motion.frames = 2 * frames + 1;
    motion.loopFrame = 0;
    motion.tracks.push_back(t);
    LmtBuilder lmt;
    lmt.motions.emplace_back(motion);
    return lmt.build().bytes;
}

} // namespace bench_strands
