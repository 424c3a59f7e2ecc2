/*
 * Turns the program lines of a package table into compiled shader programs and gathers those into
 * the spec of one compiled package. buildPrograms applies a line's selections and texture flags to
 * a copy of the shader system's values, makes a vertex and a pixel blob for each pass, builds the
 * binding words and computes the key. Passes with one key share a program if their contents agree;
 * otherwise the build stops. makeCompiledPackageSpec then takes that list, stores equal code and
 * equal vertex formats once, and lets the program records refer to them by index.
 */
#include "tools/shaderpack/program_build.h"

#include "tools/shaderpack/package_build.h"

#include "engine/core/classes/object.h"

#include <algorithm>
#include <map>
#include <memory>

namespace shaderpack {

namespace {

// Binding words name constants and parameters as the loaded package has them.
class SystemNames : public ShaderNameLookup {
public:
    explicit SystemNames(const sShader2& shaders) : mShaders(shaders) {}
    // The view is copied into a string first because a string_view need not end in a zero, while
    // the shader system takes a C string.
    u32 findPackedConstant(std::string_view name) const override {
        return mShaders.findPackedConstant(std::string(name).c_str());
    }
    ShaderParamHandle findParameterByName(std::string_view name) const override {
        return mShaders.findParameterByName(std::string(name).c_str());
    }

private:
    const sShader2& mShaders;
};

// Line and key take no part: the caller has already matched the key, and two lines may share one
// program.
bool sameProgram(const BuiltProgram& a, const BuiltProgram& b) {
    return a.vertexCode == b.vertexCode && a.pixelCode == b.pixelCode && a.formats == b.formats &&
           a.bindings.mWords == b.bindings.mWords && a.bindings.mObjects == b.bindings.mObjects;
}

bool isVertexRoutine(const std::string& name) {
    const u32 id = port::gpu::utilityRoutineId(name);
    return id != 0 && !port::gpu::findShaderRoutine(id, port::gpu::kVertexStage).isNull;
}

// Code entries below 1024 in their first word are absent.
constexpr u32 kFirstCodeEntry = 1024;

// The table index of `code`, added when new.
u32 codeEntry(std::vector<ShaderCodeSpec>& table, const std::vector<u32>& code) {
    // Compares whole code rather than CRCs, so two blobs that differ but hash alike still get an
    // entry apiece.
    for (u32 i = 0; i < table.size(); ++i)
        if (table[i].code == code)
            return i;
    ShaderCodeSpec entry;
    // Read before the push, so the value follows the entry's position: index 0 gets 1024, index 2
    // gets 1026.
    entry.first = kFirstCodeEntry + static_cast<u32>(table.size());
    entry.key = crc32UpdateBytes(code.data(), code.size() * sizeof(u32), 0xFFFFFFFFu);
    entry.code = code;
    table.push_back(std::move(entry));
    return static_cast<u32>(table.size() - 1);
}

} // namespace

// Programs keep their order, and a key's last field is the position of its record, read before the
// record is pushed. Two programs with vertex code V and pixel code P and Q give vertexShader 0 and
// 0, pixelShader 0 and 1. Keys are taken as they come, so the list must already hold distinct
// ones, as buildPrograms leaves it.
SpkgPackageSpec makeCompiledPackageSpec(u32 packageVersion, const std::vector<BuiltProgram>& programs) {
    SpkgPackageSpec package;
    package.packageVersion = packageVersion;
    for (const BuiltProgram& program : programs) {
        SpkgProgramSpec record;
        record.outputFlags = program.bindings.mOutputFlags;
        record.vertexCounts = program.bindings.mVertexCounts;
        record.pixelCounts = program.bindings.mPixelCounts;
        record.vertexShader = codeEntry(package.vertexShaders, program.vertexCode);
        record.pixelShader = codeEntry(package.pixelShaders, program.pixelCode);
        u32 declaration = 0;
        while (declaration < package.declarations.size() &&
               !std::equal(program.formats.begin(), program.formats.end(),
                           package.declarations[declaration].vertexFormats))
            ++declaration;
        if (declaration == package.declarations.size()) {
            SpkgDeclarationSpec spec;
            std::copy(program.formats.begin(), program.formats.end(), spec.vertexFormats);
            spec.word4 = crc32UpdateBytes(spec.vertexFormats, sizeof(spec.vertexFormats), 0xFFFFFFFFu);
            package.declarations.push_back(spec);
        }
        record.declaration = declaration;
        record.bindings = program.bindings.mWords;
        record.objects = program.bindings.mObjects;
        package.keys.push_back(
            {program.key.mHash, program.key.mCrc, static_cast<s32>(package.programs.size())});
        package.programs.push_back(std::move(record));
    }
    return package;
}

// On failure `programs` keeps what was built before the failing pass, so callers must go by the
// result.
bool buildPrograms(const PackageTable& table, const sShader2& shaders, const std::string& tableName,
                   std::vector<BuiltProgram>& programs, std::string& error) {
    programs.clear();
    const SystemNames names(shaders);
    std::map<std::pair<u32, u32>, size_t> byKey;
    // The value table a draw starts from; each request applies its selections to a copy.
    auto values = std::make_unique<ShaderParamSlot[]>(sShader2::kMaxObjects);
    for (const ProgramRequest& request : table.programs) {
        const std::string where = tableName + ":" + std::to_string(request.line) + ": ";
        const TableObject& technique = *table.find(request.technique);
        // Refilled for each line; otherwise the selections of one line would leak into the keys of
        // the next.
        std::copy(shaders.runtimeSlots(), shaders.runtimeSlots() + sShader2::kMaxObjects, values.get());
        // Both stay empty unless an option swaps a routine. If several do, the last one in
        // `selections` wins, though each option stays in its list.
        std::string vertexRoutine, pixelRoutine;
        std::vector<const TableObject*> vertexOptions, options;
        for (const auto& [parameterName, variantName] : request.selections) {
            const TableObject& parameter = *table.find(parameterName);
            const TableObject& variant = *table.find(variantName);
            // An option with a vertex routine swaps the vertex program's, unless the line names its
            // own vertex function: then it is an option of the pixel's like any other (its words
            // and blocks go there). Any other option swaps the pixel's.
            if (isVertexRoutine(variant.routine) && request.vertexFunction.empty()) {
                vertexRoutine = variant.routine;
                vertexOptions.push_back(&variant);
            } else {
                // A `null` option, or a vertex routine on a line with its own vertex function,
                // leaves the pixel routine alone.
                if (variant.routine != "null" && !isVertexRoutine(variant.routine))
                    pixelRoutine = variant.routine;
                options.push_back(&variant);
            }
            // As a draw selects a variant: the variant's default value, the XOR tag.
            values[parameter.index].value = shaders.runtimeSlots()[variant.index].value;
            // The tag is the XOR of the two hashes above the variant's index: parameter 0x12345010
            // and variant 0xABCDE020 give 0xB9F9B020 in slot 0x010.
            values[parameter.index].tag =
                ((parameter.handle() ^ variant.handle()) & 0xFFFFF000u) | variant.index;
        }
        // As a draw binds a texture: its flags under the parameter's hash.
        for (const auto& [textureName, flags] : request.decodes) {
            const TableObject& texture = *table.find(textureName);
            // The hash fills the upper 20 bits, so flags must stay below 0x1000: hash 0x0AF34 with
            // flags 0x80 gives 0x0AF34080.
            values[texture.index].tag = (texture.hash << 12) | flags;
        }
        for (u32 pass = request.firstPass; pass <= request.lastPass; ++pass) {
            const TableObject* vertex = table.find(request.vertexFunction.empty() ? technique.vertexOf(pass)
                                                                                  : request.vertexFunction);
            const TableObject* pixel =
                table.find(request.pixelFunction.empty() ? technique.pixelOf(pass) : request.pixelFunction);
            if (!vertex || !pixel || vertex->stage != FunctionStage::Vertex ||
                pixel->stage != FunctionStage::Pixel) {
                error = where + "pass " + std::to_string(pass) + " of technique " + technique.base +
                        " needs a vertex and a pixel function with their stages";
                return false;
            }
            BuiltProgram program;
            program.line = request.line;
            program.formats = request.formats;
            program.vertexCode = port::gpu::writeShaderBlob(
                makeProgramBlob(table, *vertex, request.extra, vertexRoutine, vertexOptions));
            program.pixelCode = port::gpu::writeShaderBlob(
                makeProgramBlob(table, *pixel, request.extra, pixelRoutine, options, request.decodes));
            if (!buildShaderProgramBindings(
                    program.vertexCode.data(), static_cast<u32>(program.vertexCode.size()),
                    program.pixelCode.data(), static_cast<u32>(program.pixelCode.size()), names,
                    program.bindings)) {
                error = where + "the binding words of " + vertex->base + " and " + pixel->base +
                        " cannot be built";
                return false;
            }
            // The pass index is not part of a key: passes with the same functions share a program.
            // A line's own vertex and pixel functions key as the technique's: the draws name those.
            const TableObject* keyed = table.find(technique.vertexOf(pass));
            const TableObject* keyedPixel = table.find(technique.pixelOf(pass));
            // `vertex` and `pixel` were tested above, so they can stand in where the technique
            // names no function for the pass.
            const u32 vertexKey = keyed != nullptr ? keyed->handle() : vertex->handle();
            const u32 pixelKey = keyedPixel != nullptr ? keyedPixel->handle() : pixel->handle();
            const u32 functions[6] = {vertexKey, pixelKey, 0, 0, 0, 0};
            u32 crc = 0;
            program.key.mHash = shaders.computeShaderKey(functions, values.get(), program.formats.data(),
                                                         request.extra, &crc);
            program.key.mCrc = crc;
            // With an existing key emplace changes nothing and `it` points at the earlier
            // program's index. For a new key, programs.size() is the index the push below gives.
            // `program` is moved only in that case, so it is still whole for the comparison.
            const auto [it, added] =
                byKey.emplace(std::make_pair(program.key.mHash, program.key.mCrc), programs.size());
            if (added) {
                programs.push_back(std::move(program));
            } else if (!sameProgram(programs[it->second], program)) {
                error = where + "its program has the key of line " +
                        std::to_string(programs[it->second].line) + " with other contents";
                return false;
            }
        }
    }
    return true;
}

} // namespace shaderpack
