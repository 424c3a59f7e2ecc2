#include "tools/shaderpack/package_table.h"

#include "engine/core/classes/object.h"
#include "engine/render/device/render_state.h"
#include "tools/shaderpack/name_search.h"
#include "tools/shaderpack/tests/fixed_handles.h"
#include "tools/shaderpack/tests/header_rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using shaderpack::ObjectKind;
using shaderpacktest::FixedHandle;
using shaderpacktest::kFixedHandles;

// Texture parameters: the index and the name hash every tag written for them carries.
struct TextureHash {
    u32 index;
    u32 tagBits;
};

constexpr TextureHash kTextureHashes[] = {
    {790, 0x0AF34000}, {791, 0x05A3F000}, {792, 0x377B6000}, {793, 0x603E7000}, {796, 0x8F23F000},
    {811, 0x931B7000}, {867, 0x32105000}, {889, 0x0A820000}, {905, 0x890F8000}, {907, 0xD6B8A000},
    {908, 0xD808A000}, {911, 0x061F3000}, {840, 0xD0E52000}, {882, 0x811A3000}, {883, 0xC1F66000},
    {884, 0xBB0EB000}, {901, 0x1356F000}, {912, 0x2ABAF000}, {916, 0x86F0B000}, {971, 0x23A7C000},
    {972, 0x6329C000}, {973, 0x6EDB9000}, {974, 0x319D3000}, {975, 0x76682000}, {976, 0x367B0000},
    {870, 0x9A94B000}, {872, 0xE1A61000},
};

// Variants the engine selects with a written tag: parameter index, variant tag.
struct VariantTag {
    u32 parameter;
    u32 tag;
};

constexpr VariantTag kVariantTags[] = {
    {984, 0xF43913D9},  {1195, 0x93166810}, {1195, 0xF83FF757}, {1195, 0x0BE9C758}, {1195, 0x9D055812},
    {1195, 0x15DD4813}, {1195, 0xA867A814}, {1195, 0x202777C4}, {2029, 0x417657EE}, {2029, 0x1A32C7F7},
    {1244, 0xD3D374DD}, {1767, 0x49D9B6E8}, {1459, 0xB09D07B1}, {1948, 0xB7CE479D}, {1960, 0x72DA07AE},
    {1221, 0x394D3A0D}, {1228, 0x04952A0D},
};

// Index-only objects whose kind the engine's use fixes.
struct IndexKind {
    u32 index;
    ObjectKind kind;
};

constexpr IndexKind kIndexKinds[] = {
    {345, ObjectKind::ConstantBuffer}, {346, ObjectKind::ConstantBuffer}, {348, ObjectKind::ConstantBuffer},
    {349, ObjectKind::ConstantBuffer}, {353, ObjectKind::ConstantBuffer}, {352, ObjectKind::ConstantBuffer},
    {356, ObjectKind::Sampler},        {357, ObjectKind::Sampler},        {507, ObjectKind::Sampler},
    {367, ObjectKind::Blend},          {370, ObjectKind::Blend},          {375, ObjectKind::Blend},
    {379, ObjectKind::Blend},          {381, ObjectKind::Blend},          {399, ObjectKind::Blend},
    {400, ObjectKind::Blend},          {404, ObjectKind::Blend},          {411, ObjectKind::Blend},
    {412, ObjectKind::Blend},          {454, ObjectKind::Blend},          {467, ObjectKind::Blend},
    {418, ObjectKind::DepthStencil},   {419, ObjectKind::DepthStencil},   {426, ObjectKind::DepthStencil},
    {427, ObjectKind::Rasterizer},     {428, ObjectKind::Rasterizer},     {441, ObjectKind::Rasterizer},
    {443, ObjectKind::Rasterizer},     {447, ObjectKind::ConstantBuffer}, {506, ObjectKind::ConstantBuffer},
    {669, ObjectKind::ConstantBuffer}, {678, ObjectKind::ConstantBuffer}, {682, ObjectKind::ConstantBuffer},
    {1193, ObjectKind::Function},      {1195, ObjectKind::Function},      {2029, ObjectKind::Function},
    {996, ObjectKind::Function},       {934, ObjectKind::Value},          {936, ObjectKind::Value},
};

class ProjectTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(SHADERPACK_TABLE, std::ios::binary);
        ASSERT_TRUE(in) << SHADERPACK_TABLE;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        sTable = new shaderpack::PackageTable;
        const shaderpack::NameSuffixFinder finder;
        std::string error;
        sParsed = shaderpack::parsePackageTable(text, "package_table.txt", *sTable, error) &&
                  shaderpack::nameObjects(*sTable, finder, "package_table.txt", error);
        sError = error;
    }
    static void TearDownTestSuite() {
        delete sTable;
        sTable = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sParsed) << sError; }

    static const shaderpack::TableObject& at(u32 index) { return sTable->objects.at(index - 1); }
    static u32 hashOf(const shaderpack::TableObject& object) {
        return crc32Update(object.name.c_str(), 0xFFFFFFFFu) & 0xFFFFFu;
    }

    static inline shaderpack::PackageTable* sTable = nullptr;
    static inline bool sParsed = false;
    static inline std::string sError;
};

