// The binding words of a program: from the constant tables of its two shaders, which parameter
// objects the executor reads and which registers each value goes to.

#include "engine/render/shader/shader_system.h"

#include "port/gpu/gpu_shader.h"

#include <algorithm>
#include <string>

namespace {

using port::gpu::ShaderConstant;
using port::gpu::ShaderDataType;
using port::gpu::ShaderRegisterSet;

// Widths of the fields the counts and indices go into.
constexpr u32 kMaxWords = 0xFF;
constexpr u32 kMaxSamplers = 0xF;
constexpr u32 kMaxFloats = 0x7F;
constexpr u32 kMaxInts = 0xF;
constexpr u32 kMaxBools = 0x1F;
constexpr u32 kMaxTexSizes = 0xF;
constexpr u32 kMaxBufferListIndex = 0x1F;
constexpr u32 kMaxTextureListIndex = 0x7F;
// Ten bits, for both the state and the texture index of a sampler word. The sampler loop tests its
// indices against this and not against the narrower texture limit, which belongs to the size
// words.
constexpr u32 kMaxSamplerListIndex = 0x3FF;
constexpr u32 kTexSizeSize = 7;
constexpr u32 kTexSizeInvSize = 3;

// Names that begin this way are kept out of the buffer values; the size pass at the end of
// buildStage picks them up instead.
bool startsWithUnderscores(const std::string& name) {
    return name.size() >= 2 && name[0] == '_' && name[1] == '_';
}

bool isValueRegisterSet(ShaderRegisterSet set) {
    return set == ShaderRegisterSet::Float4 || set == ShaderRegisterSet::Int4 ||
           set == ShaderRegisterSet::Bool;
}

// Goes by the declared type and not by the register set, so an Int constant placed in Float4
// registers still gets 1.
u32 integerBit(const ShaderConstant& c) {
    return c.type == ShaderDataType::Bool || c.type == ShaderDataType::Int ? 1u : 0u;
}

// One program's referenced-object list, shared by both shaders.
class ObjectList {
public:
    explicit ObjectList(std::vector<u16>& objects) : mObjects(objects) {}
    // The list index of `object`, appended when new.
    u32 indexOf(u32 object) {
        // A linear search, so each object appears once and its index stays the same for both
        // shaders. Entries are only appended, since words already built hold these indices.
        const auto it = std::find(mObjects.begin(), mObjects.end(), static_cast<u16>(object));
        if (it != mObjects.end())
            return static_cast<u32>(it - mObjects.begin());
        mObjects.push_back(static_cast<u16>(object));
        return static_cast<u32>(mObjects.size() - 1);
    }

private:
    std::vector<u16>& mObjects;
};

// Builds one shader's words; false when a field would overflow.
bool buildStage(const std::vector<ShaderConstant>& constants, const ShaderNameLookup& lookup,
                ObjectList& list, std::vector<u32>& words, u32& counts) {
    // The second shader's words follow the first's in the same array, so this stage's total is
    // counted from here.
    const size_t first = words.size();
    // The constant buffers first, so their list indices stay small.
    for (const ShaderConstant& c : constants) {
        if (!isValueRegisterSet(c.registerSet) || startsWithUnderscores(c.name))
            continue;
        // The top ten bits of a packed constant are its buffer's object index; 0 means the name
        // was not found. A name not found is skipped and is no failure.
        if (const u32 packed = lookup.findPackedConstant(c.name))
            list.indexOf(packed >> 22);
    }

    u32 samplers = 0;
    for (const ShaderConstant& c : constants) {
        if (c.registerSet != ShaderRegisterSet::Sampler)
            continue;
        // "<sampler state>__<texture>", anything from "+" on ignored.
        std::string name = c.name.substr(0, c.name.find('+'));
        const size_t split = name.find("__");
        if (split == std::string::npos)
            continue;
        // For "Point__Base+2" the name is cut to "Point__Base", and "Point" and "Base" are looked
        // up. If either is unknown the pair gets no word and adds nothing to the list.
        const ShaderParamHandle state = lookup.findParameterByName(name.substr(0, split));
        const ShaderParamHandle texture = lookup.findParameterByName(name.substr(split + 2));
        if (state == 0 || texture == 0)
            continue;
        const u32 stateIndex = list.indexOf(state & 0xFFF);
        const u32 textureIndex = list.indexOf(texture & 0xFFF);
        if (stateIndex > kMaxSamplerListIndex || textureIndex > kMaxSamplerListIndex)
            return false;
        // Register in bits 0 to 11, state index from bit 12, texture index from bit 22. Register 2
        // with state 3 and texture 5 gives 0x01403002.
        words.push_back((c.registerIndex & 0xFFF) | stateIndex << 12 | textureIndex << 22);
        ++samplers;
    }

    u32 valueCounts[3] = {};
    const ShaderRegisterSet order[3] = {ShaderRegisterSet::Float4, ShaderRegisterSet::Int4,
                                        ShaderRegisterSet::Bool};
    // Grouped as floats, then ints, then bools, because a word does not say which group it is in:
    // the three counts alone mark where one ends and the next starts.
    for (u32 o = 0; o < 3; ++o) {
        for (const ShaderConstant& c : constants) {
            if (c.registerSet != order[o] || startsWithUnderscores(c.name))
                continue;
            const u32 packed = lookup.findPackedConstant(c.name);
            if (packed == 0)
                continue;
            const u32 buffer = list.indexOf(packed >> 22);
            // The index has five bits in the word below; a larger one would spill into the start
            // field.
            if (buffer > kMaxBufferListIndex)
                return false;
            const u32 start = (packed >> 12) & 0x3FF;
            // Bit 0 is the integer bit, then the buffer index from bit 1, the start from bit 6,
            // the register from bit 16 and the register count from bit 24. A float in buffer 1 at
            // start 4, bound to registers 10 and 11, gives 0x020A0102.
            words.push_back(integerBit(c) | buffer << 1 | start << 6 | (c.registerIndex & 0xFF) << 16 |
                            (c.registerCount & 0xFF) << 24);
            ++valueCounts[o];
        }
    }

    u32 texSizes = 0;
    for (const ShaderConstant& c : constants) {
        if (c.registerSet != ShaderRegisterSet::Float4 || !startsWithUnderscores(c.name))
            continue;
        // "__<texture>__size" or "__<texture>__invsize"; "__size" alone names no texture.
        const std::string rest = c.name.substr(2);
        // "__Base__size" leaves "Base__size", which splits into "Base" and "size". "__size" leaves
        // "size" with no split, so the whole rest is the ending and the texture index stays 0.
        const size_t split = rest.find("__");
        const std::string ending = split == std::string::npos ? rest : rest.substr(split + 2);
        u32 mode = 0;
        if (ending == "size")
            mode = kTexSizeSize;
        else if (ending == "invsize")
            mode = kTexSizeInvSize;
        else
            continue;
        u32 texture = 0;
        if (split != std::string::npos) {
            const ShaderParamHandle handle = lookup.findParameterByName(rest.substr(0, split));
            if (handle == 0)
                continue;
            texture = list.indexOf(handle & 0xFFF);
            if (texture > kMaxTextureListIndex)
                return false;
        }
        words.push_back(integerBit(c) | texture << 1 | mode << 8 | (c.registerIndex & 0xFF) << 16 |
                        (c.registerCount & 0xFF) << 24);
        ++texSizes;
    }

    const u32 total = static_cast<u32>(words.size() - first);
    // Each count is tested against its field's width before packing, as an oversized one would
    // change its neighbour.
    if (total > kMaxWords || samplers > kMaxSamplers || valueCounts[0] > kMaxFloats ||
        valueCounts[1] > kMaxInts || valueCounts[2] > kMaxBools || texSizes > kMaxTexSizes)
        return false;
    using namespace ShaderBindingCount;
    counts = total << kWordShift | samplers << kSamplerShift | valueCounts[0] << kFloatShift |
             valueCounts[1] << kIntShift | valueCounts[2] << kBoolShift | texSizes << kTexSizeShift;
    return true;
}

} // namespace

