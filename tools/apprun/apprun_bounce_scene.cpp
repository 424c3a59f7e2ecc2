#include "tools/apprun/apprun_bounce_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/ballistic_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/point_sprite_generator.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

namespace Ballistic = effect_fixtures::Ballistic;

// The contacts a particle has had: the bounces it used, and the stop.
u32 bounceContacts(const VertexBlockHeader& header) {
    const u32 used = Ballistic::kBounces - std::min<u32>(header.mBounceCount, Ballistic::kBounces);
    return used + (header.state() == VertexBlockHeader::kDead ? 1u : 0u);
}

// The fixture's bursts, one every kBounceBurstFrames frames (a burst takes one frame of them).
effect_fixtures::BallisticOptions bounceSceneBursts() {
    effect_fixtures::BallisticOptions options;
    options.pauseFrames = kBounceBurstFrames - 1;
    return options;
}

} // namespace

struct ParticleBounceScene::Parts {
    // While the scene runs, the ballistic lists' elements create point sprites.
    effect_fixtures::PointSpriteKindScope sprites{Ballistic::kKind};
    // Released from the last: the list first, which holds a reference on the hit list.
    effect_fixtures::HeldResource hitList, list;
    uEffect* effect = nullptr; // owned by the unit manager
    cParticleGenerator* particles = nullptr;
    // Each pool record's trail: the x, y of its particle (the one of `trailTags`) every frame since
    // its birth.
    std::vector<f32> trailPoints; // kBounceTrailPoints pairs a record
    std::vector<u32> trailCounts;
    std::vector<u16> trailTags;
    // Read by the render system when it draws the group, later in the frame: the plane, then a trail
    // and two strips a particle, sized for the pool at start.
    ClipLineVertex ground[2] = {};
    std::vector<ClipLineVertex> trails;
    std::vector<ClipLineVertex> crosses;
    std::vector<ClipLineStrip> strips;
};

ParticleBounceScene::ParticleBounceScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ParticleBounceScene::~ParticleBounceScene() = default;

std::unique_ptr<ParticleBounceScene> ParticleBounceScene::start(sEffect& effects, sUnit& units,
                                                                sCamera& cameras, u32 line) {
    // A tool may make a kind the game never registers.
    auto parts = std::make_unique<Parts>();
    if (parts->sprites.record() == nullptr) {
        std::fprintf(stderr, "apprun: particle-bounce: the point-sprite kind could not be registered\n");
        return nullptr;
    }
    // The hit list first, so that the main list's binding finds it by name.
    parts->hitList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Ballistic::kHitListName,
                                                        effect_fixtures::ballisticHitList().bytes);
    parts->list = effect_fixtures::resourceFromBytes(
        &rEffectList::sDTI, Ballistic::kListName, effect_fixtures::ballisticList(bounceSceneBursts()).bytes);
    if (!parts->hitList || !parts->list) {
        std::fprintf(stderr, "apprun: particle-bounce: the %s was refused\n",
                     !parts->hitList ? "hit list" : "effect list");
        return nullptr;
    }
    auto* effect = new uEffect();
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: particle-bounce: the unit manager took no more units\n");
        delete effect;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    auto* particles = dynamic_cast<cParticleGenerator*>(effect->mpManagerTop);
    if (!effect->generatorsBuilt() || particles == nullptr) {
        std::fprintf(stderr, "apprun: particle-bounce: the effect built no particles (flags %08x)\n",
                     effect->mEffectFlags);
        effect->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->effect = effect;
    parts->particles = particles;
    const size_t capacity = particles->getCapacity();
    parts->trailPoints.resize(capacity * kBounceTrailPoints * 2);
    parts->trailCounts.resize(capacity);
    parts->trailTags.resize(capacity);
    // One more point a trail: the particle where it is now.
    parts->trails.resize(capacity * (kBounceTrailPoints + 1));
    parts->crosses.resize(capacity * 4);
    parts->strips.resize(1 + capacity * 3);
    cameras.mBGColor = kBounceClearColour;
    return std::unique_ptr<ParticleBounceScene>(new ParticleBounceScene(std::move(parts)));
}

