/*
 * Runs sRender against a fake graphics adapter and checks its set-up, settings, mode changes,
 * property table and menu entries. A test fills an AdapterConfig with shader versions, display
 * modes or sample masks, installs it through RenderSystemAdapterScope and then builds an sRender,
 * which picks the adapter up. The scope has to be declared before the render system, so that it is
 * destroyed after it. Results are read from public fields, from the calls the adapter logged, or
 * from the device itself. Setters collect bits in mChangeFlags and applyDisplayChanges consumes
 * them, so tests zero the field before a step to see that step's bits alone.
 */
#include "engine/render/execution/render_system.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using port::gpu::AdapterConfig;
using port::gpu::Format;

// Installs a fake adapter for the render systems built while it lives.
class RenderSystemAdapterScope {
public:
    // Keeps its own copy of the configuration because the port is given addresses, not values. A
    // caller may therefore pass a temporary such as AdapterConfig{}.
    explicit RenderSystemAdapterScope(const AdapterConfig& config) : mConfig(config) {
        port::gpu::setDefaultAdapterSetup(&mConfig, &mInstrumentation);
    }
    // Takes the addresses back before the members behind them go away. Otherwise a render system
    // built later would be pointed at a destroyed configuration.
    ~RenderSystemAdapterScope() { port::gpu::setDefaultAdapterSetup(nullptr, nullptr); }
    // The port holds the addresses of this object's members, and the destructor of a copy would
    // uninstall the adapter while the first scope is still in use.
    RenderSystemAdapterScope(const RenderSystemAdapterScope&) = delete;
    RenderSystemAdapterScope& operator=(const RenderSystemAdapterScope&) = delete;

    // The arguments of every logged call of that name.
    std::vector<std::string> arguments(const std::string& call) const {
        // The log is kept per frame, so the frames are walked in turn and joined into one list. A
        // call that was never made gives an empty list, which lets tests check the number of calls
        // with size().
        std::vector<std::string> found;
        for (const auto& frame : mInstrumentation.frames())
            for (const port::gpu::CallRecord& record : frame)
                if (record.call == call)
                    found.push_back(record.arguments);
        return found;
    }

private:
    AdapterConfig mConfig;
    port::gpu::Instrumentation mInstrumentation;
};

// Collects names until the first null name or until the capacity is reached. The index is tested
// before the entry is read, so a table without an end mark is not read past its capacity.
std::vector<std::string> choiceNames(const sApp::Item::Choice* choices, u32 capacity) {
    std::vector<std::string> names;
    for (u32 i = 0; i < capacity && choices[i].name != nullptr; ++i)
        names.emplace_back(choices[i].name);
    return names;
}

// The adapter's mask of sample counts: bit n for n samples.
u32 sampleCounts(std::initializer_list<u32> counts) {
    // For example {2, 4} gives 1 << 2 | 1 << 4 = 0x14. A count must stay below 32, as a wider
    // shift of a 32-bit value is undefined.
    u32 mask = 0;
    for (u32 count : counts)
        mask |= 1u << count;
    return mask;
}

// Uses one mask for both windowed and full-screen support. A test that needs the two to differ has
// to write the entry out by hand, with the windowed mask first.
AdapterConfig::MultiSample samples(Format format, std::initializer_list<u32> counts, u32 levels = 1) {
    return {format, sampleCounts(counts), sampleCounts(counts), levels};
}

// Covers a false result, a code the port calls unlisted and an arbitrary number. None of them may
// end the program or leave a line in the log, so the capture is set up before the first call.
TEST(RenderResult, SuccessesAndUnnamedCodesReturnSilently) {
    const LogCapture log;
    sRender::checkResult(port::gpu::kOk, "a()");
    sRender::checkResult(port::gpu::kFalse, "b()");
    sRender::checkResult(port::gpu::kUnlisted, "c()");
    sRender::checkResult(12345, "d()");
    EXPECT_TRUE(log.lines().empty());
}

