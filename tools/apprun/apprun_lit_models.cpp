#include "tools/apprun/apprun_lit_models.h"

#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/material/material_std.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <cstring>

namespace litmodels {

// A layout element: its offset and component count.
struct Element {
    u32 offset;
    u32 components;
};
constexpr Element kLitElements[] = {{0, 3},
                                    {model_fixtures::kLitNormalOffset, 3},
                                    {model_fixtures::kLitUvOffset, 2},
                                    {model_fixtures::kLitTangentOffset, 4}};
constexpr Element kSkinnedLitElements[] = {{0, 3},
                                           {model_fixtures::kSkinnedJointsOffset, 4},
                                           {model_fixtures::kSkinnedWeightsOffset, 4},
                                           {model_fixtures::kSkinnedNormalOffset, 3},
                                           {model_fixtures::kSkinnedUvOffset, 2},
                                           {model_fixtures::kSkinnedTangentOffset, 4}};

// The number among the package's vertex formats of the first layout of exactly these elements
// (by offset and component count, in order); -1 when none is.
template <size_t N> s32 formatOfElements(const Element (&elements)[N]) {
    const sShader2* shader = sShader2::spInstance;
    if (shader == nullptr || shader->mpShader == nullptr)
        return -1;
    s32 seen = 0;
    for (u32 i = 1; i < shader->objectCount(); ++i) {
        const MfxObject object = shader->mpShader->getObject(i);
        if (object.kind() != ShaderObjectKind::kVertexFormat)
            continue;
        bool same = object.vertexElementCount() == N;
        for (u32 e = 0; same && e < N; ++e) {
            const nDraw::VertexElementDesc& desc = object.vertexElements()[e];
            same = desc.offset() == elements[e].offset && desc.componentCount() == elements[e].components;
        }
        if (same)
            return seen;
        ++seen;
    }
    return -1;
}

// The package's vertex format of `handle`; -1 without it.
s32 formatOfHandle(u32 handle) {
    const sShader2* shader = sShader2::spInstance;
    if (shader == nullptr || shader->mpShader == nullptr)
        return -1;
    s32 seen = 0;
    for (u32 i = 1; i < shader->objectCount(); ++i) {
        if (shader->mpShader->getObject(i).kind() != ShaderObjectKind::kVertexFormat)
            continue;
        if (ModelParam::sameName(shader->getHandle(i), handle))
            return seen;
        ++seen;
    }
    return -1;
}

// The values the material routines sample their base and normal maps from.
constexpr u32 kMaterialBaseMap = 0x5A3B131A;
constexpr u32 kMaterialNormalMap = 0x5A3B2320;
// The package's layout of the models' position-only vertex.
constexpr u32 kPositionLayout = 0x6D0E1068;
// The opaque pass, and the states the models draw in: opaque, depth tested and written, filled.
constexpr u32 kOpaquePass = 11;
constexpr u32 kBlendSlot = FilterParam::BlendOpaque;
constexpr u32 kDepthSlot = GrassParam::kDepthState;
constexpr u32 kRasterSlot = FilterParam::kRasterizer;
// CBMaterial: gBaseColor (two registers) and gTexCoordScaleOffset (two).
constexpr u32 kMaterialBlockFloats = 16;

} // namespace litmodels

namespace L = litmodels;

namespace {
// The channel at `shift` of a 0x00RRGGBB colour, 0-1.
f32 colourChannel(u32 colour, u32 shift) {
    return static_cast<f32>((colour >> shift) & 0xFFu) / 255.0f;
}
} // namespace

LitVertexFormats litVertexFormats() {
    LitVertexFormats out;
    out.plain = L::formatOfHandle(L::kPositionLayout);
    out.lit = L::formatOfElements(L::kLitElements);
    out.litComplete = out.lit >= 0;
    if (out.lit < 0)
        out.lit = out.plain;
    out.skinned = L::formatOfElements(L::kSkinnedLitElements);
    out.skinnedComplete = out.skinned >= 0;
    if (out.skinned < 0)
        out.skinned = L::formatOfHandle(ModelParam::kSkinnedLayout);
    return out;
}

namespace {
// The plain base map: a few white texels, so that a material shows its base colour alone.
maketex::Picture litPlainPicture() {
    maketex::Picture p;
    p.width = p.height = 4;
    p.texels.assign(16, {255, 255, 255, 255});
    return p;
}
} // namespace

std::unique_ptr<LitModelKit> LitModelKit::start(const char* scene) {
    const sShader2* shader = sShader2::spInstance;
    if (shader == nullptr) {
        std::fprintf(stderr, "apprun: %s: no shader system for the lit models\n", scene);
        return nullptr;
    }
    std::unique_ptr<LitModelKit> kit(new LitModelKit(scene));
    const bool gamma = shader->gammaCorrectRead();
    const struct {
        const char* path;
        maketex::Picture picture;
    } textures[3] = {
        {kLitCheckerPath, model_fixtures::checkerPicture(kLitCheckerSize, kLitCheckerCell)},
        {kLitNormalMapPath,
         model_fixtures::bumpNormalPicture(kLitCheckerSize, kLitBumpPeriod, kLitBumpAmplitude)},
        {kLitPlainPath, litPlainPicture()},
    };
    for (u32 i = 0; i < 3; ++i) {
        const auto& t = textures[i];
        effect_fixtures::HeldResource held = effect_fixtures::resourceFromBytes(
            &rTexture::sDTI, t.path, model_fixtures::litTextureFile(t.picture, gamma));
        if (!held || held.as<rTexture>()->getTexture() == nullptr) {
            std::fprintf(stderr, "apprun: %s: the texture %s was refused\n", scene, t.path);
            return nullptr;
        }
        kit->mTextures[i] = std::move(held);
    }
    // The maps under the values the material routines sample; the base map falls back to the
    // materials' common one in a package without the routines.
    kit->mBaseMapHandle = shader->findParameter(L::kMaterialBaseMap);
    if (kit->mBaseMapHandle == 0)
        kit->mBaseMapHandle = nDraw::Material::kBaseMap;
    kit->mNormalMapHandle = shader->findParameter(L::kMaterialNormalMap);
    return kit;
}

