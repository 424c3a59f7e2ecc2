// The tool as CMake runs it: a child process writing into a run-data folder, whose files the
// game's own loaders then read.

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/classes/object.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/blur/blur_filter.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/common/file_read.h"
#include "tools/shaderpack/name_search.h"
#include "tools/shaderpack/package_table.h"
#include "tools/shaderpack/run_data.h"
#include "tools/shaderpack/tests/fixed_handles.h"
#include "tools/shaderpack/tests/header_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace {

ToolRun runShaderpack(const std::string& table, const std::string& out, const TempFolder& folder) {
    return runTool({SHADERPACK_PROGRAM, table, out}, folder);
}

// One run of the project's table for every test process of a build (the table is copied in, so an
// edited table is another run): the files are what every test reads. The render system runs on the
// software device, as in the game.
class ProjectRunData : public GpuObjectTest {
protected:
    static void SetUpTestSuite() {
        sFolder = new TempFolder("shaderpack");
        std::filesystem::copy_file(SHADERPACK_TABLE, sFolder->path("package_table.txt"));
        sRun =
            runToolShared({SHADERPACK_PROGRAM, sFolder->path("package_table.txt"), sFolder->path("rundata")},
                          *sFolder, {{"package_table.txt", "rundata"}, {}});
    }
    static void TearDownTestSuite() {
        delete sFolder;
        sFolder = nullptr;
    }
    void SetUp() override {
        GpuObjectTest::SetUp();
        ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    }

    static std::filesystem::path runData() { return sFolder->root() / "rundata"; }

    // The game's start: the resource manager in the run-data folder, the shader system on the
    // game's package with the use-cache flag.
    struct GameShaders {
        explicit GameShaders(const std::filesystem::path& folder) : current(folder) {
            resources = std::make_unique<sResource>();
            shaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        }
        ~GameShaders() {
            shaders.reset();
            resources.reset();
        }
        ScopedCurrentFolder current;
        std::unique_ptr<sResource> resources;
        std::unique_ptr<sShader2> shaders;
    };

    static inline TempFolder* sFolder = nullptr;
    static inline ToolRun sRun;
};

TEST_F(ProjectRunData, WritesThePackageAndTheRootCacheArchive) {
    EXPECT_TRUE(std::filesystem::is_regular_file(runData() / shaderpack::kPackageFile));
    EXPECT_TRUE(std::filesystem::is_regular_file(runData() / shaderpack::kCacheArchiveFile));
    EXPECT_NE(sRun.out.find("programs"), std::string::npos) << sRun.out;
}

TEST_F(ProjectRunData, TheGameLoadsThePackageByItsPath) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    ASSERT_NE(shaders.mpShader, nullptr);
    EXPECT_GE(shaders.objectCount(), 2720u);
    // A stale index still resolves by the hash.
    EXPECT_EQ(shaders.findParameter(0xA583B000u), 0xA583BA66u);
    EXPECT_EQ(shaders.findParameter(0xA583BFFFu), 0xA583BA66u);
    for (const shaderpacktest::FixedHandle& fixed : shaderpacktest::kFixedHandles)
        EXPECT_EQ(shaders.findParameter(fixed.handle & 0xFFFFF000u), fixed.handle)
            << std::hex << fixed.handle;
    EXPECT_EQ(shaders.encodeFunction(0) != 0, true);
    EXPECT_EQ(shaders.encodeFunction(13) != 0, true);
}

// The table as the test reads it: the program lines say what the draws select.
shaderpack::PackageTable readProjectTable() {
    shaderpack::PackageTable table;
    std::string error;
    std::string text;
    EXPECT_TRUE(tools::readFileWhole(SHADERPACK_TABLE, text, error)) << error;
    const shaderpack::NameSuffixFinder finder;
    EXPECT_TRUE(shaderpack::parsePackageTable(text, "table", table, error) &&
                shaderpack::nameObjects(table, finder, "table", error))
        << error;
    return table;
}

// The compiled package as the archive holds it, read here with the archive's own decoder and
// the file layout: keys of the nodes, program records and the two arrays they index.
struct CompiledPackageImage {
    std::vector<u8> bytes;
    u32 word(u32 at) const {
        if (at + 4 > bytes.size())
            return 0;
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
               (static_cast<u32>(bytes[at + 3]) << 24);
    }
    // A word of the table block, which follows the 36-byte header.
    u32 table(u32 at) const { return word(36 + at); }
    u32 nodeCount() const { return word(20); }
    u32 node(u32 i, u32 field) const { return table(table(24) + 16 * i + 4 * field); }
    u32 record(u32 i, u32 field) const { return table(16412 + 36 * i + 4 * field); }
};

CompiledPackageImage readCompiledPackage(const std::filesystem::path& archivePath) {
    CompiledPackageImage image;
    std::string file, error;
    EXPECT_TRUE(tools::readFileWhole(archivePath.string(), file, error)) << error;
    if (file.size() < ArchiveFormat::kHeaderSize + ArchiveFormat::kEntrySize)
        return image;
    const u8* bytes = reinterpret_cast<const u8*>(file.data());
    EXPECT_EQ(ArchiveFormat::readU16(bytes + 6), 1u);
    ArchiveEntry entry;
    EXPECT_TRUE(decodeArchiveEntry(bytes + ArchiveFormat::kHeaderSize, 0, file.size(), &entry));
    EXPECT_STREQ(entry.path, "sc\\DX9\\root");
    EXPECT_EQ(entry.classId, crc32Update("rShaderPackage", 0xFFFFFFFFu) & 0x7FFFFFFFu);
    DvMemoryStream source(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rArchive::DecompressStream stream(&source, nullptr);
    image.bytes.resize(entry.size);
    EXPECT_TRUE(stream.beginMember(entry.offset, entry.compressedSize, entry.size));
    u32 read = 0;
    while (read < entry.size) {
        const u32 n = stream.read(image.bytes.data() + read, entry.size - read);
        if (n == 0)
            break;
        read += n;
    }
    stream.close();
    EXPECT_EQ(read, entry.size);
    return image;
}

// The key record a draw makes for a pass of a program line.
ShaderKeyRecordSpec drawRecord(const shaderpack::PackageTable& table,
                               const shaderpack::ProgramRequest& request, u32 pass, const sShader2& shaders) {
    ShaderKeyRecordSpec record;
    record.technique = shaders.findParameter(table.find(request.technique)->handle());
    std::copy(request.formats.begin(), request.formats.end(), record.vertexFormats);
    record.extra = request.extra;
    record.pass = static_cast<u16>(pass);
    for (const auto& [parameter, variant] : request.selections)
        record.params.emplace_back(table.find(parameter)->handle(), table.find(variant)->handle());
    // A bound texture: its flags under the parameter's hash, the tag the draw context writes.
    for (const auto& [texture, flags] : request.decodes) {
        const shaderpack::TableObject& t = *table.find(texture);
        record.params.emplace_back(t.handle(), (t.hash << 12) | flags);
    }
    return record;
}

// The cache's nodes (1 up) by their key (hash, crc).
std::multimap<std::pair<u32, u32>, u32> nodesByKey(const CompiledPackageImage& cache) {
    std::multimap<std::pair<u32, u32>, u32> nodes;
    for (u32 i = 1; i < cache.nodeCount(); ++i)
        nodes.emplace(std::pair{cache.node(i, 0), cache.node(i, 1)}, i);
    return nodes;
}

// The nodes (1 up) whose key the record verifies with: those holding the key the shader system
// computes for it (a node verifies exactly when its key is that one), each checked with the record.
std::vector<u32> verifyingNodes(const std::multimap<std::pair<u32, u32>, u32>& byKey,
                                ShaderKeyRecordSpec record, const sShader2& shaders) {
    std::vector<u32> nodes;
    const std::vector<u8> built = shaders.buildKeyRecord(record.technique, record.pass, record.vertexFormats,
                                                         record.extra, record.params);
    if (built.size() < ShaderKeyRecord::kParams)
        return nodes;
    u32 key[2];
    std::memcpy(&key[0], built.data() + ShaderKeyRecord::kHash, 4);
    std::memcpy(&key[1], built.data() + ShaderKeyRecord::kCrc, 4);
    const auto [first, last] = byKey.equal_range({key[0], key[1]});
    for (auto it = first; it != last; ++it) {
        record.hash = it->first.first;
        record.crc = it->first.second;
        const std::vector<u8> bytes = writeShaderKeyRecord(record);
        if (shaders.verifyKey(bytes.data(), static_cast<u32>(bytes.size())))
            nodes.push_back(it->second);
    }
    return nodes;
}
std::vector<u32> verifyingNodes(const CompiledPackageImage& cache, const ShaderKeyRecordSpec& record,
                                const sShader2& shaders) {
    return verifyingNodes(nodesByKey(cache), record, shaders);
}

TEST_F(ProjectRunData, EveryDrawsKeyIsInTheRootCacheAndVerifies) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    ASSERT_GE(cache.bytes.size(), 36u);
    EXPECT_EQ(cache.word(0), 0x004B5053u);
    // The package version word in both files.
    EXPECT_EQ(cache.word(4), shaders.packageVersion());
    EXPECT_EQ(cache.bytes.size(), cache.word(32) + cache.word(28));

    // The game's own lookup of the archive's compiled package.
    const rShaderPackage* root = shaders.rootCache();
    ASSERT_NE(root, nullptr);

    const shaderpack::PackageTable table = readProjectTable();
    const auto byKey = nodesByKey(cache);
    for (const shaderpack::ProgramRequest& request : table.programs) {
        for (u32 pass = request.firstPass; pass <= request.lastPass; ++pass) {
            const std::vector<u32> nodes =
                verifyingNodes(byKey, drawRecord(table, request, pass, shaders), shaders);
            ASSERT_EQ(nodes.size(), 1u) << "line " << request.line << " pass " << pass;
            // Its node sits in the chain of its hash's bucket and names a program record.
            const u32 i = nodes[0];
            EXPECT_LT(cache.node(i, 3), cache.word(10)) << "line " << request.line;
            const ShaderProgram* found = root->findRecord(cache.node(i, 0), cache.node(i, 1));
            ASSERT_NE(found, nullptr) << "line " << request.line << " pass " << pass;
            EXPECT_EQ(found->mOutputFlags, cache.record(cache.node(i, 3), 0)) << "line " << request.line;
            u32 at = cache.table(28 + 4 * (cache.node(i, 0) & 0xFFF));
            while (at != 0 && at != i)
                at = cache.node(at, 2);
            EXPECT_EQ(at, i) << "line " << request.line;
        }
    }
}

