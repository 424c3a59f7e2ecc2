#pragma once

// Shader programs of the software device. A program is a blob of the project's own: a header, the
// variant words its routine is built for, a constant table and the output semantics, and the names
// in a string pool. The device binds each blob to a C++ routine registered here under the blob's
// routine id; an id nobody registered binds the null routine, which draws nothing.
//
// Blob layout, little-endian 32-bit words (offsets in words unless said otherwise):
//   0  magic "SHB" and a zero byte (0x00424853)
//   1  version (kShaderBlobVersion)
//   2  stage: 0 vertex, 1 pixel
//   3  routine id
//   4  total words of the blob (the blob may sit in a larger buffer: a reader takes only these)
//   5  variant word count V
//   6  constant count C
//   7  output semantic count O
//   8  string pool size in bytes S
//   9  0 (kept)
//   10            V variant words
//   10 + V        C constant entries of 5 words: name (byte offset into the string pool), register
//                 set, first register, register count, data type
//   10 + V + 5C   O output semantics of 2 words: usage, usage index
//   then          the string pool: S bytes of zero-terminated names, padded with zeros to a word
// The total is exactly the header, the three tables and the padded pool.

#include "port/gpu/gpu_device.h"

#include <string>
#include <vector>

namespace port::gpu {

inline constexpr u32 kShaderBlobMagic = 0x00424853; // "SHB\0"
inline constexpr u32 kShaderBlobVersion = 1;
inline constexpr u32 kShaderBlobHeaderWords = 10;
inline constexpr u32 kShaderConstantWords = 5;
inline constexpr u32 kShaderOutputWords = 2;

inline constexpr u32 kVertexStage = 0;
inline constexpr u32 kPixelStage = 1;

// Register files a constant lives in, as the constant tables number them.
enum class ShaderRegisterSet : u32 { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

// A constant's data type: the binding words set a bit for Bool and Int (whatever register file
// holds them) and the samplers carry their texture kind.
enum class ShaderDataType : u32 {
    Float = 0,
    Int = 1,
    Bool = 2,
    Sampler2D = 3,
    SamplerCube = 4,
    SamplerVolume = 5
};

// Registers of every file are numbered 0-255 (the binding words keep 8 bits of each).
inline constexpr u32 kShaderRegisterLimit = 256;

struct ShaderConstant {
    std::string name;
    ShaderRegisterSet registerSet = ShaderRegisterSet::Float4;
    u32 registerIndex = 0;
    u32 registerCount = 1;
    ShaderDataType type = ShaderDataType::Float;
    bool operator==(const ShaderConstant&) const = default;
};

// What a shader writes, in the declaration-usage numbering of VertexElement: a pixel shader
// writes colour (10) outputs 0-7 and depth (12) index 0.
inline constexpr u32 kUsageColor = 10;
inline constexpr u32 kUsageDepth = 12;
struct ShaderOutputSemantic {
    u32 usage = kUsageColor;
    u32 index = 0;
    bool operator==(const ShaderOutputSemantic&) const = default;
};

// A blob's contents. Variant words of a pixel routine: first one word per colour output (its
// encode mode), then one per sampler register (its decode mode); a vertex routine's are its own.
struct ShaderBlobDesc {
    u32 stage = kPixelStage;
    u32 routineId = 0;
    std::vector<u32> variantWords;
    std::vector<ShaderConstant> constants;
    std::vector<ShaderOutputSemantic> outputs;
    bool operator==(const ShaderBlobDesc&) const = default;
};

// Writes the blob of `desc`. The caller keeps to the limits readShaderBlob checks; a blob that
// breaks them is written as given (tests build refused blobs this way).
std::vector<u32> writeShaderBlob(const ShaderBlobDesc& desc);

// The blob's total words when `code` (of `available` words) starts with a valid header whose total
// fits; 0 otherwise. A loader holding a blob in a larger body learns its length from this.
u32 shaderBlobWords(const u32* code, u32 available);

// Reads a whole blob from `code` (of `available` words; only the blob's own total is read). False
// for anything that is not a valid blob, with a short reason in `*reason` when it is not null:
// a wrong magic, version or stage; a total or table that leaves the buffer; a name outside the
// pool, unterminated or empty; a register set, data type or register range outside its numbering;
// a sampler type outside the sampler set (or the reverse); an output semantic a stage cannot write
// or one written twice.
bool readShaderBlob(const u32* code, u32 available, ShaderBlobDesc& out, const char** reason = nullptr);

// The two table calls of a compiled program: its constant table and what it writes. Both read the
// blob whole and answer false for a bad one.
bool readShaderConstantTable(const u32* code, u32 available, std::vector<ShaderConstant>& constants);
bool readShaderOutputSemantics(const u32* code, u32 available, std::vector<ShaderOutputSemantic>& outputs);

// What a routine is given: the register files set for the draw, the blob it was created from, its
// inputs and where its outputs go. A vertex routine reads its vertex's attributes from `inputs`
// (one register per declaration element, in declaration order, missing components 0 and w 1) and
// writes `outputs` (position in clip space first; the registers after it are interpolated for the
// pixel routine, as many as the vertex blob lists outputs, or all when it lists none); a pixel
// routine reads those interpolated registers as `inputs` and writes its colour outputs to `outputs`
// by index and, when `depth` is not null, the depth. Pointers the caller does not fill are null with
// count 0; a routine reads nothing past a count.
struct RoutineDrawData;
struct SamplerSetup;
struct RowSampler;
struct ShaderRoutineContext {
    const ShaderBlobDesc* table = nullptr;
    // What the routine's prepare step resolved for this draw (constants by name, variant words);
    // null when nobody prepared it: the routine then resolves for itself on every call.
    const RoutineDrawData* drawData = nullptr;
    const f32 (*floatRegisters)[4] = nullptr;
    u32 floatRegisterCount = 0;
    const s32 (*intRegisters)[4] = nullptr;
    u32 intRegisterCount = 0;
    const u32* boolRegisters = nullptr; // 0 false, anything else true
    u32 boolRegisterCount = 0;
    // Samples sampler register `sampler` at `coord` into `out` (r, g, b, a in 0-1). The level of
    // detail comes from the screen-space derivatives of the interpolated input whose x and y are the
    // coordinate's (a routine that samples at an input as it came); a coordinate computed otherwise
    // samples the top level allowed. Vertex routines sample the vertex samplers, at the top level.
    void (*sample)(void* user, u32 sampler, const f32 coord[4], f32 out[4]) = nullptr;
    // Samples at an explicit level of detail `level` (0 the full size): the nearest level, or the
    // two around it under a linear mip filter.
    void (*sampleLevel)(void* user, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) = nullptr;
    void* sampleUser = nullptr;
    // The pixel samplers as the draw set them up, for a routine that reads a map's texels itself
    // (a shadow receiver's kernel); null where not known.
    const SamplerSetup* pixelSamplers = nullptr;
    // The same as the row path reads them (gpu_row_shading.h): a sampler of one level and one
    // filter is read from its texels, as the calls above would; null where not known.
    const RowSampler* rowSamplers = nullptr;
    // Bit s set: sampler register s has a texture (a pixel routine's; every bit where not known).
    u32 boundSamplers = ~0u;
    const f32 (*inputs)[4] = nullptr;
    u32 inputCount = 0;
    // A vertex routine's: the declaration type of each input (float1-4 0-3, colour 4, ubyte4n 8 ...),
    // which tells layouts of the same register count apart; null when not known.
    const u8* inputTypes = nullptr;
    f32 (*outputs)[4] = nullptr;
    u32 outputCount = 0;
    f32* depth = nullptr;
    // Set where the draw alpha-tests, to a value that is not a number: the alpha the test compares.
    // A routine whose output 0 carries something else in alpha (a receiver's share of a shadow)
    // writes its coverage here; left as it is, the test takes output 0's alpha.
    f32* testAlpha = nullptr;
};

// A routine runs one vertex or one pixel. False: it produced nothing (the pixel is not written, the
// vertex's primitive is dropped).
using ShaderRoutine = bool (*)(ShaderRoutineContext& context);

// Constants and words a routine looks up once a draw instead of once a pixel: float registers
// copied from the draw's constants, the routine's own words.
struct RoutineDrawData {
    static constexpr u32 kValues = 52;
    static constexpr u32 kWords = 16;
    f32 values[kValues][4] = {};
    u32 words[kWords] = {};
};
// Fills `out` from the context's table and registers; called by the device once a draw, before
// any pixel or vertex of it, with `context` set up as the routine will see it.
using ShaderRoutinePrepare = void (*)(const ShaderRoutineContext& context, RoutineDrawData& out);
// A pixel routine over a run of pixels of one row (gpu_row_shading.h); the layer's own routines
// have one.
struct RowShading;
using ShaderRowRoutine = void (*)(RowShading& row);

// The routine ids the layer registers itself. Id 0 is never registered: it always means the null
// routine.
inline constexpr u32 kNullRoutineId = 0;
// A pixel routine writing colour output 0 from the first float constant of its table (r, g, b, a
// from its first register); it draws nothing when the table has no float constant or the
// register is not set.
inline constexpr u32 kConstantColorRoutineId = 1;
inline constexpr const char* kNullRoutineName = "the null routine";

// The utility technique's routines (gpu_utility_routines.cpp), registered by the layer itself.
// The screen-quad vertex routine takes the quad layout (x, y, u, v: one four-float register) or
// the clear layout (x, y, z, r, g, b, a: seven floats over two registers) and hands on the texture
// coordinates or the colour, and a second register whose x is 1 for a colour quad; with three
// registers or more (x, y; a texture coordinate; more) it hands on the second register. The pixel
// routines write a colour quad's colour to every output; otherwise they sample sampler 0 at the
// coordinates: as it is (copy), raised to the power of the first value of the constant
// "gInverseGamma" (gamma copy, alpha kept), or at the level the first value of the constant
// "gSourceLevel" names (mip level). Lines over the quad layout draw textured lines.
inline constexpr u32 kScreenQuadRoutineId = 0x55540001;
inline constexpr u32 kCopyRoutineId = 0x55540002;
inline constexpr u32 kCopyGammaRoutineId = 0x55540003;
inline constexpr u32 kMipLevelRoutineId = 0x55540004;
// The screen-quad routine moves every quad by half a pixel of the target (the constant
// "gTargetSize": width, height, 1 / width, 1 / height) so that a quad drawn 1:1 samples texel
// centres; without the constant it moves nothing.
//
// The routines of the scene's preparation, the filters and the overlays; each samples sampler 0
// (and 1 where it says) and keeps the colour chain of gpu_routine_support.h:
// - box: the mean of four point taps around the coordinate, half a texel of the source apart
//   (constant "__<texture>__invsize"), so a half-size target gets each 2x2 block's mean; depth
//   reads as the depth in every channel, so the same routine reduces depth. With the constant
//   "gHDREmphasis" the colour is scaled by 1 + its first value.
// - image plane (2D and cube): the texture at the coordinate moved by the transform M of
//   "gImageTransform" (four rows, (u, v, 0, 1) as a row vector) times "gImageColor"; the cube
//   form looks up the view direction of the transformed coordinate turned by the rows of
//   "gWorldRows". The routine's word chooses a colour operation with the destination copy
//   (sampler 1, read at the untransformed coordinate); see gpu_filter_routines.cpp.
// - colour correction: the colour matrix, gamma, tone map or volume lookup and the blend of the
//   colour-correction programs (the routine's word picks the program); tone curve: the curve of
//   "ToneCurveKeys"-style key rows at the line's u.
// - line vertex: position (x, y), texture coordinate and colour handed on as they are (lines lie
//   on row centres: no half-pixel move); textured line: the texture times the vertex colour,
//   alpha 1.
// - batch vertex: the primitive lists' vertices (position, colour, texture coordinate) through
//   "gViewProjection" when it is set; batch: the texture times the vertex colour; batch colour:
//   the vertex colour alone.
// - billboard vertex: the particle billboards' vertices (centre, colour, texel, size, angle and
//   corner codes), each corner moved out in the camera plane ("gInverseView") and then through
//   "gViewProjection", the texel scaled by "gPrimTexelScale"; gpu_line_routines.cpp gives the
//   expansion.
inline constexpr u32 kBoxRoutineId = 0x55540005;
inline constexpr u32 kImagePlaneRoutineId = 0x55540006;
inline constexpr u32 kImagePlaneCubeRoutineId = 0x55540007;
inline constexpr u32 kColorCorrectRoutineId = 0x55540008;
inline constexpr u32 kToneCurveRoutineId = 0x55540009;
inline constexpr u32 kLineVertexRoutineId = 0x5554000A;
inline constexpr u32 kTexturedLineRoutineId = 0x5554000B;
inline constexpr u32 kBatchVertexRoutineId = 0x5554000C;
inline constexpr u32 kBatchRoutineId = 0x5554000D;
inline constexpr u32 kBatchColorRoutineId = 0x5554000E;
inline constexpr u32 kBillboardVertexRoutineId = 0x5554001B;
// - polygon vertex: the particle polygons' corners (position, colour, texture coordinates in
//   4096ths), the position through "gViewProjection" as the batch vertex's.
inline constexpr u32 kPolygonVertexRoutineId = 0x5554001E;
// - ribbon vertex: the particle ribbons' vertex pairs (position, colour, texture, signed width and
//   tangent), each vertex moved by its width across the tangent facing the camera ("gInverseView"),
//   then through "gViewProjection".
inline constexpr u32 kRibbonVertexRoutineId = 0x55540023;
// - screen quad and screen ribbon vertices: the 2D effects' sprites (position in pixels, colour,
//   texels) and ribbon pairs (the same with a signed width and the point's direction), the pixels
//   mapped to clip space by the primitive lists' screen block ("gPrimScreen": 1 / width,
//   -1 / height), the texels by "gPrimTexelScale"; a ribbon vertex is first moved by its width
//   across its direction.
inline constexpr u32 kScreenQuadVertexRoutineId = 0x55540024;
inline constexpr u32 kScreenRibbonVertexRoutineId = 0x55540025;
// - lens-flare vertex: a lens-flare element's corners (its position in pixels, colour, texels, size
//   and angle, corner codes), spread about the position in the screen plane as the billboard
//   corners are in the camera's, then mapped as the screen quads' are.
inline constexpr u32 kLensFlareVertexRoutineId = 0x55540026;
// The models' vertex routines (gpu_model_routines.cpp): plain, swaying and shadow casters.
inline constexpr u32 kModelVertexRoutineId = 0x55540018;
inline constexpr u32 kSwingVertexRoutineId = 0x5554001A;
inline constexpr u32 kCasterVertexRoutineId = 0x5554001C;
// The lit models' vertex routine (gpu_material_routines.cpp): the models' position with its normal,
// texture coordinate and tangent (inputs 1-3), placed as the plain models' vertex is.
inline constexpr u32 kLitModelVertexRoutineId = 0x55540027;
// The skinned lit models' vertex (gpu_model_routines.cpp): the lit layout with joints and weights
// after the position, skinned by the palette as the models' vertex is, its normal and tangent too.
inline constexpr u32 kLitSkinnedVertexRoutineId = 0x55540060;
// The light volumes' full-screen vertex (gpu_light_routines.cpp): the position as the clip point
// (w 1), handed on as the models' vertex hands on its world and clip positions and mark.
inline constexpr u32 kLightScreenVertexRoutineId = 0x55540040;
// The texture projector's box vertex (gpu_light_routines.cpp): a corner given as a clip point (x,
// y), moved half a pixel as the screen quads are, handing on the screen texture coordinate of the
// corner as the screen quads hand on theirs.
inline constexpr u32 kProjectorBoxVertexRoutineId = 0x55540044;
// The ambient shadow's box vertex (gpu_ambient_shadow_routines.cpp): a corner of the projector's
// clip box through the box's rows, its clip point handed on as the screen quads hand on theirs.
inline constexpr u32 kAmbientShadowBoxRoutineId = 0x555400B0;
// The grass blades' vertex routines (gpu_grass_routines.cpp): second generation, first generation.
inline constexpr u32 kGrass2VertexRoutineId = 0x5554001F;
inline constexpr u32 kGrassClusterVertexRoutineId = 0x55540020;
// The sky's vertex routines (gpu_sky_routines.cpp): the dome grid, the sun and moon corners, the
// star corners; each writes the position and two registers, as the screen quads do.
inline constexpr u32 kSkyDomeVertexRoutineId = 0x55540103;
inline constexpr u32 kSkySpriteVertexRoutineId = 0x55540105;
inline constexpr u32 kSkyStarVertexRoutineId = 0x55540108;
// The water's ripple quads (gpu_water_routines.cpp): the position, the texel coordinate, the strength.
inline constexpr u32 kWaterRippleVertexRoutineId = 0x555400A0;
// The screen effects' quads (gpu_screen_view_routines.cpp): the heat haze's, the texture blend's
// and the fill's, each writing the position and two registers.
inline constexpr u32 kScreenViewQuadRoutineId = 0x55540140;
// The reflections' vertex routines (gpu_reflection_routines.cpp): the environment maps' face quads
// (the clip point, the cube direction), the shiny models' lit vertex (the position placed, the world
// point and the normal) and the mirror's and light shaft's world points (placed, the point).
inline constexpr u32 kCubeFaceVertexRoutineId = 0x555400C0;
inline constexpr u32 kShinyVertexRoutineId = 0x555400C7;
inline constexpr u32 kPlacedPointVertexRoutineId = 0x555400C8;
// The TV band's vertex (gpu_screen_filter_routines.cpp): the clip point and the band's colour.
inline constexpr u32 kTVBandVertexRoutineId = 0x555402D0;
// The primitive lists' vertex in a paraboloid map's view (gpu_paraboloid.h), handing on as the
// batch vertex does.
inline constexpr u32 kParaboloidBatchVertexRoutineId = 0x555400C9;
// Registers the screen-quad vertex routine writes: the position and two more.
inline constexpr u32 kScreenQuadOutputs = 3;
// Registers the models' vertex routines write: the position, the world and clip positions and the
// casters' mark.
inline constexpr u32 kModelVertexOutputs = 4;
// The lit models' vertex routines (and the swaying models') write those and the world normal, the
// texture coordinate and the world tangent (w its bitangent's sign).
inline constexpr u32 kLitModelVertexOutputs = 7;
// Registers the grass vertex routines write: the position, the blade's height and brightness, and its
// world position.
inline constexpr u32 kGrassVertexOutputs = 3;
// The id of a utility routine by the name a shader table gives it ("screenquad", "copy",
// "copygamma", "miplevel", "box", "imageplane", "imageplanecube", "colorcorrect", "tonecurve",
// "linevertex", "texturedline", "batchvertex", "billboardvertex", "polygonvertex", "ribbonvertex",
// "screenquadvertex", "screenribbonvertex", "lensflarevertex", "batch", "batchcolor", the models',
// the materials' and the grass blades' routines); 0 for any other name.
u32 utilityRoutineId(const std::string& name);

// Registers `entry` under `id` for `stage`; any thread. False (nothing changes) for id 0, a null
// entry or name, a stage other than 0 or 1, or an id already registered. `name` must outlive the
// registration (a string literal).
bool registerShaderRoutine(u32 id, const char* name, u32 stage, ShaderRoutine entry);
// Removes a registration (tests put back what they registered). False when `id` was not registered
// or is one of the layer's own.
bool unregisterShaderRoutine(u32 id);

// A routine that may read every input register it is given.
inline constexpr u32 kEveryInputRead = ~0u;

struct ShaderRoutineBinding {
    u32 id = kNullRoutineId; // the id asked for, also when the null routine stands in
    const char* name = kNullRoutineName;
    ShaderRoutine entry = nullptr;
    bool isNull = true;
    ShaderRoutinePrepare prepare = nullptr; // the layer's own routines that resolve once a draw
    ShaderRowRoutine row = nullptr;         // the layer's own routines' run form (the row path)
    u32 inputsRead = kEveryInputRead;       // the input registers it reads, from the first
};
// The routine a shader of `stage` with routine `id` binds: the registered one when it is registered
// for that stage, else the null routine.
ShaderRoutineBinding findShaderRoutine(u32 id, u32 stage);

// Runs the routine `shader` was bound to with the shader's table in `context.table`. False for a
// shader not made by this layer's device.
bool runShaderRoutine(const Shader& shader, ShaderRoutineContext& context);

// The refusals of a vertex declaration (kInvalidCall from createVertexDeclaration): true when
// `elements` holds an end element within kMaxVertexElements elements, every type, usage, method
// and stream is inside its numbering, and no usage and index repeat. `count` receives the
// elements before the end element.
inline constexpr u32 kMaxVertexElements = 64;
bool validVertexDeclaration(const VertexElement* elements, u32& count);

} // namespace port::gpu
