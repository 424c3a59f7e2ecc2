// Feeds the pipe transport's reassembly with arbitrary reads and checks every outcome against a
// plain model: a one-read message is that read; a longer one completes only when its first read
// holds a head whose length field + 8 matches the bytes of all its reads, within the bound.
//
// Input: records of [flags][size low][size high][size bytes]; flags bit 0 = the read says the
// message goes on.

#include "platform/arcade/message_assembler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kBound = 1u << 20;

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MessageAssembler assembler(kBound);
    std::vector<std::vector<u8>> reads; // the reads of the message in progress
    size_t offset = 0;
    while (offset + 3 <= size) {
        bool more = (data[offset] & 1) != 0;
        u32 length = static_cast<u32>(data[offset + 1]) | static_cast<u32>(data[offset + 2]) << 8;
        offset += 3;
        if (length > size - offset)
            length = static_cast<u32>(size - offset);
        std::vector<u8> chunk(data + offset, data + offset + length);
        offset += length;

        MessageAssembler::Outcome outcome = assembler.addChunk(chunk.data(), length, more);
        reads.push_back(chunk);
        if (more) {
            check(outcome == MessageAssembler::Outcome::Partial);
            continue;
        }

        std::vector<u8> whole;
        for (const auto& r : reads)
            whole.insert(whole.end(), r.begin(), r.end());
        bool complete;
        if (reads.size() == 1) {
            complete = !whole.empty();
        } else {
            const std::vector<u8>& first = reads.front();
            complete = false;
            if (first.size() >= 8) {
                uint64_t expected =
                    (static_cast<uint64_t>(first[4]) | static_cast<uint64_t>(first[5]) << 8 |
                     static_cast<uint64_t>(first[6]) << 16 | static_cast<uint64_t>(first[7]) << 24) +
                    8;
                complete = expected > first.size() && expected <= kBound && expected == whole.size();
            }
        }
        if (complete) {
            check(outcome == MessageAssembler::Outcome::Complete);
            check(assembler.size() == whole.size());
            check(std::memcmp(assembler.message(), whole.data(), whole.size()) == 0);
        } else {
            check(outcome == MessageAssembler::Outcome::Dropped);
        }
        reads.clear();
    }
    return 0;
}