// The messages are regular expressions, hence the escaped dots and brackets. The ERR08 and ERR09
// texts stand alone, while the other codes are followed by the text of the failing call. Each exit
// happens in a child process, so the loop carries on with the next code.
TEST(RenderResultDeathTest, ListedCodesEndTheProgram) {
    const struct {
        s32 result;
        const char* message;
    } cases[] = {
        {port::gpu::kNoAutoGen, "D3DOK_NOAUTOGEN : tex->Make\\(\\)"},
        {port::gpu::kOutOfMemory, "ERR08 : Memory overrun\\."},
        {port::gpu::kOutOfVideoMemory, "ERR08 : Memory overrun\\."},
        {port::gpu::kInvalidCall, "ERR09 : Unsupported function\\."},
        {port::gpu::kDeviceLost, "D3DERR_DEVICELOST : tex->Make\\(\\)"},
        {port::gpu::kFail, "E_FAIL : tex->Make\\(\\)"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(sRender::checkResult(c.result, "tex->Make()"), ::testing::ExitedWithCode(1), c.message)
            << c.result;
}

// The two sets of codes are declared apart, yet a result of one is meant to be readable as the
// other. A changed value on either side fails here.
TEST(RenderResult, TheShellsDeviceCodesAreTheGraphicsPortsCodes) {
    EXPECT_EQ(DeviceResult::kOk, port::gpu::kOk);
    EXPECT_EQ(DeviceResult::kDeviceLost, port::gpu::kDeviceLost);
    EXPECT_EQ(DeviceResult::kDeviceNotReset, port::gpu::kDeviceNotReset);
    EXPECT_EQ(DeviceResult::kOutOfMemory, port::gpu::kOutOfMemory);
    EXPECT_EQ(DeviceResult::kInvalidCall, port::gpu::kInvalidCall);
    EXPECT_EQ(DeviceResult::kFailed, port::gpu::kFail);
}

// A version holds the major number in its high byte and the minor in its low byte, so 0x0104 is
// reported as 1.4. Each row leaves the other shader at 0x0300, so that a single check can be the
// cause of the exit.
TEST(RenderSetupDeathTest, OldShaderVersionsEndTheProgram) {
    const struct {
        u32 vertexShader, pixelShader;
        const char* message;
    } cases[] = {
        {0x0300, 0x0200, "ERR06 : Unsupported pixel shader version detected\\. 2\\.0"},
        {0x0300, 0x0104, "ERR06 : Unsupported pixel shader version detected\\. 1\\.4"},
        {0x0201, 0x0300, "ERR07 : Unsupported vertex shader version detected\\. 2\\.1"},
    };
    for (const auto& c : cases) {
        AdapterConfig config;
        config.vertexShaderVersion = c.vertexShader;
        config.pixelShaderVersion = c.pixelShader;
        RenderSystemAdapterScope adapter(config);
        // The render system is built in the child process that exits. The parent gets no instance,
        // and the scope around it ends with each turn of the loop.
        EXPECT_EXIT(sRender render, ::testing::ExitedWithCode(1), c.message);
    }
}

// Version 0 is accepted here although 0x0201 ends the program: an adapter without vertex shaders
// still gets a device, created with other flags. The two values differ in one choice, 0x40 against
// 0x20, and share the bits 0x06.
TEST(RenderSetup, VertexProcessingFollowsTheVertexShaderVersion) {
    const struct {
        u32 vertexShader;
        const char* behaviour;
    } cases[] = {{0x0300, "0x46"}, {0, "0x26"}};
    for (const auto& c : cases) {
        AdapterConfig config;
        config.vertexShaderVersion = c.vertexShader;
        RenderSystemAdapterScope adapter(config);
        sRender render;
        ASSERT_NE(render.getDevice(), nullptr) << c.behaviour;
        const std::vector<std::string> creates = adapter.arguments("CreateDevice");
        ASSERT_EQ(creates.size(), 1u);
        // The separators on both sides make the match cover a whole argument, so the same digits
        // inside a longer number do not count.
        EXPECT_NE(creates[0].find(std::string(", ") + c.behaviour + ", "), std::string::npos) << creates[0];
        // The device still has to be put into its final configuration.
        EXPECT_EQ(render.mChangeFlags, sRender::kChangeDeviceLost | sRender::kChangeSize);
    }
}

TEST(RenderSetup, TheGamesArgumentsSizeTheArenasAndTheThreeTemporaryBuffers) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    const u32* a = sRender::kGameArguments;
    sRender render(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    // 11 is 8 + 2 + 1.
    EXPECT_EQ(render.mCreateFlags, 11u);
    EXPECT_EQ(render.mPresentInterval, 1u); // flag 8
    EXPECT_TRUE(render.mGammaCorrectRead);
    EXPECT_EQ(render.mDrawBufferSize, 3145728u);
    EXPECT_NE(render.mpDrawBuffer[0], nullptr);
    // The two draw buffers must not share memory, so their addresses are compared.
    EXPECT_NE(render.mpDrawBuffer[1], render.mpDrawBuffer[0]);
    EXPECT_EQ(render.mTempVertexBufSize, 2097152u);
    // This field counts indices while the buffer's mSize counts bytes. At two bytes an index,
    // 262144 indices make the 524288 bytes expected below.
    EXPECT_EQ(render.mTempIndexBufSize, 262144u); // indices
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_NE(render.mpTempVertexBuffer[i], nullptr);
        ASSERT_NE(render.mpTempIndexBuffer[i], nullptr);
        EXPECT_EQ(render.mpTempVertexBuffer[i]->mSize, 2097152u);
        EXPECT_EQ(render.mpTempIndexBuffer[i]->mSize, 524288u);
        EXPECT_NE(render.mpTempVertexBuffer[i]->mpVertexBuffer, nullptr);
        EXPECT_NE(render.mpTempIndexBuffer[i]->mpIndexBuffer, nullptr);
    }
    // One creation per temporary buffer: set-up makes no other vertex buffer on the device.
    EXPECT_EQ(adapter.arguments("CreateVertexBuffer").size(), 3u);
    EXPECT_EQ(render.mHDR, 0u);
    EXPECT_EQ(render.mSceneAttribute, 574u);
}

// Each rejected mode breaks a single rule: 1366 is not a multiple of eight, 632 is 79 x 8 but too
// narrow, and 472 is 59 x 8 but too low. The limits themselves, 640 and 480, are accepted.
TEST(RenderSetup, DisplayModesNarrowerThan640OrLowerThan480OrNotOfEightAreSkipped) {
    AdapterConfig config;
    config.modes = {{1366, 768, 60, Format::X8R8G8B8}, {640, 480, 60, Format::X8R8G8B8},
                    {632, 480, 60, Format::X8R8G8B8},  {800, 472, 60, Format::X8R8G8B8},
                    {800, 600, 75, Format::X8R8G8B8},  {640, 480, 75, Format::X8R8G8B8}};
    RenderSystemAdapterScope adapter(config);
    sRender render;
    // The survivors keep the adapter's order: 640x480 at 60, 800x600 at 75, 640x480 at 75. The
    // choice lists drop repeats, so three modes give two resolutions and two rates.
    ASSERT_EQ(render.mDisplayModeCount, 3u);
    EXPECT_STREQ(render.mDisplayModes[0].resolutionText, "640x480");
    EXPECT_STREQ(render.mDisplayModes[0].refreshText, "60.00Hz");
    EXPECT_STREQ(render.mDisplayModes[2].refreshText, "75.00Hz");
    EXPECT_EQ(choiceNames(render.mResolutionChoices, 257), (std::vector<std::string>{"640x480", "800x600"}));
    EXPECT_EQ(choiceNames(render.mRefreshRateChoices, 33), (std::vector<std::string>{"60.00Hz", "75.00Hz"}));

    // Exact size and rate first, else the closest; the first of equal scores.
    render.mRefreshRate = 75.0f;
    // The result points into mDisplayModes, so comparing addresses tells the two 640x480 entries
    // apart.
    EXPECT_EQ(render.findDisplayMode(640, 480), &render.mDisplayModes[2]);
    render.mRefreshRate = 60.0f;
    EXPECT_EQ(render.findDisplayMode(640, 480), &render.mDisplayModes[0]);
    // No mode is 790x610. 800x600 is 10 away in each direction and 640x480 is 150 and 130 away, so
    // the nearer size wins even though its rate is 75 and the wanted one is 60.
    EXPECT_EQ(render.findDisplayMode(790, 610), &render.mDisplayModes[1]);
}

// The widths grow in steps of eight from 640, so the filter rejects none of the 300 modes and the
// table size alone decides. The last one kept has index 255 and width 640 + 2040 = 2680.
TEST(RenderSetup, MoreModesThanTheTableHoldsKeepTheFirst256) {
    AdapterConfig config;
    for (u32 i = 0; i < 300; ++i)
        config.modes.push_back({640 + 8 * i, 480, 60, Format::X8R8G8B8});
    RenderSystemAdapterScope adapter(config);
    sRender render;
    ASSERT_EQ(render.mDisplayModeCount, 256u);
    EXPECT_EQ(render.mDisplayModes[255].width, 640u + 8u * 255u);
    const std::vector<std::string> resolutions = choiceNames(render.mResolutionChoices, 257);
    ASSERT_EQ(resolutions.size(), 256u);
    EXPECT_EQ(resolutions.back(), "2680x480");
    // The choice table has one entry more than the mode table, so that a full list still ends with
    // a null name.
    EXPECT_EQ(render.mResolutionChoices[256].name, nullptr);
}

// Aspect 0 takes the whole back buffer, 1 is 4:3, 2 is 16:9 and 3 is 16:10. The full width is used
// if the matching height fits: 1280 x 9 / 16 = 720 fits into 1024. Otherwise the height decides:
// 1024 x 9 / 16 = 576 is more than 500, so the width becomes 500 x 16 / 9 = 888.9, cut to 888.
TEST(RenderSettings, AspectShapesTheScreenInsideTheBackBuffer) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    sRender render;
    const struct {
        u32 aspect;
        Int2 backBuffer;
        Int2 screen;
    } cases[] = {
        {0, {1280, 1024}, {1280, 1024}}, {2, {1280, 1024}, {1280, 720}}, {2, {1024, 500}, {888, 500}},
        {1, {1280, 1024}, {1280, 960}},  {1, {1280, 720}, {960, 720}},   {3, {1280, 720}, {1152, 720}},
        {3, {1000, 700}, {1000, 625}},   {2, {1000, 500}, {888, 500}},
    };
    for (const auto& c : cases) {
        render.mAspect = c.aspect;
        const Int2 screen = render.screenSizeFor(c.backBuffer);
        EXPECT_EQ(screen.x, c.screen.x) << c.aspect << " " << c.backBuffer.x << "x" << c.backBuffer.y;
        EXPECT_EQ(screen.y, c.screen.y) << c.aspect << " " << c.backBuffer.x << "x" << c.backBuffer.y;
    }
    // The setter reshapes the current back buffer and asks for a resize.
    render.mAspect = 0;
    // Gives the render system a known back buffer while the aspect is still 0. The flags this
    // raises are cleared next, so that the ones checked afterwards come from setAspect.
    render.setDisplayMode(false, {1280, 1024}, false);
    render.mChangeFlags = 0;
    render.setAspect(2);
    EXPECT_EQ(render.mScreenSize.y, 720);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeSize);
    render.mChangeFlags = 0;
    render.setAspect(2);
    render.setAspect(9); // not an offered shape
    EXPECT_EQ(render.mChangeFlags, 0u);
    EXPECT_EQ(render.mAspect, 2u);
}

