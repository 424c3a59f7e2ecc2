#pragma once

// From the named table to the files: the "mfx" package's description, the program blobs of the
// table's stage functions.

#include "engine/render/shader/shader_file_build.h"
#include "port/gpu/gpu_shader.h"
#include "tools/shaderpack/package_table.h"

namespace shaderpack {

// The package description of a named table (nameObjects has run).
MfxPackageSpec makePackageSpec(const PackageTable& table);

// The program blob of a stage function for the colour targets of `extra` (encode modes, 4 bits a
// slot, 13 none): its routine, its constant table (the members of the constant buffers it
// references, then its samplers) and, for a pixel function, its outputs.
// `routine`, when not empty, replaces the function's routine (an option selected by the program).
// The blob also takes the constants and samplers of the selected `options` of its stage, and a
// pixel blob their words; its decode words are the flags `decodes` gives the texture each sampler
// reads (0 for the others).
port::gpu::ShaderBlobDesc makeProgramBlob(const PackageTable& table, const TableObject& function, u32 extra,
                                          const std::string& routine = {},
                                          const std::vector<const TableObject*>& options = {},
                                          const std::vector<std::pair<std::string, u32>>& decodes = {});

} // namespace shaderpack
