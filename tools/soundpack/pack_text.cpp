/*
 * Does soundpack's three conversions: a table's text is split into records and handed to the
 * packer of its kind, a WAV file is put into an "xsew" image, and a date is turned into the eight
 * bytes such an image stores. Each returns false on failure; packTable and wrapWav also give a
 * message. The bytes from parseDate fit WrapOptions::date, which wrapWav copies as they are.
 */
#include "tools/soundpack/pack_text.h"

#include "tools/soundpack/pack_tables.h"

#include "engine/sound/source/sound_source_build.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "port/audio/source_format.h"

#include <charconv>
#include <cstring>

namespace soundpack {

bool packTable(TableKind kind, const std::string& text, const std::string& textName, std::string& out,
               std::string& error) {
    LineError lineError(textName);
    std::vector<Record> records;
    bool ok = splitLines(text, records, lineError);
    if (ok) {
        switch (kind) {
        case TableKind::Bank:
            ok = packBank(records, textName, out, lineError);
            break;
        case TableKind::Request:
            ok = packRequest(records, textName, out, lineError);
            break;
        case TableKind::StreamRequest:
            ok = packStreamRequest(records, textName, out, lineError);
            break;
        case TableKind::CurveSet:
            ok = packCurveSet(records, textName, out, lineError);
            break;
        case TableKind::DirectionalSet:
            ok = packDirectionalSet(records, textName, out, lineError);
            break;
        }
    }
    if (!ok)
        error = lineError.message();
    return ok;
}

bool wrapWav(const std::string& wav, const WrapOptions& options, std::string& out, std::string& error) {
    nSoundSourceBuild::XsewParts parts;
    if (!nSoundSourceBuild::readAdpcmWav(reinterpret_cast<const u8*>(wav.data()), wav.size(), parts, error))
        return false;
    // The frames the data holds: whole blocks, and what a cut-off last block still decodes.
    port::audio::SourceFormat format;
    if (!port::audio::readFormatBlock(reinterpret_cast<const u8*>(parts.format.data()), parts.format.size(),
                                      format)) {
        error = "the format chunk cannot be read";
        return false;
    }
    const u32 channels = format.channels, blockAlign = format.blockAlign, perBlock = format.samplesPerBlock;
    const u64 whole = parts.data.size() / blockAlign;
    const u32 rest = static_cast<u32>(parts.data.size() % blockAlign);
    // An MS-ADPCM block starts with 7 bytes per channel that already hold two frames; each later
    // byte holds two samples. A mono rest of 17 bytes so gives (17 - 7) * 2 / 1 + 2 = 22 frames,
    // and a rest shorter than the header gives none.
    const u64 frames =
        whole * perBlock + (rest >= 7 * channels ? (rest - 7 * channels) * 2 / channels + 2 : 0);
    // An end equal to the frame count is allowed, because it is exclusive here.
    if (options.loopEnd != 0 && (options.loopStart >= options.loopEnd || options.loopEnd > frames)) {
        error = "the loop " + std::to_string(options.loopStart) + "-" + std::to_string(options.loopEnd) +
                " does not lie in the " + std::to_string(frames) + " frames";
        return false;
    }
    parts.loopStart = options.loopEnd != 0 ? options.loopStart : 0;
    parts.loopEnd = options.loopEnd != 0 ? options.loopEnd - 1 : 0; // the file's end is inclusive
    parts.version = 1;
    std::memcpy(parts.date, options.date, 8);
    out = nSoundSourceBuild::xsewImage(parts);
    return true;
}

bool parseDate(const std::string& text, u8 date[8]) {
    if (text.size() != 14)
        return false;
    static const struct {
        size_t at, digits;
        u32 min, max;
    } parts[] = {{0, 4, 1, 9999}, {4, 2, 1, 12},  {6, 2, 1, 31},
                 {8, 2, 0, 23},   {10, 2, 0, 59}, {12, 2, 0, 59}};
    u32 values[6];
    for (size_t i = 0; i < 6; ++i) {
        const char* first = text.data() + parts[i].at;
        const char* last = first + parts[i].digits;
        const auto [end, ec] = std::from_chars(first, last, values[i]);
        // from_chars stops at the first non-digit without an error, so comparing `end` with `last`
        // is what refuses "1x".
        if (ec != std::errc() || end != last || values[i] < parts[i].min || values[i] > parts[i].max)
            return false;
    }
    // The year is stored low byte first: 2024 is 0x07E8 and gives 0xE8, 0x07. Nothing is written
    // until all six parts hold.
    date[0] = static_cast<u8>(values[0] & 0xFF);
    date[1] = static_cast<u8>(values[0] >> 8);
    for (size_t i = 1; i < 6; ++i)
        date[i + 1] = static_cast<u8>(values[i]);
    date[7] = 0;
    return true;
}

} // namespace soundpack
