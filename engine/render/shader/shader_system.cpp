/*
 * Turns a shader package and a request (technique, pass, bound values, vertex formats, extra word)
 * into a program ready for drawing. Setting up the package fills one slot per object and a table
 * sorted by name hash; requests are then reduced to a hash and CRC pair. That pair is looked up in
 * the root and area caches and, when dynamic loading is on, among programs built from single cache
 * files and kept here. Programs made here borrow GPU objects from a shared table, so programs are
 * freed before those objects. The topmost active area decides which area cache is loaded.
 */
#include "engine/render/shader/shader_system.h"

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/path.h"
#include "engine/core/system/digest_object.h"
#include "engine/core/system/fatal.h"
#include "engine/render/device/render_state.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_file.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_set>

DV_DEFINE_CLASS(sShader2)

sShader2* sShader2::spInstance = nullptr;

namespace {

constexpr const char* kShaderLog = "shader";
// Offset basis and prime of the 32-bit FNV hash, which gives the first half of a shader key.
constexpr u32 kFnvOffset = 0x811C9DC5u;
constexpr u32 kFnvPrime = 16777619u;
// XORed into a word before the FNV half of the key sees it; the CRC half takes the word unmasked.
constexpr u32 kKeyWordMask = 0x14DA14DAu;
// A handle holds an object's index in its low 12 bits and its name hash in the upper 20. The hash
// identifies the object across package builds; the index is a shortcut valid for the loaded
// package.
constexpr u32 kIndexMask = 0xFFFu;
constexpr u32 kHashMask = 0xFFFFF000u;
// Function references and dependencies nest at most this deep; a package whose references loop
// gives no key rather than running the stack out.
constexpr u32 kMaxReferenceDepth = 64;
// createProgram counts a shader as present when its entry's first word is at least this and its
// code pointer is not null.
constexpr u32 kCodeEntryPresent = 1024;

// The position in this table is the encode mode: setupPackage stores the matching function's index
// at mEncodeFunctions[mode], so reordering the names would give modes other functions.
constexpr const char* kEncodeFunctionNames[sShader2::kEncodeFunctionCount] = {
    "FOutputEncodeNone",      "FOutputEncodeRCRGB",    "FOutputEncodeRRRGBI",    "FOutputEncodeRRRGB",
    "FOutputEncodeRGBI",      "FOutputEncodeSRGB",     "FOutputEncodeSRGBRCRGB", "FOutputEncodeSRGBRRRGBI",
    "FOutputEncodeSRGBRRRGB", "FOutputEncodeSRGBRGBI", "FOutputEncodeDepth24",   "FOutputEncodeNormal",
    "FOutputEncodeVariance",  "FOutputEncodeZero"};

// Constant buffers whose identities enter every digest.
constexpr const char* kDigestBuffers[] = {"CBHDRFactor", "CBScreen", "CBROPTest"};

// Keeps the low 20 bits of the name's CRC, which is what fits above the 12 index bits. A CRC of
// 0x12345678 gives 0x45678, and the handle of object 0x123 is then 0x45678123.
u32 nameHash(const char* name) {
    return crc32Update(name, 0xFFFFFFFFu) & 0xFFFFFu;
}

// Record fields are read through memcpy because a record is raw bytes with no promise of
// alignment.
u32 readRecordWord(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

u16 readRecordHalf(const u8* at) {
    u16 value;
    std::memcpy(&value, at, 2);
    return value;
}

// The handle of a vertex format in its key position: the hash with the position in bits 0-1.
u32 vertexFormatKeyWord(u32 handle, u32 position) {
    // The position overwrites the index bits, so the word does not change when objects move within
    // the package, yet the same format in another stream gives another key. Handle 0x45678123 in
    // stream 2 becomes 0x45678002.
    return (handle & kHashMask) | position;
}

// Joins two words into one map key: hash and CRC for programs, kind and code key for GPU objects.
// The cast comes before the shift, as shifting a 32-bit value by 32 is undefined.
u64 packKey(u32 high, u32 low) {
    return static_cast<u64>(high) << 32 | low;
}

// Drops a resource reference; without a resource manager the holder owns the resource alone.
void dropResource(cResource* resource) {
    if (resource == nullptr)
        return;
    if (sResource::mpInstance != nullptr)
        cResource::release(resource);
    else
        delete resource;
}

} // namespace

// Runs two independent sums over the same words, in order, so swapping two different words changes
// the key. The CRC takes a word's bytes from the top down; the FNV half takes the masked word from
// the bottom up. For word 0x00000001 the CRC sees 00 00 00 01, while the FNV half starts with
// 0xDB, the low byte of 0x14DA14DB.
ShaderKey shaderKeyFromWords(const u32* words, u32 count) {
    u32 hash = kFnvOffset;
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        const u32 w = words[i];
        const u8 bigEndian[4] = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                                 static_cast<u8>(w)};
        crc = crc32UpdateBytes(bigEndian, 4, crc);
        const u32 v = w ^ kKeyWordMask;
        // Multiplies before the XOR. Swapping the two steps would give different hashes, and
        // stored keys would no longer match.
        for (u32 b = 0; b < 4; ++b)
            hash = (hash * kFnvPrime) ^ ((v >> (8 * b)) & 0xFF);
    }
    return {hash, crc};
}

// A program made on demand: the record and the lists it points into.
struct sShader2::CreatedProgram {
    // The record points into the two vectors below, so neither may grow once the pointers are set,
    // and the whole struct stays at one heap address for its lifetime.
    ShaderProgram mRecord;
    std::vector<u32> mWords;
    std::vector<u16> mObjects;
};

// The binding builder's view of this system's package.
class sShader2::PackageLookup final : public ShaderNameLookup {
public:
    // Holds a plain reference, so it must not outlive the system; createProgram passes a temporary
    // that lasts for one call.
    explicit PackageLookup(const sShader2& system) : mSystem(system) {}
    u32 findPackedConstant(std::string_view name) const override {
        // A string_view need not end in a zero byte, while the system's look-ups take C strings,
        // hence the copy.
        const std::string text(name);
        return mSystem.findPackedConstant(text.c_str());
    }
    ShaderParamHandle findParameterByName(std::string_view name) const override {
        const std::string text(name);
        return mSystem.findParameterByName(text.c_str());
    }

private:
    const sShader2& mSystem;
};

// ---- Construction and set-up ----

sShader2::sShader2(const char* packagePath, bool useCache) {
    // A null path selects the default package. Without a resource manager nothing can be loaded,
    // so the package stays null and construction ends in the fatal error below.
    const char* path = packagePath != nullptr ? packagePath : kDefaultPackage;
    rShader2* package = nullptr;
    if (sResource* resources = sResource::mpInstance) {
        // A file that is not there is this system's failure, not the loader's.
        DvString file;
        resources->buildFilePath(file, &rShader2::sDTI, path);
        const bool there = !file.empty() && fileExists(file.text());
        if (there)
            package =
                static_cast<rShader2*>(resources->create(&rShader2::sDTI, path, ResourceLoadFlag::LoadNow));
        // The cause first, with the file as the host names it: the fatal line names only the package.
        if (package == nullptr || !package->hasData())
            PORT_LOG_ERROR(kShaderLog, "the shader package %s %s", port::hostPath(file.text()).c_str(),
                           there ? "is not a shader package this program reads" : "is missing");
    }
    if (package == nullptr || !package->hasData())
        fatalError("Shader compile failed. %s", path);
    init(package, useCache);
}

// Takes over the caller's reference: the destructor drops the package. No root cache is loaded,
// and a null package leaves a system with no objects.
sShader2::sShader2(AdoptPackage, rShader2* package) {
    init(package, false);
}

void sShader2::init(rShader2* package, bool useCache) {
    setThreadSafe(true);
    spInstance = this;
    // The slots must be zero before setupPackage, because its first step releases the state object
    // behind any slot that is not zero.
    std::memset(static_cast<void*>(mRuntimeSlots), 0, sizeof(mRuntimeSlots));
    mGammaCorrect = sRender::spInstance != nullptr && sRender::spInstance->mGammaCorrectRead;
    mpShader = package;
    mPackageVersion = package != nullptr ? package->getPackageVersion() : 0;
    // Needs mpShader to be set already, since the slots, the tables and the object count are all
    // read from the package.
    setupPackage();
    mpNullMaterial = new nDraw::MaterialNull();
    if (useCache)
        mpRootCache = loadCache(nullptr);
    // Conflicts arise between two caches, and only the root cache can be loaded at this point;
    // switchArea scans once an area cache joins it.
    mConflicts.clear();
    mConflictSIDNum = 0;
    mDuplicatedShader = 0;
}

