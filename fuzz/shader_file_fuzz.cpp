// Feeds arbitrary bytes to the three shader-file loaders. The first byte picks the loader ("mfx",
// "spkg", "sch"), the rest is the file, held in exactly its own bytes so that any read past it is
// reported. A loaded file is then read the way its users read it: every object, descriptor, tree,
// list and pass of a package; every chain and program of a compiled package; the record and code
// of a cache. Compiled packages and caches are checked against a shader system built over a small
// package of every object kind.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/shader_file_support.h"
#include "fuzz/loader_selector.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Loads each input with one of three shader-file loaders and, when it loads, reads everything
// reachable from the result. LLVMFuzzerInitialize must run first: it registers the classes,
// silences the log through this empty sink and builds the shader system that the later loads need.
// The walk functions check no values; they add what they read to gSink, so a bad pointer, count or
// index shows up as a faulty memory access. Each exercise function owns its stream and resource,
// which are destroyed before the next input.
void discardLog(port::LogLevel, const char*, const char*, void*) {}

// Being volatile, it keeps the compiler from dropping reads whose values are otherwise unused. The
// sum may wrap, since only the reading matters.
volatile u32 gSink = 0;

// strlen reads up to the terminator, then the middle character is read again: index 2 for a length
// of 4. An empty string reads its terminator at index 0. The pointer must not be null.
void touch(const char* text) {
    gSink = gSink + static_cast<u8>(text[std::strlen(text) / 2]);
}

// Visits the whole tree below a descriptor, recursing once per nesting level. Children come before
// the default data test, so they are walked even when their parent has no defaults.
void walkDescriptor(const MfxDescriptor& d) {
    touch(d.name());
    touch(d.secondString());
    gSink = gSink + d.flags() + d.typeWord() + d.positionWord();
    for (u32 i = 0; i < d.childCount(); ++i)
        walkDescriptor(d.child(i));
    if (!d.hasDefaultData())
        return;
    for (u32 i = 0; i < d.sizeWords(); ++i)
        gSink = gSink + d.defaultWord(i);
    // A string descriptor holds one string per word, so sizeWords() bounds the strings as well as
    // the words.
    if (d.isString()) {
        for (u32 i = 0; i < d.sizeWords(); ++i)
            touch(d.defaultString(i));
    }
}

void walkExpression(const MfxExpression& node) {
    gSink = gSink + node.type();
    for (u32 i = 0; i < node.childCount(); ++i) {
        // A slot below childCount() can be empty, so each one is tested before it is followed.
        if (node.hasChild(i))
            walkExpression(node.child(i));
    }
}

void walkPackage(const rShader2& package) {
    // Starts at 1 because index 0 stands for no object, as the zero tests on references below also
    // assume.
    for (u32 index = 1; index < package.getObjectNum(); ++index) {
        const MfxObject o = package.getObject(index);
        touch(o.name());
        touch(o.secondString());
        gSink = gSink + o.identity();
        for (u32 a = 0; a < o.annotationCount(); ++a)
            walkDescriptor(o.annotation(a));
        switch (o.kind()) {
        case ShaderObjectKind::kConstantBuffer:
        case ShaderObjectKind::kStructure:
            for (u32 m = 0; m < o.memberCount(); ++m)
                walkDescriptor(o.member(m));
            // Structures share the member walk but have no buffer data to read, and a constant
            // buffer's pointer may be null.
            if (o.kind() == ShaderObjectKind::kConstantBuffer && o.bufferData()) {
                for (u32 w = 0; w < o.bufferWords(); ++w)
                    gSink = gSink + o.bufferData()[4 * w];
            }
            break;
        case ShaderObjectKind::kFunction:
            for (u32 p = 0; p < o.parameterCount(); ++p)
                walkDescriptor(o.parameter(p));
            // A zero entry refers to nothing, so the function's own index is looked up instead: in
            // object 5, a dependency of 0 reads object 5. The references below are treated the
            // same way.
            for (u32 i = 0; i < o.dependencyCount(); ++i)
                gSink = gSink + package.getObject(o.dependency(i) ? o.dependency(i) : index).kind();
            for (u32 i = 0; i < o.referenceCount(); ++i)
                gSink = gSink + package.getObject(o.reference(i) ? o.reference(i) : index).kind();
            if (o.hasExpression())
                walkExpression(o.expression());
            walkDescriptor(o.inlineDescriptor());
            break;
        case ShaderObjectKind::kTechnique:
            for (u32 p = 0; p < o.passCount(); ++p) {
                const MfxPass pass = o.pass(p);
                for (u32 f = 0; f < MfxPass::kFunctionNum; ++f) {
                    // Only the low 12 bits are the object index, so 0x3005 leads to object 5. The
                    // state indices below are used whole.
                    if (pass.function(f))
                        gSink = gSink + package.getObject(pass.function(f) & 0xFFF).kind();
                }
                for (const u32 state :
                     {pass.blendIndex(), pass.rasterizerIndex(), pass.depthStencilIndex()}) {
                    if (state)
                        gSink = gSink + package.getObject(state).kind();
                }
                touch(pass.name());
                for (u32 d = 0; d < pass.descriptorCount(); ++d)
                    walkDescriptor(pass.descriptor(d));
            }
            break;
        case ShaderObjectKind::kVertexFormat:
            for (u32 e = 0; e < o.vertexElementCount(); ++e) {
                touch(o.vertexElementName(e));
                gSink = gSink + o.vertexElements()[e].mWord;
            }
            break;
        // Other kinds have just the names, identity and annotations already read above.
        default:
            break;
        }
    }
}

