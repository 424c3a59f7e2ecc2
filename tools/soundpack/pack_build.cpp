#include "tools/soundpack/pack_build.h"

#include "engine/app/resource/resource.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstring>

namespace soundpack {

// The bytes `resource` saves once built; false (the resource's log lines as the reason) when it
// was not.
bool savedInto(cResource& resource, bool built, ScopedLogLines& log, const std::string& textName,
               std::string& out, LineError& error) {
    if (!built) {
        const std::string why = log.text();
        return error.failWhole(textName + ": the tables do not hold" + (why.empty() ? "" : ": " + why));
    }
    DvMemoryStream stream;
    if (!resource.save(&stream))
        return error.failWhole(textName + ": the tables cannot be saved");
    out.assign(reinterpret_cast<const char*>(stream.getBuffer()), stream.tell());
    return true;
}

// The bytes the resource saves after loading `image`; false with its log lines as the reason.
bool loadedAndSaved(cResource& resource, std::string& image, const std::string& textName, std::string& out,
                    LineError& error) {
    ScopedLogLines log;
    DvMemoryStream stream(image.data(), static_cast<u32>(image.size()), DvMemoryStream::kModeReadable);
    return savedInto(resource, resource.load(&stream), log, textName, out, error);
}

void putPackWord(std::string& out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putPackReal(std::string& out, f32 f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    putPackWord(out, w);
}

} // namespace soundpack
