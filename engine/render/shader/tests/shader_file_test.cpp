/*
 * These tests check three binary shader formats: the shader package (mfx), the compiled package
 * (spkg) and the shader cache (sch). Writers from the support header turn small specs into bytes,
 * and the tests read those bytes at fixed offsets, load them through the resource classes, or
 * damage a good copy and expect a named refusal. Compiled packages with declarations and caches
 * need a live sShader2, so their tests use a fixture that builds one over the sample package. The
 * sample object indices tie the formats together: handles in caches and declarations refer to
 * objects of that same package.
 */
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/shader_file_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace shaderfiletest;

namespace {

// Writes the sample spec afresh for each caller, so a test may alter its bytes without touching
// another test's.
std::vector<u8> samplePackage() {
    return writeShaderPackage(samplePackageSpec());
}

TEST(ShaderPackageFile, WriterLaysOutHeaderTableAndFirstRecord) {
    const std::vector<u8> bytes = samplePackage();
    // "MFX\0", version 0x4035, 32, the package version word, C = 12.
    const std::vector<u8> head = {'M',  'F',  'X',  0,    0x35, 0x40, 0x20, 0x00,
                                  0x17, 0x12, 0x26, 0x20, 12,   0,    0,    0};
    // An ASSERT, because the comparison below takes an iterator 16 bytes in and would run past a
    // shorter vector.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 16), head);
    // Entry 0 holds 0; the first record follows the 12-entry table at 20 + 48.
    EXPECT_EQ(le32(bytes, 20), 0u);
    EXPECT_EQ(mfxRecord(bytes, 1), 68u);
    // The pool starts with "" and the first string asked for is the first object's name.
    const u32 pool = le32(bytes, 16);
    EXPECT_EQ(bytes.at(pool), 0);
    // A name is stored as an offset into the string pool, not into the file. The empty string
    // takes byte 0 of the pool, so the first real string starts at 1, and the text is read at pool
    // + 1.
    EXPECT_EQ(le32(bytes, 68), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes.at(pool + 1)), "CBScreen");
    EXPECT_EQ(le32(bytes, 68 + 16), 0x11110001u);
    // Constant buffer: member count 2 at 26, members right after the 40-byte record.
    EXPECT_EQ(bytes.at(68 + 26), 2);
    // The record starts at 68 and is 40 bytes long, so its member array begins at 108. The word at
    // byte 32 is that offset counted from the start of the file.
    EXPECT_EQ(le32(bytes, 68 + 32), 108u);
    // First member: class 1, 4 words -> flags (4 << 22) | (1 << 19).
    EXPECT_EQ(le32(bytes, 108 + 4), 0x01080000u);
    EXPECT_EQ(bytes.back(), 0); // the pool ends the file
}

// Reads the written package back through the object views, covering the kinds whose data hangs off
// a record by offset: members, descriptors, expressions, vertex elements and passes. Counts are
// asserted before they are used as indices, so a wrong layout stops the test instead of reading
// past an array.
TEST(ShaderPackageFile, WrittenPackageLoadsAndItsViewsGiveItBack) {
    rShader2 package;
    EXPECT_EQ(package.mAttr, 16u);
    ASSERT_TRUE(loadShaderFile(package, samplePackage()));
    EXPECT_STREQ(package.getExt(), "mfx");
    EXPECT_EQ(package.getObjectNum(), u32(kSampleObjectNum));
    EXPECT_EQ(package.getPackageVersion(), kSamplePackageVersion);

    const MfxObject cb = package.getObject(kScreenBuffer);
    EXPECT_STREQ(cb.name(), "CBScreen");
    EXPECT_STREQ(cb.secondString(), "");
    EXPECT_EQ(cb.kind(), ShaderObjectKind::kConstantBuffer);
    EXPECT_EQ(cb.identity(), 0x11110001u);
    ASSERT_EQ(cb.memberCount(), 2u);
    EXPECT_STREQ(cb.member(1).name(), "gScreenScale");
    // Starts and sizes are in words. gScreenScale takes words 4 and 5, which makes the buffer 6
    // words long, and the last word of its default data lies at byte 5 * 4 = 20.
    EXPECT_EQ(cb.member(1).start(), 4u);
    EXPECT_EQ(cb.member(1).sizeWords(), 2u);
    EXPECT_EQ(cb.member(1).descClass(), 1u);
    EXPECT_EQ(cb.bufferWords(), 6u);
    ASSERT_NE(cb.bufferData(), nullptr);
    EXPECT_EQ(shaderfile::readWord(cb.bufferData() + 20), 6u);

    const MfxObject main = package.getObject(kMainFunction);
    EXPECT_EQ(main.kind(), ShaderObjectKind::kFunction);
    EXPECT_EQ(main.parameterCount(), 1u);
    EXPECT_STREQ(main.parameter(0).name(), "p0");
    // Dependencies and references are two separate lists on a function. FOther appears in both,
    // second among the dependencies and first among the references, so a view that mixed up the
    // two offsets would fail here.
    ASSERT_EQ(main.dependencyCount(), 2u);
    EXPECT_EQ(main.dependency(0), u32(kLightStructure));
    EXPECT_EQ(main.dependency(1), u32(kOtherFunction));
    ASSERT_EQ(main.referenceCount(), 2u);
    EXPECT_EQ(main.reference(0), u32(kOtherFunction));
    const MfxDescriptor inlined = main.inlineDescriptor();
    EXPECT_STREQ(inlined.name(), "FMain");
    ASSERT_EQ(inlined.childCount(), 2u);
    // This child descriptor is the form that sShader2 describes for its ReferenceLink: a string
    // child named ReferenceFunction whose default value names the other function.
    const MfxDescriptor link = inlined.child(1);
    EXPECT_STREQ(link.name(), "ReferenceFunction");
    EXPECT_TRUE(link.isString());
    EXPECT_STREQ(link.defaultString(0), "FOther");
    ASSERT_TRUE(main.hasExpression());
    const MfxExpression list = main.expression();
    EXPECT_EQ(list.type(), 1u);
    ASSERT_EQ(list.childCount(), 2u);
    EXPECT_EQ(list.child(0).type(), 3u);
    EXPECT_EQ(list.child(1).type(), 2u);
    EXPECT_EQ(list.child(1).child(0).type(), 9u);
    EXPECT_FALSE(package.getObject(kOtherFunction).hasExpression());

    const u8* blend = static_cast<const u8*>(package.getObject(kAddBlend).stateDescription());
    EXPECT_EQ(blend[0], 0x02);
    EXPECT_EQ(blend[8], 0x0F);

    const MfxObject format = package.getObject(kPositionFormat);
    ASSERT_EQ(format.vertexElementCount(), 2u);
    EXPECT_STREQ(format.vertexElementName(1), "Color");
    EXPECT_EQ(format.vertexElements()[1].type(), 10u);
    EXPECT_EQ(format.vertexElements()[1].componentCount(), 4u);
    EXPECT_EQ(format.vertexElements()[1].offset(), 12u);

    const MfxObject light = package.getObject(kLightStructure);
    ASSERT_EQ(light.memberCount(), 2u);
    EXPECT_STREQ(light.member(1).name(), "label");
    const MfxDescriptor pair = package.getObject(kLightsValue).annotation(0);
    EXPECT_EQ(pair.descClass(), MfxDescriptor::kClassStructure);
    // The structure a descriptor uses is given by its object index in the package, so this must
    // lead back to the light structure read just above.
    EXPECT_EQ(pair.structureIndex(), u32(kLightStructure));
    EXPECT_EQ(pair.elementCount(), 2u);

    const MfxObject tech = package.getObject(kMainTechnique);
    EXPECT_STREQ(tech.name(), "TMain");
    EXPECT_TRUE(tech.isCachedPerArea());
    ASSERT_EQ(tech.passCount(), 1u);
    const MfxPass pass = tech.pass(0);
    // Pass functions are stored as full handles, name hash and index together. The pixel function
    // is compared by its low 12 bits alone, which are the index, and an unused function slot is 0.
    EXPECT_EQ(pass.vertexFunction(), makeShaderHandle("FMain", kMainFunction));
    EXPECT_EQ(pass.pixelFunction() & 0xFFF, u32(kOtherFunction));
    EXPECT_EQ(pass.function(2), 0u);
    EXPECT_EQ(pass.blendIndex(), u32(kAddBlend));
    EXPECT_EQ(pass.rasterizerIndex(), u32(kSolidRasterizer));
    EXPECT_EQ(pass.depthStencilIndex(), u32(kLessDepth));
    EXPECT_STREQ(pass.name(), "P0");
    ASSERT_EQ(pass.descriptorCount(), 1u);
    EXPECT_STREQ(pass.descriptor(0).name(), "Order");

    package.unload();
    EXPECT_FALSE(package.hasData());
    EXPECT_EQ(package.getObjectNum(), 0u);
    EXPECT_EQ(package.getPackageVersion(), 0u);
}