// The textured batches' vertex input switch (2216): the billboard corners' routine under value 2
// (2218) over the billboard layout, the plain batch vertex under the other values; a draw that
// keeps value 2 over the plain layout gets the billboard routine, which draws plain vertices too.
// The particle polygons' layout has the polygon vertex under the plain value (2217) only.
TEST_F(ProjectRunData, TheTexturedBatchesTakeTheBillboardVertexUnderTheVertexInputSwitch) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const rShaderPackage* root = shaders.rootCache();
    ASSERT_NE(root, nullptr);
    const shaderpack::PackageTable table = readProjectTable();
    constexpr u32 kPlainLayout = 0x5A9D1005u, kBillboardLayout = 0xB11B000Eu, kPolygonLayout = 0x901A600Fu,
                  kRibbonLayout = 0x81BB0010u;
    const struct Case {
        u32 layout;
        u32 entry; // the switch's entry, 0 for its default
        u32 routine;
    } cases[] = {
        {kPlainLayout, 0, port::gpu::kBatchVertexRoutineId},
        {kPlainLayout, 2217, port::gpu::kBatchVertexRoutineId},
        {kPlainLayout, 2219, port::gpu::kBatchVertexRoutineId},
        {kPlainLayout, 2218, port::gpu::kBillboardVertexRoutineId},
        {kBillboardLayout, 2218, port::gpu::kBillboardVertexRoutineId},
        {kBillboardLayout, 0, port::gpu::kNullRoutineId}, // no program
        {kBillboardLayout, 2217, port::gpu::kNullRoutineId},
        {kPolygonLayout, 2217, port::gpu::kPolygonVertexRoutineId},
        {kPolygonLayout, 0, port::gpu::kPolygonVertexRoutineId}, // the types that leave the switch unset
        {kPolygonLayout, 2218, port::gpu::kNullRoutineId},
        {kRibbonLayout, 2217, port::gpu::kRibbonVertexRoutineId},
        {kRibbonLayout, 0, port::gpu::kRibbonVertexRoutineId},
        {kRibbonLayout, 2218, port::gpu::kNullRoutineId},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.layout) + " " + std::to_string(t.entry));
        for (u32 extra : {0u, 5u}) {
            ShaderKeyRecordSpec record;
            record.technique = shaders.findParameter(table.find("PrimBatchTechnique")->handle());
            record.vertexFormats[0] = t.layout;
            record.extra = extra;
            if (t.entry != 0)
                record.params.emplace_back(table.find("2216")->handle(),
                                           table.find(std::to_string(t.entry))->handle());
            const std::vector<u32> nodes = verifyingNodes(cache, record, shaders);
            if (t.routine == port::gpu::kNullRoutineId) {
                EXPECT_TRUE(nodes.empty());
                continue;
            }
            ASSERT_EQ(nodes.size(), 1u);
            const ShaderProgram* program = root->findRecord(cache.node(nodes[0], 0), cache.node(nodes[0], 1));
            ASSERT_NE(program, nullptr);
            ASSERT_NE(program->mpVertexShader, nullptr);
            EXPECT_EQ(program->mpVertexShader->routineId(), t.routine);
            // The billboard routine reads the camera's rows and the texel scale from its table.
            std::vector<port::gpu::ShaderConstant> constants;
            const std::vector<u32>& code = program->mpVertexShader->code();
            ASSERT_TRUE(
                port::gpu::readShaderConstantTable(code.data(), static_cast<u32>(code.size()), constants));
            std::vector<std::string> names;
            for (const port::gpu::ShaderConstant& c : constants)
                names.push_back(c.name);
            const bool billboard = t.routine == port::gpu::kBillboardVertexRoutineId;
            for (const char* name : {"gViewProjection", "gInverseView"})
                EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
            EXPECT_EQ(std::find(names.begin(), names.end(), "gPrimTexelScale") != names.end(), billboard);
            ASSERT_NE(program->mpDeclaration, nullptr);
            // The billboard layout's registers: the centre, the colour, the texel and words and the
            // size and angle as raw shorts, the corner codes, shade and texture index as raw bytes.
            using namespace port::gpu;
            // The ribbon layout's are the billboard layout's: the point, the colour, the texture and
            // words and the width as raw shorts, the tangent and texture index as raw bytes.
            // The polygon layout's: the corner, the colour, u, v and the words as raw shorts, the
            // normal and tangent bytes.
            const std::vector<std::pair<u32, u32>> want =
                t.layout == kBillboardLayout || t.layout == kRibbonLayout
                    ? std::vector<std::pair<u32, u32>>{{kVertexFloat3, 0},
                                                       {kVertexUByte4N, 12},
                                                       {kVertexShort4, 16},
                                                       {kVertexShort2, 24},
                                                       {kVertexUByte4, 28}}
                : t.layout == kPolygonLayout ? std::vector<std::pair<u32, u32>>{{kVertexFloat3, 0},
                                                                                {kVertexUByte4N, 12},
                                                                                {kVertexShort4, 16},
                                                                                {kVertexUByte4, 24},
                                                                                {kVertexUByte4, 28}}
                                             : std::vector<std::pair<u32, u32>>{{kVertexFloat3, 0},
                                                                                {kVertexUByte4N, 12},
                                                                                {kVertexFloat2, 16}};
            std::vector<std::pair<u32, u32>> got;
            for (const VertexElement& e : program->mpDeclaration->elements())
                got.emplace_back(e.type, e.offset);
            EXPECT_EQ(got, want);
        }
    }
}

// The 2D effects' sprites and ribbons and the screen-space view's quad draw with the vertex-colour
// technique of their types over the screen layouts: the draws' key (the technique's functions)
// finds programs of the screen vertex routines and the textured batch pixel routine, which read the
// screen block and, for the sprites' and ribbons' texels, the texel scale.
TEST_F(ProjectRunData, TheScreenLayoutsTakeTheScreenVertexRoutinesAndTheTexturedPixel) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const rShaderPackage* root = shaders.rootCache();
    ASSERT_NE(root, nullptr);
    const shaderpack::PackageTable table = readProjectTable();
    const struct Case {
        u32 layout;
        u32 routine;
        bool texels; // reads the texel scale
    } cases[] = {{0xE2D1D011u, port::gpu::kScreenQuadVertexRoutineId, true},
                 {0xE2D2E012u, port::gpu::kScreenRibbonVertexRoutineId, true},
                 {0x5C5AD01Bu, port::gpu::utilityRoutineId("screenspacequadvertex"), false}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.layout);
        for (u32 extra : {0u, 1u, 5u}) {
            ShaderKeyRecordSpec record;
            record.technique = shaders.findParameter(table.find("PrimBatchColorTechnique")->handle());
            record.vertexFormats[0] = t.layout;
            record.extra = extra;
            const std::vector<u32> nodes = verifyingNodes(cache, record, shaders);
            ASSERT_EQ(nodes.size(), 1u);
            const ShaderProgram* program = root->findRecord(cache.node(nodes[0], 0), cache.node(nodes[0], 1));
            ASSERT_NE(program, nullptr);
            ASSERT_NE(program->mpVertexShader, nullptr);
            ASSERT_NE(program->mpPixelShader, nullptr);
            EXPECT_EQ(program->mpVertexShader->routineId(), t.routine);
            EXPECT_EQ(program->mpPixelShader->routineId(), port::gpu::utilityRoutineId("batch"));
            std::vector<port::gpu::ShaderConstant> constants;
            const std::vector<u32>& code = program->mpVertexShader->code();
            ASSERT_TRUE(
                port::gpu::readShaderConstantTable(code.data(), static_cast<u32>(code.size()), constants));
            std::vector<std::string> names;
            for (const port::gpu::ShaderConstant& c : constants)
                names.push_back(c.name);
            EXPECT_NE(std::find(names.begin(), names.end(), "gPrimScreen"), names.end());
            EXPECT_EQ(std::find(names.begin(), names.end(), "gPrimTexelScale") != names.end(), t.texels);
        }
    }
}

