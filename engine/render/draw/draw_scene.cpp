/*
 * Builds the full set of textures a scene draws into and a per-pass table saying which of them
 * each pass binds and which holds its result. Construction runs in two steps: the first picks
 * formats and flags from the attributes and the device's capability masks and creates the
 * textures, the second fills the table from whichever textures exist. The getters then only look
 * up that table, adding views and flags on request. The texture fields own references that the
 * destructor gives back, while the pass table merely borrows the same pointers. Several settings
 * passed in, such as colour type and multisample mode, are rewritten during construction to match
 * what was really built.
 */
#include "engine/render/draw/draw_scene.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"

DV_DEFINE_CLASS(nDraw::Scene)

namespace nDraw {

namespace {

// Engine format codes the scene uses.
constexpr u32 kSceneFormatF16 = 2;
constexpr u32 kSceneFormatRGB10A2 = 6;
constexpr u32 kSceneFormatD24S8 = 15;
constexpr u32 kSceneFormatF16Packed = 38;
constexpr u32 kSceneFormatRGBA8 = 39;
constexpr u32 kSceneFormatRGBA8sRGB = 40;

// Usage types of the scene's targets.
constexpr u32 kSceneColourUsage = 2;
constexpr u32 kSceneDepthUsage = 5;

// mBlendTargetFormats bits.
constexpr u32 kSceneBlendableF16 = 0x2;
constexpr u32 kSceneBlendableRGB10A2 = 0x4;
constexpr u32 kSceneBlendableF16Packed = 0x8;

constexpr const char* kSceneOwner = "nDraw::Scene";

// The flag words the main targets of the HDR colour types carry.
constexpr u32 kSceneHDRMainFlags = 0x10D000;
constexpr u32 kSceneFloatMainFlags = 0x80000000u;
constexpr u32 kSceneZPrepassFlags = 0xD00000;
// The float main word and the HDR main word combined: 0x80000000 | 0x10D000.
constexpr u32 kSceneReductionFlags = 0x8010D000u;
constexpr u32 kSceneHDRTargetFlags = 0x211000;
constexpr u32 kSceneStencilViewFlags = 0x10000;

// What the scene reads of the device: none of it without a render system.
struct SceneDeviceFormats {
    bool gammaCorrectRead = false;
    u32 blendTargetFormats = 0;
    u32 msaaFloat16 = 0, csaaFloat16 = 0;
    u32 msaaRGBA8 = 0, csaaRGBA8 = 0;
    u32 msaaRGB10A2 = 0, csaaRGB10A2 = 0;
};

// With no render system every mask stays 0, so the later choices fall to their plainest form: no
// multisampling, colour type 2 dropped to 1 and RGBA8 instead of the blendable float formats.
SceneDeviceFormats readSceneDeviceFormats() {
    SceneDeviceFormats formats;
    if (const sRender* render = sRender::spInstance) {
        formats.gammaCorrectRead = render->mGammaCorrectRead;
        formats.blendTargetFormats = render->mBlendTargetFormats;
        formats.msaaFloat16 = render->mMsaaMaskFloat16;
        formats.csaaFloat16 = render->mCsaaMaskFloat16;
        formats.msaaRGBA8 = render->mMsaaMaskRGBA8;
        formats.csaaRGBA8 = render->mCsaaMaskRGBA8;
        formats.msaaRGB10A2 = render->mMsaaMaskRGB10A2;
        formats.csaaRGB10A2 = render->mCsaaMaskRGB10A2;
    }
    return formats;
}

// The misc flags of multisample mode `mode` on targets of `format`: mode << 8 when the device
// supports it, else 0. Modes 0-3 are read from the multisample mask (bits 0x1-0x8), 4-8 from the
// coverage mask (bits 0x1-0x10). The render system keeps no masks of format 38.
u32 sceneMultisampleFlags(const SceneDeviceFormats& device, u32 mode, u32 format) {
    // Both masks stay 0 for a format without a case, which makes every mode unsupported for it.
    u32 msaa = 0;
    u32 csaa = 0;
    switch (format) {
    case kSceneFormatF16:
        msaa = device.msaaFloat16;
        csaa = device.csaaFloat16;
        break;
    case kSceneFormatRGBA8:
    case kSceneFormatRGBA8sRGB:
        msaa = device.msaaRGBA8;
        csaa = device.csaaRGBA8;
        break;
    case kSceneFormatRGB10A2:
        msaa = device.msaaRGB10A2;
        csaa = device.csaaRGB10A2;
        break;
    default:
        break;
    }
    // Mode 2 tests multisample bit 0x4 and gives 0x200; mode 6 tests coverage bit 1 << 2 = 0x4 and
    // gives 0x600. Mode 0 yields 0 whether or not its bit is set, so a result of 0 means "not
    // multisampled" to the caller. Modes above 8 match neither range.
    bool supported = false;
    if (mode <= 3)
        supported = (msaa & (1u << mode)) != 0;
    else if (mode <= 8)
        supported = (csaa & (1u << (mode - 4))) != 0;
    return supported ? mode << 8 : 0;
}

Texture* sceneTarget(u32 width, u32 height, u32 format, u32 usage, u32 flags,
                     Texture* shareSource = nullptr) {
    return new (size_t{16}) Texture(width, height, 1, 1, format, usage, flags, shareSource, nullptr);
}

Texture* sceneSharedTarget(const char* owner, const char* name, u32 width, u32 height, u32 format, u32 usage,
                           u32 flags) {
    return new (size_t{16}) Texture(owner, name, width, height, 1, 1, format, usage, flags);
}

// One more reference on a texture another field already holds; null when it has none to give.
Texture* sceneExtraReference(Texture* texture) {
    // The destructor releases once per non-null field, so two fields may share a texture only if
    // each has its own reference. When tryAddRef refuses, the second field must stay null, or the
    // texture would be released once too often.
    return texture != nullptr && texture->tryAddRef() ? texture : nullptr;
}

// Gives the first view, or null for a missing texture, a missing view array or a view count of 0,
// so callers can pass table entries on without testing them.
RenderTargetView* sceneColourView(const Texture* texture) {
    if (texture == nullptr || texture->mpRenderTargetViews == nullptr || texture->mViewCount == 0)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

DepthStencilView* sceneDepthView(const Texture* texture) {
    if (texture == nullptr || texture->mpDepthStencilViews == nullptr || texture->mViewCount == 0)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

} // namespace

Scene::Scene() : Scene(0, 0, 1, 0, 0, 0.0f, 0, 1, 3, 0) {}

// The texture fields are not in the initialiser list, yet buildTargets, setPass and the destructor
// all test them for null. They therefore have to start out null, and so does any field added
// later. The multisample mode must be cleared before buildTargets, which reads it.
Scene::Scene(u32 width, u32 height, u32 colourType, u32 multisampleMode, u32 attributes, f32 hdrEmphasis,
             u32 clearColor, u32 lightAccumulationCount, u32 lightAccumulationFormat,
             u32 transparentLightingMode)
    : mAttributes(attributes), mHDREmphasis(hdrEmphasis), mClearColor(clearColor), mColorType(colourType),
      mMultisampleMode(multisampleMode), mLightAccumulationCount(lightAccumulationCount),
      mLightAccumulationFormat(lightAccumulationFormat), mTransparentLightingMode(transparentLightingMode),
      mReduction((attributes & kAttrReduction) != 0) {
    // Deferred lighting draws without multisampling.
    if ((attributes & kAttrDeferred) != 0)
        mMultisampleMode = 0;
    // A scene of no size (the factory's) has nothing to draw into: the device refuses empty targets.
    if (width != 0 && height != 0)
        buildTargets(width, height);
    // Has to follow buildTargets, because it copies the pointers created there. For a scene of no
    // size it finds no textures and leaves the table as it was.
    buildPassTables();
}

// Chooses the format of the light-accumulation targets and writes 3 back to the request when a
// float request ends in RGBA8. For request 1, count 2 and blend mask 0x2, the packed bit 0x8 is
// missing, the half-float bit is present, and the result is kSceneFormatF16 with the request
// unchanged. With mask 0 and colour type 1 the result is kSceneFormatRGBA8 and the request becomes
// 3.
u32 Scene::lightAccumulationFormat(u32* request, u32 count, u32 colourType, u32 blendTargetFormats) {
    const u32 B = blendTargetFormats;
    const bool packed10 = colourType == 2 && (B & kSceneBlendableRGB10A2) != 0;
    // What is left when neither float format blends.
    const auto fallback = [&]() {
        // The 10-bit format still counts as meeting the request, so the request is left alone here
        // and only the RGBA8 outcome changes it.
        if (packed10)
            return kSceneFormatRGB10A2;
        *request = 3;
        return kSceneFormatRGBA8;
    };
    const u32 q = *request;
    if (q == 1 || q == 2) {
        // A single target considers full half floats only; the packed float bit is not consulted,
        // even for request 1.
        if (count <= 1) {
            if ((B & kSceneBlendableF16) != 0)
                return kSceneFormatF16;
            *request = 3;
            return kSceneFormatRGBA8;
        }
        if (count == 2) {
            // Request 1 prefers the packed float format, request 2 full half floats.
            const u32 first = q == 1 ? kSceneBlendableF16Packed : kSceneBlendableF16;
            const u32 second = q == 1 ? kSceneBlendableF16 : kSceneBlendableF16Packed;
            const auto formatOf = [](u32 bit) {
                return bit == kSceneBlendableF16 ? kSceneFormatF16 : kSceneFormatF16Packed;
            };
            if ((B & first) != 0)
                return formatOf(first);
            if ((B & second) != 0)
                return formatOf(second);
            return fallback();
        }
        // Counts above 2 get a format but makeAccumulation creates no target for them, so the
        // request is kept as it is.
        return kSceneFormatRGBA8;
    }
    if (q == 0 || q == 3)
        return count == 2 && packed10 ? kSceneFormatRGB10A2 : kSceneFormatRGBA8;
    return kSceneFormatRGBA8;
}

// Creates the textures in dependency order: a texture that is passed as share source, or given an
// extra reference, has to exist before the one that uses it. Formats are settled first, since the
// multisample test depends on the final main format.
void Scene::buildTargets(u32 w, u32 h) {
    const SceneDeviceFormats device = readSceneDeviceFormats();
    // Half sizes round down: a width of 1281 gives 640.
    const u32 J = w / 2;
    const u32 K = h / 2;
    const u32 attributes = mAttributes;
    const bool deferred = (attributes & kAttrDeferred) != 0;

    // Formats and flags of the main (F, X) and post (P, Y) targets.
    const u32 f = device.gammaCorrectRead ? kSceneFormatRGBA8sRGB : kSceneFormatRGBA8;
    u32 F = f;
    u32 P = f;
    u32 X = 0;
    u32 Y = 0;
    if (mColorType == 1) {
        X = kSceneHDRMainFlags;
    } else if (mColorType == 2) {
        if ((device.blendTargetFormats & kSceneBlendableF16) != 0) {
            F = kSceneFormatF16;
        } else {
            F = f;
            // Lowering the colour type has effects further down: lightAccumulationFormat no longer
            // offers RGB10A2, and the HDR targets take the 8-bit format f with their extra flags
            // instead of F16.
            mColorType = 1;
        }
        P = (device.blendTargetFormats & kSceneBlendableRGB10A2) != 0 ? kSceneFormatRGB10A2 : f;
        X = kSceneHDRMainFlags;
    }
    // Overrides the formats and flags chosen above, so it must come after them. It is also the
    // only place where the post targets get flags of their own; otherwise Y stays 0.
    if ((attributes & kAttrFloatMain) != 0) {
        F = mColorType != 0 ? kSceneFormatF16 : f;
        P = f;
        X = Y = kSceneFloatMainFlags;
    }
    const u32 S = (attributes & kAttrScreenRelative) != 0 ? Texture::kFlagScreenRelative : 0;
    // Looks up the mask that belongs to F, so F must not change after this line. When the device
    // refuses the mode, the field is reset so that it reports what was built.
    const u32 M = sceneMultisampleFlags(device, mMultisampleMode, F);
    if (M == 0)
        mMultisampleMode = 0;

    mpZPrepassTarget =
        sceneSharedTarget("ZPrepass", "ZPrepass Dummy", w, h, F, kSceneColourUsage, M | kSceneZPrepassFlags);

    const auto makeDepthStencil = [&]() {
        if ((attributes & kAttrStencilView) != 0) {
            // The depth texture comes first because the stencil texture takes it as share source.
            mpDepthStencil =
                sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S | Texture::kFlagDepthColor);
            mpStencil = sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S + kSceneStencilViewFlags,
                                    mpDepthStencil);
        } else {
            mpDepthStencil = sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S);
        }
    };
    const auto makeMasks = [&]() {
        if ((attributes & kAttrLightMask) != 0)
            mpLightMask =
                sceneSharedTarget(kSceneOwner, "LightMask", w, h, kSceneFormatRGBA8, kSceneColourUsage, S);
        if ((attributes & kAttrAmbientMask) != 0)
            mpAmbientMask =
                sceneSharedTarget(kSceneOwner, "AmbientMask", w, h, kSceneFormatRGBA8, kSceneColourUsage, S);
    };

