// The command executor: walks a recorded frame's sorted key tree and turns its commands into
// device calls, sending of every state class only what differs from what it sent last, and joining
// indexed draws whose index ranges continue each other into one call.

#include "engine/render/execution/render_execute.h"

#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using port::gpu::RenderState;
using SamplerStateType = port::gpu::SamplerState;

// ---- packed state words ----

// One device state held in bits [shift, shift + bits) of word `word` of a converted form.
template <typename StateId> struct PackedField {
    StateId state;
    u8 word;
    u8 shift;
    u8 bits;
};

// A field of 32 bits gets its mask separately, because shifting a 32-bit value by 32 is undefined
// in C++. For BlendOp, which sits at word 0, bits 11 to 13, a first word of 0x1800 gives (0x1800
// >> 11) & 7 = 3.
template <typename StateId> constexpr u32 fieldValue(const u32* words, const PackedField<StateId>& field) {
    const u32 mask = field.bits >= 32 ? ~0u : (1u << field.bits) - 1u;
    return (words[field.word] >> field.shift) & mask;
}

// Sends every field (in table order), or only the fields whose bits differ from `previous`.
template <typename StateId, size_t N, typename Send>
void sendPackedWords(const PackedField<StateId> (&fields)[N], const u32* words, const u32* previous,
                     Send&& send) {
    // With a null `previous` the whole table goes out, which is how the first object of a kind
    // reaches the device. Later calls compare field by field, so `previous` has to be exactly what
    // the device holds now, or a needed change is skipped.
    for (const PackedField<StateId>& field : fields) {
        const u32 value = fieldValue(words, field);
        if (previous == nullptr || fieldValue(previous, field) != value)
            send(field.state, value);
    }
}

// Word 0 is filled from bit 0 to bit 30 without overlap, and word 1 holds the write masks of
// targets 1 to 3 in its low 12 bits. The table has separate colour and alpha factors but no field
// for SeparateAlphaBlendEnable; beginExecute switches that on once for the whole walk.
constexpr PackedField<RenderState> kBlendFields[] = {
    {RenderState::AlphaBlendEnable, 0, 0, 1},  {RenderState::BlendOp, 0, 11, 3},
    {RenderState::BlendOpAlpha, 0, 24, 3},     {RenderState::SrcBlend, 0, 1, 5},
    {RenderState::DestBlend, 0, 6, 5},         {RenderState::SrcBlendAlpha, 0, 14, 5},
    {RenderState::DestBlendAlpha, 0, 19, 5},   {RenderState::ColorWriteEnable, 0, 27, 4},
    {RenderState::ColorWriteEnable1, 1, 0, 4}, {RenderState::ColorWriteEnable2, 1, 4, 4},
    {RenderState::ColorWriteEnable3, 1, 8, 4},
};

// Each face stores its stencil operations in the bit order fail, pass, depth fail, function. The
// first face straddles the words: fail and pass end word 0, depth fail and function begin word 1.
// The counter-clockwise face lies wholly in word 1, bits 8 to 23. A change to this packing must be
// made here and where the form is built.
constexpr PackedField<RenderState> kDepthStencilFields[] = {
    {RenderState::ZEnable, 0, 0, 1},
    {RenderState::ZWriteEnable, 0, 1, 1},
    {RenderState::ZFunc, 0, 2, 4},
    {RenderState::StencilEnable, 0, 6, 1},
    {RenderState::StencilMask, 0, 8, 8},
    {RenderState::StencilWriteMask, 0, 16, 8},
    {RenderState::StencilFail, 0, 24, 4},
    {RenderState::StencilZFail, 1, 0, 4},
    {RenderState::StencilPass, 0, 28, 4},
    {RenderState::StencilFunc, 1, 4, 4},
    {RenderState::TwoSidedStencilMode, 0, 7, 1},
    {RenderState::CcwStencilFail, 1, 8, 4},
    {RenderState::CcwStencilZFail, 1, 16, 4},
    {RenderState::CcwStencilPass, 1, 12, 4},
    {RenderState::CcwStencilFunc, 1, 20, 4},
};

// Cull mode fills bits 8 to 15 of word 0, the same byte that sentRasterizerForm replaces. The two
// biases take a whole word each and are passed on bit for bit, with no numeric conversion.
constexpr PackedField<RenderState> kRasterizerFields[] = {
    {RenderState::CullMode, 0, 8, 8},
    {RenderState::FillMode, 0, 0, 8},
    {RenderState::ScissorTestEnable, 0, 17, 1},
    {RenderState::MultisampleAntialias, 0, 18, 1},
    {RenderState::Clipping, 0, 16, 1},
    {RenderState::AntialiasedLineEnable, 0, 19, 1},
    {RenderState::SlopeScaleDepthBias, 2, 0, 32},
    {RenderState::DepthBias, 1, 0, 32},
};

// The filters, address modes and limits share word 0 up to bit 29, while border colour and level
// bias each need a full word. The sRGB read is absent from this table because it depends on the
// texture, so applyShader sends it apart.
constexpr PackedField<SamplerStateType> kSamplerFields[] = {
    {SamplerStateType::AddressU, 0, 0, 3},     {SamplerStateType::AddressV, 0, 3, 3},
    {SamplerStateType::AddressW, 0, 6, 3},     {SamplerStateType::BorderColor, 1, 0, 32},
    {SamplerStateType::MagFilter, 0, 9, 4},    {SamplerStateType::MinFilter, 0, 13, 4},
    {SamplerStateType::MipFilter, 0, 17, 4},   {SamplerStateType::MaxAnisotropy, 0, 21, 5},
    {SamplerStateType::MaxMipLevel, 0, 26, 4}, {SamplerStateType::MipMapLodBias, 2, 0, 32},
};

// The rasterizer form seen as plain words, so that the same table code that serves the blend,
// depth and sampler objects can read it.
struct RasterizerWords {
    u32 words[3];
};
// The copy goes through memcpy, so the form is never read through a pointer of another type. The
// assertion stops the build if the form grows or shrinks, since the table's word numbers would
// then no longer fit it.
RasterizerWords rasterizerWords(const nDraw::RasterizerForm& form) {
    static_assert(sizeof(nDraw::RasterizerForm) == sizeof(RasterizerWords));
    RasterizerWords out;
    std::memcpy(out.words, &form, sizeof out.words);
    return out;
}

// ---- cull override ----

// The device culls counter-clockwise triangles by default (CullMode 3, kCullCCW: counter-clockwise
// as seen on the screen). The engine's meshes wind counter-clockwise seen from outside and its views
// are right-handed, so a face turned toward the camera reaches the device counter-clockwise: the
// usual back-face cull is kCullCW, and the override that culls the near side sends kCullCCW.
constexpr u8 kOverrideCull[3] = {0, nDraw::DeviceState::kCullNone, nDraw::DeviceState::kCullCCW};

// The device's own cull, which an override taken off before any rasterizer object puts back.
constexpr u8 kDeviceDefaultCull = nDraw::DeviceState::kCullCCW;

// The cull an override sends, else `own` (mode 3, which no recorder writes, counts as none).
u8 overriddenCull(u32 cullOverride, u8 own) {
    // The table has entries for modes 0 to 2, and the size test keeps mode 3 from reading past its
    // end. Mode 0 also returns `own`, so the zero in the table is not sent from here.
    return cullOverride != 0 && cullOverride < std::size(kOverrideCull) ? kOverrideCull[cullOverride] : own;
}

// The form a record's rasterizer, mirrored bit and override send.
nDraw::RasterizerForm sentRasterizerForm(const nDraw::RasterizerState& rasterizer, bool mirrored,
                                         u32 cullOverride) {
    nDraw::RasterizerForm form = mirrored ? rasterizer.mMirroredState : rasterizer.mState;
    // Replaces bits 8 to 15 and keeps the rest. With modes 0x00010203 and override 2, whose cull
    // value is 3, the result is 0x00010303. The form is a copy, so the shared rasterizer object
    // stays as it was made.
    form.mModes = (form.mModes & ~0xFF00u) | u32{overriddenCull(cullOverride, form.cullMode())} << 8;
    return form;
}

