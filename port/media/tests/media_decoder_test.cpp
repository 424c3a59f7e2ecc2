#include "port/media/media_decoder.h"

#include <gtest/gtest.h>

namespace {

class EmptyMediaStream final : public port::media::InputStream {
public:
    u32 read(void*, u32) override {
        ++reads;
        return 0;
    }
    bool seek(s64, u32, u64*) override { return false; }
    bool size(u64* bytes) override {
        *bytes = 0;
        return true;
    }
    int reads = 0;
};

class FixedDecoder final : public port::media::Decoder {
public:
    // 400000 units of 100 ns are 40 ms a frame, or 25 frames a second.
    port::media::VideoFormat videoFormat() const override { return {2, 2, 400000}; }
    port::media::AudioFormat audioFormat() const override { return {}; }
    u64 duration() const override { return 0; }
    port::media::ReadResult read(port::media::Sample&) override {
        return port::media::ReadResult::kEndOfData;
    }
    bool setRange(u64) override { return true; }
};

// `user` points at the test's own stream pointer; storing the address there lets the test see that
// both arguments came through unchanged.
port::media::OpenResult openFixedDecoder(port::media::InputStream& stream, void* user) {
    *static_cast<port::media::InputStream**>(user) = &stream;
    port::media::OpenResult result;
    result.status = port::media::OpenStatus::kOpened;
    result.decoder = std::make_unique<FixedDecoder>();
    return result;
}

// Puts the platform's decoder back whatever the test installed.
class MediaDecoderTest : public testing::Test {
protected:
    // The installed factory is a global, so without this it would carry over into later tests,
    // along with a `user` pointer to a local that is gone.
    void TearDown() override { port::media::installDecoderFactory(nullptr, nullptr); }
};

TEST_F(MediaDecoderTest, ThePlatformDecoderIsNotAvailable) {
    EmptyMediaStream stream;
    const port::media::OpenResult result = port::media::openDecoder(stream);
    EXPECT_EQ(result.status, port::media::OpenStatus::kNotAvailable);
    EXPECT_EQ(result.decoder, nullptr);
}

TEST_F(MediaDecoderTest, AnInstalledFactoryOpensUntilRemoved) {
    EmptyMediaStream stream;
    port::media::InputStream* seen = nullptr;
    port::media::installDecoderFactory(&openFixedDecoder, &seen);
    port::media::OpenResult opened = port::media::openDecoder(stream);
    ASSERT_EQ(opened.status, port::media::OpenStatus::kOpened);
    // Stops the test here on null, as the decoder is dereferenced below.
    ASSERT_NE(opened.decoder, nullptr);
    EXPECT_EQ(seen, &stream);
    EXPECT_EQ(opened.decoder->videoFormat().width, 2u);

    // Removal affects later opens only; the decoder already opened belongs to `opened` and lives
    // on.
    port::media::installDecoderFactory(nullptr, nullptr);
    EXPECT_EQ(port::media::openDecoder(stream).status, port::media::OpenStatus::kNotAvailable);
}

} // namespace
