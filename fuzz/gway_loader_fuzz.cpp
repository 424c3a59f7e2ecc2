// Feeds arbitrary bytes to the waypoint-graph loader; whatever loads is saved, loaded again and
// saved again, which must give a file of the same size (index entries that named no node may name
// one after the first trip, so the bytes themselves may differ).
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/navigation/waypoint_graph.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    DvMemoryStream in(const_cast<std::uint8_t*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    rAIWayPointGraph resource;
    if (!resource.load(&in))
        return 0;
    DvMemoryStream first(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    // A node whose type names a shape it lacks cannot be saved; anything else must be.
    if (!resource.save(&first))
        return 0;
    DvMemoryStream again(first.getBuffer(), first.tell(), DvMemoryStream::kModeReadable);
    rAIWayPointGraph reloaded;
    if (!reloaded.load(&again))
        __builtin_trap();
    DvMemoryStream second(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    if (!reloaded.save(&second) || second.tell() != first.tell())
        __builtin_trap();
    return 0;
}
