/*
 * Puts a grid wind, the global wind that reads it, a line wind, two marks, a receiver and a
 * counting probe on one move line, then prints and draws their effect at fixed points of a field.
 * start() makes the grass system before the units, since the probe registers with it on
 * construction. In each frame beginFrame() comes before the units move and endFrame() after the
 * draws, while drawField() turns the winds and marks into line strips. Units are reached through
 * references tested at each use, so one that is gone simply drops out of the output.
 */
#include "tools/apprun/apprun_grass_winds_scene.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/grass_marks.h"
#include "engine/model/vegetation/grass_receiver.h"
#include "engine/model/vegetation/grass_system.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/model/vegetation/shallow_wind.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace apprun_grass_winds {

// A circle takes one vertex more than this, since its last vertex repeats the first to close the
// strip.
constexpr u32 kGrassWindsCircleSegments = 32;
// The probe draws into the point map in the passes the receiver looks for.
constexpr u32 kGrassWindsProbeDrawModes = 0x104;

// A grass unit that draws nothing of its own but the point-map draws the receiver asks of it,
// counted.
class GrassWindsProbe : public cGrassUnit {
public:
    // Registration happens once, at construction, so the grass system has to exist by then;
    // without one the probe stays unregistered and nothing fails.
    GrassWindsProbe() {
        setDrawMode(kGrassWindsProbeDrawModes);
        if (sGrass::spInstance != nullptr)
            sGrass::spInstance->registerGrass(this);
    }
    ~GrassWindsProbe() override {
        if (sGrass::spInstance != nullptr)
            sGrass::spInstance->unregisterGrass(this);
    }
    bool usesPointMap() const override { return true; }
    void drawPointMap(cDraw*) override { ++mDraws; }
    u32 mDraws = 0;
};

// The grid is centred on the origin: index 0 gives (0 - 4) * 40 = -160, index 4 gives 0 and index
// 8 gives 160. Printing and drawing both use this function, so the printed numbers belong to the
// drawn arrows.
Vector3 grassWindsPoint(u32 i, u32 j) {
    return {(static_cast<f32>(i) - 0.5f * (kGrassWindsSampleSide - 1)) * kGrassWindsSampleStep, 0.0f,
            (static_cast<f32>(j) - 0.5f * (kGrassWindsSampleSide - 1)) * kGrassWindsSampleStep, 0.0f};
}

// Returns a reference that the caller must release, or null. The keys are fractions of 65535
// between mMin and mMax: with 10 and 100, key 0 stands for 10 and key 65535 for 100, so halfway up
// the ramp, at frame 15, the amplification is about 55.
rGrassWind* grassWindsAnimation() {
    auto* resource = new rGrassWind;
    resource->mMaxFrame = kGrassWindsAnimationFrames;
    resource->mLoop = true;
    auto* set = new rGrassWind::cParamSet("mAmplification");
    u32 keys[3];
    for (u32 k = 0; k < 3; ++k)
        keys[k] =
            rGrassWind::cParamSet::makeKey(kGrassWindsAnimationKeys[k][0], kGrassWindsAnimationKeys[k][1]);
    set->mMin = kGrassWindsAmplification[0];
    set->mMax = kGrassWindsAmplification[1];
    // Until addParamSet() succeeds the set belongs to this function, so a failure of either call
    // deletes it separately from the resource.
    if (!set->setKeys(keys, 3) || !resource->addParamSet(set)) {
        delete set;
        cResource::release(resource);
        return nullptr;
    }
    return resource;
}

} // namespace apprun_grass_winds

using namespace apprun_grass_winds;

struct GrassWindsScene::Parts {
    // This body runs before the members are destroyed, so the animation is released while the
    // grass system still exists. The members then go in reverse order, the unit references first
    // and the grass system last.
    ~Parts() {
        if (animation != nullptr)
            cResource::release(animation);
    }
    // Made before the units and deleted after them.
    std::unique_ptr<sGrass> grass;
    rGrassWind* animation = nullptr; // the scene's reference
    UnitRef shallow, global, line, pointMark, lineMark, receiver, probe;
};

