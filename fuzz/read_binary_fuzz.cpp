// Feeds arbitrary bytes to the binary object reader, into a new root and into a given one, and
// writes whatever loads back out. Only the serializer's test classes are registered, so every
// object a file can create is tracked and freed after each input.
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/serializer_test_nodes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerSerializerTestClasses();
    return 0;
}

namespace {

void saveAgain(DvObject* root) {
    DvMemoryStream out(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ObjectSerializer serializer(16);
    serializer.saveBinary(&out, 0, root, SerializeMode::All, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    for (int given = 0; given < 2; ++given) {
        DvMemoryStream in(const_cast<std::uint8_t*>(data), static_cast<u32>(size),
                          DvMemoryStream::kModeReadable);
        DvObject* target = given ? new SerialNode() : nullptr;
        ObjectSerializer serializer(0x10000);
        if (DvObject* root = serializer.loadBinary(&in, 0, target, SerializeMode::Scene))
            saveAgain(root);
        SerialTracked::deleteAll();
    }
    return 0;
}