    if (M != 0) {
        // Only the main colour and main depth carry M. The main target and the depth-stencil are
        // separate single-sample textures, which the post passes and masks can use together.
        mpRTMainTarget = sceneTarget(w, h, F, kSceneColourUsage, S | M | X);
        mpMainDepth = sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S | M);
        // The masks are made before the post target here because mpLightMask is its share source.
        // Without kAttrLightMask that pointer is null, which is the same as naming no source.
        makeMasks();
        mpMainTarget = sceneTarget(w, h, F, kSceneColourUsage, S | X);
        mpRTPostTarget = sceneTarget(w, h, P, kSceneColourUsage, S | Y, mpLightMask);
        mpPostTarget = sceneTarget(w, h, P, kSceneColourUsage, S | Y, mpMainTarget);
        makeDepthStencil();
    } else {
        mpRTMainTarget = sceneTarget(w, h, F, kSceneColourUsage, S | X);
        mpRTPostTarget = sceneTarget(w, h, P, kSceneColourUsage, S | Y, mpRTMainTarget);
        mpMainTarget = sceneTarget(w, h, F, kSceneColourUsage, S | X);
        mpPostTarget = sceneTarget(w, h, P, kSceneColourUsage, S | Y, mpMainTarget);
        makeDepthStencil();
        // Without multisampling the main depth is the depth-stencil itself under a second
        // reference, so makeDepthStencil has to run first.
        mpMainDepth = sceneExtraReference(mpDepthStencil);
        makeMasks();
    }

    // One light-accumulation target for a count of 0 or 1, two for 2, none for more.
    const auto makeAccumulation = [&](const char* name0, const char* name1, Texture** first, Texture** second,
                                      u32 width, u32 height) {
        // The format call may rewrite mLightAccumulationFormat, and the transparent targets then
        // start from the rewritten request. They still get the same format: once the request is 3
        // because of a fallback, the next call returns RGBA8 again.
        const u32 L = lightAccumulationFormat(&mLightAccumulationFormat, mLightAccumulationCount, mColorType,
                                              device.blendTargetFormats);
        if (mLightAccumulationCount <= 2)
            *first = sceneSharedTarget(kSceneOwner, name0, width, height, L, kSceneColourUsage, S);
        if (mLightAccumulationCount == 2)
            *second = sceneSharedTarget(kSceneOwner, name1, width, height, L, kSceneColourUsage, S);
    };
    if (deferred) {
        mpGBuffer = sceneSharedTarget(kSceneOwner, "GBuffer", w, h, kSceneFormatRGBA8, kSceneColourUsage, S);
        makeAccumulation("LightAccumulation0", "LightAccumulation1", &mpLightAccumulation0,
                         &mpLightAccumulation1, w, h);
    }

    const auto makeReductionDepth = [&]() {
        mpReductionDepth =
            sceneSharedTarget("Reduction", "Depth", J, K, kSceneFormatD24S8, kSceneDepthUsage, S);
    };
    if (deferred && (attributes & kAttrTransparentDeferred) != 0) {
        // The accumulation targets must follow the size of the transparent G-buffer, since pass 9
        // binds them with the same depth texture as pass 8. Mode 2 works at full size with its own
        // depth; other modes use half size and the reduction depth.
        u32 tw = w;
        u32 th = h;
        if (mTransparentLightingMode == 2) {
            mpTransDepth = sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S);
            mpGBufferTrans = sceneTarget(w, h, kSceneFormatRGBA8, kSceneColourUsage, S);
            mpDSFBufferTrans = sceneTarget(w, h, kSceneFormatRGBA8, kSceneColourUsage, S);
        } else {
            makeReductionDepth();
            mpGBufferTrans =
                sceneSharedTarget(kSceneOwner, "GBuffer", J, K, kSceneFormatRGBA8, kSceneColourUsage, S);
            mpDSFBufferTrans =
                sceneSharedTarget(kSceneOwner, "DSFBuffer", J, K, kSceneFormatRGBA8, kSceneColourUsage, S);
            tw = J;
            th = K;
        }
        makeAccumulation("LightAccumulationTrans0", "LightAccumulationTrans1", &mpLightAccumulationTrans0,
                         &mpLightAccumulationTrans1, tw, th);
    }

    if (mReduction) {
        mpMainTargetReduction = sceneTarget(J, K, f, kSceneColourUsage, kSceneReductionFlags);
        // The half-size transparent path may already have made this depth. Creating it again would
        // overwrite the pointer and lose the reference it holds.
        if (mpReductionDepth == nullptr)
            makeReductionDepth();
    }
    if ((attributes & kAttrDistortion) != 0)
        mpTempDistortionTex = sceneTarget(w, h, P, kSceneColourUsage, S);
    if ((attributes & kAttrHDRTargets) != 0) {
        // Tests the colour type after any lowering above. For a 1280-wide scene the two targets
        // are 640 and 320 wide.
        if (mColorType == 2) {
            mpHDRTarget = sceneTarget(J, K, kSceneFormatF16, kSceneColourUsage, S);
            mpHDRQuarterTarget = sceneTarget(w / 4, h / 4, kSceneFormatF16, kSceneColourUsage, S);
        } else {
            mpHDRTarget = sceneTarget(J, K, f, kSceneColourUsage, S + kSceneHDRTargetFlags);
            mpHDRQuarterTarget = sceneTarget(w / 4, h / 4, f, kSceneColourUsage, S + kSceneHDRTargetFlags);
        }
    }
    mpBlendTarget = nullptr;
    // A further reference to the depth-stencil, so up to three fields may hold that one texture,
    // each with its own release.
    if ((attributes & kAttrStencilView) != 0)
        mpSecondDepth = sceneExtraReference(mpDepthStencil);
    if ((attributes & kAttrBackFaceDepth) != 0)
        mpBackFaceDepthStencil =
            sceneTarget(w, h, kSceneFormatD24S8, kSceneDepthUsage, S | Texture::kFlagDepthColor);
}

