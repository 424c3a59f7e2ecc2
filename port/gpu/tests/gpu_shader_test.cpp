/*
 * Checks the path a shader takes from a description to a running routine: writeShaderBlob turns a
 * ShaderBlobDesc into words, the readers turn them back, and the device makes a shader object
 * bound to a registered routine by id and stage. Most device tests run the routine directly or
 * only inspect the object, while the missing-routine test needs real draws and so uses
 * DrawFixture. The routine registry and the two counters are shared by the whole program, so a
 * test that registers a routine does it through ScopedRoutine, which undoes it. Calls are checked
 * through the instrumentation's records and messages through LogCapture, which must exist before
 * the step it is to observe.
 */
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace port::gpu {
namespace {

using testing::DrawFixture;
using testing::Held;
using testing::windowedParameters;

// Four constants, one of each register set, and two outputs. Laid out by hand: 10 header words,
// 2 variant words (10-11), 4 constants of 5 words (12-31), 2 outputs of 2 words (32-35), the pool
// "c\0ib\0b\0s__t\0" (12 bytes, words 36-38): 39 words.
ShaderBlobDesc fourConstantBlob() {
    // The tests below patch this blob by word number, so a change to the order, the counts or the
    // names here moves the words that the expected arrays and the corruption cases refer to.
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = 0x77;
    desc.variantWords = {5, 13};
    desc.constants = {
        {"c", ShaderRegisterSet::Float4, 2, 1, ShaderDataType::Float},
        {"ib", ShaderRegisterSet::Int4, 0, 1, ShaderDataType::Int},
        {"b", ShaderRegisterSet::Bool, 3, 1, ShaderDataType::Bool},
        {"s__t", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D},
    };
    desc.outputs = {{kUsageColor, 0}, {kUsageDepth, 0}};
    return desc;
}
constexpr u32 kFourConstantWords = 39;

// A pixel routine's context with four float registers and one colour output.
ShaderRoutineContext pixelContext(const f32 (*floats)[4], f32 (*colour)[4]) {
    // The context keeps only pointers, so both arrays must outlive it. The counts are fixed here:
    // floats must have at least four rows and colour at least one.
    ShaderRoutineContext context;
    context.floatRegisters = floats;
    context.floatRegisterCount = 4;
    context.outputs = colour;
    context.outputCount = 1;
    return context;
}

TEST(ShaderBlobTest, WritesTheLayoutAndReadsItBack) {
    const ShaderBlobDesc desc = fourConstantBlob();
    const std::vector<u32> blob = writeShaderBlob(desc);
    ASSERT_EQ(blob.size(), kFourConstantWords);
    // In order: the magic, version 1, the pixel stage, the routine id, the total in words, the
    // counts of variant words, constants and outputs, the pool's length in bytes, and a zero. The
    // corruption cases overwrite these same positions.
    const u32 header[10] = {0x00424853, 1, 1, 0x77, 39, 2, 4, 2, 12, 0};
    EXPECT_EQ(std::vector<u32>(blob.begin(), blob.begin() + 10), std::vector<u32>(header, header + 10));
    EXPECT_EQ(blob[10], 5u);
    EXPECT_EQ(blob[11], 13u);
    // Five words a constant: the name's byte offset in the pool, the register set, the first
    // register, the register count and the data type. "s__t" follows "c", "ib" and "b" with their
    // terminators (2 + 3 + 2 bytes), so its entry is 7, 3, 1, 1, 3.
    const u32 constants[20] = {0, 2, 2, 1, 0, 2, 1, 0, 1, 1, 5, 0, 3, 1, 2, 7, 3, 1, 1, 3};
    EXPECT_EQ(std::vector<u32>(blob.begin() + 12, blob.begin() + 32),
              std::vector<u32>(constants, constants + 20));
    // Two outputs as usage and index (10, 0 for colour and 12, 0 for depth), then the pool packed
    // with the lowest byte first: 0x62690063 holds the bytes 'c', 0, 'i', 'b'. The last word's top
    // byte is the terminator of "s__t".
    const u32 tail[7] = {10, 0, 12, 0, 0x62690063, 0x73006200, 0x00745F5F};
    EXPECT_EQ(std::vector<u32>(blob.begin() + 32, blob.end()), std::vector<u32>(tail, tail + 7));

    // A blob inside a larger body: only its own words are read.
    std::vector<u32> body = blob;
    body.insert(body.end(), {0xDEAD, 0xBEEF});
    // The body has 41 words, yet the answer must be the blob's own 39, taken from its header and
    // not from the size of the buffer.
    EXPECT_EQ(shaderBlobWords(body.data(), static_cast<u32>(body.size())), kFourConstantWords);
    ShaderBlobDesc read;
    ASSERT_TRUE(readShaderBlob(body.data(), static_cast<u32>(body.size()), read));
    EXPECT_EQ(read, desc);

    std::vector<ShaderConstant> table;
    std::vector<ShaderOutputSemantic> outputs;
    // The two narrower readers must agree with the full one on the same words.
    ASSERT_TRUE(readShaderConstantTable(blob.data(), kFourConstantWords, table));
    ASSERT_TRUE(readShaderOutputSemantics(blob.data(), kFourConstantWords, outputs));
    EXPECT_EQ(table, desc.constants);
    EXPECT_EQ(outputs, desc.outputs);

    // An empty blob: header only.
    const ShaderBlobDesc bare{kVertexStage, 9, {}, {}, {}};
    const std::vector<u32> bareBlob = writeShaderBlob(bare);
    EXPECT_EQ(bareBlob.size(), 10u);
    // read still holds the four-constant description from above, so equality with bare also shows
    // that the reader replaces old contents and does not add to them.
    ASSERT_TRUE(readShaderBlob(bareBlob.data(), 10, read));
    EXPECT_EQ(read, bare);
}

// Gives each test a fresh adapter and a device with a 16 by 16 window, with no shaders or render
// state prepared, for tests that create objects without drawing.
class ShaderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter(AdapterConfig{}, &mInstrumentation);
        PresentParameters p = windowedParameters(16, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        // Drops the records made by creating the device, so that a test can count on seeing its
        // own calls from index 0.
        mInstrumentation.clearLog();
    }
    // Joins the per-frame records into one list in call order, so a test need not care which frame
    // a call fell in.
    std::vector<CallRecord> calls() const {
        std::vector<CallRecord> all;
        for (const auto& frame : mInstrumentation.frames())
            all.insert(all.end(), frame.begin(), frame.end());
        return all;
    }

    // Declared first so that it is destroyed last: the adapter is given its address and must not
    // outlive it.
    Instrumentation mInstrumentation;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_F(ShaderDeviceTest, CorruptedBlobsAreRefusedByTheReaderAndTheDevice) {
    // One corruption: a single word of the good blob is replaced and the reader must refuse the
    // result for the stated reason. The blob is otherwise intact, so each check is reached alone.
    struct Case {
        const char* what;
        u32 word;
        u32 value;
        const char* reason; // a part of the reader's reason
        u32 available = kFourConstantWords;
    } cases[] = {
        {"magic", 0, 0x00424854, "not a shader blob"},
        {"version", 1, 2, "version"},
        {"stage", 2, 2, "stage"},
        {"total past the buffer", 4, 40, "total leaves"},
        {"total below the header", 4, 9, "total leaves"},
        {"one variant word too many", 5, 3, "do not fill"},
        {"constant count overflowing", 6, 0xFFFFFFFF, "do not fill"},
        {"output count past the blob", 7, 0x40000000, "do not fill"},
        {"pool one byte longer than its words", 8, 13, "do not fill"},
        {"pool past the blob", 8, 0xFFFFFFFF, "do not fill"},
        {"name outside the pool", 12, 12, "outside the pool"},
        {"empty name", 17, 1, "no name"},
        {"unterminated name", 38, 0x41745F5F, "unterminated"},
        {"name given twice", 17, 0, "named twice"},
        {"register set 4", 13, 4, "register set"},
        {"data type 6", 16, 6, "data type"},
        {"register count 0", 15, 0, "register file"},
        {"registers past 255", 14, 255, "register file"},
        {"sampler in the float registers", 28, 2, "sampler"},
        {"float in the sampler registers", 13, 3, "sampler"},
        {"fog output", 32, 11, "cannot write"},
        {"colour output 8", 33, 8, "cannot write"},
        {"depth output 1", 35, 1, "cannot write"},
        {"colour 0 written twice", 34, 10, "written twice"},
        {"buffer shorter than the header", 0, 0x00424853, "header", 9},
    };
    const std::vector<u32> good = writeShaderBlob(fourConstantBlob());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> blob = good;
        blob[c.word] = c.value;
        // Register 255 with a count of 1 would still be inside a file of 256 registers, so the
        // count has to grow too for this case to fail.
        if (c.word == 14)
            blob[15] = 2; // 255 + 2 registers
        ShaderBlobDesc read;
        const char* reason = nullptr;
        EXPECT_FALSE(readShaderBlob(blob.data(), c.available, read, &reason));
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
        // A refused blob must leave nothing half read in the caller's description.
        EXPECT_EQ(read, ShaderBlobDesc{});
        Held<PixelShader> shader;
        // The device must refuse what the reader refuses, and hand out no object.
        EXPECT_EQ(mDevice->createPixelShader(blob.data(), c.available, shader.out()), kInvalidCall);
        EXPECT_FALSE(shader);
    }
    Held<PixelShader> shader;
    EXPECT_EQ(mDevice->createPixelShader(nullptr, 39, shader.out()), kInvalidCall);
    // The good blob, whole, is taken; as a vertex shader it is of the wrong stage.
    Held<VertexShader> vertex;
    EXPECT_EQ(mDevice->createVertexShader(good.data(), kFourConstantWords, vertex.out()), kInvalidCall);
    EXPECT_FALSE(vertex);
    EXPECT_EQ(mDevice->createPixelShader(good.data(), kFourConstantWords, shader.out()), kOk);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->code(), good);
}