// The order matters. Releasing the slots asks the package for each object's kind, so the package
// goes after them, and program records point at GPU objects they do not own, so the programs go
// before those.
sShader2::~sShader2() {
    dropResource(mpAreaCache);
    dropResource(mpRootCache);
    releaseRuntimeSlots();
    dropResource(mpShader);
    freePrograms(false);
    releaseGpuObjects(false);
    if (mpNullMaterial != nullptr)
        mpNullMaterial->release();
    // Another system may have made itself the instance since; its pointer must survive this one's
    // end.
    if (spInstance == this)
        spInstance = nullptr;
}

// An index that validIndex refuses gives ~0u, which the callers treat as no known kind, so they
// can pass an unchecked index.
u32 sShader2::kindOf(u32 index) const {
    return validIndex(index) ? mpShader->getObject(index).kind() : ~0u;
}

// The kinds listed in the switch own a reference to a state object made by setupPackage. The other
// slots are empty or point at package data or aligned copies, and releasing those as objects would
// corrupt memory.
void sShader2::releaseRuntimeSlots() {
    for (u32 i = 1; i < mObjectCount; ++i) {
        switch (kindOf(i)) {
        case ShaderObjectKind::kSampler:
        case ShaderObjectKind::kSamplerAlt:
        case ShaderObjectKind::kBlend:
        case ShaderObjectKind::kDepthStencil:
        case ShaderObjectKind::kRasterizer:
        case ShaderObjectKind::kVertexFormat:
            if (auto* state = reinterpret_cast<nDraw::Resource*>(mRuntimeSlots[i].value))
                state->release();
            break;
        default:
            break;
        }
    }
    // Zeroing makes a second call harmless. It also comes before the aligned copies are freed,
    // since constant buffer slots may point at them.
    std::memset(static_cast<void*>(mRuntimeSlots), 0, sizeof(mRuntimeSlots));
    mAlignedDefaults.clear();
}

const u8* sShader2::alignedDefaults(const MfxObject& object) {
    const u8* data = object.bufferData();
    // A block's value keeps a group count in its low four bits, so its address must be 16-byte
    // aligned; defaults placed otherwise in the package are copied to storage that is.
    if (data == nullptr || (reinterpret_cast<uintptr_t>(data) & kBlockGroupMask) == 0)
        return data;
    // Rounds up to whole vectors: 5 words need (5 + 3) / 4 = 2 vectors, of which 20 bytes are
    // copied.
    const u32 words = object.bufferWords();
    auto copy = std::make_unique<Vector4[]>((words + 3) / 4);
    std::memcpy(static_cast<void*>(copy.get()), data, size_t{words} * 4);
    // Moving the unique_ptr leaves the array where it is, so addresses returned earlier stay good
    // while the list grows.
    mAlignedDefaults.push_back(std::move(copy));
    return reinterpret_cast<const u8*>(mAlignedDefaults.back().get());
}

// Rebuilds everything derived from the package. The parameter table comes first, because the
// reference links at the end combine its hashes with the slots filled in between.
void sShader2::setupPackage() {
    releaseRuntimeSlots();
    // Capped at kMaxObjects because the slots are a fixed array; objects beyond the cap are not
    // visible to this system.
    mObjectCount = mpShader != nullptr ? std::min(mpShader->getObjectNum(), kMaxObjects) : 0;
    buildParameterTable();

    for (u32 i = 1; i < mObjectCount; ++i) {
        const MfxObject object = mpShader->getObject(i);
        ShaderParamSlot& slot = mRuntimeSlots[i];
        switch (object.kind()) {
        case ShaderObjectKind::kConstantBuffer:
            // Holds the address of the buffer's default data, either inside the package or in an
            // aligned copy. The tag stays zero.
            slot.value = reinterpret_cast<uintptr_t>(alignedDefaults(object));
            break;
        case ShaderObjectKind::kValue:
            break;
        case ShaderObjectKind::kFunction:
            slot.value = reinterpret_cast<uintptr_t>(object.address());
            // The tag is the bare index with no hash bits. collectFunctionWords reads that as a
            // function left at its default: it adds no word for it but still follows its
            // references.
            slot.tag = i;
            break;
        case ShaderObjectKind::kSampler:
        case ShaderObjectKind::kSamplerAlt:
            // The new object's single reference belongs to the slot until releaseRuntimeSlots
            // gives it back.
            slot.value = reinterpret_cast<uintptr_t>(new nDraw::SamplerState(object.stateDescription()));
            break;
        case ShaderObjectKind::kBlend:
            slot.value = reinterpret_cast<uintptr_t>(new nDraw::BlendState(object.stateDescription()));
            break;
        case ShaderObjectKind::kDepthStencil:
            slot.value = reinterpret_cast<uintptr_t>(new nDraw::DepthStencilState(object.stateDescription()));
            break;
        case ShaderObjectKind::kRasterizer:
            slot.value = reinterpret_cast<uintptr_t>(new nDraw::RasterizerState(object.stateDescription()));
            break;
        case ShaderObjectKind::kVertexFormat:
            slot.value = reinterpret_cast<uintptr_t>(
                new nDraw::InputLayout(object.vertexElements(), object.vertexElementCount()));
            break;
        case ShaderObjectKind::kTechnique:
        case ShaderObjectKind::kStructure:
            slot.value = reinterpret_cast<uintptr_t>(object.address());
            break;
        default:
            break; // no slot
        }
    }

    std::fill(std::begin(mEncodeFunctions), std::end(mEncodeFunctions), 0u);
    // Finds each mode's function by name without regard to case, taking the first match. A mode
    // whose function is absent from the package keeps index 0, which means none.
    for (u32 mode = 0; mode < kEncodeFunctionCount; ++mode) {
        for (u32 i = 1; i < mObjectCount; ++i) {
            const MfxObject object = mpShader->getObject(i);
            if (object.kind() == ShaderObjectKind::kFunction &&
                strcasecmp(object.name(), kEncodeFunctionNames[mode]) == 0) {
                mEncodeFunctions[mode] = i;
                break;
            }
        }
    }

    // A function may name another function in a "ReferenceFunction" string among its inline
    // descriptors. Each link holds the index of the named function and the slot value and tag that
    // would bind the naming function in its place.
    mReferenceLinks.clear();
    for (u32 i = 1; i < mObjectCount; ++i) {
        const MfxObject object = mpShader->getObject(i);
        if (object.kind() != ShaderObjectKind::kFunction)
            continue;
        const MfxDescriptor inlineDescriptor = object.inlineDescriptor();
        for (u32 c = 0; c < inlineDescriptor.childCount(); ++c) {
            const MfxDescriptor child = inlineDescriptor.child(c);
            if (strcasecmp(child.name(), "ReferenceFunction") != 0 ||
                child.baseType() != MfxDescriptor::kBaseString)
                continue;
            // A descriptor without default text gives an empty name, which stops the search below
            // before its first step.
            const char* target =
                child.hasDefaultData() && child.sizeWords() > 0 ? child.defaultString(0) : "";
            for (u32 j = 1; target[0] != '\0' && j < mObjectCount; ++j) {
                const MfxObject other = mpShader->getObject(j);
                if (other.kind() == ShaderObjectKind::kFunction && strcasecmp(other.name(), target) == 0) {
                    // The tag has the form readRecord gives a rebound function: both hashes XORed,
                    // with the index of the replacement. With i = 7, hashes 0x12345 for i and
                    // 0x00FF0 for j give 0x12CB5007.
                    mReferenceLinks.push_back({j, mRuntimeSlots[i].value,
                                               ((mParamTable[i].mHash ^ mParamTable[j].mHash) << 12) | i});
                    break;
                }
            }
            // Only the first "ReferenceFunction" entry of a function counts, whether or not its
            // target was found.
            break;
        }
    }
}

