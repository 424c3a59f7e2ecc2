/*
 * Builds an effect list and the resources it names in memory, loads them, prints what the loaded
 * list bound, and then draws four of its key tracks each frame as clip-space line strips. The
 * tracks are written from kEffectTracks into the list's bytes and read back through the loaded
 * body, so the curves show what the loader and the evaluators make of them. start fills Parts in a
 * fixed order: resources, printed lines, track readers, vertex storage. drawTracks then overwrites
 * that storage every frame, and the storage has to last until the render system reads it.
 */
#include "tools/apprun/apprun_effect_scene.h"

#include "engine/app/input/vibration_resource.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/resource_by_name.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/apprun/apprun_lines.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using effect_fixtures::EflBuilder;
using effect_fixtures::HeldResource;
namespace Layout = effect_fixtures::EflLayout;

// The list's blocks refer to the other resources by these strings, so a resource must be entered
// under the same constant that buildList writes. kMissingStripName is written into element 3 but
// start enters nothing under it.
constexpr const char* kListName = "fx\\effect_data\\list";
constexpr const char* kStripName = "fx\\effect_data\\strip";
constexpr const char* kMissingStripName = "fx\\effect_data\\no_strip";
constexpr const char* kAnimName = "fx\\effect_data\\anim";
constexpr const char* kNullsName = "fx\\effect_data\\nulls";
constexpr const char* kVerticesName = "fx\\effect_data\\vertices";
constexpr const char* kTextureName = "tex\\effect_data";

constexpr u32 kPolygonKind = 2, kBillboardKind = 0, kLineKind = 4;
constexpr u32 kStripVertexType = 3;
// Where a common block keeps its strip's name, after the fields the binding reads.
constexpr u32 kCommonNameAt = 192;
// The track table of element 0's third block: four u16 block offsets, the tracks after them.
constexpr u32 kTrackTableBytes = 16;
// The scene's header gives the interpolation modes as plain numbers, and TrackWriter shifts them
// unchanged into a track's header word. A renumbered KeyInterpolation stops the build here instead
// of quietly changing the curves.
static_assert(kEffectLinear == static_cast<u32>(KeyInterpolation::Linear) &&
              kEffectHermite == static_cast<u32>(KeyInterpolation::Hermite) &&
              kEffectCubic4 == static_cast<u32>(KeyInterpolation::Cubic4) &&
              kEffectStep == static_cast<u32>(KeyInterpolation::Step));

// Must equal the number of add calls made per key in drawTracks, because start sizes the vertex
// storage with it.
constexpr u32 kMarkVertices = 6; // the diamond's four corners, closed, and back to the key

// A key track laid out as effect-list data holds it: the header word, then the keys.
class TrackWriter {
public:
    // The header word holds the key count in its low bits and the mode above them, so the count
    // must stay below 1 << kKeyTrackInterpolationShift or it would run into the mode.
    explicit TrackWriter(const EffectSceneTrack& track) {
        u32 header = (track.mode << kKeyTrackInterpolationShift) | track.keyCount;
        if (track.kind == EffectSceneTrackKind::ColorAlpha)
            header |= kKeyTrackFixedColor;
        word(header);
        for (u32 k = 0; k < track.keyCount; ++k)
            key(track.kind, track.keys[k]);
    }
    const std::vector<u8>& bytes() const { return mBytes; }

private:
    void word(u32 v) { put(&v); }
    void real(f32 v) { put(&v); }
    // Appends the value's bytes in the host's own order. It is used for u32 and f32 only, so a
    // track stays a run of four-byte words.
    template <class T> void put(const T* v) {
        const auto* b = reinterpret_cast<const u8*>(v);
        mBytes.insert(mBytes.end(), b, b + sizeof(T));
    }
    // A key is its time followed by a pair of words per component, a base and a second value.
    // Float and colour keys therefore take 12 bytes, the two vector kinds 4 + 3 * 8 = 28.
    void key(EffectSceneTrackKind kind, const EffectSceneKey& key) {
        word(key.time);
        switch (kind) {
        case EffectSceneTrackKind::Float:
            real(key.value);
            real(0.0f);
            break;
        // The alpha goes into byte 3 above white: 32.0 becomes 0x20FFFFFF. The value must round
        // into 0..255, as the shift would drop higher bits.
        case EffectSceneTrackKind::ColorAlpha: {
            // Colour 1 the same as colour 0: the fixed-colour bit is what keeps it out of the blend.
            const u32 colour = static_cast<u32>(std::lround(key.value)) << 24 | 0x00FFFFFFu;
            word(colour);
            word(colour);
            break;
        }
        case EffectSceneTrackKind::Vec3Y:
            for (const f32 base : {0.0f, key.value, 0.0f}) {
                real(base);
                real(0.0f);
            }
            break;
        case EffectSceneTrackKind::AngleZ: {
            // Rounded, not truncated, so that a float just under a whole unit still gives that
            // unit: a quarter turn becomes 1024 and minus an eighth -512. The cast to u32 below
            // keeps the negative number's bit pattern.
            const s32 units = static_cast<s32>(std::lround(key.value / kAngleKeyToRadians));
            for (const s32 base : {0, 0, units}) {
                word(static_cast<u32>(base));
                word(0);
            }
            break;
        }
        }
    }
    std::vector<u8> mBytes;
};

