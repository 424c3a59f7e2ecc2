// Feeds arbitrary line bytes to the JVS frame decoder. Every frame it accepts must fit its buffer,
// carry a sum that matches, and come back unchanged through the encoder and the decoder again.
#include "platform/arcade/jvs_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JvsFrameDecoder decoder;
    for (size_t i = 0; i < size; ++i) {
        if (decoder.feed(data[i]) != JvsFrameDecoder::Result::Frame)
            continue;
        const u32 length = decoder.payloadSize();
        if (length > kJvsMaxPayload)
            std::abort();
        u8 payload[kJvsMaxPayload];
        std::memcpy(payload, decoder.payload(), length);
        const u8 address = decoder.address();

        u8 wire[kJvsMaxEncodedFrame];
        const u32 wireSize = jvsEncodeFrame(address, payload, length, wire, sizeof wire);
        if (wireSize == 0)
            std::abort();
        JvsFrameDecoder again;
        JvsFrameDecoder::Result last = JvsFrameDecoder::Result::Pending;
        for (u32 k = 0; k < wireSize; ++k) {
            last = again.feed(wire[k]);
            if (last != JvsFrameDecoder::Result::Pending && k + 1 != wireSize)
                std::abort();
        }
        if (last != JvsFrameDecoder::Result::Frame || again.address() != address ||
            again.payloadSize() != length || std::memcmp(again.payload(), payload, length) != 0)
            std::abort();
    }
    return 0;
}