// Derives the hashes, name maps, reference lists and sorted index from the package. It leaves the
// runtime slots alone, so move can call it by itself when a rebuild is asked for.
void sShader2::buildParameterTable() {
    mParamTable.assign(mObjectCount, ParamEntry{});
    mSortedIndex.clear();
    mReferenceList.clear();
    mObjectByName.clear();
    mMemberByName.clear();
    for (u32 i = 1; i < mObjectCount; ++i) {
        const MfxObject object = mpShader->getObject(i);
        ParamEntry& entry = mParamTable[i];
        entry.mHash = nameHash(object.name());
        mObjectByName.emplace(object.name(), i);
        if (object.kind() == ShaderObjectKind::kConstantBuffer) {
            // Object and member share one word, 16 bits each, so the loop stops at member 0xFFFF.
            // Member 3 of object 5 is stored as 0x00050003.
            for (u32 m = 0; m < object.memberCount() && m <= 0xFFFF; ++m)
                mMemberByName.emplace(object.member(m).name(), i << 16 | m);
        }
        if (object.kind() != ShaderObjectKind::kFunction)
            continue;
        // A function's references form one run in mReferenceList that starts here, with function
        // references first and the rest after. Two counts are then enough for collectFunctionWords
        // to walk both groups, and the order within a group enters the key.
        entry.mFirstRef = static_cast<u32>(mReferenceList.size());
        for (u32 pass = 0; pass < 2; ++pass) {
            for (u32 r = 0; r < object.referenceCount(); ++r) {
                const u32 target = object.reference(r);
                const bool isFunction = kindOf(target) == ShaderObjectKind::kFunction;
                // Pass 0 keeps functions and pass 1 the rest; a reference to an index outside the
                // package is dropped in both.
                if (!validIndex(target) || isFunction != (pass == 0))
                    continue;
                mReferenceList.push_back(static_cast<u16>(target));
                ++(pass == 0 ? entry.mFunctionRefs : entry.mOtherRefs);
            }
        }
    }

    // Equal 20-bit hashes would make two objects one handle.
    std::vector<u16> byHash;
    for (u32 i = 1; i < mObjectCount; ++i)
        byHash.push_back(static_cast<u16>(i));
    // Sorting serves two purposes: equal hashes become neighbours for the check below, and
    // findParameter can search by halving.
    std::stable_sort(byHash.begin(), byHash.end(),
                     [&](u16 a, u16 b) { return mParamTable[a].mHash < mParamTable[b].mHash; });
    for (size_t k = 1; k < byHash.size(); ++k) {
        if (mParamTable[byHash[k - 1]].mHash == mParamTable[byHash[k]].mHash)
            fatalError("Shader object id conflict. %s : %s", mpShader->getObject(byHash[k - 1]).name(),
                       mpShader->getObject(byHash[k]).name());
    }

    // Index 0 (no object, hash 0) sorts first and matches only "none".
    if (mObjectCount > 0)
        mSortedIndex.push_back(0);
    mSortedIndex.insert(mSortedIndex.end(), byHash.begin(), byHash.end());
}

// ---- Handles ----

ShaderParamHandle sShader2::findParameter(ShaderParamHandle handle) const {
    // Discards the caller's index bits and finds the object again by hash, so a handle saved with
    // another package build gets its present index. A hash with no object gives 0, and so does
    // handle 0, which matches entry 0.
    const u32 h = handle & kHashMask;
    const u32 count = mObjectCount;
    if (count == 0)
        return 0;
    if (count <= 2) {
        for (u32 i = 0; i < count; ++i) {
            if (mParamTable[i].mHash << 12 == h)
                return h | i;
        }
        return 0;
    }
    // Binary search over mSortedIndex. Shifting the hashes left by 12 keeps their order, as they
    // have just 20 bits, so shifted values can be compared directly.
    u32 lo = 0;
    u32 hi = count - 1;
    for (;;) {
        const u32 mid = (lo + hi) / 2;
        const u32 index = mSortedIndex[mid];
        const u32 value = mParamTable[index].mHash << 12;
        if (value == h)
            return h | index;
        if (lo >= hi)
            return 0;
        if (value < h) {
            lo = mid + 1;
        } else {
            // The bounds are unsigned: without this test hi would wrap to 0xFFFFFFFF and the next
            // read would leave the table.
            if (mid == 0)
                return 0;
            hi = mid - 1;
        }
    }
}

ShaderParamHandle sShader2::findParameterByName(const char* name) const {
    if (name == nullptr)
        return 0;
    const auto found = mObjectByName.find(name);
    // Shifting the full CRC by 12 pushes its upper 12 bits out of the word, which gives the same
    // result as shifting the stored 20-bit hash: 0x12345678 becomes 0x45678000 either way.
    return found != mObjectByName.end() ? (crc32Update(name, 0xFFFFFFFFu) << 12) | found->second : 0;
}

ShaderParamHandle sShader2::getHandle(u32 index) const {
    return validIndex(index) ? (mParamTable[index].mHash << 12) | index : 0;
}

// Returns a constant's place packed into one word, or 0 when the name is unknown. Member names are
// tried first, then the "__packed" form, which names a slot instead of a member.
u32 sShader2::findPackedConstant(const char* name) const {
    if (name == nullptr)
        return 0;
    if (const auto found = mMemberByName.find(name); found != mMemberByName.end()) {
        const u32 i = found->second >> 16;
        const MfxDescriptor member = mpShader->getObject(i).member(found->second & 0xFFFF);
        const u32 type = member.typeWord();
        // The object index starts at bit 22, ten bits of position at bit 12, two type fields, each
        // less one, at bits 10 and 8, and a type byte at the bottom. Object 3 with position word
        // 0x1200 and type word 0x00400140 gives 0xC00000 | 0x12000 | 0xC00 | 0 | 4 = 0xC12C04.
        return i << 22 | ((member.positionWord() >> 8) & 0x3FF) << 12 | (((type >> 4) - 1) & 3) << 10 |
               (((type >> 8) - 1) & 3) << 8 | ((type >> 20) & 0xFF);
    }

    // "<buffer>__packed<n>": the n-th packed slot of that buffer.
    const char* marker = std::strstr(name, "__packed");
    if (marker == nullptr)
        return 0;
    // Skips the eight characters of "__packed".
    const char* digits = marker + 8;
    u32 slot = 0;
    const char* end = digits;
    // Stopping after five digits keeps the slot below 100000, so the sum cannot overflow. Without
    // any digit the name is refused.
    while (*end >= '0' && *end <= '9' && end - digits < 5)
        slot = slot * 10 + static_cast<u32>(*end++ - '0');
    if (end == digits)
        return 0;
    const std::string_view prefix(name, static_cast<size_t>(marker - name));
    for (u32 i = 1; i < mObjectCount; ++i) {
        const MfxObject buffer = mpShader->getObject(i);
        if (buffer.kind() != ShaderObjectKind::kConstantBuffer)
            continue;
        const char* bufferName = buffer.name();
        // A leading '$' is not part of the name a caller writes: the buffer "$Globals" answers to
        // "Globals__packed0".
        if (bufferName[0] == '$')
            ++bufferName;
        if (prefix != bufferName)
            continue;
        for (u32 m = 0; m < buffer.memberCount(); ++m) {
            const MfxDescriptor member = buffer.member(m);
            const u32 position = member.positionWord();
            // Accepts a packed member that begins its slot: bits 8-9 of the position must be zero,
            // and bits 10-17 must equal the wanted slot.
            if (!member.isPacked() || (position & 0x300) != 0 || ((position >> 10) & 0xFF) != slot)
                continue;
            // Same layout as the word built for a named member, with the two lowest position bits
            // zero and the field at bit 10 set to 3. Slot 2 of object 5 with type byte 1 gives
            // 0x1400000 | 0x8000 | 0xC00 | 1 = 0x1408C01.
            return i << 22 | ((position >> 10) & 0xFF) << 14 | 3u << 10 | ((member.typeWord() >> 20) & 0xFF);
        }
        // Once the buffer's name has matched, no other buffer is tried.
        return 0;
    }
    return 0;
}

// ---- Keys ----

