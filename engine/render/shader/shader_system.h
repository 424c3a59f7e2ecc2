#pragma once

// The shader system: the loaded shader package with a handle for every object (a 20-bit name hash
// and the object's index), the default value of every parameter (the runtime slots, with the
// package's render states and vertex formats made into state objects once), and the shader
// programs of technique passes, found by shader key in the compiled packages or built on demand.
// One instance, reached through spInstance.

#include "engine/app/shell/system.h"
#include "engine/core/text/dv_string.h"
#include "engine/render/draw/draw_records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace port::gpu {
class Device;
class Object;
class VertexShader;
class PixelShader;
class VertexDeclaration;
} // namespace port::gpu

class rShader2;
class MfxObject;
class rShaderPackage;
class cResource;

namespace nDraw {
class MaterialNull;
}

// Bits 12-31 the low 20 bits of the CRC-32 of an object's name, bits 0-11 its index in the package.
using ShaderParamHandle = u32;

// The vertex shader, pixel shader and vertex declaration of one technique pass under one set of
// parameter values, with what the executor binds from the values (compiled packages hold records of
// this form too).
struct ShaderProgram {
    // Bits 0-7 the colour outputs the pixel shader writes, bit 8 it writes depth.
    u32 mOutputFlags = 0;
    // The vertex shader's binding words, then the pixel shader's.
    const u32* mpBindings = nullptr;
    // Binding counts: bits 0-7 words, 8-11 samplers, 12-18 float, 19-22 integer, 23-27 boolean and
    // 28-31 texture-size constants.
    u32 mVertexCounts = 0;
    u32 mPixelCounts = 0;
    port::gpu::VertexShader* mpVertexShader = nullptr;
    port::gpu::PixelShader* mpPixelShader = nullptr;
    port::gpu::VertexDeclaration* mpDeclaration = nullptr;
    // Object indices the binding words refer to by position.
    const u16* mpObjects = nullptr;
    u32 mObjectCount = 0;
};

// A shader key: the FNV-style hash of the collected words and their CRC-32.
struct ShaderKey {
    u32 mHash = 0;
    u32 mCrc = 0;
    bool operator==(const ShaderKey&) const = default;
};

// Binding-count word fields.
namespace ShaderBindingCount {
inline constexpr u32 kWordShift = 0, kSamplerShift = 8, kFloatShift = 12, kIntShift = 19, kBoolShift = 23,
                     kTexSizeShift = 28;
} // namespace ShaderBindingCount

// What binding-word building asks of a package: the packed location of a constant and the handle
// of a named object (0 when absent). The shader system answers from its package; a tool answers
// from its own table.
class ShaderNameLookup {
public:
    virtual ~ShaderNameLookup() = default;
    virtual u32 findPackedConstant(std::string_view name) const = 0;
    virtual ShaderParamHandle findParameterByName(std::string_view name) const = 0;
};

// The binding words of a vertex and pixel shader pair with the program fields they fill.
struct ShaderProgramBindings {
    std::vector<u32> mWords; // the vertex shader's, then the pixel shader's
    std::vector<u16> mObjects;
    u32 mVertexCounts = 0;
    u32 mPixelCounts = 0;
    u32 mOutputFlags = 0;
};

// Builds the binding words from two shader blobs' constant tables and the pixel shader's output
// semantics. False (out cleared) when a blob's tables cannot be read, or a count or index would
// not fit its field. Any thread.
bool buildShaderProgramBindings(const u32* vertexCode, u32 vertexWords, const u32* pixelCode, u32 pixelWords,
                                const ShaderNameLookup& lookup, ShaderProgramBindings& out);

// The shader key record of cache files: byte offsets of its fields, then the parameters (8 bytes
// each: a handle and its value). Records are 4-byte aligned.
namespace ShaderKeyRecord {
inline constexpr u32 kHash = 0, kCrc = 4, kKind = 8, kSize = 12, kTechnique = 16, kVertexFormats = 20,
                     kExtra = 36, kPass = 44, kParamCount = 46, kParams = 48;
inline constexpr u32 kRecordKind = 9;
// The size word: 56 + 8 per parameter.
inline constexpr u32 sizeFor(u32 params) {
    return 56 + 8 * params;
}
} // namespace ShaderKeyRecord