// The grass passes of both generations over their vertices find their programs in every encode
// mode: the blade routines in the passes that draw, the blade vertex and no colour in the others; the
// vertex hands the pixel the blade's height and brightness, and each routine's table holds the
// constants it reads.
TEST_F(ProjectRunData, TheGrassPassesTakeTheBladeRoutines) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const rShaderPackage* root = shaders.rootCache();
    ASSERT_NE(root, nullptr);
    const shaderpack::PackageTable table = readProjectTable();
    namespace G = GrassParam;
    const u32 grass2Vertex = port::gpu::kGrass2VertexRoutineId;
    const u32 clusterVertex = port::gpu::kGrassClusterVertexRoutineId;
    const u32 grass2Colour = port::gpu::utilityRoutineId("grass2colour");
    const u32 clusterColour = port::gpu::utilityRoutineId("grassclustercolour");
    const struct Case {
        u32 technique, pass, layout, vertex, pixel;
        const char* vertexConstant; // one the vertex routine reads
        const char* pixelConstant;  // one the colour routine reads, or null for no colour
    } cases[] = {
        {G::kGrass2Technique, 0, G::kGrass2Layout, grass2Vertex, grass2Colour, "gGrass2Shape",
         "gGrass2Colour"},
        {G::kGrass2Technique, 1, G::kGrass2Layout, grass2Vertex, grass2Colour, "gGrass2BoxMin",
         "gGrass2Lighting"},
        {G::kGrass2Technique, 3, G::kGrass2Layout, grass2Vertex, port::gpu::kNullRoutineId, "gGrass2Shape",
         nullptr},
        {G::kGrass2Technique, 7, G::kGrass2Layout, grass2Vertex, port::gpu::kNullRoutineId, "gGrass2Shape",
         nullptr},
        {G::kClusterTechnique, 0, G::kClusterLayout, clusterVertex, clusterColour, "gGrassBladePosition",
         "gGrassColourOne"},
        {G::kClusterTechnique, 2, G::kClusterLayout, clusterVertex, port::gpu::kNullRoutineId,
         "gGrassDequantScale", nullptr},
    };
    auto constantNames = [](const port::gpu::Shader& shader) {
        std::vector<port::gpu::ShaderConstant> constants;
        const std::vector<u32>& code = shader.code();
        EXPECT_TRUE(
            port::gpu::readShaderConstantTable(code.data(), static_cast<u32>(code.size()), constants));
        std::vector<std::string> names;
        for (const port::gpu::ShaderConstant& c : constants)
            names.push_back(c.name);
        return names;
    };
    for (const Case& t : cases) {
        for (u32 extra : {0u, 1u, 5u}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << t.technique << " pass " << t.pass << " extra " << extra);
            ShaderKeyRecordSpec record;
            record.technique = shaders.findParameter(table.objects.at((t.technique & 0xFFFu) - 1).handle());
            record.pass = static_cast<u16>(t.pass);
            record.vertexFormats[0] = t.layout;
            record.extra = extra;
            const std::vector<u32> nodes = verifyingNodes(cache, record, shaders);
            ASSERT_EQ(nodes.size(), 1u);
            const ShaderProgram* program = root->findRecord(cache.node(nodes[0], 0), cache.node(nodes[0], 1));
            ASSERT_NE(program, nullptr);
            ASSERT_NE(program->mpVertexShader, nullptr);
            ASSERT_NE(program->mpPixelShader, nullptr);
            EXPECT_EQ(program->mpVertexShader->routineId(), t.vertex);
            EXPECT_EQ(program->mpPixelShader->routineId(), t.pixel);
            std::vector<port::gpu::ShaderOutputSemantic> outputs;
            const std::vector<u32>& code = program->mpVertexShader->code();
            ASSERT_TRUE(
                port::gpu::readShaderOutputSemantics(code.data(), static_cast<u32>(code.size()), outputs));
            EXPECT_EQ(outputs.size(), port::gpu::kGrassVertexOutputs);
            const std::vector<std::string> vertexNames = constantNames(*program->mpVertexShader);
            for (const char* name : {"gViewProjection", t.vertexConstant})
                EXPECT_NE(std::find(vertexNames.begin(), vertexNames.end(), name), vertexNames.end()) << name;
            if (t.pixelConstant != nullptr) {
                const std::vector<std::string> pixelNames = constantNames(*program->mpPixelShader);
                EXPECT_NE(std::find(pixelNames.begin(), pixelNames.end(), t.pixelConstant), pixelNames.end());
            }
        }
    }
}

TEST_F(ProjectRunData, TheFilterProgramsBindingsFollowItsConstantTable) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    // The generic filter technique's pass 0 over the filter quad layout, the program a blur draws.
    ShaderKeyRecordSpec record;
    record.technique = 0x316ADA6Bu;
    record.vertexFormats[0] = 0xD6C17009u;
    const std::vector<u32> nodes = verifyingNodes(cache, record, shaders);
    ASSERT_EQ(nodes.size(), 1u);
    const u32 recordIndex = cache.node(nodes[0], 3);
    const u32 vertexCounts = cache.record(recordIndex, 2);
    const u32 pixelCounts = cache.record(recordIndex, 3);
    EXPECT_EQ(cache.record(recordIndex, 0), 1u); // writes colour output 0
    const u32 firstWord = cache.record(recordIndex, 1);
    const u32 firstObject = cache.record(recordIndex, 7);
    auto binding = [&](u32 i) { return cache.table(cache.table(0) + 4 * (firstWord + i)); };
    auto object = [&](u32 i) {
        const u32 at = 36 + cache.table(4) + 2 * (firstObject + i);
        return static_cast<u32>(cache.bytes[at] | (cache.bytes[at + 1] << 8));
    };
    // The vertex function reads the screen block's three registers (the half-pixel move).
    ASSERT_EQ(vertexCounts & 0xFF, 3u);
    EXPECT_EQ((vertexCounts >> 12) & 0x7F, 3u);
    for (u32 m = 0; m < 3; ++m) {
        EXPECT_EQ(object((binding(m) >> 1) & 0x1F), 346u) << m;
        EXPECT_EQ((binding(m) >> 16) & 0xFF, m) << m;
    }
    const u32 pixelFirst = vertexCounts & 0xFF;
    // The pixel function reads the filter block's four members and one sampler.
    EXPECT_EQ((pixelCounts >> 8) & 0xF, 1u);
    EXPECT_EQ((pixelCounts >> 12) & 0x7F, 4u);
    ASSERT_EQ(pixelCounts & 0xFF, 5u);
    // The sampler first: register 0, the filter sampler state and the first source texture.
    const u32 sampler = binding(pixelFirst);
    EXPECT_EQ(sampler & 0xFFF, 0u);
    EXPECT_EQ(object((sampler >> 12) & 0x3FF), 507u);
    EXPECT_EQ(object(sampler >> 22), 790u);
    // Then the block's members, each at its start in the block (words 0, 4, 24 and 48: the
    // weights where the blurs write them) in the registers of the constant table; the weights
    // have room for the eleven taps of the longest blur.
    const u32 starts[] = {0, 4, 24, 48};
    const u32 registers[] = {0, 1, 6, 12};
    const u32 counts[] = {1, 5, 6, 11};
    for (u32 m = 0; m < 4; ++m) {
        const u32 word = binding(pixelFirst + 1 + m);
        EXPECT_EQ(word & 1, 0u) << m;
        EXPECT_EQ(object((word >> 1) & 0x1F), 506u) << m;
        EXPECT_EQ((word >> 6) & 0x3FF, starts[m]) << m;
        EXPECT_EQ((word >> 16) & 0xFF, registers[m]) << m;
        EXPECT_EQ(word >> 24, counts[m]) << m;
    }
}

using Selections = std::vector<std::pair<const char*, const char*>>;
using BoundTextures = std::vector<std::pair<const char*, u32>>;

// The program a draw of `technique` over `layout` into a target of `extra` finds with the entries
// of `selections` selected and `textures` bound with their flags, in pass `pass`; null unless exactly
// one verifies.
const ShaderProgram* drawnProgram(const sShader2& shaders, const CompiledPackageImage& cache,
                                  const shaderpack::PackageTable& table, u32 technique,
                                  const std::array<u32, 4>& formats, u32 extra, const Selections& selections,
                                  const BoundTextures& textures, u16 pass = 0) {
    ShaderKeyRecordSpec record;
    record.technique = shaders.findParameter(technique);
    record.pass = pass;
    for (u32 k = 0; k < 4; ++k)
        record.vertexFormats[k] = formats[k];
    record.extra = extra;
    for (const auto& [parameter, variant] : selections)
        record.params.emplace_back(table.find(parameter)->handle(), table.find(variant)->handle());
    for (const auto& [texture, flags] : textures) {
        const shaderpack::TableObject& t = *table.find(texture);
        record.params.emplace_back(t.handle(), (t.hash << 12) | flags);
    }
    const std::vector<u32> nodes = verifyingNodes(cache, record, shaders);
    if (nodes.size() != 1 || shaders.rootCache() == nullptr)
        return nullptr;
    return shaders.rootCache()->findRecord(cache.node(nodes[0], 0), cache.node(nodes[0], 1));
}
const ShaderProgram* drawnProgram(const sShader2& shaders, const CompiledPackageImage& cache,
                                  const shaderpack::PackageTable& table, u32 technique, u32 layout, u32 extra,
                                  const Selections& selections, const BoundTextures& textures, u16 pass = 0) {
    return drawnProgram(shaders, cache, table, technique, std::array<u32, 4>{layout, 0, 0, 0}, extra,
                        selections, textures, pass);
}

// A program's pixel blob.
port::gpu::ShaderBlobDesc pixelBlob(const ShaderProgram& p) {
    port::gpu::ShaderBlobDesc blob;
    const std::vector<u32>& code = p.mpPixelShader->code();
    EXPECT_TRUE(port::gpu::readShaderBlob(code.data(), static_cast<u32>(code.size()), blob));
    return blob;
}

