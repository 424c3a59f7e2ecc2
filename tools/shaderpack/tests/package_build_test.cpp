#include "tools/shaderpack/package_build.h"

#include "engine/core/classes/object.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/shader/shader_file.h"
#include "tools/shaderpack/name_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

using shaderpack::PackageTable;

// A technique over a vertex and a pixel function, a buffer, a sampler and a texture.
constexpr const char* kSmallTable = "package version=0x2A\n"
                                    "1 layout Quad 0xABEE5001 elements=Position:1:2:0,Color:10:4:8\n"
                                    "2 cbuffer CBFilter members=gRect:1,gOffsets:5,gWeights:2\n"
                                    "3 sampler Linear desc=0x00029207\n"
                                    "4 blend Opaque desc=0x200,1,0x0F0F0F0F\n"
                                    "5 raster Solid desc=1\n"
                                    "6 depth Off\n"
                                    "7 value Source hash=0AF34\n"
                                    "8 function Program\n"
                                    "9 function Vs stage=vertex\n"
                                    "10 function Ps stage=pixel routine=test outputs=2 "
                                    "refs=CBFilter,Program samplers=Linear:Source link=Vs\n"
                                    "11 technique Filter 0x316AD00B passes=2 vs=Vs ps=Ps state=4,5,6\n";

// Each test gets a fresh package built from kSmallTable. The table stays beside it because the
// expected names come out of the naming step and so are read from there, not written as literals.
class PackageFromTable : public ::testing::Test {
protected:
    void SetUp() override {
        const shaderpack::NameSuffixFinder finder;
        std::string error;
        // Naming needs the parsed lines, so it runs second, and && skips it when parsing fails;
        // either way `error` is shown. A fatal failure here makes gtest skip the test body but
        // still call TearDown.
        ASSERT_TRUE(shaderpack::parsePackageTable(kSmallTable, "t", mTable, error) &&
                    shaderpack::nameObjects(mTable, finder, "t", error))
            << error;
        mBytes = writeShaderPackage(shaderpack::makePackageSpec(mTable));
        DvMemoryStream stream(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable);
        mPackage = std::make_unique<rShader2>();
        ASSERT_TRUE(mPackage->load(&stream));
    }
    void TearDown() override {
        // Null when SetUp stopped before the package was made.
        if (mPackage)
            mPackage->unload();
    }
    // Turns a table index into a position: line(1) is objects[0]. For 0 the subtraction wraps to
    // 0xFFFFFFFF and at() throws.
    const shaderpack::TableObject& line(u32 index) const { return mTable.objects.at(index - 1); }

    PackageTable mTable;
    std::vector<u8> mBytes;
    std::unique_ptr<rShader2> mPackage;
};

TEST_F(PackageFromTable, ObjectsStandAtTheirIndicesUnderTheirNames) {
    EXPECT_EQ(mPackage->getPackageVersion(), 0x2Au);
    // Eleven lines and the object at index 0, which has no line.
    ASSERT_EQ(mPackage->getObjectNum(), 12u);
    // Kind numbers in line order, so object i is compared with kinds[i - 1]: layout 9, cbuffer 0,
    // sampler 3, blend 4, raster 6, depth 5, value 1, function 2, technique 7.
    const u32 kinds[] = {9, 0, 3, 4, 6, 5, 1, 2, 2, 2, 7};
    for (u32 i = 1; i < 12; ++i) {
        EXPECT_EQ(mPackage->getObject(i).kind(), kinds[i - 1]) << i;
        EXPECT_STREQ(mPackage->getObject(i).name(), line(i).name.c_str()) << i;
    }
    // The Filter line gives handle 0x316AD00B: index 0x00B is 11, and the name found for it must
    // hash to 0x316AD.
    EXPECT_EQ(crc32Update(mPackage->getObject(11).name(), 0xFFFFFFFFu) & 0xFFFFFu, 0x316ADu);
}

