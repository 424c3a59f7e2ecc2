#pragma once

// A render system whose device is a software device with a call log, for the tests of the GPU
// objects. It puts back the render system's device and the render frame number when it goes.

#include "engine/render/tests/software_device_scope.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

class GpuObjectTest : public testing::Test {
protected:
    explicit GpuObjectTest(const port::gpu::AdapterConfig& config = {})
        : mScope(config, &mInstrumentation), mDevice(mScope.device()), mRender(mScope.render()) {}

    void SetUp() override { ASSERT_NE(mDevice, nullptr); }

    // Every logged call named `call`, in order, over all frames.
    std::vector<port::gpu::CallRecord> calls(const std::string& call) const {
        std::vector<port::gpu::CallRecord> found;
        for (const auto& frame : mInstrumentation.frames())
            for (const auto& record : frame)
                if (record.call == call)
                    found.push_back(record);
        return found;
    }

    // The last argument of a logged call, read as a number ("0x2800" or "12").
    static u32 lastArgument(const port::gpu::CallRecord& record) {
        const size_t comma = record.arguments.rfind(", ");
        std::string text = record.arguments.substr(comma == std::string::npos ? 0 : comma + 2);
        int base = 10;
        if (text.rfind("0x", 0) == 0) {
            text = text.substr(2);
            base = 16;
        }
        u32 value = 0xDEADDEAD;
        std::from_chars(text.data(), text.data() + text.size(), value, base);
        return value;
    }

    port::gpu::Instrumentation mInstrumentation;
    SoftwareDeviceScope mScope;
    port::gpu::Device* mDevice;
    sRender* mRender;
};