// The collected key words -> key (the CRC is 0xFFFFFFFF for no words).
ShaderKey shaderKeyFromWords(const u32* words, u32 count);

class sShader2 : public cSystem {
    DV_DECLARE_CLASS(sShader2)
public:
    static constexpr u32 kMaxObjects = 4096;
    static constexpr u32 kCacheCapacity = 8192;
    static constexpr u32 kProgramCapacity = 8192;
    static constexpr u32 kConflictCapacity = 1024;
    static constexpr u32 kDigestWords = 4096;
    static constexpr u32 kKeyScratchWords = 1024;
    static constexpr u32 kEncodeFunctionCount = 14;
    static constexpr const char* kDefaultPackage = "system\\shader\\ShaderPackage";
    static constexpr const char* kGamePackage = "system\\app_shader\\AppShaderPackage";

    // Loads the package (the default one for a null path; fatal when it cannot be loaded), sets it
    // up, makes the null material and, with `useCache`, loads the root cache. Game main thread.
    explicit sShader2(const char* packagePath = nullptr, bool useCache = false);
    // Takes over one reference of a loaded package (tools that write packages, tests); no caches.
    struct AdoptPackage {};
    sShader2(AdoptPackage, rShader2* package);
    ~sShader2() override;

    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    // Rebuilds the parameter table when flagged and follows the current area's cache.
    void move() override;

    // The render system's feature level (2 without one).
    virtual s32 getPlatform();
    // The folder name of a platform (-1 the current one).
    virtual const char* getPlatformName(s32 platform);
    virtual const char* getPlatformSuffix();

    // The same names without an instance: "DX9" for 0 to 2, "DX10" 3, "DX101" 4, "DX11" 5, "X360" 6,
    // "PS3" 7, "VITA" 9, else "Undefined"; -1 the current platform.
    static const char* platformName(s32 platform);
    static s32 currentPlatform();
    // Floats in the constant layout of the previous-view block.
    static u16 previousViewConstantCount();

    // --- Handles (any thread; the table changes only in move) ---
    // The current handle of the object whose name hash is the handle's upper 20 bits, or 0.
    ShaderParamHandle findParameter(ShaderParamHandle handle) const;
    // The first object (index 1 up) of that exact name, or 0.
    ShaderParamHandle findParameterByName(const char* name) const;
    // Where a constant-buffer member lives: bits 22-31 the buffer, 12-21 its start in words, 10-11
    // and 8-9 its shape, 0-7 its type bits; 0 when no buffer has it.
    u32 findPackedConstant(const char* name) const;
    // (name hash << 12) | index; 0 for an index the package does not have.
    ShaderParamHandle getHandle(u32 index) const;
    // The default value of every object index (kMaxObjects entries).
    const ShaderParamSlot* runtimeSlots() const { return mRuntimeSlots; }
    u32 objectCount() const { return mObjectCount; }
    u32 packageVersion() const { return mPackageVersion; }
    bool gammaCorrectRead() const { return mGammaCorrect; }
    nDraw::MaterialNull* nullMaterial() const { return mpNullMaterial; }
    // A function whose inline descriptor names another function as its "ReferenceFunction": the
    // other function, the first word of the function's slot and the tag selecting it.
    struct ReferenceLink {
        u32 mTarget = 0;
        uintptr_t mSlotValue = 0;
        u32 mTag = 0;
    };
    const std::vector<ReferenceLink>& referenceLinks() const { return mReferenceLinks; }
    // The functions object `index`'s parameter-table entry references (count, first at *out).
    u32 functionReferences(u32 index, const u16** out) const {
        if (!validIndex(index) || index >= mParamTable.size()) {
            *out = nullptr;
            return 0;
        }
        const ParamEntry& entry = mParamTable[index];
        *out = mReferenceList.data() + entry.mFirstRef;
        return entry.mFunctionRefs;
    }
    // The index of the function of encode mode 0-13, 0 when the package has none.
    u32 encodeFunction(u32 mode) const { return mode < kEncodeFunctionCount ? mEncodeFunctions[mode] : 0; }