TEST_F(PackageFromTable, TechniquePassesNameTheirFunctionsAndStates) {
    const MfxObject technique = mPackage->getObject(11);
    ASSERT_EQ(technique.passCount(), 2u);
    // Neither pass has settings of its own here, so both must repeat the line's functions and
    // states.
    for (u32 p = 0; p < 2; ++p) {
        const MfxPass pass = technique.pass(p);
        EXPECT_EQ(pass.vertexFunction(), (shaderpack::nameHash(line(9).name) << 12) | 9u);
        EXPECT_EQ(pass.pixelFunction(), (shaderpack::nameHash(line(10).name) << 12) | 10u);
        // state=4,5,6 is read as blend, rasterizer, depth-stencil.
        EXPECT_EQ(pass.blendIndex(), 4u);
        EXPECT_EQ(pass.rasterizerIndex(), 5u);
        EXPECT_EQ(pass.depthStencilIndex(), 6u);
    }
}

// Pass 1 has a blend of its own, pass 2 a blend and a depth-stencil state of its own.
TEST(PackageFromTableText, APassWithStatesOfItsOwnKeepsTheTechniquesOtherStates) {
    // Index 14 stands before 13 in the text, which the parser must accept; the technique is then
    // fetched by its index.
    const std::string text = std::string(kSmallTable) +
                             "12 blend Add desc=0x00020202,0x0100,0x0F0F0F0F\n"
                             "14 depth Write desc=0x0000000F\n"
                             "13 technique Sprites passes=4 vs=Vs ps=Ps state=4,5,6 "
                             "pass1=Vs:Ps:12 pass2=Vs:Ps:4:14\n";
    const shaderpack::NameSuffixFinder finder;
    PackageTable table;
    std::string error;
    ASSERT_TRUE(shaderpack::parsePackageTable(text, "t", table, error) &&
                shaderpack::nameObjects(table, finder, "t", error))
        << error;
    std::vector<u8> bytes = writeShaderPackage(shaderpack::makePackageSpec(table));
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rShader2 package;
    ASSERT_TRUE(package.load(&stream));
    const MfxObject technique = package.getObject(13);
    ASSERT_EQ(technique.passCount(), 4u);
    // One entry a pass: 0 and 3 keep state=4,5,6, pass 1 changes the blend to 12 alone, and pass 2
    // repeats blend 4 because the blend comes before the depth-stencil state 14 in its list.
    const u32 blends[4] = {4, 12, 4, 4};
    const u32 depths[4] = {6, 6, 14, 6};
    for (u32 p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(technique.pass(p).blendIndex(), blends[p]);
        EXPECT_EQ(technique.pass(p).rasterizerIndex(), 5u);
        EXPECT_EQ(technique.pass(p).depthStencilIndex(), depths[p]);
    }
    package.unload();
}

TEST_F(PackageFromTable, FunctionsListFunctionsFirstAndCarryTheirLink) {
    const MfxObject ps = mPackage->getObject(10);
    ASSERT_EQ(ps.referenceCount(), 2u);
    EXPECT_EQ(ps.reference(0), 8u); // the function, though the line names the buffer first
    EXPECT_EQ(ps.reference(1), 2u);
    ASSERT_EQ(ps.dependencyCount(), 2u);
    const MfxDescriptor inlineDescriptor = ps.inlineDescriptor();
    // link=Vs comes through as one string child whose default is the text given on the line.
    ASSERT_EQ(inlineDescriptor.childCount(), 1u);
    EXPECT_STREQ(inlineDescriptor.child(0).name(), "ReferenceFunction");
    EXPECT_TRUE(inlineDescriptor.child(0).isString());
    EXPECT_STREQ(inlineDescriptor.child(0).defaultString(0), "Vs");
}