void ParticleBounceScene::endFrame(u32 frame) {
    const cParticleGenerator& g = *mParts->particles;
    u32 live = 0;
    for (const ParticleRecord* p = g.mpActiveHead; p != nullptr; p = p->mpNext) {
        ++live;
        if (p->mIndex >= mParts->trailCounts.size())
            continue;
        // A record taken by a new particle starts a new trail.
        u32& count = mParts->trailCounts[p->mIndex];
        if (mParts->trailTags[p->mIndex] != p->mTag || p->mAge <= 1) {
            mParts->trailTags[p->mIndex] = p->mTag;
            count = 0;
        }
        if (count < kBounceTrailPoints) {
            const Vector4& at = p->mPos[p->currentHalf()];
            f32* point = &mParts->trailPoints[(size_t{p->mIndex} * kBounceTrailPoints + count) * 2];
            point[0] = at.x;
            point[1] = at.y;
            ++count;
        }
    }
    const ParticleRecord* first = g.mpActiveHead;
    const u8* block = first != nullptr ? g.vertexBlockOf(*first) : nullptr;
    if (block == nullptr) {
        std::printf("particle-bounce frame %u: live %u first none\n", frame, live);
        return;
    }
    const Vector4& at = first->mPos[first->currentHalf()];
    std::printf("particle-bounce frame %u: live %u first x %.5f height %.5f contacts %u\n", frame, live, at.x,
                at.y, bounceContacts(*reinterpret_cast<const VertexBlockHeader*>(block)));
}

void ParticleBounceScene::drawParticles(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 sx = kBouncePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 sy = kBouncePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    const f32 cx = kBounceCrossPixels * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 cy = kBounceCrossPixels * 2.0f / static_cast<f32>(render->mScreenSize.y);
    auto vertex = [](f32 x, f32 y, u32 argb) {
        return ClipLineVertex{x, y, 0.0f, clipLineColour(argb), 0.0f, 0.0f, {}};
    };

    const f32 groundY = (Ballistic::kGroundHeight - kBounceViewCentreY) * sy;
    mParts->ground[0] = vertex(-1.0f, groundY, kBounceGroundColour);
    mParts->ground[1] = vertex(1.0f, groundY, kBounceGroundColour);
    ClipLineStrip* strips = mParts->strips.data();
    u32 count = 0;
    strips[count++] = {mParts->ground, 2};
    u32 n = 0;
    for (const ParticleRecord* p = mParts->particles->mpActiveHead;
         p != nullptr && n + 4 <= mParts->crosses.size(); p = p->mpNext) {
        const Vector4& at = p->mPos[p->currentHalf()];
        const f32 x = at.x * sx, y = (at.y - kBounceViewCentreY) * sy;
        if (p->mIndex < mParts->trailCounts.size() && mParts->trailTags[p->mIndex] == p->mTag) {
            // The trail holds the frames before this one (it is extended after the draw): the
            // particle where it is now ends it.
            const u32 kept = mParts->trailCounts[p->mIndex];
            ClipLineVertex* trail = &mParts->trails[size_t{p->mIndex} * (kBounceTrailPoints + 1)];
            const f32* points = &mParts->trailPoints[size_t{p->mIndex} * kBounceTrailPoints * 2];
            for (u32 i = 0; i < kept; ++i)
                trail[i] = vertex(points[2 * i] * sx, (points[2 * i + 1] - kBounceViewCentreY) * sy,
                                  kBounceTrailColour);
            trail[kept] = vertex(x, y, kBounceTrailColour);
            if (kept > 0)
                strips[count++] = {trail, kept + 1};
        }
        ClipLineVertex* v = &mParts->crosses[n];
        v[0] = vertex(x - cx, y, kBounceCrossColour);
        v[1] = vertex(x + cx, y, kBounceCrossColour);
        v[2] = vertex(x, y - cy, kBounceCrossColour);
        v[3] = vertex(x, y + cy, kBounceCrossColour);
        strips[count++] = {v, 2};
        strips[count++] = {v + 2, 2};
        n += 4;
    }
    drawClipLineStrips(recorder, strips, count);
}
