#pragma once

// What the bank and request-table tests share: little-endian file images built field by field,
// loaded from a heap block of exactly their size (so a read past one is an overflow the sanitizer
// reports), and saved back into bytes.

#include "engine/app/resource/resource.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstring>
#include <memory>
#include <string>

struct TableBytes {
    std::string bytes;

    TableBytes& u8v(u32 v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    TableBytes& u16v(u32 v) { return u8v(v).u8v(v >> 8); }
    TableBytes& u32v(u32 v) { return u16v(v & 0xFFFF).u16v(v >> 16); }
    TableBytes& f32v(f32 f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        return u32v(w);
    }
    TableBytes& raw(const void* data, size_t size) {
        bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    TableBytes& text(const char* s) {
        bytes.append(s);
        bytes.push_back('\0');
        return *this;
    }
    TableBytes& pad(u32 n) {
        while (bytes.size() % n)
            bytes.push_back('\0');
        return *this;
    }
    u32 size() const { return static_cast<u32>(bytes.size()); }
    void put32At(u32 offset, u32 v) {
        for (u32 i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
};

// Loads `resource` from a copy of `bytes` in a block of exactly their size.
inline bool loadExactly(cResource& resource, const std::string& bytes) {
    std::unique_ptr<u8[]> block(new u8[bytes.size() ? bytes.size() : 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    DvMemoryStream stream(block.get(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// The bytes `resource` saves; empty when the save fails.
inline std::string savedBytes(cResource& resource) {
    DvMemoryStream stream;
    if (!resource.save(&stream))
        return {};
    return std::string(reinterpret_cast<const char*>(stream.getBuffer()), stream.tell());
}