bool sShader2::collectFunctionWords(u32 handle, const ShaderParamSlot* values, u32* words, u32& count,
                                    u32 capacity, u32 depth) const {
    // Appends the words by which one function and what it references affect the key, going down
    // through whatever function the values bind to each reference. False means too deep or too
    // many words, and the caller must then discard the partial list.
    if (depth > kMaxReferenceDepth)
        return false;
    // A bare index marks a function left at its default and adds nothing. A pass function's
    // handle, or the tag of a rebound one, has hash bits and adds them without the index.
    if (handle > kIndexMask) {
        if (count >= capacity)
            return false;
        words[count++] = handle & kHashMask;
    }
    const u32 index = handle & kIndexMask;
    if (index >= mParamTable.size())
        return true;
    const ParamEntry& entry = mParamTable[index];
    const u16* refs = mReferenceList.data() + entry.mFirstRef;
    for (u32 r = 0; r < entry.mFunctionRefs; ++r) {
        // Follows the tag in values and not the reference itself, so a function bound in place of
        // a parameter contributes its own references.
        if (!collectFunctionWords(values[refs[r]].tag, values, words, count, capacity, depth + 1))
            return false;
    }
    for (u32 r = entry.mFunctionRefs; r < entry.mFunctionRefs + entry.mOtherRefs; ++r) {
        // A tag of zero adds no word, so a value of zero gives the same key as a value that was
        // not set.
        if (const u32 tag = values[refs[r]].tag) {
            if (count >= capacity)
                return false;
            words[count++] = tag;
        }
    }
    return true;
}

bool sShader2::collectKeyWords(const u32 passFunctions[6], const ShaderParamSlot* values,
                               const u32 vertexFormats[4], u32 extra, u32* words, u32& count) const {
    // The word order is part of the key: vertex formats in use, the extra word, then the pass
    // functions. With one format 0x45678123 in stream 0 and extra 0, the list begins 0x45678000,
    // 0.
    count = 0;
    for (u32 position = 0; position < 4; ++position) {
        // These words and the extra one, at most five, are stored without a capacity check, so the
        // scratch array must have room for five or more.
        if (vertexFormats[position] != 0)
            words[count++] = vertexFormatKeyWord(vertexFormats[position], position);
    }
    // Added even when it is zero, unlike an empty vertex format or an absent function.
    words[count++] = extra;
    // Stored keys depend on this order of functions; changing it would make them unreachable.
    static constexpr u32 kStageOrder[6] = {0, 3, 4, 2, 1, 5};
    for (u32 stage : kStageOrder) {
        if (passFunctions[stage] != 0 &&
            !collectFunctionWords(passFunctions[stage], values, words, count, kKeyScratchWords, 0))
            return false;
    }
    return true;
}

// Returns the hash and, on request, the CRC. When the words cannot be collected both are 0, the
// pair that stands for no key.
u32 sShader2::computeShaderKey(const u32 passFunctions[6], const ShaderParamSlot* values,
                               const u32 vertexFormats[4], u32 extra, u32* crcOut) const {
    u32 words[kKeyScratchWords];
    u32 count = 0;
    if (!collectKeyWords(passFunctions, values, vertexFormats, extra, words, count)) {
        // exchange returns the earlier state of the flag, so the warning is logged for the first
        // failure and not again with each draw.
        if (!mKeyOverflowReported.exchange(true)) {
            PORT_LOG_WARNING(kShaderLog,
                             "a shader key needs more than %u words or references nest too deep; "
                             "the pass gets no program",
                             kKeyScratchWords);
        }
        if (crcOut != nullptr)
            *crcOut = 0;
        return 0;
    }
    const ShaderKey key = shaderKeyFromWords(words, count);
    if (crcOut != nullptr)
        *crcOut = key.mCrc;
    return key.mHash;
}

// Copies the six function handles of a pass. The technique is found by its index bits alone, so
// callers run the handle through findParameter first. On failure the outputs are left unset and
// must not be read.
bool sShader2::passFunctionsOf(u32 technique, u32 pass, u32 out[6], bool* area) const {
    const u32 index = technique & kIndexMask;
    if (kindOf(index) != ShaderObjectKind::kTechnique)
        return false;
    const MfxObject object = mpShader->getObject(index);
    if (pass >= object.passCount())
        return false;
    const MfxPass record = object.pass(pass);
    for (u32 stage = 0; stage < MfxPass::kFunctionNum; ++stage)
        out[stage] = record.function(stage);
    if (area != nullptr)
        *area = object.isCachedPerArea();
    return true;
}