GrassWindsScene::GrassWindsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

GrassWindsScene::~GrassWindsScene() = default;

std::unique_ptr<GrassWindsScene> GrassWindsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    // The scene makes and owns its own grass system, and the units find it through the one global
    // pointer, so a second system is refused before anything is built.
    if (sGrass::spInstance != nullptr) {
        std::fprintf(stderr, "apprun: grass-winds: there is a grass system already\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->grass = std::make_unique<sGrass>();
    parts->animation = grassWindsAnimation();
    if (parts->animation == nullptr) {
        std::fprintf(stderr, "apprun: grass-winds: the animation could not be made\n");
        return nullptr;
    }

    auto* shallow = new uShallowWind();
    // Every generator is switched off first, so that generator 0, set up below, is the only source
    // and the depths printed later come from it alone.
    for (u32 g = 0; g < uWind::kGenerators; ++g)
        shallow->mWindGenerator[g].mBeFlag = false;
    uWind::WindGenerator& sphere = shallow->mWindGenerator[0];
    sphere.mBeFlag = true;
    sphere.mGeneratorType = uWind::WindGenerator::kSphere;
    // Below the floor, so that the radial kick lifts the layer.
    sphere.setLocalSpherePos(Vector3{0.0f, -kGrassWindsSphereRadius * 0.5f, 0.0f, 0.0f});
    // With radius 40 and the centre at y = -20, the sphere reaches from -60 up to 20, so only its
    // upper cap stands above y = 0.
    sphere.setLocalSphereRadius(kGrassWindsSphereRadius);
    sphere.mMaxForce = kGrassWindsSphereForce;
    sphere.mLogisticTime = kGrassWindsSphereKickTime;
    sphere.mForceBiasRatio = 0.0f;

    auto* global = new uGrassWindGlobal();
    // The global wind has no field of its own here: what it prints and draws comes from the grid
    // wind it is given.
    global->mpWind.set(shallow);

    auto* wind = new uGrassWindLine(Vector3{kGrassWindsLineTail[0], 0.0f, kGrassWindsLineTail[1], 0.0f},
                                    Vector3{kGrassWindsLineHead[0], 0.0f, kGrassWindsLineHead[1], 0.0f},
                                    kGrassWindsLineRadii[0]);
    // The constructor takes a single radius, the tail's 30, so the head's 70 has to be set
    // afterwards. The line mark below is widened from 15 to 25 in the same way.
    wind->mHeadAttenuation = kGrassWindsLineRadii[1];
    wind->mFrequency = kGrassWindsLineFrequency;
    wind->mPhase = kGrassWindsLinePhaseSpeed;
    // The animation plays on the wind's own properties, as on any unit that disturbs the grass.
    static_cast<uGrassEffect*>(wind)->setResource(parts->animation);

    // Starts at angle 0 of the walk, (-100 + 50, -100) = (-50, -100), which is where beginFrame()
    // puts it for frame 0.
    auto* pointMark = new uGrassMarkPoint(
        Vector3{kGrassWindsMarkWalk[0] + kGrassWindsMarkWalk[2], 0.0f, kGrassWindsMarkWalk[1], 0.0f},
        kGrassWindsPointMarkRadius);
    auto* lineMark =
        new uGrassMarkLine(Vector3{kGrassWindsLineMarkTail[0], 0.0f, kGrassWindsLineMarkTail[1], 0.0f},
                           Vector3{kGrassWindsLineMarkHead[0], 0.0f, kGrassWindsLineMarkHead[1], 0.0f},
                           kGrassWindsLineMarkRadii[0]);
    lineMark->mHeadAttenuation = kGrassWindsLineMarkRadii[1];
    lineMark->mFreeze = 0.5f;
    auto* receiver = new uGrassReceiver();
    auto* probe = new GrassWindsProbe();

    // The two arrays run in parallel: entry i of the second is the reference for unit i of the
    // first, so a new unit needs an entry at the same place in both.
    cUnit* made[] = {shallow, global, wind, pointMark, lineMark, receiver, probe};
    UnitRef* refs[] = {&parts->shallow,  &parts->global,   &parts->line, &parts->pointMark,
                       &parts->lineMark, &parts->receiver, &parts->probe};
    for (u32 i = 0; i < std::size(made); ++i) {
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: grass-winds: the unit manager took no more units\n");
            // Units before i already belong to the manager, while unit i and those after it were
            // never taken and are deleted here. A refusal at i = 2, for example, deletes five
            // units, from the line wind to the probe.
            for (u32 k = i; k < std::size(made); ++k)
                delete made[k];
            return nullptr;
        }
        refs[i]->set(made[i]);
    }
    cameras.mBGColor = kGrassWindsClearColour;
    return std::unique_ptr<GrassWindsScene>(new GrassWindsScene(std::move(parts)));
}