// Record colour (red in the low byte) to the device's 0xAARRGGBB.
constexpr u32 swapRedBlue(u32 colour) {
    // Alpha and green stay where they are and the outer two colour bytes trade places: 0x80112233
    // becomes 0x80332211. Applying it twice gives the first value back.
    return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

// ---- shader bindings ----

// One stage's binding-count word: the entries follow in this order.
struct StageEntries {
    // Number of entries the stage owns in the program's binding list. The counts below divide this
    // range in their order, and their users clamp to it, so a count that is too large cannot run
    // into the next stage's entries.
    u32 total;
    u32 samplers;
    u32 floats;
    u32 ints;
    u32 bools;
    u32 derived;
};
// The masks give the limits of the packing: up to 255 entries in total, 15 samplers, 127 float, 15
// integer, 31 boolean and 15 derived entries for a stage.
StageEntries stageEntries(u32 counts) {
    using namespace ShaderBindingCount;
    return {(counts >> kWordShift) & 0xFFu,  (counts >> kSamplerShift) & 0xFu,
            (counts >> kFloatShift) & 0x7Fu, (counts >> kIntShift) & 0xFu,
            (counts >> kBoolShift) & 0x1Fu,  (counts >> kTexSizeShift) & 0xFu};
}

// Derived constants: the texture's size or its inverse.
constexpr u32 kDerivedInverseSize = 3;
constexpr u32 kDerivedSize = 7;

// The value words of a record and how many there are (its program's object count).
struct ValueList {
    const uintptr_t* values = nullptr;
    u32 count = 0;

    // An empty list has nothing, which lets callers pass one to mean that there is nothing to
    // compare with.
    bool has(u32 index) const { return values != nullptr && index < count; }
    // A word out of range reads as 0, which the callers' casts turn into a null pointer and handle
    // as an absent texture, sampler state or block.
    uintptr_t at(u32 index) const { return has(index) ? values[index] : 0; }
};

// The object count comes from the program, not from the record. A record without a program
// therefore gives a list of count 0, and has() refuses every index even though the value pointer
// may be set.
ValueList valuesOf(const DrawShaderRecord* record) {
    if (record == nullptr)
        return {};
    const auto* program = static_cast<const ShaderProgram*>(record->shader);
    return {record->values(), program != nullptr ? program->mObjectCount : 0u};
}

struct SamplerEntry {
    u32 sampler;
    const nDraw::SamplerState* state;
    const nDraw::Texture* texture;
};
// The entry holds the sampler number in bits 0 to 11, the value index of the state object in bits
// 12 to 21 and that of the texture in bits 22 to 31. Entry 0x01402003 means sampler 3, state from
// value 2 and texture from value 5.
SamplerEntry samplerEntry(u32 entry, const ValueList& values) {
    return {entry & 0xFFFu, reinterpret_cast<const nDraw::SamplerState*>(values.at((entry >> 12) & 0x3FFu)),
            reinterpret_cast<const nDraw::Texture*>(values.at((entry >> 22) & 0x3FFu))};
}

// The calls of one shader stage.
struct StageCalls {
    u32 samplerBase;  // device sampler of the stage's sampler 0
    u32 samplerCount; // samplers the stage has
    // Pointers to the device's member functions let sendConstants serve both stages with one body.
    // The types must match the device's declarations, and the boolean setter takes 32-bit
    // integers, not C++ bools.
    port::gpu::Result (port::gpu::Device::*setFloat)(u32, const f32*, u32);
    port::gpu::Result (port::gpu::Device::*setInt)(u32, const s32*, u32);
    port::gpu::Result (port::gpu::Device::*setBool)(u32, const s32*, u32);
};

constexpr u32 kVertexSamplerBase = port::gpu::kVertexSampler0;
constexpr StageCalls kVertexStageCalls{
    kVertexSamplerBase, ExecuteState::kVertexSamplers, &port::gpu::Device::setVertexShaderConstantF,
    &port::gpu::Device::setVertexShaderConstantI, &port::gpu::Device::setVertexShaderConstantB};
constexpr StageCalls kPixelStageCalls{
    0, ExecuteState::kPixelSamplers, &port::gpu::Device::setPixelShaderConstantF,
    &port::gpu::Device::setPixelShaderConstantI, &port::gpu::Device::setPixelShaderConstantB};

// Sends one stage's constants: value entries from their blocks, derived entries from their
// textures. With a comparison list, entries whose parameter kept its value word are skipped.
void sendConstants(port::gpu::Device* device, const StageCalls& calls, const u32* entries,
                   const StageEntries& counts, const ValueList& values, const ValueList& compare) {
    // The sampler entries come first in the list and are handled by applyShader, so the constants
    // begin right after them.
    u32 at = std::min(counts.samplers, counts.total);
    // Compares the value words, not the memory they point to. A constant block rewritten in place
    // under the same word counts as unchanged and is not sent again, so new contents need a new
    // word. An empty comparison list makes everything count as changed.
    const auto unchanged = [&](u32 parameter) {
        return compare.has(parameter) && values.has(parameter) &&
               compare.at(parameter) == values.at(parameter);
    };
    // Hands out the next `n` entries and moves on, cut off at the stage's total. With a total of
    // 10, 3 samplers, 5 floats and 4 ints, the ranges are [3, 8) and [8, 10), and the later kinds
    // get empty ranges.
    const auto take = [&](u32 n) {
        const u32 first = at;
        at = std::min(at + n, counts.total);
        return std::pair<u32, u32>{first, at};
    };

    const auto [floatsBegin, floatsEnd] = take(counts.floats);
    for (u32 i = floatsBegin; i < floatsEnd; ++i) {
        // Bit 0 marks integer data, bits 1 to 5 name the parameter, bits 6 to 15 the offset in the
        // block in 4-byte units, bits 16 to 23 the first register and bits 24 to 31 the register
        // count. Entry 0x04080107 sends 4 registers from register 8 on, converted from the
        // integers at offset 4 of parameter 3.
        const u32 entry = entries[i];
        const u32 parameter = (entry >> 1) & 0x1Fu;
        if (!values.has(parameter) || unchanged(parameter))
            continue;
        const uintptr_t value = values.at(parameter);
        const f32* block = blockAddress(value);
        if (block == nullptr)
            continue;
        const f32* data = block + ((entry >> 6) & 0x3FFu);
        const u32 first = (entry >> 16) & 0xFFu;
        // The count in the entry is an upper limit. If it asks for 40 registers and the value word
        // says 2 groups, 32 are sent; a word that gives no group count leaves the 40 as they are.
        u32 registers = entry >> 24;
        // The block's low bits, when set, say how many groups of 16 registers it holds.
        if (const u32 groups = blockGroupCount(value); groups != 0)
            registers = std::min(registers, groups * 16u);
        if ((entry & 1u) == 0) {
            (device->*calls.setFloat)(first, data, registers);
            continue;
        }
        // The block holds integers: each register's four are converted first.
        const auto* integers = reinterpret_cast<const s32*>(data);
        // Converted registers go out one at a time through a small local array, so no buffer has
        // to be sized for the largest entry, at the price of one device call for each register.
        for (u32 r = 0; r < registers; ++r) {
            const f32 converted[4] = {
                static_cast<f32>(integers[4 * r]), static_cast<f32>(integers[4 * r + 1]),
                static_cast<f32>(integers[4 * r + 2]), static_cast<f32>(integers[4 * r + 3])};
            (device->*calls.setFloat)(first + r, converted, 1);
        }
    }

    // Integer and boolean entries share the bit layout of the float entries but ignore bit 0, as
    // their data is already in the form the setter takes. `setter` is generic so that either
    // member pointer fits, and the count is passed on in that setter's own unit.
    const auto sendIntegers = [&](std::pair<u32, u32> range, auto setter) {
        for (u32 i = range.first; i < range.second; ++i) {
            const u32 entry = entries[i];
            const u32 parameter = (entry >> 1) & 0x1Fu;
            if (!values.has(parameter) || unchanged(parameter))
                continue;
            const f32* block = blockAddress(values.at(parameter));
            if (block == nullptr)
                continue;
            const auto* data = reinterpret_cast<const s32*>(block + ((entry >> 6) & 0x3FFu));
            (device->*setter)((entry >> 16) & 0xFFu, data, entry >> 24);
        }
    };
    // Each take() moves the shared position, so these two calls and the derived one below must
    // stay in the order in which the entries are stored. Swapping them would read one kind's
    // entries as the other's.
    sendIntegers(take(counts.ints), calls.setInt);
    sendIntegers(take(counts.bools), calls.setBool);

    const auto [derivedBegin, derivedEnd] = take(counts.derived);
    for (u32 i = derivedBegin; i < derivedEnd; ++i) {
        // A derived entry is laid out differently: the parameter has 7 bits from bit 1, the kind
        // is in bits 8 to 15 and the register in bits 16 to 23. Entry 0x00140306 sends the inverse
        // size of the texture in parameter 3 to register 20.
        const u32 entry = entries[i];
        const u32 parameter = (entry >> 1) & 0x7Fu;
        const u32 kind = (entry >> 8) & 0xFFu;
        if (!values.has(parameter) || unchanged(parameter))
            continue;
        const auto* texture = reinterpret_cast<const nDraw::Texture*>(values.at(parameter));
        if (texture == nullptr)
            continue;
        const f32 size[3] = {static_cast<f32>(texture->getWidth()), static_cast<f32>(texture->getHeight()),
                             static_cast<f32>(texture->getDepth())};
        // The vector fills one whole register and its fourth component stays 0. For a texture of
        // 256 by 128 with depth 1, the size kind sends (256, 128, 1, 0) and the inverse kind
        // (0.00390625, 0.0078125, 1, 0).
        f32 vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (kind == kDerivedSize) {
            std::copy(size, size + 3, vector);
        } else if (kind == kDerivedInverseSize) {
            for (u32 c = 0; c < 3; ++c)
                vector[c] = 1.0f / size[c];
        } else {
            continue; // no other kind is made; there is nothing to send for one
        }
        (device->*calls.setFloat)((entry >> 16) & 0xFFu, vector, 1);
    }
}

port::gpu::PrimitiveType primitiveType(u32 topology) {
    // A topology outside the enumeration is drawn as points, not rejected.
    switch (static_cast<DrawTopology>(topology)) {
    case DrawTopology::LineList:
        return port::gpu::PrimitiveType::LineList;
    case DrawTopology::LineStrip:
        return port::gpu::PrimitiveType::LineStrip;
    case DrawTopology::TriangleList:
        return port::gpu::PrimitiveType::TriangleList;
    case DrawTopology::TriangleStrip:
        return port::gpu::PrimitiveType::TriangleStrip;
    case DrawTopology::PointList:
    default:
        return port::gpu::PrimitiveType::PointList;
    }
}

// Vertices a stream can supply from its offset; a stream of stride 0 supplies none.
u32 streamSupply(u32 bufferBytes, u32 offset, u32 stride) {
    // The offset is tested before the subtraction, which would wrap around for an offset past the
    // end. A buffer of 1000 bytes with offset 100 and stride 32 supplies 900 / 32 = 28 vertices;
    // the incomplete one at the end is not counted.
    if (stride == 0 || offset >= bufferBytes)
        return 0;
    return (bufferBytes - offset) / stride;
}

// Draws and clears test this before they touch the device. Later steps rely on it, as topology()
// and setInstancing() use the shader and stream records without a null test of their own.
bool recordsComplete(const DrawRecordSet& records) {
    return records.target != nullptr && records.state != nullptr && records.shader != nullptr &&
           records.stream != nullptr;
}

// Compares addresses, not contents: two records with equal contents at different places count as
// different, which merely costs a separate draw call.
bool sameRecords(const DrawRecordSet& a, const DrawRecordSet& b) {
    return a.target == b.target && a.state == b.state && a.shader == b.shader && a.stream == b.stream;
}

// Colour channel to 8 bits: above 1 saturates, others are scaled and truncated (below 0 is 0).
u32 clearChannelByte(f32 value) {
    // The second test is written as a negation so that a NaN also ends up as 0 and does not reach
    // the cast, which would be undefined for it. A value of 0.5 gives 127, as 127.5 is truncated.
    if (value > 1.0f)
        return 255;
    if (!(value > 0.0f))
        return 0;
    return static_cast<u32>(value * 255.0f);
}

// `source` is the slot number in the copy's target set, not the surface itself. UnreadCopies
// therefore compares the memory behind the slot as well.
bool sameCopy(const DrawCopyRecord& a, const DrawCopyRecord& b) {
    return a.destination == b.destination && a.level == b.level && a.source == b.source &&
           a.destinationX == b.destinationX && a.destinationY == b.destinationY &&
           std::equal(a.sourceRect, a.sourceRect + 4, b.sourceRect);
}

// The record at `offset`, when it lies whole and aligned in the frame's command buffer.
template <typename Record> const Record* recordAt(const ExecuteState& state, u32 offset) {
    // The offset is checked against the buffer's size before the subtraction, so the remaining
    // length cannot wrap. In a buffer of 100 bytes, a 16-byte record at offset 96 is refused
    // because 4 bytes are left.
    if (state.commands == nullptr || offset % kDrawRecordAlignment != 0 || offset > state.commandBytes ||
        sizeof(Record) > state.commandBytes - offset)
        return nullptr;
    return reinterpret_cast<const Record*>(state.commands + offset);
}

// ---- copies nothing reads ----

// The memory a texture or view stands on: textures that share memory share their device texture;
// a surface of its own (a back buffer, a multisampled target) stands for itself.
const void* memoryOf(const nDraw::Texture* texture) {
    return texture != nullptr ? static_cast<const void*>(texture->mpD3DTexture) : nullptr;
}
template <typename View> const void* memoryOfView(const View* view) {
    if (view == nullptr)
        return nullptr;
    // A view into a texture is known by that texture's memory, so a draw into any level of it
    // counts as touching the whole texture.
    if (view->mpTexture != nullptr && view->mpTexture->mpD3DTexture != nullptr)
        return view->mpTexture->mpD3DTexture;
    return view->mpHandle;
}

// The frame's commands in the order the walk runs them, branches opened where the walk opens them.
std::vector<u32> commandOrder(const ExecuteState& state) {
    // Works on its own stack of lists and leaves the walk's cursors alone. It must be called
    // before the walk starts, because it begins at the root level's current cursor.
    std::vector<u32> order;
    std::vector<std::pair<const u8*, const u8*>> lists;
    lists.emplace_back(state.levels[0].cursor, state.levels[0].end);
    if (lists.back().first == nullptr)
        return order;
    while (!lists.empty()) {
        auto& [cursor, end] = lists.back();
        if (cursor >= end) {
            lists.pop_back();
            continue;
        }
        DrawSortKey key;
        // The key is copied out because the cursor is a byte pointer; the copy makes no demand on
        // its alignment.
        std::memcpy(&key, cursor, sizeof key);
        // The cursor moves on before a branch is pushed. The parent list then resumes after the
        // branch, and the reference into `lists` is not used again after emplace_back, which may
        // move the vector's elements.
        cursor += sizeof(DrawSortKey);
        // Keys whose command does not lie in the buffer are left out here, which is why find() can
        // use the command behind each returned offset without a null test.
        const DrawCommand* command = recordAt<DrawCommand>(state, key.command);
        if (command == nullptr)
            continue;
        if (command->type() != DrawCommandType::Branch) {
            order.push_back(key.command);
            continue;
        }
        const auto* branch = recordAt<DrawBranchRecord>(state, key.command);
        // This limit has to agree with the one in CommandWalk::enter: here the stack's size equals
        // the walk's `top` + 1. If the two differed, the search would judge copies by commands
        // that the walk does not run, or miss some that it does.
        if (branch != nullptr && branch->keys != nullptr && lists.size() < ExecuteState::kMaxLevels) {
            const auto* keys = reinterpret_cast<const u8*>(branch->keys);
            lists.emplace_back(keys, keys + size_t{branch->keyCount} * sizeof(DrawSortKey));
        }
    }
    return order;
}

// Finds the colour copies whose destination the frame overwrites with the very same copy before
// anything reads it: a scene's preparation copies the picture for passes that may not draw. Finds
// too the depth references no later command draws into or reads: a pass with no draws after its
// depth quad.
class UnreadCopies {
public:
    explicit UnreadCopies(const ExecuteState& state) : mState(state) {}

    // Goes forward through the commands with two lists of candidates, the copies and the depth
    // references that nothing has touched yet. Each use of a piece of memory strikes out the
    // candidates that stand on it. The result is moved out at the end, so an object serves for one
    // call.
    std::vector<u32> find() {
        for (const u32 offset : commandOrder(mState)) {
            const DrawCommand* command = recordAt<DrawCommand>(mState, offset);
            switch (command->type()) {
            case DrawCommandType::Draw:
                if (const auto* draw = recordAt<DrawPrimitiveRecord>(mState, offset)) {
                    // The draw's own uses are noted before it is entered as a reference. In the
                    // other order its own depth target would strike the new entry out at once and
                    // no reference would ever be found unread.
                    uses(draw->records);
                    depthReference(offset, draw->records);
                }
                break;
            case DrawCommandType::IndexedDraw:
                if (const auto* draw = recordAt<DrawIndexedRecord>(mState, offset))
                    uses(draw->records);
                break;
            case DrawCommandType::InstancedDraw:
                if (const auto* draw = recordAt<DrawInstancedRecord>(mState, offset))
                    uses(draw->records);
                break;
            case DrawCommandType::InstancedIndexedDraw:
                if (const auto* draw = recordAt<DrawInstancedIndexedRecord>(mState, offset))
                    uses(draw->records);
                break;
            case DrawCommandType::Clear:
                // A clear paints through its quad's records, so it counts as a use of those
                // targets: a copy or depth reference made into them earlier is kept.
                if (const auto* clear = recordAt<DrawClearRecord>(mState, offset);
                    clear != nullptr && clear->quad != nullptr)
                    uses(clear->quad->records);
                break;
            case DrawCommandType::CopyToTexture:
                if (const auto* copy = recordAt<DrawCopyRecord>(mState, offset))
                    this->copy(offset, *copy);
                break;
            default:
                break;
            }
        }
        // A depth reference that is still a candidate at the end has not been used after it was
        // drawn and is reported. Copies still in mMade are not: a copy is reported only when an
        // identical later one replaces it, so the last one is carried out.
        for (const Reference& r : mReferences)
            mUnread.push_back(r.offset);
        return std::move(mUnread);
    }

private:
    struct Made {
        u32 offset;
        // Points into the frame's command buffer, which has to stay in place while the search
        // runs.
        const DrawCopyRecord* copy;
        const void* source;
        const void* destination;
    };

    // A depth reference's surface, which only later draws into it or reads of it keep.
    struct Reference {
        u32 offset;
        const void* depth;
    };

    // Anything that reads or writes `memory` keeps the copies and depth references made into it.
    void use(const void* memory) {
        // Null stands for no memory at all, so it must not match candidates.
        if (memory == nullptr)
            return;
        std::erase_if(mMade, [memory](const Made& m) { return m.destination == memory; });
        std::erase_if(mReferences, [memory](const Reference& r) { return r.depth == memory; });
    }

    void depthReference(u32 offset, const DrawRecordSet& records) {
        // Only plain draws come here, from find(). A flagged draw without a depth surface is not
        // entered, so the walk carries it out like any other.
        if (records.shader == nullptr || (records.shader->flags & DrawShaderFlag::kDepthReference) == 0 ||
            records.target == nullptr)
            return;
        if (const void* depth = memoryOfView(records.target->depth))
            mReferences.push_back({offset, depth});
    }

    void uses(const DrawRecordSet& records) {
        if (const DrawTargetRecord* target = records.target) {
            // Targets count as used even though a draw may only write them. It may cover just a
            // part or blend with what is there, so the earlier contents have to be kept.
            for (const nDraw::RenderTargetView* view : target->colour)
                use(memoryOfView(view));
            use(memoryOfView(target->depth));
        }
        const DrawShaderRecord* record = records.shader;
        const auto* program = record != nullptr ? static_cast<const ShaderProgram*>(record->shader) : nullptr;
        if (program == nullptr || program->mpBindings == nullptr)
            return;
        // The textures are found the same way as in applyShader: the sampler entries name value
        // words, and the words hold the textures. The two readings must stay alike, or a copy that
        // a shader samples could be taken for unread.
        const ValueList values = valuesOf(record);
        const StageEntries vertex = stageEntries(program->mVertexCounts);
        const StageEntries pixel = stageEntries(program->mPixelCounts);
        const u32* entries = program->mpBindings;
        for (u32 i = 0; i < std::min(vertex.samplers, vertex.total); ++i)
            use(memoryOf(samplerEntry(entries[i], values).texture));
        // The pixel stage's entries begin after the vertex stage's whole range, its constants
        // included, not just after its samplers.
        entries += vertex.total;
        for (u32 i = 0; i < std::min(pixel.samplers, pixel.total); ++i)
            use(memoryOf(samplerEntry(entries[i], values).texture));
    }

    void copy(u32 offset, const DrawCopyRecord& copy) {
        const DrawTargetRecord* targets = copy.targets != nullptr ? copy.targets->records.target : nullptr;
        const nDraw::Texture* destination = copy.destination;
        if (targets == nullptr || destination == nullptr || copy.level >= destination->mViewCount)
            return; // copies nothing
        // Depth copies are not tracked for removal; they only keep what they touch, on the source
        // as well as on the destination side.
        if (copy.source >= kCopySourceDepth) {
            use(memoryOfView(targets->depth));
            use(memoryOf(destination));
            return;
        }
        const nDraw::RenderTargetView* from = targets->colour[copy.source];
        const nDraw::RenderTargetView* to = destination->mpRenderTargetViews != nullptr
                                                ? destination->mpRenderTargetViews[copy.level]
                                                : nullptr;
        // The tests above and here follow those of CommandWalk::copy. A copy that does nothing
        // there must not replace an earlier one here, as the earlier one would be left out and
        // nothing would take its place.
        if (from == nullptr || from->mpHandle == nullptr || to == nullptr || to->mpHandle == nullptr)
            return; // copies nothing
        const Made made{offset, &copy, memoryOfView(from), memoryOf(destination)};
        // The copy reads its source, so earlier copies into that memory are needed. Noting this
        // before the search for an earlier twin also removes the twin when the source and
        // destination share memory.
        use(made.source);
        if (made.destination == nullptr)
            return;
        // The same copy again replaces every pixel the earlier one wrote, and fails or succeeds as it.
        const auto earlier = std::find_if(mMade.begin(), mMade.end(), [&](const Made& m) {
            return m.destination == made.destination && m.source == made.source &&
                   m.copy->destination == destination && sameCopy(*m.copy, copy);
        });
        if (earlier != mMade.end()) {
            mUnread.push_back(earlier->offset);
            mMade.erase(earlier);
        }
        // Strikes out the remaining copies into this memory, such as one of another rectangle or
        // level: this copy need not cover what they wrote, so they must run. It has to follow the
        // search above, which would otherwise find nothing.
        use(made.destination);
        mMade.push_back(made);
    }

    const ExecuteState& mState;
    std::vector<Made> mMade;
    std::vector<Reference> mReferences;
    std::vector<u32> mUnread;
};

// One walk of a frame's key tree.
class CommandWalk {
public:
    CommandWalk(sRender& render, ExecuteState& state)
        : mRender(render), mState(state), mDevice(state.device) {}

    void run() {
        // Has to come before the first nextKey(), which moves the root cursor that the search
        // starts from.
        mUnread = UnreadCopies(mState).find();
        DrawSortKey key;
        while (nextKey(key)) {
            const u32 offset = key.command;
            const DrawCommand* command = commandAt<DrawCommand>(offset);
            // A key whose command cannot be reached is handled like a placeholder: it ends a
            // pending run of draws but executes nothing.
            const DrawCommandType type = command != nullptr ? command->type() : DrawCommandType::Placeholder;
            // A held-back run must reach the device before the next command changes anything,
            // since it draws with the bindings that are in force now. A command that continues the
            // run is absorbed here and not executed by itself.
            if (mState.pending != nullptr) {
                if (continuesPending(type, offset))
                    continue;
                drawPending();
            }
            if (command != nullptr)
                execute(type, offset);
        }
        // The last run has no later command to push it out, so it is drawn here.
        drawPending();
    }

private:
    // The next key of the deepest level that still has keys; false once none is left.
    bool nextKey(DrawSortKey& key) {
        // Drops each level that has run out until it finds one with keys left. A parent's cursor
        // already stands behind its branch key, so the walk resumes there. The root is not
        // dropped, which keeps `top` from going below 0.
        for (;;) {
            ExecuteState::Level& level = mState.levels[mState.top];
            if (level.cursor == nullptr)
                return false;
            if (level.cursor < level.end) {
                std::memcpy(&key, level.cursor, sizeof key);
                level.cursor += sizeof(DrawSortKey);
                return true;
            }
            if (mState.top == 0)
                return false;
            --mState.top;
        }
    }

    // The record a key names, when it lies whole and aligned in the frame's command buffer.
    template <typename Record> const Record* commandAt(u32 offset) const {
        return recordAt<Record>(mState, offset);
    }

    void execute(DrawCommandType type, u32 offset) {
        switch (type) {
        case DrawCommandType::Draw:
            if (const auto* draw = commandAt<DrawPrimitiveRecord>(offset)) {
                if (!unread(offset))
                    drawPrimitive(*draw);
                else if (draw->records.target != nullptr)
                    // Left out, its targets still bound for the clears after it.
                    mRender.applyTargets(mState, draw->records.target);
            }
            break;
        case DrawCommandType::IndexedDraw:
            if (const auto* draw = commandAt<DrawIndexedRecord>(offset))
                drawIndexed(*draw);
            break;
        case DrawCommandType::InstancedDraw:
            if (const auto* draw = commandAt<DrawInstancedRecord>(offset))
                drawInstanced(*draw);
            break;
        case DrawCommandType::InstancedIndexedDraw:
            if (const auto* draw = commandAt<DrawInstancedIndexedRecord>(offset))
                drawInstancedIndexed(*draw);
            break;
        case DrawCommandType::Clear:
            if (const auto* clear = commandAt<DrawClearRecord>(offset))
                this->clear(*clear);
            break;
        case DrawCommandType::CopyToTexture:
            if (const auto* copy = commandAt<DrawCopyRecord>(offset))
                this->copy(*copy, offset);
            break;
        case DrawCommandType::Branch:
            if (const auto* branch = commandAt<DrawBranchRecord>(offset))
                enter(*branch);
            break;
        case DrawCommandType::Query:
            if (const auto* query = commandAt<DrawQueryRecord>(offset))
                this->query(*query);
            break;
        default:
            break; // placeholders and unknown types execute nothing
        }
    }

    // Applies a draw's four records; false when one is missing (the draw is dropped).
    bool applyRecords(const DrawRecordSet& records) {
        // Tested before the first applier runs, so a dropped draw changes neither the device nor
        // the remembered state. Each applier returns at once when its record is the one applied
        // last.
        if (!recordsComplete(records))
            return false;
        mRender.applyTargets(mState, records.target);
        mRender.applyStateObjects(mState, records.state);
        mRender.applyStreams(mState, records.stream);
        mRender.applyShader(mState, records.shader);
        return true;
    }

    static u32 topology(const DrawRecordSet& records) { return shaderFlagsTopology(records.shader->flags); }

    void sendDrawPrimitive(const DrawRecordSet& records, u32 firstVertex, u32 vertexCount) {
        // Records count vertices or indices while the device counts primitives, so the count is
        // converted for the topology found in the shader record's flags.
        const u32 shape = topology(records);
        mDevice->drawPrimitive(primitiveType(shape), firstVertex, primitiveCount(shape, vertexCount));
    }

    void sendDrawIndexed(const DrawRecordSet& records, u32 baseVertex, u32 firstIndex, u32 indexCount) {
        const u32 shape = topology(records);
        // A base vertex past what the streams hold leaves no vertices to draw from.
        const u32 vertices = mState.vertexBound > baseVertex ? mState.vertexBound - baseVertex : 0;
        mDevice->drawIndexedPrimitive(primitiveType(shape), static_cast<s32>(baseVertex), 0, vertices,
                                      firstIndex, primitiveCount(shape, indexCount));
    }

    void drawPrimitive(const DrawPrimitiveRecord& draw) {
        if (applyRecords(draw.records))
            sendDrawPrimitive(draw.records, draw.firstVertex, draw.vertexCount);
    }

    void drawIndexed(const DrawIndexedRecord& draw) {
        if (!applyRecords(draw.records))
            return;
        if (!mRender.mConnectDrawCall) {
            sendDrawIndexed(draw.records, draw.baseVertex, draw.firstIndex, draw.indexCount);
            return;
        }
        // The records are already applied at this point; just the draw call waits for possible
        // followers. The pointer leads into the command buffer, and run() draws the run before it
        // executes another command.
        mState.pending = &draw;
        mState.pendingLastStart = draw.firstIndex;
        mState.pendingLastCount = draw.indexCount;
    }

    // A command continues the pending run when it is an indexed draw of the same records and base
    // vertex whose indices start after the run's last ones, two degenerate indices (three after an
    // odd count) on. It is absorbed then.
    bool continuesPending(DrawCommandType type, u32 offset) {
        if (type != DrawCommandType::IndexedDraw)
            return false;
        const auto* draw = commandAt<DrawIndexedRecord>(offset);
        // run() asks only while a run is pending, so the pointer is not null here.
        const DrawIndexedRecord& first = *mState.pending;
        if (draw == nullptr || !sameRecords(draw->records, first.records) ||
            draw->baseVertex != first.baseVertex)
            return false;
        // After a draw of 6 indices from 100 on, the next must start at 108; after one of 5 it is
        // also 108, as the odd count adds one more. The sum is made in 64 bits so that it cannot
        // wrap round and match a small index by accident.
        const u64 expected =
            u64{mState.pendingLastStart} + mState.pendingLastCount + (mState.pendingLastCount & 1u) + 2u;
        if (draw->firstIndex != expected)
            return false;
        // Only the latest draw's range is kept. Together with the first draw it is enough for
        // drawPending() to work out the length of the whole run.
        mState.pendingLastStart = draw->firstIndex;
        mState.pendingLastCount = draw->indexCount;
        return true;
    }

    void drawPending() {
        const DrawIndexedRecord* first = mState.pending;
        if (first == nullptr)
            return;
        mState.pending = nullptr;
        // The range runs from the first draw's start to the last draw's end and includes the
        // indices between them. Draws of 6 indices at 100 and 12 at 108 become one call of 108 +
        // 12 - 100 = 20 indices, the two degenerate ones in the gap included.
        const u32 indices = mState.pendingLastStart + mState.pendingLastCount - first->firstIndex;
        sendDrawIndexed(first->records, first->baseVertex, first->firstIndex, indices);
    }

    // Sets every bound stream's frequency for `instances` instances; per-instance streams start at
    // the first instance. `restore` puts the plain frequency and the recorded offsets back.
    void setInstancing(const DrawStreamRecord& stream, u32 instances, u32 firstInstance, bool restore) {
        for (u32 n = 0; n < 4; ++n) {
            const nDraw::VertexBuffer* buffer = stream.vertexBuffers[n];
            if (buffer == nullptr)
                continue;
            const bool perInstance = stream.instanceFlags[n] != 0;
            const u32 stride = stream.strides[n];
            // The shifted offsets and the frequencies are not entered in ExecuteState. They have
            // to be undone after each instanced draw, because applyStreams would otherwise take
            // the recorded offsets for bound and skip the call that corrects them.
            if (restore) {
                mDevice->setStreamSourceFreq(n, 1);
                if (perInstance)
                    mDevice->setStreamSource(n, buffer->mpVertexBuffer, stream.offsets[n], stride);
                continue;
            }
            if (perInstance) {
                // A step of 1 moves this stream on once for each instance. The start is shifted in
                // bytes: first instance 10 at stride 64 adds 640 to the recorded offset.
                mDevice->setStreamSourceFreq(n, port::gpu::kStreamInstanceData | 1u);
                mDevice->setStreamSource(n, buffer->mpVertexBuffer,
                                         stream.offsets[n] + firstInstance * stride, stride);
            } else {
                // Streams with ordinary vertices carry the number of instances, which tells the
                // device how often to repeat the geometry.
                mDevice->setStreamSourceFreq(n, port::gpu::kStreamIndexedData | instances);
            }
        }
    }

    void drawInstanced(const DrawInstancedRecord& draw) {
        if (!applyRecords(draw.records))
            return;
        setInstancing(*draw.records.stream, draw.instanceCount, draw.firstInstance, false);
        sendDrawPrimitive(draw.records, draw.firstVertex, draw.vertexCount);
        setInstancing(*draw.records.stream, 0, 0, true);
    }

    void drawInstancedIndexed(const DrawInstancedIndexedRecord& draw) {
        if (!applyRecords(draw.records))
            return;
        setInstancing(*draw.records.stream, draw.instanceCount, draw.firstInstance, false);
        sendDrawIndexed(draw.records, draw.baseVertex, draw.firstIndex, draw.indexCount);
        setInstancing(*draw.records.stream, 0, 0, true);
    }

    // A device clear when it can say exactly what the quad paints: every bound colour target in a
    // colour that 8 bits per channel hold, or depth and stencil alone. Otherwise the quad is drawn.
    void clear(const DrawClearRecord& clear) {
        const DrawPrimitiveRecord* quad = clear.quad;
        if (quad == nullptr || !recordsComplete(quad->records))
            return;
        // Both ways of clearing need these two: the device clear also acts on the bound targets
        // and is limited by the viewport and scissor. The streams and shader are left for the
        // quad, further down.
        mRender.applyTargets(mState, quad->records.target);
        mRender.applyStateObjects(mState, quad->records.state);

        u32 bytes[4];
        bool exact = true;
        for (u32 c = 0; c < 4; ++c) {
            bytes[c] = clearChannelByte(clear.colour[c]);
            // A channel is exact when its byte, scaled back, gives the very same float. 0 and 1
            // pass. 0.5 does not, since it becomes 127 and returns as about 0.498, and neither
            // does 2, which saturates to 255 and returns as 1.
            exact = exact && static_cast<f32>(bytes[c]) * (1.0f / 255.0f) == clear.colour[c];
        }
        const u32 colourTargets = clear.flags & kClearColourMask;
        // Flags that name every bound target (0xF with one bound, say) clear them all at once.
        const u32 boundMask = (1u << targetColourCount(quad->records.target->flags)) - 1u;
        // The device clear paints every bound colour target. With two bound the mask is 3, so
        // flags 0xF or 3 qualify, while flag 1 alone must go through the quad to leave the second
        // target as it is.
        const bool allBound = (colourTargets & boundMask) == boundMask;
        // With no colour requested, the exactness of the colour does not matter and the device
        // clear is used for depth and stencil.
        if ((exact && allBound) || colourTargets == 0) {
            u32 flags = 0;
            if (colourTargets != 0)
                flags |= port::gpu::ClearFlag::kTarget;
            if ((clear.flags & kClearDepth) != 0)
                flags |= port::gpu::ClearFlag::kZBuffer;
            if ((clear.flags & kClearStencil) != 0)
                flags |= port::gpu::ClearFlag::kStencil;
            // The channels come in the order red, green, blue, alpha and are packed as 0xAARRGGBB:
            // opaque red (1, 0, 0, 1) gives 0xFFFF0000.
            const u32 argb = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
            mDevice->clear(0, nullptr, flags, argb, clear.depth, clear.stencil);
            return;
        }
        mRender.applyStreams(mState, quad->records.stream);
        mRender.applyShader(mState, quad->records.shader);
        sendDrawPrimitive(quad->records, quad->firstVertex, quad->vertexCount);
    }

    // A copy whose next key repeats it exactly copies once: nothing draws between the two.
    void skipRepeatedCopy(const DrawCopyRecord& copy) {
        // Looks only at the next key of the current list; a repeat that begins another branch is
        // left to run as usual.
        ExecuteState::Level& level = mState.levels[mState.top];
        if (level.cursor == nullptr || level.cursor >= level.end)
            return;
        DrawSortKey next;
        std::memcpy(&next, level.cursor, sizeof next);
        // The header word is read first to learn the type, and only then is the record taken as a
        // copy, because other kinds of record have other contents behind the header.
        const u32* header = commandAt<u32>(next.command);
        if (header == nullptr || drawHeaderType(*header) != DrawCommandType::CopyToTexture)
            return;
        const auto* repeat = commandAt<DrawCopyRecord>(next.command);
        if (repeat != nullptr && sameCopy(copy, *repeat))
            level.cursor += sizeof(DrawSortKey);
    }

    bool unread(u32 offset) const {
        return std::find(mUnread.begin(), mUnread.end(), offset) != mUnread.end();
    }

    void copy(const DrawCopyRecord& copy, u32 offset) {
        const DrawPrimitiveRecord* source = copy.targets;
        if (source == nullptr || source->records.target == nullptr)
            return;
        // Applying the set here does more than bind it: `mState.colour` and `mState.depth`, from
        // which the surfaces are taken below, are filled by it. It also comes before the early
        // return, so that clears after a skipped copy meet the targets they expect.
        mRender.applyTargets(mState, source->records.target);
        // Its repeat, which the walk meets later, copies what is read.
        if (unread(offset))
            return;
        // Must stay behind the unread() test. A copy that is left out relies on its repeat to do
        // the work; dropping that repeat first would lose both.
        skipRepeatedCopy(copy);
        const nDraw::Texture* destination = copy.destination;
        if (destination == nullptr || copy.level >= destination->mViewCount)
            return;

        if (copy.source < kCopySourceDepth) {
            const nDraw::RenderTargetView* from = mState.colour[copy.source];
            const nDraw::RenderTargetView* to = destination->mpRenderTargetViews != nullptr
                                                    ? destination->mpRenderTargetViews[copy.level]
                                                    : nullptr;
            if (from == nullptr || from->mpHandle == nullptr || to == nullptr || to->mpHandle == nullptr)
                return;
            const s32* rect = copy.sourceRect;
            const port::gpu::Rect src{rect[0], rect[1], rect[2], rect[3]};
            // The destination keeps the size of the source rectangle, so nothing is scaled. Source
            // (0, 0, 640, 360) placed at (16, 8) fills (16, 8, 656, 368).
            const port::gpu::Rect drt{copy.destinationX, copy.destinationY,
                                      copy.destinationX + (rect[2] - rect[0]),
                                      copy.destinationY + (rect[3] - rect[1])};
            sRender::checkResult(mDevice->stretchRect(from->mpHandle, &src, to->mpHandle, &drt,
                                                      port::gpu::TextureFilterType::None),
                                 "pd->StretchRect(psrc->getHandle(),(RECT*)&prv->src,pdest->getHandle(),("
                                 "RECT*)&drt,D3DTEXF_NONE)");
            return;
        }

        // A depth copy takes the whole surface: the record's rectangle and destination position
        // are not used for it.
        const nDraw::DepthStencilView* from = mState.depth;
        const nDraw::DepthStencilView* to = destination->mpDepthStencilViews != nullptr
                                                ? destination->mpDepthStencilViews[copy.level]
                                                : nullptr;
        if (from == nullptr || from->mpHandle == nullptr || to == nullptr || to->mpHandle == nullptr)
            return;
        // A depth surface is copied outside the scene.
        mDevice->endScene();
        sRender::checkResult(mDevice->stretchRect(from->mpHandle, nullptr, to->mpHandle, nullptr,
                                                  port::gpu::TextureFilterType::None),
                             "pd->StretchRect(psrc->getHandle(),NULL,pdest->getHandle(),NULL,D3DTEXF_NONE)");
        // Opens the scene again for the commands that follow and keeps the calls paired with the
        // endScene() in executeCommands.
        mDevice->beginScene();
    }

    // Opens the branch's key list. A branch past the stack's depth, or without a list, is passed
    // over: the keys after it still execute.
    void enter(const DrawBranchRecord& branch) {
        // `top` + 1 is the level that would be filled, so the test keeps it inside the array.
        // Refusing a branch leaves the current level untouched.
        if (branch.keys == nullptr || mState.top + 1 >= ExecuteState::kMaxLevels)
            return;
        ExecuteState::Level& level = mState.levels[++mState.top];
        level.tagName = branch.tagName;
        level.cursor = reinterpret_cast<const u8*>(branch.keys);
        level.end = level.cursor + size_t{branch.keyCount} * sizeof(DrawSortKey);
    }

    void query(const DrawQueryRecord& query) {
        if (query.query == nullptr)
            return;
        if (query.end == kQueryBegin)
            query.query->begin();
        else if (query.end == kQueryEnd)
            query.query->end();
    }

    sRender& mRender;
    ExecuteState& mState;
    port::gpu::Device* mDevice;
    std::vector<u32> mUnread; // offsets of the copies and depth references nothing reads
};

} // namespace

