/*
 * Builds a run folder's test mode files in memory and writes them to disk: one language text file
 * and ten short WAV tracks. The text is composed line by line through a small writer class, in an
 * order and with line counts that are part of the format, while the music is computed sample by
 * sample behind a hand-built header. Both builders return the whole file as a byte string and
 * touch no disk. The folder writer calls them in turn and stops at the first failure, passing an
 * error text back to its caller.
 */
#include "tools/testmode_files/default_files.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tools {
namespace {

// The full-width asterisk that marks a placeholder text.
constexpr const char* kMark = "\x81\x96";

// Collects the file in one growing string. Every method ends in line(), so the line end is set in
// one place, and the order of calls is the order of lines in the file.
class LanguageFileWriter {
public:
    void category(const std::string& name) { line("[CATEGORY_START][tag:" + name + "]"); }
    void line(const std::string& text) { mText += text + "\r\n"; }
    void placeholder(const std::string& text) { line(kMark + text); }
    // `count` placeholders "<prefix> 0", "<prefix> 1", ...
    void placeholders(const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i)
            placeholder(prefix + " " + std::to_string(i));
    }
    // A value group: its tag line and one text per value.
    void group(const std::string& tag, const std::vector<std::string>& values) {
        // The tag is written with a capital T here, while defaultLanguageFile() writes its EXPLANE
        // tags by hand with a small one, so the two forms are not interchangeable.
        line("[Tag:" + tag + "]");
        for (const std::string& v : values)
            placeholder(v);
    }
    // Item rows of a settings screen: name and initial value text.
    void items(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            placeholder(n);
            placeholder("-");
        }
    }
    // The texts that follow an item category: heading lines 0-1, then two instruction lines a row.
    void screenTexts(const std::string& screen, int rows) {
        // Writes 2 + 2 × rows lines: 20 for the main menu's nine rows. `rows` has to match the
        // number of items in the screen's item category, as nothing here checks it.
        placeholder(screen);
        placeholder(screen + " HEADING 2");
        for (int r = 0; r < rows; ++r) {
            placeholder(screen + " ROW " + std::to_string(r) + " HELP 1");
            placeholder(screen + " ROW " + std::to_string(r) + " HELP 2");
        }
    }
    // The reference is valid only while the writer lives; defaultLanguageFile() returns a copy of
    // it.
    const std::string& text() const { return mText; }

private:
    std::string mText;
};

// Texts without the mark, because group() adds it to each value; adding it here too would double
// it.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + " " + std::to_string(i));
    return out;
}

// Appends the low `bytes` bytes of `value`, lowest first, whatever the host's byte order: 48000
// (0xBB80) in 4 bytes gives 80 BB 00 00. `bytes` may be at most 4, since a shift by 32 or more is
// undefined.
void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::string defaultLanguageFile() {
    LanguageFileWriter w;
    w.category("YESNO");
    w.placeholder("YES");
    w.placeholder("NO");

    w.category("EXPLANE");
    // Eleven tags with twelve lines each, 132 texts in all.
    for (const char* tag : {"SELECTION", "VALUE_SELECTION", "NULL", "EXIT_ANY_KEY", "EXIT", "COLORBAR",
                            "WHITE", "RED", "GREEN", "BLUE", "CROSS"}) {
        w.line(std::string("[tag:") + tag + "]");
        w.placeholders(std::string(tag) + " HELP", 12);
    }

    const std::vector<std::string> menu = {"MONITOR TEST",    "I/O TEST",        "NETWORK TEST",
                                           "NETWORK SETTING", "SOUND TEST",      "SYSTEM SETTING",
                                           "GAME SETTING",    "FACTORY SETTING", "EXIT"};
    // The menu's rows are names alone, so this uses placeholder() and not items(), which would put
    // a "-" after each.
    w.category("MAIN_ITEM_NETWORK");
    for (const std::string& item : menu)
        w.placeholder(item);
    w.category("MAIN_OTHER_NETWORK");
    w.screenTexts("TEST MODE", 9);

    w.category("SYSTEMSETTING_ITEM");
    w.items({"COIN TYPE", "COIN", "COIN CHUTE", "SWITCH B", "SWITCH A", "REGULATION", "EXIT"});
    w.category("SYSTEMSETTING_OTHER");
    w.screenTexts("SYSTEM SETTING", 7);
    w.category("SYSTEMSETTING_VALUE");
    w.group("COIN_TYPE", {"PLATFORM", "LOCAL"});
    w.group("COIN", numbered("COIN", 11));
    w.group("COIN_SHOOT_TYPE", {"COMMON", "SEPARATE"});
    w.group("ONOFF", {"OFF", "ON"});
    w.group("REGULATION", {"REGULATION 0", "REGULATION 1"});

    w.category("GAMESETTING_ITEM");
    w.items({"DIFFICULTY", "DAMAGE", "TIMER", "GAME SPEED", "ROUNDS", "VERSUS ROUNDS", "EVENT MODE", "HERE",
             "EXIT"});
    w.category("GAMESETTING_OTHER");
    w.screenTexts("GAME SETTING", 9);
    w.category("GAMESETTING_VALUE");
    w.group("DIFFICULTY", numbered("LEVEL", 8));
    w.group("DAMAGE_NANDO", numbered("DAMAGE", 4));
    w.group("TIMER_LEVEL", numbered("TIMER", 4));
    w.group("GAME_SPEED", numbered("SPEED", 5));
    w.group("MAX_ROUND", numbered("ROUNDS", 3));
    w.group("EVENT_MODE", {"OFF", "ON"});
    w.group("HERE_DISABLE", {"OFF", "ON"});

    w.category("SAVE");
    w.placeholder("SAVE THE SETTINGS?");
    w.placeholder("");
    w.placeholder("SAVING");
    w.placeholder("SAVED");
    w.placeholder("SAVING FAILED");
    w.placeholder("CHOOSE YES OR NO");

    w.category("FACTORYSETTING_OTHER");
    w.placeholder("RESET EVERY SETTING?");
    w.placeholder("");
    w.placeholder("RESETTING");
    w.placeholder("RESET DONE");
    w.placeholder("RESET FAILED");
    w.placeholder("CHOOSE YES OR NO");
    // The two heading lines come after the messages here, unlike in screenTexts(), where they
    // lead.
    w.placeholder("FACTORY SETTING");
    w.placeholder("FACTORY SETTING HEADING 2");

    w.category("IOTEST_ITEM");
    w.placeholders("IO", 75);
    w.category("IOTEST_OTHER");
    w.placeholder("I/O TEST");
    w.placeholder("I/O TEST HEADING 2");
    w.placeholder("TEST SWITCH: EXIT");
    w.placeholder("ON");
    w.placeholder("OFF");

    w.category("MONITORTEST_OTHER");
    w.placeholders("PATTERN", 6);
    w.placeholder("MONITOR TEST");
    w.placeholder("MONITOR TEST HEADING 2");

    w.category("SOUNDTEST_ITEM");
    w.items({"BGM", "MASTER VOLUME", "EXIT"});
    w.category("SOUNDTEST_OTHER");
    w.screenTexts("SOUND TEST", 3);

    w.category("NETWORKTEST_ITEM");
    w.items({"TEST", "EXIT"});
    w.category("NETWORKTEST_OTHER");
    w.screenTexts("NETWORK TEST", 2);
    w.category("NETWORKTEST_INFORMATION");
    // Name and value pairs in the layout of items(), 26 lines in all.
    for (int row = 0; row < 13; ++row) {
        w.placeholder("INFORMATION " + std::to_string(row));
        w.placeholder("-");
    }
    w.category("NETWORKTEST_INFORMATION_VALUE");
    w.placeholders("ONLINE STATE", 5);

    w.category("NETWORKSETTING_ITEM");
    w.items({"TIME WINDOW", "START HOUR", "START MINUTE", "END HOUR", "END MINUTE", "WARNING", "EXIT"});
    w.category("NETWORKSETTING_OTHER");
    w.screenTexts("NETWORK SETTING", 7);
    w.category("NETWORKSETTING_VALUE");
    w.group("OnOff", {"OFF", "ON"});
    return w.text();
}

