/*
 * Turns shader blobs into device shader objects, each bound to a C++ routine. Creating one parses
 * the blob in full, looks up its routine id in a single mutex-guarded registry and stores the blob
 * words, the decoded table and the binding together in the object. The free functions that take a
 * Shader get back to that stored state with a dynamic_cast from the public interface. Since the
 * binding is copied at creation, registering or removing a routine later does not change shaders
 * that already exist. Vertex declarations take a simpler path: checked up to their end element,
 * then copied.
 */
#include "port/gpu/gpu_shader_internal.h"

#include "port/sys/log.h"

#include <atomic>
#include <map>
#include <mutex>

namespace port::gpu {
namespace {

// Header word positions.
constexpr u32 kWordMagic = 0;
constexpr u32 kWordVersion = 1;
constexpr u32 kWordStage = 2;
constexpr u32 kWordRoutine = 3;
constexpr u32 kWordTotal = 4;
constexpr u32 kWordVariants = 5;
constexpr u32 kWordConstants = 6;
constexpr u32 kWordOutputs = 7;
constexpr u32 kWordPoolBytes = 8;

// These two are upper bounds for range checks on raw words, so an enumerator added after the named
// one stays refused by readShaderBlob until the bound moves with it.
constexpr u32 kLastDataType = static_cast<u32>(ShaderDataType::SamplerVolume);
constexpr u32 kLastRegisterSet = static_cast<u32>(ShaderRegisterSet::Sampler);
constexpr u32 kPixelColorOutputs = 8;
// Declaration numbering: types VertexType up to float16x4, methods default (0) to
// lookup-presampled (6), usages position (0) to sample (13).
constexpr u32 kLastDeclType = kVertexFloat16x4;
constexpr u32 kLastDeclMethod = 6;
constexpr u32 kLastDeclUsage = 13;
constexpr u32 kDeclStreams = 16;
constexpr u32 kUsageIndices = 16;

// Returns false in every case so that a check can store its text and leave in one statement; the
// text is kept as a pointer, hence the string literals at the calls.
bool refuseBlob(const char** reason, const char* text) {
    if (reason != nullptr)
        *reason = text;
    return false;
}

bool isSamplerType(ShaderDataType type) {
    return type == ShaderDataType::Sampler2D || type == ShaderDataType::SamplerCube ||
           type == ShaderDataType::SamplerVolume;
}

// The byte `index` of a pool stored in little-endian words, whatever the host's order.
u8 poolByte(const u32* pool, u64 index) {
    // Byte 5, for example, is in word 1, shifted down by 8: the second lowest byte of that word.
    return static_cast<u8>(pool[index / 4] >> (8 * (index % 4)));
}

// False tells the caller that nothing was produced, so a shader bound to this draws nothing
// without the caller testing for it.
bool nullRoutine(ShaderRoutineContext&) {
    return false;
}

// The first Float constant in the Float4 set decides, in table order. If its register is not set
// the routine gives up instead of trying a later constant, and only its first register is read
// even when it spans several.
bool constantColorRoutine(ShaderRoutineContext& context) {
    if (context.table == nullptr || context.outputs == nullptr || context.outputCount == 0)
        return false;
    for (const ShaderConstant& constant : context.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4 || constant.type != ShaderDataType::Float)
            continue;
        if (context.floatRegisters == nullptr || constant.registerIndex >= context.floatRegisterCount)
            return false;
        for (u32 c = 0; c < 4; ++c)
            context.outputs[0][c] = context.floatRegisters[constant.registerIndex][c];
        return true;
    }
    return false;
}

// The defaults serve routines registered from outside: registerShaderRoutine fills the first four
// fields, leaving no prepare step, no row form and every input counted as read.
struct RoutineEntry {
    const char* name;
    u32 stage;
    ShaderRoutine entry;
    bool builtIn;
    ShaderRoutinePrepare prepare = nullptr;
    ShaderRowRoutine row = nullptr;
    u32 inputsRead = kEveryInputRead;
};

// The member initialiser of `routines` runs before the constructor body, so the constant colour
// entry is there first. emplace keeps an existing entry, so a utility routine with an id already
// taken would be left out silently.
struct RoutineRegistry {
    RoutineRegistry() {
        for (const UtilityRoutine& r : utilityRoutines())
            routines.emplace(r.id,
                             RoutineEntry{r.name, r.stage, r.entry, true, r.prepare, r.row, r.inputsRead});
    }
    std::mutex mutex; // guards `routines`
    std::map<u32, RoutineEntry> routines{
        {kConstantColorRoutineId, {"constant colour", kPixelStage, constantColorRoutine, true}},
    };
};

// Built on the first call, and by one thread only, as the language guarantees for a local static.
// Callers must still lock `mutex` before touching `routines`.
RoutineRegistry& routineRegistry() {
    static RoutineRegistry instance;
    return instance;
}

// What a shader object keeps beside its interface: the blob, its table and its routine.
class ShaderState {
public:
    ShaderState(std::vector<u32> code, ShaderBlobDesc table, ShaderRoutineBinding binding)
        : mCode(std::move(code)), mTable(std::move(table)), mBinding(binding) {}
    virtual ~ShaderState() = default;