// ---- the walk ----

void sRender::executeCommands() {
    if (mpDevice == nullptr)
        return;
    ExecuteState state;
    beginExecute(state);
    // The scene encloses the whole walk; beginExecute must come first, as it picks the frame's
    // buffers and sets the device states that the appliers compare against.
    mpDevice->beginScene();
    CommandWalk(*this, state).run();
    mpDevice->endScene();
    endExecute(state);
    // Set back to -1 after the last read of the frame's buffers, with release order, so that a
    // thread that reads it with acquire order also sees the work before it as done.
    mExecutingParity.store(-1, std::memory_order_release);
}

void sRender::beginExecute(ExecuteState& state) {
    // Starting from a new state forgets what the last walk applied, so the objects and records of
    // this frame are compared with nothing left over from the one before.
    state = ExecuteState{};
    state.device = mpDevice;
    const u32 parity = executingParity();
    mExecutingParity.store(static_cast<s32>(parity), std::memory_order_release);
    state.commands = mpDrawBuffer[parity];
    // What is committed now: it only grows, and keys never point past it.
    state.commandBytes = mDrawBufferCommitted.load(std::memory_order_acquire);
    ExecuteState::Level& root = state.levels[0];
    root.tagName = nullptr;
    root.cursor = reinterpret_cast<const u8*>(mpFrameKeys[parity]);
    root.end =
        root.cursor != nullptr ? root.cursor + size_t{mFrameKeyCount[parity]} * sizeof(DrawSortKey) : nullptr;

    port::gpu::Device* device = state.device;
    // These calls put the device into a known state, and `alphaTest` below records the same: test
    // off, function "never", reference 0. The two must be changed together, since applyShader
    // skips a call when the recorded value already matches.
    device->setRenderState(RenderState::AlphaFunc, nDraw::DeviceState::kCmpNever);
    device->setRenderState(RenderState::AlphaRef, 0);
    device->setRenderState(RenderState::AlphaTestEnable, 0);
    device->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    device->setRenderState(RenderState::StencilEnable, 0);
    state.alphaTest = u32{nDraw::DeviceState::kCmpNever} << ExecuteState::kAlphaFuncShift;
}

