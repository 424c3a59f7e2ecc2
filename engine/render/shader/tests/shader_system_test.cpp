/*
 * Tests the shader system from outside: hash, key and digest results are compared with second
 * implementations written here or with values worked by hand. Most tests describe a package as a
 * spec, write it to bytes, load it into an rShader2 and hand that to an sShader2, which then
 * resolves handles, computes keys, makes programs or checks cache files. Handles hold a 20-bit
 * name hash above a 12-bit object index counted from 1, so the object enums must match the order
 * in which a spec lists its objects. The cache tests go through real files in a folder of the
 * resource manager, and some of them compute their keys with one system and start another on the
 * caches written from them. One shader system is current at a time, so fixtures let go of the old
 * one before they build the next.
 */
#include "engine/render/shader/shader_system.h"

#include "engine/app/resource/archive.h"
#include "engine/app/tests/archive_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/digest_object.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/shader_file_support.h"
#include "port/gpu/gpu_shader.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Independent references: CRC-32 by table, the key fold, handles ----

struct ShsysCrcTable {
    // One entry a byte value: what eight shift steps make of that byte, so shsysCrc can take a
    // whole byte with one lookup.
    u32 entries[256];
    ShsysCrcTable() {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            // Bits leave at the low end, and each 1 that leaves folds the reversed polynomial in.
            // Entry 0 therefore stays 0, and entry 128 is the polynomial itself, since its one set
            // bit leaves at the last step.
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
            entries[i] = c;
        }
    }
};
// Built during static initialisation, before main runs any test, and only read after that.
const ShsysCrcTable kShsysCrc;