// A setter that raised its flag for an unchanged value would cause a needless device change, so
// each one is called with a new value and then with the same one again.
TEST(RenderSettings, SettersCompareFirstAndRaiseTheirFlag) {
    AdapterConfig config;
    // Both the depth and the colour format need the sample counts, or the anti-alias values used
    // below would not be offered.
    config.multiSample = {samples(Format::D24S8, {2, 4}), samples(Format::A8R8G8B8, {2, 4})};
    RenderSystemAdapterScope adapter(config);
    sRender render(2, 0x1000, 0, 0, 0, 0, 0, 574); // HDR 0: the A8R8G8B8 masks
    DvPropertyList list;
    render.registerProperties(&list);

    render.mChangeFlags = 0;
    list.findByName("PresentInterval")->setU32(2);
    EXPECT_EQ(render.mPresentInterval, 2u);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangePresentInterval);
    render.mChangeFlags = 0;
    // 7 is outside the accepted range and is stored as 0. Going from 2 to 0 is a real change, so
    // the flag is raised. The comparison uses the corrected value, which is why a second 7 raises
    // nothing.
    list.findByName("PresentInterval")->setU32(7);
    EXPECT_EQ(render.mPresentInterval, 0u);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangePresentInterval);
    render.mChangeFlags = 0;
    list.findByName("PresentInterval")->setU32(7); // 0 again: no change
    EXPECT_EQ(render.mChangeFlags, 0u);

    // "AntiAlias": the current value and values outside the list change nothing.
    render.setAntiAlias(render.mAntiAlias);
    render.setAntiAlias(3); // MSAA8X is not offered
    render.setAntiAlias(200);
    EXPECT_EQ(render.mChangeFlags, 0u);
    render.setAntiAlias(2);
    EXPECT_EQ(render.mAntiAlias, 2u);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeAntiAlias);

    // Each value has to differ from what the render system holds when its row is reached, as the
    // first call must raise the flag. The rows share one render system, so a setting made by one
    // row is still in force for the later ones.
    const struct {
        const char* name;
        void (*set)(sRender&, u32);
        u32 value;
        u32 flag;
    } flagged[] = {
        {"SceneAttribute", [](sRender& r, u32 v) { r.setSceneAttribute(v); }, 1, sRender::kChangeSceneFormat},
        {"DeferredLightingLight", [](sRender& r, u32 v) { r.setDeferredLightingLight(v); }, 2,
         sRender::kChangeSceneFormat},
        {"DeferredLightingHDR", [](sRender& r, u32 v) { r.setDeferredLightingHDR(v); }, 1,
         sRender::kChangeSceneFormat},
        {"DeferredLightingTransparentType",
         [](sRender& r, u32 v) { r.setDeferredLightingTransparentType(v); }, 1, sRender::kChangeSceneFormat},
        {"HDR", [](sRender& r, u32 v) { r.setHDR(v); }, 1, sRender::kChangeSceneFormat},
        {"Stereo", [](sRender& r, u32 v) { r.setStereo(v != 0); }, 1, sRender::kChangeStereo},
        {"SLI", [](sRender& r, u32 v) { r.setSLI(v != 0); }, 1, sRender::kChangeStereo},
        {"VSYNC", [](sRender& r, u32 v) { r.setVSync(v != 0); }, 1, sRender::kChangePresentInterval},
    };
    for (const auto& c : flagged) {
        render.mChangeFlags = 0;
        c.set(render, c.value);
        EXPECT_EQ(render.mChangeFlags, c.flag) << c.name;
        render.mChangeFlags = 0;
        c.set(render, c.value);
        EXPECT_EQ(render.mChangeFlags, 0u) << c.name << " again";
    }

    // Present width and height centre the picture on the screen.
    render.mScreenSize = {640, 480};
    render.setPresentWidth(320);
    render.setPresentHeight(0); // 0 keeps the rectangle
    EXPECT_EQ(render.mPresentRect.left, 160);
    EXPECT_EQ(render.mPresentRect.right, 480);
    EXPECT_EQ(render.getPresentWidth(), 320u);

    // A distance of -1 is replaced by a very large one, while a positive distance is kept as
    // given.
    render.setDeferredLightingFadeOutLightinDistance(-1.0f);
    EXPECT_EQ(render.mDeferredLightingFadeOutLightinDistance, 4000000.0f);
    render.setDeferredLightingFadeOutLightinDistance(5.0f);
    EXPECT_EQ(render.mDeferredLightingFadeOutLightinDistance, 5.0f);
}

