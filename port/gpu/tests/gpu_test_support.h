#pragma once

// Fixtures of the software device's tests: a sink that keeps presented pictures in memory and an
// owning handle for device objects.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace port::gpu::testing {

// Keeps a copy of every presented picture.
class MemorySink final : public PresentSink {
public:
    struct Picture {
        u32 window;
        u32 width;
        u32 height;
        std::vector<u32> pixels;
    };
    void presented(u32 window, const Surface& surface) override {
        Picture picture{window, surface.width(), surface.height(), {}};
        for (u32 y = 0; y < picture.height; ++y)
            for (u32 x = 0; x < picture.width; ++x)
                picture.pixels.push_back(surface.pixel(x, y));
        std::lock_guard<std::mutex> lock(mMutex);
        mPictures.push_back(std::move(picture));
    }
    std::vector<Picture> pictures() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPictures;
    }

private:
    mutable std::mutex mMutex;
    std::vector<Picture> mPictures;
};

// Drops the reference it holds when it goes.
template <class T> class Held {
public:
    Held() = default;
    explicit Held(T* object) : mObject(object) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset() {
        if (mObject)
            mObject->release();
        mObject = nullptr;
    }
    T** out() {
        reset();
        return &mObject;
    }
    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

private:
    T* mObject = nullptr;
};

inline PresentParameters windowedParameters(u32 width, u32 height) {
    PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.windowed = true;
    return p;
}

// A program table's float constant of `count` registers from `reg`, and its 2D sampler at `reg`.
inline ShaderConstant floats(const char* name, u32 reg, u32 count = 1) {
    return {name, ShaderRegisterSet::Float4, reg, count, ShaderDataType::Float};
}
inline ShaderConstant sampler(const char* name, u32 reg) {
    return {name, ShaderRegisterSet::Sampler, reg, 1, ShaderDataType::Sampler2D};
}

// Fills level 0 of `texture` (width x height) texel by texel: `texelAt(x, y)` gives each texel's
// value, whose bytes are stored as they stand.
template <class TexelAt> void fillTexels(Texture& texture, u32 width, u32 height, TexelAt texelAt) {
    LockedRect locked;
    ASSERT_EQ(texture.lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const auto value = texelAt(x, y);
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof value, &value,
                        sizeof value);
        }
    ASSERT_EQ(texture.unlockRect(0), kOk);
}

// One 8-bit channel of an 0xAARRGGBB pixel.
inline u32 channel(u32 pixel, u32 shift) {
    return (pixel >> shift) & 0xFF;
}

} // namespace port::gpu::testing