// The cast only satisfies the stream's constructor, as the stream is opened for reading. A package
// that fails to load is still destroyed here, so its destructor also runs on partly loaded state.
void exercisePackage(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rShader2 package;
    if (package.load(&stream))
        walkPackage(package);
}

// Accepts null, so the results of lookups can be passed in without a test.
void walkProgram(const ShaderProgram* program) {
    if (!program)
        return;
    // The low byte of each count word is that stage's share of one common binding array: 0x0203
    // and 0x0102 give 3 + 2 = 5 words.
    const u32 words = (program->mVertexCounts & 0xFF) + (program->mPixelCounts & 0xFF);
    for (u32 i = 0; i < words; ++i)
        gSink = gSink + program->mpBindings[i];
    for (u32 i = 0; i < program->mObjectCount; ++i)
        gSink = gSink + program->mpObjects[i];
}

void exerciseCompiled(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rShaderPackage compiled;
    if (!compiled.load(&stream))
        return;
    // Each program is reached in three ways: from the node itself, by hash, and by hash with crc.
    // The results are not compared, because the lookups need only return something readable or
    // null.
    compiled.forEachNode([&](u32 hash, u32 crc, const ShaderProgram* program) {
        walkProgram(program);
        walkProgram(compiled.findProgram(hash));
        walkProgram(compiled.findRecord(hash, crc));
    });
    // Unloading explicitly means the destructor then runs on an already emptied package.
    compiled.unload();
}

void exerciseCache(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rShaderCache cache;
    if (!cache.load(&stream))
        return;
    // Goes through every stage entry; one with no words never has its code pointer read.
    for (u32 stage = 0; stage < rShaderCache::kCodeEntryNum; ++stage) {
        const rShaderCache::Code code = cache.code(stage);
        for (u32 w = 0; w < code.mWords; ++w)
            gSink = gSink + code.mpCode[w];
    }
    for (u32 i = 0; i < cache.recordSize(); ++i)
        gSink = gSink + cache.record()[i];
}

// The input's first byte selects by position here, so reordering the entries changes what existing
// corpus files exercise.
constexpr fuzzing::Loader kLoaders[] = {&exercisePackage, &exerciseCompiled, &exerciseCache};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Classes are registered before any resource is created or loaded.
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    port::setLogSink(&discardLog, nullptr);
    // The package the compiled packages and caches are checked against; it lives as long as the
    // fuzzer.
    auto* package = new rShader2;
    // The sample package is built in memory by the project's own writer and then loaded from those
    // bytes, so no file on disk is needed.
    if (!shaderfiletest::loadShaderFile(*package, writeShaderPackage(shaderfiletest::samplePackageSpec())))
        return 1;
    // Takes over the package, which therefore must not be deleted here. It has to exist before the
    // first input, since loading a compiled package or cache consults it.
    new sShader2(sShader2::AdoptPackage{}, package);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
