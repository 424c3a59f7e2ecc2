/*
 * Turns a named package table into the two descriptions the file builders take. One path walks the
 * objects in index order and makes a package entry for each, resolving references to indices or
 * handles. The other takes a single stage function with its selected options and lays out
 * registers, outputs and variant words for its program blob. Both look objects up in the table and
 * rely on nameObjects having succeeded, since several look-ups are used without a null test.
 */
#include "tools/shaderpack/package_build.h"

#include "engine/core/classes/object.h"
#include "engine/render/shader/shader_file.h"

#include <bit>

namespace shaderpack {

namespace {

constexpr u32 kFloatBaseType = 3;
constexpr u32 kWordsPerRegister = 4;
constexpr u32 kNoEncode = 13;

// Emits the least significant byte first whatever the host's byte order: 0x11223344 becomes 44 33
// 22 11.
void appendWordBytes(std::vector<u8>& bytes, u32 word) {
    for (u32 shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<u8>(word >> shift));
}

// Identity words feed the cache digest: a change of the object's line changes its word.
u32 identityOf(const TableObject& object) {
    // Each part continues the CRC of the part before it, so the order of these steps is part of
    // the result: moving one changes the identity of objects whose lines did not change.
    u32 crc = crc32Update(object.name.c_str(), 0xFFFFFFFFu);
    const u32 kind = static_cast<u32>(object.kind);
    crc = crc32UpdateBytes(&kind, sizeof(kind), crc);
    for (u32 word : object.description)
        crc = crc32UpdateBytes(&word, sizeof(word), crc);
    for (const BufferMember& member : object.members) {
        crc = crc32Update(member.name.c_str(), crc);
        crc = crc32UpdateBytes(&member.registers, sizeof(member.registers), crc);
    }
    for (const std::string& reference : object.references)
        crc = crc32Update(reference.c_str(), crc);
    crc = crc32Update(object.routine.c_str(), crc);
    return crc;
}

// Packs one element: type from bit 6, components from bit 11, source position from bit 18, offset
// from bit 22. Type 1 with 3 components, source 0 and offset 12 gives 0x03001840. The parser's
// limits (type 14, components 4, offset 511) keep the fields from overlapping, and the mask does
// the same for the source.
u32 elementWord(const LayoutElement& element, u32 source) {
    return (element.type << 6) | (element.components << 11) | ((source & 0xF) << 18) | (element.offset << 22);
}

// Floats of the converter's source array one element takes.
u32 sourceFloats(const LayoutElement& element) {
    if (element.type == 11 || element.type == 12)
        return 1; // counted in groups of three
    if (element.type == 14)
        return 1; // counted in groups of four
    return element.components;
}

// An empty or unknown reference gives 0, which no named object's fixed handle can be, because the
// parser refuses a fixed name hash of 0.
u32 handleOf(const PackageTable& table, const std::string& reference) {
    const TableObject* object = reference.empty() ? nullptr : table.find(reference);
    return object ? object->handle() : 0;
}

} // namespace

// Makes one spec per table object in the same order. Run it after nameObjects, which fills the
// index gaps, sorts the objects and proves the references used below.
MfxPackageSpec makePackageSpec(const PackageTable& table) {
    MfxPackageSpec package;
    package.packageVersion = table.version;
    package.objects.reserve(table.objects.size());
    for (const TableObject& object : table.objects) {
        MfxObjectSpec spec;
        spec.kind = static_cast<u32>(object.kind);
        spec.name = object.name;
        spec.identity = identityOf(object);
        switch (object.kind) {
        case ObjectKind::ConstantBuffer: {
            u32 start = 0;
            for (const BufferMember& member : object.members) {
                MfxDescriptorSpec d;
                d.name = member.name;
                // Sizes are counted in 32-bit words here, four to a register, while the type gets
                // the register count only above one and 0 for a single register.
                d.flags = MfxDescriptorSpec::makeFlags(1, member.registers * kWordsPerRegister);
                d.type =
                    MfxDescriptorSpec::makeType(kFloatBaseType, member.registers > 1 ? member.registers : 0);
                d.position = MfxDescriptorSpec::makePosition(start);
                // Members are packed without gaps: registers 1 and 4 start at words 0 and 4, and
                // the buffer ends up 20 words long.
                start += member.registers * kWordsPerRegister;
                spec.members.push_back(std::move(d));
            }
            // Words without a default stay zero. Defaults are copied by bit pattern from the
            // front, across member borders.
            spec.bufferData.assign(start, 0);
            for (size_t i = 0; i < object.bufferDefaults.size() && i < spec.bufferData.size(); ++i)
                spec.bufferData[i] = std::bit_cast<u32>(object.bufferDefaults[i]);
            break;
        }
        case ObjectKind::Function: {
            // Functions first, then the rest: the order the shader system keeps them in.
            for (bool functions : {true, false})
                for (const std::string& reference : object.references) {
                    const TableObject* target = table.find(reference);
                    // The list is walked twice, so references f, c, g with f and g functions come
                    // out as f, g, c. Indices stay below 4096, so the u16 cast loses nothing.
                    if (target && (target->kind == ObjectKind::Function) == functions)
                        spec.references.push_back(static_cast<u16>(target->index));
                }
            spec.dependencies = spec.references;
            spec.inlineDescriptor.name = object.name;
            // The look-up is dereferenced directly because checkReferences has already refused a
            // link that names no function.
            if (!object.referenceFunction.empty())
                spec.inlineDescriptor.children.push_back(MfxDescriptorSpec::stringValue(
                    "ReferenceFunction", {table.find(object.referenceFunction)->name}));
            break;
        }
        case ObjectKind::Sampler:
        case ObjectKind::Blend:
        case ObjectKind::DepthStencil:
        case ObjectKind::Rasterizer:
            for (u32 word : object.description)
                appendWordBytes(spec.description, word);
            break;
        case ObjectKind::Technique:
            spec.cachedPerArea = object.areaCached;
            for (u32 pass = 0; pass < object.passCount; ++pass) {
                MfxPassSpec p;
                // Passes carry full handles, unlike the references above, which carry bare
                // indices. A pass without a function gets 0.
                p.functions[0] = handleOf(table, object.vertexOf(pass));
                p.functions[1] = handleOf(table, object.pixelOf(pass));
                // Blend and depth-stencil are asked for per pass, whereas the rasterizer state is
                // shared by the whole technique.
                p.stateWord = MfxPassSpec::makeStateWord(object.blendOf(pass), object.rasterizerState,
                                                         object.depthStencilOf(pass));
                p.name = "p" + std::to_string(pass);
                spec.passes.push_back(std::move(p));
            }
            break;
        case ObjectKind::VertexFormat: {
            // Running position in the source array, which makes the order of the elements matter:
            // plain elements of 3 and 2 components take positions 0 and 3, and the next one starts
            // at 5.
            u32 source = 0;
            for (const LayoutElement& element : object.elements) {
                spec.elements.push_back({element.name, elementWord(element, source)});
                source += sourceFloats(element);
            }
            break;
        }
        // These kinds carry nothing beyond the kind, name and identity set above.
        case ObjectKind::Value:
        case ObjectKind::Structure:
            break;
        }
        package.objects.push_back(std::move(spec));
    }
    return package;
}

// Lays out constants in three rounds over the function and its options: buffer members, then
// inverse sizes, then samplers. Float registers run on through the first two rounds and samplers
// count from 0 on their own, so the order of references and options decides the register numbers.
port::gpu::ShaderBlobDesc makeProgramBlob(const PackageTable& table, const TableObject& function, u32 extra,
                                          const std::string& routine,
                                          const std::vector<const TableObject*>& options,
                                          const std::vector<std::pair<std::string, u32>>& decodes) {
    port::gpu::ShaderBlobDesc blob;
    // Any stage other than Pixel is built as a vertex program, so the caller must pass a function
    // that has a stage.
    const bool pixel = function.stage == FunctionStage::Pixel;
    blob.stage = pixel ? port::gpu::kPixelStage : port::gpu::kVertexStage;
    const std::string& name = routine.empty() ? function.routine : routine;
    blob.routineId = routineIdOf(name);
    // The function's own constants and samplers, then those of the options the program selects.
    std::vector<const TableObject*> parts = {&function};
    parts.insert(parts.end(), options.begin(), options.end());
    u32 floatRegister = 0;
    for (const TableObject* part : parts)
        for (const std::string& reference : part->references) {
            const TableObject* buffer = table.find(reference);
            // References may name objects of any kind, but only constant buffers take registers.
            if (!buffer || buffer->kind != ObjectKind::ConstantBuffer)
                continue;
            for (const BufferMember& member : buffer->members) {
                blob.constants.push_back({member.name, port::gpu::ShaderRegisterSet::Float4, floatRegister,
                                          member.registers, port::gpu::ShaderDataType::Float});
                floatRegister += member.registers;
            }
        }
    // A separate round, so that every inverse size sits behind the last buffer member of all
    // parts, one register each.
    for (const TableObject* part : parts)
        for (const std::string& texture : part->inverseSizes)
            blob.constants.push_back({"__" + table.find(texture)->name + "__invsize",
                                      port::gpu::ShaderRegisterSet::Float4, floatRegister++, 1,
                                      port::gpu::ShaderDataType::Float});
    std::vector<u32> decodeWords;
    u32 samplerRegister = 0;
    for (const TableObject* part : parts)
        for (const SamplerUse& use : part->samplers) {
            blob.constants.push_back({table.find(use.sampler)->name + "__" + table.find(use.texture)->name,
                                      port::gpu::ShaderRegisterSet::Sampler, samplerRegister++, 1,
                                      port::gpu::ShaderDataType::Sampler2D});
            // Textures are matched by the text of the reference, so a decode must spell the
            // texture as the sampler entry does. If two decodes name the same texture, the later
            // one wins.
            u32 word = 0;
            for (const auto& [texture, flags] : decodes)
                if (texture == use.texture)
                    word = flags;
            // Pushed for every sampler, even when 0, so that the position of a word equals the
            // sampler's register.
            decodeWords.push_back(word);
        }
    if (!pixel) {
        // The screen-quad, line, batch, billboard, polygon, ribbon, 2D screen and sky vertex
        // routines hand on the position and two registers.
        if (blob.routineId == port::gpu::kScreenQuadRoutineId ||
            blob.routineId == port::gpu::kLineVertexRoutineId ||
            blob.routineId == port::gpu::kBatchVertexRoutineId ||
            blob.routineId == port::gpu::kBillboardVertexRoutineId ||
            blob.routineId == port::gpu::kPolygonVertexRoutineId ||
            blob.routineId == port::gpu::kRibbonVertexRoutineId ||
            blob.routineId == port::gpu::kScreenQuadVertexRoutineId ||
            blob.routineId == port::gpu::kScreenRibbonVertexRoutineId ||
            blob.routineId == port::gpu::kProjectorBoxVertexRoutineId ||
            blob.routineId == port::gpu::kAmbientShadowBoxRoutineId ||
            blob.routineId == port::gpu::kSkyDomeVertexRoutineId ||
            blob.routineId == port::gpu::kSkySpriteVertexRoutineId ||
            blob.routineId == port::gpu::kSkyStarVertexRoutineId ||
            blob.routineId == port::gpu::kWaterRippleVertexRoutineId ||
            blob.routineId == port::gpu::kScreenViewQuadRoutineId ||
            blob.routineId == port::gpu::kCubeFaceVertexRoutineId ||
            blob.routineId == port::gpu::kShinyVertexRoutineId ||
            blob.routineId == port::gpu::kPlacedPointVertexRoutineId ||
            blob.routineId == port::gpu::kTVBandVertexRoutineId ||
            blob.routineId == port::gpu::kParaboloidBatchVertexRoutineId) {
            // With N outputs the list is {0, 0}, then {5, 0} up to {5, N-2}. The groups below
            // follow the same pattern with their own counts, and a vertex routine in none of them
            // gets no outputs.
            blob.outputs.push_back({0, 0});
            for (u32 i = 1; i < port::gpu::kScreenQuadOutputs; ++i)
                blob.outputs.push_back({5, i - 1});
        }
        // The models' hand on what their pixels read, and nothing more to interpolate.
        if (blob.routineId == port::gpu::kModelVertexRoutineId ||
            blob.routineId == port::gpu::kCasterVertexRoutineId ||
            blob.routineId == port::gpu::kLightScreenVertexRoutineId) {
            blob.outputs.push_back({0, 0});
            for (u32 i = 1; i < port::gpu::kModelVertexOutputs; ++i)
                blob.outputs.push_back({5, i - 1});
        }
        // The lit models' and the swaying models' add the normal, texture coordinate and tangent.
        if (blob.routineId == port::gpu::kLitModelVertexRoutineId ||
            blob.routineId == port::gpu::kLitSkinnedVertexRoutineId ||
            blob.routineId == port::gpu::kSwingVertexRoutineId) {
            blob.outputs.push_back({0, 0});
            for (u32 i = 1; i < port::gpu::kLitModelVertexOutputs; ++i)
                blob.outputs.push_back({5, i - 1});
        }
        // The grass blades' hand on their height and brightness.
        if (blob.routineId == port::gpu::kGrass2VertexRoutineId ||
            blob.routineId == port::gpu::kGrassClusterVertexRoutineId) {
            blob.outputs.push_back({0, 0});
            for (u32 i = 1; i < port::gpu::kGrassVertexOutputs; ++i)
                blob.outputs.push_back({5, i - 1});
        }
        // Vertex blobs end here: the decode words gathered above and the options' routine words go
        // into pixel blobs only.
        return blob;
    }
    for (u32 output = 0; output < function.colourOutputs; ++output) {
        blob.outputs.push_back({port::gpu::kUsageColor, output});
        // Slot 0 is the lowest nibble. For two outputs and extra 0xd2, slot 0 gets mode 2 and slot
        // 1 holds 13, no encoding, which is written as 0.
        const u32 mode = (extra >> (4 * output)) & 0xF;
        blob.variantWords.push_back(mode == kNoEncode ? 0 : mode);
    }
    if (function.writesDepth)
        blob.outputs.push_back({port::gpu::kUsageDepth, 0});
    // The word order is fixed: one encode mode per colour output, one decode word per sampler,
    // then the options' words in the order the options were given.
    blob.variantWords.insert(blob.variantWords.end(), decodeWords.begin(), decodeWords.end());
    for (const TableObject* option : options)
        blob.variantWords.insert(blob.variantWords.end(), option->routineWords.begin(),
                                 option->routineWords.end());
    return blob;
}

} // namespace shaderpack