// The clouds' puffs draw through the textured batches' second pass over their two layouts: each
// finds its own vertex routine and the puff's pixel routine, which reads the cloud's light block and
// the puff's texture; the layouts' registers are the runs the vertex routines read.
TEST_F(ProjectRunData, TheCloudsPuffsTakeTheirVertexRoutinesAndThePuffPixel) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    using namespace port::gpu;
    const struct {
        u32 layout;
        const char* vertexRoutine;
        std::vector<std::pair<u32, u32>> registers;
    } cases[] = {
        {0xC10D0076u,
         "cloudpuffvertex",
         {{kVertexFloat3, 0}, {kVertexShort4, 12}, {kVertexFloat1, 20}, {kVertexShort4, 24}}},
        {0xC10E0077u, "cloudorientedvertex", {{kVertexFloat4, 0}, {kVertexFloat3, 16}, {kVertexShort2, 28}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertexRoutine);
        for (u32 extra : {0u, 5u}) {
            const ShaderProgram* p =
                drawnProgram(shaders, cache, table, table.find("PrimBatchTechnique")->handle(), c.layout,
                             extra, {}, {{"FilterTexture0", 0}}, 1);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpVertexShader, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(p->mpVertexShader->routineId(), utilityRoutineId(c.vertexRoutine));
            EXPECT_EQ(p->mpPixelShader->routineId(), utilityRoutineId("cloudpuff"));
            const ShaderBlobDesc blob = pixelBlob(*p);
            bool light = false, sampler = false;
            for (const ShaderConstant& constant : blob.constants) {
                light = light || (constant.name == "gCloudLight" && constant.registerCount == 7);
                sampler = sampler || constant.registerSet == ShaderRegisterSet::Sampler;
            }
            EXPECT_TRUE(light);
            EXPECT_TRUE(sampler);
            ASSERT_NE(p->mpDeclaration, nullptr);
            std::vector<std::pair<u32, u32>> got;
            for (const VertexElement& e : p->mpDeclaration->elements())
                got.emplace_back(e.type, e.offset);
            EXPECT_EQ(got, c.registers);
        }
    }
}

// A deferred-lit scene's draws of the standard families, with the scene's light accumulation bound
// under its selector (one entry for each of the operator's three deferred-light settings): each
// finds its own routine, whose program names the accumulation's sampler;
// their copies into the scene's depth (which swap the selector for their own fragment) find theirs
// with the accumulation bound or not.
TEST_F(ProjectRunData, DeferredDrawsOfTheStandardFamiliesReadTheLightAccumulation) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    constexpr u32 kLitLayout = 0x4C17E070u;
    const struct {
        const char* technique;
        const char* routine;
        BoundTextures maps;
    } families[] = {
        {"MaterialStdTechnique", "materialstd", {{"MaterialBaseMap", 0x80}}},
        {"MaterialStdEstTechnique", "materialstd", {{"MaterialBaseMap", 0}}},
        {"MaterialSSSTechnique", "materialsss", {{"MaterialBaseMap", 0}}},
        {"MaterialStdPNTechnique", "materialnormal", {{"MaterialBaseMap", 0}, {"MaterialNormalMap", 0}}},
        {"MaterialStdDMTechnique", "materialdetail", {{"MaterialBaseMap", 0}, {"MaterialDetailMap", 0x80}}},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.technique);
        const u32 technique = table.find(f.technique)->handle();
        BoundTextures lit = f.maps;
        lit.emplace_back("LightAccumTarget0", 0);
        for (const char* selector : {"LightAccumulation0", "LightAccumulation1", "LightAccumulation2"}) {
            SCOPED_TRACE(selector);
            const ShaderProgram* p = drawnProgram(shaders, cache, table, technique, kLitLayout, 1,
                                                  {{"LightAccumulation", selector}}, lit);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(p->mpPixelShader->routineId(), port::gpu::utilityRoutineId(f.routine));
            const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
            const auto named = std::count_if(blob.constants.begin(), blob.constants.end(), [](const auto& c) {
                return c.registerSet == port::gpu::ShaderRegisterSet::Sampler &&
                       c.name.find("__LightAccumTarget0") != std::string::npos;
            });
            EXPECT_EQ(named, 1);
        }
        for (const bool bound : {true, false}) {
            SCOPED_TRACE(bound ? "the depth copy, the accumulation bound" : "the depth copy");
            const ShaderProgram* copy =
                drawnProgram(shaders, cache, table, technique, kLitLayout, 0xA,
                             {{"LightAccumulation", "ExtraFragment1364"}}, bound ? lit : f.maps);
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy->mpPixelShader, nullptr);
            EXPECT_EQ(copy->mpPixelShader->routineId(), port::gpu::utilityRoutineId(f.routine));
        }
    }
}

// A fogged view's draws as the colour fog selects its options (colour curves over the plain linear
// kind with the first height form, the curve entry with a volume), into the scene's main target:
// every material family finds its own routine, whose program lists the fog block, the fog table's
// sampler and the words of the selected entries. And the lit models' and the skinned ones' draws
// into the scene's depth copy (encode mode 10) find the models' colour.
TEST_F(ProjectRunData, FoggedDrawsOfEveryMaterialFamilyTakeTheirOwnFoggedProgram) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const rShaderPackage* root = shaders.rootCache();
    ASSERT_NE(root, nullptr);
    const shaderpack::PackageTable table = readProjectTable();
    const auto handle = [&](const char* name) { return table.find(name)->handle(); };
    const auto program = [&](u32 technique, u32 layout, u32 extra, const Selections& selections,
                             const BoundTextures& textures) {
        return drawnProgram(shaders, cache, table, technique, layout, extra, selections, textures);
    };
    constexpr u32 kLitLayout = 0x4C17E070u, kSkinnedLitLayout = 0x2B7D4071u;
    const std::vector<std::pair<const char*, const char*>> fogs[] = {
        {{"ExtraFragment1221", "FogColorPlainA"},
         {"FogDistanceType", "FogDistanceType1"},
         {"FogHeightOptionA", "FogHeightForm1"}},
        {{"ExtraFragment1221", "FogCurveRangeA"}, {"FogHeightOptionA", "FogHeightVolumeBacks"}},
    };
    const struct {
        const char* technique;
        const char* routine;
        std::vector<std::pair<const char*, u32>> maps;
    } families[] = {
        {"MaterialStdTechnique", "materialstd", {{"MaterialBaseMap", 0x80}}},
        {"MaterialStdEstTechnique", "materialstd", {{"MaterialBaseMap", 0}}},
        {"MaterialSSSTechnique", "materialsss", {{"MaterialBaseMap", 0}}},
        {"MaterialConstantTechnique", "materialconstant", {{"MaterialBaseMap", 0x80}}},
        {"MaterialStdPNTechnique", "materialnormal", {{"MaterialBaseMap", 0}, {"MaterialNormalMap", 0}}},
        {"MaterialStdDMTechnique", "materialdetail", {{"MaterialBaseMap", 0}, {"MaterialDetailMap", 0x80}}},
    };
    for (const auto& f : families) {
        for (u32 k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(f.technique) + (k == 0 ? ", colour curves" : ", the curve entry"));
            const ShaderProgram* p = program(handle(f.technique), kLitLayout, 1, fogs[k], f.maps);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(p->mpPixelShader->routineId(), port::gpu::utilityRoutineId(f.routine));
            const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
            bool block = false, tableSampler = false, front = false, back = false;
            for (const port::gpu::ShaderConstant& c : blob.constants) {
                block = block || c.name == "gFogColor";
                tableSampler = tableSampler || c.name.starts_with("FogTableSampler__");
                front = front || c.name.starts_with("FogFrontSampler__");
                back = back || c.name.starts_with("FogBackSampler__");
            }
            EXPECT_TRUE(block);
            EXPECT_TRUE(tableSampler);
            EXPECT_EQ(front, k == 1);
            EXPECT_EQ(back, k == 1);
            const auto has = [&](u32 word) {
                return std::find(blob.variantWords.begin(), blob.variantWords.end(), word) !=
                       blob.variantWords.end();
            };
            EXPECT_TRUE(has(port::gpu::kFogWordMark | port::gpu::kFogWordColour << 8 | 1));
            EXPECT_TRUE(has(port::gpu::kFogWordMark | port::gpu::kFogWordDistance << 8 | (k == 0 ? 1 : 4)));
            EXPECT_TRUE(has(port::gpu::kFogWordMark | port::gpu::kFogWordHeight << 8 | (k == 0 ? 1 : 4)));
        }
    }
    // The sky fog's entry brings the sky fog's block, the sky's (its sun) and the sky word, along
    // the ray, whatever height form the view holds.
    for (const auto& f : families) {
        SCOPED_TRACE(std::string(f.technique) + ", the sky fog");
        const ShaderProgram* p = program(
            handle(f.technique), kLitLayout, 1,
            {{"ExtraFragment1221", "SkyFogDistance"}, {"FogHeightOptionA", "FogHeightForm1"}}, f.maps);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        EXPECT_EQ(p->mpPixelShader->routineId(), port::gpu::utilityRoutineId(f.routine));
        const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
        bool skyFog = false, sky = false, fogBlock = false;
        for (const port::gpu::ShaderConstant& c : blob.constants) {
            skyFog = skyFog || (c.name == "gSkyFog" && c.registerCount == port::gpu::kSkyFogRegisters);
            sky = sky || (c.name == "gSky" && c.registerCount == 11);
            fogBlock = fogBlock || c.name == "gFogColor";
        }
        EXPECT_TRUE(skyFog);
        EXPECT_TRUE(sky);
        EXPECT_FALSE(fogBlock);
        const auto has = [&](u32 word) {
            return std::find(blob.variantWords.begin(), blob.variantWords.end(), word) !=
                   blob.variantWords.end();
        };
        EXPECT_TRUE(has(port::gpu::kFogWordMark | port::gpu::kFogWordSky << 8 | 1));
        EXPECT_TRUE(has(port::gpu::kFogWordMark | port::gpu::kFogWordActive << 8 | 1));
    }
    // The standard material with the diffuse blend on brings its word.
    {
        auto selections = fogs[0];
        selections.emplace_back("FogBlend", "FogBlendOn");
        const ShaderProgram* p =
            program(handle("MaterialStdTechnique"), kLitLayout, 1, selections, {{"MaterialBaseMap", 0}});
        ASSERT_NE(p, nullptr);
        const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
        EXPECT_NE(std::find(blob.variantWords.begin(), blob.variantWords.end(),
                            port::gpu::kFogWordMark | port::gpu::kFogWordBlend << 8 | 1),
                  blob.variantWords.end());
    }
    for (const u32 layout : {kLitLayout, kSkinnedLitLayout}) {
        SCOPED_TRACE(layout);
        const ShaderProgram* p = program(0x3A1E6000u, layout, 0xA, {}, {{"MaterialBaseMap", 0}});
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        EXPECT_EQ(p->mpPixelShader->routineId(), port::gpu::utilityRoutineId("modelcolor"));
    }
}