// The low 20 bits of 0x174841BC are 0x841BC. Shifted up by 12 and joined with index 5 they give
// 0x841BC005, so the expected value pins both the CRC variant and the bit layout.
TEST(ShaderPackageFile, HandleIsTheNameHashAboveTheIndex) {
    // The standard CRC-32 of "a" is 0xE8B7BE43; without the final inversion 0x174841BC.
    EXPECT_EQ(makeShaderHandle("a", 5), 0x841BC005u);
}

// Object entry 0 exists even when the spec has no objects, so the count is 1 and not 0. The
// sample's count of 12 includes that entry in the same way.
TEST(ShaderPackageFile, EmptyPackageLoads) {
    MfxPackageSpec spec;
    rShader2 package;
    ASSERT_TRUE(loadShaderFile(package, writeShaderPackage(spec)));
    EXPECT_EQ(package.getObjectNum(), 1u);
}

// One way to damage a good package. The function edits a copy in place and may also change its
// length; the name is printed when an expectation fails.
struct MfxCorruption {
    const char* what;
    const char* reason; // the check that must refuse it
    std::function<void(std::vector<u8>&)> apply;
};

// Offsets inside the sample's records, as the layout places them.
u32 funcRecord(const std::vector<u8>& b) {
    return mfxRecord(b, kMainFunction);
}
u32 inlineChildren(const std::vector<u8>& b) {
    // The function's inline descriptor starts 56 bytes into its record, and byte 20 of a
    // descriptor holds the file offset of its child array. Descriptors are 28 bytes, so child 1 is
    // at the returned offset plus 28.
    return le32(b, funcRecord(b) + 56 + 20);
}

