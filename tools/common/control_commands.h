#pragma once

// A simulator's control commands as one table: its parser looks a verb up in it and its help and
// usage are written from it, so the help names exactly what the parser takes.

#include <algorithm>
#include <cstddef>
#include <string>

namespace tools {

struct ControlCommand {
    const char* verb;
    const char* arguments; // "PLACE 0|1"; "" for none
    const char* example;   // a line a freshly started simulator accepts; "" for none
    const char* what;
};

inline std::string controlSyntax(const ControlCommand& c) {
    return std::string(c.verb) + (*c.arguments ? " " : "") + c.arguments;
}

template <size_t N> bool isControlVerb(const ControlCommand (&table)[N], const std::string& verb) {
    return std::any_of(table, table + N, [&](const ControlCommand& c) { return verb == c.verb; });
}

// "commands: a ARG; b; ..." on one line, the way "help" prints it. A verb with several forms
// ("send") has an entry for each.
template <size_t N> std::string controlCommandsLine(const ControlCommand (&table)[N]) {
    std::string text = "commands:";
    const char* separator = " ";
    for (const ControlCommand& c : table) {
        text += separator + controlSyntax(c);
        separator = "; ";
    }
    return text;
}

// For a usage: a command a line with what it does, then `e.g.` and every example in quotes.
template <size_t N> std::string controlCommandsHelp(const ControlCommand (&table)[N]) {
    constexpr size_t kColumn = 24;
    std::string text;
    for (const ControlCommand& c : table) {
        const std::string syntax = controlSyntax(c);
        // A long syntax gets a line of its own.
        text += "  " + syntax +
                (syntax.size() < kColumn ? std::string(kColumn - syntax.size(), ' ')
                                         : "\n" + std::string(kColumn + 2, ' ')) +
                c.what + "\n";
    }
    text += "e.g.";
    for (const ControlCommand& c : table)
        if (*c.example)
            text += std::string(" \"") + c.example + "\"";
    return text + "\n";
}

} // namespace tools