// A model's draw finds a program under each preset of the shadow filter option, in the scene's passes
// and as a shadow's receiver, over the plain, skinned, lit and skinned lit layouts; its pixel program
// carries the preset's kernel word (none under the option's default), which the receive pass filters
// by.
TEST_F(ProjectRunData, TheModelsDrawsCarryTheShadowFilterTheirOptionSelects) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    constexpr u32 kPoint = 0x400, kVariance = 0x100;
    const struct {
        const char* option;
        const char* preset; // null: the option's default
        u32 word;           // below the mark; 0: no word
    } filters[] = {{"ReceiverOption3", nullptr, 0},
                   {"ReceiverOption3", "PCFFilter0", 2},
                   {"ReceiverOption3", "PCFFilter1", 3},
                   {"ReceiverOption3", "PCFFilter2", 5},
                   {"ReceiverOption4", "PointPCF0", kPoint | 2},
                   {"ReceiverOption4", "PointPCF1", kPoint | 3},
                   {"ReceiverOption4", "PointPCF2", kPoint | 5},
                   {"ReceiverOption4", "PointVarianceFilter", kPoint | kVariance}};
    for (const u32 layout : {0x6D0E1068u, 0x3B5E706Cu, 0x4C17E070u, 0x2B7D4071u})
        for (const bool receiver : {false, true})
            for (const auto& f : filters) {
                SCOPED_TRACE(::testing::Message() << std::hex << layout << (receiver ? " receiving " : " ")
                                                  << (f.preset != nullptr ? f.preset : "default"));
                Selections selections;
                if (f.preset != nullptr)
                    selections.emplace_back(f.option, f.preset);
                if (receiver)
                    selections.emplace_back("ModelShadowReceive", "ModelShadowReceiveOpaqueB");
                const ShaderProgram* p = drawnProgram(shaders, cache, table, 0x3A1E6000u, layout, 0,
                                                      selections, {{"MaterialBaseMap", 0}});
                ASSERT_NE(p, nullptr);
                ASSERT_NE(p->mpPixelShader, nullptr);
                const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
                std::vector<u32> words;
                for (const u32 w : blob.variantWords)
                    if ((w & 0xFFFF0000u) == port::gpu::kShadowFilterWordMark)
                        words.push_back(w);
                EXPECT_EQ(words, f.word == 0 ? std::vector<u32>{}
                                             : std::vector<u32>{port::gpu::kShadowFilterWordMark | f.word});
            }
}

// A sky model's draw (the fog switch on the sky option) finds the models' colour program with the
// sky word and the rates' block: under no fog into every target, under a colour fog, the curve entry
// and the sky fog into the scene's main target, with the fog's block and words; another model's draw
// under the diffuse blend finds its plain program.
TEST_F(ProjectRunData, ASkyModelsDrawTakesTheSkyShadingUnderEachFog) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    constexpr u32 kModelTechnique = 0x3A1E6000u;
    const struct {
        const char* name;
        std::vector<u32> extras;
        Selections fog;
        const char* block; // the fog's block, null without fog
    } cases[] = {
        {"no fog", {0, 1, 5, 0xA}, {}, nullptr},
        {"a colour fog",
         {1},
         {{"ExtraFragment1221", "FogColorPlainA"},
          {"FogDistanceType", "FogDistanceType1"},
          {"FogHeightOptionA", "FogHeightForm1"}},
         "gFogColor"},
        {"the curve entry",
         {1},
         {{"ExtraFragment1221", "FogCurveRangeA"}, {"FogHeightOptionA", "FogHeightForm2"}},
         "gFogColor"},
        {"the sky fog", {1}, {{"ExtraFragment1221", "SkyFogDistance"}}, "gSkyFog"},
    };
    const auto has = [](const port::gpu::ShaderBlobDesc& blob, u32 word) {
        return std::find(blob.variantWords.begin(), blob.variantWords.end(), word) != blob.variantWords.end();
    };
    for (const u32 layout : {0x6D0E1068u, 0x3B5E706Cu, 0x4C17E070u}) {
        for (const auto& c : cases)
            for (const u32 extra : c.extras) {
                SCOPED_TRACE(::testing::Message()
                             << std::hex << layout << " " << c.name << " extra " << extra);
                Selections selections = c.fog;
                selections.emplace_back("FogBlend", "ModelOption1203");
                const ShaderProgram* p = drawnProgram(shaders, cache, table, kModelTechnique, layout, extra,
                                                      selections, {{"MaterialBaseMap", 0}});
                ASSERT_NE(p, nullptr);
                ASSERT_NE(p->mpPixelShader, nullptr);
                EXPECT_EQ(p->mpPixelShader->routineId(), port::gpu::utilityRoutineId("modelcolor"));
                const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
                EXPECT_TRUE(has(blob, port::gpu::kSkyModelWordMark | port::gpu::kSkyModelShading));
                bool rates = false, block = false;
                for (const port::gpu::ShaderConstant& k : blob.constants) {
                    rates = rates || k.name == "gSkyModelFog";
                    block = block || (c.block != nullptr && k.name == c.block);
                }
                EXPECT_TRUE(rates);
                EXPECT_EQ(block, c.block != nullptr);
                // The active entry's word, along the ray or not.
                const bool active =
                    std::any_of(blob.variantWords.begin(), blob.variantWords.end(), [](u32 w) {
                        return (w & 0xFFFFFF00u) ==
                               (port::gpu::kFogWordMark | port::gpu::kFogWordActive << 8);
                    });
                EXPECT_EQ(active, c.block != nullptr);
            }
        SCOPED_TRACE(::testing::Message() << std::hex << layout << " the diffuse blend");
        const ShaderProgram* p = drawnProgram(shaders, cache, table, kModelTechnique, layout, 1,
                                              {{"FogBlend", "FogBlendOn"}}, {{"MaterialBaseMap", 0}});
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        EXPECT_FALSE(has(pixelBlob(*p), port::gpu::kSkyModelWordMark | port::gpu::kSkyModelShading));
    }
}

// As a caster under the caster output's B preset, a model's pixel program carries the distance word,
// over every layout and either bias, and under the default not; the caster light block it reads then
// is listed in both.
TEST_F(ProjectRunData, TheCastersDrawsCarryTheDistanceFormUnderTheCasterOutputB) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    for (const u32 layout : {0x6D0E1068u, 0x3B5E706Cu, 0x4C17E070u, 0x2B7D4071u})
        for (const char* bias : {"CasterBiasOn", "CasterBiasOff"})
            for (const bool distance : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << std::hex << layout << " " << bias << (distance ? " B" : " A"));
                Selections selections = {{"CasterBiasOption", bias}};
                if (distance)
                    selections.emplace_back("CasterLightOption", "CasterOutputB");
                const ShaderProgram* p = drawnProgram(shaders, cache, table, 0x3A1E6000u, layout, 0,
                                                      selections, {{"MaterialBaseMap", 0}});
                ASSERT_NE(p, nullptr);
                ASSERT_NE(p->mpPixelShader, nullptr);
                const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
                const bool word =
                    std::find(blob.variantWords.begin(), blob.variantWords.end(),
                              port::gpu::shadow::kCasterWordMark | port::gpu::shadow::kCasterDistance) !=
                    blob.variantWords.end();
                const bool block =
                    std::any_of(blob.constants.begin(), blob.constants.end(),
                                [](const port::gpu::ShaderConstant& c) { return c.name == "gCasterLight"; });
                EXPECT_EQ(word, distance);
                // The models' programs all list the caster light block; the word says when to read it.
                EXPECT_TRUE(block);
            }
}

// The words a program's pixel blob carries under `mark` (high half), or'ed.
u32 markedWords(const port::gpu::ShaderBlobDesc& blob, u32 mark) {
    u32 words = 0;
    for (const u32 w : blob.variantWords)
        if ((w & 0xFFFF0000u) == mark)
            words |= w & 0xFFFFu;
    return words;
}

// Whether the blob lists a sampler of texture `texture` at register `at` (any register: -1).
bool listsSampler(const port::gpu::ShaderBlobDesc& blob, const char* texture, s32 at = -1) {
    return std::any_of(blob.constants.begin(), blob.constants.end(), [&](const auto& c) {
        return c.registerSet == port::gpu::ShaderRegisterSet::Sampler &&
               c.name.find(std::string("__") + texture) != std::string::npos &&
               (at < 0 || c.registerIndex == static_cast<u32>(at));
    });
}

