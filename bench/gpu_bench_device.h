#pragma once

// What the device benchmarks share: a device of a given size on an adapter of a given
// configuration, objects released when their holder goes, and the screen-quad copy shaders.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"

#include <vector>

namespace gpu_bench {

template <class T> struct Held {
    T* object = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object != nullptr)
            object->release();
    }
};

inline void openDevice(u32 w, u32 h, const port::gpu::AdapterConfig& config,
                       Held<port::gpu::Adapter>& adapter, Held<port::gpu::Device>& device) {
    using namespace port::gpu;
    adapter.object = createAdapter(config);
    PresentParameters p;
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    adapter.object->createDevice(0, 1, 1, Behavior::kHardwareVertexProcessing, &p, &device.object);
}

// The screen quad's vertex routine: position, then u and v.
inline port::gpu::ShaderBlobDesc screenQuadVertex() {
    using namespace port::gpu;
    ShaderBlobDesc vs;
    vs.stage = kVertexStage;
    vs.routineId = kScreenQuadRoutineId;
    vs.outputs = {{0, 0}, {5, 0}, {5, 1}};
    return vs;
}

// The screen quad and the copy of texture 0 into colour 0.
inline void createCopyShaders(port::gpu::Device& d, Held<port::gpu::VertexShader>& vertex,
                              Held<port::gpu::PixelShader>& pixel) {
    using namespace port::gpu;
    std::vector<u32> code = writeShaderBlob(screenQuadVertex());
    d.createVertexShader(code.data(), static_cast<u32>(code.size()), &vertex.object);
    ShaderBlobDesc ps;
    ps.stage = kPixelStage;
    ps.routineId = kCopyRoutineId;
    ps.outputs = {{kUsageColor, 0}};
    code = writeShaderBlob(ps);
    d.createPixelShader(code.data(), static_cast<u32>(code.size()), &pixel.object);
}

} // namespace gpu_bench