    // Overwrites any table the caller put in the context. The pointer left there leads into this
    // object, so it must not be used after the shader is destroyed.
    bool run(ShaderRoutineContext& context) const {
        context.table = &mTable;
        return mBinding.entry(context);
    }
    ShaderRoutine entry() const { return mBinding.entry; }
    ShaderRoutinePrepare prepare() const { return mBinding.prepare; }
    ShaderRowRoutine row() const { return mBinding.row; }
    u32 inputsRead() const { return mBinding.inputsRead; }
    // A reference into the shader, good only as long as the shader lives.
    const ShaderBlobDesc& table() const { return mTable; }

protected:
    std::vector<u32> mCode;
    ShaderBlobDesc mTable;
    ShaderRoutineBinding mBinding;
};

// Joins the interface that device callers hold with the state the routine calls need. Both are
// bases of the same object, which is what lets a dynamic_cast cross from one to the other.
template <class Interface> class MemoryShader final : public Interface, public ShaderState {
public:
    using ShaderState::ShaderState;
    u32 stage() const override { return mTable.stage; }
    u32 routineId() const override { return mBinding.id; }
    const char* routineName() const override { return mBinding.name; }
    bool isNullRoutine() const override { return mBinding.isNull; }
    // Answers true at most once per shader, so a missing routine is reported once and not at every
    // draw. The exchange comes last so that the flag is set only when something is missing, and
    // being atomic it lets just one of several threads win. An id registered for the other stage
    // counts as missing too.
    bool takeMissingRoutineReport() const override {
        // Id 0 asks for the null routine itself (a pass that draws nothing by design): nothing is
        // missing then.
        return mBinding.isNull && mBinding.id != kNullRoutineId && !mMissingReported.exchange(true);
    }
    const std::vector<u32>& code() const override { return mCode; }

private:
    mutable std::atomic<bool> mMissingReported{false};
};

// Holds its own copy of the elements, without the end element, so the caller's array need not
// outlive the call.
class MemoryVertexDeclaration final : public VertexDeclaration {
public:
    explicit MemoryVertexDeclaration(std::vector<VertexElement> elements) : mElements(std::move(elements)) {}
    const std::vector<VertexElement>& elements() const override { return mElements; }

private:
    std::vector<VertexElement> mElements;
};

// Clears the result before anything can fail, so a refused blob leaves the caller with null and
// not a stale pointer.
template <class Interface> Result makeShader(u32 stage, const u32* code, u32 words, Interface** shader) {
    if (shader == nullptr)
        return kInvalidCall;
    *shader = nullptr;
    ShaderBlobDesc table;
    const char* reason = nullptr;
    if (!readShaderBlob(code, words, table, &reason)) {
        PORT_LOG_WARNING("gpu", "a %s shader blob is refused: %s", stage == kVertexStage ? "vertex" : "pixel",
                         reason);
        return kInvalidCall;
    }
    // readShaderBlob accepts either stage, so a valid pixel blob handed to makeVertexShader is
    // caught here.
    if (table.stage != stage) {
        PORT_LOG_WARNING("gpu", "a shader blob of the %s stage is refused as a %s shader",
                         table.stage == kVertexStage ? "vertex" : "pixel",
                         stage == kVertexStage ? "vertex" : "pixel");
        return kInvalidCall;
    }
    // An unknown id is no failure: the shader is created with the null routine and the call
    // returns kOk.
    const ShaderRoutineBinding binding = findShaderRoutine(table.routineId, stage);
    // Copies the blob's own length, not the buffer's: a 40-word blob in a 100-word buffer keeps 40
    // words. readShaderBlob has already checked that this total fits in `words`.
    std::vector<u32> copy(code, code + code[kWordTotal]);
    *shader = new MemoryShader<Interface>(std::move(copy), std::move(table), binding);
    return kOk;
}

} // namespace