void sRender::endExecute(ExecuteState& state) {
    port::gpu::Device* device = state.device;
    // A null record counts as no clip plane, so this switches the plane off if the last state
    // record left it on.
    applyClipPlane(state, nullptr);
    // Starts at 1 because Direct3D 9 does not accept a null render target in slot 0. Unbinding the
    // rest drops the device's hold on the frame's surfaces, buffers, shaders and textures.
    for (u32 i = 1; i < 4; ++i)
        device->setRenderTarget(i, nullptr);
    device->setDepthStencilSurface(nullptr);
    device->setIndices(nullptr);
    for (u32 n = 0; n < 4; ++n)
        device->setStreamSource(n, nullptr, 0, 0);
    device->setVertexShader(nullptr);
    device->setPixelShader(nullptr);
    for (u32 sampler = 0; sampler < ExecuteState::kPixelSamplers; ++sampler)
        device->setTexture(sampler, nullptr);
    // The displacement-map sampler and the four vertex samplers.
    for (u32 sampler = port::gpu::kDisplacementSampler;
         sampler < port::gpu::kVertexSampler0 + port::gpu::kVertexSamplers; ++sampler)
        device->setTexture(sampler, nullptr);
}

// ---- appliers ----

void sRender::applyTargets(ExecuteState& state, const DrawTargetRecord* record) {
    // The record's address stands for its contents, so a record must not be changed once it has
    // been applied.
    if (record == nullptr || record == state.target)
        return;
    state.target = record;
    port::gpu::Device* device = state.device;
    for (u32 i = 0; i < 4; ++i) {
        const nDraw::RenderTargetView* view = record->colour[i];
        if (view == state.colour[i])
            continue;
        device->setRenderTarget(i, view != nullptr ? view->mpHandle : nullptr);
        state.colour[i] = view;
        // A new target resets the device's viewport.
        state.viewportValid = false;
    }
    if (record->depth != state.depth) {
        device->setDepthStencilSurface(record->depth != nullptr ? record->depth->mpHandle : nullptr);
        state.depth = record->depth;
        state.viewportValid = false;
    }

    // One flag selects both rectangles, the viewport here and the scissor below, so the two stay
    // in the same scale.
    const bool half = (record->flags & DrawTargetFlag::kHalfRect) != 0;
    const s32* chosen = half ? record->halfViewport : record->viewport;
    const s32 width = static_cast<s32>(record->size & 0xFFFFu);
    const s32 height = static_cast<s32>(record->size >> 16);
    // The rectangle is given by its edges and cut to the target, whose width is in the low half of
    // `size` and height in the high half. With size 0x02D00500, that is 1280 by 720, edges (-10,
    // 0, 2000, 720) become (0, 0, 1280, 720).
    s32 viewport[4] = {chosen[0] < 1 ? 0 : chosen[0], chosen[1] < 1 ? 0 : chosen[1],
                       std::min(chosen[2], width), std::min(chosen[3], height)};
    // A left edge beyond the right one collapses to an empty span. Without this the width,
    // computed below as an unsigned difference, would become huge.
    if (viewport[0] > viewport[2])
        viewport[0] = viewport[2] = 0;
    if (viewport[1] > viewport[3])
        viewport[1] = viewport[3] = 0;
    if (!state.viewportValid || !std::equal(viewport, viewport + 4, state.viewport)) {
        const port::gpu::Viewport sent{static_cast<u32>(viewport[0]),
                                       static_cast<u32>(viewport[1]),
                                       static_cast<u32>(viewport[2] - viewport[0]),
                                       static_cast<u32>(viewport[3] - viewport[1]),
                                       0.0f,
                                       1.0f};
        device->setViewport(sent);
        std::copy(viewport, viewport + 4, state.viewport);
        state.viewportValid = true;
    }

    const s32* rect = half ? record->halfScissor : record->scissor;
    // The scissor is cut to the viewport that was just worked out, so this has to follow it. A
    // scissor from 100 to 1500 in a viewport from 0 to 1280 becomes 100 to 1280, and one that lies
    // outside collapses to 0.
    s32 scissor[4] = {std::max(rect[0], viewport[0]), std::max(rect[1], viewport[1]),
                      std::min(rect[2], viewport[2]), std::min(rect[3], viewport[3])};
    if (scissor[0] >= scissor[2])
        scissor[0] = scissor[2] = 0;
    if (scissor[1] >= scissor[3])
        scissor[1] = scissor[3] = 0;
    if (!state.scissorValid || !std::equal(scissor, scissor + 4, state.scissor)) {
        const port::gpu::Rect sent{scissor[0], scissor[1], scissor[2], scissor[3]};
        device->setScissorRect(sent);
        std::copy(scissor, scissor + 4, state.scissor);
        state.scissorValid = true;
    }
}