TEST_F(PackageFromTable, BuffersStatesAndFormatsKeepTheirLayout) {
    const MfxObject buffer = mPackage->getObject(2);
    ASSERT_EQ(buffer.memberCount(), 3u);
    // float4 registers one after another: 0, 4 and 24 words in.
    EXPECT_EQ(buffer.member(0).start(), 0u);
    EXPECT_EQ(buffer.member(1).start(), 4u);
    // One register is four words, so gWeights starts at 4 * (1 + 5) = 24 and its two registers
    // take 8.
    EXPECT_EQ(buffer.member(2).start(), 24u);
    EXPECT_EQ(buffer.member(2).sizeWords(), 8u);
    u32 blend = 0;
    // The description is copied out as raw bytes and its first word compared, which is the first
    // number of desc=0x200,1,0x0F0F0F0F.
    std::memcpy(&blend, mPackage->getObject(4).stateDescription(), 4);
    EXPECT_EQ(blend, 0x200u);
    const MfxObject format = mPackage->getObject(1);
    ASSERT_EQ(format.vertexElementCount(), 2u);
    EXPECT_STREQ(format.vertexElementName(1), "Color");
    // Two elements of two words; the packed word is the second of each, hence words[1] and
    // words[3].
    u32 words[4];
    std::memcpy(words, format.vertexElements(), sizeof(words));
    // Type bits 6-10, components 11-17, source 18-21, offset 22-30.
    EXPECT_EQ(words[1], (1u << 6) | (2u << 11) | (0u << 18) | (0u << 22));
    // Color:10:4:8 gives 0x280 + 0x2000 + 0x80000 + 0x2000000 = 0x02082280.
    EXPECT_EQ(words[3], (10u << 6) | (4u << 11) | (2u << 18) | (8u << 22));
}

TEST_F(PackageFromTable, PixelBlobsTableTheBufferMembersAndSamplers) {
    // The last argument holds an encode mode in four bits a target, lowest first: 0xD5 is 5 for
    // target 0 and 13 for target 1.
    const port::gpu::ShaderBlobDesc blob = shaderpack::makeProgramBlob(mTable, line(10), 0xD5);
    EXPECT_EQ(blob.stage, port::gpu::kPixelStage);
    EXPECT_EQ(blob.routineId, port::gpu::kConstantColorRoutineId);
    // Three members of CBFilter and one sampler; Program is a reference too but adds no constant.
    ASSERT_EQ(blob.constants.size(), 4u);
    EXPECT_EQ(blob.constants[0].name, "gRect");
    EXPECT_EQ(blob.constants[1].registerIndex, 1u);
    EXPECT_EQ(blob.constants[1].registerCount, 5u);
    // gRect takes register 0 and gOffsets 1 to 5, so gWeights starts at 6.
    EXPECT_EQ(blob.constants[2].registerIndex, 6u);
    // Sampler and texture name together: with the sampler's alone, pairs such as S:Source and
    // S:Map would collide.
    EXPECT_EQ(blob.constants[3].name, line(3).name + "__" + line(7).name);
    EXPECT_EQ(blob.constants[3].registerSet, port::gpu::ShaderRegisterSet::Sampler);
    ASSERT_EQ(blob.outputs.size(), 2u);
    EXPECT_EQ(blob.outputs[1].index, 1u);
    // Encode 5 for target 0, none (13) for target 1, then the sampler's decode.
    EXPECT_EQ(blob.variantWords, (std::vector<u32>{5, 0, 0}));
    const std::vector<u32> words = port::gpu::writeShaderBlob(blob);
    port::gpu::ShaderBlobDesc back;
    EXPECT_TRUE(port::gpu::readShaderBlob(words.data(), static_cast<u32>(words.size()), back));

    const port::gpu::ShaderBlobDesc vertex = shaderpack::makeProgramBlob(mTable, line(9), 0xD5);
    EXPECT_EQ(vertex.stage, port::gpu::kVertexStage);
    // The Vs line has no routine= and so gets the null routine.
    EXPECT_EQ(vertex.routineId, port::gpu::kNullRoutineId);
    EXPECT_TRUE(vertex.outputs.empty());
}

