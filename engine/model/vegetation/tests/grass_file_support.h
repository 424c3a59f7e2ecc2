#pragma once

// What the grass resource tests share: little-endian bytes put together and taken apart by hand
// (independent of the loaders' own readers), and a fixture with a software GPU device and a
// resource manager over a folder of the test's own, for files that name other files.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace grass_test {

struct Bytes {
    std::vector<u8> data;

    Bytes& u8v(u8 v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16v(u16 v) {
        for (u32 i = 0; i < 2; ++i)
            data.push_back(static_cast<u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& u32v(u32 v) {
        for (u32 i = 0; i < 4; ++i)
            data.push_back(static_cast<u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32v(f32 v) { return u32v(std::bit_cast<u32>(v)); }
    Bytes& f64v(f64 v) {
        const u64 bits = std::bit_cast<u64>(v);
        for (u32 i = 0; i < 8; ++i)
            data.push_back(static_cast<u8>(bits >> (8 * i)));
        return *this;
    }
    Bytes& text(const std::string& s, bool withNul = true) {
        data.insert(data.end(), s.begin(), s.end());
        if (withNul)
            data.push_back(0);
        return *this;
    }
    Bytes& append(const std::vector<u8>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    u32 size() const { return static_cast<u32>(data.size()); }
};

inline u32 wordAt(const std::vector<u8>& bytes, size_t at) {
    return u32{bytes.at(at)} | u32{bytes.at(at + 1)} << 8 | u32{bytes.at(at + 2)} << 16 |
           u32{bytes.at(at + 3)} << 24;
}
inline f32 floatAt(const std::vector<u8>& bytes, size_t at) {
    return std::bit_cast<f32>(wordAt(bytes, at));
}

// A stream over exactly `bytes`, so a read past them is seen.
class ReadStream {
public:
    explicit ReadStream(std::vector<u8> bytes)
        : mBytes(std::move(bytes)),
          mStream(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable) {}
    DvStream* get() { return &mStream; }

private:
    std::vector<u8> mBytes;
    DvMemoryStream mStream;
};

inline std::vector<u8> writtenBytes(DvMemoryStream& out) {
    const u8* at = out.getBuffer();
    return std::vector<u8>(at, at + out.tell());
}

// A 4 x 4 A8R8G8B8 texture file of one level.
inline std::vector<u8> smallTextureFile() {
    Bytes b;
    b.u32v(0x00584554).u32v(0x209A | 2u << 28).u32v(1 | 4u << 6 | 4u << 19).u32v(1 | 39u << 8 | 1u << 16);
    b.u32v(b.size() + 4);
    for (u32 i = 0; i < 64; ++i)
        b.u8v(static_cast<u8>(i));
    return b.data;
}

// A software GPU device and a resource manager whose root is a folder of the test's own, with
// "resource" and "nativePC" below it; the current folder and the services are put back after.
class GrassResourceFixture : public GpuObjectTest {
protected:
    void SetUp() override {
        GpuObjectTest::SetUp();
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        mCurrent.emplace(mFolder.root());
        mServices = std::make_unique<FakeMainServices>();
        mManager = std::make_unique<sResource>();
    }
    void TearDown() override {
        mManager.reset();
        mServices.reset();
        mCurrent.reset();
    }
    // A file of the native folder, named as the resource manager names it ("a\\b" + ".gr2s").
    void writeNative(const std::string& path, const std::vector<u8>& bytes) {
        std::string relative = "nativePC/" + path;
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        ASSERT_TRUE(mFolder.write(relative, std::string(bytes.begin(), bytes.end()))) << relative;
    }

    TempFolder mFolder{"dv_grass"};
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<FakeMainServices> mServices;
    std::unique_ptr<sResource> mManager;
};

} // namespace grass_test