void sRender::applyClipPlane(ExecuteState& state, const DrawStateRecord* record) {
    const bool on = record != nullptr && (record->stencil & kStencilClipPlane) != 0;
    port::gpu::Device* device = state.device;
    // The plane is sent when clipping goes on or its numbers change; while clipping is off,
    // changed numbers cost nothing. Both tests need the old `clipOn`, which is why it is updated
    // last.
    if (on && (!state.clipOn || !std::equal(state.clipPlane, state.clipPlane + 4, record->clipPlane))) {
        static constexpr RenderState kPlane[4] = {RenderState::ClipPlane0A, RenderState::ClipPlane0B,
                                                  RenderState::ClipPlane0C, RenderState::ClipPlane0D};
        for (u32 k = 0; k < 4; ++k)
            device->setRenderState(kPlane[k], std::bit_cast<u32>(record->clipPlane[k]));
        std::copy(record->clipPlane, record->clipPlane + 4, state.clipPlane);
    }
    if (on != state.clipOn)
        device->setRenderState(RenderState::ClipPlaneEnable, on ? 1u : 0u);
    state.clipOn = on;
}

void sRender::applyStateObjects(ExecuteState& state, const DrawStateRecord* record) {
    if (record == nullptr || record == state.state)
        return;
    state.state = record;
    port::gpu::Device* device = state.device;

    // A record without a blend object leaves the last one in force. Two different objects with the
    // same CRC count as equal and cause no call, but the pointer is still updated, so the next
    // record that uses the object stops at the address test.
    if (record->blend != nullptr && record->blend != state.blend) {
        if (state.blend == nullptr)
            applyBlendWords(device, *record->blend, nullptr);
        else if (state.blend->mCRC != record->blend->mCRC)
            applyBlendWords(device, *record->blend, state.blend);
        state.blend = record->blend;
    }
    // The factor follows the record even where the blend object stays: the same blend may be drawn
    // with another factor.
    if (!state.blendFactorSent || state.blendFactor != record->blendFactor) {
        device->setRenderState(RenderState::BlendFactor, swapRedBlue(record->blendFactor));
        state.blendFactor = record->blendFactor;
        state.blendFactorSent = true;
    }

    if (record->depthStencil != nullptr && record->depthStencil != state.depthStencil) {
        if (state.depthStencil == nullptr)
            applyDepthStencilWords(device, *record->depthStencil, nullptr);
        else if (state.depthStencil->mCRC != record->depthStencil->mCRC)
            applyDepthStencilWords(device, *record->depthStencil, state.depthStencil);
        state.depthStencil = record->depthStencil;
    }
    // One word of the record carries the reference, the clip plane switch, the mirrored bit and
    // the cull override, so each is masked out before it is compared.
    const u32 reference = record->stencil & kStencilReferenceMask;
    if (!state.stencilRefSent || state.stencilRef != reference) {
        device->setRenderState(RenderState::StencilRef, reference);
        state.stencilRef = reference;
        state.stencilRefSent = true;
    }

    applyClipPlane(state, record);

    const bool mirrored = (record->stencil & kStencilMirrored) != 0;
    const u32 cullOverride = stencilCullOverride(record->stencil);
    const nDraw::RasterizerState* rasterizer = record->rasterizer;
    if (rasterizer == nullptr) {
        // The last rasterizer stays; only a change of the override reaches the device.
        if (cullOverride != state.cullOverride) {
            // Taking an override off must bring back the last rasterizer's own cull. It is read
            // with override 0 and the remembered mirrored bit, not this record's, because that is
            // the form the device still holds.
            const u8 own = state.rasterizer != nullptr
                               ? sentRasterizerForm(*state.rasterizer, state.mirrored, 0).cullMode()
                               : kDeviceDefaultCull;
            device->setRenderState(RenderState::CullMode, overriddenCull(cullOverride, own));
            state.cullOverride = cullOverride;
        }
        return;
    }
    // The mirrored bit and the override change what is sent without changing the object, so they
    // are tested next to it; an equal CRC alone would hide them.
    if (rasterizer != state.rasterizer || mirrored != state.mirrored || cullOverride != state.cullOverride) {
        const nDraw::RasterizerForm variant = sentRasterizerForm(*rasterizer, mirrored, cullOverride);
        if (state.rasterizer == nullptr) {
            applyRasterizerWords(device, variant, nullptr);
        } else if (mirrored != state.mirrored || cullOverride != state.cullOverride ||
                   state.rasterizer->mCRC != rasterizer->mCRC) {
            // The form now on the device is rebuilt from the three remembered values instead of
            // being stored. It is right only if they are always updated together, as at the end of
            // this block, or the override alone, as in the branch without a rasterizer.
            const nDraw::RasterizerForm previous =
                sentRasterizerForm(*state.rasterizer, state.mirrored, state.cullOverride);
            applyRasterizerWords(device, variant, &previous);
        }
        state.rasterizer = rasterizer;
        state.mirrored = mirrored;
        state.cullOverride = cullOverride;
    }
}

