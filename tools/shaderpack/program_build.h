#pragma once

// The compiled programs of the table's program lines: keys computed by the shader system over the
// package just written, program blobs, and binding words built from the blobs' constant tables by
// the shader system's own builder.

#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "tools/shaderpack/package_table.h"

#include <array>
#include <string>
#include <vector>

namespace shaderpack {

struct BuiltProgram {
    ShaderKey key;
    std::array<u32, 4> formats{};
    std::vector<u32> vertexCode;
    std::vector<u32> pixelCode;
    ShaderProgramBindings bindings;
    u32 line = 0;
};

// One program a distinct key; a pass whose key another pass already gave shares that program.
// False with `error` naming the program line when a pass has no vertex or pixel function, its
// functions have no stage of their own, its bindings cannot be built, or two different programs
// come out under one key.
bool buildPrograms(const PackageTable& table, const sShader2& shaders, const std::string& tableName,
                   std::vector<BuiltProgram>& programs, std::string& error);

// The compiled package of the programs: each distinct blob once in its table (its key word the
// CRC of its code), one declaration a distinct vertex-format set, one node a program.
SpkgPackageSpec makeCompiledPackageSpec(u32 packageVersion, const std::vector<BuiltProgram>& programs);

} // namespace shaderpack
