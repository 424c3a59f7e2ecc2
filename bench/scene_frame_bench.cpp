// Every apprun scene's frame as a user sees it, and the device's fill rate on plain triangles.
//
// scene/NAME/WxH/Ncores: `apprun --scene NAME --size WxH` run unpaced (--fps 1000) for kFrames
// frames, the process held to N cores; the counters mean_ms and p99_ms are apprun's own figures of
// the frames after its start-up ones ("frame ms mean/p99"); work_mean_ms and work_p99_ms the same
// less each frame's wait for its pace ("frame work ms mean/p99"). Every scene at 1280x768 on 4 cores
// and at 640x480 on 1, and apprun without a scene (scene/empty: its work at most 0.5 ms on 4 cores);
// sun-shadows also at 16 times its casters (--work 16). Goals: p99 at most 16.7 ms
// at 1280x768 on 4 cores, a mean of at most 16.7 ms at 640x480 on 1 core, sun-shadows at 16 times
// its casters at most 33 ms. The scenes are the ones `apprun --help` lists, so a new scene is
// measured without a change here. SCENE_FRAME_BENCH_FRAMES in the environment sets another frame
// count (for a quick look; the figures to compare are of kFrames).
//
// triangles/ROUTINE/SIDE/FORMAT/Ncores: kTriangleCount right triangles with legs of SIDE pixels,
// spread over a 1280x768 target of FORMAT (A8R8G8B8 or A16B16G16R16F), drawn in one call with the
// screen-quad vertex routine and the copy routine, textured (sampling a 256 x 256 texture) or
// flat (the clear layout's colour); the caller and N - 1 raster workers held to N cores. Counters:
// triangles and pixels a second. fullScreenPass: one textured pass over an A16B16G16R16F target.
// llvmpipe_anchor (where OSMesa is installed) draws the same through llvmpipe.

#include "bench/apprun_scene_run.h"
#include "bench/gpu_bench_device.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFrames = 600;

unsigned sceneFrames() {
    const char* text = std::getenv("SCENE_FRAME_BENCH_FRAMES");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<unsigned>(value) : kFrames;
}

// The scene names of `apprun --help`: the comma-separated line after the one of "  --scene NAME".
std::vector<std::string> apprunScenes() {
    const std::string command = benchscene::quoted(BENCH_APPRUN) + " --help 2>&1";
    std::vector<std::string> names;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return names;
    char line[4096];
    bool next = false;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (next) {
            std::stringstream list(line);
            std::string name;
            while (std::getline(list, name, ',')) {
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t\r\n") + 1);
                if (!name.empty())
                    names.push_back(name);
            }
            next = false;
        }
        // The option's own line, not the usage line that names it too.
        if (std::strncmp(line, "  --scene NAME", 14) == 0)
            next = true;
    }
    pclose(out);
    return names;
}

// apprun's "frame ms mean/p99" of one run, and its "frame work ms mean/p99" (the frames less their
// pacing) in `work`; false with the reason in `error` when it did not say.
struct FrameTimes {
    double mean = 0, p99 = 0, workMean = 0, workP99 = 0;
};
bool apprunFrameTimes(const std::string& arguments, unsigned frames, FrameTimes& times, std::string& error) {
    const std::string command = benchscene::quoted(BENCH_APPRUN) + " " + arguments + " --frames " +
                                std::to_string(frames) + " --fps 1000 --data " +
                                benchscene::quoted(BENCH_RUNDATA) + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        error = "apprun did not start";
        return false;
    }
    bool said = false;
    char line[1024];
    while (std::fgets(line, sizeof line, out) != nullptr)
        if (std::sscanf(line, "frame ms mean/p99 %lf / %lf", &times.mean, &times.p99) == 2)
            said = true;
        else
            std::sscanf(line, "frame work ms mean/p99 %lf / %lf", &times.workMean, &times.workP99);
    const int status = pclose(out);
    if (status != 0)
        error = "apprun ended with status " + std::to_string(status);
    else if (!said)
        error = "apprun printed no frame times";
    return error.empty();
}

