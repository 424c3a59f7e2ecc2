// The same fill as scene_frame_bench's trianglesFill, drawn by Mesa's llvmpipe through OSMesa, so
// that the device's rate has a known rasteriser beside it: kTriangleCount right triangles with legs
// of SIDE pixels over a 1280x768 target (A8R8G8B8, or A16B16G16R16F through a framebuffer object),
// textured from a 256 x 256 texture or flat, and a full-screen textured pass. Counters: triangles
// and pixels a second, as trianglesFill's.
//
// llvmpipe takes its thread count once a process (LP_NUM_THREADS): run plainly, the program runs
// itself once for 1 core and once for 4 (LLVMPIPE_ANCHOR_CORES), each held to its cores.
// Built only where the OSMesa package (libosmesa6-dev) is installed; `./dev bench` installs it.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/bench_cores.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTargetWidth = 1280, kTargetHeight = 768;
constexpr int kTriangleCount = 4096;
constexpr int kTextureSide = 256;

unsigned anchorCores() {
    const char* text = std::getenv("LLVMPIPE_ANCHOR_CORES");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<unsigned>(value) : 0;
}

using benchcores::holdToCores;

// One OSMesa context over an RGBA8 buffer of the target's size, current while it lives, with an
// optional RGBA16F framebuffer object drawn into instead.
class AnchorContext {
public:
    explicit AnchorContext(bool half) : mPixels(size_t{kTargetWidth} * kTargetHeight) {
        mContext = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (mContext == nullptr ||
            !OSMesaMakeCurrent(mContext, mPixels.data(), GL_UNSIGNED_BYTE, kTargetWidth, kTargetHeight))
            return;
        if (half) {
            glGenTextures(1, &mHalfTarget);
            glBindTexture(GL_TEXTURE_2D, mHalfTarget);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kTargetWidth, kTargetHeight, 0, GL_RGBA, GL_HALF_FLOAT,
                         nullptr);
            glGenFramebuffers(1, &mFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mHalfTarget, 0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                return;
        }
        std::vector<unsigned> texels(size_t{kTextureSide} * kTextureSide);
        for (int y = 0; y < kTextureSide; ++y)
            for (int x = 0; x < kTextureSide; ++x)
                texels[size_t(y) * kTextureSide + x] =
                    0xFF000000u | (unsigned(x ^ y) & 0xFFu) << 16 | unsigned(y) << 8 | unsigned(x);
        glGenTextures(1, &mTexture);
        glBindTexture(GL_TEXTURE_2D, mTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glViewport(0, 0, kTargetWidth, kTargetHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DITHER);
        mReady = true;
    }
    ~AnchorContext() {
        if (mContext != nullptr)
            OSMesaDestroyContext(mContext);
    }
    AnchorContext(const AnchorContext&) = delete;
    AnchorContext& operator=(const AnchorContext&) = delete;

    bool ready() const { return mReady; }
    GLuint texture() const { return mTexture; }

private:
    OSMesaContext mContext = nullptr;
    std::vector<unsigned> mPixels;
    GLuint mTexture = 0, mHalfTarget = 0, mFramebuffer = 0;
    bool mReady = false;
};

// x, y in clip space and u, v per vertex: `count` triangles with legs of `side` pixels on a grid.
std::vector<float> gridTriangles(int side, int count) {
    std::vector<float> data;
    const int columns = std::max(1, kTargetWidth / side), rows = std::max(1, kTargetHeight / side);
    const float sx = 2.0f / kTargetWidth, sy = 2.0f / kTargetHeight;
    for (int i = 0; i < count; ++i) {
        const int cell = i % (columns * rows);
        const float x0 = float(cell % columns * side), y0 = float(cell / columns * side);
        const float corners[3][2] = {{x0, y0}, {x0 + float(side), y0}, {x0, y0 + float(side)}};
        for (const auto& c : corners)
            data.insert(data.end(),
                        {c[0] * sx - 1.0f, 1.0f - c[1] * sy, c[0] / kTextureSide, c[1] / kTextureSide});
    }
    return data;
}

void drawTriangles(const std::vector<float>& data, int count, bool textured) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 16, data.data());
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 16, data.data() + 2);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glColor4f(0.5f, 0.2f, 0.6f, 0.9f);
    }
    glDrawArrays(GL_TRIANGLES, 0, count * 3);
    glFinish();
}

void setRates(benchmark::State& state, double triangles, double pixels) {
    state.counters["triangles_per_s"] =
        benchmark::Counter(triangles * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels_per_s"] =
        benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments as trianglesFill's: 0 textured, 1 flat; the legs; 0 RGBA8, 1 RGBA16F; the cores.
void llvmpipeTrianglesFill(benchmark::State& state) {
    const bool textured = state.range(0) == 0, half = state.range(2) == 1;
    const int side = int(state.range(1));
    AnchorContext context(half);
    if (!context.ready()) {
        state.SkipWithError("OSMesa gave no context or no RGBA16F framebuffer");
        return;
    }
    const std::vector<float> data = gridTriangles(side, kTriangleCount);
    for (auto _ : state)
        drawTriangles(data, kTriangleCount, textured);
    setRates(state, kTriangleCount, 0.5 * side * side * kTriangleCount);
    state.SetLabel(std::string(textured ? "textured" : "flat") + ", " + (half ? "RGBA16F" : "RGBA8"));
}
BENCHMARK(llvmpipeTrianglesFill)
    ->ArgNames({"flat", "side", "half", "cores"})
    ->ArgsProduct({{0, 1}, {4, 16, 64}, {0, 1}, {long(anchorCores())}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A full-screen textured pass into the RGBA16F target: two triangles over it.
void llvmpipeFullScreenPass(benchmark::State& state) {
    AnchorContext context(true);
    if (!context.ready()) {
        state.SkipWithError("OSMesa gave no context or no RGBA16F framebuffer");
        return;
    }
    const float u = float(kTargetWidth) / kTextureSide, v = float(kTargetHeight) / kTextureSide;
    const std::vector<float> data = {-1, 1, 0, 0, 1, 1,  u, 0, -1, -1, 0, v,
                                     1,  1, u, 0, 1, -1, u, v, -1, -1, 0, v};
    for (auto _ : state)
        drawTriangles(data, 2, true);
    setRates(state, 2, double(kTargetWidth) * kTargetHeight);
}
BENCHMARK(llvmpipeFullScreenPass)
    ->ArgName("cores")
    ->Arg(long(anchorCores()))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (anchorCores() == 0) {
        // One run a core count: llvmpipe fixes its threads when its first context is made.
        int status = 0;
        for (const char* cores : {"1", "4"}) {
            std::string command = std::string("LLVMPIPE_ANCHOR_CORES=") + cores + " LP_NUM_THREADS=" + cores;
            for (int i = 0; i < argc; ++i)
                command += " '" + std::string(argv[i]) + "'";
            status = std::system(command.c_str()) != 0 ? 1 : status;
        }
        return status;
    }
    holdToCores(anchorCores());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
