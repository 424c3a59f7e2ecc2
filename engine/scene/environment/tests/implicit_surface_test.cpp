/*
 * Checks that surface files load into primitives and device buffers, save back byte for byte, and
 * are refused whole when a count, size or range does not hold. A test describes a file as a
 * FileSpec, has the fixture turn it into bytes and passes them through loadBytes; savedBytes goes
 * the other way, so a round trip is compared with bytes the writer had no part in. Refusal tests
 * change one thing in a file that loads, then expectEmpty confirms that neither this load nor an
 * earlier one left anything behind. The last tests resolve shader names through a small package
 * and look at the class's registration.
 */
#include "engine/scene/environment/implicit_surface.h"

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/shader_file_support.h"
#include "engine/scene/environment/tests/implicit_surface_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fx = implicit_surface_fixture;
namespace F = ImplicitSurfaceFile;

// Loads `bytes` from a stream of exactly their size.
bool loadBytes(rImplicitSurface& surface, const std::vector<u8>& bytes) {
    // The stream works on this local copy, which is declared first and so outlives it. Both are
    // gone when the function returns, so the surface must have taken what it needs during load.
    std::vector<u8> copy = bytes;
    // data() of an empty vector need not be null, so the empty file is passed as a null pointer
    // with size 0. The cut at 0 bytes in the truncation test takes this path.
    DvMemoryStream in(copy.empty() ? nullptr : copy.data(), static_cast<u32>(copy.size()),
                      DvMemoryStream::kModeReadable);
    return surface.load(&in);
}