    // --- Keys ---
    // The key of a pass (its six function handles as the pass record stores them) under `values`
    // (kMaxObjects slots), the four vertex-format handles and the extra value; the CRC when asked.
    u32 computeShaderKey(const u32 passFunctions[6], const ShaderParamSlot* values,
                         const u32 vertexFormats[4], u32 extra, u32* crcOut) const;
    // Whether a shader key record (ShaderKeyRecord layout) still gives its stored key under the
    // current package: its technique, pass and vertex formats resolve and its parameters are
    // value or function parameters that resolve.
    bool verifyKey(const void* record, u32 size) const;
    // A key record for the pass with value and function parameters set ({handle, value}; a
    // function parameter's value is the handle of the function it selects), its key computed as
    // verifyKey does. Empty when the technique or pass does not resolve. For tools and tests.
    std::vector<u8> buildKeyRecord(ShaderParamHandle technique, u32 pass, const u32 vertexFormats[4],
                                   u32 extra, const std::vector<std::pair<u32, u32>>& params) const;
    // The 20-byte digest of the package objects the record's program is built from. False when the
    // record cannot be read or the objects need more than kDigestWords words.
    bool computeDependencyDigest(const void* record, u32 size, u8 out[20], s32 platform) const;

    // --- Programs ---
    // The program of pass `pass` of the technique under `values`, or null. `alternative` (or 0) is
    // a technique whose first pass stands in when this one has no program.
    const ShaderProgram* getShader(ShaderParamHandle technique, u32 pass, const ShaderParamSlot* values,
                                   const u32 vertexFormats[4], u32 extra, ShaderParamHandle alternative);
    // The declaration of the four vertex formats' elements (streams 0-3); null when none.
    port::gpu::VertexDeclaration* createVertexDeclaration(const u32 vertexFormats[4],
                                                          port::gpu::VertexDeclaration** out);

    // A code entry of a compiled package or cache file: below 1024 in the first word means absent.
    struct CodeEntry {
        u32 mFirst = 0;
        u32 mKey = 0;
        const u32* mpCode = nullptr;
        u32 mWords = 0;
    };
    // Makes a program from compiled code and appends it to the program table; null when the code
    // cannot be used or a table is full. Holds the lock around its appends.
    const ShaderProgram* createProgram(const CodeEntry& vertex, const CodeEntry& pixel,
                                       const u32 vertexFormats[4], ShaderKey key, bool area);

    // --- Caches ---
    rShaderPackage* rootCache() const { return mpRootCache; }
    rShaderPackage* areaCache() const { return mpAreaCache; }
    const char* areaName() const { return mAreaName.text(); }
    // Purges the old area's programs and objects and loads the cache of `area`.
    void switchArea(const char* area);
    bool isConflict(u32 hash) const;
    u32 programCount() const { return mShaderNum; }
    u32 gpuObjectCount() const { return mCacheNum; }

    bool isDynamicShaderLoading() const { return mDynamicShaderLoading; }
    // A change frees every program of the program table.
    void setDynamicShaderLoading(bool on);
    // Marks the parameter table for rebuilding at the next move.
    void requestRebuild() { mRebuild = true; }

    static sShader2* spInstance;

    rShader2* mpShader = nullptr;
    u32 mShaderNum = 0;
    u32 mCacheNum = 0;
    u32 mConflictSIDNum = 0;
    u32 mDuplicatedShader = 0;
    bool mTraceHLSLCode = false;
    bool mTracePreHLSLCode = false;
    bool mTracePreAssemblyCode = false;
    bool mUseReferenceShader = true;
    // Development setting: log each getShader miss once (technique, pass, vertex formats, extra).
    bool mLogShaderMisses = false;

private:
    // One object's name hash and its part of mReferenceList: its referenced functions first, then
    // its other referenced objects.
    struct ParamEntry {
        u32 mHash = 0;
        u32 mFunctionRefs = 0;
        u32 mOtherRefs = 0;
        u32 mFirstRef = 0;
    };
    static constexpr u32 kGpuVertexShader = 1, kGpuPixelShader = 2, kGpuDeclaration = 4, kProgramKind = 5;
    static constexpr u32 kAreaBit = 1u << 31;
    struct GpuObjectEntry {
        port::gpu::Object* mpObject = nullptr;
        u32 mKind = 0;
        u32 mKey = 0;
    };
    struct CreatedProgram;
    struct ProgramEntry {
        CreatedProgram* mpProgram = nullptr;
        u32 mKind = 0;
        ShaderKey mKey;
    };
    class PackageLookup;