// The counterpart of TrackWriter::key: it picks the component that key filled and returns it in
// the units of the band's low and high. The kind comes from the scene's table and not from the
// track, so both arguments must belong to the same index.
f32 evaluate(const EffectSceneTrack& kind, const KeyTrack& track, u32 t) {
    switch (kind.kind) {
    case EffectSceneTrackKind::Float:
        return evalKeyTrackFloat(track, t, 0.0f);
    case EffectSceneTrackKind::ColorAlpha:
        return static_cast<f32>(evalKeyTrackColor(track, t, 0) >> 24);
    case EffectSceneTrackKind::Vec3Y:
        return evalKeyTrackVec3(track, t, 0.0f, 0.0f, 0.0f).y;
    case EffectSceneTrackKind::AngleZ:
        return evalKeyTrackVec3B(track, t, 0, 0, 0).z;
    }
    return 0.0f;
}

// Maps frame time linearly across the picture: 0 gives -0.9, 30 the middle and 60 gives 0.9.
f32 clipX(u32 t) {
    return kEffectClipLeft + (kEffectClipRight - kEffectClipLeft) * static_cast<f32>(t) / kEffectTimeEnd;
}

// Band 0 runs from 0.58 to 0.92 after its margins, so value 1 in a range of 0 to 4 lands at 0.58 +
// 0.34 / 4 = 0.665. Nothing is clamped: a curve that overshoots its range leaves its band. low and
// high must differ, being the divisor.
f32 clipY(u32 band, const EffectSceneTrack& track, f32 value) {
    const f32 top = 1.0f - static_cast<f32>(band) * kEffectBandHeight - kEffectBandMargin;
    const f32 bottom = 1.0f - static_cast<f32>(band + 1) * kEffectBandHeight + kEffectBandMargin;
    return bottom + (top - bottom) * (value - track.low) / (track.high - track.low);
}

// The list: element 0 a Polygon binding the animation, the texture and (from its common block) the
// strip, with the tracks in its third block; element 1 a Billboard with no animation name, which
// leaves it unusable; element 2 a Line whose draw block of vertex type 3 names the strip; element 3
// a Polygon whose common block names a strip that is nowhere, unusable too.
effect_fixtures::EflImage buildList() {
    // The elements below are set one by one with literal indices, so a change of the count has to
    // be matched here by hand.
    static_assert(kEffectElementCount == 4);
    EflBuilder list(kEffectElementCount);
    auto particleBlock = [&](const char* anim, const char* texture) {
        const u32 block = list.addParticleBlock();
        list.name(block, Layout::kParticleAnim, anim).name(block, Layout::kParticleTexture0, texture);
        return block;
    };
    // The strip's name is stored inside the block at kCommonNameAt, so the call takes two places:
    // the field that leads to the name and the position of the name itself.
    auto commonBlock = [&](const char* strip) {
        const u32 block = list.addCommonBlock();
        list.offsetName(block, Layout::kCommonStripName, kCommonNameAt, strip);
        return block;
    };

    // The tracks are serialised before the block is added, because the block's size depends on
    // theirs.
    std::vector<TrackWriter> writers(std::begin(kEffectTracks), std::end(kEffectTracks));
    u32 trackBlockBytes = kTrackTableBytes;
    // Each track is padded to a multiple of 16 bytes. The four take 28, 52, 116 and 116 bytes,
    // padded to 32, 64, 128 and 128, which with the table makes a block of 368.
    for (const TrackWriter& writer : writers)
        trackBlockBytes += (static_cast<u32>(writer.bytes().size()) + 15) & ~15u;
    const u32 tracks = list.addBlock(trackBlockBytes);
    u32 at = kTrackTableBytes;
    // Advances by the same rounding as the size loop above, or the last track would not fit. The
    // table entries become 16, 48, 112 and 240; each offset has to fit in a u16.
    for (u32 i = 0; i < kEffectTrackCount; ++i) {
        list.bytes(tracks, at, writers[i].bytes()).u16At(tracks, 2 * i, at);
        at += (static_cast<u32>(writers[i].bytes().size()) + 15) & ~15u;
    }
    // The four pairs are the common, particle, third and draw blocks, each with its tag; an empty
    // pair leaves that block out.
    list.element(0, {{commonBlock(kStripName), 0},
                     {particleBlock(kAnimName, kTextureName), kPolygonKind},
                     {tracks, 0},
                     {}});
    list.element(1, {{}, {particleBlock("", kTextureName), kBillboardKind}, {}, {}});
    const u32 draw = list.addDrawBlock();
    list.name(draw, Layout::kDrawStripName, kStripName);
    list.element(2, {{}, {list.addParticleBlock(), kLineKind}, {}, {draw, kStripVertexType}});
    list.element(3, {{commonBlock(kMissingStripName), 0},
                     {particleBlock(kAnimName, kTextureName), kPolygonKind},
                     {},
                     {}});
    return list.build();
}