TEST(RenderSettings, ResolutionAndFullScreenAreModeChanges) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    sRender render;
    // The default modes: 640x480, 800x600, 1024x768, 1280x720, 1280x768, 1280x1024, 1920x1080.
    ASSERT_EQ(choiceNames(render.mResolutionChoices, 257).size(), 7u);
    // getResolution works backwards from the current size to an index in the choice list, and
    // setResolution goes from the index to a size.
    EXPECT_EQ(render.getResolution(), 0); // the 640x480 window
    render.mChangeFlags = 0;
    render.setResolution(2);
    EXPECT_EQ(render.mBackBufferSize.x, 1024);
    EXPECT_EQ(render.mBackBufferSize.y, 768);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeSize);
    EXPECT_EQ(render.getResolution(), 2);
    render.mChangeFlags = 0;
    render.setResolution(2);  // the same size
    render.setResolution(40); // no such choice
    EXPECT_EQ(render.mChangeFlags, 0u);

    render.setFullScreen(true);
    EXPECT_TRUE(render.mFullScreen);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);
    // A refresh-rate change is left pending on purpose. Going back to a window must drop it, so
    // the flags expected below lack that bit.
    render.mChangeFlags = sRender::kChangeRefreshRate;
    render.setFullScreen(false);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);

    // A refused request leaves both the mode and the flags as they were, so there is nothing to
    // apply afterwards.
    render.mFullScreenAllowed = false;
    render.mChangeFlags = 0;
    render.setFullScreen(true);
    EXPECT_FALSE(render.mFullScreen);
    EXPECT_EQ(render.mChangeFlags, 0u);
}

