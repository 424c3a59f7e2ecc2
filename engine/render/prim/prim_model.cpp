// Model parts drawn straight into the context through a primitive list: the lights and buffers of
// the model, the part's colour, scroll and option parameters, its render states and sort value,
// and one indexed draw inside a repeat of the part's material.

#include "engine/render/prim/prim_model.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_context_local.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/material/material.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

namespace Rec = PrimPartRecord;

// Reads the part's second word, the same one applyBlendIndex passes on as a record's state word.
bool partStateBit(const PrimPartDraw& part, u32 bit) {
    return ((part.words[1] >> bit) & 1u) != 0;
}

// An index past the parameter count, or a context without a default table, yields 0, so callers
// can pass any option number without checking it first.
uintptr_t primDefaultOf(const cDraw& draw, u32 index) {
    return index < draw.mParamCount && draw.mpDefaultParams != nullptr ? draw.mpDefaultParams[index].value
                                                                       : 0;
}

// Parameter := its own default, with `tag` (its index when not given).
void primDefault(cDraw& draw, u32 index, u32 tag) {
    draw.setParameter(index, primDefaultOf(draw, index), tag);
}
void primDefault(cDraw& draw, u32 index) {
    primDefault(draw, index, index);
}
// Parameter := the default of option slot `value`, with `tag`.
void primOption(cDraw& draw, u32 index, u32 value, u32 tag) {
    draw.setParameter(index, primDefaultOf(draw, value), tag);
}

// A fresh constant block for the parameter in command memory (logged in a repeat).
f32* primFreshBlock(cDraw& draw, u32 index, bool fromCurrent) {
    // The value and tag are read before newBlock is asked for the new block, so the log receives
    // what the parameter held until now.
    draw.logUndo(index, draw.mParams[index].value, draw.mParams[index].tag);
    return draw.newBlock(index, !fromCurrent);
}

u32 primFrameStamp() {
    return drawFrameSource()->renderFrame() + 1;
}

// Marks the resource as used by the coming frame. Null is accepted, so callers need no check of
// their own.
void primStamp(nDraw::Resource* resource) {
    if (resource != nullptr)
        resource->mRefFrame = static_cast<s32>(primFrameStamp());
}

// The object block: the first three columns of the world matrix as three rows.
void primObjectBlock(cDraw& draw, const Matrix44& world) {
    // Word 4c + r takes m[r][c], so the translation m[3][0], m[3][1], m[3][2] ends up in words 3,
    // 7 and 11, the last of each row. The fourth column is dropped. A block shorter than 12 words
    // is left alone, as is one for which no memory could be had.
    if (f32* block = draw.blockWords(DrawParam::kObjectBlock) >= 12
                         ? primFreshBlock(draw, DrawParam::kObjectBlock, false)
                         : nullptr)
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                block[4 * c + r] = world.m[r][c];
}

// Vertex layout, topology and stream 0 of the part.
void bindPartStream(cDraw& draw, const PrimGeometrySource& source, const u8* record) {
    draw.setLayout(0, Rec::word(record, Rec::kLayout));
    // Six bits of the byte are the topology. The top bit is a separate flag that drawDepthPart
    // tests to leave a part out.
    draw.setTopology(static_cast<DrawTopology>(record[Rec::kTopologyByte] & 0x3Fu));
    draw.setVertexStream(source.vertexBuffer(), record[Rec::kStrideByte],
                         Rec::word(record, Rec::kVertexOffset));
}

// The indexed draw of the part, when the primitive opened.
void primRecordPartDraw(cDraw& draw, const u8* record) {
    // The callers have set the pass word, states and parameters before they come here; what is set
    // after this call comes too late for the part's draw.
    draw.beginPrimitive();
    draw.appendIndexedDraw(Rec::word(record, Rec::kStartIndex), Rec::word(record, Rec::kIndexCount),
                           Rec::word(record, Rec::kBaseVertex));
    draw.endPrimitive();
}