// One quad of two triangles.
effect_fixtures::EfsImage buildStrip() {
    using effect_fixtures::efsVertex;
    effect_fixtures::EfsPart part;
    // The corners go round the quad, so the two triangles share the diagonal from vertex 0 to
    // vertex 2 and wind the same way.
    part.vertices = {efsVertex(0, 0, 0), efsVertex(1, 0, 0), efsVertex(1, 1, 0), efsVertex(0, 1, 0)};
    part.triangles = {{0, 1, 2}, {0, 2, 3}};
    return effect_fixtures::EfsBuilder().part(part).build();
}

std::string path(const cResource* resource) {
    return resource != nullptr ? resource->getPath() : "";
}

} // namespace

struct EffectDataScene::Parts {
    // Released from the last: the list first, which holds references on the others.
    HeldResource texture, strip, anim, nulls, vertices, list;
    // Entry i is read with the kind and range of kEffectTracks[i].
    KeyTrack tracks[kEffectTrackCount];
    // Read by the render system when it draws the group, later in the frame.
    std::vector<ClipLineVertex> strips[kEffectTrackCount];
};

EffectDataScene::EffectDataScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying the unique_ptr needs the complete Parts, which the header only
// declares.
EffectDataScene::~EffectDataScene() = default;

std::unique_ptr<EffectDataScene> EffectDataScene::start(sCamera& cameras) {
    auto parts = std::make_unique<Parts>();
    // Entered under their names first, so that the list's binding finds them.
    parts->texture = effect_fixtures::memoryTexture(kTextureName, 16, 16);
    parts->strip = effect_fixtures::resourceFromBytes(&rEffectStrip::sDTI, kStripName, buildStrip().bytes);
    parts->anim =
        effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, effect_fixtures::eanFile().bytes);
    // This holder and the vertex list's keep the two resources held until the lookups by name
    // below; both end with start. Neither is in the check for refusals: a failure shows up as a
    // "not found" line.
    HeldResource madeNulls =
        effect_fixtures::resourceFromBytes(&rNulls::sDTI, kNullsName, effect_fixtures::nlsFile(3).bytes);
    HeldResource madeVertices = effect_fixtures::resourceFromBytes(&rVertices::sDTI, kVerticesName,
                                                                   effect_fixtures::vtsFile(8, 96).bytes);
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, kListName, buildList().bytes);
    if (!parts->texture || !parts->strip || !parts->anim || !parts->list) {
        std::fprintf(stderr, "apprun: effect-data: the %s was refused\n",
                     !parts->texture ? "texture"
                     : !parts->strip ? "strip"
                     : !parts->anim  ? "effect animation"
                                     : "effect list");
        return nullptr;
    }
    // No element names these: found by name, as a binding would.
    parts->nulls = HeldResource(lookUpResourceByName(&rNulls::sDTI, kNullsName));
    parts->vertices = HeldResource(lookUpResourceByName(&rVertices::sDTI, kVerticesName));

    const rEffectList* list = parts->list.as<rEffectList>();
    for (u32 i = 0; i < list->getListNum(); ++i) {
        EffectListElement element{};
        list->getElement(i, &element);
        const EffectElementInfo* info = list->getElementInfo(i);
        if (info == nullptr)
            continue;
        // The order of this array is the order of the printed names: element 0 lists its texture,
        // then its animation, then its strip.
        const cResource* bound[] = {info->mpTexture[0], info->mpTexture[1],   info->mpTexture[2],
                                    info->mpEffectAnim, info->mpModel,        info->mpStrip,
                                    info->mpDrawStrip,  info->mpHitList[0],   info->mpHitList[1],
                                    info->mpVibration,  info->mpSoundRequest, info->mpGrassWind};
        std::string names;
        for (const cResource* resource : bound)
            if (resource != nullptr)
                names += (names.empty() ? "" : ",") + path(resource);
        std::printf("effect-data element %u: kind %u usable %u bits 0x%08X names %s\n", i,
                    element.tag(EffectListElement::kParticle), info->isUsable() ? 1u : 0u, info->mStatus,
                    names.empty() ? "-" : names.c_str());
    }
    if (const rNulls* nulls = parts->nulls.as<rNulls>())
        std::printf("effect-data nulls %s count %u type %u\n", path(nulls).c_str(), nulls->NullsCount,
                    nulls->mType);
    else
        std::printf("effect-data nulls %s not found\n", kNullsName);
    if (const rVertices* vertices = parts->vertices.as<rVertices>())
        std::printf("effect-data vertices %s vertices %u bytes %u\n", path(vertices).c_str(),
                    vertices->mVertexNum, vertices->mBodySize);
    else
        std::printf("effect-data vertices %s not found\n", kVerticesName);

    // The tracks as the loaded body holds them, through its checks.
    const EffectDataView block =
        effectListBlock(list, list->elementBlock(0, EffectListElement::kThird).offset());
    // Storage is sized once for the most a strip can need, one vertex per frame time plus the
    // marks: 61 + 6 * 2 = 73 for track 0 and 61 + 6 * 4 = 85 for the others.
    for (u32 i = 0; i < kEffectTrackCount; ++i) {
        parts->tracks[i] = KeyTrack::at(block, block.u16At(2 * i));
        parts->strips[i].resize(kEffectTimeEnd + 1 + kMarkVertices * kEffectTracks[i].keyCount);
    }
    // Track 0 has keys at 10 and 20, so the print times fall before, between and after them. At 15
    // the linear track is halfway from 1 to 3.
    for (const u32 t : kEffectPrintTimes)
        std::printf("effect-data track 0 t=%u %.3f\n", t, evaluate(kEffectTracks[0], parts->tracks[0], t));
    cameras.mBGColor = 0xFF000000u | kEffectClearColour;
    return std::unique_ptr<EffectDataScene>(new EffectDataScene(std::move(parts)));
}