void GrassWindsScene::beginFrame(u32 frame) {
    if (auto* mark = mParts->pointMark.as<uGrassMarkPoint>()) {
        // Taking the remainder first keeps the angle below one full turn, so precision does not
        // fade as the frame number grows. At frame 30 the angle is a quarter turn and the mark
        // stands at (-100, -50); frame 120 repeats frame 0.
        const f32 a = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame % kGrassWindsMarkWalkFrames) /
                      static_cast<f32>(kGrassWindsMarkWalkFrames);
        mark->mPoint = Vector3{kGrassWindsMarkWalk[0] + kGrassWindsMarkWalk[2] * std::cos(a), 0.0f,
                               kGrassWindsMarkWalk[1] + kGrassWindsMarkWalk[2] * std::sin(a), 0.0f};
    }
}

void GrassWindsScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    auto* probe = p.probe.as<GrassWindsProbe>();
    // Frames between two reports leave the probe's count alone, so it keeps adding up until the
    // next printed line.
    if (frame % kGrassWindsLineFrames != 0)
        return;
    if (const auto* shallow = p.shallow.as<uShallowWind>();
        shallow != nullptr && shallow->depth() != nullptr) {
        const u32 nx = shallow->getIteratorX(), nz = shallow->getIteratorZ();
        // The infinities let the first interior cell set both depth limits. A grid less than three
        // cells wide or deep has no interior and would print them unchanged.
        f32 low = INFINITY, high = -INFINITY, flow = 0.0f, ring = 0.0f;
        const Vector3* out = shallow->previousCells();
        for (u32 r = 0; r < nz; ++r)
            for (u32 c = 0; c < nx; ++c) {
                // Cells lie row by row with x running fastest.
                const u32 i = c + r * nx;
                // Speed is horizontal only; the y component of the output is left out.
                const f32 speed = std::hypot(out[i].x, out[i].z);
                flow = std::max(flow, speed);
                // Edge cells count towards the greatest flow and the ring's own maximum but not
                // towards the depth range. On a 40 x 40 grid that makes 156 ring cells and 38 * 38
                // = 1444 interior ones.
                if (r == 0 || c == 0 || r + 1 == nz || c + 1 == nx) {
                    ring = std::max(ring, speed);
                    continue;
                }
                low = std::min(low, shallow->depth()[i]);
                high = std::max(high, shallow->depth()[i]);
            }
        std::printf("grass-winds frame %u: shallow depth %.4f %.4f flow %.6f ring %.6f\n", frame, low, high,
                    flow, ring);
    }
    if (auto* global = p.global.as<uGrassWindGlobal>())
        for (u32 j = 0; j < kGrassWindsSampleSide; ++j)
            for (u32 i = 0; i < kGrassWindsSampleSide; ++i) {
                const Vector3 at = grassWindsPoint(i, j);
                Vector4 force, direction;
                global->getForceAt(&force, &at);
                global->getDirectionAt(&direction, &at);
                std::printf(
                    "grass-winds frame %u: global %.4f,%.4f force %.6f,%.6f,%.6f direction %.6f,%.6f,%.6f\n",
                    frame, at.x, at.z, force.x, force.y, force.z, direction.x, direction.y, direction.z);
            }
    if (auto* wind = p.line.as<uGrassWindLine>()) {
        std::printf("grass-winds frame %u: line time %.4f amplification %.4f phase %.6f frequency %.4f tail "
                    "%.4f,%.4f,%.4f axis %.4f,%.4f,%.4f radii %.4f %.4f\n",
                    frame, wind->mPlayer.mTime, wind->mAmplification, wind->mElapsedPhase, wind->mFrequency,
                    wind->mWorldTail.x, wind->mWorldTail.y, wind->mWorldTail.z, wind->mWorldAxis.x,
                    wind->mWorldAxis.y, wind->mWorldAxis.z, wind->mTailAttenuation, wind->mHeadAttenuation);
        for (u32 j = 0; j < kGrassWindsSampleSide; ++j)
            for (u32 i = 0; i < kGrassWindsSampleSide; ++i) {
                const Vector3 at = grassWindsPoint(i, j);
                Vector4 force;
                wind->getForceAt(&force, &at);
                std::printf("grass-winds frame %u: line %.4f,%.4f force %.6f,%.6f,%.6f\n", frame, at.x, at.z,
                            force.x, force.y, force.z);
            }
    }
    // The rows and box the grass system reads, through the marks' common queries.
    const std::pair<const char*, uGrassMark*> marks[] = {{"point", p.pointMark.as<uGrassMark>()},
                                                         {"line", p.lineMark.as<uGrassMark>()}};
    // Both marks are read through their common base class, so a further kind of mark needs only
    // another entry in the array above.
    for (const auto& [kind, mark] : marks) {
        if (mark == nullptr)
            continue;
        Vector4 centre, axis;
        Vector3Pair box;
        mark->getCenter(&centre);
        mark->getAxis(&axis);
        mark->getBounds(&box);
        std::printf("grass-winds frame %u: mark %s centre %.4f,%.4f,%.4f,%.4f axis %.4f,%.4f,%.4f,%.4f box "
                    "%.4f,%.4f,%.4f %.4f,%.4f,%.4f\n",
                    frame, kind, centre.x, centre.y, centre.z, centre.w, axis.x, axis.y, axis.z, axis.w,
                    box.first.x, box.first.y, box.first.z, box.second.x, box.second.y, box.second.z);
    }
    if (const auto* receiver = p.receiver.as<uGrassReceiver>(); receiver != nullptr && probe != nullptr) {
        std::printf("grass-winds frame %u: receiver active %d point-map draws %u\n", frame,
                    receiver->mActive ? 1 : 0, probe->mDraws);
        // Cleared only after it was printed, so no draw is lost or counted twice between lines.
        probe->mDraws = 0;
    }
}

