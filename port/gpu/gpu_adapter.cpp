#include "port/gpu/gpu_internal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

const std::vector<DisplayMode>& defaultModes() {
    static const std::vector<DisplayMode> modes{
        {640, 480, 60, Format::X8R8G8B8},   {800, 600, 60, Format::X8R8G8B8},
        {1024, 768, 60, Format::X8R8G8B8},  {1280, 720, 60, Format::X8R8G8B8},
        {1280, 768, 60, Format::X8R8G8B8},  {1280, 1024, 60, Format::X8R8G8B8},
        {1920, 1080, 60, Format::X8R8G8B8},
    };
    return modes;
}

const std::vector<DisplayMode>& modesOf(const AdapterConfig& config) {
    return config.modes.empty() ? defaultModes() : config.modes;
}

bool contains(const std::vector<Format>& formats, Format format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Shader versions carry the kind's marker in the high half, as callers that keep the low 16 bits
// expect.
constexpr u32 kVertexShaderMarker = 0xFFFE0000u;
constexpr u32 kPixelShaderMarker = 0xFFFF0000u;

class MemoryAdapter final : public Adapter {
public:
    MemoryAdapter(const AdapterConfig& config, std::shared_ptr<Instrumentation::State> instrumentation)
        : mConfig(config), mInstrumentation(std::move(instrumentation)) {}

    u32 getAdapterCount() const override { return 1; }

    Result getAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) override {
        Result fault;
        if (traceCall(
                trace(), "GetAdapterIdentifier", [&] { return argText(adapter) + ", " + hexText(flags); },
                fault))
            return fault;
        if (adapter != 0 || identifier == nullptr)
            return kInvalidCall;
        *identifier = AdapterIdentifier{};
        const size_t length = std::min(mConfig.description.size(), sizeof identifier->description - 1);
        std::memcpy(identifier->description, mConfig.description.data(), length);
        identifier->vendorId = mConfig.vendorId;
        identifier->deviceId = mConfig.deviceId;
        return kOk;
    }

    Result getAdapterDisplayMode(u32 adapter, DisplayMode* mode) override {
        Result fault;
        if (traceCall(
                trace(), "GetAdapterDisplayMode", [&] { return argText(adapter); }, fault))
            return fault;
        if (adapter != 0 || mode == nullptr)
            return kInvalidCall;
        *mode = mConfig.desktop;
        return kOk;
    }

    u32 getAdapterModeCount(u32 adapter, Format format) override {
        Result fault;
        if (traceCall(
                trace(), "GetAdapterModeCount", [&] { return argText(adapter) + ", " + argText(format); },
                fault))
            return 0;
        if (adapter != 0)
            return 0;
        const auto& modes = modesOf(mConfig);
        return static_cast<u32>(std::count_if(modes.begin(), modes.end(),
                                              [&](const DisplayMode& m) { return m.format == format; }));
    }

    Result enumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* mode) override {
        Result fault;
        if (traceCall(
                trace(), "EnumAdapterModes",
                [&] { return argText(adapter) + ", " + argText(format) + ", " + argText(index); }, fault))
            return fault;
        if (adapter != 0 || mode == nullptr)
            return kInvalidCall;
        u32 seen = 0;
        for (const DisplayMode& m : modesOf(mConfig)) {
            if (m.format != format)
                continue;
            if (seen++ == index) {
                *mode = m;
                return kOk;
            }
        }
        return kInvalidCall;
    }

    Result getDeviceCaps(u32 adapter, u32 deviceType, Caps* caps) override {
        Result fault;
        if (traceCall(
                trace(), "GetDeviceCaps", [&] { return argText(adapter) + ", " + argText(deviceType); },
                fault))
            return fault;
        if (adapter != 0 || caps == nullptr)
            return kInvalidCall;
        *caps = Caps{};
        caps->vertexShaderVersion = kVertexShaderMarker | (mConfig.vertexShaderVersion & 0xFFFF);
        caps->pixelShaderVersion = kPixelShaderMarker | (mConfig.pixelShaderVersion & 0xFFFF);
        caps->maxTextureWidth = 8192;
        caps->maxTextureHeight = 8192;
        caps->maxSimultaneousTextures = 8;
        caps->numSimultaneousRTs = 4;
        return kOk;
    }

    Result checkDeviceMultiSampleType(u32 adapter, u32 deviceType, Format surfaceFormat, bool windowed,
                                      u32 samples, u32* qualityLevels) override {
        Result fault;
        if (traceCall(
                trace(), "CheckDeviceMultiSampleType",
                [&] {
                    return argText(adapter) + ", " + argText(deviceType) + ", " + argText(surfaceFormat) +
                           ", " + (windowed ? "windowed" : "full screen") + ", " + argText(samples);
                },
                fault))
            return fault;
        if (adapter != 0 || samples > 16)
            return kInvalidCall;
        std::optional<u32> levels = multiSampleLevels(mConfig, surfaceFormat, windowed, samples);
        if (qualityLevels != nullptr)
            *qualityLevels = levels.value_or(0);
        return levels ? kOk : kNotAvailable;
    }

    Result checkDeviceFormat(u32 adapter, u32 deviceType, Format adapterFormat, u32 usage, ResourceType type,
                             Format format) override {
        Result fault;
        if (traceCall(
                trace(), "CheckDeviceFormat",
                [&] {
                    return argText(adapter) + ", " + argText(deviceType) + ", " + argText(adapterFormat) +
                           ", " + hexText(usage) + ", " + argText(static_cast<u32>(type)) + ", " +
                           argText(format);
                },
                fault))
            return fault;
        if (adapter != 0)
            return kInvalidCall;
        return formatSupported(usage, type, format) ? kOk : kNotAvailable;
    }

    Result createDevice(u32 adapter, u32 deviceType, u32 focusWindow, u32 behaviorFlags,
                        PresentParameters* parameters, Device** device) override {
        if (device != nullptr)
            *device = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateDevice",
                [&] {
                    return argText(adapter) + ", " + argText(deviceType) + ", " + argText(focusWindow) +
                           ", " + hexText(behaviorFlags) + ", " + argText(parameters);
                },
                fault))
            return fault;
        if (adapter != 0 || parameters == nullptr || device == nullptr)
            return kInvalidCall;
        // Exactly one way of processing vertices; hardware processing needs vertex shaders.
        const u32 processing =
            behaviorFlags & (Behavior::kSoftwareVertexProcessing | Behavior::kHardwareVertexProcessing);
        if (processing != Behavior::kSoftwareVertexProcessing &&
            processing != Behavior::kHardwareVertexProcessing)
            return kInvalidCall;
        if (processing == Behavior::kHardwareVertexProcessing && (mConfig.vertexShaderVersion & 0xFFFF) == 0)
            return kInvalidCall;
        PresentParameters checked = *parameters;
        Result result =
            validatePresentParameters(checked, mConfig, mConfig.desktop.width, mConfig.desktop.height);
        if (!succeeded(result))
            return result;
        if (checked.multiSampleType > 1 &&
            !multiSampleLevels(mConfig, checked.backBufferFormat, checked.windowed, checked.multiSampleType))
            return kInvalidCall;
        *parameters = checked;
        *device = createMemoryDevice(mConfig, mInstrumentation, focusWindow, checked);
        return kOk;
    }