// Each case damages one aspect of a good file and must be refused for its own reason. Comparing
// the exact text matters: a file refused by some other check would otherwise pass the test while
// the intended check stayed untried. A new check in the validator that runs earlier can therefore
// change the expected reason of existing cases.
TEST(ShaderPackageFile, RefusesFilesThatLeaveTheirBlockOrBreakTheirLayout) {
    const MfxCorruption cases[] = {
        {"magic", "not a shader package of version 0x4035", [](auto& b) { b[0] = 'N'; }},
        {"version", "not a shader package of version 0x4035", [](auto& b) { setLe16(b, 4, 0x4036); }},
        {"header word", "not a shader package of version 0x4035", [](auto& b) { setLe16(b, 6, 33); }},
        {"too many objects for handles", "more objects than handles can index",
         [](auto& b) { setLe32(b, 12, 4097); }},
        {"object table past the end", "the object table leaves the block",
         [](auto& b) { setLe32(b, 12, static_cast<u32>(b.size())); }},
        {"string pool past the end", "the string pool leaves the block",
         [](auto& b) { setLe32(b, 16, static_cast<u32>(b.size()) + 1); }},
        {"entry 0 above index 0", "an object-table entry above 0 holds no object",
         [](auto& b) { setLe32(b, 20 + 4 * kOtherFunction, 0); }},
        {"object past the end", "an object leaves the block",
         [](auto& b) { setLe32(b, 20 + 4 * kAddBlend, static_cast<u32>(b.size()) - 8); }},
        {"object offset not aligned", "an object leaves the block",
         [](auto& b) { setLe32(b, 20 + 4 * kAddBlend, mfxRecord(b, kAddBlend) + 2); }},
        {"name past the pool", "a string leaves the block or has no terminating NUL",
         [](auto& b) { setLe32(b, mfxRecord(b, 1), static_cast<u32>(b.size())); }},
        {"string without NUL", "a string leaves the block or has no terminating NUL",
         [](auto& b) { b.back() = 'x'; }},
        {"file cut by one byte", "a string leaves the block or has no terminating NUL",
         [](auto& b) { b.pop_back(); }},
        {"annotation count past the end", "a descriptor array leaves the block",
         [](auto& b) { setLe32(b, mfxRecord(b, kLightsValue) + 8, 1023u << 22 | 1); }},
        {"member count past the end", "a descriptor array leaves the block",
         [](auto& b) { setLe16(b, mfxRecord(b, kScreenBuffer) + 26, 0xFFFF); }},
        {"buffer data past the end", "a constant buffer's data leaves the block",
         [](auto& b) { setLe32(b, mfxRecord(b, kScreenBuffer) + 36, static_cast<u32>(b.size()) - 8); }},
        {"descriptor cycle", "descriptors nest too deep (or form a cycle)",
         [](auto& b) {
             // Points child 0's own child array back at the array that holds child 0, and the next
             // line gives it one child. Every offset stays inside the file, so the depth bound is
             // what has to stop the walk.
             setLe32(b, inlineChildren(b) + 20, inlineChildren(b));
             b[inlineChildren(b) + 19] = 1;
         }},
        {"default data past the end", "default data leaves the block",
         [](auto& b) { setLe32(b, inlineChildren(b) + 28 + 4, MfxDescriptorSpec::makeFlags(2, 1023)); }},
        {"string value past the pool", "a string leaves the block or has no terminating NUL",
         [](auto& b) { setLe32(b, le32(b, inlineChildren(b) + 28 + 24), 0x7FFFFFF0); }},
        {"expression cycle", "an expression tree is too deep (or forms a cycle)",
         [](auto& b) {
             const u32 root = le32(b, funcRecord(b) + 44);
             // An expression list keeps its count at byte 2 and its first child's offset at byte
             // 4. Storing the root's own offset there makes the list its own child, again with all
             // offsets in range.
             setLe32(b, root + 4, root);
         }},
        {"expression list count past the end", "an expression node leaves the block",
         [](auto& b) { setLe16(b, le32(b, funcRecord(b) + 44) + 2, 0xFFFF); }},
        {"dependency index not below C", "an object index is not below the count",
         [](auto& b) { setLe16(b, le32(b, funcRecord(b) + 48), kSampleObjectNum); }},
        {"reference list past the end", "an object-index list leaves the block",
         [](auto& b) {
             // Raises the count held from bit 10 to 511 while the low count stays 2, then moves
             // the list to two bytes before the end of the file. 511 two-byte indices need 1022
             // bytes, so the list cannot fit.
             setLe32(b, funcRecord(b) + 28, 2u | (511u << 10));
             setLe32(b, funcRecord(b) + 52, static_cast<u32>(b.size()) - 2);
         }},
        {"pass count past the end", "a technique's passes leave the block",
         [](auto& b) { setLe16(b, mfxRecord(b, kMainTechnique) + 24, 0xFFFF); }},
        {"pass function index not below C", "a pass's function handle names no object",
         [](auto& b) { setLe32(b, mfxRecord(b, kMainTechnique) + 28, 0x12345000u | kSampleObjectNum); }},
        {"pass function handle of index 0", "a pass's function handle names no object",
         [](auto& b) { setLe32(b, mfxRecord(b, kMainTechnique) + 28, 0x12345000u); }},
        {"pass blend state of another kind", "a pass names a state object of another kind",
         [](auto& b) {
             // The pass follows the 28-byte head of the technique, and its six function handles
             // fill 24 bytes, so this is the blend state word. kLessDepth is a valid index of a
             // depth-stencil object, which leaves the kind as the one thing wrong.
             setLe32(b, mfxRecord(b, kMainTechnique) + 28 + 24, MfxPassSpec::makeStateWord(kLessDepth, 0, 0));
         }},
        {"vertex elements past the end", "a vertex format's elements leave the block",
         [](auto& b) { setLe16(b, mfxRecord(b, kPositionFormat) + 24, 0xFFFF); }},
        {"structure data naming no structure", "a structure-typed descriptor names no structure type",
         [](auto& b) {
             // The word holds the element count from bit 20 and the structure's index below it.
             // The count stays at 2 and the index is in range, but it now names a constant buffer.
             setLe32(b, le32(b, mfxRecord(b, kLightsValue) + 20) + 8, (2u << 20) | kScreenBuffer);
         }},
        {"string in structure data past the pool", "a string leaves the block or has no terminating NUL",
         [](auto& b) {
             // Follows the record to its annotation, and the annotation to its default data, then
             // breaks a string offset inside that data. Nothing marks the word as a string except
             // the structure's member types, so the validator has to walk the data by those
             // members to find it.
             setLe32(b, le32(b, le32(b, mfxRecord(b, kLightsValue) + 20) + 24) + 36, 0x7FFFFFF0);
         }},
    };
    const std::vector<u8> good = samplePackage();
    {
        rShader2 control;
        // The undamaged bytes must load first. If they did not, the refusals below would say
        // nothing about the damage each case does.
        ASSERT_TRUE(loadShaderFile(control, good));
    }
    for (const MfxCorruption& c : cases) {
        std::vector<u8> bytes = good;
        c.apply(bytes);
        rShader2 package;
        EXPECT_FALSE(loadShaderFile(package, bytes)) << c.what;
        EXPECT_FALSE(package.hasData()) << c.what;
        // The validator is also called directly, because a failed load reports no reason. The size
        // is taken after the edit, since some cases shorten the file.
        EXPECT_STREQ(rShader2::validate(bytes.data(), static_cast<u32>(bytes.size())), c.reason) << c.what;
    }
}

// Builds a chain of descriptors from the leaf outward: each round makes the chain so far the
// single child of a new parent. After n rounds the leaf lies at depth n below the annotation, so
// the two calls test the last depth accepted and the first one refused.
TEST(ShaderPackageFile, DescriptorsNestedPastTheDepthBoundAreRefused) {
    auto nested = [](u32 depth) {
        MfxPackageSpec spec;
        MfxObjectSpec value;
        value.kind = ShaderObjectKind::kValue;
        value.name = "gDeep";
        MfxDescriptorSpec d;
        d.name = "leaf";
        for (u32 i = 0; i < depth; ++i) {
            MfxDescriptorSpec parent;
            parent.name = "level";
            parent.children = {d};
            d = parent;
        }
        value.annotations = {d};
        spec.objects = {value};
        return writeShaderPackage(spec);
    };
    rShader2 package;
    // Annotations sit at depth 0: a chain of kMaxDescriptorDepth children still loads.
    EXPECT_TRUE(loadShaderFile(package, nested(rShader2::kMaxDescriptorDepth)));
    EXPECT_FALSE(loadShaderFile(package, nested(rShader2::kMaxDescriptorDepth + 1)));
}

} // namespace

// ---- Compiled packages ----