// Decodes a key record against the loaded package. Handles are looked up again by hash, and the
// record is refused if its technique, a vertex format, a parameter or a bound function no longer
// exists.
bool sShader2::readRecord(const void* record, u32 size, RecordFields& fields,
                          std::vector<ShaderParamSlot>& values) const {
    using namespace ShaderKeyRecord;
    const u8* bytes = static_cast<const u8*>(record);
    if (bytes == nullptr || size < kParams || readRecordWord(bytes + kKind) != kRecordKind)
        return false;
    const u32 params = readRecordHalf(bytes + kParamCount);
    // The product is taken in 64 bits so that a large count cannot wrap around and pass the size
    // test.
    if (kParams + 8ull * params > size)
        return false;
    fields.mKey = {readRecordWord(bytes + kHash), readRecordWord(bytes + kCrc)};
    fields.mTechnique = findParameter(readRecordWord(bytes + kTechnique));
    fields.mPass = readRecordHalf(bytes + kPass);
    fields.mExtra = readRecordWord(bytes + kExtra);
    if (fields.mTechnique == 0)
        return false;
    for (u32 i = 0; i < 4; ++i) {
        const u32 stored = readRecordWord(bytes + kVertexFormats + 4 * i);
        fields.mVertexFormats[i] = stored != 0 ? findParameter(stored) : 0;
        // Every vertex format must still have its layout.
        if (stored != 0 && (fields.mVertexFormats[i] == 0 ||
                            mRuntimeSlots[fields.mVertexFormats[i] & kIndexMask].value == 0))
            return false;
    }
    // Starts from a copy of the default slots, so parameters the record does not mention keep
    // their defaults and mRuntimeSlots is never changed here.
    values.assign(mRuntimeSlots, mRuntimeSlots + kMaxObjects);
    for (u32 p = 0; p < params; ++p) {
        const u8* at = bytes + kParams + 8 * p;
        const u32 handle = findParameter(readRecordWord(at));
        const u32 value = readRecordWord(at + 4);
        if (handle == 0)
            return false;
        const u32 index = handle & kIndexMask;
        switch (kindOf(index)) {
        case ShaderObjectKind::kConstantBuffer:
            break; // its data never enters the key
        case ShaderObjectKind::kValue:
            values[index].tag = value;
            break;
        case ShaderObjectKind::kFunction: {
            const u32 function = findParameter(value);
            if (function == 0 || kindOf(function & kIndexMask) != ShaderObjectKind::kFunction)
                return false;
            values[index].value = mRuntimeSlots[function & kIndexMask].value;
            // XORing the hashes ties the key to both the parameter and the function bound to it. A
            // function bound to itself cancels to a bare index, which is the default tag, so it
            // gives the same key as no binding at all.
            values[index].tag = ((handle ^ function) & kHashMask) | (function & kIndexMask);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Recomputes the key from the record's inputs and the present package and compares both halves
// with the stored ones. False also covers a record that cannot be read.
bool sShader2::verifyKey(const void* record, u32 size) const {
    RecordFields fields;
    std::vector<ShaderParamSlot> values;
    u32 functions[6];
    if (!readRecord(record, size, fields, values) ||
        !passFunctionsOf(fields.mTechnique, fields.mPass, functions, nullptr))
        return false;
    u32 crc = 0;
    const u32 hash = computeShaderKey(functions, values.data(), fields.mVertexFormats, fields.mExtra, &crc);
    return ShaderKey{hash, crc} == fields.mKey;
}

// The reverse of readRecord: writes the inputs, reads them back and computes the key from the
// result. The same checks thus apply as when the record is loaded, and inputs that fail them give
// an empty vector.
std::vector<u8> sShader2::buildKeyRecord(ShaderParamHandle technique, u32 pass, const u32 vertexFormats[4],
                                         u32 extra, const std::vector<std::pair<u32, u32>>& params) const {
    using namespace ShaderKeyRecord;
    std::vector<u8> record(sizeFor(static_cast<u32>(params.size())), 0);
    const auto put = [&](u32 at, u32 value) { std::memcpy(record.data() + at, &value, 4); };
    const auto putHalf = [&](u32 at, u16 value) { std::memcpy(record.data() + at, &value, 2); };
    put(kKind, kRecordKind);
    put(kSize, static_cast<u32>(record.size()));
    put(kTechnique, technique);
    for (u32 i = 0; i < 4; ++i)
        put(kVertexFormats + 4 * i, vertexFormats[i]);
    put(kExtra, extra);
    putHalf(kPass, static_cast<u16>(pass));
    putHalf(kParamCount, static_cast<u16>(params.size()));
    for (size_t p = 0; p < params.size(); ++p) {
        put(kParams + 8 * static_cast<u32>(p), params[p].first);
        put(kParams + 8 * static_cast<u32>(p) + 4, params[p].second);
    }
    // The stored key is still zero at this point; readRecord copies it without checking it.
    RecordFields fields;
    std::vector<ShaderParamSlot> values;
    u32 functions[6];
    if (!readRecord(record.data(), static_cast<u32>(record.size()), fields, values) ||
        !passFunctionsOf(fields.mTechnique, fields.mPass, functions, nullptr))
        return {};
    u32 crc = 0;
    // This call also fills crc, so the line below has to stay after it.
    put(kHash, computeShaderKey(functions, values.data(), fields.mVertexFormats, extra, &crc));
    put(kCrc, crc);
    return record;
}

// Digests the identities of the objects a cached program was built from, so that a change in one
// of them gives a different result. The order of the words is fixed and depends on the platform
// number, so a stored digest can be compared only with one computed for the same platform.
bool sShader2::computeDependencyDigest(const void* record, u32 size, u8 out[20], s32 platform) const {
    RecordFields fields;
    std::vector<ShaderParamSlot> values;
    u32 functions[6];
    if (!readRecord(record, size, fields, values) ||
        !passFunctionsOf(fields.mTechnique, fields.mPass, functions, nullptr))
        return false;

    std::vector<u32> words;
    words.reserve(kDigestWords);
    bool overflow = false;
    // An object's dependencies (a function parameter replaced by the function the values bind to
    // it), then its own identity word; objects reached twice count twice.
    const auto add = [&](auto& self, u32 index, u32 depth) -> void {
        // Once overflow is set the remaining calls return at once; the result is rejected after
        // the last step.
        if (overflow || !validIndex(index))
            return;
        if (depth > kMaxReferenceDepth) {
            overflow = true;
            return;
        }
        const MfxObject object = mpShader->getObject(index);
        if (object.kind() == ShaderObjectKind::kFunction) {
            for (u32 d = 0; d < object.dependencyCount(); ++d) {
                u32 dependency = object.dependency(d);
                // The record's binding decides which function the program really contains, so the
                // index is taken from the tag. For an unbound parameter that is its own index.
                if (kindOf(dependency) == ShaderObjectKind::kFunction)
                    dependency = values[dependency].tag & kIndexMask;
                self(self, dependency, depth + 1);
            }
        }
        if (words.size() >= kDigestWords) {
            overflow = true;
            return;
        }
        // Pushed after the dependencies, so an object's word follows those of everything beneath
        // it.
        words.push_back(object.identity());
    };

    // The extra word holds eight encode modes of four bits. An extra of 0x21 adds the functions of
    // modes 1 and 2 in that order; the six zero nibbles add nothing.
    for (u32 nibble = 0; nibble < 8; ++nibble) {
        const u32 mode = (fields.mExtra >> (4 * nibble)) & 0xF;
        if (mode != 0)
            add(add, encodeFunction(mode), 0);
    }
    for (const char* bufferName : kDigestBuffers) {
        // The scan does not stop at a match, so the last buffer of that name is used, unlike the
        // first-match searches in setupPackage.
        u32 last = 0;
        for (u32 i = 1; i < mObjectCount; ++i) {
            const MfxObject object = mpShader->getObject(i);
            if (object.kind() == ShaderObjectKind::kConstantBuffer &&
                strcasecmp(object.name(), bufferName) == 0)
                last = i;
        }
        add(add, last, 0);
    }
    const auto function = [&](u32 stage) { return functions[stage] & kIndexMask; };
    add(add, function(0), 0);
    // Functions 3 and 4 enter for platform 5 alone, and functions 2 and 5 for platforms 3 to 5.
    if (platform == 5) {
        add(add, function(3), 0);
        add(add, function(4), 0);
    }
    if (platform >= 3 && platform <= 5) {
        add(add, function(2), 0);
        add(add, function(5), 0);
    }
    add(add, function(1), 0);
    for (u32 format : fields.mVertexFormats)
        add(add, format & kIndexMask, 0);
    // Functions 0 and 1 enter a second time after the vertex formats. The digest covers the whole
    // list, so leaving the repeat out would change the result.
    add(add, function(0), 0);
    add(add, function(1), 0);
    if (overflow) {
        PORT_LOG_WARNING(kShaderLog, "a shader cache depends on more than %u objects; it is not used",
                         kDigestWords);
        return false;
    }

    // The digest reads bytes in memory order: each word goes in from its top byte down.
    for (u32& w : words) {
        const u8 bigEndian[4] = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                                 static_cast<u8>(w)};
        std::memcpy(&w, bigEndian, 4);
    }
    DigestObject digest;
    u32 state[5];
    digest.compute(words.data(), static_cast<u32>(words.size() * 4), state);
    for (u32 i = 0; i < 5; ++i) {
        // Written from the top byte down, whatever the host's byte order: a first state word of
        // 0x01020304 gives out the bytes 1, 2, 3, 4.
        out[4 * i] = static_cast<u8>(state[i] >> 24);
        out[4 * i + 1] = static_cast<u8>(state[i] >> 16);
        out[4 * i + 2] = static_cast<u8>(state[i] >> 8);
        out[4 * i + 3] = static_cast<u8>(state[i]);
    }
    return true;
}

// ---- Programs ----

const ShaderProgram* sShader2::findInCaches(ShaderKey key) const {
    // Asks the root cache before the area cache and matches both halves of the key, so two
    // programs that share a hash are still told apart.
    for (const rShaderPackage* cache : {mpRootCache, mpAreaCache}) {
        if (cache == nullptr)
            continue;
        if (const ShaderProgram* program = cache->findRecord(key.mHash, key.mCrc))
            return program;
    }
    return nullptr;
}

// Reads mProgramIndex, which other threads may be changing; getShader and createProgram both call
// it with the system lock held.
const ShaderProgram* sShader2::findCreated(ShaderKey key) const {
    const auto it = mProgramIndex.find(packKey(key.mHash, key.mCrc));
    return it != mProgramIndex.end() ? &it->second->mRecord : nullptr;
}

bool sShader2::isConflict(u32 hash) const {
    return std::find(mConflicts.begin(), mConflicts.end(), hash) != mConflicts.end();
}

// Finds the program for a pass, or returns null and logs the miss. Without dynamic loading only
// the caches are searched. With it, the programs made so far and then a single program file are
// tried as well. The alternative technique, when given, is asked for its pass 0 after the
// requested one is not in the caches.
const ShaderProgram* sShader2::getShader(ShaderParamHandle technique, u32 pass, const ShaderParamSlot* values,
                                         const u32 vertexFormats[4], u32 extra,
                                         ShaderParamHandle alternative) {
    u32 functions[6];
    bool area = false;
    const u32 resolved = findParameter(technique);
    if (values == nullptr || !passFunctionsOf(resolved, pass, functions, &area)) {
        logMiss(technique, pass, vertexFormats, extra);
        return nullptr;
    }
    ShaderKey key;
    const ShaderProgram* program = nullptr;
    if (!mDynamicShaderLoading) {
        const u32 hash = computeShaderKey(functions, values, vertexFormats, extra, nullptr);
        // The hash alone is enough unless the two caches disagree about it. A hash listed by
        // scanDuplicates skips this step and is matched with its CRC below.
        if (!isConflict(hash)) {
            for (const rShaderPackage* cache : {mpRootCache, mpAreaCache}) {
                if (program == nullptr && cache != nullptr)
                    program = cache->findProgram(hash);
            }
        }
        if (program == nullptr) {
            key.mHash = computeShaderKey(functions, values, vertexFormats, extra, &key.mCrc);
            program = findInCaches(key);
        }
        u32 alternativeFunctions[6];
        const u32 alternativeResolved = alternative != 0 ? findParameter(alternative) : 0;
        if (program == nullptr && alternativeResolved != 0 &&
            passFunctionsOf(alternativeResolved, 0, alternativeFunctions, nullptr)) {
            // The alternative is looked up by hash and CRC directly, without the hash-only step.
            key.mHash = computeShaderKey(alternativeFunctions, values, vertexFormats, extra, &key.mCrc);
            program = findInCaches(key);
        }
        if (program == nullptr)
            logMiss(technique, pass, vertexFormats, extra);
        return program;
    }

    key.mHash = computeShaderKey(functions, values, vertexFormats, extra, &key.mCrc);
    program = findInCaches(key);
    u32 alternativeFunctions[6];
    bool alternativeArea = false;
    const u32 alternativeResolved = alternative != 0 ? findParameter(alternative) : 0;
    if (program == nullptr && alternativeResolved != 0 &&
        passFunctionsOf(alternativeResolved, 0, alternativeFunctions, &alternativeArea)) {
        // From here the alternative's key and area stand for the request.
        key.mHash = computeShaderKey(alternativeFunctions, values, vertexFormats, extra, &key.mCrc);
        area = alternativeArea;
        program = findInCaches(key);
    }
    if (program == nullptr) {
        // From here the list of made programs is read and perhaps extended, so look-up and
        // creation share one lock: two threads that want the same key cannot both build it.
        // createProgram takes the lock again on this thread, so it has to be re-entrant.
        const cSystemLock guard(*this);
        program = findInCaches(key);
        if (program == nullptr)
            program = findCreated(key);
        if (program == nullptr)
            program = loadProgramFile(key, area);
    }
    if (program == nullptr)
        logMiss(technique, pass, vertexFormats, extra);
    return program;
}

// Logs a given request once, however often it is drawn. The request is remembered as a key over
// its seven words, and null vertex formats count as four zeros.
void sShader2::logMiss(ShaderParamHandle technique, u32 pass, const u32 vertexFormats[4], u32 extra) {
    if (!mLogShaderMisses)
        return;
    const u32 formats[4] = {vertexFormats ? vertexFormats[0] : 0, vertexFormats ? vertexFormats[1] : 0,
                            vertexFormats ? vertexFormats[2] : 0, vertexFormats ? vertexFormats[3] : 0};
    const u32 words[7] = {technique, pass, formats[0], formats[1], formats[2], formats[3], extra};
    const ShaderKey request = shaderKeyFromWords(words, 7);
    // Guards mLoggedMisses; getShader calls this without holding the lock.
    const cSystemLock guard(*this);
    if (std::find(mLoggedMisses.begin(), mLoggedMisses.end(), request) != mLoggedMisses.end())
        return;
    mLoggedMisses.push_back(request);
    PORT_LOG_INFO(kShaderLog,
                  "no program: technique %08x pass %u vertex formats %08x %08x %08x %08x extra %08x",
                  technique, pass, formats[0], formats[1], formats[2], formats[3], extra);
}

port::gpu::Object* sShader2::findGpuObject(u32 kind, u32 key) const {
    const auto it = mGpuIndex.find(packKey(kind, key));
    return it != mGpuIndex.end() ? it->second : nullptr;
}

// On success the table takes over the caller's reference, which releaseGpuObjects later gives
// back. On false the reference is still the caller's to release.
bool sShader2::addGpuObject(port::gpu::Object* object, u32 kind, u32 key) {
    if (mGpuObjects.size() >= kCacheCapacity) {
        if (!mCacheFullReported)
            PORT_LOG_WARNING(kShaderLog,
                             "the GPU object cache is full (%u entries); no more programs are made",
                             kCacheCapacity);
        mCacheFullReported = true;
        return false;
    }
    mGpuObjects.push_back({object, kind, key});
    mGpuIndex.emplace(packKey(kind, key), object);
    // A separate count is kept because registerProperties binds the address of a plain number.
    mCacheNum = static_cast<u32>(mGpuObjects.size());
    return true;
}

// Programs with the same code key share one shader object. The kind includes the area bit, so root
// and area programs never share, and releasing an area's objects cannot take one away from a root
// program.
port::gpu::Object* sShader2::shaderFor(port::gpu::Device& device, const CodeEntry& entry, u32 kind,
                                       bool& refused) {
    if (port::gpu::Object* shared = findGpuObject(kind, entry.mKey))
        return shared;
    port::gpu::Object* shader = nullptr;
    if ((kind & ~kAreaBit) == kGpuVertexShader) {
        port::gpu::VertexShader* created = nullptr;
        device.createVertexShader(entry.mpCode, entry.mWords, &created);
        shader = created;
    } else {
        port::gpu::PixelShader* created = nullptr;
        device.createPixelShader(entry.mpCode, entry.mWords, &created);
        shader = created;
    }
    // refused reports a full table, on which createProgram gives up. A device that made no shader
    // returns null with refused unset, and the program is still built.
    if (shader != nullptr && !addGpuObject(shader, kind, entry.mKey)) {
        shader->release();
        refused = true;
        return nullptr;
    }
    return shader;
}

// The layouts' element types go to the device as they are.
static_assert(nDraw::DeviceState::kDeclFloat1 == port::gpu::kVertexFloat1);
static_assert(nDraw::DeviceState::kDeclFloat4 == port::gpu::kVertexFloat4);
static_assert(nDraw::DeviceState::kDeclColor == port::gpu::kVertexColour);
static_assert(nDraw::DeviceState::kDeclShort4N == port::gpu::kVertexShort4N);
static_assert(nDraw::DeviceState::kDeclFloat16x2 == port::gpu::kVertexFloat16x2);
static_assert(nDraw::DeviceState::kDeclFloat16x4 == port::gpu::kVertexFloat16x4);
static_assert(nDraw::DeviceState::kDeclUnused == port::gpu::kVertexUnused);

// Joins the elements of up to four vertex formats into one declaration, with the stream number
// equal to the format's position. The result is returned and also stored in out; null means no
// device, no elements, too many elements or a failed creation.
port::gpu::VertexDeclaration* sShader2::createVertexDeclaration(const u32 vertexFormats[4],
                                                                port::gpu::VertexDeclaration** out) {
    if (out != nullptr)
        *out = nullptr;
    sRender* render = sRender::spInstance;
    port::gpu::Device* device = render != nullptr ? render->getDevice() : nullptr;
    if (device == nullptr || vertexFormats == nullptr)
        return nullptr;
    // Usages by position in the combined list: position, normal, tangent, binormal, then texture
    // coordinates 0-11.
    static constexpr u8 kUsage[4] = {nDraw::DeviceState::kUsagePosition, nDraw::DeviceState::kUsageNormal,
                                     nDraw::DeviceState::kUsageTangent, nDraw::DeviceState::kUsageBinormal};
    constexpr u32 kSemanticSlots = 16;
    std::vector<port::gpu::VertexElement> elements;
    for (u32 stream = 0; stream < 4; ++stream) {
        // A format that is unknown or not a vertex format is skipped, and the later ones keep
        // their own stream numbers.
        const u32 handle = vertexFormats[stream] != 0 ? findParameter(vertexFormats[stream]) : 0;
        if (handle == 0 || kindOf(handle & kIndexMask) != ShaderObjectKind::kVertexFormat)
            continue;
        const auto* layout =
            reinterpret_cast<const nDraw::InputLayout*>(mRuntimeSlots[handle & kIndexMask].value);
        for (u32 e = 0; layout != nullptr && e < layout->declElementCount(); ++e) {
            const nDraw::DeclElement& source = layout->declElements()[e];
            // Counts across all streams, so an element's usage depends on what came before it and
            // not on its own format alone.
            const u32 position = static_cast<u32>(elements.size());
            if (position >= kSemanticSlots) {
                PORT_LOG_WARNING(kShaderLog, "vertex formats with more than %u elements get no declaration",
                                 kSemanticSlots);
                return nullptr;
            }
            port::gpu::VertexElement element;
            element.stream = static_cast<u16>(stream);
            element.offset = source.mOffset;
            element.type = source.mType;
            element.method = source.mMethod;
            // The first four elements get the named usages and later ones texture coordinates.
            // Element 5 therefore becomes texture coordinate 5 - 4 = 1.
            element.usage = position < 4 ? kUsage[position] : nDraw::DeviceState::kUsageTexCoord;
            element.usageIndex = static_cast<u8>(position < 4 ? 0 : position - 4);
            elements.push_back(element);
        }
    }
    if (elements.empty())
        return nullptr;
    // The device finds the end of the list by this element, so it has to be last; it is not
    // counted towards the limit of 16.
    port::gpu::VertexElement end;
    end.stream = port::gpu::kVertexElementEndStream;
    end.type = nDraw::DeviceState::kDeclUnused;
    elements.push_back(end);
    port::gpu::VertexDeclaration* declaration = nullptr;
    sRender::checkResult(device->createVertexDeclaration(elements.data(), &declaration),
                         "IRender->getDevice()->CreateVertexDeclaration(e,&pia)");
    if (out != nullptr)
        *out = declaration;
    return declaration;
}

// Builds and registers a program from code already in memory. A key that exists returns the
// earlier program. Null means a full table or shader tables that cannot be bound; a missing device
// or a shader that was not made leaves null pointers in the record instead.
const ShaderProgram* sShader2::createProgram(const CodeEntry& vertex, const CodeEntry& pixel,
                                             const u32 vertexFormats[4], ShaderKey key, bool area) {
    const cSystemLock guard(*this);
    if (const ShaderProgram* existing = findCreated(key))
        return existing;
    if (mPrograms.size() >= kProgramCapacity) {
        if (!mProgramsFullReported)
            PORT_LOG_WARNING(kShaderLog, "the program table is full (%u programs); no more programs are made",
                             kProgramCapacity);
        mProgramsFullReported = true;
        return nullptr;
    }
    sRender* render = sRender::spInstance;
    port::gpu::Device* device = render != nullptr ? render->getDevice() : nullptr;
    const bool hasVertex = vertex.mFirst >= kCodeEntryPresent && vertex.mpCode != nullptr;
    const bool hasPixel = pixel.mFirst >= kCodeEntryPresent && pixel.mpCode != nullptr;

    // The unique_ptr frees the unfinished program on each early return below.
    auto bindings = std::make_unique<CreatedProgram>();
    ShaderProgramBindings built;
    if (!buildShaderProgramBindings(hasVertex ? vertex.mpCode : nullptr, hasVertex ? vertex.mWords : 0,
                                    hasPixel ? pixel.mpCode : nullptr, hasPixel ? pixel.mWords : 0,
                                    PackageLookup(*this), built)) {
        PORT_LOG_WARNING(kShaderLog, "program %08x%08x: its shaders' tables cannot be bound", key.mCrc,
                         key.mHash);
        return nullptr;
    }
    const u32 areaBit = area ? kAreaBit : 0;
    ShaderProgram& record = bindings->mRecord;
    bool refused = false;
    if (hasVertex && device != nullptr)
        record.mpVertexShader = static_cast<port::gpu::VertexShader*>(
            shaderFor(*device, vertex, kGpuVertexShader | areaBit, refused));
    if (hasPixel && device != nullptr)
        record.mpPixelShader = static_cast<port::gpu::PixelShader*>(
            shaderFor(*device, pixel, kGpuPixelShader | areaBit, refused));
    // A shader already added for this program stays in the GPU table, which owns it, so nothing
    // needs releasing here.
    if (refused)
        return nullptr;
    // A declaration depends on the four vertex formats alone.
    const u32 declarationKey = crc32UpdateBytes(vertexFormats, 16, 0xFFFFFFFFu);
    auto* declaration =
        static_cast<port::gpu::VertexDeclaration*>(findGpuObject(kGpuDeclaration | areaBit, declarationKey));
    // When no declaration could be made the program is kept with a null one; only a full table
    // abandons it.
    if (declaration == nullptr && createVertexDeclaration(vertexFormats, &declaration) != nullptr &&
        !addGpuObject(declaration, kGpuDeclaration | areaBit, declarationKey)) {
        declaration->release();
        return nullptr;
    }
    record.mpDeclaration = declaration;

    bindings->mWords = std::move(built.mWords);
    bindings->mObjects = std::move(built.mObjects);
    record.mOutputFlags = built.mOutputFlags;
    record.mVertexCounts = built.mVertexCounts;
    record.mPixelCounts = built.mPixelCounts;
    // The pointers are taken after the vectors have been moved into place, so they refer to
    // storage the program owns.
    record.mpBindings = bindings->mWords.data();
    record.mpObjects = bindings->mObjects.data();
    record.mObjectCount = static_cast<u32>(bindings->mObjects.size());
    mProgramIndex.emplace(packKey(key.mHash, key.mCrc), bindings.get());
    mPrograms.push_back({bindings.release(), kProgramKind | areaBit, key});
    mShaderNum = static_cast<u32>(mPrograms.size());
    // The record is on the heap, so the pointer stays valid while mPrograms grows, until
    // freePrograms deletes it.
    return &mPrograms.back().mpProgram->mRecord;
}

// Deletes the programs made here, or just those with the area bit. Pointers that getShader
// returned for them become invalid, which is why switchArea first waits for the frame in flight.
// The index entry is removed with its program so that no later look-up finds a deleted one.
void sShader2::freePrograms(bool areaOnly) {
    std::erase_if(mPrograms, [&](ProgramEntry& entry) {
        if (areaOnly && (entry.mKind & kAreaBit) == 0)
            return false;
        mProgramIndex.erase(packKey(entry.mKey.mHash, entry.mKey.mCrc));
        delete entry.mpProgram;
        return true;
    });
    mShaderNum = static_cast<u32>(mPrograms.size());
}

// Gives back the references taken by addGpuObject. The matching programs must be gone already,
// since their records hold plain pointers to these objects.
void sShader2::releaseGpuObjects(bool areaOnly) {
    std::erase_if(mGpuObjects, [&](GpuObjectEntry& entry) {
        if (areaOnly && (entry.mKind & kAreaBit) == 0)
            return false;
        mGpuIndex.erase(packKey(entry.mKind, entry.mKey));
        if (entry.mpObject != nullptr)
            entry.mpObject->release();
        return true;
    });
    mCacheNum = static_cast<u32>(mGpuObjects.size());
}

// A change in either direction drops the programs made so far. The GPU objects stay in their
// table, so rebuilding a program later finds its shaders there.
void sShader2::setDynamicShaderLoading(bool on) {
    if (on == mDynamicShaderLoading)
        return;
    mDynamicShaderLoading = on;
    const cSystemLock guard(*this);
    freePrograms(false);
}

// ---- Caches and areas ----

rShaderPackage* sShader2::loadCache(const char* area) {
    // Loads the package of an area, or of the root set for null, and returns it with a reference
    // the caller must drop. Null without a log line means the archive file is not there; a damaged
    // one is logged.
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return nullptr;
    const char* platform = getPlatformName(-1);
    const char* folder = area != nullptr ? area : "root";
    DvString archiveName;
    DvString packageName;
    // Archive and package differ in their first folder. For platform 2 and the root set they are
    // "sa\DX9\root" and "sc\DX9\root".
    formatString(archiveName, "sa\\%s\\%s", platform, folder);
    formatString(packageName, "sc\\%s\\%s", platform, folder);
    DvString file;
    resources->buildFilePath(file, &rArchive::sDTI, archiveName.text());
    if (file.empty() || !fileExists(file.text()))
        return nullptr;
    cResource* archive = resources->create(&rArchive::sDTI, archiveName.text(), ResourceLoadFlag::LoadNow);
    const bool archiveLoaded = archive != nullptr && archive->isLoaded() && !archive->hasFailed();
    // The package is a member of the archive: live once the archive is, or refused.
    auto* package = static_cast<rShaderPackage*>(
        resources->create(&rShaderPackage::sDTI, packageName.text(), ResourceLoadFlag::LookUpOnly));
    // Released after the look-up, so the archive is still held while its member is being found.
    if (archive != nullptr)
        cResource::release(archive);
    if (package != nullptr && package->hasData())
        return package;
    // A cache that is there but cannot be read is no cache: every program it was to give is
    // missing, which the screen alone would not tell.
    PORT_LOG_ERROR(kShaderLog, "the shader cache %s is damaged (%s): none of its programs can be used",
                   port::hostPath(file.text()).c_str(),
                   !archiveLoaded       ? "the archive does not load"
                   : package == nullptr ? "it holds no compiled package"
                                        : "its compiled package was refused");
    if (package != nullptr)
        cResource::release(package);
    return nullptr;
}

// Lists a hash whose meaning differs between the two caches, so that getShader stops trusting it
// alone. Duplicates are ignored, and a full list is reported once.
void sShader2::addConflict(u32 hash) {
    if (isConflict(hash))
        return;
    if (mConflicts.size() >= kConflictCapacity) {
        if (!mConflictsFullReported)
            PORT_LOG_WARNING(kShaderLog,
                             "the conflict list is full (%u keys); further conflicts are not listed",
                             kConflictCapacity);
        mConflictsFullReported = true;
        return;
    }
    mConflicts.push_back(hash);
    mConflictSIDNum = static_cast<u32>(mConflicts.size());
}

// Replaces everything that belongs to the current area. Waiting for the frame in flight comes
// first, as its draws may still use the programs and GPU objects freed next, and programs go
// before the objects they point at.
void sShader2::switchArea(const char* area) {
    if (sRender* render = sRender::spInstance)
        render->waitForFrameInFlight();
    {
        const cSystemLock guard(*this);
        freePrograms(true);
        releaseGpuObjects(true);
    }
    dropResource(mpAreaCache);
    // The member is cleared before the load, so nothing finds the released cache through it while
    // the new one is being read.
    mpAreaCache = nullptr;
    mpAreaCache = area != nullptr && area[0] != '\0' ? loadCache(area) : nullptr;
    // Conflicts are a property of the pair of caches, so they are worked out again after each
    // change.
    scanDuplicates();
    // Stored even when no cache could be loaded: move compares against this name and would
    // otherwise retry the load on every call. loadProgramFile also takes its folder from it.
    mAreaName.assign(area != nullptr ? area : "");
}

void sShader2::move() {
    if (mRebuild) {
        mRebuild = false;
        buildParameterTable();
    }
    sArea* areas = sArea::mpInstance;
    if (areas == nullptr || areas->getActiveCount() == 0)
        return;
    // The last active area is the one whose shaders are wanted. With no active area the current
    // cache is kept.
    cArea* top = areas->getArea(areas->getActiveCount() - 1);
    // An area that is not yet initialised is left for a later call.
    if (top == nullptr || !top->mInit)
        return;
    const char* name = top->getAreaName();
    if (name != nullptr && std::strcmp(name, mAreaName.text()) != 0)
        switchArea(name);
}

void sShader2::reset() {}

// Compares the two caches node by node in both directions. Equal programs under one hash raise
// mDuplicatedShader, once per direction, so a matching pair adds 2; different ones put the hash on
// the conflict list.
void sShader2::scanDuplicates() {
    mConflicts.clear();
    mConflictSIDNum = 0;
    mDuplicatedShader = 0;
    rShaderPackage* caches[2] = {mpRootCache, mpAreaCache};
    for (u32 c = 0; c < 2; ++c) {
        const rShaderPackage* cache = caches[c];
        const rShaderPackage* other = caches[1 - c];
        // With only one cache loaded there is nothing to disagree with, and the list stays empty.
        if (cache == nullptr || other == nullptr)
            continue;
        // Holds the hashes of all the other cache's nodes, including those without a program,
        // which findProgram cannot show.
        std::unordered_set<u32> otherHashes;
        other->forEachNode([&](u32 hash, u32, const ShaderProgram*) { otherHashes.insert(hash); });
        cache->forEachNode([&](u32 hash, u32 crc, const ShaderProgram* program) {
            if (hash == 0 && crc == 0)
                return; // node 0, which stands for no key
            if (const ShaderProgram* found = other->findProgram(hash)) {
                // Programs count as the same when their flags, constant counts and object lists
                // agree. The object count is compared before the lists, so std::equal does not
                // read past the shorter one.
                const bool same = program != nullptr && program->mOutputFlags == found->mOutputFlags &&
                                  program->mVertexCounts == found->mVertexCounts &&
                                  program->mPixelCounts == found->mPixelCounts &&
                                  program->mObjectCount == found->mObjectCount &&
                                  std::equal(program->mpObjects, program->mpObjects + program->mObjectCount,
                                             found->mpObjects);
                if (same)
                    ++mDuplicatedShader;
                else
                    addConflict(hash);
                return;
            }
            // A node of that hash without a program there makes the hash ambiguous too.
            if (otherHashes.count(hash) != 0)
                addConflict(hash);
        });
    }
}

// Builds one program from its own cache file and registers it through createProgram. Returns null
// when the file is missing or holds no data. The sole caller, getShader, holds the system lock.
const ShaderProgram* sShader2::loadProgramFile(ShaderKey key, bool area) {
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return nullptr;
    DvString name;
    // The CRC comes first in the file name, then the hash: CRC 0x1A and hash 0xBEEF on platform 2
    // give "sc\DX9\root\0000001a0000beef".
    formatString(name, "sc\\%s\\%s\\%08x%08x", getPlatformName(-1), area ? mAreaName.text() : "root",
                 key.mCrc, key.mHash);
    DvString file;
    resources->buildFilePath(file, &rShaderCache::sDTI, name.text());
    if (file.empty() || !fileExists(file.text()))
        return nullptr;
    auto* cache = static_cast<rShaderCache*>(
        resources->create(&rShaderCache::sDTI, name.text(), ResourceLoadFlag::LoadNow));
    if (cache == nullptr)
        return nullptr;
    const ShaderProgram* program = nullptr;
    if (cache->hasData()) {
        const rShaderCache::Code vertex = cache->code(0);
        const rShaderCache::Code pixel = cache->code(1);
        // Entry 0 is the vertex shader and entry 1 the pixel shader. The program is filed under
        // the key stored in the file.
        program = createProgram({vertex.mFirst, vertex.mKey, vertex.mpCode, vertex.mWords},
                                {pixel.mFirst, pixel.mKey, pixel.mpCode, pixel.mWords},
                                cache->vertexFormats(), {cache->keyHash(), cache->keyCrc()}, area);
    }
    // The program has its own lists and GPU objects by now, so the file's resource can be let go.
    cResource::release(cache);
    return program;
}

// ---- Platforms and properties ----

s32 sShader2::getPlatform() {
    return currentPlatform();
}

const char* sShader2::getPlatformName(s32 platform) {
    return platformName(platform == -1 ? getPlatform() : platform);
}

const char* sShader2::getPlatformSuffix() {
    return "rf";
}

s32 sShader2::currentPlatform() {
    // Without a renderer the platform counts as 2, which selects the "DX9" folders.
    return sRender::spInstance != nullptr ? sRender::spInstance->mFeatureLevel : 2;
}

// These names form folder names in the cache paths, so changing one would make its caches
// impossible to find. Platforms 0 to 2 share one folder, and -1 means the current platform.
const char* sShader2::platformName(s32 platform) {
    if (platform == -1)
        platform = currentPlatform();
    switch (platform) {
    case 0:
    case 1:
    case 2:
        return "DX9";
    case 3:
        return "DX10";
    case 4:
        return "DX101";
    case 5:
        return "DX11";
    case 6:
        return "X360";
    case 7:
        return "PS3";
    case 9:
        return "VITA";
    default:
        return "Undefined";
    }
}

u16 sShader2::previousViewConstantCount() {
    return 48;
}

void sShader2::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty(this, "mpShader", "resource", &mpShader, 0));
    list->append(DvProperty(this, "mShaderNum", PT::U32, PA::Bookkeeping | PA::Transient, &mShaderNum));
    list->append(DvProperty(this, "mCacheNum", PT::U32, PA::Bookkeeping | PA::Transient, &mCacheNum));
    // Goes through the accessors and not the field's address, because a change must also free the
    // programs made under the old mode.
    list->append(DvProperty(this, PT::Bool, "mDynamicShaderLoading",
                            propertyGetter<PT::Bool, &sShader2::isDynamicShaderLoading>(),
                            propertySetter<PT::Bool, &sShader2::setDynamicShaderLoading>()));
    list->append(DvProperty(this, "mLogShaderMisses", PT::Bool, PA::Transient, &mLogShaderMisses));
    // Opens a group that the GroupEnd entry below closes; entries appended in between belong to
    // "Debug".
    list->append(DvProperty::makeStructural(this, PT::Group, "Debug", PA::Transient));
    list->append(DvProperty(this, "mTraceHLSLCode", PT::Bool, 0, &mTraceHLSLCode));
    list->append(DvProperty(this, "mTracePreHLSLCode", PT::Bool, 0, &mTracePreHLSLCode));
    list->append(DvProperty(this, "mTracePreAssemblyCode", PT::Bool, 0, &mTracePreAssemblyCode));
    list->append(DvProperty(this, "mUseReferenceShader", PT::Bool, 0, &mUseReferenceShader));
    list->append(DvProperty(this, "mConflictSIDNum", PT::U32, PA::Bookkeeping, &mConflictSIDNum));
    list->append(DvProperty(this, "mDuplicatedShader", PT::U32, PA::Bookkeeping, &mDuplicatedShader));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}
