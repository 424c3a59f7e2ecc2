#pragma once

// The collision model's shapes made ready for the node tests: each shape's contact record for a
// sphere node and for a capsule node, with the boxes of the early-outs. The shapes move only
// between iterations, so a driver keeps one pass for an iteration's sub-steps and invalidates it
// after each step of the shapes; the shape kernel fills each node kind's half the first time a node
// of that kind comes.

#include "engine/model/chain/chain_contact_bounds.h"

#include <new>
#include <type_traits>

// A shape as the contact tests take it, by geometry kind.
struct ChainPassShape {
    u32 type = 0; // GeomType::Sphere, Capsule, AABB or OBB; 0 nothing to test
    SphereRecord sphere;
    CapsuleRecord capsule;
    AabbRecord box;
    ObbFrame obb; // with its inverse, made once for every node tested against it
};

struct ChainPreparedShape {
    bool present = false;
    ChainPassShape shape;
    ChainShapeBounds bounds; // an oriented box's points at shape.obb: made in place, never copied

    ChainPreparedShape() = default;
    ChainPreparedShape(const ChainPreparedShape&) = delete;
    ChainPreparedShape& operator=(const ChainPreparedShape&) = delete;
};

class ChainColModelPass {
public:
    // Shapes past these are made for each node again.
    static constexpr u32 kShapes = 8;

    ChainColModelPass() {}
    ChainColModelPass(const ChainColModelPass&) = delete;
    ChainColModelPass& operator=(const ChainColModelPass&) = delete;

    // After the shapes move (or the context's shapes change).
    void invalidate() { mMade[0] = mMade[1] = false; }

    // The kind's shapes (capsule nodes' or sphere nodes'), made by `make(capsuleNode, k, &shape)`
    // for k below `count` (at most kShapes) unless made since the last invalidate.
    template <class Make> const ChainPreparedShape* prepared(bool capsuleNode, u32 count, Make make);
    // Bounds holding every present shape of a kind prepared; unusable when any shape's are.
    const ChainShapeBounds& all(bool capsuleNode) const { return mAll[capsuleNode ? 1 : 0]; }

private:
    bool mMade[2] = {false, false};
    ChainShapeBounds mAll[2];
    // Left unset until made: setting them all up front would cost more than the shapes themselves.
    union {
        ChainPreparedShape mShapes[2][kShapes];
    };
};
static_assert(std::is_trivially_destructible_v<ChainPreparedShape>);

// The box of a shape for the early-out (chain_shape_collision.cpp).
ChainShapeBounds chainPassShapeBounds(const ChainPassShape& s);

template <class Make>
const ChainPreparedShape* ChainColModelPass::prepared(bool capsuleNode, u32 count, Make make) {
    const u32 kind = capsuleNode ? 1 : 0;
    if (!mMade[kind]) {
        bool first = true;
        mAll[kind] = ChainShapeBounds{};
        for (u32 k = 0; k < count && k < kShapes; ++k) {
            ChainPreparedShape& p = *new (&mShapes[kind][k]) ChainPreparedShape;
            p.present = make(capsuleNode, k, &p.shape);
            if (!p.present)
                continue;
            p.bounds = chainPassShapeBounds(p.shape);
            const ChainShapeBounds w = chainWorldBounds(p.bounds);
            mAll[kind] = first ? w : chainUnionBounds(mAll[kind], w);
            first = false;
        }
        mMade[kind] = true;
    }
    return mShapes[kind];
}