private:
    Instrumentation::State* trace() const { return mInstrumentation.get(); }

    bool formatSupported(u32 usage, ResourceType type, Format format) const {
        if (format == Format::R2VB)
            return mConfig.r2vb;
        if (usage & Usage::kQueryVertexTexture) {
            if (type != ResourceType::Texture || !contains(mConfig.vertexTextureFormats, format))
                return false;
        }
        if (usage & Usage::kQueryPostPixelShaderBlending) {
            if (!contains(mConfig.blendableTargetFormats, format))
                return false;
        }
        // What the device's creating calls take (gpu_texture.cpp, createRenderTarget).
        if (usage & Usage::kDepthStencil)
            return format == Format::D24S8 &&
                   (type == ResourceType::Surface || type == ResourceType::Texture);
        if (usage & Usage::kRenderTarget)
            return isColorTargetFormat(format) &&
                   (type == ResourceType::Surface || type == ResourceType::Texture ||
                    type == ResourceType::CubeTexture);
        switch (type) {
        case ResourceType::Surface:
        case ResourceType::Texture:
        case ResourceType::CubeTexture:
        case ResourceType::VolumeTexture:
            // A depth format is a depth target only.
            return hasStorage(format) && format != Format::D24S8;
        case ResourceType::VertexBuffer:
            return false;
        case ResourceType::IndexBuffer:
            return format == Format::Index16;
        }
        return false;
    }

    AdapterConfig mConfig;
    std::shared_ptr<Instrumentation::State> mInstrumentation;
};