// The string pool is built first because the constant entries hold offsets into it. Names "a" and
// "bc" give offsets 0 and 2 and a pool of 5 bytes, which takes 2 words.
std::vector<u32> writeShaderBlob(const ShaderBlobDesc& desc) {
    std::vector<u8> pool;
    std::vector<u32> nameOffsets;
    for (const ShaderConstant& constant : desc.constants) {
        nameOffsets.push_back(static_cast<u32>(pool.size()));
        pool.insert(pool.end(), constant.name.begin(), constant.name.end());
        pool.push_back(0);
    }
    const u32 poolWords = static_cast<u32>((pool.size() + 3) / 4);
    // The words start at zero, which gives the header word without a name above its 0.
    std::vector<u32> blob(kShaderBlobHeaderWords);
    blob[kWordMagic] = kShaderBlobMagic;
    blob[kWordVersion] = kShaderBlobVersion;
    blob[kWordStage] = desc.stage;
    blob[kWordRoutine] = desc.routineId;
    blob[kWordVariants] = static_cast<u32>(desc.variantWords.size());
    blob[kWordConstants] = static_cast<u32>(desc.constants.size());
    blob[kWordOutputs] = static_cast<u32>(desc.outputs.size());
    blob[kWordPoolBytes] = static_cast<u32>(pool.size());
    blob.insert(blob.end(), desc.variantWords.begin(), desc.variantWords.end());
    for (size_t i = 0; i < desc.constants.size(); ++i) {
        const ShaderConstant& c = desc.constants[i];
        // The order of these five words is the one readShaderBlob takes as entry[0] to entry[4];
        // change both together.
        blob.insert(blob.end(), {nameOffsets[i], static_cast<u32>(c.registerSet), c.registerIndex,
                                 c.registerCount, static_cast<u32>(c.type)});
    }
    for (const ShaderOutputSemantic& output : desc.outputs)
        blob.insert(blob.end(), {output.usage, output.index});
    const size_t poolStart = blob.size();
    // The bytes are ORed in below, so the words must start at zero; this also zeroes the padding
    // after the last name.
    blob.resize(poolStart + poolWords, 0);
    for (size_t i = 0; i < pool.size(); ++i)
        blob[poolStart + i / 4] |= static_cast<u32>(pool[i]) << (8 * (i % 4));
    // Filled in last, when the tables and the pool have reached their final size.
    blob[kWordTotal] = static_cast<u32>(blob.size());
    return blob;
}

