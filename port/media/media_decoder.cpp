// The decoder choice: the installed factory (tests), else the platform's. This platform has no
// clip decoder: every open answers "not available" and the movie unit closes its player.

#include "port/media/media_decoder.h"

#include "port/sys/log.h"

#include <atomic>

namespace port::media {
namespace {

struct InstalledDecoderFactory {
    DecoderFactory factory = nullptr;
    void* user = nullptr;
};
InstalledDecoderFactory gInstalledDecoderFactory;

} // namespace

void installDecoderFactory(DecoderFactory factory, void* user) {
    gInstalledDecoderFactory = InstalledDecoderFactory{factory, user};
}

OpenResult openDecoder(InputStream& stream) {
    const InstalledDecoderFactory installed = gInstalledDecoderFactory;
    if (installed.factory)
        return installed.factory(stream, installed.user);
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        PORT_LOG_INFO("media", "no clip decoder on this platform; movies are not available");
    OpenResult result;
    result.status = OpenStatus::kNotAvailable;
    return result;
}

} // namespace port::media