// Track 0 has its lower tone at 220 Hz and each further track is a semitone higher, so track 9 is
// at about 370 Hz. `seconds` must not be negative, and the file must stay below 4 GiB for its
// 32-bit sizes to hold.
std::string defaultMusicTrack(int track, double seconds) {
    const uint32_t rate = 48000;
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    // A rising scale of tones, one a track, each a chord of two so a track is told by ear.
    const double base = 220.0 * std::pow(2.0, track / 12.0);
    std::string samples;
    // Four bytes a frame: two channels of 16 bits. Two seconds are 96000 frames, 384000 bytes.
    samples.reserve(static_cast<size_t>(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The second tone is a fifth above the first. The amplitudes sum to 0.40, so a sample
        // stays within ±13107 and cannot overflow the 16-bit cast below.
        const double v = 0.25 * std::sin(2 * M_PI * base * t) + 0.15 * std::sin(2 * M_PI * base * 1.5 * t);
        const auto s = static_cast<int16_t>(v * 32767.0);
        // The same sample goes to left and right. The cast to uint16_t keeps the bit pattern of a
        // negative value: -2 becomes FE FF.
        putLe(samples, static_cast<uint16_t>(s), 2);
        putLe(samples, static_cast<uint16_t>(s), 2);
    }
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk head: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's head make 36, plus the samples.
    putLe(out, static_cast<uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    // Length of the format chunk's body, the six fields that follow.
    putLe(out, 16, 4);
    putLe(out, 1, 2);        // PCM
    putLe(out, 2, 2);        // channels
    putLe(out, rate, 4);     // frames a second
    putLe(out, rate * 4, 4); // bytes a second
    putLe(out, 4, 2);        // block alignment
    putLe(out, 16, 2);       // bits
    out += "data";
    putLe(out, static_cast<uint32_t>(samples.size()), 4);
    out += samples;
    return out;
}

namespace {

// Replaces an existing file. Binary mode keeps the "\r\n" ends and the samples unchanged on any
// platform.
bool writeWhole(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that a failure while flushing the last buffered bytes is caught
    // too. A failed open also ends up here, as the write then fails.
    file.close();
    if (!file) {
        error = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace

bool writeDefaultTestModeFiles(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder);
    // Makes `folder` and its missing parents along with the subfolder, so the tracks need no call
    // of their own. An existing folder is no error.
    fs::create_directories(root / "TestModeLaungage", ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    if (!writeWhole(root / "TestModeLaungage" / "Laungage_jpn_sjis.txt", defaultLanguageFile(), error))
        return false;
    // Files written before a failure stay in the folder.
    for (int track = 0; track < 10; ++track) {
        char name[32];
        std::snprintf(name, sizeof name, "testBGM%02d.wav", track);
        if (!writeWhole(root / name, defaultMusicTrack(track, 2.0), error))
            return false;
    }
    return true;
}

} // namespace tools