// Looks at the header's magic, version and total only. A length other than 0 therefore does not
// promise that readShaderBlob will accept the blob.
u32 shaderBlobWords(const u32* code, u32 available) {
    if (code == nullptr || available < kShaderBlobHeaderWords || code[kWordMagic] != kShaderBlobMagic ||
        code[kWordVersion] != kShaderBlobVersion)
        return 0;
    const u32 total = code[kWordTotal];
    return total >= kShaderBlobHeaderWords && total <= available ? total : 0;
}

// Decodes into a local description and moves it to `out` at the very end, so a refused blob leaves
// `out` as it was. Each check relies on those before it, so their order matters: sizes are settled
// before any table is read.
bool readShaderBlob(const u32* code, u32 available, ShaderBlobDesc& out, const char** reason) {
    if (code == nullptr || available < kShaderBlobHeaderWords)
        return refuseBlob(reason, "shorter than its header");
    if (code[kWordMagic] != kShaderBlobMagic)
        return refuseBlob(reason, "not a shader blob");
    if (code[kWordVersion] != kShaderBlobVersion)
        return refuseBlob(reason, "another blob version");
    const u32 stage = code[kWordStage];
    if (stage != kVertexStage && stage != kPixelStage)
        return refuseBlob(reason, "an unknown stage");
    const u32 total = code[kWordTotal];
    if (total < kShaderBlobHeaderWords || total > available)
        return refuseBlob(reason, "its total leaves the buffer");
    // Widened to 64 bits so the sums below cannot wrap: a constant count of 0x33333334 times 5
    // would come out as 4 in 32 bits and pass for a tiny table.
    const u64 variantCount = code[kWordVariants];
    const u64 constantCount = code[kWordConstants];
    const u64 outputCount = code[kWordOutputs];
    const u64 poolBytes = code[kWordPoolBytes];
    const u64 tableEnd = kShaderBlobHeaderWords + variantCount + constantCount * kShaderConstantWords +
                         outputCount * kShaderOutputWords;
    // With 1 variant, 1 constant, 1 output and 5 pool bytes: 10 + 1 + 5 + 2 = 18, plus 2 pool
    // words, so the total must be 20. As the total already fits the buffer, this equality also
    // keeps every table and pool read below inside it.
    if (tableEnd + (poolBytes + 3) / 4 != total)
        return refuseBlob(reason, "its tables and pool do not fill its total");

    ShaderBlobDesc desc;
    desc.stage = stage;
    desc.routineId = code[kWordRoutine];
    const u32* variants = code + kShaderBlobHeaderWords;
    desc.variantWords.assign(variants, variants + variantCount);

    const u32* constants = variants + variantCount;
    const u32* pool = code + tableEnd;
    for (u64 i = 0; i < constantCount; ++i) {
        const u32* entry = constants + i * kShaderConstantWords;
        const u64 nameStart = entry[0];
        // An empty pool refuses any constant here, since even offset 0 is not below 0.
        if (nameStart >= poolBytes)
            return refuseBlob(reason, "a constant's name lies outside the pool");
        u64 nameEnd = nameStart;
        // The search ends at the pool's byte count, not at its padding: "abc" in a pool of 3 bytes
        // is unterminated even though a zero padding byte follows. A name may begin inside another
        // one, as "bc" at offset 1 of "abc".
        while (nameEnd < poolBytes && poolByte(pool, nameEnd) != 0)
            ++nameEnd;
        if (nameEnd == poolBytes)
            return refuseBlob(reason, "a constant's name is unterminated");
        if (nameEnd == nameStart)
            return refuseBlob(reason, "a constant has no name");
        ShaderConstant constant;
        for (u64 b = nameStart; b < nameEnd; ++b)
            constant.name.push_back(static_cast<char>(poolByte(pool, b)));
        // Both numbers are checked before the casts below, so the enums never hold a value without
        // an enumerator.
        if (entry[1] > kLastRegisterSet)
            return refuseBlob(reason, "a constant's register set is unknown");
        if (entry[4] > kLastDataType)
            return refuseBlob(reason, "a constant's data type is unknown");
        constant.registerSet = static_cast<ShaderRegisterSet>(entry[1]);
        constant.registerIndex = entry[2];
        constant.registerCount = entry[3];
        constant.type = static_cast<ShaderDataType>(entry[4]);
        // Register 255 with count 1 reaches 256 and passes; with count 2 it reaches 257 and is
        // refused. The 64-bit sum keeps a huge index from wrapping round to a small one.
        if (constant.registerCount == 0 ||
            static_cast<u64>(constant.registerIndex) + constant.registerCount > kShaderRegisterLimit)
            return refuseBlob(reason, "a constant's registers lie outside the register file");
        // Compares two yes-or-no answers, so one test refuses both mismatches.
        if (isSamplerType(constant.type) != (constant.registerSet == ShaderRegisterSet::Sampler))
            return refuseBlob(reason, "a sampler outside the sampler registers, or a value inside them");
        // Names must be unique because routines look constants up by name. Registers are not
        // compared, so two constants may cover the same ones.
        for (const ShaderConstant& earlier : desc.constants)
            if (earlier.name == constant.name)
                return refuseBlob(reason, "a constant is named twice");
        desc.constants.push_back(std::move(constant));
    }

    const u32* outputs = constants + constantCount * kShaderConstantWords;
    for (u64 i = 0; i < outputCount; ++i) {
        const ShaderOutputSemantic output{outputs[i * kShaderOutputWords],
                                          outputs[i * kShaderOutputWords + 1]};
        // A pixel shader may write colour 0 to 7 or depth 0; a vertex shader any declaration
        // usage, 0 to 13, with an index of 0 to 15.
        const bool writable = stage == kPixelStage
                                  ? (output.usage == kUsageColor && output.index < kPixelColorOutputs) ||
                                        (output.usage == kUsageDepth && output.index == 0)
                                  : output.usage <= kLastDeclUsage && output.index < kUsageIndices;
        if (!writable)
            return refuseBlob(reason, "an output semantic the stage cannot write");
        for (const ShaderOutputSemantic& earlier : desc.outputs)
            if (earlier == output)
                return refuseBlob(reason, "an output semantic is written twice");
        desc.outputs.push_back(output);
    }
    out = std::move(desc);
    return true;
}