TEST_F(ProjectTable, EveryIndexUpToTheLastHoldsAnObject) {
    ASSERT_GE(sTable->objects.size(), 2719u);
    for (u32 i = 0; i < sTable->objects.size(); ++i)
        ASSERT_EQ(sTable->objects[i].index, i + 1);
}

TEST_F(ProjectTable, FixedHandlesNameTheirObjects) {
    for (const FixedHandle& fixed : kFixedHandles) {
        const shaderpack::TableObject& object = at(fixed.handle & 0xFFFu);
        EXPECT_EQ(hashOf(object), fixed.handle >> 12) << std::hex << fixed.handle << " " << object.name;
        EXPECT_EQ(object.kind, fixed.kind) << std::hex << fixed.handle << " " << object.name;
    }
}

TEST_F(ProjectTable, TextureTagsCarryTheParametersHash) {
    for (const TextureHash& texture : kTextureHashes) {
        const shaderpack::TableObject& object = at(texture.index);
        EXPECT_EQ(hashOf(object) << 12, texture.tagBits) << texture.index << " " << object.name;
        EXPECT_EQ(object.kind, ObjectKind::Value) << texture.index;
    }
}

TEST_F(ProjectTable, VariantTagsAreTheXorOfTheTwoHandles) {
    for (const VariantTag& variant : kVariantTags) {
        const shaderpack::TableObject& parameter = at(variant.parameter);
        const shaderpack::TableObject& option = at(variant.tag & 0xFFFu);
        const u32 parameterHandle = (hashOf(parameter) << 12) | variant.parameter;
        const u32 optionHandle = (hashOf(option) << 12) | (variant.tag & 0xFFFu);
        EXPECT_EQ(((parameterHandle ^ optionHandle) & 0xFFFFF000u) | (variant.tag & 0xFFFu), variant.tag)
            << parameter.name << " " << option.name;
        EXPECT_EQ(option.kind, ObjectKind::Function) << option.name;
    }
}

TEST_F(ProjectTable, IndexOnlyObjectsHaveTheKindTheirUseNeeds) {
    for (const IndexKind& entry : kIndexKinds)
        EXPECT_EQ(at(entry.index).kind, entry.kind) << entry.index << " " << at(entry.index).name;
}

TEST_F(ProjectTable, TheShaderSystemFindsItsNamedObjects) {
    const char* const names[] = {"FOutputEncodeNone", "FOutputEncodeSRGB", "FOutputEncodeZero",
                                 "CBHDRFactor",       "CBScreen",          "CBROPTest"};
    for (const char* name : names) {
        const shaderpack::TableObject* object = sTable->find(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->name, name);
    }
}

} // namespace

