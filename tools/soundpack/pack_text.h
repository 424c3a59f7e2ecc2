#pragma once

// The text that soundpack builds sound tables from, and the "xsew" wrapping of a WAV file. The
// tables are written through the resources' own build and save paths; the sound classes must be
// registered first.

#include "port/sys/types.h"

#include <string>

namespace soundpack {

enum class TableKind { Bank, Request, StreamRequest, CurveSet, DirectionalSet };

// The file bytes ("sbkr", "srqr", "stqr", "scsr" or "sdsr") that `text` describes. False, with `error` naming
// `textName` and the line ("table.txt:4: ..."), when a line does not hold or the tables do not.
bool packTable(TableKind kind, const std::string& text, const std::string& textName, std::string& out,
               std::string& error);

struct WrapOptions {
    u32 loopStart = 0;
    u32 loopEnd = 0; // exclusive, frames; 0: no loop
    u8 date[8] = {}; // as the date chunk stores it
};

// The "xsew" file of the MS-ADPCM WAV file `wav`. False, with `error`, when the WAV is not one a
// sound-effect voice plays or the loop does not lie in its frames.
bool wrapWav(const std::string& wav, const WrapOptions& options, std::string& out, std::string& error);

// "YYYYMMDDhhmmss" as the date chunk stores it; false for anything else.
bool parseDate(const std::string& text, u8 date[8]);

} // namespace soundpack
