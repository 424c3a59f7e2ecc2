/*
 * Plays a fixture effect built from in-memory resources and checks its trail and cloth as they are
 * drawn. start() makes the texture and the effect list, hands an effect and a camera to the unit
 * manager and points viewport 0 at the camera. On each move the effect takes its next place on the
 * circle; on each draw it inspects the primitive records that draw appended and the points its
 * trail holds. The findings gather in the effect until endFrame() prints and clears them, so
 * endFrame() has to follow the frame's draws.
 */
#include "tools/apprun/apprun_trail_cloth_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/trail_cloth_effect.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace trail_cloth_scene {

namespace TcFx = effect_fixtures::TrailClothFx;

// The vertex word's place in the ribbon and polygon vertices.
constexpr u32 kTrailClothWordAt = 20;

// A white square: the ribbon and the cloth show their colours.
std::vector<u8> trailClothTextureFile() {
    // Two steps, each of which can fail: the pattern is painted into a picture, then the picture
    // is encoded as a texture file. An empty result means failure, with the reason already
    // printed, which is why start() returns on it without a message of its own.
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", TcFx::kTextureSide, TcFx::kTextureSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: trail-cloth: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// The records each primitive list holds.
struct ListMarks {
    // A list that is missing or has no tag list keeps the count 0.
    u32 records[sPrimitive::kListCount] = {};
};

ListMarks trailClothMarks() {
    ListMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// The effect, placed on the fixtures' circle at every move; after each draw it looks at the cloth
// quads the draw added and at the points the trail holds.
class TrailClothEffect : public uEffect {
public:
    // The place is set before the base move so that the move works from the new position. The
    // counter is read before it is raised, so the first move uses place 0.
    void move() override {
        const Vector4 at = effect_fixtures::trailClothEffectPlace(mMoves++);
        mPos = {at.x, at.y, at.z, 1.0f};
        uEffect::move();
    }
    void draw(cDraw* context) override {
        // The counts must be taken before the base draw: they are the only thing that tells this
        // draw's records from those already in the lists.
        const ListMarks before = trailClothMarks();
        uEffect::draw(context);
        countQuads(before);
        measureTrail();
    }

    // Running results since the last printed line; endFrame() reads them and sets them back to
    // zero.
    f64 mOffCircle = 0.0;
    u32 mQuads = 0, mAgainst = 0;

private:
    void countQuads(const ListMarks& before) {
        const sPrimitive* primitive = sPrimitive::spInstance;
        for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
            const cPrim* list = primitive->list(i);
            const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
            if (tags == nullptr)
                continue;
            // Starts at the count noted before the draw: with 12 records then and 15 now, it
            // visits records 12, 13 and 14.
            for (u32 r = before.records[i]; r < tags->recordCount(); ++r) {
                const PrimRecord& record = tags->recordBase()[r];
                if (record.mpVertices == nullptr || record.mVertexCount != 4)
                    continue;
                u16 word = 0;
                std::memcpy(&word, static_cast<const u8*>(record.mpVertices) + kTrailClothWordAt,
                            sizeof word);
                // The lists also hold the ribbon's records and whatever else was drawn. A cloth
                // quad is known by its four vertices together with the word in its first vertex,
                // which carries the element's number.
                if (word != TcFx::kVertexWordBase + TcFx::kClothElement)
                    continue;
                bool faced = false;
                // Two separate answers: `faced` tells whether the quad makes a face and feeds
                // mQuads, while the return value tells whether its normal agrees and feeds
                // mAgainst.
                const bool facing = effect_fixtures::clothQuadFacesItsCorners(record.mpVertices, &faced);
                mQuads += faced ? 1 : 0;
                mAgainst += facing ? 0 : 1;
            }
        }
    }
    void measureTrail() {
        u32 e = 0;
        for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext, ++e) {
            // `e` counts managers along the chain, so an element's number is its position there.
            // The cast is tried only at the trail's position, and gives null if another kind of
            // generator stands in that place.
            auto* trail = e == TcFx::kTrailElement ? dynamic_cast<cParticleGeneratorTrail*>(m) : nullptr;
            if (trail == nullptr)
                continue;
            for (ParticleRecord* r = trail->mpActiveHead; r != nullptr; r = r->mpNext) {
                auto& p = static_cast<TrailParticle&>(*r);
                const Vector4* points = trail->absolutePoints(p);
                // Only the points in use are measured. The maximum is kept and not a sum, so a
                // single stray point shows however many good ones surround it.
                for (u32 i = 0; i < p.usedPoints(); ++i)
                    mOffCircle = std::max(mOffCircle, effect_fixtures::trailClothOffCircle(points[i]));
            }
        }
    }

    u32 mMoves = 0;
};

} // namespace trail_cloth_scene

using namespace trail_cloth_scene;

struct TrailClothScene::Parts {
    // Released from the last: the list first, which holds a reference on the texture.
    effect_fixtures::HeldResource texture, list;
    TrailClothEffect* effect = nullptr; // owned by the unit manager
};

TrailClothScene::TrailClothScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

TrailClothScene::~TrailClothScene() = default;

std::unique_ptr<TrailClothScene> TrailClothScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                        u32 line) {
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = trailClothTextureFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, TcFx::kTextureName, texture);
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, TcFx::kListName,
                                                     effect_fixtures::trailClothList().bytes);
    if (!parts->texture || !parts->list) {
        std::fprintf(stderr, "apprun: trail-cloth: the %s was refused\n",
                     !parts->texture ? "texture" : "effect list");
        return nullptr;
    }
    auto* effect = new TrailClothEffect();
    auto* camera = new uMotionCamera();
    camera->mFov = kTrailClothFov;
    camera->mTargetPos = {kTrailClothLookX, kTrailClothLookY, 0.0f, 0.0f};
    camera->mCameraPos = {kTrailClothLookX, kTrailClothEyeY, kTrailClothEyeZ, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: trail-cloth: the unit manager took no more units\n");
        delete effect;
        delete camera;
        return nullptr;
    }
    // From here the effect is the unit manager's, so only the camera is deleted on refusal.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: trail-cloth: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // setup() is judged by what it left behind: generators built and at least one manager in the
    // chain.
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: trail-cloth: the effect built no elements (flags %08x)\n",
                     effect->mEffectFlags);
        // Killed and not deleted, since the unit manager owns it by now.
        effect->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->effect = effect;
    // The effect system, the viewport and the clear colour are touched only once nothing more can
    // fail, so a refused scene leaves them as they were.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The constant has no alpha byte; the opaque one is added here.
    cameras.mBGColor = 0xFF000000u | kTrailClothClearColour;
    return std::unique_ptr<TrailClothScene>(new TrailClothScene(std::move(parts)));
}

void TrailClothScene::endFrame(u32 frame) {
    // Counts frames run and not frame indices: with 30 frames a line, the first line comes at the
    // end of frame 29 and covers frames 0 to 29.
    if ((frame + 1) % kTrailClothLineFrames != 0)
        return;
    TrailClothEffect& e = *mParts->effect;
    std::printf("trail-cloth frame %u: trail off circle %.4f cloth quads %u against %u\n", frame + 1,
                e.mOffCircle, e.mQuads, e.mAgainst);
    e.mOffCircle = 0.0;
    e.mQuads = e.mAgainst = 0;
}