TEST_F(ShaderDeviceTest, AnUnknownRoutineBindsTheNullRoutineAndIsNotReportedWhenMade) {
    // An id nobody registered and the null routine's own id must behave alike at creation; they
    // differ only when a draw reports the missing one.
    for (const u32 id : {0x5EDDu, kNullRoutineId}) {
        SCOPED_TRACE(id);
        ShaderBlobDesc desc = fourConstantBlob();
        desc.routineId = id;
        const std::vector<u32> blob = writeShaderBlob(desc);
        LogCapture log;
        Held<PixelShader> first;
        ASSERT_EQ(mDevice->createPixelShader(blob.data(), static_cast<u32>(blob.size()), first.out()), kOk);
        EXPECT_TRUE(first->isNullRoutine());
        // The shader keeps the id its blob asked for even though another routine is bound, which
        // lets a later message name the missing one.
        EXPECT_EQ(first->routineId(), id);
        EXPECT_STREQ(first->routineName(), "the null routine");
        EXPECT_EQ(first->stage(), kPixelStage);

        // It draws nothing, and running it logs nothing.
        f32 floats[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        f32 colour[1][4] = {{-1, -1, -1, -1}};
        ShaderRoutineContext context = pixelContext(floats, colour);
        // False tells the caller that there is no output to use; the -1 put in beforehand shows
        // that the colour was not touched.
        EXPECT_FALSE(runShaderRoutine(*first.get(), context));
        EXPECT_EQ(colour[0][0], -1.0f);
        EXPECT_TRUE(log.lines().empty());
    }

    // The layer's own pixel routine is no vertex routine.
    const std::vector<u32> vertexBlob = writeShaderBlob({kVertexStage, kConstantColorRoutineId, {}, {}, {}});
    Held<VertexShader> vertex;
    ASSERT_EQ(mDevice->createVertexShader(vertexBlob.data(), 10, vertex.out()), kOk);
    EXPECT_TRUE(vertex->isNullRoutine());
}

// A missing routine is reported where a draw first needs it, once a shader: a program that makes
// every shader of its package but draws with a few hears only of those.
TEST_F(DrawFixture, AMissingRoutineIsReportedOnceAShaderAtItsFirstDraw) {
    const f32 red[4] = {1, 0, 0, 1};
    PixelShader* missing = makePixel(0x5EDD);
    // Same id as the first but a separate object, to tell reporting once a shader from reporting
    // once an id.
    PixelShader* second = makePixel(0x5EDD);
    PixelShader* null = makePixel(kNullRoutineId);
    VertexShader* missingVertex = makeVertex(0x5EDE);
    ASSERT_TRUE(missing && second && null && missingVertex);
    LogCapture log;
    const char* pixelLine =
        "gpu: pixel shader routine 0x00005edd is not registered: the null routine stands in";
    ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    EXPECT_TRUE(log.lines().empty()) << "the registered routines are no news";
    ASSERT_EQ(mDevice->setPixelShader(missing), kOk);
    // Two draws with the same shader: the second must add no line.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    EXPECT_EQ(log.count(pixelLine), 1u);
    ASSERT_EQ(mDevice->setPixelShader(second), kOk);
    ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    EXPECT_EQ(log.count(pixelLine), 2u) << "each shader object says it once";
    ASSERT_EQ(mDevice->setPixelShader(null), kOk);
    ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    // Still the two lines from before, so drawing with the null routine added nothing.
    EXPECT_EQ(log.lines().size(), 2u) << "the null routine asked for by name is no fault";
    ASSERT_EQ(mDevice->setVertexShader(missingVertex), kOk);
    ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    EXPECT_EQ(log.count("gpu: vertex shader routine 0x00005ede is not registered"), 1u);
    // The fixture's own shaders go back on the device before the test releases the four objects it
    // made.
    ASSERT_EQ(mDevice->setVertexShader(mVertexShader), kOk);
    ASSERT_EQ(mDevice->setPixelShader(mColourShader), kOk);
    for (Shader* s : {static_cast<Shader*>(missing), static_cast<Shader*>(second), static_cast<Shader*>(null),
                      static_cast<Shader*>(missingVertex)})
        s->release();
}

u32 gRoutineCalls = 0;
u32 gRoutineSawId = 0;
// Stands in as a routine that does no shading but leaves traces in the globals: how often it ran
// and which id the context's table carried, or 0 if there was no table.
bool countingRoutine(ShaderRoutineContext& context) {
    ++gRoutineCalls;
    gRoutineSawId = context.table != nullptr ? context.table->routineId : 0;
    return true;
}

// Registers a routine for one test and puts the registry and the counters back.
class ScopedRoutine {
public:
    // Registration can be refused, for instance for an id already taken, so the test must check
    // registered() before relying on the routine.
    ScopedRoutine(u32 id, const char* name, u32 stage, ShaderRoutine entry)
        : mId(id), mRegistered(registerShaderRoutine(id, name, stage, entry)) {}
    ~ScopedRoutine() {
        // Only a successful registration is undone; otherwise this would remove an entry that
        // belongs to someone else.
        if (mRegistered)
            unregisterShaderRoutine(mId);
        gRoutineCalls = 0;
        gRoutineSawId = 0;
    }
    bool registered() const { return mRegistered; }

private:
    u32 mId;
    bool mRegistered;
};

TEST_F(ShaderDeviceTest, ARegisteredRoutineIsBoundById) {
    ScopedRoutine routine(0xC0DE, "counting vertex", kVertexStage, countingRoutine);
    ASSERT_TRUE(routine.registered());
    // Refused in turn: an id already taken, the null routine's reserved id, a stage that does not
    // exist and a missing entry point.
    EXPECT_FALSE(registerShaderRoutine(0xC0DE, "again", kVertexStage, countingRoutine));
    EXPECT_FALSE(registerShaderRoutine(kNullRoutineId, "null", kVertexStage, countingRoutine));
    EXPECT_FALSE(registerShaderRoutine(0xC0DF, "stage 2", 2, countingRoutine));
    EXPECT_FALSE(registerShaderRoutine(0xC0DF, "no entry", kVertexStage, nullptr));
    // A routine of the layer itself cannot be removed. The next line fails because the two refused
    // attempts on 0xC0DF left no entry behind.
    EXPECT_FALSE(unregisterShaderRoutine(kConstantColorRoutineId));
    EXPECT_FALSE(unregisterShaderRoutine(0xC0DF));

    const std::vector<u32> blob = writeShaderBlob({kVertexStage, 0xC0DE, {}, {}, {}});
    LogCapture log;
    Held<VertexShader> shader;
    ASSERT_EQ(mDevice->createVertexShader(blob.data(), static_cast<u32>(blob.size()), shader.out()), kOk);
    EXPECT_FALSE(shader->isNullRoutine());
    EXPECT_STREQ(shader->routineName(), "counting vertex");
    EXPECT_TRUE(log.lines().empty());
    // The context is left empty on purpose: the id seen afterwards shows that runShaderRoutine
    // supplies the table from the shader.
    ShaderRoutineContext context;
    EXPECT_TRUE(runShaderRoutine(*shader.get(), context));
    EXPECT_EQ(gRoutineCalls, 1u);
    EXPECT_EQ(gRoutineSawId, 0xC0DEu);
}

TEST_F(ShaderDeviceTest, TheConstantColourRoutineWritesItsFirstFloatConstant) {
    ShaderBlobDesc desc;
    desc.routineId = kConstantColorRoutineId;
    // The routine takes the first entry in table order that is both in the float registers and of
    // float type. It passes over the sampler and the Bool-typed "flag" and picks "colour" in
    // register 3, although "other" has a lower register.
    desc.constants = {
        {"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
        {"flag", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Bool},
        {"colour", ShaderRegisterSet::Float4, 3, 1, ShaderDataType::Float},
        {"other", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float},
    };
    desc.outputs = {{kUsageColor, 0}};
    const std::vector<u32> blob = writeShaderBlob(desc);
    Held<PixelShader> shader;
    ASSERT_EQ(mDevice->createPixelShader(blob.data(), static_cast<u32>(blob.size()), shader.out()), kOk);
    EXPECT_FALSE(shader->isNullRoutine());
    EXPECT_EQ(shader->routineId(), kConstantColorRoutineId);

    // Each row differs, so the output tells which register was read: 0.25 to 1.0 can come only
    // from register 3.
    const f32 floats[4][4] = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}, {0.25f, 0.5f, 0.75f, 1.0f}};
    f32 colour[1][4] = {};
    ShaderRoutineContext context = pixelContext(floats, colour);
    ASSERT_TRUE(runShaderRoutine(*shader.get(), context));
    EXPECT_EQ(colour[0][0], 0.25f);
    EXPECT_EQ(colour[0][1], 0.5f);
    EXPECT_EQ(colour[0][2], 0.75f);
    EXPECT_EQ(colour[0][3], 1.0f);
    // Register 3 not set for the draw: nothing is written.
    colour[0][0] = -1;
    context.floatRegisterCount = 3;
    EXPECT_FALSE(runShaderRoutine(*shader.get(), context));
    EXPECT_EQ(colour[0][0], -1.0f);
}