namespace {

// The state rows as the renderer turns them into device states (factor, operation, filter and
// address numbers of the device).
TEST_F(ProjectTable, TheStateRowsGiveTheStatesTheirDrawsNeed) {
    auto bytes = [](const shaderpack::TableObject& o) {
        std::vector<u8> out;
        for (u32 word : o.description)
            for (u32 shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<u8>(word >> shift));
        return out;
    };
    constexpr u8 kOne = 2, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColor = 9, kInvDestColor = 10, kZero = 1;
    constexpr u8 kAdd = 1, kRevSubtract = 3, kMax = 5;
    const struct {
        u32 index;
        bool enable;
        u8 src, dest, op;
        u8 mask;
    } blends[] = {
        {367, false, kOne, kZero, kAdd, 0xF},            // opaque
        {400, true, kSrcAlpha, kInvSrcAlpha, kAdd, 0xF}, // source-alpha composite
        {372, true, kSrcAlpha, kInvSrcAlpha, kAdd, 0xF}, // the scene's copy under it
        {399, true, kSrcAlpha, kOne, kAdd, 0xF},
        {375, true, kSrcAlpha, kOne, kRevSubtract, 0xF},
        {404, true, kDestColor, kZero, kAdd, 0xF},
        {411, true, kInvDestColor, kOne, kAdd, 0xF},
        {412, true, kOne, kInvSrcAlpha, kAdd, 0xF},
        {405, false, kOne, kZero, kAdd, 0x1}, // the curve bake's red, green, blue
        {406, false, kOne, kZero, kAdd, 0x2},
        {407, false, kOne, kZero, kAdd, 0x4},
        {408, false, kOne, kZero, kAdd, 0x8},            // the fog table's alpha
        {368, true, kSrcAlpha, kInvSrcAlpha, kAdd, 0xF}, // fog over the picture
        {369, true, kDestColor, kZero, kAdd, 0xF},       // the picture dimmed by the scattering
        // the ambient mask's groups: the larger share kept, or (blend type set) the shares added, each
        // in its own channel
        {630, true, kOne, kOne, kMax, 0x1},
        {631, true, kOne, kOne, kMax, 0x2},
        {632, true, kOne, kOne, kMax, 0x4},
        {633, true, kOne, kOne, kMax, 0x8},
        {634, true, kOne, kOne, kAdd, 0x1},
        {635, true, kOne, kOne, kAdd, 0x2},
        {636, true, kOne, kOne, kAdd, 0x4},
    };
    for (const auto& b : blends) {
        SCOPED_TRACE(b.index);
        ASSERT_EQ(at(b.index).kind, ObjectKind::Blend);
        const nDraw::BlendState state(bytes(at(b.index)).data());
        EXPECT_EQ(state.blendEnable(), b.enable);
        EXPECT_EQ(state.srcBlend(), b.src);
        EXPECT_EQ(state.destBlend(), b.dest);
        EXPECT_EQ(state.blendOp(), b.op);
        EXPECT_EQ(state.writeMask(0), b.mask);
    }
    constexpr u8 kPoint = 1, kLinear = 2, kClamp = 3;
    const struct {
        u32 index;
        u8 filter;
    } samplers[] = {{356, kPoint}, {357, kLinear},  {360, kPoint},
                    {507, kPoint}, {1992, kLinear}, {1993, kPoint}};
    for (const auto& s : samplers) {
        SCOPED_TRACE(s.index);
        ASSERT_EQ(at(s.index).kind, ObjectKind::Sampler);
        const nDraw::SamplerState state(bytes(at(s.index)).data());
        EXPECT_EQ(state.magFilter(), s.filter);
        EXPECT_EQ(state.minFilter(), s.filter);
        EXPECT_EQ(state.addressU(), kClamp);
        EXPECT_EQ(state.addressV(), kClamp);
        EXPECT_EQ(state.addressW(), kClamp);
    }
}

} // namespace