// Distance of the part in front of the camera, truncated, 0 below 1 and at most 0x7FFF.
s32 partDepth(const cDraw& draw, const Matrix44& world, s32 lowest) {
    const Matrix44& view = *draw.getViewMatrix();
    // The part's origin (row 3 of its world matrix) is multiplied by the third column of the view.
    // The view is right-handed and looks down negative z, hence the minus: an origin at view z
    // -12.7 gives d = 12.7 and a depth of 12. The part's extent plays no role.
    const f32 d = -(world.m[3][0] * view.m[0][2] + world.m[3][1] * view.m[1][2] +
                    world.m[3][2] * view.m[2][2] + view.m[3][2]);
    // Written as a negated comparison so that a NaN distance also gives 0. This return comes
    // before the clamp, so 0 is possible even when `lowest` is 1.
    if (!(d >= 1.0f))
        return 0;
    // The limit is tested on the float, because converting a float beyond the s32 range to an
    // integer is undefined.
    return std::clamp<s32>(d >= 32767.0f ? 0x7FFF : static_cast<s32>(d), lowest, 0x7FFF);
}

void primDepthState(cDraw& draw, u32 slot) {
    // The slot's parameter value is itself the state object's pointer. The stencil reference
    // already in force is passed along, so changing the depth state does not change it.
    draw.setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(draw.param(slot).value),
                              draw.mStates.stencil & kStencilReferenceMask);
}

// The texture in a slot of the bound scene's target table, bound to `parameter` (null, tag 0
// without one when `clearWhenEmpty`).
void bindSceneSlot(cDraw& draw, u32 parameter, u32 slot, u32 tagBits, bool clearWhenEmpty) {
    nDraw::Texture* texture = sceneSlotTexture(draw.mpScene, slot);
    if (texture == nullptr) {
        // Without `clearWhenEmpty` an empty slot leaves the parameter with whatever was bound
        // before.
        if (clearWhenEmpty)
            draw.setParameter(parameter, 0, 0);
        return;
    }
    primStamp(texture);
    // The tag mixes the texture's own mCRC with the caller's bits, so different textures in the
    // same slot can be told apart by tag.
    draw.setParameter(parameter, reinterpret_cast<uintptr_t>(texture), texture->mCRC | tagBits);
}

void primitiveShaderDefaults(cDraw& draw) {
    // Pass 12 keeps the shader flags it has.
    if ((draw.mPassWord & 31u) == 12)
        return;
    constexpr u32 kFields = DrawShaderFlag::kAlphaTest | (0xFFu << DrawShaderFlag::kCompareShift) |
                            (0xFFu << DrawShaderFlag::kReferenceShift) | DrawShaderFlag::kFixedAlphaUsable;
    const u32 wanted = (7u << DrawShaderFlag::kCompareShift) | DrawShaderFlag::kFixedAlphaUsable;
    // The fields are compared as one group: alpha test off, compare 7, reference 0, fixed alpha
    // usable. kNewRecord is raised just when one of them differs, so a run of parts with the same
    // settings does not ask for a new record each time.
    if ((draw.mShaderFlags & kFields) != wanted)
        draw.mShaderFlags = (draw.mShaderFlags & ~kFields) | wanted | DrawShaderFlag::kNewRecord;
}

void applyBlendIndex(cDraw& draw, const PrimPartDraw& part) {
    // The hook takes a whole record, so the part's two words are put into an otherwise empty one:
    // no vertices, no buffer and no state block.
    PrimRecord words;
    words.mFlags = part.words[0];
    words.mState = part.words[1];
    if (ViewSystemHooks* view = viewSystemHooks())
        view->applyPrimBlendState(&draw, words);
}

