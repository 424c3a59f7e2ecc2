#pragma once

// The check every simulator with a command table passes: each command its "help" lists is known
// to its parser and shown in its --help, and each example of its --help is answered "ok".

#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tools_test {

// The quoted examples of a usage's "e.g." line.
inline std::vector<std::string> usageExamples(const std::vector<std::string>& usage) {
    std::vector<std::string> examples;
    for (const std::string& line : usage) {
        if (line.rfind("e.g. ", 0) != 0)
            continue;
        for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
            const size_t close = line.find('"', open + 1);
            if (close == std::string::npos)
                break;
            examples.push_back(line.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return examples;
}

// `peer` is running and ready; `usage` is its --help output. `skipped` are verbs not to try bare
// (they end the peer or its link); the examples of `needClient` verbs are only checked to be
// listed (they send to a client the test does not have; the client's own tests send them).
inline void expectHelpMatchesParser(PeerProcess& peer, const std::vector<std::string>& usage,
                                    const std::vector<std::string>& skipped,
                                    const std::vector<std::string>& needClient = {}) {
    std::string usageText;
    for (const std::string& line : usage)
        usageText += line + "\n";
    const size_t from = peer.lineCount();
    ASSERT_EQ(peer.command("help"), "ok");
    const int at = peer.waitForPrefix("commands: ", from, 0);
    ASSERT_GE(at, 0) << "no commands line";
    std::string listed = peer.line(static_cast<size_t>(at)).substr(10);
    std::vector<std::string> verbs;
    for (size_t end = 0; !listed.empty(); listed.erase(0, end == std::string::npos ? end : end + 2)) {
        end = listed.find("; ");
        const std::string entry = listed.substr(0, end);
        const bool shown = usageText.find("  " + entry + " ") != std::string::npos ||
                           usageText.find("  " + entry + "\n") != std::string::npos;
        EXPECT_TRUE(shown) << entry << " in\n" << usageText;
        verbs.push_back(entry.substr(0, entry.find(' ')));
    }
    ASSERT_FALSE(verbs.empty());
    for (const std::string& verb : verbs)
        if (std::find(skipped.begin(), skipped.end(), verb) == skipped.end()) {
            EXPECT_EQ(peer.command(verb).find("unknown command"), std::string::npos) << verb;
        }
    EXPECT_EQ(peer.command("frobnicate"), "error unknown command frobnicate (help lists them)");
    const std::vector<std::string> examples = usageExamples(usage);
    EXPECT_FALSE(examples.empty()) << usageText;
    for (const std::string& example : examples) {
        const std::string verb = example.substr(0, example.find(' '));
        EXPECT_NE(std::find(verbs.begin(), verbs.end(), verb), verbs.end()) << example;
        if (std::find(needClient.begin(), needClient.end(), verb) == needClient.end()) {
            EXPECT_EQ(peer.command(example), "ok") << example;
        }
    }
}

} // namespace tools_test
