// The shell simulator's help, read from the running program: what it lists is what it takes.

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/peer_process.h"
#include "tools/common/text_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The entries of "ok commands: a; b N | answers: ...".
std::vector<std::string> listedCommands(const std::string& help) {
    std::vector<std::string> entries;
    const std::string label = "ok commands: ";
    // A reply without the label gives an empty list, which the caller's size check then reports.
    if (help.rfind(label, 0) != 0)
        return entries;
    // The find counts from the start of the help, so the label's length is taken off to get a
    // count: in "ok commands: a; b N | answers", 19 - 13 = 6 characters, "a; b N".
    std::string part = help.substr(label.size(), help.find(" | ") - label.size());
    for (size_t at; (at = part.find("; ")) != std::string::npos; part.erase(0, at + 2))
        entries.push_back(part.substr(0, at));
    // The last entry has no "; " after it, so the loop leaves it in part.
    entries.push_back(part);
    return entries;
}

TEST(ShellSim, HelpListsEveryCommandItTakesAndTheUsageShowsTheSame) {
    // Declared before the shell, so it is destroyed after it.
    ScopedRuntimeFolder runtime;
    PeerProcess shell({SHELLSIM_PROGRAM, "--no-pipe"});
    ASSERT_EQ(shell.nextLine(20000).rfind("ready ", 0), 0u);
    const std::string help = shell.exchange("help", 5000);
    const std::vector<std::string> listed = listedCommands(help);
    // Fatal, since the loops over listed below would pass on an empty list without checking
    // anything.
    ASSERT_GE(listed.size(), 10u) << help;
    EXPECT_NE(help.find(" | answers: "), std::string::npos) << help;
    for (const char* syntax : {"present 0|1", "countdown MS", "get NAME", "set NAME VALUE", "commands",
                               "wait-commands N MS", "quit"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), syntax), listed.end()) << syntax;
    // Each listed command is known (an unknown one says so), and the usage lists it too.
    PeerProcess usage({SHELLSIM_PROGRAM, "--help"});
    EXPECT_EQ(usage.awaitExitStatus(5000), 0);
    std::string usageText;
    std::vector<std::string> examples;
    for (const std::string& line : usage.lines()) {
        usageText += line + "\n";
        if (line.rfind("e.g. ", 0) == 0)
            for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
                const size_t close = line.find('"', open + 1);
                examples.push_back(line.substr(open + 1, close - open - 1));
                open = close + 1;
            }
    }
    for (const std::string& entry : listed) {
        // The two spaces before and the one after keep an entry from matching inside a longer
        // word.
        EXPECT_NE(usageText.find("  " + entry + " "), std::string::npos) << entry;
        // Only the verb is sent, without its arguments, so an error about those is accepted here;
        // just "unknown command" fails.
        const std::string verb = tools::splitFields(entry)[0];
        // The same shell answers all the exchanges below, so quit is kept for the end.
        if (verb != "quit") {
            EXPECT_EQ(shell.exchange(verb, 5000).find("unknown command"), std::string::npos) << verb;
        }
    }
    EXPECT_EQ(shell.exchange("frobnicate", 5000), "error unknown command frobnicate (help lists them)");
    // The usage's examples, one for every listed command but quit, are answered without an error.
    EXPECT_EQ(examples.size() + 1, listed.size()) << usageText;
    for (const std::string& example : examples) {
        const std::string answer = shell.exchange(example, 5000);
        EXPECT_FALSE(answer.empty() || answer.rfind("error", 0) == 0) << example << " -> " << answer;
        const std::string verb = tools::splitFields(example)[0];
        // First fields are compared, as an example has values where the entry has placeholders:
        // "countdown 500" would match "countdown MS".
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::string& entry) {
            return tools::splitFields(entry)[0] == verb;
        })) << example;
    }
    EXPECT_EQ(shell.exchange("quit", 5000), "bye");
    EXPECT_EQ(shell.awaitExitStatus(5000), 0);
}

} // namespace