void instanceOption(cDraw& draw, u32 instance) {
    static constexpr u32 kTags[4] = {0xA2BC77A2, 0xD82F87A3, 0x0C2257A4, 0x64BD47A5};
    // Values 1 to 4 choose options 1954 to 1957, so instance 2 gives 1955 with the second tag. The
    // low 12 bits of each tag repeat the option number. 0 and anything above 4 fall back to the
    // default.
    if (instance >= 1 && instance <= 4)
        primOption(draw, 1953, 1953 + instance, kTags[instance - 1]);
    else
        primDefault(draw, 1953);
}

// Without a list state slot 6 the sky-light option stays at its default.
void skyOption(cDraw& draw) {
    primDefault(draw, 1960);
}

void cullOption(cDraw& draw, const PrimPartDraw& part, const nDraw::Material* material) {
    if (!partStateBit(part, 5)) {
        primDefault(draw, 1518);
        return;
    }
    u32 cull = 0;
    // The cull mode sits in bits 3 to 5 of the first description word. A material without a
    // rasterizer state counts as 0.
    if (material != nullptr && material->mpRasterizerState != nullptr)
        cull = (drawcontext::descriptionWord(material->mpRasterizerState->mDesc, 0) >> 3) & 7u;
    // Modes 1 and 2 swap in the state object held by parameter 428 or 441. Other modes keep the
    // current rasterizer state, yet option 1523 below is chosen for them as well.
    if (cull == 1 || cull == 2)
        draw.setRasterizerState(
            reinterpret_cast<nDraw::RasterizerState*>(draw.param(cull == 1 ? 428 : 441).value));
    primOption(draw, 1518, 1523, 0x261FC5F3);
}

// Colour, intensity and scroll in a fresh copy of the 504 block.
f32* writeColourBlock(cDraw& draw, const PrimPartDraw& part, bool intensityApart) {
    // 32 words are required because the third scroll pair reaches word 31. The block starts as a
    // copy of the current one, and drawLitPart relies on that when it scales words 4 to 6.
    f32* block = draw.blockWords(504) >= 32 ? primFreshBlock(draw, 504, true) : nullptr;
    if (block == nullptr)
        return nullptr;
    // An intensity of 256 means 1.0. Colour 255 with intensity 512 is stored as 2.0, so values
    // above 1 are possible. With `intensityApart` the colour stays within 0 to 1 and the caller
    // stores the intensity elsewhere.
    const f32 scale = static_cast<f32>(part.intensity) / 256.0f;
    for (u32 c = 0; c < 3; ++c)
        block[c] = static_cast<f32>(part.colour[c]) / 255.0f * (intensityApart ? 1.0f : scale);
    static constexpr u32 kScrollWords[3][2] = {{11, 15}, {19, 23}, {27, 31}};
    // The count is capped at the three pairs of the table; further scrolls are ignored. Pairs
    // beyond the part's count keep the values copied from the current block.
    for (u32 s = 0; s < std::min<u32>(part.scrollCount, 3); ++s) {
        block[kScrollWords[s][0]] = part.scroll[s][0];
        block[kScrollWords[s][1]] = part.scroll[s][1];
    }
    return block;
}

// Fog option values by blend index (the same for 17-33 as for 0-16; 0 none).
constexpr u16 kFogOption[17] = {1967, 0, 1968, 1968, 1968, 1967, 1967, 1968, 1968,
                                1968, 0, 0,    1968, 1968, 1968, 1968, 0};

// Fog is left as it is unless the hook table, its fog entry and the scene instance are all
// present. Callers pass mask 1 for parts with fog and 0 for parts without.
void primSceneFog(cDraw& draw, u32 mask) {
    const SceneViewHooks* hooks = sScene::getViewHooks();
    if (hooks != nullptr && hooks->applyFog != nullptr && sScene::spInstance != nullptr)
        hooks->applyFog(sScene::spInstance, &draw, mask);
}

} // namespace

nDraw::Texture* sceneSlotTexture(const nDraw::Scene* scene, u32 slot) {
    // Slots number the targets of all pass tables in a row: the quotient picks the table and the
    // remainder the target in it. A null scene or a slot past the last table gives null.
    if (scene == nullptr || slot >= nDraw::Scene::kPassTableCount * nDraw::Scene::kPassTargetCount)
        return nullptr;
    return scene->mpPassTargets[slot / nDraw::Scene::kPassTargetCount][slot % nDraw::Scene::kPassTargetCount];
}

