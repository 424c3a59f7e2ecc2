/*
 * Checks what adapters answer about themselves and which devices they agree to make, along with
 * the names given to result codes. Each adapter test makes an adapter, queries it through its
 * identifier, caps, mode and format calls, and compares the answers with literal values. The
 * default adapter pins the built-in answers, while one made from an AdapterConfig shows that the
 * same calls follow the configuration. Device creation is then tried with good and bad present
 * parameters. The last test uses the shared default set-up, which outlives a single adapter and so
 * has to be removed again.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

TEST(ResultNameTest, EveryCodeHasItsStandardName) {
    const struct {
        s32 code;
        const char* name;
    } names[] = {
        {kOk, "S_OK"},
        {kFalse, "S_FALSE"},
        {kNoAutoGen, "D3DOK_NOAUTOGEN"},
        {kOutOfMemory, "E_OUTOFMEMORY"},
        {kOutOfVideoMemory, "D3DERR_OUTOFVIDEOMEMORY"},
        {kInvalidCall, "D3DERR_INVALIDCALL"},
        {kFail, "E_FAIL"},
        {kNoInterface, "E_NOINTERFACE"},
        {kNotImplemented, "E_NOTIMPL"},
        {kInvalidArg, "E_INVALIDARG"},
        {kWasStillDrawing, "D3DERR_WASSTILLDRAWING"},
        {kWrongTextureFormat, "D3DERR_WRONGTEXTUREFORMAT"},
        {kUnsupportedColorOperation, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
        {kUnsupportedColorArg, "D3DERR_UNSUPPORTEDCOLORARG"},
        {kUnsupportedAlphaOperation, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
        {kUnsupportedAlphaArg, "D3DERR_UNSUPPORTEDALPHAARG"},
        {kTooManyOperations, "D3DERR_TOOMANYOPERATIONS"},
        {kConflictingTextureFilter, "D3DERR_CONFLICTINGTEXTUREFILTER"},
        {kUnsupportedFactorValue, "D3DERR_UNSUPPORTEDFACTORVALUE"},
        {kConflictingRenderState, "D3DERR_CONFLICTINGRENDERSTATE"},
        {kUnsupportedTextureFilter, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
        {kConflictingTexturePalette, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
        {kDriverInternalError, "D3DERR_DRIVERINTERNALERROR"},
        {kNotFound, "D3DERR_NOTFOUND"},
        {kMoreData, "D3DERR_MOREDATA"},
        {kDeviceLost, "D3DERR_DEVICELOST"},
        {kDeviceNotReset, "D3DERR_DEVICENOTRESET"},
        {kNotAvailable, "D3DERR_NOTAVAILABLE"},
        {kInvalidDevice, "D3DERR_INVALIDDEVICE"},
        {kDriverInvalidCall, "D3DERR_DRIVERINVALIDCALL"},
    };
    // ASSERT_NE stops the test at the first code without a name, and the message says which one.
    // Success follows the sign alone, so S_FALSE and D3DOK_NOAUTOGEN, both positive, count as
    // succeeded although they are not kOk.
    for (const auto& entry : names) {
        ASSERT_NE(resultName(entry.code), nullptr) << entry.name;
        EXPECT_STREQ(resultName(entry.code), entry.name);
        EXPECT_EQ(succeeded(entry.code), entry.code >= 0) << entry.name;
    }
    // A code outside the table gives null, not a placeholder text, so whoever prints a name has to
    // allow for null.
    EXPECT_EQ(resultName(kUnlisted), nullptr);
    EXPECT_EQ(resultName(-99), nullptr);
}

TEST(AdapterTest, DefaultAdapterReportsTheSoftwareDevice) {
    Held<Adapter> adapter(createAdapter());
    EXPECT_EQ(adapter->getAdapterCount(), 1u);
    AdapterIdentifier id;
    ASSERT_EQ(adapter->getAdapterIdentifier(0, 0, &id), kOk);
    EXPECT_STREQ(id.description, "software device");
    // The fake adapter below is given this very id, so the default one must answer with something
    // else for the two to be told apart.
    EXPECT_NE(id.vendorId, 0x10DEu);
    // With one adapter the only valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(adapter->getAdapterIdentifier(1, 0, &id), kInvalidCall);

    Caps caps;
    ASSERT_EQ(adapter->getDeviceCaps(0, 1, &caps), kOk);
    // The low 16 bits hold the version, major in the high byte and minor in the low one: 0x0300 is
    // 3.0. The upper half is masked off because it marks the kind of shader.
    EXPECT_EQ(caps.vertexShaderVersion & 0xFFFF, 0x0300u);
    EXPECT_EQ(caps.pixelShaderVersion & 0xFFFF, 0x0300u);

    // The order counts as well as the content: entry i is compared with what enumAdapterModes
    // gives for index i.
    const u32 expected[][2] = {{640, 480},  {800, 600},   {1024, 768}, {1280, 720},
                               {1280, 768}, {1280, 1024}, {1920, 1080}};
    // An ASSERT, since the loop below indexes by this count and would only repeat the failure for
    // each mode if it were wrong.
    ASSERT_EQ(adapter->getAdapterModeCount(0, Format::X8R8G8B8), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        DisplayMode mode;
        ASSERT_EQ(adapter->enumAdapterModes(0, Format::X8R8G8B8, i, &mode), kOk);
        EXPECT_EQ(mode.width, expected[i][0]);
        EXPECT_EQ(mode.height, expected[i][1]);
        EXPECT_EQ(mode.refreshRate, 60u);
    }
    DisplayMode mode;
    // An index equal to the count is the first one out of range; it must be refused and not wrap
    // or clamp to the last mode.
    EXPECT_EQ(adapter->enumAdapterModes(0, Format::X8R8G8B8, std::size(expected), &mode), kInvalidCall);
    // Modes are listed by display format, and a format with alpha has none, although the same size
    // of pixel without alpha has seven.
    EXPECT_EQ(adapter->getAdapterModeCount(0, Format::A8R8G8B8), 0u);
}

// The answer hangs on usage, resource type and format together: A32B32G32R32F is a vertex texture
// as a Texture but not as a Surface, and A2B10G10R10 can be a render target yet not be blended.
TEST(AdapterTest, DefaultFormatAnswers) {
    Held<Adapter> adapter(createAdapter());
    const u32 blend = Usage::kQueryPostPixelShaderBlending;
    struct Case {
        u32 usage;
        ResourceType type;
        Format format;
        Result expected;
    } cases[] = {
        {Usage::kRenderTarget, ResourceType::Surface, Format::A8R8G8B8, kOk},
        {Usage::kRenderTarget, ResourceType::Surface, Format::A2B10G10R10, kOk},
        {blend, ResourceType::Texture, Format::A8R8G8B8, kOk},
        {blend, ResourceType::Texture, Format::A16B16G16R16F, kOk},
        {blend, ResourceType::Texture, Format::A2B10G10R10, kNotAvailable},
        {Usage::kQueryVertexTexture, ResourceType::Texture, Format::R32F, kNotAvailable},
        {Usage::kQueryVertexTexture, ResourceType::Texture, Format::A32B32G32R32F, kOk},
        {Usage::kQueryVertexTexture, ResourceType::Surface, Format::A32B32G32R32F, kNotAvailable},
        {Usage::kQueryVertexTexture, ResourceType::Texture, Format::A16B16G16R16F, kNotAvailable},
        {0, ResourceType::Surface, Format::R2VB, kNotAvailable},
        {Usage::kDepthStencil, ResourceType::Surface, Format::D24S8, kOk},
        {Usage::kDepthStencil, ResourceType::Surface, Format::A8R8G8B8, kNotAvailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "usage " << c.usage << " format " << static_cast<u32>(c.format);

    // Starts at a value the adapter would not give, so the 1 checked below shows that the call
    // wrote it.
    u32 levels = 99;
    EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, Format::A8R8G8B8, true, 0, &levels), kOk);
    EXPECT_EQ(levels, 1u);
    // Sixteen combinations, all refused: no multisampling in either format, windowed or full
    // screen. The level count may be null when only the answer matters.
    for (u32 samples : {2u, 4u, 8u, 16u})
        for (Format format : {Format::A8R8G8B8, Format::D24S8})
            for (bool windowed : {false, true})
                EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, format, windowed, samples, nullptr),
                          kNotAvailable)
                    << samples;
}

TEST(AdapterTest, FakeAdapterReportsWhatItWasGiven) {
    AdapterConfig config;
    config.description = "fake";
    config.vendorId = 0x10DE;
    config.vertexShaderVersion = 0;
    config.pixelShaderVersion = 0x0200;
    // The checks below fit two masks, windowed then full screen, with bit n set for n samples,
    // followed by the level count. 0x14 has bits 2 and 4, and 0x04 only bit 2, so A8R8G8B8 takes 4
    // samples in a window but not full screen.
    config.multiSample = {{Format::D24S8, 0x14, 0x14, 4}, {Format::A8R8G8B8, 0x14, 0x04, 2}};
    config.vertexTextureFormats = {Format::R32F};
    config.r2vb = true;
    // Every mode has its own width, and the rates alternate between 60 and 61, so a mode that was
    // dropped, merged or reordered would show.
    for (u32 i = 0; i < 300; ++i)
        config.modes.push_back({640 + 8 * i, 480, 60 + i % 2, Format::X8R8G8B8});
    Held<Adapter> adapter(createAdapter(config));

    AdapterIdentifier id;
    ASSERT_EQ(adapter->getAdapterIdentifier(0, 0, &id), kOk);
    EXPECT_STREQ(id.description, "fake");
    EXPECT_EQ(id.vendorId, 0x10DEu);
    Caps caps;
    ASSERT_EQ(adapter->getDeviceCaps(0, 1, &caps), kOk);
    EXPECT_EQ(caps.vertexShaderVersion & 0xFFFF, 0u);
    EXPECT_EQ(caps.pixelShaderVersion & 0xFFFF, 0x0200u);

    // Every configured mode, none filtered: choosing among them is the renderer's business.
    ASSERT_EQ(adapter->getAdapterModeCount(0, Format::X8R8G8B8), 300u);
    // The last index is odd, hence 60 + 1 = 61 Hz, and its width is 640 + 8 * 299 = 3032.
    DisplayMode last;
    ASSERT_EQ(adapter->enumAdapterModes(0, Format::X8R8G8B8, 299, &last), kOk);
    EXPECT_EQ(last.width, 640u + 8 * 299);
    EXPECT_EQ(last.refreshRate, 61u);

    u32 levels = 0;
    EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, Format::D24S8, true, 4, &levels), kOk);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, Format::A8R8G8B8, false, 4, &levels), kNotAvailable);
    EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, Format::A8R8G8B8, true, 2, &levels), kOk);
    EXPECT_EQ(levels, 2u);
    EXPECT_EQ(adapter->checkDeviceMultiSampleType(0, 1, Format::D24S8, true, 8, nullptr), kNotAvailable);
    // The default adapter refuses R32F vertex textures and R2VB surfaces; here both are granted
    // because the configuration names them.
    EXPECT_EQ(adapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, Usage::kQueryVertexTexture,
                                         ResourceType::Texture, Format::R32F),
              kOk);
    EXPECT_EQ(adapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, 0, ResourceType::Surface, Format::R2VB),
              kOk);

    // Without vertex shaders only software vertex processing makes a device.
    PresentParameters p = windowedParameters(64, 64);
    Held<Device> device;
    // The two calls differ only in their flags, 0x46 and 0x26. The refused one must leave the
    // holder empty, which also lets the second call use it again.
    EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kInvalidCall);
    EXPECT_FALSE(device);
    EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x26, &p, device.out()), kOk);
    EXPECT_TRUE(device);
}

TEST(AdapterTest, DeviceCreationChecksItsPresentParameters) {
    Held<Adapter> adapter(createAdapter());
    // Starts from windowed parameters and changes just the mode fields, so a refusal can only come
    // from the size or the rate.
    auto fullScreen = [](u32 width, u32 height, u32 rate) {
        PresentParameters p = windowedParameters(width, height);
        p.windowed = false;
        p.fullScreenRefreshRate = rate;
        return p;
    };
    PresentParameters windowedWithRate = windowedParameters(64, 64);
    windowedWithRate.fullScreenRefreshRate = 60;
    PresentParameters multisampled = windowedParameters(64, 64);
    multisampled.multiSampleType = 4;
    PresentParameters badInterval = windowedParameters(64, 64);
    badInterval.presentationInterval = 2;
    struct Case {
        const char* what;
        PresentParameters parameters;
        Result expected;
    } cases[] = {
        {"a listed mode", fullScreen(1280, 720, 60), kOk},
        {"a listed mode at any rate", fullScreen(1920, 1080, 0), kOk},
        {"no such mode", fullScreen(1366, 768, 60), kInvalidCall},
        {"no such rate", fullScreen(640, 480, 75), kInvalidCall},
        {"a rate for a window", windowedWithRate, kInvalidCall},
        {"samples the adapter lacks", multisampled, kInvalidCall},
        {"an interval the device lacks", badInterval, kInvalidCall},
    };
    // Not const, because createDevice takes the parameters by pointer and may fill them in, as the
    // unsized window below shows. Each case has a holder of its own, so a refused one cannot pass
    // or fail on the device of the case before.
    for (Case& c : cases) {
        Held<Device> device;
        EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &c.parameters, device.out()), c.expected) << c.what;
        EXPECT_EQ(static_cast<bool>(device), c.expected == kOk) << c.what;
    }

    // A window of no size takes the desktop's, and says so.
    PresentParameters unsized = windowedParameters(0, 0);
    Held<Device> device;
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &unsized, device.out()), kOk);
    EXPECT_EQ(unsized.backBufferWidth, 1280u);
    EXPECT_EQ(unsized.backBufferHeight, 768u);
    // The parameters could be filled in without the device using them, so the back buffer itself
    // is measured too.
    Held<Surface> back;
    ASSERT_EQ(device->getBackBuffer(0, 0, back.out()), kOk);
    EXPECT_EQ(back->width(), 1280u);
}

// Puts the default adapter's set-up back when the test ends.
class DefaultAdapterSetupTest : public ::testing::Test {
protected:
    // Runs also when a failed ASSERT leaves the test before its own removal; otherwise adapters
    // made by later tests would still get the set-up, with a pointer to an Instrumentation that
    // was local to this test.
    void TearDown() override { setDefaultAdapterSetup(nullptr, nullptr); }
};

TEST_F(DefaultAdapterSetupTest, InstalledSetupReachesTheDefaultAdapterUntilRemoved) {
    AdapterConfig config;
    config.description = "installed";
    Instrumentation instrumentation;
    setDefaultAdapterSetup(&config, &instrumentation);
    config.description = "changed after"; // the set-up keeps its own copy
    {
        // The block lets go of this adapter before the set-up is removed, so the second half deals
        // only with an adapter made afterwards.
        Held<Adapter> adapter(createDefaultAdapter());
        AdapterIdentifier id;
        ASSERT_EQ(adapter->getAdapterIdentifier(0, 0, &id), kOk);
        EXPECT_STREQ(id.description, "installed");
    }
    // Making the adapter is traced as a call of its own, ahead of the query, and both land in the
    // first frame.
    ASSERT_EQ(instrumentation.frames().size(), 1u);
    ASSERT_EQ(instrumentation.frames()[0].size(), 2u);
    EXPECT_EQ(instrumentation.frames()[0][0].call, "Create");
    EXPECT_EQ(instrumentation.frames()[0][1].call, "GetAdapterIdentifier");

    setDefaultAdapterSetup(nullptr, nullptr);
    Held<Adapter> adapter(createDefaultAdapter());
    AdapterIdentifier id;
    ASSERT_EQ(adapter->getAdapterIdentifier(0, 0, &id), kOk);
    EXPECT_STREQ(id.description, "software device");
    // Another creation and another query have happened since; had they been traced, the frame
    // would hold four calls.
    EXPECT_EQ(instrumentation.frames()[0].size(), 2u) << "no longer traced";
}

} // namespace
} // namespace port::gpu
