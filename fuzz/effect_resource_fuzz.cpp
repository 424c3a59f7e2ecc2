// Feeds arbitrary bytes to the five effect loaders ("efl", "efs", "ean", "nls", "vts"; the first
// byte picks one). A refused file keeps nothing; a loaded one is walked through every accessor
// (element blocks and records, strip parts sampled at every vertex and triangle) and saved back,
// all without a read outside the file's own buffer or the kept body. A list that loads is also
// played: an effect on it (with a point-sprite kind for the generator base's elements) either
// refuses to build or runs 60 frames against a ground plane standing in for the scene (pools of
// more than 256 particles run 2).
#include "engine/app/shell/app_classes.h"
#include "engine/collision/hit_records.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/random.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/unit/effect_scene_services.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/point_sprite_generator.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

enum Selector : int { kEfl = 0, kEfs = 1, kEan = 2, kNls = 3, kVts = 4 };

constexpr u32 kPointKind = effect_fixtures::kPointSpriteKind;
constexpr u32 kPlayedFrames = 60;
constexpr u32 kPlayedCapacity = 256;
constexpr f32 kGroundY = -1.0f;

// One point-sprite element on a joint at the effect: a few particles a frame into a small pool,
// thrown up and falling onto the ground, with the draw block's sub-block as its collision block
// (bouncing, then stopping) and a life block for `lifeMode`. `drawFlags` picks the draw block's
// alternative routines.
effect_fixtures::EflImage pointSpriteList(u32 vertexType, u32 lifeMode, u32 drawFlags) {
    using namespace effect_fixtures;
    EflBuilder list(1, 1);
    const u32 joint = list.addBlock(128);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .joint(0, joint);
    const u32 common = list.addCommonBlock();
    list.u32At(common, 0, 1).u32At(common, 4, 1).u32At(common, CommonBlock::kFlags, 1u << 2);
    list.u16At(common, 12, 12).u16At(common, 72, 3).u16At(common, 74, 2);
    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kFadeIn, 2)
        .u16At(life, LifeBlock::kHold, 20)
        .u16At(life, LifeBlock::kFadeOut, 8);
    const u32 draw = list.addDrawBlock();
    list.u32At(draw, 0, drawFlags);
    list.f32At(draw, 28, 6.2831853f).f32At(draw, 32, 0.3f).f32At(draw, 36, 0.9f); // angles
    list.f32At(draw, 40, 0.1f).f32At(draw, 44, 0.1f).f32At(draw, 48, 0.01f);      // speed, gravity
    list.f32At(draw, 64, 0.9f);                                                   // damping
    list.u32At(draw, 112, 1);                                                     // type 5's sub-block
    list.u8At(draw, 120, 4);                                                      // type 4's nodes
    list.hitLists(draw, 160, nullptr, nullptr);
    const u32 sub = draw + 160;
    list.f32At(sub, 8, 0.05f).f32At(sub, 16, 0.5f).u16At(sub, 24, 1).u16At(sub, 26, 2);
    list.element(0, {{common, 0}, {0, kPointKind}, {life, lifeMode << 4}, {draw, vertexType}});
    return list.build();
}

void writePointSpriteSeeds(fuzzing::SeedWriter& seeds) {
    constexpr u32 kLifeModes[] = {0, 1, 3, 5, 7};
    for (u32 type = 0; type <= 8; ++type)
        for (u32 life : kLifeModes) {
            const std::string name = "efl_point_type" + std::to_string(type) + "_life" + std::to_string(life);
            seeds.write(name.c_str(), pointSpriteList(type, life, 0).bytes, kEfl);
        }
    // The simple ballistic, damped and swirl routines.
    for (u32 type : {1u, 2u, 8u}) {
        const std::string name = "efl_point_type" + std::to_string(type) + "_simple";
        seeds.write(name.c_str(), pointSpriteList(type, 1, 1u << 24).bytes, kEfl);
    }
}

void registerPlayedClasses() {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    registerEffectClasses();
    // The point sprites stand in for the kind's elements for the rest of the run.
    static effect_fixtures::PointSpriteKindScope sprites(kPointKind);
}