nDraw::DepthStencilView* getSlotTexture(const nDraw::Scene* scene, u32 slot) {
    return drawcontext::firstDepthView(sceneSlotTexture(scene, slot));
}

u32 cPrim::beginModel(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup,
                      s32 depthBias, const u32 instance[3]) {
    // Bits 3 and 9 of the view mask mark the depth-only views. These need no lights and no
    // instance words, so there just a change of model has an effect on the buffers.
    if ((context->mViewMask & ((1u << 3) | (1u << 9))) == 0) {
        // Must come before bindGeometry, which reads mInstance to decide whether block 661 is
        // written.
        std::copy(instance, instance + 3, mInstance);
        bindGeometry(context, source, sphere, lightGroup);
    } else if (source != mpGeometry) {
        mpGeometry = source;
        if (source != nullptr)
            context->setIndexBuffer(source->indexBuffer());
        mPartIndex = -1;
    }
    mDepthBias = std::clamp<s32>(depthBias, -0x7FFF0000, 0x7FFF0000);
    return 0;
}

void cPrim::bindGeometry(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup) {
    const SceneViewHooks* hooks = sScene::getViewHooks();
    if (hooks != nullptr && sScene::spInstance != nullptr) {
        // Lights are set up on every call, even for the same model, because the sphere and light
        // group can differ between two uses of it. The index buffer further down is rebound just
        // when the source changes.
        if (hooks->setupGlobalLights != nullptr)
            hooks->setupGlobalLights(sScene::spInstance, context, lightGroup, 7, sphere);
        const ViewSystemHooks* view = viewSystemHooks();
        // Eight local lights are the limit when no view hooks are installed.
        const u32 maximum = view != nullptr ? view->primModelLightLimit() : 8;
        if (hooks->setupLocalLights != nullptr)
            hooks->setupLocalLights(sScene::spInstance, context, lightGroup, maximum, sphere);
    }
    if (source != mpGeometry) {
        mpGeometry = source;
        if (source != nullptr)
            context->setIndexBuffer(source->indexBuffer());
        mPartIndex = -1;
    }
    // Instance word 0 selects the option in instanceOption, and 0 means no instance data. The
    // other two words are copied bit for bit, since a plain assignment to the float block would
    // convert their integer values.
    if (mInstance[0] != 0 && context->blockWords(661) >= 2)
        if (f32* block = primFreshBlock(*context, 661, false)) {
            std::memcpy(block, &mInstance[1], 4);
            std::memcpy(block + 1, &mInstance[2], 4);
        }
}

u32 cPrim::drawModelPart(cDraw* context, const PrimPartDraw& part) {
    // The same view-mask test as in beginModel, so a part is drawn in the way its model was bound.
    if ((context->mViewMask & ((1u << 3) | (1u << 9))) == 0) {
        drawLitPart(context, part);
    } else {
        primDefault(*context, 1653, 0xC922F676);
        drawDepthPart(context, part);
    }
    return 0;
}