// The whole blob is validated, so a bad output semantic makes this fail too. On success the
// caller's list is replaced, not added to; on failure it is left alone.
bool readShaderConstantTable(const u32* code, u32 available, std::vector<ShaderConstant>& constants) {
    ShaderBlobDesc desc;
    if (!readShaderBlob(code, available, desc))
        return false;
    constants = std::move(desc.constants);
    return true;
}

bool readShaderOutputSemantics(const u32* code, u32 available, std::vector<ShaderOutputSemantic>& outputs) {
    ShaderBlobDesc desc;
    if (!readShaderBlob(code, available, desc))
        return false;
    outputs = std::move(desc.outputs);
    return true;
}

// An id has one entry whatever the stage, so the same id cannot serve a vertex and a pixel
// routine. A second registration returns false and the first stays.
bool registerShaderRoutine(u32 id, const char* name, u32 stage, ShaderRoutine entry) {
    if (id == kNullRoutineId || name == nullptr || entry == nullptr ||
        (stage != kVertexStage && stage != kPixelStage))
        return false;
    RoutineRegistry& r = routineRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.routines.emplace(id, RoutineEntry{name, stage, entry, false}).second;
}

// Shaders already bound to the routine keep calling it through their own copy of the binding, so
// its code must stay loaded while they live.
bool unregisterShaderRoutine(u32 id) {
    RoutineRegistry& r = routineRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.routines.find(id);
    if (it == r.routines.end() || it->second.builtIn)
        return false;
    r.routines.erase(it);
    return true;
}