TEST_F(ShaderDeviceTest, CallsAreLoggedAndTakeInjectedFaults) {
    const std::vector<u32> blob = writeShaderBlob(fourConstantBlob());
    const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
    // The last argument limits the fault to one call, so the same creation succeeds the second
    // time.
    mInstrumentation.injectFault("CreatePixelShader", kOutOfMemory, 1);
    Held<PixelShader> shader;
    EXPECT_EQ(mDevice->createPixelShader(blob.data(), kFourConstantWords, shader.out()), kOutOfMemory);
    EXPECT_FALSE(shader);
    EXPECT_EQ(mDevice->createPixelShader(blob.data(), kFourConstantWords, shader.out()), kOk);
    mInstrumentation.injectFault("CreateVertexDeclaration", kFail, 1);
    Held<VertexDeclaration> declaration;
    EXPECT_EQ(mDevice->createVertexDeclaration(elements, declaration.out()), kFail);
    EXPECT_FALSE(declaration);
    Held<VertexShader> vertex;
    EXPECT_EQ(mDevice->createVertexShader(nullptr, 0, vertex.out()), kInvalidCall);

    const std::vector<CallRecord> log = calls();
    // Failed calls are recorded as well: two pixel shader creations, the declaration and the
    // vertex shader refused for null code.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].call, "CreatePixelShader");
    EXPECT_EQ(log[0].arguments, "object, 39");
    EXPECT_EQ(log[1].call, "CreatePixelShader");
    EXPECT_EQ(log[2].call, "CreateVertexDeclaration");
    EXPECT_EQ(log[2].arguments, "object");
    EXPECT_EQ(log[3].call, "CreateVertexShader");
    EXPECT_EQ(log[3].arguments, "null, 0");
}