void sRender::applyStreams(ExecuteState& state, const DrawStreamRecord* record) {
    if (record == nullptr || record == state.stream)
        return;
    state.stream = record;
    port::gpu::Device* device = state.device;
    port::gpu::IndexBuffer* indices =
        record->indexBuffer != nullptr ? record->indexBuffer->mpIndexBuffer : nullptr;
    // Compares the device's buffers, so records that name different engine buffers over one device
    // buffer cause no call.
    if (indices != state.indexBuffer) {
        device->setIndices(indices);
        state.indexBuffer = indices;
    }
    u32 bound = 0;
    for (u32 n = 0; n < 4; ++n) {
        const nDraw::VertexBuffer* buffer = record->vertexBuffers[n];
        if (buffer == nullptr) {
            // An empty slot is unbound only if something is there, and its remembered offset and
            // stride are cleared with it.
            if (state.vertexBuffers[n] != nullptr) {
                device->setStreamSource(n, nullptr, 0, 0);
                state.vertexBuffers[n] = nullptr;
                state.offsets[n] = state.strides[n] = 0;
            }
            continue;
        }
        port::gpu::VertexBuffer* vertices = buffer->mpVertexBuffer;
        const u32 offset = record->offsets[n];
        const u32 stride = record->strides[n];
        if (vertices != state.vertexBuffers[n] || offset != state.offsets[n] || stride != state.strides[n]) {
            device->setStreamSource(n, vertices, offset, stride);
            state.vertexBuffers[n] = vertices;
            state.offsets[n] = offset;
            state.strides[n] = stride;
        }
        // The largest supply counts, not the smallest: with 1000 vertices in one stream and 4
        // instance entries in another the bound is 1000. The instance stream, which moves on by
        // instance, must not limit the indices.
        bound = std::max(bound, streamSupply(buffer->mSize, offset, stride));
    }
    // Belongs to the record just applied. Applying the same record again returns early and leaves
    // the bound valid.
    state.vertexBound = bound;
}

