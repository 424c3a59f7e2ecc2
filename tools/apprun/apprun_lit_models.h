#pragma once

// The lit models of apprun's scenes: the model fixtures' sphere, torus, box and figure, their
// checker and normal map entered in the resource manager as "tex" files, and material lists
// ("mrl") of standard materials that name them, all read through the engine's loaders. A model is
// entered under the path of its material list, which it binds as it loads.
//
// The vertex format a model names is the package's layout that reads the whole lit vertex
// (position, normal, texture coordinate, tangent at the fixtures' offsets; for the figure also its
// joints and weights), found by its elements; a package without one draws the models through its
// position-only (or skinned) layout, which reads the same vertices' leading fields.

#include "engine/model/base/base_model.h"
#include "port/sys/types.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <memory>
#include <vector>

class cDraw;
class rMaterial;
class rModel;
namespace model_fixtures {
class ModFileBuilder;
}

// The package's vertex format numbers for the lit and the skinned lit vertex, and whether each is
// a layout that reads the whole vertex. Needs the shader system; -1 when not even the fallback is
// there.
struct LitVertexFormats {
    s32 lit = -1;
    s32 skinned = -1;
    s32 plain = -1; // the position-only layout
    bool litComplete = false;
    bool skinnedComplete = false;
};
LitVertexFormats litVertexFormats();

// A material of a list: its name, base colour (0x00RRGGBB), whether it names the normal map, its
// highlight's colour (0x00RRGGBB) and power (none at power 0), and whether its base map is plain
// white instead of the checker.
struct LitMaterialSpec {
    const char* name;
    u32 colour;
    bool normalMap;
    u32 specular = 0;
    f32 power = 0.0f;
    bool plain = false;
};

inline constexpr u32 kLitCheckerSize = 64;
inline constexpr u32 kLitCheckerCell = 8;
inline constexpr u32 kLitBumpPeriod = 16;
inline constexpr f32 kLitBumpAmplitude = 2.0f;
inline constexpr char kLitCheckerPath[] = "apprun\\lit\\checker";
inline constexpr char kLitNormalMapPath[] = "apprun\\lit\\bumps";
inline constexpr char kLitPlainPath[] = "apprun\\lit\\plain";

// The textures and what a scene entered, held while the scene lives. Needs the shader system and the
// resource manager.
class LitModelKit {
public:
    // Null, with a line on stderr naming `scene`, when a texture is refused.
    static std::unique_ptr<LitModelKit> start(const char* scene);

    // Enters a material list under `path` (the model's) with the materials of `specs`, then the
    // model of `file` under the same path. The model, held by the kit; null, with a line on stderr,
    // when either is refused.
    rModel* enterModel(const char* path, const std::vector<LitMaterialSpec>& specs,
                       const model_fixtures::ModFileBuilder& file);
    // Whether the package has a normal-map parameter the materials name.
    bool namesNormalMap() const { return mNormalMapHandle != 0; }

private:
    explicit LitModelKit(const char* scene) : mScene(scene) {}
    const char* mScene;
    u32 mBaseMapHandle = 0;
    u32 mNormalMapHandle = 0;
    effect_fixtures::HeldResource mTextures[3]; // the checker, the bumps, the plain white map
    std::vector<effect_fixtures::HeldResource> mHeld;
};

// A base model that counts the indexed draws it records: those of the frame so far, from every
// view that drew it.
class uCountedModel : public uBaseModel {
public:
    void draw(cDraw* ctx) override;
    u32 mDraws = 0;
};