// A choice needs its sample count in the masks of both the depth and the colour format, so the 8
// samples of the depth format do not help RGBA8. HDR 2 reads the float masks if that format can be
// blended, and falls back to the RGBA8 ones if not. An unknown HDR mode leaves just NONE. The
// coverage entries depend on the vendor: the first row has the same quality levels and gets none.
TEST(RenderAdapterCaps, AntiAliasChoicesFollowTheMasksOfTheSceneFormat) {
    const struct {
        const char* name;
        u32 vendor;
        u32 hdr;
        std::vector<Format> blendable;
        std::vector<std::string> choices;
    } cases[] = {
        {"other vendor", 0x1002, 0, {Format::A8R8G8B8, Format::A16B16G16R16F}, {"NONE", "MSAA2X", "MSAA4X"}},
        {"float, blendable",
         0x1002,
         2,
         {Format::A8R8G8B8, Format::A16B16G16R16F},
         {"NONE", "MSAA2X", "MSAA8X"}},
        {"float, not blendable", 0x1002, 2, {Format::A8R8G8B8}, {"NONE", "MSAA2X", "MSAA4X"}},
        {"no such mode", 0x1002, 5, {Format::A8R8G8B8}, {"NONE"}},
        {"coverage vendor", 0x10DE, 0, {Format::A8R8G8B8}, {"NONE", "MSAA2X", "MSAA4X", "CSAA8X", "CSAA16X"}},
    };
    for (const auto& c : cases) {
        AdapterConfig config;
        config.vendorId = c.vendor;
        config.blendableTargetFormats = c.blendable;
        // RGBA8: 2 and 4 samples with 5 quality levels (4 samples at levels 2 and 4); float: 2 and 8.
        config.multiSample = {samples(Format::D24S8, {2, 4, 8}, 5), samples(Format::A8R8G8B8, {2, 4}, 5),
                              samples(Format::A16B16G16R16F, {2, 8}, 1)};
        RenderSystemAdapterScope adapter(config);
        sRender render(2, 0x1000, 0, 0, 0, c.hdr, 0, 574);
        EXPECT_EQ(choiceNames(render.mAntiAliasChoices, 10), c.choices) << c.name;
    }
}

TEST(RenderAdapterCaps, MasksHoldWhatBothWindowedAndFullScreenSupport) {
    AdapterConfig config;
    config.vendorId = 0x10DE;
    // 2 and 4 samples windowed, 2 and 16 full screen: only 2 in both.
    config.multiSample = {samples(Format::D24S8, {2, 4, 16}, 9),
                          {Format::A8R8G8B8, sampleCounts({2, 4}), sampleCounts({2, 16}), 9}};
    config.blendableTargetFormats = {Format::A8R8G8B8, Format::A2B10G10R10};
    config.vertexTextureFormats = {Format::R32F};
    RenderSystemAdapterScope adapter(config);
    sRender render;
    // The render system numbers its bits differently from the adapter: 2 samples are 0x2 here and
    // 1 << 2 = 0x4 in the configuration. The float mask is 0 because no entry was given for that
    // format.
    EXPECT_EQ(render.mMsaaMaskRGBA8, 0x2u);
    EXPECT_EQ(render.mMsaaMaskFloat16, 0u);
    // 2 samples carry no coverage entry; 4 samples (bits 1 and 4) are not offered full screen.
    EXPECT_EQ(render.mCsaaMaskRGBA8, 0u);
    // The two format masks have separate layouts: 0x4 stands for a blendable target in this one
    // and for R32F in the next.
    EXPECT_EQ(render.mBlendTargetFormats, 0x1u | 0x4u);
    EXPECT_EQ(render.mVertexTextureFormats, 0x4u);
    EXPECT_STREQ(render.mAdapterDescription, "software device");
    EXPECT_EQ(render.mPixelShaderVersion, 0x0300);
}