// Records for each pass its colour targets, depth and result without taking references, so the
// entries are valid only while the owning fields keep their textures. Replacing a texture field
// later means running this again.
void Scene::buildPassTables() {
    // A pass whose own target is missing has nothing at all: no depth and no result either.
    const auto setPass = [this](u32 pass, Texture* t0, Texture* t1, Texture* depth, Texture* result) {
        if (t0 == nullptr)
            return;
        mpPassTargets[pass][0] = t0;
        mpPassTargets[pass][1] = t1;
        mpPassDepth[pass] = depth;
        mpPassResult[pass] = result;
    };
    const bool deferred = (mAttributes & kAttrDeferred) != 0;
    const bool transparent = deferred && (mAttributes & kAttrTransparentDeferred) != 0;

    setPass(2, mpBackFaceDepthStencil, nullptr, mpBackFaceDepthStencil, nullptr);
    for (const u32 pass : {3u, 17u}) {
        // The pair must agree in sample mode: the depth-stencil is single-sample and stands in
        // both roles, while the prepass target and the main depth both carry the multisample
        // flags.
        if ((mAttributes & kAttrStencilView) != 0)
            setPass(pass, mpDepthStencil, nullptr, mpDepthStencil, nullptr);
        else
            setPass(pass, mpZPrepassTarget, nullptr, mpMainDepth, nullptr);
    }
    if (deferred) {
        setPass(4, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        setPass(5, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        setPass(7, mpLightAccumulation0, mpLightAccumulation1, mpDepthStencil, mpLightAccumulation0);
    }
    // No attribute test is needed, because a mask that was not requested is null and setPass skips
    // the pass.
    setPass(6, mpLightMask, nullptr, mpDepthStencil, mpLightMask);
    if (transparent) {
        // mpTransDepth exists only in transparent lighting mode 2, so its presence tells the
        // full-size case from the half-size one.
        Texture* depth = mpTransDepth != nullptr ? mpTransDepth : mpReductionDepth;
        setPass(8, mpGBufferTrans, mpDSFBufferTrans, depth, mpGBufferTrans);
        setPass(9, mpLightAccumulationTrans0, mpLightAccumulationTrans1, depth, mpLightAccumulationTrans0);
    }
    setPass(10, mpAmbientMask, nullptr, mpDepthStencil, mpAmbientMask);
    // These passes draw into mpRTMainTarget but name mpMainTarget as the result, so readers of the
    // result get the single-sample texture.
    for (u32 pass = 11; pass <= 16; ++pass)
        setPass(pass, mpRTMainTarget, nullptr, mpMainDepth, mpMainTarget);
    if (mReduction)
        setPass(18, mpMainTargetReduction, nullptr, mpReductionDepth, mpMainTargetReduction);
    else
        setPass(18, mpRTMainTarget, nullptr, mpMainDepth, mpMainTarget);
    setPass(19, mpRTMainTarget, nullptr, nullptr, mpMainTarget);
    // The post targets are single-sample, hence the depth-stencil here and not the main depth,
    // which may be multisampled.
    for (u32 pass = 20; pass <= 23; ++pass)
        setPass(pass, mpRTPostTarget, nullptr, mpDepthStencil, mpPostTarget);
}

Scene::~Scene() {
    // Every field that owns a reference must be listed; a new one left out would leak. Textures
    // held by several fields are released once for each, matching sceneExtraReference. The result
    // overrides for passes 7 and 9 are here too, so whoever sets them must hand over a reference.
    // The pass table is absent because it owns nothing.
    Texture** fields[] = {
        &mpDepthStencil,
        &mpMainDepth,
        &mpStencil,
        &mpSecondDepth,
        &mpZPrepassTarget,
        &mpReductionDepth,
        &mpRTMainTarget,
        &mpRTPostTarget,
        &mpMainTarget,
        &mpMainTargetReduction,
        &mpPostTarget,
        &mpLightMask,
        &mpAmbientMask,
        &mpHDRTarget,
        &mpHDRQuarterTarget,
        &mpBlendTarget,
        &mpGBuffer,
        &mpLightAccumulation0,
        &mpLightAccumulation1,
        &mpPass7Result,
        &mpGBufferTrans,
        &mpDSFBufferTrans,
        &mpLightAccumulationTrans0,
        &mpLightAccumulationTrans1,
        &mpPass9Result,
        &mpTransDepth,
        &mpBackFaceDepthStencil,
        &mpTempDistortionTex,
    };
    for (Texture** field : fields) {
        if (*field != nullptr)
            (*field)->release();
        *field = nullptr;
    }
}

void Scene::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    Resource::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Scene Textures", attributesOf(0x60019)));
    // The array may be local, as the properties receive string literals and the addresses of the
    // scene's own fields, not pointers into the array.
    const struct {
        const char* name;
        Texture** field;
    } textures[] = {
        {"mpRTPostTarget", &mpRTPostTarget},
        {"mpRTMainTarget", &mpRTMainTarget},
        {"mpPostTarget", &mpPostTarget},
        {"mpMainTarget", &mpMainTarget},
        {"mpHDRTarget", &mpHDRTarget},
        {"mpLightMask", &mpLightMask},
        {"mpAmbientMask", &mpAmbientMask},
        {"mpDepthStencil", &mpDepthStencil},
        {"mpStencil", &mpStencil},
        {"mpBlendTarget", &mpBlendTarget},
        {"mpMainTargetReduction", &mpMainTargetReduction},
        {"mpGBuffer", &mpGBuffer},
        {"mpLightAccumulation0", &mpLightAccumulation0},
        {"mpLightAccumulation1", &mpLightAccumulation1},
        {"mpGBufferTrans", &mpGBufferTrans},
        {"mpDSFBufferTrans", &mpDSFBufferTrans},
        {"mpLightAccumulationTrans0", &mpLightAccumulationTrans0},
        {"mpLightAccumulationTrans1", &mpLightAccumulationTrans1},
        {"mpTempDistortionTex", &mpTempDistortionTex},
        {"mpBackFaceDepthStencil", &mpBackFaceDepthStencil},
    };
    for (const auto& texture : textures)
        list->append(DvProperty(this, texture.name, PT::ClassRef, attributesOf(0x30000), texture.field));
    list->append(DvProperty(this, "mClearColor", PT::Color, attributesOf(0x20000), &mClearColor));
    list->append(DvProperty(this, "mHDREmphasis", PT::F32, 0, &mHDREmphasis));
}

Texture* Scene::getPassTexture(u32 pass, u32 index) const {
    return pass < kPassTableCount && index < kPassTargetCount ? mpPassTargets[pass][index] : nullptr;
}

Texture* Scene::getPassDepth(u32 pass) const {
    return pass < kPassTableCount ? mpPassDepth[pass] : nullptr;
}

Texture* Scene::getPassResult(u32 pass) const {
    if (pass >= kPassTableCount)
        return nullptr;
    // The override counts only if the table has a result for the pass, so it cannot bring back a
    // pass that was not set up. Pass 9 works the same way.
    if (pass == 7 && mpPass7Result != nullptr && mpPassResult[7] != nullptr)
        return mpPass7Result;
    if (pass == 9 && mpPass9Result != nullptr && mpPassResult[9] != nullptr)
        return mpPass9Result;
    return mpPassResult[pass];
}

RenderTargetView* Scene::getRenderTarget(u32 pass, u32 index) const {
    return sceneColourView(getPassTexture(pass, index));
}

// Collects the views to bind for a pass. An out-of-range pass, or one with no view at all, returns
// before the flags are set.
Scene::PassTargets Scene::getPassTargets(u32 pass) const {
    PassTargets targets{};
    if (pass >= kPassTableCount)
        return targets;
    for (u32 slot = 0; slot < kPassTargetCount; ++slot) {
        RenderTargetView* view = sceneColourView(mpPassTargets[pass][slot]);
        // Stopping at the first gap keeps the colour views packed from index 0; slot 1 is not used
        // when slot 0 has no view.
        if (view == nullptr)
            break;
        targets.colour[targets.colourCount++] = view;
    }
    targets.depth = sceneDepthView(mpPassDepth[pass]);
    if (targets.empty())
        return targets;
    // The additions below act as separate bits, since no pass number meets two conditions that add
    // the same value. Pass 11 with back-face depth gives 3 + 0x40 = 0x43.
    targets.flags = 3;
    if ((mAttributes & kAttrBackFaceDepth) != 0 && (pass == 11 || pass == 12))
        targets.flags += 0x40;
    // Comparing with the full mask demands both attributes, not just one. Together with the mode
    // test this picks out the passes whose targets were built at half size, as does the reduction
    // test for pass 18, which gives 0x23.
    if ((mAttributes & (kAttrDeferred | kAttrTransparentDeferred)) ==
            (kAttrDeferred | kAttrTransparentDeferred) &&
        (pass == 8 || pass == 9) && mTransparentLightingMode != 2)
        targets.flags += 0x20;
    if (mReduction && pass == 18)
        targets.flags += 0x20;
    return targets;
}

} // namespace nDraw