// Starts from the null binding and replaces it only when both id and stage match. The result is a
// copy made under the lock, so callers use it without holding the mutex.
ShaderRoutineBinding findShaderRoutine(u32 id, u32 stage) {
    ShaderRoutineBinding binding{id, kNullRoutineName, nullRoutine, true};
    RoutineRegistry& r = routineRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.routines.find(id);
    if (it != r.routines.end() && it->second.stage == stage)
        binding = ShaderRoutineBinding{id,
                                       it->second.name,
                                       it->second.entry,
                                       false,
                                       it->second.prepare,
                                       it->second.row,
                                       it->second.inputsRead};
    return binding;
}

// On false, `entry` and `table` are left untouched. On success `table` points into the shader and
// lasts no longer than it does.
bool shaderBinding(const Shader& shader, ShaderRoutine& entry, const ShaderBlobDesc*& table) {
    const auto* state = dynamic_cast<const ShaderState*>(&shader);
    if (state == nullptr)
        return false;
    entry = state->entry();
    table = &state->table();
    return true;
}

// Null has two meanings here: the shader is not one of this layer's, or its routine has no prepare
// step.
ShaderRoutinePrepare shaderPrepare(const Shader& shader) {
    const auto* state = dynamic_cast<const ShaderState*>(&shader);
    return state != nullptr ? state->prepare() : nullptr;
}

ShaderRowRoutine shaderRow(const Shader& shader) {
    const auto* state = dynamic_cast<const ShaderState*>(&shader);
    return state != nullptr ? state->row() : nullptr;
}

// For a shader of another kind nothing is known, so the answer is the cautious one: every input
// may be read.
u32 shaderInputsRead(const Shader& shader) {
    const auto* state = dynamic_cast<const ShaderState*>(&shader);
    return state != nullptr ? state->inputsRead() : kEveryInputRead;
}

bool runShaderRoutine(const Shader& shader, ShaderRoutineContext& context) {
    const auto* state = dynamic_cast<const ShaderState*>(&shader);
    return state != nullptr && state->run(context);
}

// The caller's array must hold an end element or at least kMaxVertexElements + 1 readable
// elements, as there is no length to check against. `count` stays 0 on every refusal, but 0 with
// true is a valid empty declaration.
bool validVertexDeclaration(const VertexElement* elements, u32& count) {
    count = 0;
    if (elements == nullptr)
        return false;
    // The bound is inclusive so that 64 elements can be followed by their end element at index 64.
    for (u32 i = 0; i <= kMaxVertexElements; ++i) {
        const VertexElement& e = elements[i];
        // Tested before the range checks, so the end element's other fields are free to hold
        // anything.
        if (e.stream == kVertexElementEndStream) {
            count = i;
            return true;
        }
        if (e.stream >= kDeclStreams || e.type > kLastDeclType || e.method > kLastDeclMethod ||
            e.usage > kLastDeclUsage || e.usageIndex >= kUsageIndices)
            return false;
        // Stream and type play no part: the same usage and index in two different streams is still
        // a repeat.
        for (u32 j = 0; j < i; ++j)
            if (elements[j].usage == e.usage && elements[j].usageIndex == e.usageIndex)
                return false;
    }
    return false;
}

// The template's interface type is deduced from `shader`, so stage and pointer type are paired
// here and in makePixelShader.
Result makeVertexShader(const u32* code, u32 words, VertexShader** shader) {
    return makeShader(kVertexStage, code, words, shader);
}

Result makePixelShader(const u32* code, u32 words, PixelShader** shader) {
    return makeShader(kPixelStage, code, words, shader);
}

Result makeVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) {
    if (declaration == nullptr)
        return kInvalidCall;
    *declaration = nullptr;
    u32 count = 0;
    if (!validVertexDeclaration(elements, count))
        return kInvalidCall;
    *declaration = new MemoryVertexDeclaration(std::vector<VertexElement>(elements, elements + count));
    return kOk;
}

} // namespace port::gpu