rModel* LitModelKit::enterModel(const char* path, const std::vector<LitMaterialSpec>& specs,
                                const model_fixtures::ModFileBuilder& file) {
    const sShader2* shader = sShader2::spInstance;
    using Kind = mrltest::MrlParam;
    mrltest::MrlFile list;
    list.packageVersion = shader->packageVersion();
    for (const char* texture : {kLitCheckerPath, kLitNormalMapPath, kLitPlainPath}) {
        mrltest::MrlTexture entry;
        entry.classId = rTexture::sDTI.id();
        entry.path = texture;
        list.textures.push_back(entry);
    }
    for (const LitMaterialSpec& spec : specs) {
        const bool normal = spec.normalMap && mNormalMapHandle != 0;
        mrltest::MrlMaterial material;
        material.classId = normal ? nDraw::MaterialStdPN::sDTI.id() : nDraw::MaterialStd::sDTI.id();
        material.name = spec.name;
        material.blend = shader->getHandle(L::kBlendSlot);
        material.depthStencil = shader->getHandle(L::kDepthSlot);
        material.rasterizer = shader->getHandle(L::kRasterSlot);
        material.word28 = L::kOpaquePass << 24;
        std::vector<f32> block(L::kMaterialBlockFloats, 0.0f);
        block[0] = colourChannel(spec.colour, 16);
        block[1] = colourChannel(spec.colour, 8);
        block[2] = colourChannel(spec.colour, 0);
        block[3] = 1.0f;
        // The texture coordinates as the vertices give them: scale 1, offset 0.
        block[8] = block[9] = 1.0f;
        material.params.push_back(
            Kind{nDraw::MaterialParamKind::kConstant, 0, nDraw::Material::kCommonBlock});
        // Texture numbers count from 1 in the list's table.
        material.params.push_back(
            Kind{nDraw::MaterialParamKind::kTexture, spec.plain ? 3u : 1u, mBaseMapHandle});
        if (normal)
            material.params.push_back(Kind{nDraw::MaterialParamKind::kTexture, 2, mNormalMapHandle});
        // Every material binds its highlight, none at power 0: a slot a material leaves out keeps
        // the value the material drawn before it bound.
        material.params.push_back(
            Kind{nDraw::MaterialParamKind::kConstant, 0, shader->getHandle(ModelParam::kSpecularBlock)});
        // A block's offset counts past every entry: placed once they are all there.
        material.params.front().word1 = material.addBlock(block);
        material.params.back().word1 =
            material.addBlock({colourChannel(spec.specular, 16), colourChannel(spec.specular, 8),
                               colourChannel(spec.specular, 0), spec.power});
        list.materials.push_back(material);
    }
    effect_fixtures::HeldResource materials =
        effect_fixtures::resourceFromBytes(&rMaterial::sDTI, path, list.build());
    if (!materials || materials.as<rMaterial>()->getMaterialCount() != specs.size()) {
        std::fprintf(stderr, "apprun: %s: the material list of %s was refused\n", mScene, path);
        return nullptr;
    }
    // Each material binds the kit's textures: the checker as its base map, the bumps as its normal
    // map where it names one.
    const auto boundTexture = [](nDraw::Material* material, u32 handle) {
        const nDraw::MaterialParam* entry =
            material != nullptr ? material->findEntry(nDraw::MaterialParamKind::kTexture, handle) : nullptr;
        return entry != nullptr ? reinterpret_cast<nDraw::Texture*>(entry->value) : nullptr;
    };
    for (u32 m = 0; m < specs.size(); ++m) {
        nDraw::Material* material = materials.as<rMaterial>()->getMaterial(m);
        const bool normal = specs[m].normalMap && mNormalMapHandle != 0;
        if (boundTexture(material, mBaseMapHandle) !=
                mTextures[specs[m].plain ? 2 : 0].as<rTexture>()->getTexture() ||
            (normal &&
             boundTexture(material, mNormalMapHandle) != mTextures[1].as<rTexture>()->getTexture())) {
            std::fprintf(stderr, "apprun: %s: material %s of %s lost its textures\n", mScene, specs[m].name,
                         path);
            return nullptr;
        }
    }
    effect_fixtures::HeldResource model =
        effect_fixtures::resourceFromBytes(&rModel::sDTI, path, file.build().bytes);
    if (!model) {
        std::fprintf(stderr, "apprun: %s: the model %s was refused\n", mScene, path);
        return nullptr;
    }
    auto* loaded = model.as<rModel>();
    if (loaded->getMaterialResource() != materials.as<rMaterial>()) {
        std::fprintf(stderr, "apprun: %s: the model %s did not bind its material list\n", mScene, path);
        return nullptr;
    }
    mHeld.push_back(std::move(materials));
    mHeld.push_back(std::move(model));
    return loaded;
}

void uCountedModel::draw(cDraw* ctx) {
    const u32 first = ctx->mTagNum;
    uBaseModel::draw(ctx);
    const u8* commands = ctx->source().commandBase();
    for (u32 k = first; k < ctx->mTagNum; ++k) {
        DrawCommand command;
        std::memcpy(&command, drawKeyCommand(const_cast<u8*>(commands), ctx->mpKeys[k]), sizeof command);
        mDraws += command.type() == DrawCommandType::IndexedDraw ? 1 : 0;
    }
}
