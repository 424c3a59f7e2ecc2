/*
 * Describes a package and its compiled programs as plain specs, and gives tests the means to alter
 * the written bytes and load them back. The two specs are tied by the object indices of the enum,
 * which the compiled programs use to list their objects. Member sizes are repeated by hand in data
 * lengths and word positions, so a changed size has to be carried through to them. Each call
 * builds a fresh spec, so a test can alter its own freely.
 */
#pragma once

// A small shader package with one object of every kind, for the tests of the shader files and of
// the shader system, and byte helpers for building corrupted copies of written files.

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_file_build.h"
#include "port/gpu/gpu_shader.h"

#include <cstring>
#include <vector>

namespace shaderfiletest {

// Object indices of samplePackageSpec().
enum SampleObject : u32 {
    // Numbering starts at 1, so object i sits at objects[i - 1], and the closing name is one past
    // the last index: 12, for 11 objects.
    kScreenBuffer = 1,
    kMainFunction,
    kOtherFunction,
    kAddBlend,
    kSolidRasterizer,
    kLessDepth,
    kPointSampler,
    kPositionFormat,
    kLightStructure,
    kLightsValue,
    kMainTechnique,
    kSampleObjectNum // C of the file
};

inline constexpr u32 kSamplePackageVersion = 0x20261217;

// `start` and `words` count words, not bytes: gScreenScale starts at 4, right after the four words
// of gScreenSize.
inline MfxDescriptorSpec floatMember(const char* name, u32 start, u32 words) {
    MfxDescriptorSpec d;
    d.name = name;
    d.flags = MfxDescriptorSpec::makeFlags(1, words);
    d.type = MfxDescriptorSpec::makeType(3);
    d.position = MfxDescriptorSpec::makePosition(start);
    return d;
}

inline MfxPackageSpec samplePackageSpec() {
    MfxPackageSpec p;
    p.packageVersion = kSamplePackageVersion;
    // Sized once, before `at` hands out references; a later resize could move the objects and
    // leave those references dangling.
    p.objects.resize(kSampleObjectNum - 1);
    auto at = [&](u32 index) -> MfxObjectSpec& { return p.objects[index - 1]; };

    MfxObjectSpec& cb = at(kScreenBuffer);
    cb.kind = ShaderObjectKind::kConstantBuffer;
    cb.name = "CBScreen";
    cb.identity = 0x11110001;
    cb.members = {floatMember("gScreenSize", 0, 4), floatMember("gScreenScale", 4, 2)};
    // One value for each word of the two members, 4 + 2 = 6.
    cb.bufferData = {1, 2, 3, 4, 5, 6};

    MfxObjectSpec& main = at(kMainFunction);
    main.kind = ShaderObjectKind::kFunction;
    main.name = "FMain";
    main.identity = 0x22220002;
    main.parameters = {floatMember("p0", 0, 1)};
    main.dependencies = {kLightStructure, kOtherFunction};
    main.references = {kOtherFunction, kScreenBuffer};
    main.inlineDescriptor.name = "FMain";
    main.inlineDescriptor.children = {floatMember("Weight", 0, 1),
                                      MfxDescriptorSpec::stringValue("ReferenceFunction", {"FOther"})};
    // A list of a leaf and a one-child node over another leaf.
    MfxExpressionSpec leafA{3, false, {}, {0xAAAA}};
    MfxExpressionSpec leafB{9, false, {}, {}};
    MfxExpressionSpec unary{2, false, {leafB}, {}};
    // The tree is built from the leaves up because the brace lists copy their nodes: node 1 holds
    // 3 and 2, and 2 holds 9. A later change to leafB would not reach it.
    main.expression = {MfxExpressionSpec{1, false, {leafA, unary}, {}}};

    MfxObjectSpec& other = at(kOtherFunction);
    other.kind = ShaderObjectKind::kFunction;
    other.name = "FOther";
    other.identity = 0x33330003;

    MfxObjectSpec& blend = at(kAddBlend);
    blend.kind = ShaderObjectKind::kBlend;
    blend.name = "BSAdd";
    blend.description = {0x02, 0x02, 0x04, 0x00, 1, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0};

    MfxObjectSpec& raster = at(kSolidRasterizer);
    raster.kind = ShaderObjectKind::kRasterizer;
    raster.name = "RSSolid";
    raster.description = {0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    MfxObjectSpec& depth = at(kLessDepth);
    depth.kind = ShaderObjectKind::kDepthStencil;
    depth.name = "DSLess";
    depth.description = {0x07, 0, 0, 0, 0, 0, 0, 0};

    MfxObjectSpec& sampler = at(kPointSampler);
    sampler.kind = ShaderObjectKind::kSampler;
    sampler.name = "SSPoint";
    sampler.description.assign(32, 0);

    // An element word packs the type from bit 6, the component count from bit 11 and the byte
    // offset from bit 22, so Color is 0x280 | 0x2000 | 0x3000000 = 0x03002280.
    MfxObjectSpec& format = at(kPositionFormat);
    format.kind = ShaderObjectKind::kVertexFormat;
    format.name = "VFPosition";
    // Type 1, 3 components at byte 0; type 10, 4 components at byte 12.
    format.elements = {{"Position", (1u << 6) | (3u << 11)},
                       {"Color", (10u << 6) | (4u << 11) | (12u << 22)}};

    MfxObjectSpec& light = at(kLightStructure);
    light.kind = ShaderObjectKind::kStructure;
    light.name = "STLight";
    MfxDescriptorSpec label;
    label.name = "label";
    label.flags = MfxDescriptorSpec::makeFlags(2, 1);
    label.type = MfxDescriptorSpec::makeType(MfxDescriptor::kBaseString);
    label.position = MfxDescriptorSpec::makePosition(4);
    // Five words in all: color takes words 0 to 3 and label is word 4. The Lights array below
    // relies on this size.
    light.members = {floatMember("color", 0, 4), label};

    MfxObjectSpec& lights = at(kLightsValue);
    lights.kind = ShaderObjectKind::kValue;
    lights.name = "gLights";
    lights.identity = 0x44440004;
    MfxDescriptorSpec pair;
    pair.name = "Lights";
    // Two elements of five words make the 10 here and the length of `data`.
    pair.flags = MfxDescriptorSpec::makeFlags(MfxDescriptor::kClassStructure, 10);
    pair.type = (2u << 20) | kLightStructure; // two elements of the structure type
    pair.data.assign(10, 0);
    // Word positions across the whole array: label is word 4 of the first element and 5 + 4 = 9 of
    // the second.
    pair.stringWords = {{4, "key"}, {9, "fill"}};
    lights.annotations = {pair};

    MfxObjectSpec& tech = at(kMainTechnique);
    tech.kind = ShaderObjectKind::kTechnique;
    tech.name = "TMain";
    tech.cachedPerArea = true;
    MfxPassSpec pass;
    pass.functions[0] = makeShaderHandle("FMain", kMainFunction);
    pass.functions[1] = makeShaderHandle("FOther", kOtherFunction);
    pass.stateWord = MfxPassSpec::makeStateWord(kAddBlend, kSolidRasterizer, kLessDepth);
    pass.name = "P0";
    pass.descriptors = {floatMember("Order", 0, 1)};
    tech.passes = {pass};
    return p;
}

// Indexing the last byte with at() makes a word that runs past the end throw instead of being
// read; the setters check the same way before they write. memcpy allows unaligned offsets and uses
// the host's byte order, so a little-endian host is assumed.
inline u32 le32(const std::vector<u8>& bytes, u32 at) {
    u32 v;
    std::memcpy(&v, &bytes.at(at + 3) - 3, 4);
    return v;
}
inline void setLe32(std::vector<u8>& bytes, u32 at, u32 value) {
    std::memcpy(&bytes.at(at + 3) - 3, &value, 4);
}
inline void setLe16(std::vector<u8>& bytes, u32 at, u16 value) {
    std::memcpy(&bytes.at(at + 1) - 1, &value, 2);
}

// The record offset of object `index` in a written package.
inline u32 mfxRecord(const std::vector<u8>& bytes, u32 index) {
    // The offset table starts at byte 20 with four bytes per index, index 0 included: object 11 is
    // read at 20 + 44 = 64.
    return le32(bytes, 20 + 4 * index);
}

// Loads `bytes` into `resource` through a memory stream of exactly their size.
template <typename Resource> bool loadShaderFile(Resource& resource, const std::vector<u8>& bytes) {
    // The stream reads a local copy that is gone on return, so a resource must not keep pointers
    // into it.
    std::vector<u8> copy = bytes;
    DvMemoryStream stream(copy.data(), static_cast<u32>(copy.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

} // namespace shaderfiletest

namespace shaderfiletest {

// Keys of sampleCompiledSpec(): three share bucket 0x123, one sits in bucket 0x456 and one in
// bucket 0 (so bucket 0's stored head is not 0).
inline constexpr u32 kKeyFirst = 0x00000123;  // crc 1 -> program 0, then crc 2 -> program 1
// Differs from kKeyFirst only in the top digit; the shared low digits 123 put both in one bucket.
inline constexpr u32 kKeyHidden = 0x10000123; // record -1, then crc 4 -> program 0
inline constexpr u32 kKeyOther = 0x77777456;  // crc 5 -> program 1

inline port::gpu::ShaderBlobDesc sampleBlob(u32 stage, u32 routine) {
    port::gpu::ShaderBlobDesc desc;
    desc.stage = stage;
    desc.routineId = routine;
    desc.constants = {
        {"gScreenSize", port::gpu::ShaderRegisterSet::Float4, 0, 1, port::gpu::ShaderDataType::Float}};
    return desc;
}

inline SpkgPackageSpec sampleCompiledSpec(u32 packageVersion = 0) {
    SpkgPackageSpec s;
    // The default 0 differs from kSamplePackageVersion; pass that constant when both files have to
    // agree.
    s.packageVersion = packageVersion;
    SpkgProgramSpec p0;
    p0.outputFlags = 0x101;
    // In both programs the two counts add up to the number of bindings: 2 + 1 = 3 here, 0 + 1 = 1
    // for p1.
    p0.vertexCounts = 2;
    p0.pixelCounts = 1;
    p0.vertexShader = 0;
    p0.pixelShader = 0;
    p0.bindings = {0xA0, 0xA1, 0xA2};
    p0.objects = {kScreenBuffer, kPointSampler};
    SpkgProgramSpec p1;
    p1.outputFlags = 0x1;
    p1.vertexCounts = 0;
    p1.pixelCounts = 1;
    p1.vertexShader = 1; // an entry without code
    p1.pixelShader = 0;
    p1.bindings = {0xB0};
    p1.objects = {kLightsValue};
    s.programs = {p0, p1};
    s.vertexShaders = {
        {0xFFFE0300, 0x51, port::gpu::writeShaderBlob(sampleBlob(port::gpu::kVertexStage, 77))},
        {0, 0x52, {}}};
    s.pixelShaders = {
        {0xFFFF0300, 0x61,
         port::gpu::writeShaderBlob(sampleBlob(port::gpu::kPixelStage, port::gpu::kConstantColorRoutineId))}};
    // The last number of an entry indexes `programs`, and -1 names none. Both repeated keys need
    // the crc to tell their entries apart.
    s.keys = {
        {kKeyFirst, 1, 0}, {kKeyHidden, 3, -1}, {kKeyFirst, 2, 1}, {kKeyHidden, 4, 0}, {kKeyOther, 5, 1}};
    return s;
}

} // namespace shaderfiletest