void sceneFrame(benchmark::State& state, const std::string& arguments, unsigned cores) {
    benchscene::holdToCores(cores);
    FrameTimes times;
    std::string error;
    for (auto _ : state) {
        if (!apprunFrameTimes(arguments, sceneFrames(), times, error))
            break;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["mean_ms"] = times.mean;
    state.counters["p99_ms"] = times.p99;
    state.counters["work_mean_ms"] = times.workMean;
    state.counters["work_p99_ms"] = times.workP99;
}

// ---- the device's fill rate ----

using namespace port::gpu;

constexpr u32 kTargetWidth = 1280, kTargetHeight = 768;
constexpr u32 kTriangleCount = 4096;
constexpr u32 kTextureSide = 256;

template <class T> using HeldObject = gpu_bench::Held<T>;

struct TriangleRig {
    HeldObject<Adapter> adapter;
    HeldObject<Device> device;
    HeldObject<Surface> target;
    HeldObject<Texture> texture;
    HeldObject<VertexShader> vertex;
    HeldObject<PixelShader> pixel;
    HeldObject<VertexDeclaration> layout;
    HeldObject<VertexBuffer> triangles;
    u32 stride = 0;
    u32 count = kTriangleCount;

    // `side` 0: two triangles over the whole target, the texture repeated 1:1 over it.
    TriangleRig(bool textured, u32 side, Format format, unsigned cores) {
        AdapterConfig config;
        config.rasterThreads = static_cast<s32>(cores) - 1;
        gpu_bench::openDevice(kTargetWidth, kTargetHeight, config, adapter, device);
        Device& d = *device.object;
        d.createRenderTarget(kTargetWidth, kTargetHeight, format, &target.object);
        d.createTexture(kTextureSide, kTextureSide, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture.object);
        LockedRect locked;
        texture.object->lockRect(0, &locked, nullptr, 0);
        for (u32 y = 0; y < kTextureSide; ++y)
            for (u32 x = 0; x < kTextureSide; ++x) {
                const u32 texel = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFFu);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        texture.object->unlockRect(0);

        gpu_bench::createCopyShaders(d, vertex, pixel);
        // Textured: x, y, u, v in one register; flat: x, y, z and a colour of four floats.
        const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        const VertexElement colour[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        d.createVertexDeclaration(textured ? quad : colour, &layout.object);
        stride = textured ? 16 : 28;

        // The triangles on a grid over the target, each with its right angle at a cell's corner.
        std::vector<f32> data;
        const u32 columns = side != 0 ? std::max<u32>(1, kTargetWidth / side) : 1;
        const u32 rows = side != 0 ? std::max<u32>(1, kTargetHeight / side) : 1;
        const f32 sx = 2.0f / static_cast<f32>(kTargetWidth), sy = 2.0f / static_cast<f32>(kTargetHeight);
        if (side == 0) {
            count = 2;
            const f32 w = static_cast<f32>(kTargetWidth), h = static_cast<f32>(kTargetHeight);
            const f32 u = w / static_cast<f32>(kTextureSide), v = h / static_cast<f32>(kTextureSide);
            data = {-1, 1, 0, 0, 1, 1, u, 0, -1, -1, 0, v, 1, 1, u, 0, 1, -1, u, v, -1, -1, 0, v};
        }
        for (u32 i = 0; i < (side != 0 ? kTriangleCount : 0); ++i) {
            const u32 cell = i % (columns * rows);
            const f32 x0 = static_cast<f32>(cell % columns * side),
                      y0 = static_cast<f32>(cell / columns * side);
            const f32 corners[3][2] = {
                {x0, y0}, {x0 + static_cast<f32>(side), y0}, {x0, y0 + static_cast<f32>(side)}};
            for (const auto& c : corners) {
                const f32 x = c[0] * sx - 1.0f, y = 1.0f - c[1] * sy;
                if (textured)
                    data.insert(data.end(), {x, y, c[0] / static_cast<f32>(kTextureSide),
                                             c[1] / static_cast<f32>(kTextureSide)});
                else
                    data.insert(data.end(), {x, y, 0.5f, 0.2f, 0.6f, 0.9f, 1.0f});
            }
        }
        const u32 bytes = static_cast<u32>(data.size() * sizeof(f32));
        d.createVertexBuffer(bytes, 0, 0, Pool::Managed, &triangles.object);
        void* at = nullptr;
        triangles.object->lock(0, 0, &at, 0);
        std::memcpy(at, data.data(), bytes);
        triangles.object->unlock();
    }

    // Draws once an iteration of `state`; false, with the error given, without a device or target.
    bool run(benchmark::State& state) {
        if (device.object == nullptr || target.object == nullptr) {
            state.SkipWithError("no device or target");
            return false;
        }
        for (auto _ : state) {
            draw();
            benchmark::DoNotOptimize(target.object);
        }
        return true;
    }

    void draw() {
        Device& d = *device.object;
        d.beginScene();
        d.setRenderTarget(0, target.object);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setVertexShader(vertex.object);
        d.setPixelShader(pixel.object);
        d.setTexture(0, texture.object);
        d.setVertexDeclaration(layout.object);
        d.setStreamSource(0, triangles.object, 0, stride);
        d.drawPrimitive(PrimitiveType::TriangleList, 0, count);
        d.endScene();
    }
};

// Arguments: 0 textured, 1 flat; the legs in pixels; 0 A8R8G8B8, 1 A16B16G16R16F; the cores.
void trianglesFill(benchmark::State& state) {
    const bool textured = state.range(0) == 0;
    const u32 side = static_cast<u32>(state.range(1));
    const bool half = state.range(2) == 1;
    const unsigned cores = static_cast<unsigned>(state.range(3));
    benchscene::holdToCores(cores);
    TriangleRig rig(textured, side, half ? Format::A16B16G16R16F : Format::A8R8G8B8, cores);
    if (!rig.run(state))
        return;
    // The first triangle covers pixel (1, 1): a rate of nothing drawn would mislead.
    if (rig.target.object->pixel(1, 1) == 0) {
        state.SkipWithError("the triangles drew nothing");
        return;
    }
    // A triangle's pixels, as its area: the fill rule gives or takes a part of the hypotenuse's row.
    const f64 pixels = 0.5 * side * side;
    state.counters["triangles_per_s"] = benchmark::Counter(
        static_cast<f64>(kTriangleCount) * static_cast<f64>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels_per_s"] = benchmark::Counter(
        pixels * kTriangleCount * static_cast<f64>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(textured ? "textured" : "flat") + ", " +
                   (half ? "A16B16G16R16F" : "A8R8G8B8"));
}
// A full-screen textured pass into the A16B16G16R16F target (llvmpipe_anchor's llvmpipeFullScreenPass).
void fullScreenPass(benchmark::State& state) {
    const unsigned cores = static_cast<unsigned>(state.range(0));
    benchscene::holdToCores(cores);
    TriangleRig rig(true, 0, Format::A16B16G16R16F, cores);
    if (!rig.run(state))
        return;
    state.counters["pixels_per_s"] = benchmark::Counter(static_cast<f64>(kTargetWidth) * kTargetHeight *
                                                            static_cast<f64>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(fullScreenPass)->ArgName("cores")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(trianglesFill)
    ->ArgNames({"flat", "side", "half", "cores"})
    ->ArgsProduct({{0, 1}, {4, 16, 64}, {0, 1}, {1, 2, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> scenes = apprunScenes();
    if (scenes.empty())
        std::fprintf(stderr, "scene_frame_bench: apprun --help listed no scenes\n");
    struct Setting {
        const char* size;
        unsigned cores;
    };
    const auto registerRun = [](const std::string& name, const std::string& arguments, unsigned cores) {
        benchmark::RegisterBenchmark(
            name.c_str(),
            [arguments, cores](benchmark::State& state) { sceneFrame(state, arguments, cores); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    };
    for (const Setting setting : {Setting{"1280x768", 4}, Setting{"640x480", 1}}) {
        const std::string at =
            std::string("/") + setting.size + "/" + std::to_string(setting.cores) + "cores";
        for (const std::string& scene : scenes)
            registerRun("scene/" + scene + at, "--scene " + scene + " --size " + setting.size, setting.cores);
        // apprun without a scene: its drifting units and an empty view.
        registerRun("scene/empty" + at, std::string("--size ") + setting.size, setting.cores);
    }
    benchmark::RegisterBenchmark("scene/sun-shadows-x16/1280x768/4cores",
                                 [](benchmark::State& state) {
                                     sceneFrame(state, "--scene sun-shadows --work 16 --size 1280x768", 4);
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
