// The board's control commands and its help: the help is the parser's own table, so what it
// lists is what the board takes.

#include "tools/ioboard_sim/board_model.h"

#include "port/iodriver/register_file.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tools/common/text_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test a fresh register file and a board built on it. Members are destroyed in reverse
// order, so the board goes before the register file it was built from, and the runtime folder
// last.
class BoardModel : public ::testing::Test {
protected:
    void SetUp() override {
        mFile = port::IoRegisterFile::create(1);
        // A fatal failure here ends SetUp before the null pointer is dereferenced, and the test
        // body is skipped.
        ASSERT_NE(mFile, nullptr);
        mBoard = std::make_unique<IoBoardModel>(*mFile, 2);
    }
    // Drops the quit flag, so a test that needs to see it calls command() itself.
    std::string run(const std::string& line) {
        bool quit = false;
        return mBoard->command(line, quit);
    }

    ScopedRuntimeFolder mRuntime;
    std::unique_ptr<port::IoRegisterFile> mFile;
    std::unique_ptr<IoBoardModel> mBoard;
};

// The " | "-separated part of the help line that starts with `label`, without it.
std::string helpPart(const std::string& help, const std::string& label) {
    const size_t at = help.find(label);
    if (at == std::string::npos)
        return "";
    // For the label " | switches: ", the text " | switches: test a.start | answers: " gives "test
    // a.start". The last part has no separator after it and runs to the end of the line.
    const size_t from = at + label.size();
    const size_t end = help.find(" | ", from);
    return help.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST_F(BoardModel, TheHelpListsEveryCommandAndEverySwitchTheParserTakes) {
    const std::string help = run("help");
    ASSERT_EQ(help.rfind("ok commands: ", 0), 0u) << help;
    EXPECT_EQ(help.find('\n'), std::string::npos) << "an answer is one line";
    const std::string usage = IoBoardModel::help();

    // Every command the help line lists is one the parser knows, with its syntax as the table has it.
    const std::vector<std::string> listed = [&] {
        std::vector<std::string> entries;
        std::string part = helpPart(help, "ok commands: ");
        // Takes one entry off the front for each "; ", erasing the separator's two characters with
        // it. What remains is the last entry, pushed after the loop.
        for (size_t at; (at = part.find("; ")) != std::string::npos; part.erase(0, at + 2))
            entries.push_back(part.substr(0, at));
        entries.push_back(part);
        return entries;
    }();
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(listed.size(), IoBoardModel::commands().size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const IoBoardModel::Command& c = IoBoardModel::commands()[i];
        const std::string syntax = std::string(c.verb) + (*c.arguments ? " " : "") + c.arguments;
        EXPECT_EQ(listed[i], syntax);
        // The spaces around the syntax keep it from matching inside a longer word.
        EXPECT_NE(usage.find("  " + syntax + " "), std::string::npos) << syntax;
        // Known to the parser: a bad use names its syntax rather than an unknown command.
        const std::string verb = tools::splitFields(listed[i])[0];
        EXPECT_EQ(run(verb + " x y z w").find("unknown command"), std::string::npos) << verb;
    }
    EXPECT_EQ(run("frobnicate 1"), "error unknown command frobnicate (help lists them)");

    // Every switch the help names is taken, on and off; the player's buttons are among them.
    const std::vector<std::string> switches = tools::splitFields(helpPart(help, " | switches: "));
    EXPECT_EQ(switches, IoBoardModel::switchNames());
    for (const char* name : {"test", "a.start", "a.push1", "a.push8", "b.start", "b.service", "b.push8"})
        EXPECT_NE(std::find(switches.begin(), switches.end(), name), switches.end()) << name;
    for (const std::string& name : switches) {
        // Each switch is released before the next is pressed, which is what lets the register
        // check after the loop expect zero.
        EXPECT_EQ(run("switch 0 " + name + " on"), "ok") << name;
        EXPECT_EQ(run("switch 0 " + name + " off"), "ok") << name;
        EXPECT_NE(usage.find(" " + name), std::string::npos) << name;
    }
    EXPECT_EQ(run("switch 0 a.push9 on"), "error unknown switch a.push9 (help lists them)");
    EXPECT_EQ(mFile->peek(0x4120), 0u) << "every switch let go";
    EXPECT_NE(helpPart(help, " | answers: ").find("error REASON"), std::string::npos) << help;
}

TEST_F(BoardModel, EveryExampleOfTheHelpIsAccepted) {
    const std::string usage = IoBoardModel::help();
    // The examples run in table order on one board, so each meets the state the earlier ones left.
    for (const IoBoardModel::Command& c : IoBoardModel::commands()) {
        if (*c.example == '\0') {
            EXPECT_STREQ(c.verb, "quit") << "only quit goes without an example";
            continue;
        }
        EXPECT_EQ(tools::splitFields(c.example)[0], c.verb);
        EXPECT_NE(usage.find(std::string("\"") + c.example + "\""), std::string::npos) << c.example;
        // gtest builds the message only when the check fails, so the second run() happens only
        // then, and the answer printed comes from repeating the command.
        EXPECT_EQ(run(c.example).rfind("ok", 0), 0u) << c.example << " -> " << run(c.example);
    }
}

TEST_F(BoardModel, CommandsAnswerWithTheirValueOrTheirSyntax) {
    // The lines run in order on one board and build on each other: one coin and then three more
    // give 4, and the jam adds the top bit to that count, 0x80000004. Likewise "nodes 1" and
    // "stall 0 on" are what make status read "stalled absent".
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"coin 0 1", "ok 1"},
        {"coin 0 1 3", "ok 4"},
        {"coins 0 1", "ok 0x00000004"},
        {"jam 0 1 on", "ok"},
        {"coins 0 1", "ok 0x80000004"},
        {"coin 0 2", "error usage: coin NODE SLOT [COUNT]"},
        {"coin 0 0 0x80000000", "error bad coin count"},
        {"nodes 3", "error usage: nodes K"},
        {"nodes 1", "ok"},
        {"stall 0 on", "ok"},
        {"status", "ok nodes stalled absent ticks 0 fail off"},
        {"tick", "ok"},
        {"status now", "error usage: status"},
        {"input 0 3 0x10", "ok"},
        {"get 0x412C", "ok 0x00000010"},
        {"get 0x4121", "error usage: get REGISTER"},
        {"output 1 3", "ok 0x00000000"},
        {"fail maybe", "error usage: fail on|off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line), c.answer) << c.line;
    bool quit = false;
    EXPECT_EQ(mBoard->command("quit now", quit), "error usage: quit");
    // A quit refused for its extra word must leave the flag as it was.
    EXPECT_FALSE(quit);
    EXPECT_EQ(mBoard->command("quit", quit), "ok");
    EXPECT_TRUE(quit);
}

} // namespace
