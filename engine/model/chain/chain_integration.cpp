#include "engine/model/chain/chain_kernels.h"

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_integration_kernel {

void scaleVelocity(Vector4& v, f32 k) {
    v.x *= k;
    v.y *= k;
    v.z *= k;
}

} // namespace chain_integration_kernel
} // namespace

void chainIntegrate(const ChainKernelContext& c, f32 h) {
    if (c.work == nullptr || c.nodes == nullptr)
        return;
    const u32 n = c.nodeNum();
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = c.nodes[i];
        if (node.isFixed())
            continue;
        ChainNodeWork& w = c.work[i];
        // Without a positive mass the force is an acceleration.
        const f32 k = node.mMass > 0.0f ? h / node.mMass : h;
        w.mVelocity.x += w.mForce.x * k;
        w.mVelocity.y += w.mForce.y * k;
        w.mVelocity.z += w.mForce.z * k;
        w.mPos.x += w.mVelocity.x * h;
        w.mPos.y += w.mVelocity.y * h;
        w.mPos.z += w.mVelocity.z * h;
    }
}

void chainDamp(const ChainKernelContext& c, f32 s) {
    if (c.work == nullptr || c.nodes == nullptr || c.block == nullptr || c.info == nullptr)
        return;
    const ChainParam& cp = c.block->mCP;
    const f32 delta = c.info->mDampingScale * cp.mSpeedDump;
    const u32 n = c.nodeNum();
    // Fixed nodes too: their velocity is what a node that is let go starts with.
    for (u32 i = 0; i < n; ++i) {
        Vector4& v = c.work[i].mVelocity;
        chain_integration_kernel::scaleVelocity(v, 1.0f - c.nodes[i].mDamping * s);
        if (cp.mRandomDumpingFlag != 0)
            chain_integration_kernel::scaleVelocity(v, 1.0f - chainRandomUnit(c) * delta * s);
        else
            chain_integration_kernel::scaleVelocity(v, 1.0f - delta * s);
    }
}

f32 chainRandomUnit(const ChainKernelContext& c) {
    // No generator: no randomness, never the engine's shared one (steps run on job threads).
    if (c.random == nullptr)
        return 0.0f;
    return static_cast<f32>(c.random->next() & 0xFFFFu) * (1.0f / 65536.0f);
}