// The scene as the ground plane: segments and sweeps that cross it downwards hit it. Nothing is
// recorded, so a long run does not grow.
class GroundPlaneScene final : public EffectSceneServices {
public:
    u32 castSegment(const Vector3 segment[2], sCollision::TriangleInfo* hit, sCollision::Param*) override {
        return crossing(segment[0], segment[1], hit);
    }
    u32 sweepSphere(Vector3* end, const Vector3& start, const SphereRecord& sphere,
                    sCollision::TriangleInfo* hit, sCollision::Param*) override {
        if (end == nullptr || crossing(start, *end, hit) == 0)
            return 0;
        *end = {hit != nullptr ? hit->mHitPos.x : end->x, kGroundY + sphere.r,
                hit != nullptr ? hit->mHitPos.z : end->z, 0.0f};
        return 1;
    }
    void requestSe(rSoundRequest*, s32, s32, const Vector3&) override {}
    void requestSeAtJoint(rSoundRequest*, s32, s32, cUnit*, s32) override {}
    void stopRequest(rSoundRequest*, s32, s32) override {}
    void releaseRequest(rSoundRequest*, s32, s32) override {}
    bool isLoopRequest(rSoundRequest*, s32) override { return false; }

private:
    static u32 crossing(const Vector3& a, const Vector3& b, sCollision::TriangleInfo* hit) {
        if (!(a.y >= kGroundY && b.y < kGroundY))
            return 0;
        if (hit != nullptr) {
            const f32 t = (a.y - kGroundY) / (a.y - b.y);
            hit->mHitPos = {a.x + (b.x - a.x) * t, kGroundY, a.z + (b.z - a.z) * t, 0.0f};
            hit->mHitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            hit->mCastDistance = t;
        }
        return 1;
    }
};

// The effect system every played list runs under, made once: one per input would cost more than
// most inputs' frames.
sEffect* playedEffectSystem() {
    static sEffect* const system = [] {
        auto* made = new sEffect();
        made->allocScratch(4096); // the build's joint table
        return made;
    }();
    return system;
}

// An effect on `list`, built and run for 60 frames (2 for pools past 256 particles) with the effect
// system's random generator seeded afresh; the shared generator and the scene services are put back
// after.
void playList(rEffectList& list) {
    const XorShiftRandom savedRandom = gRandom;
    GroundPlaneScene scene;
    EffectSceneServices* savedScene = setEffectSceneServices(&scene);
    playedEffectSystem()->mRandom.seed(sEffect::kDefaultSeed);
    {
        uEffect owner;
        owner.mpEffectList = &list;
        owner.setParticleVolume(2);
        owner.setLifeFrameVolume(2);
        if (owner.buildGenerators()) {
            // Pools far past any real element's take the fuzzer's time for no new paths: they are
            // built and stepped twice.
            u32 capacity = 0;
            for (cParticleManager* m = owner.mpManagerTop; m != nullptr; m = m->mpNext)
                capacity += m->getCapacity();
            const u32 frames = capacity <= kPlayedCapacity ? kPlayedFrames : 2;
            for (u32 frame = 0; frame < frames; ++frame) {
                owner.updateManagers();
                owner.postUpdateManagers();
                owner.animateManagers();
            }
            // Every live particle of the base's kinds is still in its pool.
            for (cParticleManager* m = owner.mpManagerTop; m != nullptr; m = m->mpNext)
                if (auto* generator = dynamic_cast<cParticleGenerator*>(m)) {
                    u32 live = 0;
                    for (const ParticleRecord* p = generator->mpActiveHead; p != nullptr; p = p->mpNext)
                        check(++live <= generator->getCapacity());
                }
        }
        owner.destroyGenerators();
        owner.mpEffectList = nullptr;
    }
    setEffectSceneServices(savedScene);
    gRandom = savedRandom;
}