TEST(UtilityRoutineRows, BlobsBindTheNamedRoutinesAndOptionsSwapThePixelOne) {
    constexpr const char* kTable = "package version=1\n"
                                   "1 function CopyOutput\n"
                                   "2 function CopyOutputGamma routine=copygamma\n"
                                   "3 function Vs stage=vertex routine=screenquad\n"
                                   "4 function Ps stage=pixel routine=copy refs=CopyOutput\n";
    PackageTable table;
    std::string error;
    ASSERT_TRUE(shaderpack::parsePackageTable(kTable, "t", table, error)) << error;
    // No naming step ran, so these blobs are made from the parsed table alone.
    const port::gpu::ShaderBlobDesc vertex = shaderpack::makeProgramBlob(table, table.objects.at(2), 0);
    EXPECT_EQ(vertex.routineId, port::gpu::kScreenQuadRoutineId);
    // The position and the two registers the routine hands on.
    EXPECT_EQ(vertex.outputs.size(), port::gpu::kScreenQuadOutputs);
    EXPECT_EQ(shaderpack::makeProgramBlob(table, table.objects.at(3), 0).routineId,
              port::gpu::kCopyRoutineId);
    // The routine argument overrides the function's own: Ps says copy, and the option's copygamma
    // wins.
    EXPECT_EQ(
        shaderpack::makeProgramBlob(table, table.objects.at(3), 0, table.objects.at(1).routine).routineId,
        port::gpu::kCopyGammaRoutineId);
    PackageTable refused;
    // An unknown routine word fails at parsing, before a blob is made.
    EXPECT_FALSE(shaderpack::parsePackageTable("package version=1\n1 function Ps stage=pixel routine=blur\n",
                                               "t", refused, error));
}

// A routine written as its id goes into the blob as it stands, registered or not; an id of 0 or one
// that is not a number is refused.
TEST(UtilityRoutineRows, ARoutineIdInHexGoesIntoTheBlobAsItStands) {
    constexpr const char* kTable = "package version=1\n"
                                   "1 function Vs stage=vertex routine=0x47500001\n"
                                   "2 function Ps stage=pixel routine=0x5554000B\n";
    PackageTable table;
    std::string error;
    ASSERT_TRUE(shaderpack::parsePackageTable(kTable, "t", table, error)) << error;
    EXPECT_EQ(shaderpack::makeProgramBlob(table, table.objects.at(0), 0).routineId, 0x47500001u);
    EXPECT_EQ(shaderpack::makeProgramBlob(table, table.objects.at(1), 0).routineId,
              port::gpu::kTexturedLineRoutineId);
    // In turn: zero, no digits, letters that are not hex, and nine digits, which pass 32 bits.
    for (const char* routine : {"0x0", "0x", "0xZZ", "0x123456789"}) {
        SCOPED_TRACE(routine);
        PackageTable refused;
        const std::string text =
            std::string("package version=1\n1 function Ps stage=pixel routine=") + routine + "\n";
        EXPECT_FALSE(shaderpack::parsePackageTable(text, "t", refused, error));
        EXPECT_NE(error.find("routine id"), std::string::npos) << error;
    }
}

} // namespace