namespace {

// Layout of sampleCompiledSpec() worked out by hand: records from 16412 (2 x 36), binding words
// (4 words), referenced objects (3 halves, padded), one declaration, two vertex-shader entries, one
// pixel-shader entry, six nodes.
constexpr u32 kSpkgBindings = 16484;
// These offsets count from the table block, not from the file. The block opens with seven 4-byte
// table offsets and 4096 bucket heads, 28 + 16384 = 16412 bytes, where the program records begin.
// Two records of 36 bytes lead to the binding words at 16484, and four words lead here.
constexpr u32 kSpkgObjects = 16500;
// The three referenced objects take 6 bytes and are padded to 8, which keeps the declarations on a
// 4-byte boundary: 16500 + 8 = 16508.
constexpr u32 kSpkgDeclarations = 16508;
constexpr u32 kSpkgVertexShaders = 16532;
constexpr u32 kSpkgPixelShaders = 16556;
constexpr u32 kSpkgNodes = 16568;
// Unlike the constants above this is a file offset: the 36-byte header plus the table block, whose
// six nodes of 16 bytes end at 16568 + 96 = 16664.
constexpr u32 kSpkgTableEnd = 36 + 16664;

// Adds one declaration, made from the sample's position format in stream 0. Loading it needs the
// shader system, because a declaration is built from that format's elements in the system's
// package.
SpkgPackageSpec compiledSpecWithDeclaration(u32 version) {
    SpkgPackageSpec spec = sampleCompiledSpec(version);
    SpkgDeclarationSpec declaration;
    declaration.vertexFormats[0] = makeShaderHandle("VFPosition", kPositionFormat);
    spec.declarations = {declaration};
    return spec;
}

u32 spkgNode(u32 index) {
    // A node is 16 bytes: its key in the first 8, the index of the next node at byte 8 and the
    // index of its program record at byte 12, with 0xFFFFFFFF for no program.
    return 36 + kSpkgNodes + 16 * index;
}

} // namespace

TEST(CompiledShaderPackageFile, WriterLaysOutHeaderTablesAndChains) {
    const SpkgPackageSpec spec = compiledSpecWithDeclaration(kSamplePackageVersion);
    const std::vector<u8> bytes = writeCompiledShaderPackage(spec);
    const u32 vertexWords = static_cast<u32>(spec.vertexShaders[0].code.size());
    const u32 pixelWords = static_cast<u32>(spec.pixelShaders[0].code.size());
    ASSERT_EQ(bytes.size(), kSpkgTableEnd + 4 * (vertexWords + pixelWords));
    EXPECT_EQ(le32(bytes, 0), 0x004B5053u);
    EXPECT_EQ(le32(bytes, 4), kSamplePackageVersion);
    // Header size 36, 2 programs; 2 vertex, 1 pixel, 0 geometry shaders, 1 declaration.
    EXPECT_EQ(le32(bytes, 8), 36u | (2u << 16));
    EXPECT_EQ(le32(bytes, 12), 2u | (1u << 16));
    EXPECT_EQ(le32(bytes, 16), 0u | (1u << 16));
    EXPECT_EQ(le32(bytes, 20), 6u); // node 0 and five keys
    EXPECT_EQ(le32(bytes, 28), 4 * (vertexWords + pixelWords));
    EXPECT_EQ(le32(bytes, 32), kSpkgTableEnd);
    const u32 t = 36;
    EXPECT_EQ(le32(bytes, t + 0), kSpkgBindings);
    EXPECT_EQ(le32(bytes, t + 4), kSpkgObjects);
    EXPECT_EQ(le32(bytes, t + 8), kSpkgDeclarations);
    EXPECT_EQ(le32(bytes, t + 12), kSpkgVertexShaders);
    EXPECT_EQ(le32(bytes, t + 16), kSpkgPixelShaders);
    // There are no geometry shaders, and their table stores offset 0 instead of a position between
    // its neighbours.
    EXPECT_EQ(le32(bytes, t + 20), 0u);
    EXPECT_EQ(le32(bytes, t + 24), kSpkgNodes);
    // Program 1: binding words from index 3, objects from index 2, one of them.
    EXPECT_EQ(le32(bytes, t + 16412 + 36 + 4), 3u);
    // Records refer to shared arrays by element index, not by byte offset. Program 0 uses objects
    // 0 and 1, so program 1 starts at index 2.
    EXPECT_EQ(le32(bytes, t + 16412 + 36 + 28), 2u);
    EXPECT_EQ(le32(bytes, t + 16412 + 36 + 32), 1u);
    // Program 1 starts at binding word 3, and 3 * 4 = 12 bytes into the array is its first word.
    EXPECT_EQ(le32(bytes, t + kSpkgBindings + 12), 0xB0u);
    // The pixel shader's code follows the vertex shader's in the body.
    EXPECT_EQ(le32(bytes, t + kSpkgPixelShaders + 8), 4 * vertexWords);
    // Bucket 0x123 chains nodes 1-4 in key order; bucket 0x456 holds node 5; bucket 0 is empty.
    EXPECT_EQ(le32(bytes, t + 28 + 4 * 0x123), 1u);
    EXPECT_EQ(le32(bytes, t + 28 + 4 * 0x456), 5u);
    EXPECT_EQ(le32(bytes, t + 28), 0u);
    // A next index of 0 ends a chain, which works because node 0 is reserved and is not linked
    // behind another node.
    EXPECT_EQ(le32(bytes, spkgNode(1) + 8), 2u);
    EXPECT_EQ(le32(bytes, spkgNode(3) + 8), 4u);
    EXPECT_EQ(le32(bytes, spkgNode(4) + 8), 0u);
    // Node 2 has a key but no program. Such a node still takes part in the lookup, as the tests of
    // findProgram and findRecord show.
    EXPECT_EQ(le32(bytes, spkgNode(2) + 12), 0xFFFFFFFFu);
    // Node 0 matches nothing and ends at once.
    EXPECT_EQ(le32(bytes, spkgNode(0)), 0u);
    EXPECT_EQ(le32(bytes, spkgNode(0) + 4), 0u);
    EXPECT_EQ(le32(bytes, spkgNode(0) + 8), 0u);
    EXPECT_EQ(le32(bytes, spkgNode(0) + 12), 0xFFFFFFFFu);
}

namespace {

// The header, table block and word-aligned body of a written compiled package.
struct SpkgParts {
    rShaderPackage::Header header{};
    std::vector<u8> table;
    std::vector<u32> body;
};
// Cuts a written file into the three pieces that rShaderPackage::validate takes, so that a damaged
// file can be checked without the loader. The input must hold at least a whole header, since that
// is copied without a size check.
SpkgParts splitCompiled(const std::vector<u8>& bytes) {
    SpkgParts parts;
    std::memcpy(&parts.header, bytes.data(), sizeof parts.header);
    // The stored table end is limited to the file size here, and to at least 36 below, so the
    // ranges stay inside the bytes whatever the header says.
    const u32 tableEnd = std::min<u32>(parts.header.mTableEnd, static_cast<u32>(bytes.size()));
    parts.table.assign(bytes.begin() + 36, bytes.begin() + std::max<u32>(tableEnd, 36));
    // The body is kept as words because shader code is read as 32-bit words and needs that
    // alignment. The length is rounded up and the spare bytes are zero: a body of 5 bytes takes (5
    // + 3) / 4 = 2 words.
    parts.body.assign((bytes.size() - tableEnd + 3) / 4, 0);
    std::memcpy(parts.body.data(), bytes.data() + tableEnd, bytes.size() - tableEnd);
    return parts;
}

// A shader system over the sample package, beside a render system with a software device, as the
// compiled-package and cache loaders find them.
class ShaderFileSystemTest : public GpuObjectTest {
protected:
    // The base fixture must set up its device first. The shader system takes over the reference
    // made by new, so the package is not deleted here.
    void SetUp() override {
        GpuObjectTest::SetUp();
        auto* package = new rShader2;
        ASSERT_TRUE(loadShaderFile(*package, samplePackage()));
        mShaders = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
    }
    // Destroys the shader system at the end of each test. Tests without the fixture assert that
    // sShader2::spInstance is null, so no instance may outlive its test.
    void TearDown() override { mShaders.reset(); }

