#pragma once

// The device's makers of shader and declaration objects (the device traces the call first).

#include "port/gpu/gpu_row_shading.h"
#include "port/gpu/gpu_shader.h"

#include <vector>

namespace port::gpu {

struct UtilityRoutine {
    u32 id;
    const char* name; // the registry's name
    const char* tableName;
    u32 stage;
    ShaderRoutine entry;
    ShaderRoutinePrepare prepare = nullptr;
    ShaderRowRoutine row = nullptr; // the run form, for the row path
    // The input registers the routine reads, from the first: the run form evaluates no more. The
    // default, every one, suits any routine.
    u32 inputsRead = kEveryInputRead;
};
// The utility routines the registry starts with.
const std::vector<UtilityRoutine>& utilityRoutines();

// The routine a shader of this layer runs and the table it is given; false for another shader.
// A caller that runs the routine many times sets `context.table` to `table` itself.
bool shaderBinding(const Shader& shader, ShaderRoutine& entry, const ShaderBlobDesc*& table);
// The prepare step of the routine `shader` runs; null for none or another shader.
ShaderRoutinePrepare shaderPrepare(const Shader& shader);
// The run form of the routine `shader` runs; null for none or another shader.
ShaderRowRoutine shaderRow(const Shader& shader);
// The input registers that routine reads, from the first (kEveryInputRead for another shader).
u32 shaderInputsRead(const Shader& shader);

// kInvalidCall, with *object null, for a bad blob or one of the other stage.
Result makeVertexShader(const u32* code, u32 words, VertexShader** shader);
Result makePixelShader(const u32* code, u32 words, PixelShader** shader);
// kInvalidCall, with *declaration null, for a declaration validVertexDeclaration refuses.
Result makeVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration);

} // namespace port::gpu
