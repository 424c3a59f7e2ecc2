#pragma once

#include "tools/smplgen/tone_layout.h"

#include <vector>

namespace smplgen {

// The whole sample image: kImageBytes of signed 8-bit samples, the tones of kTones in place and
// silence everywhere else. The same bytes on every run.
std::vector<u8> buildToneImage();

} // namespace smplgen