namespace {

using shaderpacktest::HeaderRow;
using shaderpacktest::HeaderRowKind;

// The code name of slot s of a constant: an array's element s, nothing for the other slots of a
// plain base index.
std::string slotCode(const HeaderRow& row, u32 s) {
    const std::string code = row.code;
    if (s == 0)
        return code;
    if (code.size() > 3 && code.compare(code.size() - 3, 3, "[0]") == 0)
        return code.substr(0, code.size() - 2) + std::to_string(s) + "]";
    return "";
}

// Every constant of the engine's parameter header has its row: at its index, naming the constant,
// of the kind its use needs, with the registers the units write, the name hash of its key and the
// tag its switch records for it. And every row naming a constant names one the header lists.
TEST_F(ProjectTable, TheHeaderConstantsHaveTheirRows) {
    std::set<std::string> listed;
    for (const HeaderRow& row : shaderpacktest::kHeaderRows) {
        SCOPED_TRACE(row.code);
        const u32 index = shaderpacktest::indexOf(row);
        ASSERT_GT(index, 0u);
        ASSERT_LE(index + row.slots - 1, sTable->objects.size());
        for (u32 s = 0; s < row.slots; ++s) {
            const shaderpack::TableObject& object = at(index + s);
            // A tag's option is named by its own constant.
            if (row.kind != HeaderRowKind::Tag) {
                EXPECT_EQ(object.code, slotCode(row, s));
            }
            listed.insert(slotCode(row, s));
            EXPECT_FALSE(object.filler) << "slot " << s << ": the index is only filled";
            EXPECT_EQ(object.kind, shaderpacktest::objectKindOf(row.kind)) << "slot " << s;
            if (row.kind == HeaderRowKind::Block) {
                u32 registers = 0;
                for (const shaderpack::BufferMember& member : object.members)
                    registers += member.registers;
                EXPECT_EQ(registers, row.count) << "slot " << s;
            }
        }
        if (shaderpacktest::fixesHash(row)) {
            EXPECT_EQ(at(index).handle(), row.value) << std::hex << at(index).handle();
        }
        if (row.kind == HeaderRowKind::Tag) {
            const shaderpack::TableObject& option = at(index);
            const u32 tag = ((at(row.count).handle() ^ option.handle()) & 0xFFFFF000u) | index;
            EXPECT_EQ(tag, row.value) << std::hex << tag << " " << option.name;
        }
    }
    for (const shaderpack::TableObject& object : sTable->objects)
        if (!object.code.empty()) {
            EXPECT_EQ(listed.count(object.code), 1u) << object.index << " names " << object.code;
        }
}

// The light volumes' stencil, as the device runs it from the states' descriptions: a face turned
// toward the camera (the volume's near side) reaches the device counter-clockwise and takes the
// second set of stencil operations, the far side the first. A pixel whose surface lies inside the
// volume ends lit; one in front of the volume or behind it does not, for the prepass's marks and
// the light call's, from outside and (the near side behind the camera) from inside.
struct StencilFace {
    u32 fail, depthFail, pass, func;
};
StencilFace stencilFace(const std::vector<u32>& d, bool nearSide) {
    if (nearSide)
        return {(d[1] >> 8) & 0xF, (d[1] >> 12) & 0xF, (d[1] >> 16) & 0xF, (d[1] >> 20) & 0xF};
    return {(d[0] >> 23) & 0xF, (d[0] >> 27) & 0xF, d[1] & 0xF, (d[1] >> 4) & 0xF};
}
bool compareCode(u32 code, f64 a, f64 b) {
    switch (code) {
    case 1:
        return a < b;
    case 2:
        return a == b;
    case 3:
        return a <= b;
    case 4:
        return a > b;
    case 5:
        return a != b;
    case 6:
        return a >= b;
    case 7:
        return true;
    default:
        return false;
    }
}
u32 stencilOperation(u32 code, u32 value, u32 ref) {
    switch (code) {
    case 1:
        return 0;
    case 2:
        return ref;
    case 3:
        return value < 255 ? value + 1 : 255;
    case 4:
        return value > 0 ? value - 1 : 0;
    case 5:
        return ~value & 0xFFu;
    case 6:
        return (value + 1) & 0xFFu;
    case 7:
        return (value - 1) & 0xFFu;
    default:
        return value;
    }
}
// One face's fragment over a surface at depth `surface`: whether it passes, and the stencil it leaves.
bool drawFace(const std::vector<u32>& d, bool nearSide, f64 depth, f64 surface, u32 ref, u32& stencil) {
    const bool depthTest = (d[0] & 1u) != 0, stencilOn = (d[0] & 0x40u) != 0;
    const u32 readMask = (d[0] >> 7) & 0xFF, writeMask = (d[0] >> 15) & 0xFF;
    const StencilFace f = stencilFace(d, nearSide);
    const bool depthPasses = !depthTest || compareCode((d[0] >> 2) & 0xF, depth, surface);
    if (!stencilOn)
        return depthPasses;
    const bool stencilPasses = compareCode(f.func, ref & readMask, stencil & readMask);
    const u32 op = !stencilPasses ? f.fail : !depthPasses ? f.depthFail : f.pass;
    stencil = (stencil & ~writeMask) | (stencilOperation(op, stencil, ref) & writeMask);
    return stencilPasses && depthPasses;
}

TEST_F(ProjectTable, TheLightVolumesStencilLightsOnlyTheSurfacesInsideTheVolume) {
    using LightVolumeParam::kDepth;
    const auto description = [](u32 index) { return at(index).description; };
    constexpr f64 kNear = 0.3, kFar = 0.6; // the volume's two sides at the pixel
    const struct {
        const char* name;
        f64 surface;
        bool inside;
    } surfaces[] = {{"in front", 0.2, false}, {"inside", 0.45, true}, {"behind", 0.8, false}};
    const struct {
        const char* name;
        u32 marks, clear, ref; // the marking draw's state, the stencil's clear and reference
    } markings[] = {{"prepass", kDepth[2], 0, 1}, {"light call", kDepth[3], 1, 0}};
    for (const auto& marking : markings)
        for (const bool cameraInside : {false, true})
            for (const auto& surface : surfaces) {
                SCOPED_TRACE(testing::Message()
                             << marking.name << (cameraInside ? ", camera inside, " : ", ") << surface.name);
                // From inside there is no near side, nor a surface in front of the volume.
                if (cameraInside && surface.surface < kNear)
                    continue;
                u32 stencil = marking.clear;
                if (!cameraInside)
                    drawFace(description(marking.marks), true, kNear, surface.surface, marking.ref, stencil);
                drawFace(description(marking.marks), false, kFar, surface.surface, marking.ref, stencil);
                // The lighting draws the far side (the near side culled) with reference 0.
                const bool lit = drawFace(description(cameraInside ? kDepth[5] : kDepth[4]), false, kFar,
                                          surface.surface, 0, stencil);
                EXPECT_EQ(lit, surface.inside);
            }
    // The single pass draws the far side, lit where it lies behind the surface.
    for (const auto& surface : surfaces) {
        SCOPED_TRACE(testing::Message() << "single pass, " << surface.name);
        u32 stencil = 0;
        EXPECT_EQ(drawFace(description(kDepth[1]), false, kFar, surface.surface, 0, stencil),
                  surface.surface <= kFar);
    }
}

} // namespace