TEST(RenderProperties, TheTableInOrderWithTypesAndAttributes) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    sRender render;
    DvPropertyList list;
    render.registerProperties(&list);
    using PT = PropertyType;
    // The order is part of what is checked, since a group takes in the entries that follow it.
    const struct {
        const char* name;
        PT type;
        u32 attributes;
    } expected[] = {
        {"RenderFps", PT::F32, 0x81},
        {"Presentation", PT::Group, 6},
        {"PresentInterval", PT::U32, 0x82},
        {"PresentThreshold", PT::U32, 0x82},
        {"PresentWidth", PT::U32, 0x82},
        {"PresentHeight", PT::U32, 0x82},
        {"mPresentRect", PT::Rect, 3},
        {"ScaleMode", PT::U32, 0x180},
        {"Gamma", PT::F32, 0x82},
        {"mDisplaySize", PT::Size, 3},
        {"mBackBufferSize", PT::Size, 3},
        {"mFrameSkip", PT::Bool, 0},
        {"Scene", PT::Group, 6},
        {"mScreenSize", PT::Size, 3},
        {"HDREmphasis", PT::F32, 0x82},
        {"SceneAttribute", PT::U32, 0x82},
        {"", PT::GroupEnd, 2},
        {"DeferredLighting", PT::Group, 6},
        {"mDeferredLightingHybridLighting", PT::Bool, 0},
        {"mDeferredLightingForcedForwardRendering", PT::Bool, 0},
        {"DeferredLightingNormalType", PT::U32, 0x80},
        {"DeferredLightingTransparentType", PT::U32, 0x80},
        {"mDeferredLightingDiffuseLuminanceThreshold", PT::F32, 0},
        {"mDeferredLightingFadeOutLighting", PT::Bool, 0},
        {"DeferredLightingFadeOutLightinDistance", PT::F32, 0x80},
        {"mDeferredLightingLodThreshold", PT::F32, 0},
        {"", PT::GroupEnd, 2},
        {"DrawProfile", PT::Group, 6},
        {"mDraw", PT::Class, 2},
        {"", PT::GroupEnd, 2},
        {"DrawBuffer", PT::Group, 6},
        {"mDrawBufferPt", PT::S32, 3},
        {"mDrawBufferSize", PT::U32, 3},
        {"mTempVertexBufPt", PT::S32, 3},
        {"mTempVertexBufSize", PT::U32, 3},
        {"mTempIndexBufPt", PT::S32, 3},
        {"mTempIndexBufSize", PT::U32, 3},
        {"", PT::GroupEnd, 2},
        {"RenderingMode", PT::Group, 6},
        {"mDynamicTrans", PT::Bool, 0},
        {"mParallelTrans", PT::Bool, 0},
        {"mParallelRendering", PT::Bool, 0},
        {"mDisableRendering", PT::Bool, 0},
        {"mConnectDrawCall", PT::Bool, 0},
        {"mPersRate", PT::F32, 0},
        {"mSkinningBorder", PT::U32, 0},
        {"mFeatureLevel", PT::S32, 3},
        {"mMipLODBias", PT::F32, 0},
        {"mpPrimaryScene", PT::ClassRef, 0x807},
        {"FrameCache", PT::Group, 6},
        {"mpFrameCacheBuffer", PT::ClassRef, 3},
        {"Begin Cache", PT::Event, 0xA},
        {"End Cache", PT::Event, 0xA},
        {"", PT::GroupEnd, 2},
    };
    // Skips the entries registered ahead of the render system's own. If "RenderFps" is missing,
    // the search ends at the count, and the size check below fails before an entry is read.
    u32 first = 0;
    while (first < list.count() && std::string(list.getAt(first)->mName) != "RenderFps")
        ++first;
    ASSERT_EQ(list.count() - first, std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        // Entries are fetched by position because the group ends share an empty name, which a
        // search by name could not tell apart.
        const DvProperty& entry = *list.getAt(first + i);
        EXPECT_STREQ(entry.mName, expected[i].name) << i;
        EXPECT_EQ(entry.propertyType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(entry.attributes(), expected[i].attributes) << expected[i].name;
    }
    // The accessors reach the fields.
    render.mPresentRect = {10, 20, 110, 70};
    EXPECT_EQ(list.findByName("PresentWidth")->getU32(), 100u);
    EXPECT_EQ(list.findByName("PresentHeight")->getU32(), 50u);
    // Setting the gamma through the property also marks it dirty, which a plain write to the field
    // would not do.
    list.findByName("Gamma")->setF32(2.2f);
    EXPECT_EQ(render.mGamma, 2.2f);
    EXPECT_TRUE(render.mGammaDirty);
    EXPECT_EQ(list.findByName("RenderFps")->getF32(), 0.01f); // no frame timed
}