// The set-up a test installed for createDefaultAdapter.
struct DefaultSetup {
    std::mutex mutex; // guards the two below
    std::optional<AdapterConfig> config;
    Instrumentation* instrumentation = nullptr;
};

DefaultSetup& defaultSetup() {
    static DefaultSetup setup;
    return setup;
}

} // namespace

std::optional<u32> multiSampleLevels(const AdapterConfig& config, Format format, bool windowed, u32 samples) {
    if (samples <= 1)
        return 1u;
    if (samples > 16)
        return std::nullopt;
    for (const AdapterConfig::MultiSample& entry : config.multiSample) {
        if (entry.format != format)
            continue;
        const u32 mask = windowed ? entry.windowedMask : entry.fullScreenMask;
        if (mask & (1u << samples))
            return entry.qualityLevels;
    }
    return std::nullopt;
}

Result validatePresentParameters(PresentParameters& p, const AdapterConfig& config, u32 defaultWidth,
                                 u32 defaultHeight) {
    if (p.backBufferCount == 0)
        p.backBufferCount = 1;
    if (p.backBufferCount > 3 || static_cast<u32>(p.swapEffect) < static_cast<u32>(SwapEffect::Discard) ||
        static_cast<u32>(p.swapEffect) > static_cast<u32>(SwapEffect::Copy))
        return kInvalidCall;
    // Multisampled back buffers can only be discarded.
    if (p.multiSampleType > 1 && p.swapEffect != SwapEffect::Discard)
        return kInvalidCall;
    if (p.multiSampleType > 16)
        return kInvalidCall;
    if (p.presentationInterval != kPresentIntervalDefault && p.presentationInterval != kPresentIntervalOne &&
        p.presentationInterval != kPresentIntervalImmediate)
        return kInvalidCall;
    if (p.enableAutoDepthStencil && p.autoDepthStencilFormat != Format::D24S8)
        return kInvalidCall;
    if (p.windowed) {
        if (p.backBufferFormat == Format::Unknown)
            p.backBufferFormat = config.desktop.format;
        if (p.fullScreenRefreshRate != 0)
            return kInvalidCall;
        if (p.backBufferWidth == 0)
            p.backBufferWidth = defaultWidth;
        if (p.backBufferHeight == 0)
            p.backBufferHeight = defaultHeight;
    } else {
        // Full screen takes one of the adapter's modes (any rate when none is asked for).
        const auto& modes = modesOf(config);
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.width == p.backBufferWidth && m.height == p.backBufferHeight &&
                   (p.fullScreenRefreshRate == 0 || m.refreshRate == p.fullScreenRefreshRate);
        });
        if (!listed)
            return kInvalidCall;
    }
    if (p.backBufferFormat != Format::A8R8G8B8 && p.backBufferFormat != Format::X8R8G8B8)
        return kInvalidCall;
    if (p.backBufferWidth == 0 || p.backBufferHeight == 0 || p.backBufferWidth > 8192 ||
        p.backBufferHeight > 8192)
        return kInvalidCall;
    return kOk;
}

Adapter* createAdapter(const AdapterConfig& config, Instrumentation* instrumentation) {
    std::shared_ptr<Instrumentation::State> state = instrumentation ? instrumentation->state() : nullptr;
    Result fault;
    if (traceCall(state.get(), "Create", "", fault))
        return nullptr;
    return new MemoryAdapter(config, std::move(state));
}

void setDefaultAdapterSetup(const AdapterConfig* config, Instrumentation* instrumentation) {
    DefaultSetup& setup = defaultSetup();
    std::lock_guard<std::mutex> lock(setup.mutex);
    if (config)
        setup.config = *config;
    else
        setup.config.reset();
    setup.instrumentation = instrumentation;
}

Adapter* createDefaultAdapter() {
    DefaultSetup& setup = defaultSetup();
    AdapterConfig config;
    Instrumentation* instrumentation;
    {
        std::lock_guard<std::mutex> lock(setup.mutex);
        if (setup.config)
            config = *setup.config;
        instrumentation = setup.instrumentation;
    }
    return createAdapter(config, instrumentation);
}

} // namespace port::gpu