// Draws one part in a colour view. The part's state bits, alpha, distortion and instance word put
// it in one of three classes (special, blended or plain), which decides the priority selector, the
// depth state and how the sort value is built. A missing model or record draws nothing.
void cPrim::drawLitPart(cDraw* context, const PrimPartDraw& part) {
    cDraw& draw = *context;
    if (mpGeometry == nullptr)
        return;
    const u8* record = mpGeometry->partRecord(part.part);
    if (record == nullptr)
        return;
    primDefault(draw, 1653, 0x7AACD678);
    primDefault(draw, 1244, 0xD3D374DD);
    primObjectBlock(draw, part.world);

    const bool special = partStateBit(part, 21) || partStateBit(part, 0) || partStateBit(part, 24);
    const bool blended = part.colour[3] < 255 || part.distortion != 0 || mInstance[0] != 0 ||
                         partStateBit(part, 29) || partStateBit(part, 30) || partStateBit(part, 25);
    // Special wins over blended, so a part with bit 21 and alpha 100 gets 20, not 16. The selector
    // fills the low five bits of the priority word and is put back to 24 at the end.
    const u32 selector = special ? 20 : blended ? 16 : 24;
    draw.mPriorityWord = (draw.mPriorityWord & ~31u) | selector;

    // Bits 12 to 23 of the word are the material index: 0x00345678 gives 0x345.
    nDraw::Material* material =
        mpGeometry->materialOf((Rec::word(record, Rec::kMaterialWord) >> 12) & 0xFFFu);
    primDefault(draw, 1374);
    if (draw.param(853).value != 0)
        draw.setParameter(853, 0, 0);
    draw.setTransparency(static_cast<f32>(part.colour[3]) / 255.0f);
    draw.beginRepeat(material);

    primDefault(draw, 1244);
    const bool intensityApart = special || partStateBit(part, 25);
    f32* colour = writeColourBlock(draw, part, intensityApart);
    // Here goes the intensity that writeColourBlock left out of the colour, on the same 256 = 1.0
    // scale.
    if (intensityApart && draw.blockWords(662) >= 1)
        if (f32* block = primFreshBlock(draw, 662, false))
            block[0] = static_cast<f32>(part.intensity) / 256.0f;
    bindPartStream(draw, *mpGeometry, record);

    const bool option1459 = special || partStateBit(part, 25) || partStateBit(part, 29) ||
                            partStateBit(part, 30) || part.distortion != 0 || mInstance[0] != 0;
    if (option1459)
        primOption(draw, 1459, 1969, 0xB09D07B1);

    const u32 pass = draw.mPassWord & 31u;
    // Pass 16 takes the depth-sorted path even for parts that are neither special nor blended.
    const bool opaque = !special && !blended && pass != 16;
    if (opaque) {
        if (pass == 14) {
            // Pass 14 sorts by the record's sort byte from bit 14 up: byte 3 gives 0xC00E. The
            // other passes sort by the low 12 bits of the batch key from bit 5 up. Both keep the
            // pass number in the low five bits.
            draw.mPassWord = (u32{record[Rec::kSortByte]} << 14) | 14u;
            primDepthState(draw, 421);
        } else {
            draw.mPassWord = ((mBatchKey & 0xFFFu) << 5) | pass;
            primDepthState(draw, 419);
        }
    } else {
        const s32 depth = partDepth(draw, part.world, 0);
        // Farther parts get smaller values: with no bias, depth 10 gives 0x7FF5000 and depth
        // 0x7FFF gives 0. The sum needs 64 bits, as the largest bias plus 0x7FFF000 passes the s32
        // range. The clamp holds the value to 27 bits, so shifting it by 5 for the pass number
        // still fits the 32-bit word.
        const s64 sort = std::clamp<s64>(s64{0x7FFF000} - s64{depth} * 4096 + mDepthBias, 0, 0x7FFF000);
        const bool bit4 = partStateBit(part, 4), bit3 = partStateBit(part, 3);
        // Bit 4 alone selects 419, both bits 422, neither 421 and bit 3 alone 418.
        primDepthState(draw, bit4 && !bit3 ? 419 : bit4 && bit3 ? 422 : !bit4 && !bit3 ? 421 : 418);
        if (special) {
            bindSceneSlot(draw, 905, 44, 0x890F8000u, false);
            // Rebuilds the full handle of whatever option parameter 1364 is set to: the tag's low
            // 12 bits are an index, and that index's hash is shifted in above them. The value
            // compared with has index 0x554, which is 1364 itself, so option 1946 stays at its
            // default while 1364 is at its own. Without a hash table the bare index cannot match.
            const u32 tag1364 = draw.param(1364).tag & 0xFFFu;
            const u32 handle1364 = tag1364 < draw.mParamCount && draw.mpParamHashes != nullptr
                                       ? (draw.mpParamHashes[tag1364] << 12) | tag1364
                                       : tag1364;
            if (handle1364 == 0xFFBD0554u)
                primDefault(draw, 1946);
            else
                primOption(draw, 1946, 1947, 0x5914279B);
            // Several of these bits may be set together; bit 21 goes before bit 0, and bit 24 is
            // what remains.
            if (partStateBit(part, 21))
                primOption(draw, 1948, 1949, 0xB7CE479D);
            else if (partStateBit(part, 0))
                primOption(draw, 1948, 1950, 0xE977579E);
            else
                primOption(draw, 1948, 1951, 0x0813579F);
        } else if (partStateBit(part, 25)) {
            primOption(draw, 1948, 1952, 0x34F917A0);
        } else {
            primDefault(draw, 1948);
        }
        draw.mPassWord = ((static_cast<u32>(sort) | (mBatchKey & 0xFFFu)) << 5) | pass;
    }

    if (!partStateBit(part, 12)) {
        primSceneFog(draw, 1);
        // The blend index is bits 5 to 15 of word 0. The remainder folds 17-33 onto 0-16, so index
        // 19 uses entry 2, option 1968. A zero entry leaves parameter 1201 untouched.
        const u32 blendIndex = ((part.words[0] >> 5) & 0x7FFu) % 17;
        if (const u32 value = kFogOption[blendIndex]; value != 0) {
            // The tag's upper 20 bits come from the mixed constant and its low 12 bits are the
            // option number: for 1967 the result is 0xBBD327AF.
            const u32 word = value == 1967 ? 0x08A9F7AFu : 0xDC2DD7B0u;
            primOption(draw, 1201, value, ((word ^ 0xB37ADFFFu) & ~0xFFFu) | value);
        }
    } else {
        primSceneFog(draw, 0);
    }
    applyBlendIndex(draw, part);
    primitiveShaderDefaults(draw);

    if (part.distortion != 0) {
        bindSceneSlot(draw, 792, 51, 0x377B6000u, true);
        primOption(draw, 1958, 1959, 0xDD3137A7);
        // Word 7 of the colour block carries the distortion strength. The block can be null when
        // it is too small or memory ran out, and the part is then drawn without these values.
        if (colour != nullptr)
            colour[7] = static_cast<f32>(part.distortion);
    } else {
        draw.setParameter(792, 0, 0);
        primDefault(draw, 1958);
    }
    instanceOption(draw, mInstance[0]);
    // Words 4 to 6 were not written by writeColourBlock; they are the copied values of the current
    // block, scaled in the part's own copy.
    if (colour != nullptr)
        for (u32 c = 4; c < 7; ++c)
            colour[c] *= part.lightScale;
    skyOption(draw);
    cullOption(draw, part, material);

    primRecordPartDraw(draw, record);
    draw.endRepeat();
    // The option was set for this part alone, so it goes back to its default before the next one.
    if (option1459)
        primDefault(draw, 1459);
    draw.mPriorityWord = (draw.mPriorityWord & ~31u) | 24u;
}

