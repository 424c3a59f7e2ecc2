#pragma once

#include <string>

namespace tools {

// The test mode's language file as the program looks it up: every category with its tag lines,
// names and line counts; the texts themselves are placeholders, each starting with the full-width
// asterisk. Shift-JIS, "\r\n" line ends.
std::string defaultLanguageFile();

// A 48 kHz 16-bit stereo WAV of `seconds` of a tone for music track 0-9.
std::string defaultMusicTrack(int track, double seconds);

// Writes "TestModeLaungage/Laungage_jpn_sjis.txt" and "testBGM00.wav" to "testBGM09.wav" into
// `folder` (a Linux path, made when missing). False, with `error`, on failure.
bool writeDefaultTestModeFiles(const std::string& folder, std::string& error);

} // namespace tools