void writeEffectSeeds(fuzzing::SeedWriter& seeds) {
    using namespace effect_fixtures;
    EflBuilder list(2, 1);
    const u32 common = list.addCommonBlock();
    list.offsetName(common, EflLayout::kCommonStripName, 192, "fx\\strip");
    const u32 particle = list.addParticleBlock();
    list.name(particle, EflLayout::kParticleTexture0, "tex\\a")
        .name(particle, EflLayout::kParticleAnim, "fx\\a");
    const u32 draw = list.addDrawBlock();
    list.hitLists(draw, 160, "fx\\bounce", "fx\\stop");
    list.element(0, {{common, 0}, {particle, 0}, {}, {draw, 3}}).element(1, {{}, {particle, 5}, {}, {}});
    list.joint(0, common).flags(1, 3).unitBlocks(common, draw, 0).options(list.addOptionsBlock("fx\\child"));
    seeds.write("efl_two_elements", list.build().bytes, kEfl);
    seeds.write("efl_polygon", onePolygonList("tex\\a").bytes, kEfl);
    writePointSpriteSeeds(seeds);
    EfsPart part;
    part.vertices = {efsVertex(0, 0, 0), efsVertex(1, 0, 0), efsVertex(0, 1, 0)};
    part.triangles = {{0, 1, 2}};
    seeds.write("efs_two_parts", EfsBuilder().jointNum(2).part(part).part(part).build().bytes, kEfs);
    seeds.write("ean_two_patterns", eanFile(2, 3, 0x123456, 1).bytes, kEan);
    seeds.write("nls_two", nlsFile(2).bytes, kNls);
    seeds.write("vts_three", vtsFile(3, 36).bytes, kVts);
}

void saveBack(cResource& resource) {
    DvMemoryStream out;
    (void)resource.save(&out);
}

void fuzzList(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rEffectList list;
    if (!list.load(&in)) {
        check(list.mpBody == nullptr && list.mpElementInfoList == nullptr && list.mListNum == 0);
        return;
    }
    check(list.mBodySize + u64{sizeof(EffectListFileHeader)} <= size);
    check(list.mElementInfoNum == list.mListNum + (list.unitGeneratorType() != 0 ? 1 : 0));
    for (u32 i = 0; i < list.mListNum; ++i) {
        EffectListElement element;
        check(list.getElement(i, &element));
        for (u32 word = 0; word < 4; ++word) {
            const EffectBlock block = list.elementBlock(i, word);
            check(!block.exists() || block.offset() < list.mBodySize);
        }
        (void)getModelKindAnimName(list.elementBlock(i, EffectListElement::kParticle));
        check(list.getElementInfo(i) != nullptr);
    }
    for (u32 j = 0; j < list.mJointNum; ++j)
        check(list.getJointBlockOffset(j) < list.mBodySize);
    saveBack(list);
    playList(list);
    list.unload();
    check(list.mpBody == nullptr);
}

void fuzzStrip(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rEffectStrip strip;
    if (!strip.load(&in)) {
        check(strip.mpBody == nullptr && strip.mPartsNum == 0);
        return;
    }
    const Vector3 scale{1.0f, 2.0f, 0.5f, 0.0f};
    // Every part: every vertex, triangle and blend; capped so that one input stays quick.
    for (u32 p = 0; p < strip.mPartsNum && p < 64; ++p) {
        u32 vertices = 0;
        u32 triangles = 0;
        check(strip.partCounts(p, &vertices, &triangles));
        Vector4 pos;
        Vector4 nrm;
        for (u32 i = 0; i < vertices + 1 && i < 256; ++i) {
            strip.getVertex(p, scale, i, &pos, &nrm);
            strip.lerpVertex(p, scale, i, i + 1, 0.5f, &pos, &nrm);
            const u32 q[4] = {i, i + 1, i + 2, i + 3};
            strip.splineVertex(p, scale, q, 1, 0.5f, &pos, &nrm);
        }
        for (u32 t = 0; t < triangles + 1 && t < 256; ++t)
            strip.triangleVertex(p, scale, t, 0.2f, 0.3f, 0.5f, &pos, &nrm);
    }
    saveBack(strip);
}

template <class Resource> void fuzzWhole(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (!resource.load(&in)) {
        check(resource.mpBody == nullptr);
        return;
    }
    check(resource.mBodySize != 0 && resource.mBodySize + u64{16} <= size);
    saveBack(resource);
}

void fuzzNulls(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rNulls nulls;
    if (!nulls.load(&in)) {
        check(nulls.mpRecords == nullptr);
        return;
    }
    check(u64{nulls.NullsCount} * rNulls::kRecordSize + sizeof(NullsFileHeader) <= size);
    saveBack(nulls);
    nulls.unload();
    DvMemoryStream out;
    check(nulls.NullsCount == 0 || !nulls.save(&out));
}

constexpr fuzzing::Loader kLoaders[] = {&fuzzList, &fuzzStrip, &fuzzWhole<rEffectAnim>, &fuzzNulls,
                                        &fuzzWhole<rVertices>};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeEffectSeeds);
    registerPlayedClasses();
    (void)playedEffectSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