// Draws one part in a depth-only view: position data, material and sort byte, with no colour, fog
// or blend setup. The sort byte goes in at bit 5 here, not at bit 14 as in drawLitPart.
void cPrim::drawDepthPart(cDraw* context, const PrimPartDraw& part) {
    cDraw& draw = *context;
    if (mpGeometry == nullptr)
        return;
    primDefault(draw, 1244);
    primObjectBlock(draw, part.world);
    primDefault(draw, 1518);
    const u8* record = mpGeometry->partRecord(part.part);
    // Parts whose topology byte has its top bit set are left out of depth-only views.
    if (record == nullptr || (record[Rec::kTopologyByte] & 0x80u) != 0)
        return;
    nDraw::Material* material =
        mpGeometry->materialOf((Rec::word(record, Rec::kMaterialWord) >> 12) & 0xFFFu);
    draw.beginRepeat(material);
    primDefault(draw, 1374);
    if (draw.param(853).value != 0)
        draw.setParameter(853, 0, 0);
    bindPartStream(draw, *mpGeometry, record);
    // The sort value is read by the key alone, so it may be set before the primitive opens.
    draw.mPassWord = (u32{record[Rec::kSortByte]} << 5) | (draw.mPassWord & 31u);
    primRecordPartDraw(draw, record);
    draw.endRepeat();
}