// The register is returned without the usual final inversion, so a result can be passed back as
// `crc` to go on with more bytes: shsysCrc("b", 1, shsysCrc("a", 1)) equals shsysCrc("ab", 2).
// With size 0 the seed comes back unchanged and `data` is not read.
u32 shsysCrc(const void* data, size_t size, u32 crc = 0xFFFFFFFFu) {
    const u8* bytes = static_cast<const u8*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = kShsysCrc.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Only the low 20 bits of the register count, so different names can share a hash; the tests that
// need distinct objects have to avoid that themselves.
u32 shsysHash(const std::string& name) {
    return shsysCrc(name.data(), name.size()) & 0xFFFFFu;
}

// The shift binds tighter than the OR: hash in bits 12-31, index in bits 0-11. An index of 4096 or
// more would run into the hash. Index 0 gives the bare hash in handle position, the form in which
// names enter a key.
u32 shsysHandle(const std::string& name, u32 index) {
    return shsysHash(name) << 12 | index;
}

// The key of collected words: CRC over each word's bytes from the top one down; the hash folds
// each word XOR 0x14DA14DA from its lowest byte up.
ShaderKey referenceKey(const std::vector<u32>& words) {
    // The CRC bytes are gathered first and run through the table at the end, while the hash is
    // folded on the way, because the two read a word's bytes in opposite orders.
    std::vector<u8> bytes;
    u32 hash = 0x811C9DC5u;
    for (u32 w : words) {
        // The word 0xA583B000 adds the bytes A5, 83, B0, 00 in that order, independent of the
        // host's byte order.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<u8>(w >> shift));
        // The multiplication comes before the XOR and wraps at 32 bits. Swapping the two steps
        // would give a different hash.
        const u32 v = w ^ 0x14DA14DAu;
        for (int shift = 0; shift < 32; shift += 8)
            hash = hash * 16777619u ^ ((v >> shift) & 0xFFu);
    }
    // Each word adds four bytes, so fewer than four means that there were no words; the key is
    // then the two start values.
    return {hash, bytes.size() < 4 ? 0xFFFFFFFFu : shsysCrc(bytes.data(), bytes.size())};
}

// `prefix` and four letters chosen so that the name's 20-bit hash is `hash`.
std::string nameWithHash(const std::string& prefix, u32 hash) {
    // 64 characters, one for each value of a loop counter below; the array's closing zero is never
    // picked.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
    // The CRC of the prefix is worked once and carried on letter by letter, so a candidate in the
    // innermost loop costs a single table step.
    const u32 start = shsysCrc(prefix.data(), prefix.size());
    // Four letters out of 64 give 2^24 names for 2^20 possible hashes, about 16 names a hash, so a
    // match is to be expected but is not promised.
    for (u32 a = 0; a < 64; ++a) {
        const u32 ca = shsysCrc(&kLetters[a], 1, start);
        for (u32 b = 0; b < 64; ++b) {
            const u32 cb = shsysCrc(&kLetters[b], 1, ca);
            for (u32 c = 0; c < 64; ++c) {
                const u32 cc = shsysCrc(&kLetters[c], 1, cb);
                for (u32 d = 0; d < 64; ++d) {
                    // The first match in letter order wins, which makes the name the same in every
                    // run.
                    if ((shsysCrc(&kLetters[d], 1, cc) & 0xFFFFFu) == hash)
                        return prefix + kLetters[a] + kLetters[b] + kLetters[c] + kLetters[d];
                }
            }
        }
    }
    // No combination fits: the empty name tells the caller, who has to check for it.
    return {};
}

// ---- Packages ----

MfxObjectSpec valueObject(const std::string& name) {
    // A value object needs no more than a kind and a name; its other fields keep the defaults of
    // the spec.
    MfxObjectSpec o;
    o.kind = ShaderObjectKind::kValue;
    o.name = name;
    return o;
}

// `references` are object indices counted from 1, as in the enums of the tests. They decide what
// enters a shader key; the dependencies that a digest walks are a separate list, set by
// withDependencies.
MfxObjectSpec functionObject(const std::string& name, std::vector<u16> references, u32 identity = 0) {
    MfxObjectSpec o;
    o.kind = ShaderObjectKind::kFunction;
    o.name = name;
    o.identity = identity;
    o.references = std::move(references);
    // The descriptor inside the function carries the object's own name as well.
    o.inlineDescriptor.name = name;
    return o;
}

// Each pass is six function handles, one a stage, and 0 leaves the stage empty. The handles have
// to carry the index the function will have in the finished package, so a caller works them out
// before the package exists.
MfxObjectSpec techniqueObject(const std::string& name, const std::vector<std::array<u32, 6>>& passes,
                              bool perArea = false) {
    MfxObjectSpec o;
    o.kind = ShaderObjectKind::kTechnique;
    o.name = name;
    o.cachedPerArea = perArea;
    for (const auto& functions : passes) {
        MfxPassSpec pass;
        // Copies all six stages, so empty ones arrive as 0 and do not depend on what MfxPassSpec
        // starts with.
        std::copy(functions.begin(), functions.end(), pass.functions);
        o.passes.push_back(pass);
    }
    return o;
}

// Each element is a name and one packed word; programPackageSpec shows how the word is made up.
MfxObjectSpec formatObject(const std::string& name, std::vector<MfxVertexElementSpec> elements) {
    MfxObjectSpec o;
    o.kind = ShaderObjectKind::kVertexFormat;
    o.name = name;
    o.elements = std::move(elements);
    return o;
}

// `count` value objects "<prefix><n>" whose hashes differ from each other and from `used`.
std::vector<MfxObjectSpec> distinctValues(const std::string& prefix, u32 count, std::set<u32>& used) {
    // The loop runs until enough objects are found and not for a fixed number of names, since
    // names may be skipped.
    std::vector<MfxObjectSpec> objects;
    for (u32 n = 0; objects.size() < count; ++n) {
        const std::string name = prefix + std::to_string(n);
        // insert reports false for a hash that is taken. That name is left out and the counter
        // moves on, so the numbers in the names can have gaps and need not agree with the object
        // index. `used` keeps the new hashes for the caller.
        if (used.insert(shsysHash(name)).second)
            objects.push_back(valueObject(name));
    }
    return objects;
}

// A shader system over a package written from a spec; it goes before the fixture does.
class ShaderSystemTest : public testing::Test {
protected:
    // The system goes here, in the derived part, while the base fixture still exists.
    ~ShaderSystemTest() override { mSystem.reset(); }

    // Replaces the fixture's system by one over `spec`. ASSERT_TRUE leaves only this function, not
    // the test that called it, so callers check mSystem for null before they go on.
    void make(const MfxPackageSpec& spec) {
        // The old system is destroyed before the new one is built. A plain assignment would build
        // the new one first, and for a while two systems would claim sShader2::spInstance.
        mSystem.reset();
        auto* package = new rShader2();
        ASSERT_TRUE(shaderfiletest::loadShaderFile(*package, writeShaderPackage(spec)));
        // The adopting constructor is given the raw pointer, and nothing in the fixture deletes
        // the package afterwards.
        mSystem = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
    }
    // The default values with entry `index` replaced.
    std::vector<ShaderParamSlot> valuesWith(u32 index, ShaderParamSlot slot) const {
        // Copies the whole table of kMaxObjects entries, however few objects the package has,
        // because computeShaderKey reads it by object index. The system's own slots stay as they
        // are.
        std::vector<ShaderParamSlot> values(mSystem->runtimeSlots(),
                                            mSystem->runtimeSlots() + sShader2::kMaxObjects);
        values[index] = slot;
        return values;
    }
    // The two halves come back by different ways, the hash as the return value and the CRC through
    // the pointer; this joins them so that a test can compare one ShaderKey.
    ShaderKey keyOf(const u32 functions[6], const ShaderParamSlot* values, const u32 formats[4],
                    u32 extra) const {
        ShaderKey key;
        key.mHash = mSystem->computeShaderKey(functions, values, formats, extra, &key.mCrc);
        return key;
    }

    std::unique_ptr<sShader2> mSystem;
};

// ---- Platform names and the key fold ----

TEST(ShaderPlatform, FolderNames) {
    struct Case {
        s32 platform;
        const char* name;
    };
    // Platforms 0 to 2 share one folder name, and numbers without a platform, such as 8, 10 or -2,
    // have to give a printable name and not null.
    const Case cases[] = {{0, "DX9"},       {1, "DX9"},  {2, "DX9"},        {3, "DX10"},
                          {4, "DX101"},     {5, "DX11"}, {6, "X360"},       {7, "PS3"},
                          {8, "Undefined"}, {9, "VITA"}, {10, "Undefined"}, {-2, "Undefined"}};
    for (const Case& c : cases)
        EXPECT_STREQ(sShader2::platformName(c.platform), c.name) << c.platform;
    // Without a render system the current platform is 2.
    EXPECT_EQ(sShader2::currentPlatform(), 2);
    // Unlike -2 above, -1 is a request and not an unknown number: it gets the name that belongs to
    // platform 2, the current one.
    EXPECT_STREQ(sShader2::platformName(-1), "DX9");
}

TEST(ShaderKeyWords, OneAndTwoWordKeysMatchTheHandWorkedForm) {
    // The standard CRC-32 of four zero bytes is 0x2144DF1C; without the final inversion the
    // register holds its complement. The hash: 0x811C9DC5 folded with the bytes DA 14 DA 14.
    const u32 zeroWord = 0;
    // The smallest key there is: one word of 0, so both halves can be followed by hand.
    const ShaderKey zero = shaderKeyFromWords(&zeroWord, 1);
    EXPECT_EQ(zero.mCrc, ~0x2144DF1Cu);
    // The word 0 XOR 0x14DA14DA is 0x14DA14DA itself; read from its lowest byte up that is DA, 14,
    // DA, 14.
    u32 hash = 0x811C9DC5u;
    for (u32 byte : {0xDAu, 0x14u, 0xDAu, 0x14u})
        hash = hash * 16777619u ^ byte;
    EXPECT_EQ(zero.mHash, hash);

    // One word, two words, and a pair with high bits set throughout, which would show a signed
    // shift or a wrong byte order.
    const std::vector<std::vector<u32>> cases = {
        {0xA583B000u}, {0xA583B000u, 0x00000013u}, {0xFFFFF001u, 0xDEADBEEFu}};
    for (const std::vector<u32>& words : cases) {
        EXPECT_EQ(shaderKeyFromWords(words.data(), static_cast<u32>(words.size())), referenceKey(words))
            << words.size() << " words, first " << std::hex << words[0];
    }
    // No words and no array to read: both halves must still be at their start values.
    const ShaderKey none = shaderKeyFromWords(nullptr, 0);
    EXPECT_EQ(none.mHash, 0x811C9DC5u);
    EXPECT_EQ(none.mCrc, 0xFFFFFFFFu);
}

// ---- Handles ----

TEST_F(ShaderSystemTest, FindParameterResolvesEveryHashWhateverTheIndex) {
    struct Case {
        const char* what;
        u32 objects;
    };
    // The empty package and the ones with one, two and three objects are the sizes at which a
    // search by hash meets its ends at once; 300 gives it some depth.
    for (const Case c :
         {Case{"empty", 0}, Case{"one", 1}, Case{"two", 2}, Case{"three", 3}, Case{"many", 300}}) {
        std::set<u32> used;
        MfxPackageSpec spec;
        spec.objects = distinctValues("gValue", c.objects, used);
        // Each size gets a package of its own; make destroys the system of the round before.
        make(spec);
        ASSERT_NE(mSystem, nullptr);
        for (u32 i = 0; i < c.objects; ++i) {
            // Objects count from 1, so entry 0 of the spec has index 1 and index 0 names nothing.
            const u32 index = i + 1;
            const u32 hash = shsysHash(spec.objects[i].name);
            // Only the hash may decide. The low 12 bits are tried as zero, as the right index, as
            // the highest index and as a scattered one: for index 300, 300 * 37 is 11100, and the
            // mask leaves 2908. Each must come back as the true index.
            for (u32 stale : {0u, index, 0xFFFu, (index * 37) & 0xFFF})
                EXPECT_EQ(mSystem->findParameter(hash << 12 | stale), hash << 12 | index)
                    << c.what << " " << i;
            // The way back, from index to full handle, has to agree with the search.
            EXPECT_EQ(mSystem->getHandle(index), hash << 12 | index);
        }
        // Hashes nobody has: next to every present one, the extremes, and "none".
        std::vector<u32> probes = {0x00001, 0xFFFFF};
        for (u32 hash : used) {
            // The mask keeps the neighbours within 20 bits: one below 0 is 0xFFFFF and one above
            // 0xFFFFF is 0. These near misses would reveal a search that settles for the closest
            // entry.
            probes.push_back((hash - 1) & 0xFFFFF);
            probes.push_back((hash + 1) & 0xFFFFF);
        }
        for (u32 probe : probes) {
            // A neighbour of one hash can be the hash of another object; it is then rightly found
            // and no case for this check.
            if (used.count(probe) == 0) {
                EXPECT_EQ(mSystem->findParameter(probe << 12 | 5), 0u) << c.what << " " << probe;
            }
        }
        // Hash 0 with an index set: the index alone must not find object 5, although the package
        // of 300 has one.
        EXPECT_EQ(mSystem->findParameter(0x00000005u), 0u) << c.what;
        // The first index past the last object gives 0 and no handle.
        EXPECT_EQ(mSystem->getHandle(c.objects + 1), 0u);
    }
}

TEST_F(ShaderSystemTest, TheDisplayTechniqueHandleResolvesAtItsIndex) {
    // The hash is reserved before the fill names are made. If one of them had it as well, setting
    // up the package would end in the id conflict that stops the program.
    std::set<u32> used = {0xA583B};
    MfxPackageSpec spec;
    spec.objects = distinctValues("gFill", 2661, used);
    // The test needs an object with this very hash, so a name is searched for that produces it.
    const std::string display = nameWithHash("TDisplay", 0xA583B);
    ASSERT_FALSE(display.empty());
    spec.objects.push_back(techniqueObject(display, {{0, 0, 0, 0, 0, 0}}));
    make(spec);
    // 2661 fill objects and the technique are 2662 objects; the count also includes entry 0, which
    // gives 2663. The technique, added last, has index 2662.
    ASSERT_EQ(mSystem->objectCount(), 2663u);
    // 0xA66 is 2662, the right index already; the other three are wrong and have to be replaced by
    // it.
    for (u32 stale : {0xA66u, 0x000u, 0xFFFu, 0x001u})
        EXPECT_EQ(mSystem->findParameter(0xA583B000u | stale), 0xA583B000u | 2662) << stale;
    EXPECT_EQ(mSystem->findParameterByName(display.c_str()), 0xA583B000u | 2662);
}

// gColor and gColour share their first five letters, so a comparison that stops early would give
// index 1 for the second name.
TEST_F(ShaderSystemTest, FindParameterByNameIsExactAndCaseSensitive) {
    MfxPackageSpec spec;
    spec.objects = {valueObject("gColor"), valueObject("gColour"), valueObject("gAlpha")};
    make(spec);
    EXPECT_EQ(mSystem->findParameterByName("gColour"), shsysHandle("gColour", 2));
    EXPECT_EQ(mSystem->findParameterByName("gAlpha"), shsysHandle("gAlpha", 3));
    for (const char* missing : {"GCOLOR", "gCol", "", "gAlpha "})
        EXPECT_EQ(mSystem->findParameterByName(missing), 0u) << missing;
    // A null name is answered like an unknown one, with 0.
    EXPECT_EQ(mSystem->findParameterByName(nullptr), 0u);
}

TEST(ShaderObjectIds, EqualLowHashBitsStopTheProgram) {
    // Two names whose CRC-32 values agree in their low 20 bits.
    std::map<u32, std::string> seen;
    // Both stay empty until a pair is found; an empty `second` keeps the loop going.
    std::string first, second;
    // There are 2^20 hashes, so by 2^20 + 1 different names at the latest two must share one and
    // the loop ends. No randomness is involved: every run finds the same pair.
    for (u32 n = 0; second.empty(); ++n) {
        const std::string name = "gParam" + std::to_string(n);
        auto [it, inserted] = seen.emplace(shsysHash(name), name);
        // emplace does not replace: `it` points to the earlier name with this hash, which becomes
        // the first of the pair.
        if (!inserted) {
            first = it->second;
            second = name;
        }
    }
    MfxPackageSpec spec;
    // The third object stands between the two, so the conflict has to be noticed between objects
    // that are not neighbours in the package.
    spec.objects = {valueObject(first), valueObject("gOther"), valueObject(second)};
    const std::vector<u8> bytes = writeShaderPackage(spec);
    // This style starts the test program afresh for the child, which runs the test from its
    // beginning. The search above is repeated there and must find the same names as in the parent,
    // since they are part of the expected text.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process only. If the package did not load, the child would
    // reach the end of the block alive and the check would fail, so a bad package cannot pass for
    // a conflict.
    EXPECT_DEATH(
        {
            auto* package = new rShader2();
            if (shaderfiletest::loadShaderFile(*package, bytes))
                sShader2 system(sShader2::AdoptPackage{}, package);
        },
        "Shader object id conflict. " + first + " : " + second);
}

// ---- Keys ----

// Objects of the key package.
enum KeyObject : u32 {
    // The numbers are positions in the object list that SetUp builds, counted from 1. An object
    // put in or moved there has to be put in or moved here too, because the handles in the passes
    // are made from these numbers.
    kKeyMain = 1,
    kKeyParam,
    kKeyVariant,
    kKeyValue,
    kKeyFormat,
    kKeyTech,
    kKeyEmpty,
    kKeyOrder
};

// One package for all key tests. FMain reaches a value and a function parameter, and three
// techniques show a single stage, no stage, and three stages out of order.
class ShaderKeyTest : public ShaderSystemTest {
protected:
    void SetUp() override {
        MfxPackageSpec spec;
        // FMain references the function parameter FParam and the value gValue.
        spec.objects = {functionObject("FMain", {kKeyValue, kKeyParam}), functionObject("FParam", {}),
                        functionObject("FVariant", {}), valueObject("gValue"),
                        formatObject("VFPos", {{"Position", (1u << 6) | (3u << 11)}})};
        // The handles are composed by hand, since the techniques need them before a system exists
        // that could be asked.
        const u32 main = shsysHandle("FMain", kKeyMain);
        const u32 param = shsysHandle("FParam", kKeyParam);
        const u32 variant = shsysHandle("FVariant", kKeyVariant);
        spec.objects.push_back(techniqueObject("TMain", {{main, 0, 0, 0, 0, 0}}));
        spec.objects.push_back(techniqueObject("TEmpty", {{0, 0, 0, 0, 0, 0}}));
        // The functions sit at stages 0, 1 and 3, so a key that took them in plain stage order
        // would have FVariant before FParam.
        spec.objects.push_back(techniqueObject("TOrder", {{main, variant, 0, param, 0, 0}}));
        make(spec);
        ASSERT_NE(mSystem, nullptr);
    }
    // Copies the six functions of the technique's first pass into mFunctions and returns a pointer
    // to it. The next call overwrites the array, so a result has to be used before that.
    const u32* pass(u32 technique) {
        mFunctions = {};
        const MfxObject object = mSystem->mpShader->getObject(technique);
        for (u32 i = 0; i < 6; ++i)
            mFunctions[i] = object.pass(0).function(i);
        return mFunctions.data();
    }
    // The name's hash in handle position with index 0, which is how a function enters a key.
    u32 hash(const char* name) const { return shsysHash(name) << 12; }

    std::array<u32, 6> mFunctions{};
};

TEST_F(ShaderKeyTest, VertexFormatsEnterTheKeyWithTheirPosition) {
    // VFPos has index 5, so the low bits are 0x0F5 here.
    const u32 h = shsysHandle("VFPos", kKeyFormat) | 0x0F0; // stray low bits are cleared
    const u32 hashBits = h & 0xFFFFF000u;
    const u32 extra = 0x13;
    struct Case {
        std::array<u32, 4> formats;
        std::vector<u32> words;
    };
    // A format's word is its hash with the array position in place of the index, and a 0 handle
    // adds no word. With VFPos second only, the words are the hash with 1 and then the extra
    // value: the position counts, not how many formats came before. The extra value is there even
    // without a format.
    const Case cases[] = {
        {{0, 0, 0, 0}, {extra}},
        {{0, h, 0, 0}, {hashBits | 1, extra}},
        {{h, 0, 0, 0}, {hashBits, extra}},
        {{0, 0, h, 0}, {hashBits | 2, extra}},
        {{h, h, h, h}, {hashBits, hashBits | 1, hashBits | 2, hashBits | 3, extra}},
    };
    // TEmpty has no functions, so formats and the extra value are all that can enter the key.
    const u32* functions = pass(kKeyEmpty);
    const std::vector<ShaderParamSlot> values(mSystem->runtimeSlots(), mSystem->runtimeSlots() + 4096);
    for (const Case& c : cases)
        EXPECT_EQ(keyOf(functions, values.data(), c.formats.data(), extra), referenceKey(c.words))
            << c.words.size() << " words";
    // Without the CRC the same hash comes back.
    const u32 formats[4] = {0, h, 0, 0};
    // The CRC pointer may be null, and leaving the CRC out must not alter the hash.
    EXPECT_EQ(mSystem->computeShaderKey(functions, values.data(), formats, extra, nullptr),
              referenceKey({hashBits | 1, extra}).mHash);
}

TEST_F(ShaderKeyTest, FunctionReferencesAddTheVariantsAndValuesTheyUse) {
    const u32 none[4] = {};
    const u32 extra = 0x5D;
    const ShaderParamSlot* defaults = mSystem->runtimeSlots();
    // A function parameter selects FVariant: its slot takes FVariant's default value and the tag
    // (handle(P) XOR handle(S)) with S's index.
    const u32 variantTag = ((hash("FParam") ^ hash("FVariant")) & 0xFFFFF000u) | kKeyVariant;
    struct Case {
        const char* what;
        u32 index;
        ShaderParamSlot slot;
        std::vector<u32> words;
    };
    // Under the defaults only FMain adds a word. Selecting a variant adds the XOR of the two
    // hashes without the index, so a package with objects in another order keeps its keys. For a
    // value the tag itself is the word: tag 7 adds 7. The slot's value field, a pointer in some
    // cases, never shows up in the expected words.
    const Case cases[] = {
        {"defaults", kKeyValue, defaults[kKeyValue], {extra, hash("FMain")}},
        {"variant",
         kKeyParam,
         {defaults[kKeyVariant].value, variantTag},
         {extra, hash("FMain"), hash("FParam") ^ hash("FVariant")}},
        {"own default", kKeyParam, {defaults[kKeyParam].value, kKeyParam}, {extra, hash("FMain")}},
        {"value", kKeyValue, {0, 7}, {extra, hash("FMain"), 7}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one case's slot does not leak into the next.
        const std::vector<ShaderParamSlot> values = valuesWith(c.index, c.slot);
        EXPECT_EQ(keyOf(pass(kKeyTech), values.data(), none, extra), referenceKey(c.words)) << c.what;
    }
    // Stages go first, fourth, fifth, third, second, sixth.
    const std::vector<ShaderParamSlot> values = valuesWith(kKeyValue, defaults[kKeyValue]);
    // FMain is the first stage, FParam the fourth and FVariant the second; stages five, three and
    // six are empty and add nothing. That gives FMain, FParam, FVariant.
    EXPECT_EQ(keyOf(pass(kKeyOrder), values.data(), none, extra),
              referenceKey({extra, hash("FMain"), hash("FParam"), hash("FVariant")}));
}

TEST_F(ShaderKeyTest, ReferencesThatLoopGiveNoKeyAndSaySo) {
    // FParam selecting FMain makes FMain reach itself through its parameter.
    const u32 loopTag = ((hash("FParam") ^ hash("FMain")) & 0xFFFFF000u) | kKeyMain;
    const std::vector<ShaderParamSlot> values = valuesWith(kKeyParam, {0, loopTag});
    const u32 none[4] = {};
    const LogCapture log;
    // Starts at a value other than 0, so the check below proves that the failing call wrote its
    // result and did not just leave the variable alone.
    u32 crc = 1;
    // Pair 0 and 0 means no key; the call has to come back at all, where following the references
    // without a limit would not.
    EXPECT_EQ(mSystem->computeShaderKey(pass(kKeyTech), values.data(), none, 0, &crc), 0u);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(
        log.count("shader: a shader key needs more than 1024 words or references nest too deep; the pass "
                  "gets no program"),
        1u);
}

// ---- Packed constants ----

MfxDescriptorSpec memberSpec(const char* name, u32 type, u32 position, bool packed = false) {
    // One member of a constant buffer. What `position` holds depends on its kind: a plain member
    // has its start from bit 8 up, a packed one its slot number from bit 10 up.
    MfxDescriptorSpec d;
    d.name = name;
    d.flags = MfxDescriptorSpec::makeFlags(1, 4, packed);
    d.type = type;
    d.position = position;
    return d;
}

TEST_F(ShaderSystemTest, PackedConstantsGiveTheirBufferPlaceAndShape) {
    // Type word: 4 elements (bits 20-27), bits 8-11 = 2, bits 4-7 = 4, base type 3.
    const u32 type = (4u << 20) | (2u << 8) | (4u << 4) | 3u;
    MfxObjectSpec screen;
    screen.kind = ShaderObjectKind::kConstantBuffer;
    screen.name = "CBScreen";
    screen.members = {memberSpec("gScreenSize", type, 6u << 8),
                      memberSpec("CBPacked__packed2", type, 1u << 8)};
    MfxObjectSpec packed;
    packed.kind = ShaderObjectKind::kConstantBuffer;
    packed.name = "$CBPacked";
    // Members a and c both claim slot 2. Member a is passed over for its set bits and b for not
    // being packed, so slot 2 has to come out with the 7 elements of c and not with 5 or 6.
    packed.members = {memberSpec("a", 5u << 20, (2u << 10) | (1u << 8), true), // bits 8-9 set: skipped
                      memberSpec("b", 6u << 20, 2u << 10, false),              // not packed: skipped
                      memberSpec("c", 7u << 20, 2u << 10, true), memberSpec("d", 9u << 20, 3u << 10, true)};
    MfxPackageSpec spec;
    // gFirst takes index 1, so the buffers have indices 2 and 3, the numbers expected from bit 22
    // up in the results.
    spec.objects = {valueObject("gFirst"), screen, packed};
    make(spec);
    struct Case {
        const char* name;
        u32 expected;
    };
    // The names that give 0 each lack one thing: a buffer asked for with its "$", a slot without a
    // member, no digits at all, a buffer that is not in the package, and a plain name nobody has.
    const Case cases[] = {
        // Buffer 2, start 6, ((4 - 1) & 3) = 3 at 10-11, ((2 - 1) & 3) = 1 at 8-9, 4 elements.
        {"gScreenSize", (2u << 22) | (6u << 12) | (3u << 10) | (1u << 8) | 4u},
        // A member of that very name wins over the packed form.
        {"CBPacked__packed2", (2u << 22) | (1u << 12) | (3u << 10) | (1u << 8) | 4u},
        // Buffer 3 (its "$" ignored), slot 2 at bits 14-21, both shape bits 10-11, 7 elements.
        {"CBPacked__packed3", (3u << 22) | (3u << 14) | (3u << 10) | 9u},
        {"$CBPacked__packed3", 0},
        {"CBPacked__packed5", 0},
        {"CBPacked__packed", 0},
        {"CBNone__packed2", 0},
        {"gMissing", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mSystem->findPackedConstant(c.name), c.expected) << c.name;
    // The "x" has a second use: the plain name "CBPacked__packed2" belongs to a member of
    // CBScreen, so slot 2 of the packed buffer can only be reached with something behind the
    // digits.
    EXPECT_EQ(mSystem->findPackedConstant("CBPacked__packed2x"), (3u << 22) | (2u << 14) | (3u << 10) | 7u)
        << "the digits end the slot number";
}

// ---- Key records and the dependency digest ----

enum DigestObjectIndex : u32 {
    // Positions in the object list of digestPackageSpec, counted from 1; the dependency lists
    // there use them as well.
    kDigestEncode = 1,
    kDigestScreenA,
    kDigestScreenB,
    kDigestVertex,
    kDigestValue,
    kDigestParam,
    kDigestVariant,
    kDigestPixel,
    kDigestFormat,
    kDigestTech,
    kDigestObjectEnd
};

// Works on its own copy and returns it, so calls can be nested around functionObject. The identity
// given here replaces the one the object came with.
MfxObjectSpec withDependencies(MfxObjectSpec object, std::vector<u16> dependencies, u32 identity) {
    object.dependencies = std::move(dependencies);
    object.identity = identity;
    return object;
}

// Each object that a digest may visit has an identity of its own, so a list of identities shows
// exactly which objects were visited and in what order.
MfxPackageSpec digestPackageSpec() {
    MfxPackageSpec spec;
    MfxObjectSpec screenA;
    screenA.kind = ShaderObjectKind::kConstantBuffer;
    screenA.name = "CBScreen";
    screenA.identity = 0xC1;
    // Copied from the first buffer; name and identity are then changed, or the two could not be
    // told apart in a digest.
    MfxObjectSpec screenB = screenA;
    screenB.name = "cbSCREEN"; // the last buffer of the name counts, whatever its case
    screenB.identity = 0xC2;
    MfxObjectSpec format = formatObject("VFPos", {{"Position", (1u << 6) | (3u << 11)}});
    format.identity = 0x99;
    MfxObjectSpec value = valueObject("gValue");
    value.identity = 0x51;
    spec.objects = {withDependencies(functionObject("FOutputEncodeSRGB", {}), {}, 0xE5),
                    screenA,
                    screenB,
                    withDependencies(functionObject("FVertex", {kDigestValue, kDigestParam}),
                                     {kDigestValue, kDigestParam}, 0xF1),
                    value,
                    withDependencies(functionObject("FParam", {}), {}, 0xF6),
                    withDependencies(functionObject("FVariant", {kDigestValue}), {kDigestValue}, 0xF7),
                    withDependencies(functionObject("FPixel", {}), {}, 0xF8),
                    format};
    // One pass with FVertex in the first stage and FPixel in the second.
    spec.objects.push_back(techniqueObject("TDigest", {{shsysHandle("FVertex", kDigestVertex),
                                                        shsysHandle("FPixel", kDigestPixel), 0, 0, 0, 0}}));
    return spec;
}

// The digest of `words` as the cache stores it: the words big-endian, the five state words from
// their top byte down.
std::array<u8, 20> expectedDigest(const std::vector<u32>& words) {
    // The bytes are laid out through memory so that the digest reads the same sequence on any
    // host: 0xE5 becomes 00 00 00 E5.
    std::vector<u32> bigEndian(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const u8 bytes[4] = {static_cast<u8>(words[i] >> 24), static_cast<u8>(words[i] >> 16),
                             static_cast<u8>(words[i] >> 8), static_cast<u8>(words[i])};
        std::memcpy(&bigEndian[i], bytes, 4);
    }
    DigestObject digest;
    u32 state[5];
    // The length is in bytes, four a word.
    digest.compute(bigEndian.data(), static_cast<u32>(words.size() * 4), state);
    std::array<u8, 20> out{};
    // Byte 0 is the top byte of state word 0; byte 5 is taken from word 1, shifted down by 16.
    for (u32 i = 0; i < 20; ++i)
        out[i] = static_cast<u8>(state[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// Tests over the digest package that build a key record for TDigest, then check it or take its
// digest.
class ShaderRecordTest : public ShaderSystemTest {
protected:
    void SetUp() override {
        make(digestPackageSpec());
        ASSERT_NE(mSystem, nullptr);
    }
    // `params` are pairs of handles or values: the parameter, then what it is set to. A `format`
    // of 0 stands for VFPos, so a test names a format only when it wants another one.
    std::vector<u8> record(u32 extra, const std::vector<std::pair<u32, u32>>& params, u32 format = 0) const {
        const u32 formats[4] = {format != 0 ? format : shsysHandle("VFPos", kDigestFormat), 0, 0, 0};
        return mSystem->buildKeyRecord(shsysHandle("TDigest", kDigestTech), 0, formats, extra, params);
    }
    const u32 mVariantParam = shsysHandle("FParam", kDigestParam);
    const u32 mVariant = shsysHandle("FVariant", kDigestVariant);
};

TEST_F(ShaderRecordTest, BuiltRecordsVerifyAndStaleOnesDoNot) {
    // A function parameter bound to a variant and a plain value set to 3, the two kinds of
    // parameter a record can hold here.
    std::vector<u8> good =
        record(0x50, {{mVariantParam, mVariant}, {shsysHandle("gValue", kDigestValue), 3}});
    ASSERT_EQ(good.size(), ShaderKeyRecord::sizeFor(2));
    EXPECT_TRUE(mSystem->verifyKey(good.data(), static_cast<u32>(good.size())));

    // The key of the record equals the one worked from its values by hand: the vertex format, the
    // extra value, FVertex, its parameter's variant and the value FVariant references, FVertex's
    // own value, FPixel.
    const u32 words[] = {shsysHandle("VFPos", 0),
                         0x50,
                         shsysHandle("FVertex", 0),
                         (shsysHash("FParam") ^ shsysHash("FVariant")) << 12,
                         3,
                         3,
                         shsysHandle("FPixel", 0)};
    const ShaderKey expected = referenceKey(std::vector<u32>(std::begin(words), std::end(words)));
    // Copied out byte by byte, since a byte buffer gives no promise that a 32-bit read at these
    // offsets is aligned.
    u32 hash, crc;
    std::memcpy(&hash, good.data() + ShaderKeyRecord::kHash, 4);
    std::memcpy(&crc, good.data() + ShaderKeyRecord::kCrc, 4);
    EXPECT_EQ((ShaderKey{hash, crc}), expected);

    struct Case {
        const char* what;
        u32 at;
        u32 value;
    };
    // Each case overwrites one 32-bit word of a good record and leaves the rest, so a refusal can
    // be put down to that word. For the parameter case the index stays right and only the hash is
    // one nobody has: the name decides, as it does in findParameter.
    const Case stale[] = {
        {"other crc", ShaderKeyRecord::kCrc, crc ^ 1},
        {"other extra", ShaderKeyRecord::kExtra, 0x51},
        {"removed parameter", ShaderKeyRecord::kParams, 0x12345000u | kDigestParam},
        {"variant that is no function", ShaderKeyRecord::kParams + 4, shsysHandle("gValue", kDigestValue)},
        {"record kind", ShaderKeyRecord::kKind, 8},
        {"technique gone", ShaderKeyRecord::kTechnique, 0x54321000u},
        {"vertex format gone", ShaderKeyRecord::kVertexFormats, 0x54321000u},
    };
    for (const Case& c : stale) {
        // Every case starts from the good record again.
        std::vector<u8> copy = good;
        std::memcpy(copy.data() + c.at, &c.value, 4);
        EXPECT_FALSE(mSystem->verifyKey(copy.data(), static_cast<u32>(copy.size()))) << c.what;
    }
    // The bytes are all good and only the length passed is nine short, so the check has to respect
    // the length before it reads the parameters.
    EXPECT_FALSE(mSystem->verifyKey(good.data(), static_cast<u32>(good.size()) - 9)) << "parameters cut off";
    // A pass the technique does not have.
    std::vector<u8> pass = good;
    // A single byte this time. TDigest has pass 0 only, so 1 is the first number past the end.
    pass[ShaderKeyRecord::kPass] = 1;
    EXPECT_FALSE(mSystem->verifyKey(pass.data(), static_cast<u32>(pass.size())));
}

TEST_F(ShaderRecordTest, DigestCollectsTheIdentitiesTheProgramDependsOn) {
    const std::vector<u8> variant = record(0x50, {{mVariantParam, mVariant}});
    const std::vector<u8> plain = record(0x50, {});
    // Encode mode 5, the last "CBScreen", FVertex (gValue, its parameter bound to FVariant, itself),
    // FPixel, the vertex format, then FVertex and FPixel once more.
    const std::vector<u32> withVariant = {0xE5, 0xC2, 0x51, 0x51, 0xF7, 0xF1, 0xF8,
                                          0x99, 0x51, 0x51, 0xF7, 0xF1, 0xF8};
    // Without a parameter in the record FParam stands for itself, so 0xF6 takes the place of the
    // pair 0x51, 0xF7 in both rounds and 11 words remain.
    const std::vector<u32> withDefault = {0xE5, 0xC2, 0x51, 0xF6, 0xF1, 0xF8, 0x99, 0x51, 0xF6, 0xF1, 0xF8};
    std::array<u8, 20> out{};
    // The last argument is the platform number.
    ASSERT_TRUE(
        mSystem->computeDependencyDigest(variant.data(), static_cast<u32>(variant.size()), out.data(), 2));
    EXPECT_EQ(out, expectedDigest(withVariant));
    ASSERT_TRUE(
        mSystem->computeDependencyDigest(plain.data(), static_cast<u32>(plain.size()), out.data(), 2));
    EXPECT_EQ(out, expectedDigest(withDefault));
    // Platform 3 adds the third and sixth stages, which this pass leaves empty.
    ASSERT_TRUE(
        mSystem->computeDependencyDigest(plain.data(), static_cast<u32>(plain.size()), out.data(), 3));
    EXPECT_EQ(out, expectedDigest(withDefault));
}

TEST_F(ShaderSystemTest, DigestPastItsWordBufferFails) {
    // FOuter depends ten times on FInner, which depends 600 times on a value: 6011 words.
    MfxPackageSpec spec;
    // Dependencies count from 1: FInner names gValue 600 times and FOuter names FInner ten times.
    // One FInner gives 600 + 1 words, ten give 6010, and FOuter itself makes 6011, well past the
    // limit of 4096.
    spec.objects = {valueObject("gValue"),
                    withDependencies(functionObject("FInner", {}), std::vector<u16>(600, 1), 1),
                    withDependencies(functionObject("FOuter", {}), std::vector<u16>(10, 2), 2)};
    // FOuter is the third object and the technique behind it the fourth, as its handle below
    // assumes.
    spec.objects.push_back(techniqueObject("TBig", {{shsysHandle("FOuter", 3), 0, 0, 0, 0, 0}}));
    make(spec);
    const u32 formats[4] = {};
    const std::vector<u8> record = mSystem->buildKeyRecord(shsysHandle("TBig", 4), 0, formats, 0, {});
    ASSERT_FALSE(record.empty());
    // The key follows references, which are empty here, and not dependencies. The record is
    // therefore valid, and it is the digest alone that fails.
    EXPECT_TRUE(mSystem->verifyKey(record.data(), static_cast<u32>(record.size())));
    const LogCapture log;
    std::array<u8, 20> out{};
    // The refusal is a plain false with one line in the log; a digest over only the first 4096
    // words would miss changes in the rest.
    EXPECT_FALSE(
        mSystem->computeDependencyDigest(record.data(), static_cast<u32>(record.size()), out.data(), 2));
    EXPECT_EQ(log.count("shader: a shader cache depends on more than 4096 objects; it is not used"), 1u);
}

// ---- Binding words ----

// Names to packed locations and handles, as a tool's table would give them.
class TableLookup final : public ShaderNameLookup {
public:
    // Two tables that a test fills directly; a name in neither of them gives 0, the answer for an
    // unknown name.
    std::map<std::string, u32> packed;
    std::map<std::string, u32> handles;
    u32 findPackedConstant(std::string_view name) const override {
        // The map's keys are std::string and its ordering takes nothing else, so the view is
        // copied into one for the search.
        const auto it = packed.find(std::string(name));
        return it != packed.end() ? it->second : 0;
    }
    ShaderParamHandle findParameterByName(std::string_view name) const override {
        const auto it = handles.find(std::string(name));
        return it != handles.end() ? it->second : 0;
    }
};

port::gpu::ShaderConstant blobConstant(const char* name, port::gpu::ShaderRegisterSet set, u32 reg, u32 count,
                                       port::gpu::ShaderDataType type = port::gpu::ShaderDataType::Float) {
    // Describes one entry of a blob's constant table: name, register set, first register, number
    // of registers and data type.
    port::gpu::ShaderConstant c;
    c.name = name;
    c.registerSet = set;
    c.registerIndex = reg;
    c.registerCount = count;
    c.type = type;
    return c;
}

TEST(ShaderBindings, WordsFollowTheConstantTablesOfBothShaders) {
    using port::gpu::ShaderDataType;
    using port::gpu::ShaderRegisterSet;
    // The packed words have the buffer from bit 22 up and the start from bit 12 up: gWorld is in
    // buffer 7 at 8, and gTint in buffer 9 at 0.
    TableLookup lookup;
    lookup.packed = {{"gWorld", (7u << 22) | (8u << 12)},
                     {"gCount", (7u << 22) | (12u << 12)},
                     {"gFlags", (9u << 22) | (3u << 12)},
                     {"gTint", 9u << 22}};
    // Only the low 12 bits matter for the binding, the object indices 20 and 21; the hash above
    // them is arbitrary.
    lookup.handles = {{"SSLinear", 0xAAAAA000u | 20}, {"tDiffuse", 0xBBBBB000u | 21}};

    port::gpu::ShaderBlobDesc vertex;
    vertex.stage = port::gpu::kVertexStage;
    // The bool constant is listed before the int one, although the expected words have floats,
    // ints and then bools. gUnknown is not in the lookup and must vanish without making the call
    // fail.
    vertex.constants = {blobConstant("gWorld", ShaderRegisterSet::Float4, 0, 4),
                        blobConstant("gFlags", ShaderRegisterSet::Bool, 2, 1, ShaderDataType::Bool),
                        blobConstant("gCount", ShaderRegisterSet::Int4, 1, 1, ShaderDataType::Int),
                        blobConstant("gUnknown", ShaderRegisterSet::Float4, 9, 1)};
    port::gpu::ShaderBlobDesc pixel;
    pixel.stage = port::gpu::kPixelStage;
    // The sampler's name carries both halves, state and texture, joined by "__" and followed by
    // "+0". Names that begin with "__" ask for the size of a texture; one with an unknown ending
    // is dropped like an unknown constant.
    pixel.constants = {
        blobConstant("__tDiffuse__invsize", ShaderRegisterSet::Float4, 5, 1),
        blobConstant("SSLinear__tDiffuse+0", ShaderRegisterSet::Sampler, 3, 1, ShaderDataType::Sampler2D),
        blobConstant("gTint", ShaderRegisterSet::Float4, 0, 1),
        blobConstant("__size", ShaderRegisterSet::Float4, 6, 1),
        blobConstant("__tDiffuse__bogus", ShaderRegisterSet::Float4, 7, 1)};
    pixel.outputs = {{port::gpu::kUsageColor, 0}, {port::gpu::kUsageColor, 2}, {port::gpu::kUsageDepth, 0}};
    const std::vector<u32> vs = port::gpu::writeShaderBlob(vertex);
    const std::vector<u32> ps = port::gpu::writeShaderBlob(pixel);

    ShaderProgramBindings out;
    ASSERT_TRUE(buildShaderProgramBindings(vs.data(), static_cast<u32>(vs.size()), ps.data(),
                                           static_cast<u32>(ps.size()), lookup, out));
    // Buffers 7 and 9 first (list 0 and 1), then the sampler's state and texture (2 and 3).
    EXPECT_EQ(out.mObjects, (std::vector<u16>{7, 9, 20, 21}));
    // A float word has start, register and register count at bits 6, 16 and 24: gWorld gives 8 <<
    // 6, register 0 and 4 << 24, which is 0x04000200. Int and bool words also set bit 0. The list
    // entry is at bit 1, so gFlags from buffer 9 has 1 there.
    const std::vector<u32> words = {
        // Vertex: float gWorld (buffer 0, start 8, register 0, 4 registers), int gCount, bool gFlags.
        (8u << 6) | (0u << 16) | (4u << 24),
        1u | (0u << 1) | (12u << 6) | (1u << 16) | (1u << 24),
        1u | (1u << 1) | (3u << 6) | (2u << 16) | (1u << 24),
        // Pixel: the sampler (register 3, state 2, texture 3), float gTint, then the size
        // constants: invsize of list entry 3 and size of no texture.
        3u | (2u << 12) | (3u << 22),
        (1u << 1) | (0u << 16) | (1u << 24),
        (3u << 1) | (3u << 8) | (5u << 16) | (1u << 24),
        (7u << 8) | (6u << 16) | (1u << 24),
    };
    EXPECT_EQ(out.mWords, words);
    // The low bits hold the number of words, 3, and the fields above split them by kind: one float
    // at bit 12, one int and one bool at bits 19 and 23.
    EXPECT_EQ(out.mVertexCounts, 3u | (1u << 12) | (1u << 19) | (1u << 23));
    // Four words in all: one sampler at bit 8, one float at bit 12 and two size constants at bit
    // 28.
    EXPECT_EQ(out.mPixelCounts, 4u | (1u << 8) | (1u << 12) | (2u << 28));
    // Colours 0 and 2 set bits 0 and 2, which is 5, and the depth output sets bit 8: 0x105.
    EXPECT_EQ(out.mOutputFlags, 0x105u);
}

TEST(ShaderBindings, TablesThatCannotBeReadOrOverflowAFieldAreRefused) {
    using port::gpu::ShaderRegisterSet;
    TableLookup lookup;
    port::gpu::ShaderBlobDesc pixel;
    pixel.stage = port::gpu::kPixelStage;
    // Sixteen pairs of state and texture with indices 1 to 32, all different, so nothing can be
    // shared and the count of samplers really reaches 16.
    for (u32 i = 0; i < 16; ++i) {
        const std::string state = "SS" + std::to_string(i);
        const std::string texture = "t" + std::to_string(i);
        lookup.handles[state] = 0x10000000u | (2 * i + 1);
        lookup.handles[texture] = 0x20000000u | (2 * i + 2);
        pixel.constants.push_back(blobConstant((state + "__" + texture).c_str(), ShaderRegisterSet::Sampler,
                                               i, 1, port::gpu::ShaderDataType::Sampler2D));
    }
    std::vector<u32> ps = port::gpu::writeShaderBlob(pixel);
    ShaderProgramBindings out;
    // A leftover word, to show that a refused call empties the result and does not leave an
    // earlier one standing.
    out.mWords = {1};
    // Sixteen samplers do not fit four bits.
    EXPECT_FALSE(buildShaderProgramBindings(nullptr, 0, ps.data(), static_cast<u32>(ps.size()), lookup, out));
    EXPECT_TRUE(out.mWords.empty());
    // Fifteen is the largest count that four bits hold, so removing one sampler turns the refusal
    // into a success.
    pixel.constants.pop_back();
    ps = port::gpu::writeShaderBlob(pixel);
    // A null vertex blob of length 0 is accepted as a stage without code; only the pixel table is
    // read.
    EXPECT_TRUE(buildShaderProgramBindings(nullptr, 0, ps.data(), static_cast<u32>(ps.size()), lookup, out));
    // Fifteen words, and all fifteen of them samplers.
    EXPECT_EQ(out.mPixelCounts, 15u | (15u << 8));
    ps[0] ^= 1; // no blob
    EXPECT_FALSE(buildShaderProgramBindings(nullptr, 0, ps.data(), static_cast<u32>(ps.size()), lookup, out));
}

// ---- Programs made from compiled code ----

enum ProgramObject : u32 { kProgramBuffer = 1, kProgramFormatA, kProgramFormatB };

MfxPackageSpec programPackageSpec() {
    // A buffer with one constant of four words, the only source of bindings in the program tests.
    MfxObjectSpec buffer;
    buffer.kind = ShaderObjectKind::kConstantBuffer;
    buffer.name = "CBTint";
    buffer.members = {memberSpec("gTint", 1u << 20, 0)};
    buffer.bufferData = {0, 0, 0, 0};
    MfxPackageSpec spec;
    // An element word has the component type from bit 6, the number of components from bit 11 and
    // the byte offset from bit 22: type 10, count 4 and offset 12 describe the colour that follows
    // the 12 bytes of three floats.
    spec.objects = {buffer,
                    // Three floats at 0 and four unsigned normalised bytes at 12; two floats at 0.
                    formatObject("VFA", {{"Position", (1u << 6) | (3u << 11)},
                                         {"Color", (10u << 6) | (4u << 11) | (12u << 22)}}),
                    formatObject("VFB", {{"Uv", (1u << 6) | (2u << 11)}})};
    return spec;
}

// A shader system over the program package with a software device behind the render system.
class ShaderProgramTest : public GpuObjectTest {
protected:
    // The base fixture goes first, because the programs made later need its device.
    void SetUp() override {
        GpuObjectTest::SetUp();
        auto* package = new rShader2();
        ASSERT_TRUE(shaderfiletest::loadShaderFile(*package, writeShaderPackage(programPackageSpec())));
        mSystem = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
        // The vertex shader has no constants, so every binding word and object of a program here
        // comes from the pixel shader.
        port::gpu::ShaderBlobDesc vertex;
        vertex.stage = port::gpu::kVertexStage;
        mVertexCode = port::gpu::writeShaderBlob(vertex);
        port::gpu::ShaderBlobDesc pixel;
        pixel.stage = port::gpu::kPixelStage;
        pixel.constants = {blobConstant("gTint", port::gpu::ShaderRegisterSet::Float4, 0, 1)};
        pixel.outputs = {{port::gpu::kUsageColor, 0}};
        mPixelCode = port::gpu::writeShaderBlob(pixel);
    }
    void TearDown() override { mSystem.reset(); }

    // The number passed in is the shader's key in the object cache; the code is the same for every
    // key. The entry points into mVertexCode and does not copy it, so that vector must stay
    // unchanged while an entry is in use.
    sShader2::CodeEntry vertexEntry(u32 key) const {
        return {1024, key, mVertexCode.data(), static_cast<u32>(mVertexCode.size())};
    }
    sShader2::CodeEntry pixelEntry(u32 key) const {
        return {1024, key, mPixelCode.data(), static_cast<u32>(mPixelCode.size())};
    }
    // Makes a program for `key` from the two shader keys and the fixture's formats. `area` says
    // whether it and its objects belong to the current area or to the root.
    const ShaderProgram* create(u32 vertexKey, u32 pixelKey, ShaderKey key, bool area) {
        return mSystem->createProgram(vertexEntry(vertexKey), pixelEntry(pixelKey), mFormats, key, area);
    }

    std::unique_ptr<sShader2> mSystem;
    std::vector<u32> mVertexCode;
    std::vector<u32> mPixelCode;
    u32 mFormats[4] = {shsysHandle("VFA", kProgramFormatA), 0, 0, 0};
};

TEST_F(ShaderProgramTest, DeclarationJoinsTheFormatsWithTheFixedSemantics) {
    // Stale indices are resolved; the second position is empty.
    const u32 formats[4] = {shsysHash("VFA") << 12 | 0xFFF, 0, shsysHandle("VFB", kProgramFormatB), 0};
    // The call gives two results: a return value that is null on failure, and the device's
    // declaration through the pointer.
    port::gpu::VertexDeclaration* declaration = nullptr;
    ASSERT_NE(mSystem->createVertexDeclaration(formats, &declaration), nullptr);
    ASSERT_NE(declaration, nullptr);
    struct Element {
        u16 stream, offset;
        u8 type, usage, index;
    };
    // The usages follow the order of the joined elements and not their names: "Color" is the
    // second element and becomes a normal, "Uv" the third and becomes a tangent. The stream is the
    // format's place in the array, so VFB has stream 2.
    const Element expected[] = {
        {0, 0, nDraw::DeviceState::kDeclFloat3, nDraw::DeviceState::kUsagePosition, 0},
        {0, 12, nDraw::DeviceState::kDeclUByte4N, nDraw::DeviceState::kUsageNormal, 0},
        {2, 0, nDraw::DeviceState::kDeclFloat2, nDraw::DeviceState::kUsageTangent, 0}};
    const std::vector<port::gpu::VertexElement>& elements = declaration->elements();
    // Checked before the loop, which indexes both lists with one counter.
    ASSERT_EQ(elements.size(), std::size(expected));
    for (size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].stream, expected[i].stream) << i;
        EXPECT_EQ(elements[i].offset, expected[i].offset) << i;
        EXPECT_EQ(elements[i].type, expected[i].type) << i;
        EXPECT_EQ(elements[i].usage, expected[i].usage) << i;
        EXPECT_EQ(elements[i].usageIndex, expected[i].index) << i;
    }
    // The caller holds a reference to the declaration and gives it back here.
    declaration->release();
    // Handles that name no vertex format give none.
    const u32 none[4] = {shsysHandle("CBTint", kProgramBuffer), 0x12345000u, 0, 0};
    EXPECT_EQ(mSystem->createVertexDeclaration(none, &declaration), nullptr);
    // The pointer still held the released declaration, so the failing call has to set it to null
    // itself.
    EXPECT_EQ(declaration, nullptr);
}

TEST_F(ShaderProgramTest, ProgramsShareShadersThroughTheObjectCache) {
    // The same vertex key twice and two different pixel keys. All pixel code is byte for byte the
    // same, so only the keys can explain which shaders are shared.
    const ShaderProgram* first = create(0x111, 0x222, {1, 1}, false);
    const ShaderProgram* second = create(0x111, 0x333, {2, 2}, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->mpVertexShader, nullptr);
    EXPECT_EQ(first->mpVertexShader, second->mpVertexShader);
    EXPECT_NE(first->mpPixelShader, second->mpPixelShader);
    EXPECT_EQ(first->mpDeclaration, second->mpDeclaration);
    EXPECT_NE(first->mpDeclaration, nullptr);
    // One vertex shader, two pixel shaders, one declaration.
    EXPECT_EQ(mSystem->gpuObjectCount(), 4u);
    EXPECT_EQ(mSystem->programCount(), 2u);
    // The pixel shader binds gTint from CBTint; it writes colour 0.
    ASSERT_EQ(first->mObjectCount, 1u);
    // The list names the buffer by its object index, 1.
    EXPECT_EQ(first->mpObjects[0], kProgramBuffer);
    // One binding word, which is one float constant.
    EXPECT_EQ(first->mPixelCounts, 1u | (1u << 12));
    // gTint is in list entry 0 at start 0 and goes to register 0, so only the register count of 1
    // is left in the word.
    EXPECT_EQ(first->mpBindings[0], 1u << 24);
    EXPECT_EQ(first->mOutputFlags, 1u);
    // The same key again is the program made before.
    EXPECT_EQ(create(0x444, 0x555, {1, 1}, false), first);
    // The program is looked up by its key before anything else, so the new shader keys 0x444 and
    // 0x555 made no difference.
    EXPECT_EQ(mSystem->programCount(), 2u);
}

TEST_F(ShaderProgramTest, AreaSwitchPurgesTheAreaProgramsAndObjects) {
    // The root program and the first area program use the same shader keys on purpose: equal keys
    // must not be shared across the border between root and area, or the purge would take objects
    // that root programs still use.
    const ShaderProgram* root = create(0x111, 0x222, {1, 1}, false);
    ASSERT_NE(create(0x111, 0x222, {2, 2}, true), nullptr);
    ASSERT_NE(create(0x777, 0x222, {3, 3}, true), nullptr);
    ASSERT_NE(root, nullptr);
    // Area objects are their own: root 3, area 2 vertex shaders, a pixel shader and a declaration.
    EXPECT_EQ(mSystem->gpuObjectCount(), 7u);
    // The counting: the root program brings 3 objects, the first area program 3 of its own, and
    // the second only a new vertex shader, as its pixel shader and declaration are there already
    // in the area.
    EXPECT_EQ(mSystem->programCount(), 3u);
    mSystem->switchArea("stage1");
    EXPECT_STREQ(mSystem->areaName(), "stage1");
    // The switch leaves exactly what the root owns: one program with its three objects.
    EXPECT_EQ(mSystem->programCount(), 1u);
    EXPECT_EQ(mSystem->gpuObjectCount(), 3u);
    // Found by its key alone; code keys of 0 would make a different program if it had to be built
    // again.
    EXPECT_EQ(create(0, 0, {1, 1}, false), root);
}

TEST_F(ShaderProgramTest, ObjectCacheRefusesObjectsPastItsCapacityWithOneReport) {
    // Each program brings a vertex shader of its own; the pixel shader and declaration are shared.
    const u32 fit = sShader2::kCacheCapacity - 2;
    // With a capacity of 8192 that is 8190 vertex shaders, plus the shared pixel shader and
    // declaration. It is also 8190 programs, still under the limit of the program table, so the
    // object cache is certain to fill first.
    for (u32 i = 0; i < fit; ++i)
        ASSERT_NE(create(0x1000 + i, 0x222, {i, i}, false), nullptr) << i;
    EXPECT_EQ(mSystem->gpuObjectCount(), sShader2::kCacheCapacity);
    // Capturing begins after the filling, so the count below concerns the two refused calls alone.
    const LogCapture log;
    // The program keys lie far above every i used before. A key from the loop would be found in
    // the program table and never reach the full cache.
    EXPECT_EQ(create(0x90000, 0x222, {1u << 24, 0}, false), nullptr);
    EXPECT_EQ(create(0x90001, 0x222, {2u << 24, 0}, false), nullptr);
    EXPECT_EQ(log.count("shader: the GPU object cache is full (8192 entries); no more programs are made"),
              1u);
    // The refused calls left nothing behind in the count.
    EXPECT_EQ(mSystem->gpuObjectCount(), sShader2::kCacheCapacity);
    // Programs whose objects are cached already are still made.
    EXPECT_NE(create(0x1000, 0x222, {3u << 24, 0}, false), nullptr);
}

TEST_F(ShaderSystemTest, ProgramTableRefusesProgramsPastItsCapacityWithOneReport) {
    make(programPackageSpec());
    // No formats and empty code entries: the programs need no GPU objects, so the object cache
    // stays out of the way and the program table itself reaches its limit.
    const u32 formats[4] = {};
    const sShader2::CodeEntry none;
    // Each program has a key of its own, {i, i}; a repeated key would return the earlier program
    // and not use up a place.
    for (u32 i = 0; i < sShader2::kProgramCapacity; ++i)
        ASSERT_NE(mSystem->createProgram(none, none, formats, {i, i}, false), nullptr) << i;
    const LogCapture log;
    // 1 << 20 is above every key of the loop, so this is a new program and not one found again.
    EXPECT_EQ(mSystem->createProgram(none, none, formats, {1u << 20, 0}, false), nullptr);
    EXPECT_EQ(mSystem->createProgram(none, none, formats, {2u << 20, 0}, false), nullptr);
    EXPECT_EQ(log.count("shader: the program table is full (8192 programs); no more programs are made"), 1u);
    // Two refusals later the table still holds exactly its capacity.
    EXPECT_EQ(mSystem->programCount(), sShader2::kProgramCapacity);
    // Programs made before are still found.
    EXPECT_NE(mSystem->createProgram(none, none, formats, {5, 5}, false), nullptr);
    // Switching dynamic loading frees them all.
    mSystem->setDynamicShaderLoading(true);
    // Freeing also empties the count, so the table can be filled anew.
    EXPECT_EQ(mSystem->programCount(), 0u);
}

// ---- The null material ----

TEST_F(ShaderSystemTest, TheNullMaterialHasTheNullTechniqueAndDrawsNothing) {
    // A package without objects is enough, since the null material's technique is a fixed handle
    // and not looked up in the package.
    MfxPackageSpec spec;
    make(spec);
    nDraw::MaterialNull* material = mSystem->nullMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->mTechnique, 0x4AF70A6Cu);
    // No device context is passed. The results 0 and false say that there is nothing to draw, and
    // they must come without touching the null pointer.
    EXPECT_EQ(material->apply(nullptr, 0), 0);
    EXPECT_FALSE(material->applyRepeat(nullptr, 1));
    // The factories: the base material has no technique, the null one its own.
    struct Case {
        DvDTI* dti;
        u32 technique;
    };
    for (const Case& c : {Case{&nDraw::Material::sDTI, 0u}, Case{&nDraw::MaterialNull::sDTI, 0x4AF70A6Cu}}) {
        // Made through the class information, as a loader would do it, so the default constructor
        // has to set the technique. The caller owns the object and deletes it.
        DvObject* object = c.dti->newInstance();
        ASSERT_NE(object, nullptr) << c.dti->name();
        EXPECT_EQ(static_cast<nDraw::Material*>(object)->mTechnique, c.technique) << c.dti->name();
        delete object;
    }
    // The system registers itself as the current instance and has to withdraw when it goes, or
    // later code would find a dangling pointer.
    EXPECT_EQ(sShader2::spInstance, mSystem.get());
    mSystem.reset();
    EXPECT_EQ(sShader2::spInstance, nullptr);
}

// ---- Package set-up ----

TEST_F(ShaderSystemTest, RuntimeSlotsHoldEachKindsDefault) {
    using namespace shaderfiletest;
    // The sample package has an object of every kind tested below, with known indices.
    MfxPackageSpec spec = samplePackageSpec();
    // An encode function, found whatever its case.
    spec.objects.push_back(functionObject("foutputencodesrgb", {}));
    // Taken after the push, so the size is the index of the added object, counted from 1.
    const u32 encode = static_cast<u32>(spec.objects.size());
    make(spec);
    const ShaderParamSlot* slots = mSystem->runtimeSlots();
    // For state objects, formats and techniques a slot's value is the address of an object, so its
    // class can be asked for.
    const auto object = [&](u32 index) { return reinterpret_cast<const DvObject*>(slots[index].value); };
    const auto* buffer = reinterpret_cast<const u32*>(slots[kScreenBuffer].value);
    // For a constant buffer the value leads to the default data itself, here six words.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::vector<u32>(buffer, buffer + 6), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
    // A function's tag is its own index: the form of a parameter that selects itself, with no hash
    // bits because the XOR of equal hashes is 0. Its value is the address of the object inside the
    // package.
    EXPECT_EQ(slots[kMainFunction].tag, kMainFunction);
    EXPECT_EQ(slots[kMainFunction].value,
              reinterpret_cast<uintptr_t>(mSystem->mpShader->getObject(kMainFunction).address()));
    // A plain value has nothing to point to.
    EXPECT_EQ(slots[kLightsValue].value, 0u);
    EXPECT_EQ(object(kAddBlend)->getDTI(), &nDraw::BlendState::sDTI);
    EXPECT_EQ(object(kSolidRasterizer)->getDTI(), &nDraw::RasterizerState::sDTI);
    EXPECT_EQ(object(kLessDepth)->getDTI(), &nDraw::DepthStencilState::sDTI);
    EXPECT_EQ(object(kPointSampler)->getDTI(), &nDraw::SamplerState::sDTI);
    ASSERT_EQ(object(kPositionFormat)->getDTI(), &nDraw::InputLayout::sDTI);
    // The cast rests on the class check one line above, which ends the test if it fails.
    EXPECT_EQ(static_cast<const nDraw::InputLayout*>(object(kPositionFormat))->stride(), 16u);
    EXPECT_NE(slots[kMainTechnique].value, 0u);
    for (u32 index : {kScreenBuffer, kAddBlend, kPositionFormat, kMainTechnique})
        EXPECT_EQ(slots[index].tag, 0u) << index;

    // Mode 5 is the sRGB encoder, found although the name is all lower case; mode 0 encodes
    // nothing and has no function.
    EXPECT_EQ(mSystem->encodeFunction(5), encode);
    EXPECT_EQ(mSystem->encodeFunction(0), 0u);
    EXPECT_EQ(mSystem->packageVersion(), kSamplePackageVersion);
    // FMain names FOther as its reference function.
    ASSERT_EQ(mSystem->referenceLinks().size(), 1u);
    // The link holds what FOther's slot needs in order to select FMain: FMain's value and the
    // variant tag of the two, with FMain's index.
    const sShader2::ReferenceLink& link = mSystem->referenceLinks()[0];
    EXPECT_EQ(link.mTarget, kOtherFunction);
    EXPECT_EQ(link.mSlotValue, slots[kMainFunction].value);
    EXPECT_EQ(link.mTag, ((shsysHash("FMain") ^ shsysHash("FOther")) << 12) | kMainFunction);
}

// A block's value keeps a group count in its low four bits: defaults that the package places off
// 16 bytes (blocks of one to four words one after another) must still be read from their first word.
TEST_F(ShaderSystemTest, BlockDefaultsAreAlignedWhereverThePackagePutsThem) {
    MfxPackageSpec spec;
    // The blocks are 4, 8, 12 and 16 bytes long, so laid end to end they cannot all start at a
    // multiple of 16.
    for (u32 words = 1; words <= 4; ++words) {
        MfxObjectSpec buffer;
        buffer.kind = ShaderObjectKind::kConstantBuffer;
        buffer.name = "CBWords" + std::to_string(words);
        buffer.members = {memberSpec("gWords", 1u << 20, 0)};
        // Each word tells its block and place: the third word of the block of three is 302. A read
        // shifted by even one word would show.
        for (u32 w = 0; w < words; ++w)
            buffer.bufferData.push_back(100 * words + w);
        spec.objects.push_back(buffer);
    }
    make(spec);
    // Counts how many blocks the package really places off 16 bytes.
    u32 misplaced = 0;
    for (u32 words = 1; words <= 4; ++words) {
        SCOPED_TRACE(words);
        // `words` serves as object index as well, since the buffer with n words is the nth object.
        const uintptr_t value = mSystem->runtimeSlots()[words].value;
        // The low bits of a default must be clear, or they would be read as a group count.
        EXPECT_EQ(value & kBlockGroupMask, 0u);
        // blockAddress takes the count out of the value and leaves the plain address.
        const auto* data = reinterpret_cast<const u32*>(blockAddress(value));
        for (u32 w = 0; w < words; ++w)
            EXPECT_EQ(data[w], 100 * words + w);
        // Looks at the package's own copy, not at the slot, to see where the data lay before the
        // system dealt with it.
        misplaced +=
            (reinterpret_cast<uintptr_t>(mSystem->mpShader->getObject(words).bufferData()) & 15) != 0;
    }
    EXPECT_GT(misplaced, 0u) << "no block of the package is off 16 bytes: the case is not shown";
}

// ---- Packages, caches and per-key files through the resource manager ----

// Writes a resource where the manager looks for it (its engine path with "/" for "\").
void writeResourceFile(const sResource& manager, DvDTI* dti, const char* name, const std::vector<u8>& bytes) {
    // The manager itself builds the path from class and name, so the file lands where a later load
    // will search, extension included.
    DvString path;
    manager.buildFilePath(path, dti, name);
    std::string native = path.text();
    // Engine paths use backslashes, which are ordinary letters in a file name on some hosts;
    // without this there would be one oddly named file and no folders.
    std::replace(native.begin(), native.end(), '\\', '/');
    // The folders between the test's root and the file do not exist at first; those already there
    // are no error.
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream out(native, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << native;
}

void removeResourceFile(const sResource& manager, DvDTI* dti, const char* name) {
    DvString path;
    manager.buildFilePath(path, dti, name);
    std::string native = path.text();
    std::replace(native.begin(), native.end(), '\\', '/');
    // remove gives false when there was no file, so the test also notices a wrong path and not
    // only a failed deletion.
    ASSERT_TRUE(std::filesystem::remove(native)) << native;
}

// An archive of one compiled package under its member name.
std::vector<u8> packageArchive(const char* member, const std::vector<u8>& package) {
    // The member has to be stored under the class id of rShaderPackage. The bytes go through a
    // string built from a range, which keeps zero bytes that a C string would stop at.
    const TestArchive archive =
        buildArchive({{member, rShaderPackage::sDTI.id(), std::string(package.begin(), package.end())}});
    return std::vector<u8>(archive.bytes.begin(), archive.bytes.end());
}

enum CacheObject : u32 {
    // Positions in the list of cachePackageSpec, counted from 1.
    kCacheBuffer = 1,
    kCacheMain,
    kCacheOther,
    kCacheFormat,
    kCacheTech,
    kCacheAreaTech
};
// The shader package and the compiled packages written for it carry this one version.
constexpr u32 kCachePackageVersion = 0x5EED0001;

MfxPackageSpec cachePackageSpec() {
    MfxPackageSpec spec = programPackageSpec();
    spec.packageVersion = kCachePackageVersion;
    // Drops the two vertex formats of the program package, so the objects added next have the
    // indices of CacheObject.
    spec.objects.resize(1); // CBTint
    // FCacheMain depends on the buffer and FCacheOther on nothing, which lets a test change one
    // part and see whose cache files suffer.
    spec.objects.push_back(withDependencies(functionObject("FCacheMain", {}), {kCacheBuffer}, 0x101));
    spec.objects.push_back(withDependencies(functionObject("FCacheOther", {}), {}, 0x102));
    spec.objects.push_back(formatObject("VFCache", {{"Position", (1u << 6) | (3u << 11)}}));
    // Two passes with one function each, so the passes have different keys.
    spec.objects.push_back(
        techniqueObject("TCache", {{shsysHandle("FCacheMain", kCacheMain), 0, 0, 0, 0, 0},
                                   {shsysHandle("FCacheOther", kCacheOther), 0, 0, 0, 0, 0}}));
    // Uses the same two functions in one pass and is marked as cached per area.
    spec.objects.push_back(techniqueObject(
        "TCacheArea",
        {{shsysHandle("FCacheOther", kCacheOther), shsysHandle("FCacheMain", kCacheMain), 0, 0, 0, 0}},
        true));
    return spec;
}

// A resource manager over a folder of the test's own, the game's package written into it.
class ShaderCacheTest : public ResourceFolderTest {
protected:
    // The package file is written before any system starts, as start loads it by name.
    void SetUp() override {
        ResourceFolderTest::SetUp();
        writeResourceFile(*mManager, &rShader2::sDTI, sShader2::kGamePackage,
                          writeShaderPackage(cachePackageSpec()));
    }
    // The system goes first, while the resource manager its resources came from is still there.
    void TearDown() override {
        mSystem.reset();
        ResourceFolderTest::TearDown();
    }
    // Starts a system the way a game does, from the package's file. A test that starts more than
    // once resets mSystem in between, since the new system is built before the pointer lets go of
    // an old one.
    void start(bool useCache) {
        mSystem = std::make_unique<sShader2>(sShader2::kGamePackage, useCache);
        // Copied, so the keys and lookups below keep their values even if slots of the system
        // change later.
        mDefaults.assign(mSystem->runtimeSlots(), mSystem->runtimeSlots() + sShader2::kMaxObjects);
    }
    // The key of pass `pass` of `technique` under the default values.
    ShaderKey keyOf(u32 technique, u32 pass) const {
        const MfxObject object = mSystem->mpShader->getObject(technique);
        u32 functions[6];
        for (u32 i = 0; i < 6; ++i)
            functions[i] = object.pass(pass).function(i);
        ShaderKey key;
        // The extra value is 0 here and in `get`, and the formats are the same; otherwise the keys
        // written into the caches would not be those asked for.
        key.mHash = mSystem->computeShaderKey(functions, mDefaults.data(), mFormats, 0, &key.mCrc);
        return key;
    }
    // A compiled package of one program a key, each program telling itself by its output flags.
    static std::vector<u8> compiled(const std::vector<std::pair<ShaderKey, u32>>& programs) {
        SpkgPackageSpec spec;
        spec.packageVersion = kCachePackageVersion;
        // Every program names entry 0 of each table: no code, no vertex formats.
        spec.vertexShaders = {{0, 0, {}}};
        spec.pixelShaders = {{0, 0, {}}};
        spec.declarations = {SpkgDeclarationSpec{}};
        // A program's key and record are added together, in the order given.
        for (const auto& [key, flags] : programs) {
            SpkgProgramSpec program;
            program.outputFlags = flags;
            // The index is the number of programs so far, which is the place the new one is about
            // to take. Adding the program first would make every key point one too far.
            spec.keys.push_back({key.mHash, key.mCrc, static_cast<s32>(spec.programs.size())});
            spec.programs.push_back(program);
        }
        return writeCompiledShaderPackage(spec);
    }
    void writeCache(const char* area, const std::vector<u8>& package) {
        // A null area means the root. The same folder name goes into the archive's path and into
        // the member's path inside it.
        const std::string folder = area != nullptr ? area : "root";
        const std::string archive = "sa\\DX9\\" + folder;
        const std::string member = "sc\\DX9\\" + folder;
        writeResourceFile(*mManager, &rArchive::sDTI, archive.c_str(),
                          packageArchive(member.c_str(), package));
    }
    const ShaderProgram* get(u32 technique, u32 pass, u32 alternative = 0) {
        // An alternative of 0 is passed on as no technique. Handles are asked for anew each time
        // because the package belongs to the current system.
        return mSystem->getShader(mSystem->getHandle(technique), pass, mDefaults.data(), mFormats, 0,
                                  alternative != 0 ? mSystem->getHandle(alternative) : 0);
    }

    std::unique_ptr<sShader2> mSystem;
    std::vector<ShaderParamSlot> mDefaults;
    u32 mFormats[4] = {shsysHandle("VFCache", kCacheFormat), 0, 0, 0};
};

TEST_F(ShaderCacheTest, AMissingPackageStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The constructor does not return when there is no package. The pattern allows no backslash
    // ahead of the file's folder, so the message has to show the path in the host's form.
    EXPECT_DEATH(sShader2 system("system\\shader\\Missing", false),
                 "shader package /[^\\\\\n]*/system/shader/Missing[^ ]* is missing\n.*"
                 "Shader compile failed. system.shader.Missing");
    // A file that is there but is no package says that first.
    writeResourceFile(*mManager, &rShader2::sDTI, "system\\shader\\Noise", std::vector<u8>(64, 0x5A));
    // Both lines are wanted, in this order: why the file is of no use, then that the program stops
    // for it.
    EXPECT_DEATH(sShader2 system("system\\shader\\Noise", false),
                 "shader package /[^\\\\\n]*/system/shader/Noise[^ ]* is not a shader package this program "
                 "reads\n.*Shader compile failed. system.shader.Noise");
}

TEST_F(ShaderCacheTest, ProgramsAreFoundInTheRootCacheThenTheAreaCache) {
    // The keys are those of the package, so the caches are written after a first look at them.
    start(false);
    // The second key goes into both caches, the first only into the root's and the third only into
    // the area's.
    const ShaderKey first = keyOf(kCacheTech, 0);
    const ShaderKey second = keyOf(kCacheTech, 1);
    const ShaderKey area = keyOf(kCacheAreaTech, 0);
    // The first system is gone before the cache files are written, and start(true) builds the next
    // one over them.
    mSystem.reset();
    writeCache(nullptr, compiled({{first, 0x1}, {second, 0x2}}));
    writeCache("stage1", compiled({{second, 0x2}, {area, 0x4}}));
    start(true);
    ASSERT_NE(mSystem->rootCache(), nullptr);
    EXPECT_EQ(mSystem->areaCache(), nullptr);
    const ShaderProgram* root = get(kCacheTech, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mOutputFlags, 0x1u);
    // Its key is only in the cache of an area that is not current yet.
    EXPECT_EQ(get(kCacheAreaTech, 0), nullptr);
    // The alternative technique's first pass stands in for a pass without a program.
    EXPECT_EQ(get(kCacheAreaTech, 0, kCacheTech), root);

    // The switch loads the area's archive and compares its keys with those of the root.
    mSystem->switchArea("stage1");
    ASSERT_NE(mSystem->areaCache(), nullptr);
    const ShaderProgram* inArea = get(kCacheAreaTech, 0);
    ASSERT_NE(inArea, nullptr);
    EXPECT_EQ(inArea->mOutputFlags, 0x4u);
    // Found in both with equal contents: a duplicate, served from the root cache.
    EXPECT_EQ(mSystem->mDuplicatedShader, 2u);
    // Equal hash and equal CRC make a duplicate, not a conflict.
    EXPECT_EQ(mSystem->mConflictSIDNum, 0u);
    // Compared by address: both caches hold a program with these contents, and the one served has
    // to be the root's record.
    EXPECT_EQ(get(kCacheTech, 1), mSystem->rootCache()->findRecord(second.mHash, second.mCrc));
    // A pass the technique does not have gives nothing, whatever the alternative.
    EXPECT_EQ(get(kCacheTech, 7, kCacheAreaTech), nullptr);
}

TEST_F(ShaderCacheTest, AConflictingHashIsOnlyFoundByHashAndCrc) {
    // Only needed to learn the real key; it is released before the caches are written.
    start(false);
    const ShaderKey key = keyOf(kCacheTech, 0);
    mSystem.reset();
    // The root cache has the hash under another CRC; the area cache has the real key.
    writeCache(nullptr, compiled({{{key.mHash, key.mCrc ^ 1}, 0x1}}));
    writeCache("stage1", compiled({{key, 0x2}}));
    start(true);
    // Without the area cache the hash alone finds the root program.
    const ShaderProgram* byHash = get(kCacheTech, 0);
    // No CRC is compared as long as the hash is not known to be ambiguous, so the program with the
    // wrong CRC is accepted here. This is why conflicts have to be listed when a second cache
    // arrives.
    ASSERT_NE(byHash, nullptr);
    EXPECT_EQ(byHash->mOutputFlags, 0x1u);
    // Now the same hash exists with two CRCs, and the switch puts it on the conflict list.
    mSystem->switchArea("stage1");
    EXPECT_EQ(mSystem->mConflictSIDNum, 1u);
    EXPECT_TRUE(mSystem->isConflict(key.mHash));
    // The listed hash is searched together with its CRC. The root's record no longer fits and the
    // area's does.
    const ShaderProgram* exact = get(kCacheTech, 0);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->mOutputFlags, 0x2u);
}

TEST_F(ShaderCacheTest, ConflictListRefusesKeysPastItsCapacityWithOneReport) {
    std::vector<std::pair<ShaderKey, u32>> root, area;
    // Two keys more than the list holds. The hashes differ from each other and are the same in
    // both caches, while the CRCs are 1 and 2, so every key is a conflict.
    for (u32 i = 1; i <= sShader2::kConflictCapacity + 2; ++i) {
        root.push_back({{i << 12, 1}, 0x1});
        area.push_back({{i << 12, 2}, 0x2});
    }
    writeCache(nullptr, compiled(root));
    writeCache("stage1", compiled(area));
    start(true);
    // Installed before the switch, during which the comparison and its report take place.
    const LogCapture log;
    mSystem->switchArea("stage1");
    EXPECT_EQ(mSystem->mConflictSIDNum, sShader2::kConflictCapacity);
    EXPECT_EQ(log.count("shader: the conflict list is full (1024 keys); further conflicts are not listed"),
              1u);
    // A conflict that was listed stays usable after the list has filled up.
    EXPECT_TRUE(mSystem->isConflict(1u << 12));
}

TEST_F(ShaderCacheTest, DynamicLoadingReadsEachPerKeyFileOnce) {
    start(false);
    // With this on, a program that no cache holds is looked for in a file of its own, named after
    // its key.
    mSystem->setDynamicShaderLoading(true);
    // No per-key file: nothing, every time.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get(kCacheTech, 0), nullptr) << i;
    // Failed lookups leave no empty programs behind.
    EXPECT_EQ(mSystem->programCount(), 0u);

    const ShaderKey key = keyOf(kCacheTech, 0);
    ShaderCacheSpec cache;
    cache.hash = key.mHash;
    cache.crc = key.mCrc;
    // The file repeats the formats that the key was made from.
    std::copy(std::begin(mFormats), std::end(mFormats), cache.vertexFormats);
    port::gpu::ShaderBlobDesc pixel;
    pixel.stage = port::gpu::kPixelStage;
    pixel.outputs = {{port::gpu::kUsageColor, 1}};
    // Place 1 is that of the pixel stage; the vertex stage stays without code.
    cache.code[1] = {1024, 0x77, port::gpu::writeShaderBlob(pixel)};
    // Record and digest are made by the same system that will check them on loading, so the file
    // is one it has to accept.
    cache.keyRecord = mSystem->buildKeyRecord(mSystem->getHandle(kCacheTech), 0, mFormats, 0, {});
    ASSERT_FALSE(cache.keyRecord.empty());
    ASSERT_TRUE(mSystem->computeDependencyDigest(cache.keyRecord.data(),
                                                 static_cast<u32>(cache.keyRecord.size()), cache.digest, 2));
    char name[64];
    // The CRC comes first in the name and the hash second, eight hexadecimal digits each.
    std::snprintf(name, sizeof(name), "sc\\DX9\\root\\%08x%08x", key.mCrc, key.mHash);
    writeResourceFile(*mManager, &rShaderCache::sDTI, name, writeShaderCache(cache));

    // The same lookup failed three times above and succeeds now, so a failure is not remembered
    // against the key.
    const ShaderProgram* program = get(kCacheTech, 0);
    ASSERT_NE(program, nullptr);
    // The blob writes colour 1, which is bit 1.
    EXPECT_EQ(program->mOutputFlags, 0x2u);
    EXPECT_EQ(mSystem->programCount(), 1u);
    // Found again in the program table: the file is not read again (it is gone).
    removeResourceFile(*mManager, &rShaderCache::sDTI, name);
    // The same pointer, and no file left it could have come from.
    EXPECT_EQ(get(kCacheTech, 0), program);
    EXPECT_EQ(mSystem->programCount(), 1u);
    // The other pass has no file.
    EXPECT_EQ(get(kCacheTech, 1), nullptr);
}

TEST_F(ShaderCacheTest, MissesAreLoggedOnceWhenAsked) {
    start(false);
    // Also records lines that are not expected, which the check for silence relies on.
    const LogCapture log;
    EXPECT_EQ(get(kCacheTech, 0), nullptr);
    EXPECT_TRUE(log.lines().empty()) << "off by default";
    mSystem->mLogShaderMisses = true;
    // Two rounds over two passes are four failed lookups but only two different ones, hence two
    // lines.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get(kCacheTech, 0), nullptr);
        EXPECT_EQ(get(kCacheTech, 1), nullptr);
    }
    char line[160];
    // The line names all that went into the lookup, so it can be found again from the log:
    // technique, pass, the four formats and the extra value.
    std::snprintf(
        line, sizeof(line),
        "shader: no program: technique %08x pass 0 vertex formats %08x 00000000 00000000 00000000 extra "
        "00000000",
        mSystem->getHandle(kCacheTech), mFormats[0]);
    EXPECT_EQ(log.count(line), 1u);
    // One line for pass 0, matched above, and one for pass 1.
    EXPECT_EQ(log.lines().size(), 2u);
}

// A cache file for pass 0 of TCache, made against the package `spec` (a value parameter set when
// the package has gValue).
std::vector<u8> cacheFileFor(const MfxPackageSpec& spec, const std::vector<std::pair<u32, u32>>& params) {
    // Uses a system of its own that lasts until the end of the function; the test calls it before
    // its fixture has one. The checks are EXPECT and not ASSERT, because ASSERT can only be used
    // in functions that return nothing.
    auto* package = new rShader2();
    EXPECT_TRUE(shaderfiletest::loadShaderFile(*package, writeShaderPackage(spec)));
    sShader2 system(sShader2::AdoptPackage{}, package);
    const u32 formats[4] = {shsysHandle("VFCache", kCacheFormat), 0, 0, 0};
    ShaderCacheSpec cache;
    cache.keyRecord = system.buildKeyRecord(system.getHandle(kCacheTech), 0, formats, 0, params);
    EXPECT_FALSE(cache.keyRecord.empty());
    // Hash and CRC are taken from the record, so the file's head and its record cannot disagree.
    std::memcpy(&cache.hash, cache.keyRecord.data() + ShaderKeyRecord::kHash, 4);
    std::memcpy(&cache.crc, cache.keyRecord.data() + ShaderKeyRecord::kCrc, 4);
    std::copy(std::begin(formats), std::end(formats), cache.vertexFormats);
    EXPECT_TRUE(system.computeDependencyDigest(cache.keyRecord.data(),
                                               static_cast<u32>(cache.keyRecord.size()), cache.digest, 2));
    return writeShaderCache(cache);
}

TEST_F(ShaderSystemTest, CacheFilesFollowWhatTheirProgramDependsOn) {
    MfxPackageSpec withValue = cachePackageSpec();
    // The value is added at the end, so all objects before it keep their indices and the two
    // packages differ in this one object.
    withValue.objects.push_back(valueObject("gValue"));
    const u32 value = shsysHandle("gValue", static_cast<u32>(withValue.objects.size()));
    const std::vector<u8> plainFile = cacheFileFor(cachePackageSpec(), {});
    const std::vector<u8> valueFile = cacheFileFor(withValue, {{value, 3}});

    struct Case {
        const char* what;
        MfxPackageSpec package;
        const std::vector<u8>* file;
        bool accepted;
    };
    MfxPackageSpec otherChanged = cachePackageSpec();
    otherChanged.objects[kCacheOther - 1].identity ^= 0xFF; // no part of TCache's first pass
    // A new object at the end changes neither the names nor the identities that the first pass
    // depends on.
    otherChanged.objects.push_back(valueObject("gNewcomer"));
    MfxPackageSpec mainChanged = cachePackageSpec();
    mainChanged.objects[kCacheMain - 1].identity ^= 0xFF;
    MfxPackageSpec bufferChanged = cachePackageSpec();
    bufferChanged.objects[kCacheBuffer - 1].identity ^= 0xFF; // a dependency of FCacheMain
    // A file is judged by what its own program uses: the same file passes when FCacheOther changes
    // and fails when FCacheMain or its buffer does. The last two cases turn on the parameter named
    // in the record, which has to exist in the package.
    const Case cases[] = {
        {"same package", cachePackageSpec(), &plainFile, true},
        {"changed where the program does not depend", otherChanged, &plainFile, true},
        {"its function changed", mainChanged, &plainFile, false},
        {"a dependency changed", bufferChanged, &plainFile, false},
        {"its parameter still there", withValue, &valueFile, true},
        {"its parameter removed", cachePackageSpec(), &valueFile, false},
    };
    for (const Case& c : cases) {
        // The load is not told which system to use: the cache file is checked against the current
        // one, so the package has to be in place first.
        make(c.package);
        rShaderCache cache;
        EXPECT_EQ(shaderfiletest::loadShaderFile(cache, *c.file), c.accepted) << c.what;
    }
    // A digest that differs in one byte.
    make(cachePackageSpec());
    // Starts from a file that the first case has shown to be accepted, so the changed byte is the
    // only reason for the refusal.
    std::vector<u8> stale = plainFile;
    stale[rShaderCache::kDigestAt + 7] ^= 1;
    rShaderCache cache;
    EXPECT_FALSE(shaderfiletest::loadShaderFile(cache, stale));
}

// ---- Per frame: the rebuild flag and the current area ----

TEST_F(ShaderSystemTest, TheRebuildFlagRebuildsTheParameterTableAtTheNextMoveOnly) {
    MfxPackageSpec spec;
    spec.objects = {valueObject("gMoveA"), valueObject("gOther")};
    make(spec);
    // The package's own name text, renamed in place as a changed package would be.
    char* name = const_cast<char*>(mSystem->mpShader->getObject(1).name());
    // Guards the write below: index 5 has to be the last letter of this very name.
    ASSERT_STREQ(name, "gMoveA");
    const u32 oldHandle = shsysHandle("gMoveA", 1);
    const u32 newHandle = shsysHandle("gMoveB", 1);
    // One letter is replaced in place. The length stays the same and only the hash, and with it
    // the handle, changes.
    name[5] = 'B';
    mSystem->move();
    EXPECT_EQ(mSystem->findParameter(oldHandle), oldHandle) << "not flagged: the old table stays";
    EXPECT_EQ(mSystem->findParameter(newHandle), 0u);

    // The request only sets the flag; the table is rebuilt in the next move.
    mSystem->requestRebuild();
    mSystem->move();
    // The new name is found and the old one is gone, so the table was replaced and not merely
    // added to.
    EXPECT_EQ(mSystem->findParameter(newHandle), newHandle);
    EXPECT_EQ(mSystem->findParameter(oldHandle), 0u);
    EXPECT_EQ(mSystem->getHandle(1), newHandle);

    // The flag was cleared: a further change waits for the next request.
    name[5] = 'A';
    // Nothing was requested since the last move, so the renamed object stays unknown and the
    // previous handle goes on resolving.
    mSystem->move();
    EXPECT_EQ(mSystem->findParameter(newHandle), newHandle);
    EXPECT_EQ(mSystem->findParameter(oldHandle), 0u);
    name[5] = 'B'; // as the package was set up, for the destructor
}

// Areas named "stage01" and "stage02", ready at once.
class aShaderMoveStage01 : public cArea {
    DV_DECLARE_CLASS(aShaderMoveStage01)
public:
    // Ready from the start, so one move of the area system is enough to start the area.
    bool isReady() override { return true; }
};
class aShaderMoveStage02 : public cArea {
    DV_DECLARE_CLASS(aShaderMoveStage02)
public:
    bool isReady() override { return true; }
};
DV_DEFINE_CLASS(aShaderMoveStage01)
DV_DEFINE_CLASS(aShaderMoveStage02)

void registerShaderMoveAreas() {
    // Class registration lasts for the whole process while SetUp runs for every test, so a second
    // call must do nothing.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The registered name is what the shader system uses for the area's folder, as the archive
    // path in the test shows.
    registerClass<aShaderMoveStage01>("stage01", &cArea::sDTI);
    registerClass<aShaderMoveStage02>("stage02", &cArea::sDTI);
}

// The shader system with the root cache and an area system over the two stages.
class ShaderAreaMoveTest : public ShaderCacheTest {
protected:
    void SetUp() override {
        // The area classes have to be known before a test asks the area system for them.
        registerShaderMoveAreas();
        ShaderCacheTest::SetUp();
        mAreas = std::make_unique<sArea>();
    }
    // Reverse order of SetUp: the area system goes before the shader system and the resource
    // manager.
    void TearDown() override {
        mAreas.reset();
        ShaderCacheTest::TearDown();
    }
    // An on-demand program without code, belonging to the area or not.
    const ShaderProgram* makeProgram(u32 key, bool area) {
        // The key has the same number in both halves, so different numbers give different
        // programs, and without code or formats no device is needed.
        const u32 formats[4] = {};
        const sShader2::CodeEntry none;
        return mSystem->createProgram(none, none, formats, {key, key}, area);
    }

    std::unique_ptr<sArea> mAreas;
};

TEST_F(ShaderAreaMoveTest, MoveFollowsTheStartedTopAreaToItsCache) {
    // An invented key: it is looked up directly in the cache and never computed from a pass.
    const ShaderKey areaKey{0x5000, 7};
    writeCache("stage01", compiled({{areaKey, 0x4}}));
    start(true);
    const ShaderProgram* rootProgram = makeProgram(1, false);
    ASSERT_NE(rootProgram, nullptr);
    // One program for the root and one for the area, though no area is current yet.
    ASSERT_NE(makeProgram(2, true), nullptr);

    // On the stack but not started: nothing switches.
    mAreas->changeArea(&aShaderMoveStage01::sDTI);
    // Confirms the state in between: the area is on the stack and its initialisation has not run.
    ASSERT_EQ(mAreas->getActiveCount(), 1u);
    ASSERT_FALSE(mAreas->getArea(0)->mInit);
    // The shader system looks at the started state and not just at the stack, so the name stays
    // empty and both programs remain.
    mSystem->move();
    EXPECT_STREQ(mSystem->areaName(), "");
    EXPECT_EQ(mSystem->areaCache(), nullptr);
    EXPECT_EQ(mSystem->programCount(), 2u);

    // Started: its cache comes from "sc\DX9\stage01" inside "sa\DX9\stage01"; area programs go.
    mAreas->move();
    ASSERT_TRUE(mAreas->getArea(0)->mInit);
    mSystem->move();
    EXPECT_STREQ(mSystem->areaName(), "stage01");
    // Kept to compare the pointer after the next move.
    rShaderPackage* cache = mSystem->areaCache();
    ASSERT_NE(cache, nullptr);
    const ShaderProgram* cached = cache->findRecord(areaKey.mHash, areaKey.mCrc);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->mOutputFlags, 0x4u);
    // The root's program is left; the one marked for the area went with the switch, although it
    // was made before any area had a name.
    EXPECT_EQ(mSystem->programCount(), 1u);

    // The same name again: no switch, the area's programs and cache stay.
    ASSERT_NE(makeProgram(3, true), nullptr);
    mAreas->move();
    mSystem->move();
    // The same object as before, so the area's package was not loaded a second time.
    EXPECT_EQ(mSystem->areaCache(), cache);
    // The root's program and the one just made for the area.
    EXPECT_EQ(mSystem->programCount(), 2u);

    // Another area without an archive: no area cache, its predecessor's programs purged.
    mAreas->changeArea(&aShaderMoveStage02::sDTI);
    // The area system must start the new area first; the shader system's move comes after it and
    // sees the result.
    mAreas->move();
    ASSERT_TRUE(mAreas->getArea(0)->mInit);
    mSystem->move();
    EXPECT_STREQ(mSystem->areaName(), "stage02");
    // No archive is an ordinary case: the old area's cache is let go and none takes its place.
    EXPECT_EQ(mSystem->areaCache(), nullptr);
    EXPECT_EQ(mSystem->programCount(), 1u);
    // The key finds the very program made at the start, through two area switches.
    EXPECT_EQ(makeProgram(1, false), rootProgram) << "root programs are kept";
}

TEST_F(ShaderCacheTest, MoveWithoutAnAreaSystemKeepsTheRootCacheAlone) {
    writeCache(nullptr, compiled({{{0x6000, 1}, 0x1}}));
    start(true);
    // States the condition under test: this fixture makes no area system, so move finds none to
    // ask.
    ASSERT_EQ(sArea::mpInstance, nullptr);
    rShaderPackage* root = mSystem->rootCache();
    ASSERT_NE(root, nullptr);
    mSystem->move();
    EXPECT_STREQ(mSystem->areaName(), "");
    // The same root cache by address, neither reloaded nor dropped.
    EXPECT_EQ(mSystem->rootCache(), root);
    EXPECT_EQ(mSystem->areaCache(), nullptr);
}

// A root cache that is there but cannot be read leaves no cache, and says so with its file;
// a missing one is no cache and says nothing.
TEST_F(ShaderCacheTest, ADamagedRootCacheIsAnErrorNamingItsFile) {
    std::vector<u8> good = compiled({{{0x6000, 1}, 0x1}});
    std::vector<u8> otherVersion = good;
    // One byte near the start is inverted while the rest stays valid.
    otherVersion[4] ^= 0xFF;
    // The first half only, so the package begins correctly and ends too early.
    std::vector<u8> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<u8> archive = packageArchive("sc\\DX9\\root", good);
    std::vector<u8> scrambled = archive;
    // The first 16 bytes stay as they were, and from there every third byte is changed; XOR with a
    // value other than 0 leaves none of them as it was.
    for (size_t i = 16; i < scrambled.size(); i += 3)
        scrambled[i] ^= 0x5A;
    struct Case {
        const char* what;
        std::vector<u8> archive;
    };
    // The damage sits at different depths: in the package, in the name under which the archive
    // holds it, in the archive itself, and in a file without contents. Each has to end the same
    // way, with no cache and one line.
    const Case cases[] = {
        {"a package of another version", packageArchive("sc\\DX9\\root", otherVersion)},
        {"a package cut in half", packageArchive("sc\\DX9\\root", cut)},
        {"no package under the cache's name", packageArchive("sc\\DX9\\other", good)},
        {"an archive of noise", scrambled},
        {"an empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round overwrites the same file, so only the current case's archive is on disk.
        writeResourceFile(*mManager, &rArchive::sDTI, "sa\\DX9\\root", c.archive);
        // Installed before start, since the root cache is loaded while the system is being built.
        LogCapture log;
        start(true);
        EXPECT_EQ(mSystem->rootCache(), nullptr);
        EXPECT_EQ(log.count("shader cache"), 1u);
        // The file as the host names it.
        const std::string line = log.lines().empty() ? "" : log.lines().back();
        // The message has to lead to the file on disk, with its extension and with forward slashes
        // only.
        EXPECT_NE(line.find("/sa/DX9/root.arc"), std::string::npos) << line;
        EXPECT_EQ(line.find('\\'), std::string::npos) << line;
        // Released before the next round starts another system.
        mSystem.reset();
    }
    // With the file gone the same start has to be silent: having no root cache is allowed, while
    // having a broken one is reported.
    removeResourceFile(*mManager, &rArchive::sDTI, "sa\\DX9\\root");
    LogCapture log;
    start(true);
    EXPECT_EQ(mSystem->rootCache(), nullptr);
    EXPECT_FALSE(log.contains("shader cache"));
}

// ---- Properties ----

// With a resource manager, whose "resource" property type the package entry uses.
TEST_F(ShaderCacheTest, PropertiesListTheSystemsFieldsAndDynamicLoadingFreesPrograms) {
    start(false);
    DvPropertyList list;
    mSystem->registerProperties(&list);
    ASSERT_NE(findCustomPropertyType("resource"), nullptr);
    using PT = PropertyType;
    struct Case {
        const char* name;
        u32 type;
        bool saved;
        bool accessor;
    };
    // The table below keeps types as plain numbers, because the type for resources is registered
    // at run time and has no enum value.
    const auto type = [](PT t) { return static_cast<u32>(t); };
    const Case cases[] = {
        {"mpShader", customPropertyTypeNumber("resource"), true, false},
        {"mShaderNum", type(PT::U32), false, false},
        {"mCacheNum", type(PT::U32), false, false},
        {"mDynamicShaderLoading", type(PT::Bool), true, true},
        {"mLogShaderMisses", type(PT::Bool), false, false},
        {"Debug", type(PT::Group), false, false},
        {"mTraceHLSLCode", type(PT::Bool), true, false},
        {"mTracePreHLSLCode", type(PT::Bool), true, false},
        {"mTracePreAssemblyCode", type(PT::Bool), true, false},
        {"mUseReferenceShader", type(PT::Bool), true, false},
        {"mConflictSIDNum", type(PT::U32), true, false},
        {"mDuplicatedShader", type(PT::U32), true, false},
        {"", type(PT::GroupEnd), false, false},
    };
    // Has to end the test if it fails, as the loop uses one index for both lists.
    ASSERT_EQ(list.count(), std::size(cases));
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty& entry = *list.getAt(i);
        const Case& c = cases[i];
        EXPECT_STREQ(entry.mName, c.name) << i;
        EXPECT_EQ(entry.type(), c.type) << c.name;
        // An entry without the Transient attribute counts as saved.
        EXPECT_EQ(!entry.hasAttribute(PropertyAttribute::Transient), c.saved) << c.name;
        EXPECT_EQ(entry.hasAttribute(PropertyAttribute::Accessor), c.accessor) << c.name;
    }
    // Bool entries are read as a byte; this one is on from the start.
    EXPECT_TRUE(list.findByName("mUseReferenceShader")->getU8() != 0);

    const u32 formats[4] = {};
    const sShader2::CodeEntry none;
    const ShaderProgram* first = mSystem->createProgram(none, none, formats, {1, 1}, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(mSystem->createProgram(none, none, formats, {2, 2}, true), nullptr);
    // Both entries refer to the system's live state, so they are fetched once and show each change
    // below without listing the properties again.
    DvProperty& count = *list.findByName("mShaderNum");
    DvProperty& dynamic = *list.findByName("mDynamicShaderLoading");
    EXPECT_EQ(count.getU32(), 2u);
    EXPECT_EQ(dynamic.getU8(), 0u);

    // The value it has: nothing changes.
    dynamic.setU8(0);
    // Setting the value that is already there must not free anything; the programs would be lost
    // for no change.
    EXPECT_EQ(count.getU32(), 2u);
    EXPECT_EQ(mSystem->createProgram(none, none, formats, {1, 1}, false), first);
    // The other value: every program, root or area, is freed; a key is then made anew.
    dynamic.setU8(1);
    // The entry is an accessor, so writing it runs the system's setter, and that is what frees the
    // programs.
    EXPECT_TRUE(mSystem->isDynamicShaderLoading());
    EXPECT_EQ(dynamic.getU8(), 1u);
    EXPECT_EQ(count.getU32(), 0u);
    EXPECT_EQ(mSystem->programCount(), 0u);
    // `first` points to a freed program from here on and is not used again; the key yields a new
    // one.
    ASSERT_NE(mSystem->createProgram(none, none, formats, {1, 1}, false), nullptr);
    EXPECT_EQ(count.getU32(), 1u);
    // And back: freed again.
    dynamic.setU8(0);
    // The change back counts as a change as well, so the program made in between is freed too.
    EXPECT_FALSE(mSystem->isDynamicShaderLoading());
    EXPECT_EQ(count.getU32(), 0u);
}

} // namespace
