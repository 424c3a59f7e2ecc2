// Feeds arbitrary words to the shader blob reader; whatever it takes is written again and must read
// back as the same table, and the length probe must agree with the reader.
#include "port/gpu/gpu_shader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x100000)
        return 0;
    std::vector<u32> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 4);
    const u32 count = static_cast<u32>(words.size());
    port::gpu::ShaderBlobDesc desc;
    if (!port::gpu::readShaderBlob(words.data(), count, desc))
        return 0;
    const u32 total = port::gpu::shaderBlobWords(words.data(), count);
    if (total == 0 || total > count)
        __builtin_trap();
    const std::vector<u32> again = port::gpu::writeShaderBlob(desc);
    port::gpu::ShaderBlobDesc reread;
    if (!port::gpu::readShaderBlob(again.data(), static_cast<u32>(again.size()), reread) || !(reread == desc))
        __builtin_trap();
    return 0;
}