void cPrim::beginView(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup,
                      const PrimCamera& camera, u32 effectValue) {
    const Vector3 eye{camera.eye[0], camera.eye[1], camera.eye[2]};
    const Vector3 target{camera.target[0], camera.target[1], camera.target[2]};
    const Vector3 up{camera.up[0], camera.up[1], camera.up[2]};
    mOwnView = makeLookAtRH(eye, target, up);
    // The field of view is given in degrees and converted to radians; the aspect ratio is fixed at
    // 1.
    mOwnProjection = makePerspectiveFovRH(camera.nearPlane, camera.farPlane,
                                          camera.fovDegrees * std::numbers::pi_v<f32> / 180.0f, 1.0f);
    // Taken before any drawEffect2D call, since each of those replaces the context's view,
    // projection and viewport. restoreView puts these copies back, so the order is beginView, the
    // elements, restoreView.
    mSavedView = *context->getViewMatrix();
    mSavedProjection = *context->getProjectionMatrix();
    std::copy(context->mTarget.viewport, context->mTarget.viewport + 4, mSavedViewport);
    // 0x7FFF makes drawEffectPart build the sort word without this value; smaller values become
    // the sort order themselves.
    mEffectValue = effectValue;
    const u32 none[3] = {0, 0, 0};
    beginModel(context, source, sphere, lightGroup, 0, none);
    mDepthBias = 0;
}

u32 cPrim::drawEffect2D(cDraw* context, const s32 rectangle[4], const PrimPartDraw& part, bool clearDepth) {
    cDraw& draw = *context;
    // Set for each element, because every one brings its own rectangle as the viewport.
    draw.setViewProjection(&mOwnView, &mOwnProjection, rectangle, 100.0f);
    // The scissor follows the rectangle, and the target is flagged as changed just when the two
    // differ. The half-size copy uses integer division, so 101 becomes 50.
    if (!std::equal(rectangle, rectangle + 4, draw.mTarget.scissor)) {
        for (u32 i = 0; i < 4; ++i) {
            draw.mTarget.scissor[i] = rectangle[i];
            draw.mTarget.halfScissor[i] = rectangle[i] / 2;
        }
        draw.mTarget.flags |= kTargetChanged;
    }
    // The request reaches drawEffectPart through this member and is withdrawn afterwards, so it
    // holds for a single element.
    mClearEffectDepth = clearDepth;
    drawEffectPart(context, part);
    mClearEffectDepth = false;
    return 0;
}

u32 cPrim::restoreView(cDraw* context) {
    context->setViewProjection(&mSavedView, &mSavedProjection, mSavedViewport, 100.0f);
    return 0;
}