// Success goes out through `ok` and the bytes are returned either way, so a test of a failed save
// can also check that nothing was written.
std::vector<u8> savedBytes(rImplicitSurface& surface, bool* ok) {
    DvMemoryStream out;
    *ok = surface.save(&out);
    // tell() is the number of bytes written, so the end of the range comes from the stream
    // position and not from how much the stream has allocated.
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

// Patches a built file in place. The word is copied in host byte order, which matches putU32's low
// byte first on a little-endian machine. The caller must keep `at` + 4 within the vector, as
// nothing here checks it.
void setWord(std::vector<u8>& bytes, u64 at, u32 value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The state of a new surface and also of one whose load was refused: the flag, the count and the
// three pointers have to go together, or a later getPrimitive or save would work from a
// half-dropped file.
void expectEmpty(const rImplicitSurface& surface) {
    EXPECT_FALSE(surface.isLoaded());
    EXPECT_EQ(surface.mPrimitiveInfoNum, 0u);
    EXPECT_EQ(surface.mpPrimitiveInfo, nullptr);
    EXPECT_EQ(surface.mpVertexBuffer, nullptr);
    EXPECT_EQ(surface.mpIndexBuffer, nullptr);
}

// The buffers are real: the software device keeps what the loader wrote. Refusals are logged.
class ImplicitSurfaceLoad : public GpuObjectTest {
protected:
    // Captures from the fixture's construction on, so counts add up over a whole test; a loop over
    // cases has to compare with the count before its own load.
    LogCapture mLog;
};

TEST_F(ImplicitSurfaceLoad, HoldsThePrimitivesAndBuffersAndSavesTheSameBytes) {
    const fx::FileSpec spec = fx::twoPrimitiveSpec();
    const std::vector<u8> file = fx::fileBytes(spec);
    rImplicitSurface surface;
    ASSERT_TRUE(loadBytes(surface, file));
    ASSERT_TRUE(surface.isLoaded());
    ASSERT_EQ(surface.mPrimitiveInfoNum, 2u);
    ASSERT_NE(surface.mpPrimitiveInfo, nullptr);
    // Checked on its own because an array at the wrong alignment could still hold the right values
    // and pass the comparisons below.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(surface.mpPrimitiveInfo) % 16, 0u);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ImplicitSurfacePrimitive& p = *surface.getPrimitive(i);
        const fx::PrimitiveSpec& s = spec.primitives[i];
        // The file gives the maximum first.
        EXPECT_EQ(p.mBoxMax.x, s.boxMax[0]);
        EXPECT_EQ(p.mBoxMax.y, s.boxMax[1]);
        EXPECT_EQ(p.mBoxMax.z, s.boxMax[2]);
        EXPECT_EQ(p.mBoxMin.x, s.boxMin[0]);
        EXPECT_EQ(p.mBoxMin.y, s.boxMin[1]);
        EXPECT_EQ(p.mBoxMin.z, s.boxMin[2]);
        // The file stores three floats per corner, 24 bytes for the box, so the fourth component
        // has no source there and the loader must set it to zero.
        EXPECT_EQ(p.mBoxMax.w, 0.0f);
        EXPECT_EQ(p.mBoxMin.w, 0.0f);
        EXPECT_EQ(p.mStartIndex, s.startIndex);
        EXPECT_EQ(p.mIndexCount, s.indexCount);
        EXPECT_EQ(p.mBaseVertex, s.baseVertex);
        EXPECT_EQ(p.mVertexStride, s.stride);
        EXPECT_EQ(p.mShaderName, s.shaderName);
        // No shader system: no package knows the name.
        EXPECT_EQ(p.mShaderKey, 0u);
    }
    // An index equal to the count is the first one out of range and gives null, not a pointer past
    // the array.
    EXPECT_EQ(surface.getPrimitive(2), nullptr);
    ASSERT_NE(surface.mpVertexBuffer, nullptr);
    ASSERT_NE(surface.mpIndexBuffer, nullptr);
    EXPECT_EQ(surface.mpVertexBuffer->mSize, spec.vertices.size());
    EXPECT_EQ(surface.mpIndexBuffer->mSize, spec.indices.size() * 2);
    // Filled once at load: write-only managed buffers, which no device reset takes away.
    EXPECT_EQ(surface.mpVertexBuffer->getUsageType(), 0u);
    EXPECT_EQ(surface.mpIndexBuffer->getUsageType(), 0u);
    // The vertex bytes are compared in the buffer itself. The indices are covered by the saved
    // file below, which must hold them in the same order.
    const u8* vertices = surface.mpVertexBuffer->lock(0);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(std::memcmp(vertices, spec.vertices.data(), spec.vertices.size()), 0);
    surface.mpVertexBuffer->unlock();

    bool saved = false;
    EXPECT_EQ(savedBytes(surface, &saved), file);
    EXPECT_TRUE(saved);
    // A buffer the device no longer holds cannot be read back: the save says it failed.
    surface.mpIndexBuffer->releaseDeviceObject();
    // Only the flag matters here; what was written before the index buffer failed to read back is
    // ignored.
    savedBytes(surface, &saved);
    EXPECT_FALSE(saved);
}

// With no primitives, a null array is a valid loaded state, so isLoaded must not be worked out
// from mpPrimitiveInfo. The data sections stand on their own: they are kept and saved even though
// nothing refers to them.
TEST_F(ImplicitSurfaceLoad, NoPrimitivesLoadAnEmptyArrayAndSaveBack) {
    struct Case {
        const char* what;
        std::vector<u8> vertices;
        std::vector<u16> indices;
    } cases[] = {{"no data", {}, {}},
                 {"data no primitive uses", std::vector<u8>(24, 5), {1, 0}},
                 {"a single vertex byte", {7}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::FileSpec spec;
        spec.vertices = c.vertices;
        spec.indices = c.indices;
        const std::vector<u8> file = fx::fileBytes(spec);
        rImplicitSurface surface;
        ASSERT_TRUE(loadBytes(surface, file));
        EXPECT_TRUE(surface.isLoaded());
        EXPECT_EQ(surface.mPrimitiveInfoNum, 0u);
        EXPECT_EQ(surface.mpPrimitiveInfo, nullptr);
        EXPECT_EQ(surface.getPrimitive(0), nullptr);
        // A buffer exists exactly when its section has bytes. The save must then write a size of 0
        // for the missing one, or the bytes would differ from the file.
        EXPECT_EQ(surface.mpVertexBuffer != nullptr, !c.vertices.empty());
        EXPECT_EQ(surface.mpIndexBuffer != nullptr, !c.indices.empty());
        bool saved = false;
        EXPECT_EQ(savedBytes(surface, &saved), file);
        EXPECT_TRUE(saved);
    }
}

// A primitive that draws nothing is not range-checked, so start 0xFFFFFFF0, base vertex 0xFFFFFFFF
// and stride 0 all load, and they must be saved unchanged instead of being tidied to zero.
TEST_F(ImplicitSurfaceLoad, APrimitiveWithoutIndicesNeedsNoStrideOrRange) {
    fx::FileSpec spec;
    fx::PrimitiveSpec empty;
    empty.stride = 0;
    empty.startIndex = 0xFFFFFFF0u;
    empty.baseVertex = 0xFFFFFFFFu;
    spec.primitives = {empty};
    spec.vertices.assign(12, 1);
    spec.indices = {0};
    const std::vector<u8> file = fx::fileBytes(spec);
    rImplicitSurface surface;
    ASSERT_TRUE(loadBytes(surface, file));
    ASSERT_EQ(surface.mPrimitiveInfoNum, 1u);
    EXPECT_EQ(surface.getPrimitive(0)->mIndexCount, 0u);
    bool saved = false;
    EXPECT_EQ(savedBytes(surface, &saved), file);
    // One index makes the range count.
    spec.primitives[0].indexCount = 1;
    // The same surface is used again, so this refusal also has to drop the primitive loaded above.
    // Start 0xFFFFFFF0 now counts, and the file has a single index.
    EXPECT_FALSE(loadBytes(surface, fx::fileBytes(spec)));
    expectEmpty(surface);
}

// Counts, sizes and ranges the file cannot back, each refused before a buffer is filled.
TEST_F(ImplicitSurfaceLoad, RefusesCountsSizesAndRangesPastTheFile) {
    const fx::FileSpec good = fx::twoPrimitiveSpec();
    // In the fixture's layout a 12-byte header and two 44-byte primitives put the vertex size word
    // at 100; with 72 vertex bytes after it, the index size word is at 176.
    const u64 vertexSizeAt = F::vertexSizeOffset(2);
    const u64 indexSizeAt = vertexSizeAt + 4 + good.vertices.size();
    const u64 second = F::kHeaderBytes + F::kPrimitiveBytes;
    // Several rows sit right at a limit. After the vertex size word 94 bytes remain (72 + 4 + 18),
    // so a size of 95 is one too many. Primitive 1 starts at index 3 of 9, so a count of 7 ends at
    // 10. Index 4 over base vertex 2 names vertex 6, while the last is 5. Stride 25 needs 75 bytes
    // for vertices 0 to 2, and there are 72.
    struct Case {
        const char* what;
        void (*edit)(fx::FileSpec&);
        u64 wordAt; // patched after building, when `edit` is null
        u32 word;
        const char* why;
    } cases[] = {
        {"wrong magic", [](fx::FileSpec& s) { s.magic = 0x6E5F5348; }, 0, 0, "wrong magic or version"},
        {"version 1", [](fx::FileSpec& s) { s.version = 1; }, 0, 0, "wrong magic or version"},
        {"2^28 primitives on a short file", nullptr, 8, 1u << 28, "a primitive count past the file"},
        {"the largest count", nullptr, 8, 0xFFFFFFFFu, "a primitive count past the file"},
        {"vertex size past the file", nullptr, vertexSizeAt, 0x10000000u, "vertex data past the file"},
        {"vertex size one past", nullptr, vertexSizeAt, static_cast<u32>(good.vertices.size() + 23),
         "vertex data past the file"},
        {"index size past the file", nullptr, indexSizeAt, 0xFFFFFFFEu, "index data past the file"},
        {"odd index size", nullptr, indexSizeAt, static_cast<u32>(good.indices.size() * 2 - 1),
         "index data of an odd size"},
        {"indices past the index data", [](fx::FileSpec& s) { s.primitives[1].indexCount = 7; }, 0, 0,
         "indices past the index data"},
        {"start past the index data", [](fx::FileSpec& s) { s.primitives[0].startIndex = 9; }, 0, 0,
         "indices past the index data"},
        {"start and count wrap", [](fx::FileSpec& s) { s.primitives[1].startIndex = 0xFFFFFFFDu; }, 0, 0,
         "indices past the index data"},
        {"an index past the vertices", [](fx::FileSpec& s) { s.indices[8] = 4; }, 0, 0,
         "index past the vertex data"},
        {"base vertex past the vertices", [](fx::FileSpec& s) { s.primitives[1].baseVertex = 3; }, 0, 0,
         "index past the vertex data"},
        {"base vertex wraps", [](fx::FileSpec& s) { s.primitives[1].baseVertex = 0xFFFFFFFFu; }, 0, 0,
         "index past the vertex data"},
        {"a stride past the vertices", [](fx::FileSpec& s) { s.primitives[0].stride = 25; }, 0, 0,
         "index past the vertex data"},
        {"stride 0", nullptr, second + F::kStride, 0, "vertex stride 0"},
    };
    // The wrapping rows need sums wider than 32 bits: 0xFFFFFFFD + 6 would come out as 3, within
    // the nine indices, and base vertex 0xFFFFFFFF plus index 3 would come out as vertex 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::FileSpec spec = good;
        if (c.edit != nullptr)
            c.edit(spec);
        // fileBytes takes the counts and sizes from the vectors, so a count that disagrees with
        // its data can be made only by patching the finished bytes.
        std::vector<u8> file = fx::fileBytes(spec);
        if (c.edit == nullptr)
            setWord(file, c.wordAt, c.word);
        rImplicitSurface surface;
        // Several rows share a message, so the check is for one more than before. The exact reason
        // matters: a file refused by a different check would otherwise pass the test.
        const size_t refusals = mLog.count(c.why);
        EXPECT_FALSE(loadBytes(surface, file));
        EXPECT_EQ(mLog.count(c.why), refusals + 1) << c.why;
        expectEmpty(surface);
        // Starts true so that the false expected below must have been set by save. A surface with
        // nothing loaded writes no bytes at all, not even a header.
        bool saved = true;
        EXPECT_TRUE(savedBytes(surface, &saved).empty());
        EXPECT_FALSE(saved);
    }
    // The unedited file loads: each case above broke it by its own change alone.
    rImplicitSurface surface;
    EXPECT_TRUE(loadBytes(surface, fx::fileBytes(good)));
}

// The boundaries lie between fields and sections, where a read can run short. Each is tried one
// byte early, inside the preceding item, and exactly at the boundary, where the next item is
// missing altogether.
TEST_F(ImplicitSurfaceLoad, AFileCutAtOrJustBeforeAnySectionBoundaryIsRefused) {
    rImplicitSurface source;
    ASSERT_TRUE(loadBytes(source, fx::fileBytes(fx::twoPrimitiveSpec())));
    bool saved = false;
    const std::vector<u8> file = savedBytes(source, &saved);
    ASSERT_TRUE(saved);
    const u64 vertexSizeAt = F::vertexSizeOffset(2);
    const u64 indexSizeAt = vertexSizeAt + 4 + source.mpVertexBuffer->mSize;
    const u64 boundaries[] = {4,
                              8,
                              F::kHeaderBytes,
                              F::kHeaderBytes + F::kPrimitiveBytes,
                              vertexSizeAt,
                              vertexSizeAt + 4,
                              indexSizeAt,
                              indexSizeAt + 4,
                              file.size()};
    // Ties the computed offsets to the real file: 176 + 4 + 18 = 198 bytes. If the layout changed,
    // the cuts would no longer fall on boundaries, and this stops the test first.
    ASSERT_EQ(indexSizeAt + 4 + source.mpIndexBuffer->mSize, file.size());
    std::vector<u64> cuts = {0};
    for (const u64 b : boundaries) {
        cuts.push_back(b - 1);
        // A cut at the file's full size removes nothing and would load, so for the last boundary
        // only the cut one byte short is used.
        if (b != file.size())
            cuts.push_back(b);
    }
    for (const u64 cut : cuts) {
        SCOPED_TRACE(cut);
        rImplicitSurface surface;
        EXPECT_FALSE(
            loadBytes(surface, std::vector<u8>(file.begin(), file.begin() + static_cast<long>(cut))));
        expectEmpty(surface);
    }
}

// Load starts by giving up the earlier contents, whatever the outcome, so a caller cannot count on
// the old surface after a failed reload. The object stays usable: a good file loads again at the
// end.
TEST_F(ImplicitSurfaceLoad, ARefusedLoadDropsWhatAnEarlierLoadHeld) {
    rImplicitSurface empty;
    EXPECT_FALSE(empty.load(nullptr));
    expectEmpty(empty);
    rImplicitSurface surface;
    ASSERT_TRUE(loadBytes(surface, fx::fileBytes(fx::twoPrimitiveSpec())));
    fx::FileSpec bad = fx::twoPrimitiveSpec();
    bad.version = 2;
    EXPECT_FALSE(loadBytes(surface, fx::fileBytes(bad)));
    expectEmpty(surface);
    EXPECT_FALSE(surface.load(nullptr));
    // Trailing bytes past the index data are not part of the file and do not refuse it.
    std::vector<u8> longer = fx::fileBytes(fx::twoPrimitiveSpec());
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(loadBytes(surface, longer));
    EXPECT_EQ(surface.mPrimitiveInfoNum, 2u);
}

// Without a device no buffer can be filled: the file is refused rather than held half-made.
TEST(ImplicitSurfaceNoDevice, ABufferThatCannotBeFilledRefusesTheFile) {
    LogCapture log;
    rImplicitSurface surface;
    EXPECT_FALSE(loadBytes(surface, fx::fileBytes(fx::twoPrimitiveSpec())));
    EXPECT_TRUE(log.contains("a buffer that cannot be locked"));
    expectEmpty(surface);
}

// A package that names one object: the primitive naming it gets its key, the other 0.
class ImplicitSurfaceShaderKeys : public GpuObjectTest {
protected:
    // The global instance is remembered before the body creates another shader system. A gtest
    // ASSERT cannot be used in a constructor, so the result of loading the package is kept in
    // mLoaded and checked by the test.
    ImplicitSurfaceShaderKeys() : mSavedShaders(sShader2::spInstance) {
        MfxPackageSpec spec;
        spec.packageVersion = 1;
        MfxObjectSpec object;
        object.kind = ShaderObjectKind::kValue;
        object.name = kName;
        spec.objects.push_back(object);
        auto* package = new rShader2();
        mLoaded = shaderfiletest::loadShaderFile(*package, writeShaderPackage(spec));
        mShaders = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
    }
    // The shader system goes first and the old instance is put back after it, so nothing the
    // destruction does to the global pointer remains for later tests.
    ~ImplicitSurfaceShaderKeys() override {
        mShaders.reset();
        sShader2::spInstance = mSavedShaders;
    }

    static constexpr const char* kName = "FogVolumeSurface";
    sShader2* mSavedShaders;
    std::unique_ptr<sShader2> mShaders;
    bool mLoaded = false;
};

TEST_F(ImplicitSurfaceShaderKeys, TheStoredNameResolvesThroughTheLoadedPackage) {
    ASSERT_TRUE(mLoaded);
    const u32 key = mShaders->findParameterByName(kName);
    ASSERT_NE(key, 0u);
    // The name's hash is the low 20 bits of its CRC, and a key holds it above 12 index bits. The
    // first check ties the two together before a file word is made from the hash.
    const u32 hash = crc32Update(kName, 0xFFFFFFFFu) & 0xFFFFFu;
    ASSERT_EQ(key >> 12, hash);
    // The stored word carries the hash in its upper 20 bits; its index bits are the writer's.
    rImplicitSurface surface;
    // The low bits are set to 0x7FF so that the stored word need not equal the key: matching must
    // go by the hash alone. The second primitive's 0xABCDE is not in the package and gets 0.
    ASSERT_TRUE(loadBytes(surface, fx::fileBytes(fx::twoPrimitiveSpec((hash << 12) | 0x7FF))));
    EXPECT_EQ(surface.getPrimitive(0)->mShaderKey, key);
    EXPECT_EQ(surface.getPrimitive(1)->mShaderKey, 0u);
    // The name stays as stored, index bits included, apart from the resolved key; this is what
    // lets a save return the file's own word.
    EXPECT_EQ(surface.getPrimitive(0)->mShaderName, (hash << 12) | 0x7FF);
}

TEST(ImplicitSurfaceClass, TheRecordTheExtensionAndTheProperties) {
    DvDTI* record = DvDTI::findByName("rImplicitSurface", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cResource::sDTI);
    // The instance is made through the record, as code that knows the class only by name would
    // make it. The cast below relies on the record having been found under this class's name.
    std::unique_ptr<DvObject> object(record->newInstance());
    ASSERT_NE(object, nullptr);
    auto* surface = static_cast<rImplicitSurface*>(object.get());
    EXPECT_STREQ(surface->getExt(), "is");
    EXPECT_EQ(surface->mAttr, 16u);
    expectEmpty(*surface);
    DvPropertyList list;
    surface->registerProperties(&list);
    const DvProperty* count = list.findByName("mPrimitiveInfoNum");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->type(), static_cast<u32>(PropertyType::U32));
    EXPECT_EQ(count->attributes(), attributesOf(0x10000));
}

} // namespace