bool buildShaderProgramBindings(const u32* vertexCode, u32 vertexWords, const u32* pixelCode, u32 pixelWords,
                                const ShaderNameLookup& lookup, ShaderProgramBindings& out) {
    out = {};
    std::vector<ShaderConstant> vertexConstants;
    std::vector<ShaderConstant> pixelConstants;
    std::vector<port::gpu::ShaderOutputSemantic> outputs;
    if (vertexCode != nullptr &&
        !port::gpu::readShaderConstantTable(vertexCode, vertexWords, vertexConstants))
        return false;
    if (pixelCode != nullptr && (!port::gpu::readShaderConstantTable(pixelCode, pixelWords, pixelConstants) ||
                                 !port::gpu::readShaderOutputSemantics(pixelCode, pixelWords, outputs)))
        return false;
    // One list serves both calls, and the vertex stage must run first: its words lead the array,
    // and the pixel stage reuses the indices of objects already listed.
    ObjectList list(out.mObjects);
    if (!buildStage(vertexConstants, lookup, list, out.mWords, out.mVertexCounts) ||
        !buildStage(pixelConstants, lookup, list, out.mWords, out.mPixelCounts)) {
        // A stage can fail after it has added words and objects, so the partial result is thrown
        // away.
        out = {};
        return false;
    }
    for (const port::gpu::ShaderOutputSemantic& s : outputs) {
        // Bits 0 to 7 mark the colour outputs and bit 8 marks depth: colours 0 and 1 with depth
        // give 0x103.
        if (s.usage == port::gpu::kUsageColor && s.index < 8)
            out.mOutputFlags |= 1u << s.index;
        else if (s.usage == port::gpu::kUsageDepth)
            out.mOutputFlags |= 1u << 8;
    }
    return true;
}