namespace {

// Applies one sampler: its state object's words (the differences from the one applied before,
// nothing for an equal CRC) and its texture when that differs.
void applySampler(port::gpu::Device* device, u32 deviceSampler, const nDraw::SamplerState*& appliedState,
                  port::gpu::BaseTexture*& appliedTexture, const nDraw::SamplerState* samplerState,
                  const nDraw::Texture* texture) {
    // A missing state object leaves the sampler as it is, whereas a missing texture, below,
    // unbinds the old one.
    if (samplerState != nullptr && samplerState != appliedState) {
        if (appliedState == nullptr)
            sRender::applySamplerWords(device, deviceSampler, *samplerState, nullptr);
        else if (appliedState->mCRC != samplerState->mCRC)
            sRender::applySamplerWords(device, deviceSampler, *samplerState, appliedState);
        appliedState = samplerState;
    }
    port::gpu::BaseTexture* handle = texture != nullptr ? texture->mpD3DTexture : nullptr;
    // `appliedState` and `appliedTexture` refer to the caller's slots in ExecuteState, so updating
    // them here is what the next comparison sees.
    if (handle != appliedTexture) {
        device->setTexture(deviceSampler, handle);
        appliedTexture = handle;
    }
}

// The sRGB read of a texture: its description says sRGB and it does not ask to read it raw.
bool readsSRGB(const nDraw::Texture* texture) {
    return texture != nullptr && (texture->descriptionWordA() & (1u << 30)) != 0 &&
           (texture->mMiscFlags & nDraw::Texture::kFlagSRGBRead) == 0;
}

} // namespace