// The ambient shadow's box finds its program under each shape, with the shape map bound only for the
// mapped one, and the projection shadow's projector under each channel preset; each pixel program
// carries the word its option gives, which the routine reads.
TEST_F(ProjectRunData, TheProjectedShadowsDrawsCarryTheirShapeAndChannelWords) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    const auto wordsOf = [](const ShaderProgram& p, u32 mark) {
        std::vector<u32> words;
        for (const u32 w : pixelBlob(p).variantWords)
            if ((w & 0xFFFF0000u) == mark)
                words.push_back(w);
        return words;
    };
    const struct {
        const char* preset;
        u32 shape;
        bool map;
    } shapes[] = {{"AmbientShadowShapeHard", port::gpu::kAmbientShadowShapeHard, false},
                  {"AmbientShadowShapeSpread", port::gpu::kAmbientShadowShapeSpread, false},
                  {"AmbientShadowShapeTexture", port::gpu::kAmbientShadowShapeTexture, true}};
    for (const auto& s : shapes)
        for (const u32 depth : {0x0u, 0xAu}) {
            SCOPED_TRACE(::testing::Message() << s.preset << " depth flags " << depth);
            BoundTextures textures = {{"FilterDepthTexture", depth}};
            if (s.map)
                textures.emplace_back("AmbientShadowMap", 0);
            const ShaderProgram* p = drawnProgram(shaders, cache, table, 0x543D7A9Cu, 0x507E4067u, 0,
                                                  {{"AmbientShadowShape", s.preset}}, textures);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(wordsOf(*p, port::gpu::kAmbientShadowShapeMark),
                      std::vector<u32>{port::gpu::kAmbientShadowShapeMark | s.shape});
        }
    const char* channels[] = {"ProjectionChannel0", "ProjectionChannel1", "ProjectionChannel2",
                              "ProjectionChannel3"};
    for (u32 c = 0; c < 4; ++c)
        for (const u32 layout : {0xD6C17009u, 0x30D3B007u}) {
            SCOPED_TRACE(::testing::Message() << channels[c] << " " << std::hex << layout);
            const ShaderProgram* p = drawnProgram(
                shaders, cache, table, 0x316ADA6Bu, layout, 0,
                {{"FilterProgram", "ProjectorProgram"}, {"ProjectionChannelOption", channels[c]}},
                {{"FilterTexture0", 0}, {"FilterDepthTexture", 0}});
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(wordsOf(*p, port::gpu::kProjectionChannelWordMark),
                      std::vector<u32>{port::gpu::kProjectionChannelWordMark | c});
        }
}

// The water surface's draws under every bubble mode and coordinate find the surface routine with
// the words of what they select, in the scene's colour targets and in its depth copy (encode mode
// 10), where the water writes its depth.
TEST_F(ProjectRunData, TheWaterSurfaceFindsItsProgramUnderEveryBubbleModeAndInTheDepthCopy) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    const u32 mark = port::gpu::kWaterBubbleWordMark;
    const struct {
        const char* mode;
        u32 word; // 0: none
    } modes[] = {
        {"WaterBubbles", 0},
        {"WaterBubblesFlat", mark | port::gpu::kWaterBubbleFieldMode << 8 | port::gpu::kWaterBubbleFlat},
        {"WaterBubblesLayered",
         mark | port::gpu::kWaterBubbleFieldMode << 8 | port::gpu::kWaterBubbleLayered},
        {"WaterBubblesOther", mark | port::gpu::kWaterBubbleFieldMode << 8 | port::gpu::kWaterBubbleOther}};
    const struct {
        const char* coordinate;
        u32 word;
    } coordinates[] = {{"WaterBubbleCoord", 0},
                       {"WaterBubbleCoordPlane", 0},
                       {"WaterBubbleCoordOther", mark | port::gpu::kWaterBubbleFieldCoordinate << 8 | 1}};
    for (const auto& m : modes)
        for (const auto& k : coordinates)
            for (const u32 extra : {0x0u, 0x1u, 0x5u, 0xAu}) {
                SCOPED_TRACE(::testing::Message() << m.mode << " " << k.coordinate << " extra " << extra);
                const ShaderProgram* p =
                    drawnProgram(shaders, cache, table, WaterParam::kWaterTechnique, 0x4052104Au, extra,
                                 {{"WaterBubbles", m.mode}, {"WaterBubbleCoord", k.coordinate}}, {});
                ASSERT_NE(p, nullptr);
                ASSERT_NE(p->mpPixelShader, nullptr);
                const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
                EXPECT_EQ(blob.routineId, port::gpu::utilityRoutineId("watersurface"));
                EXPECT_EQ(port::gpu::encodeModeOf(blob, 0), extra == 0xA ? port::gpu::kEncodeDepth24 : extra);
                std::vector<u32> words, want;
                for (const u32 w : blob.variantWords)
                    if ((w & 0xFFFF0000u) == mark)
                        words.push_back(w);
                for (const u32 w : {m.word, k.word})
                    if (w != 0)
                        want.push_back(w);
                EXPECT_EQ(words, want);
            }
}

// Draws the scenes make that once found no program, as the engine keys them: the depth quad into
// the half-size pass (encode mode 1, or 6 on an sRGB target) and the transparent G-buffer pass; the
// ripple map's mip step and copy back (its texels decode F, its target encodes B); the reflection
// map's blur rounds over its 20-byte quad; a model's and the blades' copies into the scene's depth
// pass (encode mode 10, the light accumulation's substitute selected). Each finds the routine that
// draws it; the two depth writers declare the depth output.
TEST_F(ProjectRunData, TheDepthQuadMipCopiesBlurRoundsAndDepthCopiesFindTheirRoutines) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    // The cluster technique's code is its index alone; the key names it by its handle.
    const u32 clusterTechnique = table.find("GrassClusterTechnique")->handle();
    const struct {
        const char* name;
        u32 technique;
        u16 pass;
        u32 layout, extra;
        Selections selections;
        BoundTextures textures;
        const char* routine;
        bool writesDepth;
    } cases[] = {
        {"depth quad, reduction",
         DrawParam::kUtilityTechnique,
         5,
         0xABEE5001u,
         0x1,
         {},
         {{"FilterDepthTexture", 0xA}},
         "boxdepth",
         true},
        {"depth quad, sRGB reduction",
         DrawParam::kUtilityTechnique,
         5,
         0xABEE5001u,
         0x6,
         {},
         {{"FilterDepthTexture", 0xA}},
         "boxdepth",
         true},
        {"depth quad, G-buffer",
         DrawParam::kUtilityTechnique,
         5,
         0xABEE5001u,
         0x0,
         {},
         {{"FilterDepthTexture", 0xA}},
         "boxdepth",
         true},
        {"ripple mip step",
         DrawParam::kUtilityTechnique,
         0,
         0xABEE5001u,
         0xB,
         {{"CopyOutput", "CopyOutputMip"}},
         {{"FilterTexture0", 0xF}},
         "miplevel",
         false},
        {"ripple copy back",
         DrawParam::kUtilityTechnique,
         0,
         0xABEE5001u,
         0xB,
         {},
         {{"FilterTexture0", 0xF}},
         "copy",
         false},
        {"reflection blur across",
         FilterParam::kGenericTechnique,
         0,
         0x43DAD008u,
         0x0,
         {{"FilterProgram", "BlurHorizontal"}, {"FilterShader00", "FilterShader03"}},
         {{"FilterTexture0", 0x80}},
         "gaussian",
         false},
        {"reflection blur down",
         FilterParam::kGenericTechnique,
         0,
         0x43DAD008u,
         0x0,
         {{"FilterProgram", "BlurVertical"}, {"FilterShader00", "FilterShader07"}},
         {{"FilterTexture0", 0x0}},
         "gaussian",
         false},
        {"model depth copy",
         FogParam::kSurfaceTechnique,
         0,
         0x6D0E1068u,
         0xA,
         {{"LightAccumulation", "ExtraFragment1364"}},
         {},
         "modelcolor",
         false},
        {"cluster blades depth copy", clusterTechnique, 0, 0x3C0E1055u, 0xA, {}, {}, "grassdepth", true},
        {"blades depth copy", GrassParam::kGrass2Technique, 0, 0xE8A86054u, 0xA, {}, {}, "grassdepth", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShaderProgram* p = drawnProgram(shaders, cache, table, c.technique, c.layout, c.extra,
                                              c.selections, c.textures, c.pass);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
        EXPECT_EQ(blob.routineId, port::gpu::utilityRoutineId(c.routine));
        const bool depth = std::any_of(blob.outputs.begin(), blob.outputs.end(),
                                       [](const auto& o) { return o.usage == port::gpu::kUsageDepth; });
        EXPECT_EQ(depth, c.writesDepth);
    }
}

