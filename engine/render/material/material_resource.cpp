/*
 * Loads a material file into memory, checks it against the installed shader package and builds its
 * textures and materials. load reads the image, has checkImage prove its offsets, counts and
 * classes, then fills the texture slots and makes an empty material slot for each block. postLoad
 * runs after that and has makeMaterial fill those slots, resolving the file's parameter handles
 * through the frame source. The later steps read the image without repeating the bounds checks, so
 * nothing may use it before checkImage has accepted it. The image stays allocated until unload,
 * because name lookups still read it and unload is what releases every slot.
 */
#include "engine/render/material/material_resource.h"

#include "engine/render/material/material_local.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

DV_DEFINE_CLASS(rMaterial)

using namespace MrlLayout;

namespace {

// Copying the bytes lets a word be read at any alignment and without aliasing trouble; the value
// is taken in the machine's own byte order.
u32 readMrlWord(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

f32 readMrlFloat(const u8* at) {
    f32 value;
    std::memcpy(&value, at, 4);
    return value;
}

// The walk starts at dti itself, so a class counts as derived from itself. A null dti gives false,
// which lets callers pass a failed id lookup straight in.
bool derivesFrom(const DvDTI* dti, const DvDTI* base) {
    for (; dti != nullptr; dti = dti->parent())
        if (dti == base)
            return true;
    return false;
}

// Where no shader system hands one out: a null material of our own, made once and kept.
nDraw::Material* fallbackNullMaterial() {
    // The static is initialised on the first call only and the pointer is never deleted, so
    // whoever receives it can keep it until the program ends.
    static nDraw::MaterialNull* instance = new nDraw::MaterialNull();
    return instance;
}

} // namespace

// The frame source's null material wins when it has one. The caller gets a plain pointer with no
// reference added here.
nDraw::Material* defaultMaterial() {
    if (nDraw::Material* null = drawFrameSource()->nullMaterial())
        return null;
    return fallbackNullMaterial();
}

// Writes a ramp as two halves of n = width / 2 texels: the sample at i, then the difference to the
// next sample, so out[i] + t * out[n + i] interpolates between them. With width 8, kind 1, from 0
// and to 1, the first half is 0, 0.25, 0.5, 0.75 and the second is 0.25 four times. An odd width
// leaves its last texel zero.
void buildMaterialRamp(u32 kind, u32 width, f32 from, f32 to, f32 parameter, const u16 curvePos[8],
                       const u16 curveVal[8], f32* out) {
    std::fill(out, out + width, 0.0f);
    const u32 n = width / 2;
    // Widths 0 and 1 have no pair of halves; returning here also keeps the step below from
    // dividing by zero.
    if (n == 0)
        return;
    HermiteCurve curve;
    for (u32 k = 0; k < 8; ++k) {
        curve.pos[k] = static_cast<f32>(curvePos[k]) / 65535.0f;
        curve.val[k] = static_cast<f32>(curveVal[k]) / 65535.0f;
    }
    const f32 step = 1.0f / static_cast<f32>(n);
    // One sample more than n is needed, since the last difference reaches to the end of the ramp.
    std::vector<f32> value(n + 1);
    f32 s = 0.0f;
    for (u32 i = 0; i <= n; ++i) {
        f32 v = 0.0f;
        switch (kind) {
        case 0:
            v = std::clamp(parameter, 0.0f, 1.0f);
            break;
        case 1:
            // s is a running sum and may end slightly off 1 through rounding; the clamp keeps that
            // out of the result.
            v = std::clamp(s, 0.0f, 1.0f);
            break;
        case 2:
        case 3:
            // Both kinds give the same power curve: a parameter of 2 turns s = 0.5 into 0.25.
            v = std::clamp(std::pow(s, parameter), 0.0f, 1.0f);
            break;
        case 4:
            // Falls from 1 at s = 0 to the parameter at s = 1, with most of the drop near the
            // start. For a parameter of 0.2, s = 0.5 gives 0.2 + 0.8 * 0.03125 = 0.225.
            v = std::clamp(parameter + (1.0f - parameter) * std::pow(1.0f - s, 5.0f), 0.0f, 1.0f);
            break;
        case 5:
            // Unlike the other kinds, the curve's result is not clamped here.
            v = curve.evaluate(s);
            break;
        default:
            break;
        }
        // v blends the two ends, so from may be larger than to for a falling ramp. An unlisted
        // kind keeps v at 0 and gives a flat ramp of from.
        value[i] = from + (to - from) * v;
        s += step;
    }
    for (u32 i = 0; i < n; ++i) {
        out[i] = value[i];
        out[n + i] = value[i + 1] - value[i];
    }
}

rMaterial::rMaterial() {
    mAttr = 16;
}

rMaterial::~rMaterial() {
    unload();
}

// Does no bounds check: the header words may be read only once the image is known to hold
// kHeaderBytes.
u32 rMaterial::word(u32 at) const {
    return readMrlWord(mpImage + at);
}

// Returns null when the image is accepted, otherwise the reason, which load logs. The order
// matters, as each test reads only what earlier ones have shown to be inside the image.
const char* rMaterial::checkImage() const {
    const u64 size = mImageSize;
    if (size < kHeaderBytes)
        return "shorter than its header";
    if (word(0) != kMagic || word(4) != kVersion)
        return "not an \"mrl\" of version 32";
    // Materials refer to shader parameters by handles into a package, so the file must have been
    // made for the one installed.
    if (word(kPackageVersion) != drawFrameSource()->packageVersion())
        return "made for another shader package";
    const u32 materials = word(kMaterialCount);
    const u32 textures = word(kTextureCount);
    const u32 textureTable = word(kTextureTable);
    const u32 materialTable = word(kMaterialTable);
    // Offset 0 stands for no table and is accepted only with a count of 0. The sum is done in 64
    // bits, so a large offset cannot wrap round and appear to fit.
    if (textures > 0 && (textureTable == 0 || textureTable + u64{textures} * kTextureEntryBytes > size))
        return "the texture table leaves the file";
    if (materials > 0 && (materialTable == 0 || materialTable + u64{materials} * kMaterialBlockBytes > size))
        return "the material table leaves the file";
    for (u32 t = 0; t < textures; ++t) {
        const u8* entry = mpImage + textureTable + t * kTextureEntryBytes;
        const u32 classId = readMrlWord(entry + kTextureClass);
        // A class id marks an entry that names a resource by path; 0 marks a ramp generated from
        // the values in the entry itself.
        if (classId != 0) {
            if (!derivesFrom(DvDTI::findById(classId), &cResource::sDTI))
                return "a texture of an unknown resource class";
            // load copies the whole field and passes it on as a C string, so the terminator has to
            // lie within it.
            if (std::memchr(entry + kTexturePath, 0, kPathBytes) == nullptr)
                return "a texture path without its end";
            continue;
        }
        const u32 width = readMrlWord(entry + kRampWidth);
        const u32 levels = readMrlWord(entry + kRampLevels);
        // These limits bound the level loop and the texel buffer in load, and hold the kind to
        // those buildMaterialRamp handles.
        if (readMrlWord(entry + kRampKind) > 5 || width == 0 || width > kMaxRampWidth || levels == 0 ||
            levels > kMaxRampLevels)
            return "a ramp texture of no known kind or size";
    }
    for (u32 m = 0; m < materials; ++m) {
        const u8* block = mpImage + materialTable + m * kMaterialBlockBytes;
        // makeMaterial creates the object from this class id without testing the lookup again, so
        // an unknown id has to be stopped here.
        if (!derivesFrom(DvDTI::findById(readMrlWord(block + kClassId)), &nDraw::Material::sDTI))
            return "a material of an unknown class";
        const u32 entries = readMrlWord(block + kEntries);
        const u32 dataSize = readMrlWord(block + kDataSize);
        const u32 count = readMrlWord(block + kCountWord) & 0xFFFu;
        // A material without parameters may leave its table offset at 0; one with entries or data
        // may not.
        if (count > 0 || dataSize > 0) {
            if (entries == 0 || entries + u64{dataSize} > size)
                return "a parameter table leaves the file";
            // The entries sit at the start of the parameter data, so they have to fit in its size.
            if (u64{count} * kEntryBytes > dataSize)
                return "a parameter table larger than its data";
            if (count > nDraw::MaterialCount::kMaxEntries)
                return "more than 511 parameter entries";
        }
        for (u32 e = 0; e < count; ++e) {
            const u8* at = mpImage + entries + e * kEntryBytes;
            const u32 kind = readMrlWord(at) & 0xFu;
            const u32 word1 = readMrlWord(at + 4);
            // Texture numbers count from 1, and 0 asks for the parameter's default. With three
            // textures, 3 is the last one accepted.
            if (kind == nDraw::MaterialParamKind::kTexture && word1 > textures)
                return "a texture number beyond the texture table";
            if (kind == nDraw::MaterialParamKind::kConstant && word1 != 0) {
                const u32 handle = drawFrameSource()->findParameter(readMrlWord(at + 8));
                // The size of a value block comes from the installed package, not from the file.
                // For 8 declared words, 32 bytes are needed: in 128 bytes of data offset 96 is
                // accepted and 112 is refused.
                const u64 need = u64{materialdetail::declaredWords(handle)} * 4;
                if (word1 % 16 != 0 || word1 >= dataSize || word1 + need > dataSize)
                    return "a value block leaves its parameter data";
            }
        }
        if (const u32 animation = readMrlWord(block + kAnimation); animation != 0) {
            nDraw::MaterialAnimationSource source;
            source.data = mpImage + animation;
            // An offset past the end gives size 0 instead of a wrapped difference.
            source.size = animation < size ? static_cast<u32>(size - animation) : 0;
            if (!nDraw::Animation::check(source, mPath))
                return "an animation block leaves the file";
        }
    }
    return nullptr;
}

// Reads from the stream's current position to its end. Whatever was loaded before is dropped
// first, and a failure leaves the object empty. The material slots stay null until postLoad.
bool rMaterial::load(DvStream* stream) {
    unload();
    if (stream == nullptr)
        return false;
    const u32 start = stream->tell();
    const u32 total = stream->getSize();
    const u32 size = total > start ? total - start : 0;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    // Asking for at least 16 bytes gives an empty stream a real buffer too, so it reaches
    // checkImage and is refused there with a logged reason.
    mpImage = static_cast<u8*>(allocator->allocate(std::max<u32>(size, 16), 16));
    if (mpImage == nullptr)
        return false;
    // checkImage measures against this size, so it has to be set before the check runs.
    mImageSize = size;
    if (size > 0 && stream->read(mpImage, size) != size) {
        unload();
        return false;
    }
    if (const char* why = checkImage()) {
        PORT_LOG_WARNING("render", "material file %s refused: %s", mPath, why);
        unload();
        return false;
    }
    mMaterialCount = word(kMaterialCount);
    mTextureCount = word(kTextureCount);
    if (mTextureCount > 0) {
        mpTextures = static_cast<TextureSlot*>(allocator->allocate(mTextureCount * sizeof(TextureSlot), 16));
        if (mpTextures == nullptr) {
            unload();
            return false;
        }
        // unload releases any pointer it finds in a slot, so the slots must be cleared before a
        // later step can fail.
        std::fill(mpTextures, mpTextures + mTextureCount, TextureSlot{});
    }
    const u8* table = mpImage + word(kTextureTable);
    for (u32 t = 0; t < mTextureCount; ++t) {
        const u8* entry = table + t * kTextureEntryBytes;
        if (const u32 classId = readMrlWord(entry + kTextureClass); classId != 0) {
            // Without a resource manager the slot stays empty and textureOf gives null for it; the
            // file still loads.
            if (sResource* resources = sResource::mpInstance) {
                char path[kPathBytes];
                std::memcpy(path, entry + kTexturePath, kPathBytes);
                mpTextures[t].mpResource = resources->create(DvDTI::findById(classId), path, 0x01);
            }
            continue;
        }
        const u32 width = readMrlWord(entry + kRampWidth);
        const u32 levels = readMrlWord(entry + kRampLevels);
        const u32 format = readMrlWord(entry + kRampFormat);
        u64 bytes = 0;
        for (u32 level = 0; level < levels; ++level) {
            // Adds up the bytes of every level, counting at least one row for each.
            const nDraw::SurfaceInfo info = nDraw::Texture::getSurfaceInfo(width, 1, level, format);
            bytes += u64{info.rowSize} * std::max<u32>(info.rowCount, 1);
        }
        // buildMaterialRamp writes width floats, so the buffer holds at least that many however
        // small the levels are. Bytes are rounded up to whole floats: 10 bytes take 3. Whatever
        // the ramp does not write stays zero.
        std::vector<f32> texels((std::max<u64>(bytes, u64{width} * 4) + 3) / 4, 0.0f);
        // Only this format is filled with a ramp; a texture of another format is created from
        // zeros.
        if (format == kRampFloatFormat) {
            u16 positions[8], values[8];
            std::memcpy(positions, entry + kRampCurvePos, 16);
            std::memcpy(values, entry + kRampCurveVal, 16);
            buildMaterialRamp(readMrlWord(entry + kRampKind), width, readMrlFloat(entry + kRampFrom),
                              readMrlFloat(entry + kRampTo), readMrlFloat(entry + kRampParameter), positions,
                              values, texels.data());
        }
        mpTextures[t].mpGenerated =
            new nDraw::Texture(width, levels, 1, format, 0, 0, nullptr, texels.data());
    }
    if (mMaterialCount > 0) {
        mpMaterials = static_cast<nDraw::Material**>(allocator->allocate(mMaterialCount * sizeof(void*), 16));
        if (mpMaterials == nullptr) {
            unload();
            return false;
        }
        // Null marks a material not yet made, which getMaterial, findMaterial and unload all rely
        // on.
        std::fill(mpMaterials, mpMaterials + mMaterialCount, nullptr);
    }
    return true;
}

// Takes the file's 1-based number and gives null for 0 or a number past the table. A resource that
// is not an rTexture falls through to mpGenerated, which load leaves null for such slots. No
// reference is added here.
nDraw::Texture* rMaterial::textureOf(u32 number) const {
    if (number == 0 || number > mTextureCount || mpTextures == nullptr)
        return nullptr;
    const TextureSlot& slot = mpTextures[number - 1];
    if (slot.mpResource != nullptr && slot.mpResource->isKindOf(&rTexture::sDTI))
        return static_cast<rTexture*>(slot.mpResource)->getTexture();
    return slot.mpGenerated;
}

bool rMaterial::makeMaterial(u32 index) {
    using namespace materialdetail;
    namespace Kind = nDraw::MaterialParamKind;
    // Everything that can be refused from the file's data is resolved before the object exists,
    // and the slot is written last, so a refused material leaves its slot null. The animation is
    // built after the parameter loop, so only the failures after it have to release it.
    DrawFrameSource* shaders = drawFrameSource();
    const u8* block = mpImage + word(kMaterialTable) + index * kMaterialBlockBytes;
    auto refuse = [&](const char* why) {
        PORT_LOG_WARNING("render", "material file %s: material %u refused: %s", mPath, index, why);
        return false;
    };
    // Handles stored in the file are looked up again in the installed package; 0 means it has no
    // such parameter.
    const u32 blend = shaders->findParameter(readMrlWord(block + kBlend));
    const u32 depthStencil = shaders->findParameter(readMrlWord(block + kDepthStencil));
    const u32 rasterizer = shaders->findParameter(readMrlWord(block + kRasterizer));
    if (blend == 0 || depthStencil == 0 || rasterizer == 0)
        return refuse("an unknown render-state handle");
    // This has to come before stateOfKind, which treats the slot's value as a pointer to a
    // resource object.
    for (u32 handle : {blend, depthStencil, rasterizer})
        if (!shaders->holdsResource(handle & 0xFFFu))
            return refuse("a render-state handle naming no state object");
    // A slot holding another kind of state would be read as its own kind when drawn.
    auto stateOfKind = [&](u32 handle, const DvDTI* kind) {
        // An empty default passes and leaves the material with a null state pointer.
        const auto* state = reinterpret_cast<const nDraw::Resource*>(defaultValue(handle));
        return state == nullptr || state->isKindOf(kind);
    };
    if (!stateOfKind(blend, &nDraw::BlendState::sDTI))
        return refuse("its blend-state slot names another kind of state object");
    if (!stateOfKind(depthStencil, &nDraw::DepthStencilState::sDTI))
        return refuse("its depth-stencil-state slot names another kind of state object");
    if (!stateOfKind(rasterizer, &nDraw::RasterizerState::sDTI))
        return refuse("its rasterizer-state slot names another kind of state object");

    // Count word: bits 0-11 entry count, 23-30 id, 31 fog. State word: bits 8-15 reference, 20
    // alpha test, 21-23 compare, 24-28 pass, 29-30 stencil mode, 31 deferred transparent; bits 0-7
    // go into the flags unchanged.
    const u32 countWord = readMrlWord(block + kCountWord);
    const u32 stateWord = readMrlWord(block + kStateWord);
    const u32 count = countWord & 0xFFFu;
    const u32 entriesAt = readMrlWord(block + kEntries);
    const u32 dataSize = readMrlWord(block + kDataSize);
    const u8* entries = entriesAt != 0 ? mpImage + entriesAt : nullptr;
    std::vector<nDraw::MaterialParam> params(count);
    for (u32 e = 0; e < count; ++e) {
        const u8* at = entries + e * kEntryBytes;
        const u32 head = readMrlWord(at);
        const u32 word1 = readMrlWord(at + 4);
        const u32 own = shaders->findParameter(readMrlWord(at + 8));
        if (own == 0)
            return refuse("an unknown parameter handle");
        nDraw::MaterialParam& param = params[e];
        // The parameter's index in the installed package replaces the file's top 12 bits, and the
        // low 20, with the kind, are kept. Index 0x012 and head 0xABC00053 give 0x01200053.
        param.head = ((own & 0xFFFu) << 20) | (head & 0xFFFFFu);
        switch (head & 0xFu) {
        case Kind::kShared:
        case Kind::kTarget: {
            const u32 sourceHandle = shaders->findParameter(word1);
            if (sourceHandle == 0)
                return refuse("an unknown source parameter");
            param.value = defaultValue(sourceHandle);
            // The upper 20 bits hold the two name hashes xored, the lower 12 the source's index.
            // Source 0xAAAAA007 with own 0x55555009 gives 0xFFFFF007; when both hashes are equal
            // only the index remains.
            param.tag = ((sourceHandle ^ own) & 0xFFFFF000u) | (sourceHandle & 0xFFFu);
            break;
        }
        case Kind::kConstant:
            // The offset counts from the start of the entry table, not of the image; 0 means no
            // value block.
            param.value = word1 != 0 ? reinterpret_cast<uintptr_t>(entries + word1) : 0;
            param.tag = 0;
            break;
        case Kind::kState: {
            const u32 sourceHandle = shaders->findParameter(word1);
            if (sourceHandle == 0)
                return refuse("an unknown state parameter");
            if (!shaders->holdsResource(sourceHandle & 0xFFFu))
                return refuse("a state entry naming a parameter that holds no state object");
            const ShaderParamSlot slot = defaultSlot(sourceHandle);
            param.value = slot.value;
            param.tag = slot.tag;
            break;
        }
        case Kind::kTexture:
            if (word1 == 0) {
                // A non-zero default is about to be used as a texture, so it must be a resource.
                // An empty default is allowed.
                if (defaultValue(own) != 0 && !shaders->holdsResource(own & 0xFFFu))
                    return refuse("a texture entry whose parameter's default is no texture");
                const ShaderParamSlot slot = defaultSlot(own);
                param.value = slot.value;
                param.tag = slot.tag;
            } else if (nDraw::Texture* texture = textureOf(word1)) {
                param.value = reinterpret_cast<uintptr_t>(texture);
                param.tag = (own & 0xFFFFF000u) | texture->mCRC;
            }
            // A number whose slot yields no texture does not refuse the material; the entry keeps
            // the value and tag the vector gave it.
            break;
        default:
            // Kinds 5-15 mean nothing here; setParameters drops them.
            param.value = word1;
            param.tag = readMrlWord(at + 8);
            break;
        }
    }

    nDraw::Animation* animation = nullptr;
    if (const u32 animationAt = readMrlWord(block + kAnimation); animationAt != 0) {
        nDraw::MaterialAnimationSource source;
        source.data = mpImage + animationAt;
        source.size = mImageSize - animationAt;
        // The callbacks are plain function pointers and cannot capture, so this object reaches the
        // texture lookup through user.
        source.user = this;
        source.resolveHandle = [](void*, u32 handle) { return drawFrameSource()->findParameter(handle); };
        // Generated textures are given to keys as they are to parameter entries.
        source.texture = [](void* user, u32 number) {
            return static_cast<rMaterial*>(user)->textureOf(number);
        };
        animation = nDraw::Animation::build(source, mPath);
        if (animation == nullptr)
            return refuse("its animation block could not be copied");
    }

    // The lookup cannot fail here because checkImage accepted the same class id, but the instance
    // may still be null; deleting null does nothing, so one branch covers both failures.
    DvObject* object = DvDTI::findById(readMrlWord(block + kClassId))->newInstance();
    if (object == nullptr || !object->isKindOf(&nDraw::Material::sDTI)) {
        delete object;
        if (animation != nullptr)
            animation->release();
        return refuse("its class makes no material");
    }
    auto* material = static_cast<nDraw::Material*>(object);
    using namespace nDraw::MaterialFlag;
    // Just these three flags survive from the newly made object; all others are set from the file.
    u32 flags = material->mFlags & (kFixedAlphaUsable | kAdditive | kShadowSkip);
    const bool alphaTest = (stateWord & (1u << 20)) != 0;
    if (alphaTest)
        flags |= kAlphaTest;
    // Without alpha test the compare field is 7 whatever the file holds. State word 0x00B08005
    // gives alpha test on, compare 5 and reference 128; 0x00A08005 has bit 20 clear and gives
    // compare 7.
    flags |= (alphaTest ? (stateWord >> 21) & 7u : 7u) << kCompareShift;
    flags |= ((stateWord >> 8) & 0xFFu) << kReferenceShift;
    flags |= stateWord & 0xFFu;
    flags |= ((stateWord >> 24) & 31u) << kPassShift;
    flags |= ((stateWord >> 29) & 3u) << kStencilModeShift;
    if ((countWord & 0x80000000u) != 0)
        flags |= kFog;
    material->mFlags = flags;
    using namespace nDraw::MaterialCount;
    // Replaces the id and the deferred-transparent bit and leaves the other count bits as they
    // were.
    material->mCounts = (material->mCounts & ~(kIdMask | kDeferredTransparent)) |
                        (((countWord >> 23) & 0xFFu) << kIdShift) |
                        ((stateWord & 0x80000000u) != 0 ? kDeferredTransparent : 0);
    // The casts here rest on the kind checks made at the top for the same three handles.
    material->mpDepthStencilState = reinterpret_cast<nDraw::DepthStencilState*>(defaultValue(depthStencil));
    material->mpBlendState = reinterpret_cast<nDraw::BlendState*>(defaultValue(blend));
    material->mBlendHandle = blend;
    material->mpRasterizerState = reinterpret_cast<nDraw::RasterizerState*>(defaultValue(rasterizer));
    for (u32 c = 0; c < 4; ++c)
        material->mBlendFactor[c] = readMrlFloat(block + kBlendFactor + 4 * c);
    if (!material->setParameters(params.data(), count, entries, entries != nullptr ? dataSize : 0, true,
                                 mPath)) {
        material->release();
        if (animation != nullptr)
            animation->release();
        return refuse("its parameter table could not be made");
    }
    if (animation != nullptr) {
        material->setAnimation(animation);
        // Gives up the reference held since build, now that the material has been handed the
        // animation.
        animation->release();
    }
    // The slot takes over the material's creation reference, which unload releases.
    mpMaterials[index] = material;
    return true;
}

// Needs a successful load first. It stops at the first refused material; those already made stay
// in their slots until unload.
bool rMaterial::postLoad() {
    if (mpImage == nullptr)
        return false;
    for (u32 i = 0; i < mMaterialCount; ++i)
        if (!makeMaterial(i))
            return false;
    return true;
}

// Can be called at any stage, including after a load that failed halfway or twice in a row,
// because null arrays and slots are skipped. The counts are cleared last since the loops need
// them.
void rMaterial::unload() {
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpTextures != nullptr) {
        for (u32 t = 0; t < mTextureCount; ++t) {
            if (mpTextures[t].mpResource != nullptr)
                cResource::release(mpTextures[t].mpResource);
            if (mpTextures[t].mpGenerated != nullptr)
                mpTextures[t].mpGenerated->release();
        }
        allocator->free(mpTextures);
        mpTextures = nullptr;
    }
    if (mpMaterials != nullptr) {
        for (u32 m = 0; m < mMaterialCount; ++m)
            if (mpMaterials[m] != nullptr)
                mpMaterials[m]->release();
        allocator->free(mpMaterials);
        mpMaterials = nullptr;
    }
    if (mpImage != nullptr)
        allocator->free(mpImage);
    mpImage = nullptr;
    mImageSize = 0;
    mMaterialCount = mTextureCount = 0;
}

// Gives null for an index out of range or a material not made, where findMaterial falls back to
// the default. No reference is added.
nDraw::Material* rMaterial::getMaterial(u32 index) {
    return mpMaterials != nullptr && index < mMaterialCount ? mpMaterials[index] : nullptr;
}

nDraw::Material* rMaterial::findMaterial(const char* name) {
    if (mpMaterials != nullptr && name != nullptr) {
        // Only hashes are compared, and the first made material in file order that matches is
        // returned. The hashes are read from the image, so it must still be loaded.
        const u32 crc = crc32Update(name, 0xFFFFFFFFu);
        const u8* table = mpImage + word(kMaterialTable);
        for (u32 m = 0; m < mMaterialCount; ++m)
            if (mpMaterials[m] != nullptr && readMrlWord(table + m * kMaterialBlockBytes + kNameCrc) == crc)
                return mpMaterials[m];
    }
    return defaultMaterial();
}

// Counts the file's materials, including any whose slot is still null.
u32 rMaterial::getMaterialCount() {
    return mMaterialCount;
}

u32 rMaterial::getTextureCount() {
    return mTextureCount;
}