TEST(RenderSettings, GammaRampAndSceneDescription) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    sRender render;
    ASSERT_NE(render.getDevice(), nullptr);
    render.setGammaRamp(2.0f);
    port::gpu::GammaRamp ramp{};
    // Reads the ramp back from the device, which shows that setGammaRamp reached it and did not
    // just store a value.
    render.getDevice()->getGammaRamp(0, &ramp);
    // 65535 x (i / 256)^2, truncated: 128 -> 16383.75, 255 -> 65535 x 65025 / 65536 = 65024.007.
    const struct {
        // The divisor is 256, not 255, so the last entry stays below full white. Entry 16 comes to
        // 65535 / 256 = 255.996 and is cut to 255.
        u32 index;
        u16 value;
    } points[] = {{0, 0}, {1, 0}, {16, 255}, {128, 16383}, {255, 65024}};
    for (const auto& p : points) {
        EXPECT_EQ(ramp.red[p.index], p.value) << p.index;
        EXPECT_EQ(ramp.blue[p.index], p.value) << p.index;
    }
    render.setGammaRamp(1.0f);
    render.getDevice()->getGammaRamp(0, &ramp);
    // A gamma of 1 gives a straight line: 65535 x 128 / 256 = 32767.5, cut to 32767.
    EXPECT_EQ(ramp.green[128], 32767);

    render.mScreenSize = {800, 600};
    // This setting is separate from the HDR mode. The description below reports 1 for it and 2 for
    // the mode, so neither may be filled from the other.
    render.setDeferredLightingHDR(1);
    sRender::SceneDescription scene{};
    render.getSceneDescription(&scene);
    EXPECT_EQ(scene.width, 800);
    EXPECT_EQ(scene.height, 600);
    EXPECT_EQ(scene.hdr, 2u);              // the factory's HDR mode
    EXPECT_EQ(scene.sceneAttribute, 638u); // 574 with bit 0x40
    EXPECT_EQ(scene.clearColor, 0xFF404040u);
    EXPECT_EQ(scene.deferredLightingLight, 1u);
    EXPECT_EQ(scene.deferredLightingHDR, 1u);
}

// An application whose window-thread requests a helper thread serves.
class RenderOptionsShell {
public:
    // The thread starts inside the constructor and uses the application and the stop flag at once,
    // so both must already exist by then.
    RenderOptionsShell()
        : mServer([this] {
              while (!mStop.load(std::memory_order_acquire))
                  mApp.serviceUIRequests();
          }) {}
    ~RenderOptionsShell() {
        // The flag has to be set before the join, or the helper would keep looping and the join
        // would never return. The release store pairs with the acquire load in the loop.
        mStop.store(true, std::memory_order_release);
        mServer.join();
    }
    // The helper thread works through this object's address, so the object must not be copied.
    RenderOptionsShell(const RenderOptionsShell&) = delete;
    RenderOptionsShell& operator=(const RenderOptionsShell&) = delete;
    sApp& app() { return mApp; }

private:
    // The order of the members matters. They are built from top to bottom, so the thread comes
    // last and starts when the application and the flag are ready.
    sApp mApp;
    std::atomic<bool> mStop{false};
    std::thread mServer;
};

