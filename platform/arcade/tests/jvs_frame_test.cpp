#include "platform/arcade/jvs_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

Bytes encode(u8 address, const Bytes& payload) {
    u8 out[kJvsMaxEncodedFrame];
    u32 size = jvsEncodeFrame(address, payload.data(), static_cast<u32>(payload.size()), out, sizeof out);
    return Bytes(out, out + size);
}

struct Decoded {
    std::vector<JvsFrameDecoder::Result> ends; // every result other than Pending
    u8 address = 0;
    Bytes payload;
};

Decoded decode(const Bytes& wire) {
    JvsFrameDecoder decoder;
    Decoded decoded;
    for (u8 b : wire) {
        JvsFrameDecoder::Result r = decoder.feed(b);
        if (r == JvsFrameDecoder::Result::Pending)
            continue;
        decoded.ends.push_back(r);
        decoded.address = decoder.address();
        decoded.payload.assign(decoder.payload(), decoder.payload() + decoder.payloadSize());
    }
    return decoded;
}

// With JVS_FUZZ_SEED_DIR set, the frames below are kept as seeds of the frame decoder's fuzz target.
void keepAsFuzzSeed(const char* name, const Bytes& bytes) {
    const char* folder = std::getenv("JVS_FUZZ_SEED_DIR");
    if (!folder || !*folder)
        return;
    if (FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

TEST(JvsFrame, WritesFuzzSeeds) {
    // A card reader's reply to switches and card data, escapes included.
    Bytes reply = {0x01, 0x01, 0x10, 0x01};
    for (int i = 0; i < 24; ++i)
        reply.push_back(i % 3 == 0 ? 0xE0 : (i % 3 == 1 ? 0xD0 : static_cast<u8>(i)));
    Bytes cardReply = encode(0x00, reply);
    keepAsFuzzSeed("card_reply", cardReply);
    // A damaged frame, noise, then a good identification reply.
    Bytes mixed = {0xE0, 0x00, 0x03, 0x01, 0x01, 0x77, 0x42};
    Bytes id = encode(0x00, {0x01, 0x01, 'S', 'I', 'M', 0x00});
    mixed.insert(mixed.end(), id.begin(), id.end());
    keepAsFuzzSeed("damaged_then_good", mixed);
    keepAsFuzzSeed("bus_reset", encode(0xFF, {0xF0, 0xD9}));
    EXPECT_EQ(decode(cardReply).payload, reply);
    EXPECT_EQ(decode(mixed).ends,
              (std::vector{JvsFrameDecoder::Result::Corrupt, JvsFrameDecoder::Result::Frame}));
}

TEST(JvsFrame, EncodesSumLengthAndEscapes) {
    struct Case {
        const char* what;
        u8 address;
        Bytes payload;
        Bytes wire;
    };
    // Sums worked by hand: (address + length + payload) mod 256.
    const Case cases[] = {
        {"bus reset", 0xFF, {0xF0, 0xD9}, {0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB}},
        {"retransmit request", 0x01, {0x2F}, {0xE0, 0x01, 0x02, 0x2F, 0x32}},
        {"payload 0xE0", 0x01, {0xE0}, {0xE0, 0x01, 0x02, 0xD0, 0xDF, 0xE3}},
        {"payload 0xD0", 0x01, {0xD0}, {0xE0, 0x01, 0x02, 0xD0, 0xCF, 0xD3}},
        {"sum 0xE0", 0x01, {0xDD}, {0xE0, 0x01, 0x02, 0xDD, 0xD0, 0xDF}},
        {"address never escaped", 0xD0, {0x10}, {0xE0, 0xD0, 0x02, 0x10, 0xE2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.address, c.payload), c.wire) << c.what;
}

TEST(JvsFrame, EncodeRefusesOversizeOrNoRoom) {
    Bytes big(kJvsMaxPayload + 1, 0x01);
    u8 out[kJvsMaxEncodedFrame * 2];
    EXPECT_EQ(jvsEncodeFrame(1, big.data(), static_cast<u32>(big.size()), out, sizeof out), 0u);
    const u8 payload[2] = {0xE0, 0xE0};
    EXPECT_EQ(jvsEncodeFrame(1, payload, 2, out, 6), 0u); // needs 8
    EXPECT_EQ(jvsEncodeFrame(1, payload, 2, out, 8), 8u);
}

TEST(JvsFrame, AFrameFitsABufferOfExactlyItsSize) {
    struct Case {
        const char* what;
        Bytes payload;
        u32 size; // encoded, to address 1
    };
    const Case cases[] = {
        {"a plain last byte", {0x10}, 5},             // E0 01 02 10 13
        {"an escaped sum last", {0xDD}, 6},           // E0 01 02 DD D0 DF
        {"escaped payload and sum", {0xE0, 0xFC}, 8}, // E0 01 03 D0 DF FC D0 DF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On the heap at its exact size, so a byte written past the end is caught.
        for (u32 capacity : {c.size, c.size - 1}) {
            std::vector<u8> out(capacity);
            EXPECT_EQ(
                jvsEncodeFrame(1, c.payload.data(), static_cast<u32>(c.payload.size()), out.data(), capacity),
                capacity == c.size ? c.size : 0u)
                << "capacity " << capacity;
        }
    }
}

TEST(JvsFrame, EscapedByteDecodesOnceAndCountsOnceInTheSum) {
    // Status 1, data 0xE0: sum = 0 + 3 + 1 + 0xE0 = 0xE4.
    Decoded d = decode({0xE0, 0x00, 0x03, 0x01, 0xD0, 0xDF, 0xE4});
    ASSERT_EQ(d.ends, std::vector{JvsFrameDecoder::Result::Frame});
    EXPECT_EQ(d.address, 0x00);
    EXPECT_EQ(d.payload, (Bytes{0x01, 0xE0}));

    // The same frame summed over the escape byte too would be refused.
    Decoded wrong = decode({0xE0, 0x00, 0x03, 0x01, 0xD0, 0xDF, static_cast<u8>(0xE4 + 0xD0)});
    EXPECT_EQ(wrong.ends, std::vector{JvsFrameDecoder::Result::Corrupt});
}

TEST(JvsFrame, DecoderRefusesAndResynchronises) {
    struct Case {
        const char* what;
        Bytes wire;
        std::vector<JvsFrameDecoder::Result> ends;
        Bytes lastPayload;
    };
    using R = JvsFrameDecoder::Result;
    const Case cases[] = {
        {"wrong sum", {0xE0, 0x00, 0x02, 0x01, 0x04}, {R::Corrupt}, {0x01}},
        {"length 0", {0xE0, 0x00, 0x00, 0x01}, {R::Corrupt}, {}},
        {"noise before the sync is skipped", {0x55, 0x01, 0xE0, 0x00, 0x02, 0x01, 0x03}, {R::Frame}, {0x01}},
        {"a sync inside a frame starts over",
         {0xE0, 0x00, 0x05, 0x01, 0xE0, 0x00, 0x02, 0x01, 0x03},
         {R::Frame},
         {0x01}},
        {"two frames back to back",
         {0xE0, 0x00, 0x02, 0x01, 0x03, 0xE0, 0x00, 0x03, 0x01, 0x02, 0x06},
         {R::Frame, R::Frame},
         {0x01, 0x02}},
        {"cut frame ends nothing", {0xE0, 0x00, 0x04, 0x01}, {}, {}},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.wire);
        EXPECT_EQ(d.ends, c.ends) << c.what;
        if (!c.ends.empty()) {
            EXPECT_EQ(d.payload, c.lastPayload) << c.what;
        }
    }
}

TEST(JvsFrame, SeededPayloadsSurviveTheRoundTrip) {
    std::mt19937 random(1234);
    for (int run = 0; run < 500; ++run) {
        Bytes payload(random() % (kJvsMaxPayload + 1));
        // Mostly the two special bytes, so escapes crowd the frame.
        for (u8& b : payload)
            b = random() % 3 == 0 ? static_cast<u8>(random()) : (random() % 2 ? 0xE0 : 0xD0);
        const u8 address = static_cast<u8>(random() % 32);
        Bytes wire = encode(address, payload);
        ASSERT_FALSE(wire.empty());
        for (size_t i = 1; i < wire.size(); ++i)
            ASSERT_NE(wire[i], kJvsSync) << "a sync byte inside the frame";
        Decoded d = decode(wire);
        ASSERT_EQ(d.ends.size(), 1u);
        EXPECT_EQ(d.ends[0], JvsFrameDecoder::Result::Frame);
        EXPECT_EQ(d.address, address);
        EXPECT_EQ(d.payload, payload);
    }
}
