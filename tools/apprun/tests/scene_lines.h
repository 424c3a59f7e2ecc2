#pragma once

// A scene's printed lines, each of one of the kinds its test knows. A line that is neither one of
// the scene's kinds nor one of apprun's own (the window line, the run's summary) fails the test, so a
// line a scene starts printing, or one whose shape changed, is never passed over unread.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace apprun_test {

// apprun's own lines around a scene's: the window it drew in and the summary after the run.
inline bool isAppRunOwnLine(const std::string& line) {
    static const std::regex own(
        "apprun: .*|input [0-9]+:.*|"
        "(frames|seconds|average fps|delta min/avg/max|measured fps|"
        "frame ms mean/p99|frame ms worst|frame work ms mean/p99|frames lost|job threads|sound output|"
        "quanta mixed|shader objects|shader root cache|shader programs|"
        "shader gpu objects|scene textures|scene texture infos) +[^ ].*");
    return std::regex_match(line, own);
}

// The groups of each line of `out` matched by the kind at the same index of `kinds` (the whole line,
// with or without its newline), in the order printed, numbered as a match numbers them (0 the line); a line
// the first matching kind takes is not offered to the others. Every other line that is not apprun's own is a
// failure, named.
inline std::vector<std::vector<std::vector<std::string>>> sceneLines(const std::string& out,
                                                                     const std::vector<std::regex>& kinds) {
    std::vector<std::vector<std::vector<std::string>>> lines(kinds.size());
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        const std::string withNewline = text + "\n";
        bool known = false;
        for (size_t k = 0; k < kinds.size() && !known; ++k) {
            std::smatch m;
            if (std::regex_match(text, m, kinds[k]) || std::regex_match(withNewline, m, kinds[k])) {
                std::vector<std::string> groups;
                for (size_t g = 0; g < m.size(); ++g)
                    groups.push_back(m[g]);
                lines[k].push_back(std::move(groups));
                known = true;
            }
        }
        if (!known && !isAppRunOwnLine(text))
            ADD_FAILURE() << "a line of no kind the test knows: \"" << text << "\"";
    }
    return lines;
}

// The lines of a scene that prints one kind of line, as sceneLines gives them (a value, so that a
// range-for may loop over it directly).
inline std::vector<std::vector<std::string>> sceneLinesOf(const std::string& out, const std::regex& kind) {
    return std::move(sceneLines(out, {kind})[0]);
}

// Only that every line is known; the counts of each kind's lines.
inline std::vector<size_t> expectKnownLines(const std::string& out, const std::vector<std::regex>& kinds) {
    const auto lines = sceneLines(out, kinds);
    std::vector<size_t> counts;
    for (const auto& kind : lines)
        counts.push_back(kind.size());
    return counts;
}

} // namespace apprun_test