// A material's caster draws, in every pass of the depth technique, over the lit, skinned lit and
// swing layouts (with none, one or both swing streams) under either bias preset and either output,
// find the layout's own vertex routine and the materials' caster pixel (the swing's depth-bias
// caster in passes 2 and 3), whose words say the presets; a material's receiver draws under the
// spot, point and directional kinds' presets find the receiver pixel with the filter's word.
TEST_F(ProjectRunData, TheMaterialsCastersAndReceiversFindTheirShadowPrograms) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    using port::gpu::utilityRoutineId;
    namespace shadow = port::gpu::shadow;
    const struct {
        std::array<u32, 4> formats;
        const char* vertex;
    } casters[] = {{{0x4C17E070u}, "litmodelvertex"},
                   {{0x2B7D4071u}, "litskinnedvertex"},
                   {{0x6D0E1068u}, "swingvertex"},
                   {{0x6D0E1068u, 0x1A6A100Au}, "swingvertex"},
                   {{0x6D0E1068u, 0xF367F00Cu, 0x7335800Bu}, "swingvertex"},
                   {{0x6D0E1068u, 0x1A6A100Au, 0x2001E00Du}, "swingvertex"},
                   {{0x6D0E1068u, 0xF367F00Cu, 0x2001E00Du}, "swingvertex"},
                   {{0x6D0E1068u, 0x1A6A100Au, 0x7335800Bu}, "swingvertex"}};
    const u32 depth = table.find("DepthTechnique")->handle();
    for (const auto& caster : casters)
        for (const bool biased : {false, true})
            for (const bool distance : {false, true})
                for (u16 pass = 0; pass < 4; ++pass) {
                    SCOPED_TRACE(::testing::Message()
                                 << std::hex << caster.formats[0] << "," << caster.formats[1] << ","
                                 << caster.formats[2] << (biased ? " biased" : "")
                                 << (distance ? " distance" : "") << " pass " << pass);
                    Selections selections = {{"CasterBiasOption", biased ? "CasterBiasOn" : "CasterBiasOff"}};
                    if (distance)
                        selections.emplace_back("CasterLightOption", "CasterOutputB");
                    const ShaderProgram* p = drawnProgram(shaders, cache, table, depth, caster.formats, 0,
                                                          selections, {{"MaterialBaseMap", 0}}, pass);
                    ASSERT_NE(p, nullptr);
                    ASSERT_NE(p->mpVertexShader, nullptr);
                    ASSERT_NE(p->mpPixelShader, nullptr);
                    EXPECT_EQ(p->mpVertexShader->routineId(), utilityRoutineId(caster.vertex));
                    EXPECT_EQ(p->mpPixelShader->routineId(),
                              utilityRoutineId(pass < 2 ? "materialcaster" : "swingcaster"));
                    EXPECT_EQ(markedWords(pixelBlob(*p), shadow::kCasterWordMark),
                              shadow::kCasterPass | (biased ? shadow::kCasterBiasOn : 0u) |
                                  (distance ? shadow::kCasterDistance : 0u));
                    if (pass >= 2) {
                        EXPECT_TRUE(listsSampler(pixelBlob(*p), "SwingDepthBiasTexture", 1));
                    }
                }
    const struct {
        const char* name;
        Selections selections;
        u32 edge; // the filter word's kernel, 0 for none
    } receivers[] = {
        {"spot, one tap", {}, 0},
        {"spot, 3 x 3", {{"ReceiverOption3", "PCFFilter1"}}, 3},
        {"spot variance",
         {{"ReceiverOption0", "SpotVarianceSample0"}, {"ReceiverOption3", "SpotVarianceFilter"}},
         0},
        {"point, its kernel", {{"ReceiverOption0", "PointSample"}, {"ReceiverOption4", "PointPCF2"}}, 5},
        {"stable cascades, 3 x 3",
         {{"ReceiverOption0", "StableCascade3"}, {"ReceiverOption3", "PCFFilter1"}},
         3},
        {"light-space perspective, variance",
         {{"ReceiverOption0", "LightSpaceSingle0"}, {"ReceiverOption3", "LightSpaceVarianceFilter"}},
         0},
        {"point after a spot's 5 x 5",
         {{"ReceiverOption0", "PointSample"},
          {"ReceiverOption3", "PCFFilter2"},
          {"ReceiverOption4", "PointPCF0"}},
         5},
    };
    const u32 receive = table.find("ShadowTechnique")->handle();
    // A receiver reads its base map's alpha for the alpha test: without a map, or with a plain or
    // an sRGB one.
    const BoundTextures maps[] = {{}, {{"MaterialBaseMap", 0}}, {{"MaterialBaseMap", 0x80}}};
    for (const auto& [layout, vertex] :
         {std::pair{0x4C17E070u, "litmodelvertex"}, {0x2B7D4071u, "litskinnedvertex"}})
        for (const auto& r : receivers)
            for (u16 pass = 0; pass < 6; ++pass)
                for (const BoundTextures& map : maps) {
                    SCOPED_TRACE(::testing::Message() << std::hex << layout << " " << r.name << " pass "
                                                      << pass << " maps " << map.size());
                    const ShaderProgram* p =
                        drawnProgram(shaders, cache, table, receive, layout, 0, r.selections, map, pass);
                    ASSERT_NE(p, nullptr);
                    ASSERT_NE(p->mpVertexShader, nullptr);
                    ASSERT_NE(p->mpPixelShader, nullptr);
                    EXPECT_EQ(p->mpVertexShader->routineId(), utilityRoutineId(vertex));
                    EXPECT_EQ(p->mpPixelShader->routineId(), utilityRoutineId("materialreceiver"));
                    const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
                    EXPECT_TRUE(listsSampler(blob, "ShadowMapTexture", 0));
                    // The widest kernel the words give, as the receiver reads them.
                    u32 edge = 0;
                    for (const u32 w : blob.variantWords)
                        if ((w & 0xFFFF0000u) == port::gpu::kShadowFilterWordMark)
                            edge = std::max(edge, w & 0xFFu);
                    EXPECT_EQ(edge, r.edge);
                }
}

// A flat or mask draw over the skinned lit layout has no program of its own technique; the fallback's
// pass 0 holds one, in and out of a caster pass, whose words tell the fallback routine which.
TEST_F(ProjectRunData, TheFallbackHoldsTheSkinnedSurfacesTheMaterialsOwnTechniquesLack) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    using port::gpu::utilityRoutineId;
    namespace shadow = port::gpu::shadow;
    constexpr u32 kSkinnedLit = 0x2B7D4071u;
    for (const char* own : {"FlatTechnique", "MaskTechnique"})
        for (u16 pass = 0; pass < 2; ++pass)
            EXPECT_EQ(
                drawnProgram(shaders, cache, table, table.find(own)->handle(), kSkinnedLit, 1, {}, {}, pass),
                nullptr)
                << own << " pass " << pass;
    const u32 fallback = table.find("FallbackTechnique")->handle();
    const struct {
        const char* preset; // the bias preset, null for none
        u32 words;
    } cases[] = {{nullptr, 0},
                 {"CasterBiasOff", shadow::kCasterPass},
                 {"CasterBiasOn", shadow::kCasterPass | shadow::kCasterBiasOn}};
    for (const auto& c : cases)
        for (const u32 extra : {0u, 1u, 5u}) {
            SCOPED_TRACE(::testing::Message() << (c.preset ? c.preset : "no preset") << " extra " << extra);
            Selections selections;
            if (c.preset != nullptr)
                selections.emplace_back("CasterBiasOption", c.preset);
            const ShaderProgram* p = drawnProgram(shaders, cache, table, fallback, kSkinnedLit, extra,
                                                  selections, {{"MaterialBaseMap", 0}});
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpVertexShader, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            EXPECT_EQ(p->mpVertexShader->routineId(), utilityRoutineId("litskinnedvertex"));
            EXPECT_EQ(p->mpPixelShader->routineId(), utilityRoutineId("materialfallback"));
            EXPECT_EQ(markedWords(pixelBlob(*p), shadow::kCasterWordMark), c.words);
        }
}

// The lit materials' programs read the scene's light mask by its sampler and size, and the light
// volumes' accumulation reads it at the sampler after the depth and normal targets.
TEST_F(ProjectRunData, TheLitProgramsListTheLightMask) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    for (const char* technique : {"MaterialStdTechnique", "MaterialSSSTechnique", "MaterialStdPNTechnique",
                                  "MaterialStdDMTechnique"}) {
        SCOPED_TRACE(technique);
        BoundTextures maps = {{"MaterialBaseMap", 0}};
        if (std::string_view(technique) == "MaterialStdPNTechnique")
            maps.emplace_back("MaterialNormalMap", 0);
        if (std::string_view(technique) == "MaterialStdDMTechnique")
            maps.emplace_back("MaterialDetailMap", 0);
        const ShaderProgram* p =
            drawnProgram(shaders, cache, table, table.find(technique)->handle(), 0x4C17E070u, 1, {}, maps);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
        EXPECT_TRUE(listsSampler(blob, "ModelSceneTexture0"));
        EXPECT_TRUE(std::any_of(blob.constants.begin(), blob.constants.end(), [](const auto& c) {
            return c.name.starts_with("__ModelSceneTexture0") && c.name.ends_with("__invsize");
        }));
    }
    for (const u16 pass : {4, 8}) {
        SCOPED_TRACE(pass);
        const ShaderProgram* p =
            drawnProgram(shaders, cache, table, table.find("LightVolumeTechnique")->handle(), 0xA0978041u, 0,
                         {}, {{"FilterDepthTexture", 0}}, pass);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        EXPECT_TRUE(listsSampler(pixelBlob(*p), "LightMaskTexture", 2));
    }
}

// The game's shader system over the package the tool wrote finds every constant of the engine's
// parameter header: the object at its index (and its slots) of the kind the units use, a block with
// the words they write, a key resolving to itself, and an option whose tag under its switch is the
// one the units compare.
// The blur rounds the sky and the water select (an entry given as an index, or as a handle the
// package resolves, as a draw context takes it) are the filter's horizontal and vertical Gaussian
// entries: an entry's tag in place of either selects nothing, and the blur finds no program.
TEST_F(ProjectRunData, TheSkyAndWaterBlurRoundsSelectTheFiltersGaussianEntries) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const auto entryIndex = [&](u32 entry) {
        return entry < cDraw::kMaxParams ? entry : shaders.findParameter(entry) & (cDraw::kMaxParams - 1);
    };
    const struct {
        const char* unit;
        u32 across, back;
    } cases[] = {{"sky", SkyParam::kBlurAcross, SkyParam::kBlurBack},
                 {"water", WaterParam::kBlurAcross, WaterParam::kBlurBack}};
    for (const auto& c : cases) {
        const u32 across = entryIndex(c.across), back = entryIndex(c.back);
        EXPECT_EQ(across, FilterParam::kBlurHorizontal) << c.unit;
        EXPECT_EQ(back, FilterParam::kBlurVertical) << c.unit;
        EXPECT_NE(shaders.getHandle(across), 0u) << c.unit;
        EXPECT_NE(shaders.getHandle(back), 0u) << c.unit;
    }
}