namespace {

TEST(ProgramRows, OptionsAddTheirConstantsSamplersAndWordsAndTexturesTheirDecodeWords) {
    constexpr const char* kTable =
        "package version=1\n"
        "1 cbuffer CbA members=gA:2\n"
        "2 cbuffer CbB members=gB:1 defaults=1,0.5\n"
        "3 value Source\n"
        "4 value Map\n"
        "5 sampler S\n"
        "6 function Program\n"
        "7 function Mapped routine=colorcorrect word=1,9 refs=CbB,Map samplers=S:Map\n"
        "8 function Ps stage=pixel refs=CbA,Program,Source invsize=Source "
        "samplers=S:Source\n";
    PackageTable table;
    std::string error;
    const shaderpack::NameSuffixFinder finder;
    ASSERT_TRUE(shaderpack::parsePackageTable(kTable, "t", table, error) &&
                shaderpack::nameObjects(table, finder, "t", error))
        << error;
    const shaderpack::TableObject& ps = table.objects.at(7);
    const shaderpack::TableObject& option = table.objects.at(6);
    // The option arrives twice: its routine replaces the function's, and the object itself adds
    // its buffer, sampler and words. The decodes are given by texture name.
    const port::gpu::ShaderBlobDesc blob = shaderpack::makeProgramBlob(
        table, ps, 5, option.routine, {&option}, {{"Source", 0x80}, {"Map", 0x0A}});
    EXPECT_EQ(blob.routineId, port::gpu::kColorCorrectRoutineId);
    // The function's members, then the option's, then the inverse size; samplers in the same order.
    using port::gpu::ShaderRegisterSet;
    // Registers run on across the sources: gA takes 0 and 1, gB 2, and the inverse size of Source
    // 3.
    const std::vector<std::pair<std::string, u32>> want = {
        {"gA", 0}, {"gB", 2}, {"__" + table.objects.at(2).name + "__invsize", 3}};
    for (u32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(blob.constants.at(i).name, want[i].first);
        EXPECT_EQ(blob.constants.at(i).registerIndex, want[i].second);
        EXPECT_EQ(blob.constants.at(i).registerSet, ShaderRegisterSet::Float4);
    }
    EXPECT_EQ(blob.constants.at(3).registerSet, ShaderRegisterSet::Sampler);
    // Samplers count their registers apart from the float4 ones: S:Source comes first, so S:Map is
    // 1.
    EXPECT_EQ(blob.constants.at(4).registerIndex, 1u);
    // Encode mode of the output, decode words of the two samplers, the option's words.
    EXPECT_EQ(blob.variantWords, (std::vector<u32>{5, 0x80, 0x0A, 1, 9}));
    // The buffer's default data: the floats given, zeros after them.
    const MfxPackageSpec spec = shaderpack::makePackageSpec(table);
    // gB is one float4, so four words, though the line gives just two defaults.
    ASSERT_EQ(spec.objects.at(1).bufferData.size(), 4u);
    EXPECT_EQ(spec.objects.at(1).bufferData[0], std::bit_cast<u32>(1.0f));
    EXPECT_EQ(spec.objects.at(1).bufferData[1], std::bit_cast<u32>(0.5f));
    EXPECT_EQ(spec.objects.at(1).bufferData[3], 0u);
}

TEST(ProgramRows, AVertexOptionSwapsTheVertexRoutineAndAddsItsConstantsAfterTheFunctions) {
    constexpr const char* kTable = "package version=1\n"
                                   "1 cbuffer CbView members=gViewProjection:4,gInverseView:4\n"
                                   "2 cbuffer CbTexel members=gPrimTexelScale:1\n"
                                   "3 function Input\n"
                                   "4 function Corners routine=billboardvertex refs=CbTexel\n"
                                   "5 function Vs stage=vertex routine=batchvertex refs=CbView,Input\n";
    PackageTable table;
    std::string error;
    const shaderpack::NameSuffixFinder finder;
    ASSERT_TRUE(shaderpack::parsePackageTable(kTable, "t", table, error) &&
                shaderpack::nameObjects(table, finder, "t", error))
        << error;
    const shaderpack::TableObject& option = table.objects.at(3);
    // Built without the option first, to show that the option alone brings the new routine and the
    // third constant.
    const port::gpu::ShaderBlobDesc plain = shaderpack::makeProgramBlob(table, table.objects.at(4), 0);
    EXPECT_EQ(plain.routineId, port::gpu::kBatchVertexRoutineId);
    EXPECT_EQ(plain.constants.size(), 2u);
    const port::gpu::ShaderBlobDesc blob =
        shaderpack::makeProgramBlob(table, table.objects.at(4), 0, option.routine, {&option});
    EXPECT_EQ(blob.routineId, port::gpu::kBillboardVertexRoutineId);
    ASSERT_EQ(blob.constants.size(), 3u);
    EXPECT_EQ(blob.constants[2].name, "gPrimTexelScale");
    // gViewProjection and gInverseView take four registers each, 0 to 7, so the option's constant
    // lands on 8.
    EXPECT_EQ(blob.constants[2].registerIndex, 8u);
    // The position and the texture coordinate and colour it hands on; no variant words.
    EXPECT_EQ(blob.outputs.size(), port::gpu::kScreenQuadOutputs);
    EXPECT_TRUE(blob.variantWords.empty());
}

} // namespace
