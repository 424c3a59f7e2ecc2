/*
 * Drives a shape's own write and read over in-memory streams. The float view is built on the byte
 * view, and the bytes returned can be passed back to fill another shape.
 */
#pragma once

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geometry_shapes.h"

#include <cstring>
#include <vector>

// A shape's stream form as bytes, and a shape read back from them.
namespace geom_test {

inline std::vector<u8> writtenBytes(DvGeometry& shape) {
    // One buffer serves every call, so the result is returned as a copy and calls must not overlap
    // across threads.
    alignas(16) static u8 buffer[1024];
    std::memset(buffer, 0, sizeof(buffer));
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    {
        // The inner scope destroys the writer before tell() decides how many bytes are copied out.
        StreamWriter writer(&stream, 256, 0);
        shape.write(writer);
    }
    return std::vector<u8>(buffer, buffer + stream.tell());
}

inline std::vector<f32> writtenFloats(DvGeometry& shape) {
    const std::vector<u8> bytes = writtenBytes(shape);
    // Division drops a trailing partial float: 10 bytes give 2 floats.
    std::vector<f32> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// Taking the bytes by value gives the stream mutable storage that lives until the read ends.
inline void readFrom(DvGeometry& shape, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    StreamReader reader(&stream, 256);
    shape.read(reader);
}

} // namespace geom_test