void GrassWindsScene::drawField(cDraw* recorder) {
    const sRender* render = sRender::spInstance;
    // Without a render system or a screen of positive size there is nothing to scale by, and the
    // divisions below rely on both sides being above zero.
    if (render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 width = static_cast<f32>(render->mScreenSize.x),
              height = static_cast<f32>(render->mScreenSize.y);
    // Height alone sets the scale, so a wider screen shows more of x and circles stay round. At
    // 960 pixels high a unit takes 2 pixels.
    const f32 pixels = height / kGrassWindsViewUnits;
    Parts& p = *mParts;
    // The vectors are members because the render system reads them after this function has
    // returned. A second call before the group is drawn would replace what the first one recorded.
    mVertices.clear();
    mStrips.clear();
    // Every strip's vertices are placed first: the vector must not move once a strip points in.
    std::vector<std::pair<size_t, u32>> strips;
    // Turns field coordinates into clip space, where the screen spans -1 to 1. On a 1920 x 960
    // screen z = 240 gives 240 * 2 * 2 / 960 = 1, the top edge, and x = 480 gives 1, the right
    // edge.
    const auto vertex = [&](f32 x, f32 z, u32 colour) {
        mVertices.push_back({x * pixels * 2.0f / width,
                             z * pixels * 2.0f / height,
                             0.0f,
                             clipLineColour(colour),
                             0.0f,
                             0.0f,
                             {}});
    };
    const auto arrow = [&](const Vector3& at, const Vector4& force, f32 arrowPixels, u32 colour) {
        // Dividing by the pixels per unit keeps an arrow's length on screen the same at any
        // resolution. A force of 100 at 0.4 pixels is 40 pixels long, which at 2 pixels a unit is
        // 20 units of the field.
        const f32 scale = arrowPixels / pixels;
        // A purely vertical force has no direction in this view from above, so it gets no strip.
        if (force.x == 0.0f && force.z == 0.0f)
            return;
        // The start index must be taken before the vertices are added, or the strip would begin
        // past its own points.
        strips.push_back({mVertices.size(), 2});
        vertex(at.x, at.z, colour);
        vertex(at.x + force.x * scale, at.z + force.z * scale, colour);
    };
    const auto circle = [&](f32 x, f32 z, f32 radius, u32 colour) {
        strips.push_back({mVertices.size(), kGrassWindsCircleSegments + 1});
        for (u32 s = 0; s <= kGrassWindsCircleSegments; ++s) {
            const f32 a = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(s) / kGrassWindsCircleSegments;
            vertex(x + radius * std::cos(a), z + radius * std::sin(a), colour);
        }
    };
    // A capsule's outline: both end circles and the two sides between them.
    const auto capsule = [&](const Vector3& tail, const Vector3& axis, f32 r0, f32 r1, u32 colour) {
        circle(tail.x, tail.z, r0, colour);
        circle(tail.x + axis.x, tail.z + axis.z, r1, colour);
        const f32 length = std::hypot(axis.x, axis.z);
        // With both ends at one place the two circles are the whole outline, and the division by
        // the length below is avoided.
        if (length <= 0.0f)
            return;
        // This is the unit normal of the axis in the x-z plane. For a tail at (-150, 120), an axis
        // of (300, 0) and radii 30 and 70 it is (0, 1), so the sides run from (-150, 150) to (150,
        // 190) and from (-150, 90) to (150, 50).
        const f32 nx = -axis.z / length, nz = axis.x / length;
        for (f32 side : {1.0f, -1.0f}) {
            strips.push_back({mVertices.size(), 2});
            vertex(tail.x + side * nx * r0, tail.z + side * nz * r0, colour);
            vertex(tail.x + axis.x + side * nx * r1, tail.z + axis.z + side * nz * r1, colour);
        }
    };
    auto* global = p.global.as<uGrassWindGlobal>();
    auto* wind = p.line.as<uGrassWindLine>();
    for (u32 j = 0; j < kGrassWindsSampleSide; ++j)
        for (u32 i = 0; i < kGrassWindsSampleSide; ++i) {
            const Vector3 at = grassWindsPoint(i, j);
            Vector4 force;
            if (global != nullptr)
                arrow(at, *global->getForceAt(&force, &at), kGrassWindsGlobalArrowPixels,
                      kGrassWindsGlobalColour);
            if (wind != nullptr)
                arrow(at, *wind->getForceAt(&force, &at), kGrassWindsLineArrowPixels, kGrassWindsLineColour);
        }
    if (wind != nullptr)
        capsule(wind->mWorldTail, wind->mWorldAxis, wind->mTailAttenuation, wind->mHeadAttenuation,
                kGrassWindsLineColour);
    // The marks are drawn from their world positions and not from the points set on them, so the
    // outline shows where they are after any movement.
    if (const auto* mark = p.pointMark.as<uGrassMarkPoint>())
        circle(mark->mWorldPoint.x, mark->mWorldPoint.z, mark->mAttenuation, kGrassWindsMarkColour);
    if (const auto* mark = p.lineMark.as<uGrassMarkLine>())
        capsule(mark->mWorldTail, mark->mWorldAxis, mark->mTailAttenuation, mark->mHeadAttenuation,
                kGrassWindsMarkColour);
    // From here on no vertex may be added, because each strip now holds a pointer into the vertex
    // vector and growth could move its storage.
    for (const auto& [first, count] : strips)
        mStrips.push_back({mVertices.data() + first, count});
    drawClipLineStrips(recorder, mStrips.data(), static_cast<u32>(mStrips.size()));
}
