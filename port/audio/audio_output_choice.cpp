/*
 * Reads the AUDIO_OUTPUT environment variable and returns an output that is already open. Known
 * settings only create an output and a text for the log; one shared place then opens it, and
 * anything left without an open output ends at the null one.
 */
#include "port/audio/audio_output.h"

#include "port/sys/log.h"

#include <cstdlib>
#include <string_view>

namespace port::audio {

std::unique_ptr<AudioOutput> openAudioOutput() {
    const char* setting = std::getenv("AUDIO_OUTPUT");
    std::string_view chosen = setting && *setting ? setting : "sdl";
    std::unique_ptr<AudioOutput> output;
    std::string what;
    if (chosen == "sdl") {
        output = createSdlAudioOutput();
        what = "no audio device";
    } else if (chosen == "null") {
        output = createNullAudioOutput();
    } else if (chosen.substr(0, 4) == "wav:" && chosen.size() > 4) {
        // At least one character follows the prefix here; a bare "wav:" counts as unknown.
        std::string path(chosen.substr(4));
        output = createWavAudioOutput(path);
        what = "cannot create \"" + path + "\"";
    } else {
        PORT_LOG_WARNING("audio", "unknown AUDIO_OUTPUT \"%.*s\"; sound is discarded",
                         static_cast<int>(chosen.size()), chosen.data());
    }
    if (output && output->open(kOutputFormat))
        return output;
    // A null pointer means an unknown setting, already logged above.
    if (output) {
        std::string why = output->openError();
        PORT_LOG_WARNING("audio", "%s%s%s; sound is discarded", what.c_str(), why.empty() ? "" : ": ",
                         why.c_str());
    }
    output = createNullAudioOutput();
    output->open(kOutputFormat);
    return output;
}

} // namespace port::audio