    void init(rShader2* package, bool useCache);
    void setupPackage();
    void buildParameterTable();
    void releaseRuntimeSlots();
    const u8* alignedDefaults(const MfxObject& object);
    // The package object of an index, or an object whose isNull() is true.
    bool validIndex(u32 index) const { return index != 0 && index < mObjectCount; }
    u32 kindOf(u32 index) const;
    rShaderPackage* loadCache(const char* area);
    void scanDuplicates();
    void addConflict(u32 hash);
    void freePrograms(bool areaOnly);
    void releaseGpuObjects(bool areaOnly);
    const ShaderProgram* findInCaches(ShaderKey key) const;
    const ShaderProgram* findCreated(ShaderKey key) const;
    const ShaderProgram* loadProgramFile(ShaderKey key, bool area);
    port::gpu::Object* findGpuObject(u32 kind, u32 key) const;
    bool addGpuObject(port::gpu::Object* object, u32 kind, u32 key);
    // The shader of a code entry from the object cache, made and cached when new; `refused` set
    // when the cache is full.
    port::gpu::Object* shaderFor(port::gpu::Device& device, const CodeEntry& entry, u32 kind, bool& refused);
    void logMiss(ShaderParamHandle technique, u32 pass, const u32 vertexFormats[4], u32 extra);
    // False when the words would pass `capacity` or the references nest too deep.
    bool collectFunctionWords(u32 handle, const ShaderParamSlot* values, u32* words, u32& count, u32 capacity,
                              u32 depth) const;
    bool collectKeyWords(const u32 passFunctions[6], const ShaderParamSlot* values,
                         const u32 vertexFormats[4], u32 extra, u32* words, u32& count) const;
    // Reads a key record's fields and builds its parameter values over a copy of the runtime slots;
    // false when the record cannot be read or a handle does not resolve.
    struct RecordFields {
        u32 mTechnique = 0;
        u32 mPass = 0;
        u32 mVertexFormats[4] = {};
        u32 mExtra = 0;
        ShaderKey mKey;
    };
    bool readRecord(const void* record, u32 size, RecordFields& fields,
                    std::vector<ShaderParamSlot>& values) const;
    bool passFunctionsOf(u32 technique, u32 pass, u32 out[6], bool* area) const;

    u32 mObjectCount = 0;
    std::vector<ParamEntry> mParamTable;
    std::vector<u16> mSortedIndex;
    std::vector<u16> mReferenceList;
    ShaderParamSlot mRuntimeSlots[kMaxObjects];
    // Constant-block defaults the package did not place on 16 bytes, copied.
    std::vector<std::unique_ptr<Vector4[]>> mAlignedDefaults;
    u32 mEncodeFunctions[kEncodeFunctionCount] = {};
    std::vector<ReferenceLink> mReferenceLinks;
    std::vector<GpuObjectEntry> mGpuObjects;
    std::vector<ProgramEntry> mPrograms;
    // Keys of mPrograms and (kind, key) of mGpuObjects, for lookups that stay cheap when full.
    std::unordered_map<u64, CreatedProgram*> mProgramIndex;
    std::unordered_map<u64, port::gpu::Object*> mGpuIndex;
    // The first object of each name, and the first constant-block member of each name as
    // (block << 16 | member): the package tool looks every name of every program up.
    std::unordered_map<std::string, u32> mObjectByName;
    std::unordered_map<std::string, u32> mMemberByName;
    std::vector<u32> mConflicts;
    std::vector<ShaderKey> mLoggedMisses;
    rShaderPackage* mpRootCache = nullptr;
    rShaderPackage* mpAreaCache = nullptr;
    DvString mAreaName;
    u32 mPackageVersion = 0;
    bool mGammaCorrect = false;
    bool mRebuild = false;
    bool mDynamicShaderLoading = false;
    bool mCacheFullReported = false;
    bool mProgramsFullReported = false;
    bool mConflictsFullReported = false;
    mutable std::atomic<bool> mKeyOverflowReported{false};
    nDraw::MaterialNull* mpNullMaterial = nullptr;
};