constexpr VertexElement kDeclEnd{0xFF, 0, 17, 0, 0, 0};

TEST_F(ShaderDeviceTest, DeclarationsRoundTripAndRefuseWhatTheyCannotHold) {
    // float3 position, colour, float2 texcoord 0.
    const VertexElement quad[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 4, 0, 10, 0}, {0, 16, 1, 0, 5, 0}, kDeclEnd};
    Held<VertexDeclaration> declaration;
    ASSERT_EQ(mDevice->createVertexDeclaration(quad, declaration.out()), kOk);
    // The end marker closes the array but is not kept as an element.
    ASSERT_EQ(declaration->elements().size(), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&declaration->elements()[i], &quad[i], sizeof(VertexElement)), 0) << i;

    struct Case {
        const char* what;
        VertexElement element; // put in place of the colour element
    } cases[] = {
        {"texcoord 0 twice", {0, 12, 4, 0, 5, 0}}, {"position 0 twice, other stream", {1, 0, 2, 0, 0, 0}},
        {"type unused", {0, 12, 17, 0, 10, 0}},    {"usage 14", {0, 12, 4, 0, 14, 0}},
        {"method 7", {0, 12, 4, 7, 10, 0}},        {"stream 16", {16, 12, 4, 0, 10, 0}},
        {"usage index 16", {0, 12, 4, 0, 10, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VertexElement bad[] = {quad[0], c.element, quad[2], kDeclEnd};
        EXPECT_EQ(mDevice->createVertexDeclaration(bad, declaration.out()), kInvalidCall);
        // On the first pass the handle comes in holding the good declaration, so this also shows
        // that a failed call does not leave the old object in it.
        EXPECT_FALSE(declaration);
    }
    EXPECT_EQ(mDevice->createVertexDeclaration(nullptr, declaration.out()), kInvalidCall);

    // 64 distinct elements and an end are taken; 65 without an end within them are not.
    std::vector<VertexElement> many;
    // Usage i / 16 with index i % 16 makes each pair distinct and in range: element 17 is usage 1,
    // index 1. Only the number of elements can then be the reason for the refusal.
    for (u32 i = 0; i < 65; ++i)
        many.push_back({0, static_cast<u16>(4 * i), 0, 0, static_cast<u8>(i / 16), static_cast<u8>(i % 16)});
    many.push_back(kDeclEnd);
    EXPECT_EQ(mDevice->createVertexDeclaration(many.data(), declaration.out()), kInvalidCall);
    // Overwrites the 65th element with the end marker, which leaves exactly 64 before it, the most
    // that is accepted.
    many[64] = kDeclEnd;
    ASSERT_EQ(mDevice->createVertexDeclaration(many.data(), declaration.out()), kOk);
    EXPECT_EQ(declaration->elements().size(), 64u);
}

} // namespace
} // namespace port::gpu