    std::unique_ptr<sShader2> mShaders;
};

// A null reason marks damage the load must refuse before or outside the table checks, such as a
// wrong file length or a package version that differs from the shader system's; validate is not
// asked about those cases.
struct SpkgCorruption {
    const char* what;
    const char* reason; // from rShaderPackage::validate, or null for a refusal of the load itself
    std::function<void(std::vector<u8>&)> apply;
};

} // namespace

TEST_F(ShaderFileSystemTest, CompiledPackageFindsProgramsByHashAndByKey) {
    rShaderPackage compiled;
    EXPECT_EQ(compiled.mAttr, 16u);
    ASSERT_TRUE(loadShaderFile(
        compiled, writeCompiledShaderPackage(compiledSpecWithDeclaration(kSamplePackageVersion))));
    EXPECT_STREQ(compiled.getExt(), "spkg");
    EXPECT_EQ(compiled.getShaderNum(), 2u);
    EXPECT_EQ(compiled.getVertexShaderNum(), 2u);
    EXPECT_EQ(compiled.getInputLayoutNum(), 1u);
    EXPECT_EQ(compiled.getShaderTableNum(), 6u);
    const ShaderProgram* p0 = compiled.getProgram(0);
    const ShaderProgram* p1 = compiled.getProgram(1);

    struct Lookup {
        u32 hash;
        u32 crc;
        const ShaderProgram* byHash;
        const ShaderProgram* byKey;
    };
    // The table covers the difference between the two lookups. findProgram compares the hash and
    // takes the first match, even one without a program; findRecord goes on until the CRC matches
    // too. Flipping bit 12 of kKeyOther keeps the low 12 bits and so the bucket, which shows that
    // the whole hash is compared. 0x5000 falls into bucket 0 and finds nothing for the same
    // reason.
    const Lookup lookups[] = {
        {kKeyFirst, 1, p0, p0},
        {kKeyFirst, 2, p0, p1}, // the hash alone stops at the first node of that hash
        {kKeyFirst, 9, p0, nullptr},
        {kKeyHidden, 3, nullptr, nullptr}, // the first node of that hash has no program
        {kKeyHidden, 4, nullptr, p0},
        {kKeyOther, 5, p1, p1},
        {kKeyOther ^ 0x1000, 5, nullptr, nullptr},
        {0, 0, nullptr, nullptr}, // node 0 of bucket 0 matches no key
        {0x5000, 0, nullptr, nullptr},
    };
    for (const Lookup& l : lookups) {
        EXPECT_EQ(compiled.findProgram(l.hash), l.byHash) << std::hex << l.hash << " " << l.crc;
        EXPECT_EQ(compiled.findRecord(l.hash, l.crc), l.byKey) << std::hex << l.hash << " " << l.crc;
    }

    // Bit 8 says the pixel shader writes depth and bit 0 that it writes colour output 0. The word
    // counts that follow, 2 for the vertex shader and 1 for the pixel shader, add up to the three
    // binding words read from mpBindings.
    EXPECT_EQ(p0->mOutputFlags, 0x101u);
    EXPECT_EQ(p0->mVertexCounts, 2u);
    EXPECT_EQ(p0->mPixelCounts, 1u);
    EXPECT_EQ(std::vector<u32>(p0->mpBindings, p0->mpBindings + 3), (std::vector<u32>{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(p1->mpBindings[0], 0xB0u);
    ASSERT_EQ(p0->mObjectCount, 2u);
    EXPECT_EQ(p0->mpObjects[1], u32(kPointSampler));
    EXPECT_EQ(p1->mpObjects[0], u32(kLightsValue));
    ASSERT_NE(p0->mpVertexShader, nullptr);
    EXPECT_EQ(p0->mpVertexShader->routineId(), 77u);
    EXPECT_EQ(p1->mpVertexShader, nullptr); // its entry carries no code
    ASSERT_NE(p0->mpPixelShader, nullptr);
    // Both records name the same entry of the pixel-shader table, so they share one shader object
    // instead of getting one each.
    EXPECT_EQ(p0->mpPixelShader, p1->mpPixelShader);
    EXPECT_EQ(p0->mpPixelShader->routineId(), port::gpu::kConstantColorRoutineId);
    ASSERT_NE(p0->mpDeclaration, nullptr);
    EXPECT_EQ(p0->mpDeclaration, compiled.getDeclaration(0));

    u32 nodes = 0;
    compiled.forEachNode([&](u32, u32, const ShaderProgram*) { ++nodes; });
    EXPECT_EQ(nodes, 6u); // the five keys and bucket 0's node 0
}

// A stored bucket head of 0 can mean an empty bucket or node 0, and the lookup does not tell them
// apart. In bucket 0 it starts at node 0 and compares the key as usual, so hash 0 matches once the
// node has a program, while 0x1000 reaches the same node and is rejected by its hash.
TEST_F(ShaderFileSystemTest, BucketZeroAlwaysStartsAtNodeZero) {
    std::vector<u8> bytes = writeCompiledShaderPackage(compiledSpecWithDeclaration(kSamplePackageVersion));
    // Give node 0 a program: a hash of 0 now finds it though bucket 0's head is stored as 0.
    setLe32(bytes, spkgNode(0) + 12, 1);
    rShaderPackage compiled;
    ASSERT_TRUE(loadShaderFile(compiled, bytes));
    EXPECT_EQ(compiled.findProgram(0), compiled.getProgram(1));
    EXPECT_EQ(compiled.findRecord(0, 0), compiled.getProgram(1));
    EXPECT_EQ(compiled.findProgram(0x1000), nullptr);
    EXPECT_EQ(compiled.findProgram(kKeyOther), compiled.getProgram(1));
}

TEST_F(ShaderFileSystemTest, UnloadReleasesTheShadersAndDeclarationsItMade) {
    rShaderPackage compiled;
    ASSERT_TRUE(loadShaderFile(
        compiled, writeCompiledShaderPackage(compiledSpecWithDeclaration(kSamplePackageVersion))));
    // The test takes a reference of its own on each object before the unload, so the pointers stay
    // valid afterwards. A release that then returns 0 proves the package gave up all of its
    // references.
    port::gpu::Object* made[] = {compiled.getVertexShader(0), compiled.getPixelShader(0),
                                 compiled.getDeclaration(0)};
    for (port::gpu::Object* object : made) {
        ASSERT_NE(object, nullptr);
        object->addRef();
    }
    compiled.unload();
    EXPECT_FALSE(compiled.hasData());
    EXPECT_EQ(compiled.findProgram(kKeyFirst), nullptr);
    EXPECT_EQ(compiled.getShaderNum(), 0u);
    // Only the test's own reference is left.
    for (port::gpu::Object* object : made)
        EXPECT_EQ(object->release(), 0u);
}

// As for the shader package, each case damages a copy of a good file. Cases with a reason are
// checked a second time by handing the split pieces to the validator, which shows that the
// intended check refused them.
TEST_F(ShaderFileSystemTest, RefusesCompiledPackagesThatBreakTheirLayout) {
    const std::vector<u8> good =
        writeCompiledShaderPackage(compiledSpecWithDeclaration(kSamplePackageVersion));
    const u32 t = 36;
    // The numbers are chosen to cross a bound. Two thousand records need 16412 + 2000 * 36 = 88412
    // bytes, far more than the 16664 of the table block. Seven nodes end at 16568 + 7 * 16 =
    // 16680, just 16 bytes too far. Index cases use the count itself, the first value not allowed.
    const SpkgCorruption cases[] = {
        {"another package version word", nullptr, [](auto& b) { setLe32(b, 4, kSamplePackageVersion + 1); }},
        {"one byte too long", nullptr, [](auto& b) { b.push_back(0); }},
        {"one byte short", nullptr, [](auto& b) { b.pop_back(); }},
        {"magic", nullptr, [](auto& b) { b[0] = 'X'; }},
        {"header size", nullptr, [](auto& b) { setLe16(b, 8, 40); }},
        {"table end inside the buckets", nullptr,
         [](auto& b) {
             // Length, table end and body size are changed together, 136, 136 and 0, so that they
             // still agree with each other. What remains wrong is a table block of 100 bytes, too
             // short for its bucket heads.
             b.resize(36 + 100);
             setLe32(b, 32, 136);
             setLe32(b, 28, 0);
         }},
        {"records past the table block", "the table block is shorter than its buckets and program records",
         [](auto& b) { setLe16(b, 10, 2000); }},
        {"bucket head past the nodes", "a bucket head is not below the node count",
         [t](auto& b) { setLe32(b, t + 28 + 4 * 0x700, 6); }},
        {"chain loops", "a node is in two chains or a chain loops",
         [](auto& b) { setLe32(b, spkgNode(4) + 8, 1); }},
        {"node in two chains", "a node is in two chains or a chain loops",
         [t](auto& b) { setLe32(b, t + 28 + 4 * 0x700, 3); }},
        {"next past the nodes", "a node's next index is not below the node count",
         [](auto& b) { setLe32(b, spkgNode(5) + 8, 6); }},
        {"record past the programs", "a node's program record is not below the program count",
         [](auto& b) { setLe32(b, spkgNode(5) + 12, 2); }},
        {"node array past the table block", "a table leaves the table block",
         [](auto& b) { setLe32(b, 20, 7); }},
        {"table offset not aligned", "a table leaves the table block",
         [t](auto& b) { setLe32(b, t + 12, kSpkgVertexShaders + 2); }},
        {"binding words past the table block", "a program's binding words leave the table block",
         [t](auto& b) { setLe32(b, t + 16412 + 4, 0x40000000); }},
        {"referenced objects past the table block", "a program's referenced objects leave the table block",
         [t](auto& b) { setLe32(b, t + 16412 + 36 + 32, 0x10000); }},
        {"vertex-shader index past its table",
         "a program's shader or declaration index is not below its table's count",
         [t](auto& b) { setLe32(b, t + 16412 + 16, 2); }},
        {"declaration index past its table",
         "a program's shader or declaration index is not below its table's count",
         [t](auto& b) { setLe32(b, t + 16412 + 36 + 24, 1); }},
        {"code offset past the body", "a shader's code is not a whole blob inside the body",
         [t](auto& b) { setLe32(b, t + kSpkgPixelShaders + 8, 0x100000); }},
        {"code that is not a blob", "a shader's code is not a whole blob inside the body",
         [](auto& b) { b[kSpkgTableEnd] ^= 0xFF; }},
    };
    {
        rShaderPackage control;
        ASSERT_TRUE(loadShaderFile(control, good));
    }
    for (const SpkgCorruption& c : cases) {
        std::vector<u8> bytes = good;
        c.apply(bytes);
        rShaderPackage compiled;
        EXPECT_FALSE(loadShaderFile(compiled, bytes)) << c.what;
        EXPECT_FALSE(compiled.hasData()) << c.what;
        if (c.reason) {
            const SpkgParts parts = splitCompiled(bytes);
            EXPECT_STREQ(rShaderPackage::validate(parts.header, parts.table.data(),
                                                  reinterpret_cast<const u8*>(parts.body.data())),
                         c.reason)
                << c.what;
        }
    }
}

// With no shader system there is no package version to compare with, and the test expects version
// 0 to load and the sample's version to be refused. The last load goes back to version 0, so its
// refusal comes from the declaration and not from the version.
TEST(CompiledShaderPackageFile, WithoutAShaderSystemOnlyVersionZeroWithoutDeclarationsLoads) {
    ASSERT_EQ(sShader2::spInstance, nullptr);
    SpkgPackageSpec empty;
    rShaderPackage compiled;
    EXPECT_TRUE(loadShaderFile(compiled, writeCompiledShaderPackage(empty)));
    EXPECT_EQ(compiled.findProgram(0), nullptr);
    empty.packageVersion = kSamplePackageVersion;
    EXPECT_FALSE(loadShaderFile(compiled, writeCompiledShaderPackage(empty)));
    // Declarations are made from the package's vertex formats.
    EXPECT_FALSE(loadShaderFile(compiled, writeCompiledShaderPackage(compiledSpecWithDeclaration(0))));
}

TEST(ShaderCacheFile, RefusedWithoutAShaderSystem) {
    ASSERT_EQ(sShader2::spInstance, nullptr);
    ShaderCacheSpec spec;
    spec.keyRecord = writeShaderKeyRecord(ShaderKeyRecordSpec{});
    rShaderCache cache;
    EXPECT_FALSE(loadShaderFile(cache, writeShaderCache(spec)));
}

// ---- Shader caches ----

namespace {

// A cache of the main technique's pass under the sample package: the vertex format, two
// parameters (gLights set to 7, CBScreen's values after the record), the vertex and pixel code of
// the sample compiled package, its key and digest from the shader system.
ShaderCacheSpec sampleCacheSpec(const sShader2& shaders) {
    // Builds the cache in dependency order: first the key record, whose key the shader system
    // computes, then the header's hash and CRC copied from it, and last the digest, which is
    // computed from the finished record. Changing the record after this would leave the key and
    // digest stale.
    ShaderCacheSpec cache;
    const u32 formats[4] = {makeShaderHandle("VFPosition", kPositionFormat), 0, 0, 0};
    // The value of a constant-buffer parameter is a byte offset from the start of the record to
    // the buffer's values. They are placed right after the record, at 56 + 8 * 2 = 72.
    const u32 recordBytes = 56 + 8 * 2;
    cache.keyRecord =
        shaders.buildKeyRecord(makeShaderHandle("TMain", kMainTechnique), 0, formats, 0x0000000D,
                               {{makeShaderHandle("gLights", kLightsValue), 7},
                                {makeShaderHandle("CBScreen", kScreenBuffer), recordBytes}});
    // The record comes back empty when the technique or pass does not resolve. The spec is then
    // returned incomplete, and the caller has to check it before use.
    if (cache.keyRecord.size() != recordBytes)
        return cache;
    cache.hash = le32(cache.keyRecord, 0);
    cache.crc = le32(cache.keyRecord, 4);
    std::memcpy(cache.vertexFormats, formats, sizeof formats);
    // CBScreen is 6 words long, so 24 bytes follow the record. A shorter block would let the
    // buffer's values run into the code or past the end of the file.
    cache.recordData.assign(6 * 4, 0x11);
    const SpkgPackageSpec compiled = sampleCompiledSpec();
    cache.code[0] = compiled.vertexShaders[0];
    cache.code[1] = compiled.pixelShaders[0];
    shaders.computeDependencyDigest(cache.keyRecord.data(), recordBytes, cache.digest,
                                    sShader2::currentPlatform());
    return cache;
}

struct SchCorruption {
    const char* what;
    const char* reason;
    std::function<void(std::vector<u8>&)> apply;
};

// File offset of the key record. The 20-byte digest at 116 comes right before it: 116 + 20 = 136.
constexpr u32 kSchRecord = 136;

// A shader system over the sample package changed by `change`.
std::unique_ptr<sShader2> shadersOver(const std::function<void(MfxPackageSpec&)>& change) {
    // Returns null when the changed package does not load, and then deletes it, because no shader
    // system has taken over its reference. Any earlier system must be gone first, as there is one
    // instance at a time.
    MfxPackageSpec spec = samplePackageSpec();
    change(spec);
    auto* package = new rShader2;
    if (!loadShaderFile(*package, writeShaderPackage(spec))) {
        delete package;
        return nullptr;
    }
    return std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
}

} // namespace

TEST_F(ShaderFileSystemTest, CacheLoadsWithItsHandlesResolvedAgainstThePackage) {
    const ShaderCacheSpec spec = sampleCacheSpec(*mShaders);
    ASSERT_FALSE(spec.keyRecord.empty());
    std::vector<u8> bytes = writeShaderCache(spec);
    // Stale indices in the stored handles: each still resolves by its name hash.
    const u32 technique = le32(bytes, kSchRecord + 16);
    // Replaces the index in the low 12 bits and keeps the name hash above it, as if the package's
    // objects had been reordered since the cache was written.
    setLe32(bytes, kSchRecord + 16, (technique & ~0xFFFu) | 0xABC);
    setLe32(bytes, 20, (le32(bytes, 20) & ~0xFFFu) | 0x123);
    rShaderCache cache;
    EXPECT_EQ(cache.mAttr, 16u);
    ASSERT_TRUE(loadShaderFile(cache, bytes));
    EXPECT_STREQ(cache.getExt(), "sch");
    EXPECT_EQ(cache.keyHash(), spec.hash);
    EXPECT_EQ(cache.keyCrc(), spec.crc);
    EXPECT_EQ(cache.vertexFormats()[0], makeShaderHandle("VFPosition", kPositionFormat));
    EXPECT_EQ(cache.vertexFormats()[1], 0u);
    // The loaded record holds the original technique handle again, although the file stored index
    // 0xABC. Loading therefore writes the resolved handles back into the record, so later code can
    // use their indices directly.
    EXPECT_EQ(le32(std::vector<u8>(cache.record(), cache.record() + 20), 16), technique);
    EXPECT_EQ(cache.recordSize(), 72u);
    const rShaderCache::Code vertex = cache.code(0);
    EXPECT_EQ(vertex.mFirst, 0xFFFE0300u);
    EXPECT_EQ(vertex.mKey, 0x51u);
    ASSERT_EQ(vertex.mWords, spec.code[0].code.size());
    EXPECT_EQ(std::vector<u32>(vertex.mpCode, vertex.mpCode + vertex.mWords), spec.code[0].code);
    EXPECT_EQ(cache.code(1).mKey, 0x61u);
    EXPECT_EQ(cache.code(2).mpCode, nullptr);
    cache.unload();
    EXPECT_FALSE(cache.hasData());
}

// Every case is refused by both the load and a direct check, with its own reason. The later cases
// rely on the earlier checks passing: the digest case changes one bit of the digest and leaves the
// key intact, and the key case leaves all handles resolvable.
TEST_F(ShaderFileSystemTest, RefusesCachesThatLeaveTheirBlockOrNoLongerMatchThePackage) {
    const std::vector<u8> good = writeShaderCache(sampleCacheSpec(*mShaders));
    const u32 r = kSchRecord;
    const u32 lights = r + 48;     // the gLights parameter
    const u32 screen = r + 48 + 8; // the CBScreen parameter
    const SchCorruption cases[] = {
        {"magic", "not a shader cache of version 0x4035", [](auto& b) { b[1] = 'X'; }},
        {"version", "not a shader cache of version 0x4035", [](auto& b) { setLe16(b, 4, 0x4034); }},
        {"header word", "not a shader cache of version 0x4035", [](auto& b) { setLe16(b, 6, 32); }},
        {"too short for a record", "shorter than its header and a key record",
         [](auto& b) { b.resize(150); }},
        {"code offset past the file", "a code entry is not a whole blob inside the file",
         [](auto& b) { setLe32(b, 64, static_cast<u32>(b.size())); }},
        {"absent code's offset past the file", "a code entry is not a whole blob inside the file",
         [](auto& b) { setLe32(b, 76, static_cast<u32>(b.size()) + 4); }},
        {"record kind", "the key record is not a record of its parameters inside the file",
         [r](auto& b) { setLe32(b, r + 8, 8); }},
        {"record size", "the key record is not a record of its parameters inside the file",
         [r](auto& b) { setLe32(b, r + 12, 64); }},
        {"parameter count past the file", "the key record is not a record of its parameters inside the file",
         [r](auto& b) {
             // The size word is raised together with the parameter count, to 56 + 8 * 0x4000 =
             // 131128, so the two still agree. The refusal then has to come from the record
             // running past the end of the file.
             setLe16(b, r + 46, 0x4000);
             setLe32(b, r + 12, 56 + 8 * 0x4000);
         }},
        {"technique of another name", "the technique no longer resolves",
         [r](auto& b) { setLe32(b, r + 16, makeShaderHandle("TGone", kMainTechnique)); }},
        {"vertex format of another name", "a vertex format no longer resolves",
         [r](auto& b) { setLe32(b, r + 24, makeShaderHandle("VFGone", 1)); }},
        {"parameter of another name", "a parameter no longer resolves",
         [lights](auto& b) { setLe32(b, lights, makeShaderHandle("gGone", kLightsValue)); }},
        {"parameter of a kind a record cannot hold", "a parameter of a kind the record cannot hold",
         [lights](auto& b) { setLe32(b, lights, makeShaderHandle("TMain", kMainTechnique)); }},
        {"constant-buffer values past the file", "a constant buffer's values leave the file",
         [screen](auto& b) { setLe32(b, screen + 4, static_cast<u32>(b.size())); }},
        {"stored key changed", "the key no longer verifies", [r](auto& b) { b[r] ^= 1; }},
        {"stale digest", "the digest differs", [](auto& b) { b[116 + 19] ^= 0x80; }},
    };
    {
        rShaderCache control;
        ASSERT_TRUE(loadShaderFile(control, good));
    }
    for (const SchCorruption& c : cases) {
        std::vector<u8> bytes = good;
        c.apply(bytes);
        rShaderCache cache;
        EXPECT_FALSE(loadShaderFile(cache, bytes)) << c.what;
        EXPECT_FALSE(cache.hasData()) << c.what;
        EXPECT_STREQ(rShaderCache::check(bytes.data(), static_cast<u32>(bytes.size()), *mShaders), c.reason)
            << c.what;
    }
}

TEST_F(ShaderFileSystemTest, CacheFollowsThePackageOnlyWhereItsProgramDepends) {
    const std::vector<u8> bytes = writeShaderCache(sampleCacheSpec(*mShaders));
    // The cache bytes are made under the unchanged package and its system is dropped before the
    // loop. Each round then builds a system over its own changed package and destroys it at the
    // end of the round.
    mShaders.reset();
    struct PackageChange {
        const char* what;
        std::function<void(MfxPackageSpec&)> change;
        const char* reason;
    };
    const PackageChange changes[] = {
        {"an unrelated object changed and one added",
         [](MfxPackageSpec& p) {
             // The spec's list has no entry for index 0, so object i of the package is element i -
             // 1. The extra object is appended, which leaves all existing indices as they were.
             p.objects[kPointSampler - 1].identity = 0xDEAD;
             MfxObjectSpec extra;
             extra.kind = ShaderObjectKind::kValue;
             extra.name = "gAddedLater";
             p.objects.push_back(extra);
         },
         nullptr},
        {"the record's parameter removed",
         [](MfxPackageSpec& p) { p.objects[kLightsValue - 1].name = "gLightsRenamed"; },
         "a parameter no longer resolves"},
        {"the pass's vertex function changed",
         [](MfxPackageSpec& p) { p.objects[kMainFunction - 1].identity ^= 1; }, "the digest differs"},
        {"a dependency of the vertex function changed",
         [](MfxPackageSpec& p) { p.objects[kLightStructure - 1].identity ^= 1; }, "the digest differs"},
    };
    for (const PackageChange& c : changes) {
        std::unique_ptr<sShader2> shaders = shadersOver(c.change);
        ASSERT_NE(shaders, nullptr) << c.what;
        rShaderCache cache;
        EXPECT_EQ(loadShaderFile(cache, bytes), c.reason == nullptr) << c.what;
        // The shared bytes are const and used again in the next round, so the check works on a
        // copy.
        std::vector<u8> copy = bytes;
        EXPECT_STREQ(rShaderCache::check(copy.data(), static_cast<u32>(copy.size()), *shaders), c.reason)
            << c.what;
    }
}

TEST(ShaderCacheFile, WritersLayOutTheRecordAndTheFile) {
    ShaderKeyRecordSpec record;
    record.hash = 0x01020304;
    record.crc = 0x05060708;
    record.technique = 0xA583BA66;
    record.vertexFormats[1] = 0x30D3B007;
    record.extra = 0xD;
    record.pass = 3;
    record.params = {{0x11111001, 7}};
    const std::vector<u8> bytes = writeShaderKeyRecord(record);
    ASSERT_EQ(bytes.size(), 64u); // 56 + 8
    // Word 11 packs two halves, the pass at byte 44 and the parameter count at byte 46. The single
    // parameter takes words 12 and 13, and two zero words close the record, which is why its size
    // is 56 and not 48 plus 8 per parameter.
    const u32 words[] = {0x01020304, 0x05060708,      9,          64, 0xA583BA66, 0, 0x30D3B007, 0, 0, 0xD,
                         0,          3u | (1u << 16), 0x11111001, 7,  0,          0};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(le32(bytes, 4 * i), words[i]) << i;

    ShaderCacheSpec cache;
    cache.hash = 0xAB;
    cache.crc = 0xCD;
    cache.keyRecord = bytes;
    cache.code[1] = {0xFFFF0300, 0x61, {1, 2, 3}};
    cache.digest[0] = 0xEE;
    const std::vector<u8> file = writeShaderCache(cache);
    // The 136 bytes before the record, the 64-byte record and three code words. No constant-buffer
    // values are given, so the code starts straight after the record at 136 + 64 = 200, and the
    // word read at 200 + 8 is its third.
    ASSERT_EQ(file.size(), 136u + 64 + 12);
    EXPECT_EQ(le32(file, 0), 0x00484353u);
    EXPECT_EQ(le32(file, 4), 0x4035u | (36u << 16));
    EXPECT_EQ(le32(file, 8), 0xABu);
    EXPECT_EQ(le32(file, 12), 0xCDu);
    EXPECT_EQ(le32(file, 56), 0xFFFF0300u);
    EXPECT_EQ(le32(file, 60), 0x61u);
    EXPECT_EQ(le32(file, 64), 200u); // the code follows the record
    EXPECT_EQ(le32(file, 52), 0u);   // no vertex code
    EXPECT_EQ(file[116], 0xEE);
    EXPECT_EQ(le32(file, 200 + 8), 3u);
}
