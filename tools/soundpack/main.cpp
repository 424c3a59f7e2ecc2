// soundpack: writes the sound tables ("sbkr", "srqr", "stqr", "scsr", "sdsr") from a short text and wraps an
// MS-ADPCM WAV file as an "xsew" source, for fixtures and test data.

#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/sound/sound_classes.h"
#include "tools/common/file_write.h"
#include "tools/common/text_fields.h"
#include "tools/soundpack/pack_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: soundpack sbkr|srqr|stqr|scsr|sdsr TEXT OUT\n"
    "       soundpack xsew IN.wav OUT [--loop START END] [--date YYYYMMDDhhmmss]\n"
    "TEXT has one record a line: a record word, then name=value fields (a list of values separated by\n"
    "','), and for some records a resource path (backslashes, no extension). '#' starts a comment.\n"
    "Whole numbers are decimal, or hex after 0x where they cannot be negative; fields not given are 0,\n"
    "links (bank, stream, speakerSet, next, curve) -1.\n"
    "  sbkr: group key= [exclusive= tuningKey= noRepeat= weightSum=]  (weightSum: its weights' sum)\n"
    "        entry [PATH [class=NAME]] field=...   (belongs to the group above it)\n"
    "        tuning key= gain= pitch=\n"
    "  srqr: bank PATH   (bank= of a request is its index)\n"
    "        request number= field=...\n"
    "  stqr: stream PATH [class=NAME] format=2|3 samples= ...   (stream= of a request is its index)\n"
    "        request number= stream= type=0|1 field=...\n"
    "  srqr, stqr: speakerSet coordinate=   speaker position=x,y,z orientation=x,y,z [curve=]\n"
    "        curve zeroRadianValue= piRadianValue=   element angle= value=\n"
    "        (a set's speakers and a curve's elements are the lines after it)\n"
    "  scsr: entry [direct= send= lfe=]   (curve indices)\n"
    "        curve maxDistance= startValue=front,rear endValue=front,rear   point half=0|1 x= y=\n"
    "  sdsr: entry number= [curve=]   curve valueAt0= valueAt1=   element position= value=\n"
    "        (a curve's points and elements are the lines after it)\n"
    "The field names are those of the records. xsew: 48 kHz MS-ADPCM, 1 or 2 channels; the loop\n"
    "runs from frame START up to END (exclusive). OUT is written whole or not at all.\n"
    "Exit: 0 written, 1 bad input, 2 usage.\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "soundpack: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 4)
        return usage();
    const std::string command = argv[1], in = argv[2], out = argv[3];
    soundpack::WrapOptions options;
    if (command == "xsew") {
        for (int i = 4; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--loop" && i + 2 < argc) {
                if (!tools::parseNumber(argv[i + 1], options.loopStart) ||
                    !tools::parseNumber(argv[i + 2], options.loopEnd) || options.loopEnd == 0)
                    return fail("--loop wants two frame numbers, the end above 0");
                i += 2;
            } else if (option == "--date" && i + 1 < argc) {
                if (!soundpack::parseDate(argv[++i], options.date))
                    return fail("--date wants YYYYMMDDhhmmss");
            } else {
                return usage();
            }
        }
    } else if (argc != 4 || (command != "sbkr" && command != "srqr" && command != "stqr" &&
                             command != "scsr" && command != "sdsr")) {
        return usage();
    }

    std::string input;
    if (!readWhole(in, input))
        return fail(in + ": cannot read");
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    std::string bytes, error;
    bool ok = false;
    if (command == "xsew") {
        ok = soundpack::wrapWav(input, options, bytes, error);
        if (!ok)
            error = in + ": " + error;
    } else {
        const soundpack::TableKind kind = command == "sbkr"   ? soundpack::TableKind::Bank
                                          : command == "srqr" ? soundpack::TableKind::Request
                                          : command == "stqr" ? soundpack::TableKind::StreamRequest
                                          : command == "scsr" ? soundpack::TableKind::CurveSet
                                                              : soundpack::TableKind::DirectionalSet;
        ok = soundpack::packTable(kind, input, in, bytes, error);
    }
    if (!ok)
        return fail(error);
    if (!tools::writeFileWhole(out, bytes.data(), bytes.size(), error))
        return fail(error);
    std::printf("%s: %zu bytes\n", out.c_str(), bytes.size());
    return 0;
}