void sRender::applyShader(ExecuteState& state, const DrawShaderRecord* record) {
    if (record == nullptr || record == state.shader)
        return;
    // Kept because the constants are compared with this record's values after `state.shader` has
    // already moved on.
    const DrawShaderRecord* previous = state.shader;
    state.shader = record;
    port::gpu::Device* device = state.device;
    const auto* program = static_cast<const ShaderProgram*>(record->shader);
    // Such a record still becomes the remembered one. As valuesOf() gives it no values, the next
    // record finds nothing to compare with and sends its constants in full.
    if (program == nullptr)
        return;

    if (program->mpDeclaration != state.declaration) {
        device->setVertexDeclaration(program->mpDeclaration);
        state.declaration = program->mpDeclaration;
    }

    const u32 flags = record->flags;
    const bool alphaTest = shaderFlagsAlphaTestOn(flags);
    if (alphaTest != ((state.alphaTest & ExecuteState::kAlphaTestOn) != 0)) {
        device->setRenderState(RenderState::AlphaTestEnable, alphaTest ? 1u : 0u);
        // Flipping the bit is enough, since this branch runs only when the wanted setting differs
        // from the recorded one.
        state.alphaTest ^= ExecuteState::kAlphaTestOn;
    }
    // Function and reference are brought up to date only while the test is on. A change made while
    // it is off reaches the device with the next record that switches it on.
    if (alphaTest) {
        // The record numbers the comparisons from 0 and the device from 1, so 0, "never", becomes
        // 1. Both this and the reference are compared as bytes inside the packed `alphaTest` word.
        const u32 function = (shaderFlagsCompare(flags) + 1u) & 0xFFu;
        const u32 reference = shaderFlagsReference(flags);
        if (function != ((state.alphaTest >> ExecuteState::kAlphaFuncShift) & 0xFFu)) {
            device->setRenderState(RenderState::AlphaFunc, function);
            state.alphaTest = (state.alphaTest & ~(0xFFu << ExecuteState::kAlphaFuncShift)) |
                              function << ExecuteState::kAlphaFuncShift;
        }
        if (reference != ((state.alphaTest >> ExecuteState::kAlphaRefShift) & 0xFFu)) {
            device->setRenderState(RenderState::AlphaRef, reference);
            state.alphaTest = (state.alphaTest & ~(0xFFu << ExecuteState::kAlphaRefShift)) |
                              reference << ExecuteState::kAlphaRefShift;
        }
    }

    // A stage whose shader stays compares its constants with the previous record's values; a new
    // vertex shader sends both stages' constants whole.
    const bool vertexChanged = program->mpVertexShader != state.vertexShader;
    if (vertexChanged) {
        device->setVertexShader(program->mpVertexShader);
        state.vertexShader = program->mpVertexShader;
    }
    const bool pixelChanged = program->mpPixelShader != state.pixelShader;
    if (pixelChanged) {
        device->setPixelShader(program->mpPixelShader);
        state.pixelShader = program->mpPixelShader;
    }
    const ValueList values = valuesOf(record);
    const ValueList vertexCompare = vertexChanged ? ValueList{} : valuesOf(previous);
    const ValueList pixelCompare = vertexChanged || pixelChanged ? ValueList{} : valuesOf(previous);

    const StageEntries vertexCounts = stageEntries(program->mVertexCounts);
    const StageEntries pixelCounts = stageEntries(program->mPixelCounts);
    const u32* vertexEntries = program->mpBindings;
    const u32* pixelEntries = vertexEntries != nullptr ? vertexEntries + vertexCounts.total : nullptr;
    // Without bindings there is nothing more to do: the shaders are set, but samplers and
    // constants stay as they were.
    if (vertexEntries == nullptr)
        return;

    u32 usedVertexSamplers = 0;
    for (u32 i = 0; i < std::min(vertexCounts.samplers, vertexCounts.total); ++i) {
        const SamplerEntry entry = samplerEntry(vertexEntries[i], values);
        // The entry has 12 bits for the number, so it can name a sampler beyond the remembered
        // arrays; such an entry is skipped.
        if (entry.sampler >= ExecuteState::kVertexSamplers)
            continue;
        applySampler(device, kVertexSamplerBase + entry.sampler, state.vertexSamplers[entry.sampler],
                     state.vertexTextures[entry.sampler], entry.state, entry.texture);
        usedVertexSamplers |= 1u << entry.sampler;
    }
    // A vertex sampler this shader leaves unused must not keep feeding it an old texture.
    for (u32 n = 0; n < ExecuteState::kVertexSamplers; ++n) {
        if ((usedVertexSamplers & (1u << n)) != 0 || state.vertexSamplers[n] == nullptr ||
            state.vertexTextures[n] == nullptr)
            continue;
        device->setTexture(kVertexSamplerBase + n, nullptr);
        // Only the texture is forgotten. The sampler's state object stays remembered, because its
        // settings are still on the device and need not be sent again.
        state.vertexTextures[n] = nullptr;
    }
    sendConstants(device, kVertexStageCalls, vertexEntries, vertexCounts, values, vertexCompare);

    for (u32 i = 0; i < std::min(pixelCounts.samplers, pixelCounts.total); ++i) {
        const SamplerEntry entry = samplerEntry(pixelEntries[i], values);
        if (entry.sampler >= ExecuteState::kPixelSamplers)
            continue;
        applySampler(device, entry.sampler, state.pixelSamplers[entry.sampler],
                     state.pixelTextures[entry.sampler], entry.state, entry.texture);
        // The sRGB read follows the texture, not the sampler object, so it is set for each sampler
        // entry of the pixel stage without a comparison; `srgbMask` records the outcome with one
        // bit for each sampler.
        if (mGammaCorrectRead) {
            const bool srgb = readsSRGB(entry.texture);
            device->setSamplerState(entry.sampler, SamplerStateType::SrgbTexture, srgb ? 1u : 0u);
            state.srgbMask =
                srgb ? state.srgbMask | 1u << entry.sampler : state.srgbMask & ~(1u << entry.sampler);
        }
    }
    sendConstants(device, kPixelStageCalls, pixelEntries, pixelCounts, values, pixelCompare);
}

// ---- packed words ----

void sRender::applyBlendWords(port::gpu::Device* device, const nDraw::BlendState& object,
                              const nDraw::BlendState* previous) {
    sendPackedWords(kBlendFields, object.mForm, previous != nullptr ? previous->mForm : nullptr,
                    [device](RenderState state, u32 value) { device->setRenderState(state, value); });
}

void sRender::applyDepthStencilWords(port::gpu::Device* device, const nDraw::DepthStencilState& object,
                                     const nDraw::DepthStencilState* previous) {
    sendPackedWords(kDepthStencilFields, object.mForm, previous != nullptr ? previous->mForm : nullptr,
                    [device](RenderState state, u32 value) { device->setRenderState(state, value); });
}

void sRender::applyRasterizerWords(port::gpu::Device* device, const nDraw::RasterizerForm& variant,
                                   const nDraw::RasterizerForm* previous) {
    // The forms are copied into local words because the callers build them on the fly, with the
    // mirrored bit and override worked in. `before` is passed on only when there was a previous
    // form; its zeros would otherwise pass for values the device holds.
    const RasterizerWords words = rasterizerWords(variant);
    RasterizerWords before{};
    if (previous != nullptr)
        before = rasterizerWords(*previous);
    sendPackedWords(kRasterizerFields, words.words, previous != nullptr ? before.words : nullptr,
                    [device](RenderState state, u32 value) { device->setRenderState(state, value); });
}

// The remembered object belongs to one device sampler, so `previous` must be what was last applied
// to this same number, not to another one.
void sRender::applySamplerWords(port::gpu::Device* device, u32 sampler, const nDraw::SamplerState& object,
                                const nDraw::SamplerState* previous) {
    sendPackedWords(kSamplerFields, object.mForm, previous != nullptr ? previous->mForm : nullptr,
                    [device, sampler](SamplerStateType state, u32 value) {
                        device->setSamplerState(sampler, state, value);
                    });
}