TEST_F(ProjectRunData, TheGameFindsTheHeadersParametersWithTheirSizesAndOptions) {
    using shaderpacktest::HeaderRowKind;
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    ASSERT_NE(shaders.mpShader, nullptr);
    for (const shaderpacktest::HeaderRow& row : shaderpacktest::kHeaderRows) {
        SCOPED_TRACE(row.code);
        const u32 index = shaderpacktest::indexOf(row);
        for (u32 s = 0; s < row.slots; ++s) {
            ASSERT_LT(index + s, shaders.objectCount());
            const MfxObject object = shaders.mpShader->getObject(index + s);
            EXPECT_EQ(object.kind(), static_cast<u32>(shaderpacktest::objectKindOf(row.kind)))
                << "slot " << s;
            if (row.kind == HeaderRowKind::Block) {
                EXPECT_EQ(object.bufferWords(), row.count * 4) << "slot " << s;
            }
        }
        if (shaderpacktest::fixesHash(row)) {
            EXPECT_EQ(shaders.findParameter(row.value & 0xFFFFF000u), row.value) << std::hex << row.value;
        }
        if (row.kind == HeaderRowKind::Tag) {
            const u32 tag = ((shaders.getHandle(row.count) ^ shaders.getHandle(index)) & 0xFFFFF000u) | index;
            EXPECT_EQ(tag, row.value) << std::hex << tag;
        }
    }
}

// The chromatic aberration's pyramid levels into a linear or an sRGB target find a program for a
// linear and for an sRGB source alike, each decoding its source by the source's own flags; the final
// programs take the distortion map's sampler and word only where the map is selected.
TEST_F(ProjectRunData, TheAberrationsProgramsDecodeEachSourceByItsOwnFlagsAndTakeTheMapWhereSelected) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    const CompiledPackageImage cache = readCompiledPackage(runData() / shaderpack::kCacheArchiveFile);
    const shaderpack::PackageTable table = readProjectTable();
    constexpr u32 kGeneric = 0x316ADA6Bu, kFilterQuad = 0xD6C17009u;
    for (const u32 extra : {0u, 5u}) {
        const ShaderProgram* programs[2] = {};
        for (const u32 flags : {0x0u, 0x80u}) {
            SCOPED_TRACE(::testing::Message()
                         << "target encode " << extra << " source flags " << std::hex << flags);
            const ShaderProgram* p =
                drawnProgram(shaders, cache, table, kGeneric, kFilterQuad, extra,
                             {{"FilterProgram", "FilterLevel"}}, {{"FilterTexture0", flags}});
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->mpPixelShader, nullptr);
            const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
            EXPECT_EQ(blob.routineId, port::gpu::utilityRoutineId("filterreduce"));
            // The output's encode mode, then the source's decode word.
            ASSERT_GE(blob.variantWords.size(), 2u);
            EXPECT_EQ(blob.variantWords[0], extra);
            EXPECT_EQ(blob.variantWords[1], flags);
            programs[flags != 0] = p;
        }
        EXPECT_NE(programs[0], programs[1]) << "the key tells the sources apart";
    }
    const struct {
        Selections selections;
        BoundTextures textures;
        s32 mapSampler; // -1: no map
    } finals[] = {
        {{{"FilterProgram", "AberrationPlain"}}, {{"FilterTexture0", 0x80}}, -1},
        {{{"FilterProgram", "AberrationPlain"}, {"DistortionProgram", "DistortionMap"}},
         {{"FilterTexture0", 0x80}},
         1},
        {{{"FilterProgram", "AberrationToneCurve"}, {"FilterShader00", "FilterShader02"}},
         {{"FilterTexture0", 0}, {"ToneMapTexture", 0}},
         -1},
        {{{"FilterProgram", "AberrationToneCurve"},
          {"FilterShader00", "FilterShader02"},
          {"DistortionProgram", "DistortionMap"}},
         {{"FilterTexture0", 0}, {"ToneMapTexture", 0}},
         2},
    };
    for (const auto& f : finals) {
        SCOPED_TRACE(::testing::Message()
                     << f.selections.size() << " selections, map sampler " << f.mapSampler);
        const ShaderProgram* p =
            drawnProgram(shaders, cache, table, kGeneric, kFilterQuad, 5, f.selections, f.textures);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mpPixelShader, nullptr);
        const port::gpu::ShaderBlobDesc blob = pixelBlob(*p);
        EXPECT_EQ(blob.routineId, port::gpu::utilityRoutineId("aberration"));
        const bool word = std::find(blob.variantWords.begin(), blob.variantWords.end(),
                                    port::gpu::kAberrationMapWord) != blob.variantWords.end();
        EXPECT_EQ(word, f.mapSampler >= 0);
        EXPECT_EQ(listsSampler(blob, "FilterDistortionTexture", f.mapSampler), f.mapSampler >= 0);
    }
}

// Every blend choice of the blur and radial blur (`kBlurBlendStates`) blends as its name says and
// writes every channel; 376, choice 2, is also the water's caustics, which adds what is drawn.
TEST_F(ProjectRunData, EveryBlurBlendChoiceBlendsAsItsNameSaysInEveryChannel) {
    const GameShaders game(runData());
    // Converted factors and operations: 2 one, 5 source alpha, 6 its inverse, 9 destination
    // colour, 10 its inverse; 1 add, 3 reverse subtract.
    struct Choice {
        u32 parameter;
        bool blending;
        u8 source, destination, operation;
        const char* what;
    };
    constexpr u8 kOne = 2, kSrcAlpha = 5, kInvSrcAlpha = 6, kZero = 1, kDestColour = 9, kInvDestColour = 10;
    constexpr u8 kAdd = 1, kReverseSubtract = 3;
    const Choice choices[] = {
        {367, false, 0, 0, 0, "0 copy"},
        {370, true, kSrcAlpha, kInvSrcAlpha, kAdd, "1 alpha composite"},
        {376, true, kOne, kOne, kAdd, "2 add (the caustics)"},
        {393, true, kSrcAlpha, kOne, kReverseSubtract, "3 subtract"},
        {374, true, kOne, kOne, kAdd, "4 add"},
        {398, true, kSrcAlpha, kOne, kAdd, "5 add by alpha"},
        {410, true, kDestColour, kZero, kAdd, "6 multiply"},
        {409, true, kInvDestColour, kOne, kAdd, "7 screen"},
        {373, true, kOne, kInvSrcAlpha, kAdd, "8 premultiplied"},
        {394, true, kSrcAlpha, kInvSrcAlpha, kAdd, "10 alpha composite, alpha kept"},
    };
    static_assert(std::size(choices) + 1 == kBlurBlendStateCount);
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(std::find(std::begin(kBlurBlendStates), std::end(kBlurBlendStates), c.parameter),
                  std::end(kBlurBlendStates));
        const auto* blend =
            reinterpret_cast<const nDraw::BlendState*>(game.shaders->runtimeSlots()[c.parameter].value);
        ASSERT_NE(blend, nullptr);
        ASSERT_EQ(blend->getDTI(), &nDraw::BlendState::sDTI);
        EXPECT_EQ(blend->blendEnable(), c.blending);
        if (c.blending) {
            EXPECT_EQ(blend->srcBlend(), c.source);
            EXPECT_EQ(blend->destBlend(), c.destination);
            EXPECT_EQ(blend->blendOp(), c.operation);
        }
        EXPECT_EQ(blend->writeMask(0), 0xF) << "every channel written";
    }
    // Choice 9 fades by the constant factor as the cross-fade's own blend does.
    const auto* fade = reinterpret_cast<const nDraw::BlendState*>(game.shaders->runtimeSlots()[377].value);
    const auto* crossFade =
        reinterpret_cast<const nDraw::BlendState*>(game.shaders->runtimeSlots()[379].value);
    ASSERT_NE(fade, nullptr);
    ASSERT_NE(crossFade, nullptr);
    EXPECT_TRUE(fade->blendEnable());
    EXPECT_EQ(fade->srcBlend(), crossFade->srcBlend());
    EXPECT_EQ(fade->destBlend(), crossFade->destBlend());
    EXPECT_EQ(fade->writeMask(0), 0xF);
}

TEST(ShaderpackProgram, ABadTableLeavesTheOldFilesAndNamesItsLine) {
    TempFolder folder("shaderpack-bad");
    ASSERT_TRUE(folder.write("good.txt", "package version=7\n1 value A\n"));
    ASSERT_TRUE(folder.write("bad.txt", "package version=7\n1 value A\n1 value B\n"));
    const ToolRun good = runShaderpack(folder.path("good.txt"), folder.path("out"), folder);
    ASSERT_EQ(good.exitCode, 0) << good.err;
    const std::string before = folder.read("out/" + std::string(shaderpack::kPackageFile));
    ASSERT_FALSE(before.empty());

    const ToolRun bad = runShaderpack(folder.path("bad.txt"), folder.path("out"), folder);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.txt:3: index 1 is already the object of line 2"), std::string::npos)
        << bad.err;
    EXPECT_EQ(folder.read("out/" + std::string(shaderpack::kPackageFile)), before);

    const ToolRun usage = runTool({SHADERPACK_PROGRAM}, folder);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: shaderpack TABLE OUTDIR"), std::string::npos);
}

} // namespace