void EffectDataScene::drawTracks(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    // A zero screen size would be a divisor below.
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    // Clip space is two units wide whatever the screen's size, so a pixel is 2 / width: on a
    // screen 1280 wide the four-pixel mark reaches 0.00625.
    const f32 markX = kEffectMarkPixels * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 markY = kEffectMarkPixels * 2.0f / static_cast<f32>(render->mScreenSize.y);

    ClipLineStrip strips[kEffectTrackCount];
    for (u32 i = 0; i < kEffectTrackCount; ++i) {
        const EffectSceneTrack& track = kEffectTracks[i];
        std::vector<ClipLineVertex>& out = mParts->strips[i];
        const u32 colour = clipLineColour(track.colour);
        u32 n = 0;
        // Writes in place and counts in n; the bound keeps a strip inside the storage start gave
        // it.
        auto add = [&](f32 x, f32 y) {
            if (n < out.size())
                out[n++] = {x, y, 0.0f, colour, 0.0f, 0.0f, {}};
        };
        // Only the next key is compared with t, so a track's keys must have strictly rising times
        // no later than kEffectTimeEnd. A key out of order would hold back its own mark and those
        // after it.
        u32 nextKey = 0;
        for (u32 t = 0; t <= kEffectTimeEnd; ++t) {
            const f32 x = clipX(t), y = clipY(i, track, evaluate(track, mParts->tracks[i], t));
            add(x, y);
            // The mark where the strip stands on a key, drawn from the value there.
            if (nextKey < track.keyCount && track.keys[nextKey].time == t) {
                ++nextKey;
                // Right, up, left, down, right again and back to the key: ending on (x, y) lets
                // the same strip carry on along the curve.
                add(x + markX, y);
                add(x, y + markY);
                add(x - markX, y);
                add(x, y - markY);
                add(x + markX, y);
                add(x, y);
            }
        }
        strips[i] = {out.data(), n};
    }
    drawClipLineStrips(recorder, strips, kEffectTrackCount);
}