TEST(RenderOptions, TheSettingsMenuEntriesInOrderWithTheirChoices) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    RenderOptionsShell shell;
    sApp& app = shell.app();
    // The application may hold items of its own, so the render system's entries are located
    // relative to this count.
    const u32 before = app.getItemCount();
    {
        sRender render;
        using Item = sApp::Item;
        const struct {
            const char* name;
            u16 category;
            u8 kind;
            PropertyType type;
            std::vector<std::string> choices;
        } expected[] = {
            {"RenderingThread", Item::GROUP_CPU, Item::kBool, PropertyType::Bool, {}},
            {"HDR", Item::GROUP_GRAPHICS, Item::kChoice, PropertyType::U32, {"NONE", "DEFAULT", "FLOAT"}},
            {"AntiAlias", Item::GROUP_GRAPHICS, Item::kChoice, PropertyType::U32, {"NONE"}},
            {"AltAntiAlias",
             Item::GROUP_GRAPHICS,
             Item::kChoice,
             PropertyType::U32,
             {"NONE", "FXAA", "FXAA3", "FXAA3HQ"}},
            {"Resolution",
             Item::GROUP_DISPLAY,
             Item::kChoice,
             PropertyType::S32,
             {"640x480", "800x600", "1024x768", "1280x720", "1280x768", "1280x1024", "1920x1080"}},
            {"Aspect",
             Item::GROUP_DISPLAY,
             Item::kChoice,
             PropertyType::U32,
             {"DEFAULT", "4:3", "16:9", "16:10"}},
            {"DeferredLightingLight",
             Item::GROUP_GRAPHICS,
             Item::kChoice,
             PropertyType::U32,
             {"MONOCHROME_SPECULAR", "APPROXIMATE_SPECULAR", "SEPARATE_SPECULAR"}},
            {"DeferredLightingHDR",
             Item::GROUP_GRAPHICS,
             Item::kChoice,
             PropertyType::U32,
             {"INTEGER", "FLOAT", "FLOAT_PRECISION", "INTEGER_LOG"}},
            {"RefreshRate", Item::GROUP_DISPLAY, Item::kChoice, PropertyType::U32, {"60.00Hz"}},
            {"SLI", Item::GROUP_GRAPHICS, Item::kBool, PropertyType::Bool, {}},
            {"Stereo", Item::GROUP_GRAPHICS, Item::kBool, PropertyType::Bool, {}},
            {"FullScreen", Item::GROUP_DISPLAY, Item::kBool, PropertyType::Bool, {}},
            {"VSYNC", Item::GROUP_DISPLAY, Item::kBool, PropertyType::Bool, {}},
        };
        // Has to stop the test on a mismatch, since the loop below dereferences the item at each
        // expected position.
        ASSERT_EQ(app.getItemCount() - before, std::size(expected));
        for (u32 i = 0; i < std::size(expected); ++i) {
            const Item& item = *app.getItem(before + i);
            EXPECT_STREQ(item.name(), expected[i].name) << i;
            EXPECT_EQ(item.mCategory, expected[i].category) << expected[i].name;
            EXPECT_EQ(item.mKind, expected[i].kind) << expected[i].name;
            EXPECT_EQ(item.mProperty.propertyType(), expected[i].type) << expected[i].name;
            // Only "RenderingThread" is a plain field; the others go through the setters.
            EXPECT_EQ(item.mProperty.isAccessor(), i != 0) << expected[i].name;
            if (item.mKind == Item::kChoice) {
                // The 300 is just an upper bound above the longest table. Short lists such as
                // "Aspect" rely on their null name to end the reading.
                EXPECT_EQ(choiceNames(item.mpChoices, 300), expected[i].choices) << expected[i].name;
            }
            // Full screen and the refresh rate need full screen to be allowed.
            const bool gated =
                std::string(item.name()) == "FullScreen" || std::string(item.name()) == "RefreshRate";
            EXPECT_EQ(item.mCheck != nullptr, gated) << expected[i].name;
        }
        EXPECT_STREQ(app.getCategoryInfo(1), "software device"); // GRAPHICS
        EXPECT_STREQ(app.getCategoryInfo(2), "software device"); // DISPLAY
        // The options read through the render system.
        render.setVSync(true);
        // Entry 12 is "VSYNC", the last of the thirteen. Reading true shows that the item asks the
        // render system and keeps no value of its own.
        EXPECT_TRUE(app.getItem(before + 12)->getBool());
    }
}

TEST(RenderScreenMode, AChangeIsPendingUntilAppliedAndFullScreenNeedsPermission) {
    RenderSystemAdapterScope adapter(AdapterConfig{});
    sRender render;
    // The constructor leaves changes pending. Applying them first means that the flags seen below
    // belong to the requests made here.
    render.applyDisplayChanges(); // the set-up's own change
    EXPECT_FALSE(render.mFullScreen);
    render.setDisplayMode(true, {1280, 768}, false);
    // The mode field changes with the request itself, before anything is applied. The flags record
    // what the device still has to catch up with.
    EXPECT_TRUE(render.mFullScreen);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);
    render.applyDisplayChanges();
    // Applying moves the pending bits into mAppliedChangeFlags and clears the pending ones. The
    // next call overwrites that record, so with nothing pending it reads 0.
    EXPECT_EQ(render.mAppliedChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);
    EXPECT_EQ(render.mChangeFlags, 0u);
    EXPECT_EQ(render.mScreenSize.x, 1280);
    EXPECT_EQ(render.mScreenSize.y, 768);
    render.applyDisplayChanges(); // nothing pending
    EXPECT_EQ(render.mAppliedChangeFlags, 0u);

    render.mFullScreenAllowed = false;
    // Returns to a window and applies it, so that the refused request starts with no flags
    // pending.
    render.setDisplayMode(false, {640, 480}, false);
    render.applyDisplayChanges();
    render.setDisplayMode(true, {640, 480}, false);
    EXPECT_FALSE(render.mFullScreen);
    // The size flag is raised although the back buffer is already 640x480. Unlike setResolution,
    // setDisplayMode asks for a resize even when the size is the same.
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeSize); // the size only: the mode stays
}

} // namespace