void cPrim::drawEffectPart(cDraw* context, const PrimPartDraw& part) {
    cDraw& draw = *context;
    if (mpGeometry == nullptr)
        return;
    const bool clearDepth = mClearEffectDepth;
    const u32 v = mEffectValue;
    primDefault(draw, 1653, 0x7AACD678);
    primDefault(draw, 1244, 0xD3D374DD);
    primObjectBlock(draw, part.world);
    // Bound for every element, as beginModel skips the index buffer when the model is the same as
    // before.
    draw.setIndexBuffer(mpGeometry->indexBuffer());
    draw.mPriorityWord = (draw.mPriorityWord & ~31u) | 22u;
    const u8* record = mpGeometry->partRecord(part.part);
    if (record == nullptr)
        return;
    nDraw::Material* material =
        mpGeometry->materialOf((Rec::word(record, Rec::kMaterialWord) >> 12) & 0xFFFu);
    primDefault(draw, 1374);
    if (draw.param(853).value != 0)
        draw.setParameter(853, 0, 0);
    draw.setTransparency(static_cast<f32>(part.colour[3]) / 255.0f);
    draw.beginRepeat(material);
    primDefault(draw, 1244);
    writeColourBlock(draw, part, false);
    // Effect elements have no distortion: the texture parameter is emptied whatever the part asks
    // for.
    draw.setParameter(792, 0, 0);
    bindPartStream(draw, *mpGeometry, record);
    const bool option1459 = partStateBit(part, 29) || partStateBit(part, 30) || mInstance[0] != 0;
    if (option1459) {
        primOption(draw, 1459, 1969, 0xB09D07B1);
        primDefault(draw, 1948);
        primDefault(draw, 1958);
    }

    // Unless the value is 0x7FFF, its complement fills bits 17 to 31 of the sort word, so larger
    // values give smaller words: 0 gives 0xFFFE0000 and 5 gives 0xFFF40000 before the lower bits
    // are added.
    const u32 m = std::min<u32>(v, 0x7FFF);
    const u32 byDepth = static_cast<u32>(partDepth(draw, part.world, 1));
    const u32 batch = mBatchKey & 0xFFFu;
    const u32 pass = draw.mPassWord & 31u;
    const bool transparent =
        part.colour[3] < 255 || mInstance[0] != 0 || partStateBit(part, 29) || partStateBit(part, 30);
    auto depthRule = [&]() {
        return ((((0u - byDepth * 4096u - 4096u) | batch) & 0xFFFFu) + 0x100000u) << 5;
    };
    u32 word;
    u32 depthState;
    if (transparent) {
        word = v == 0x7FFF ? depthRule() | pass : ((0u - 1u - m) << 17) | pass | 0x200u;
        depthState = 421;
    } else if (pass == 12) {
        // Both constants have 12 in their low five bits, so the pass number survives in either
        // form.
        word = v == 0x7FFF ? 0x180000Cu : ((0u - 1u - m) << 17) | 0x18Cu;
        depthState = 419;
    } else if (pass == 14) {
        // Seven bits of the sort byte are used, on top of 0x700: byte 3 gives 0x1C0C00E.
        word = v == 0x7FFF ? (((u32{record[Rec::kSortByte]} & 0x7Fu) + 0x700u) << 14) | 14u
                           : ((0u - 1u - m) << 17) | 0x1CEu;
        depthState = 421;
    } else if (pass == 16) {
        word = v == 0x7FFF ? depthRule() | pass : ((0u - 1u - m) << 17) | 0x210u;
        depthState = 421;
    } else {
        word = v == 0x7FFF ? pass | 0x1600000u : ((0u - 1u - m) << 17) | pass | 0x160u;
        depthState = 419;
    }
    draw.mPassWord = word;
    primDepthState(draw, depthState);
    // The clear comes after the element's view and scissor are set and before its draw, so the
    // element is not tested against depth left by earlier drawing. The colour argument has no
    // effect, as just depth and stencil are asked for.
    if (clearDepth) {
        const f32 zero[4] = {};
        draw.clear(kClearDepth | kClearStencil, zero, 1.0f, 0);
    }
    instanceOption(draw, mInstance[0]);
    skyOption(draw);
    // Fog is off for effect elements, whatever bit 12 of the part says.
    primSceneFog(draw, 0);
    applyBlendIndex(draw, part);
    primitiveShaderDefaults(draw);
    cullOption(draw, part, material);
    primRecordPartDraw(draw, record);
    draw.endRepeat();
    if (option1459)
        primDefault(draw, 1459);
    draw.mPriorityWord = (draw.mPriorityWord & ~31u) | 24u;
}
