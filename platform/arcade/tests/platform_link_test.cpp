/*
 * Drives a PlatformLink against a shell simulator running as its own process, then checks the
 * simulator's text commands by themselves. The two sides meet in a command pipe, named values such
 * as GameResult, a shared block (present, busy, countdown) and the busy and exit-permitted events.
 * A test typically acts on the link and then asks the simulator what it saw, comparing the whole
 * answer line. Where the pipe is needed the simulator must be running before the link is
 * constructed, because a link that finds no pipe counts the shell as absent. The runtime folder is
 * declared first, so it is destroyed after the simulator and the link that work in it.
 */
#include "platform/arcade/platform_link.h"

#include "port/ipc/named_event.h"
#include "port/ipc/pipe.h"
#include "port/ipc/shared_memory.h"
#include "tests/support/shell_simulator.h"

#include "port/ipc/tests/runtime_folder_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Opens the event by name, creating it if nobody has, so an event that did not exist reads as not
// set. The zero wait polls without blocking, and a failed open also gives false.
bool exitPermittedIsSet() {
    auto event = port::NamedEvent::createOrOpen(kPlatformExitPermittedEventName, true, false);
    return event && event->wait(0);
}

// The byte follows from the call and its argument: a play start sends n, a play end 8 + n,
// entering the test mode 12 + n. With n = 2 the play pair is 2 and 10. Leaving the test mode sends
// 14, and the idle pair is 253 and 254.
TEST(PlatformLink, CommandsReachTheShellAsTheirBytes) {
    ScopedRuntimeFolder folder;
    std::string logPath = folder.path() + "/commands.log";
    ShellSimulator shell("--log " + logPath);
    ASSERT_TRUE(shell.running());
    PlatformLink link(0);
    ASSERT_TRUE(link.pipeOpen());

    link.notifyPlayStart(0);
    EXPECT_TRUE(link.notifyPlayEnd(0));
    link.notifyTestModeEnter(0);
    EXPECT_TRUE(link.notifyTestModeLeave());
    link.notifyIdleEnter();
    EXPECT_TRUE(link.notifyIdleLeave());
    link.notifyPlayStart(2);
    EXPECT_TRUE(link.notifyPlayEnd(2));
    // The simulator reads the pipe in its own time, so the test waits for eight bytes, with a
    // time-out of 5000, before it compares them.
    EXPECT_EQ(shell.command("wait-commands 8 5000"), "commands 0 8 12 14 253 254 2 10");
    // Leaving the test mode writes its argument as the result.
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult 0");
    // The simulator is ended before its log is opened, so the file is complete when it is read.
    EXPECT_TRUE(shell.stop());
    std::ifstream log(logPath);
    std::stringstream logged;
    logged << log.rdbuf();
    EXPECT_EQ(logged.str(), "0\n8\n12\n14\n253\n254\n2\n10\n");
}

TEST(PlatformLink, EndsAndLeavesWithoutAnEntrySendNothing) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    PlatformLink link(0);
    EXPECT_FALSE(link.notifyPlayEnd(0));
    EXPECT_FALSE(link.notifyIdleLeave());
    EXPECT_FALSE(link.notifyTestModeLeave());
    link.notifyIdleEnter();
    // The pipe keeps its order, so 253 standing alone shows that the three refused calls before it
    // sent no byte.
    EXPECT_EQ(shell.command("wait-commands 1 5000"), "commands 253");
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult absent");
    // An idle entry that has not been left counts as busy.
    EXPECT_EQ(shell.command("events"), "events busy 1 exit-permitted 0");
}

TEST(PlatformLink, TheShellSeesTheBusyState) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    // 777 is a marker in the shell's field of the shared block: it must survive each of the link's
    // busy updates below.
    ASSERT_EQ(shell.command("countdown 777"), "ok");
    PlatformLink link(0);
    EXPECT_EQ(shell.command("events"), "events busy 0 exit-permitted 0");
    EXPECT_EQ(shell.command("block"), "block present 1 busy 0 countdown 777");

    // One coin without a credit is enough to be busy, and taking both counts back to zero clears
    // the state again.
    link.setCoinsAndCredits(1, 0);
    EXPECT_EQ(shell.command("events"), "events busy 1 exit-permitted 0");
    EXPECT_EQ(shell.command("block"), "block present 1 busy 1 countdown 777");
    link.setCoinsAndCredits(0, 0);
    EXPECT_EQ(shell.command("block"), "block present 1 busy 0 countdown 777");
    link.notifyPlayStart(1);
    EXPECT_EQ(shell.command("events"), "events busy 1 exit-permitted 0");
    link.notifyPlayEnd(1);
    EXPECT_EQ(shell.command("events"), "events busy 0 exit-permitted 0");

    // The test-mode count is never lowered: busy until the link goes.
    link.notifyTestModeEnter(3);
    link.notifyTestModeLeave();
    EXPECT_EQ(shell.command("block"), "block present 1 busy 1 countdown 777");
    // The argument given on entering, 3, comes back as the result on leaving, although the leave
    // call takes no argument.
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult 3");
    // Entering with 3 sent 12 + 3 = 15, while leaving sent 14 as it does for argument 0. The coin
    // and credit changes sent no command.
    EXPECT_EQ(shell.command("wait-commands 4 5000"), "commands 1 9 15 14");
}

// Whether the link writes is decided by comparing the counts, not the busy state. Going from 2
// coins and 1 credit to 2 and 2 stays busy, yet it publishes again.
TEST(PlatformLink, UnchangedCoinsAndCreditsDoNotRepublish) {
    ScopedRuntimeFolder folder;
    PlatformLink link(kPlatformLinkNoPipe);
    // The test opens the same shared block by its name and looks at the busy byte, index 1,
    // directly, so no simulator is needed here.
    auto block = port::SharedMemory::createOrOpen(kPlatformSharedBlockName, sizeof(PlatformSharedBlock));
    ASSERT_TRUE(block);
    link.setCoinsAndCredits(2, 1);
    ASSERT_EQ(block->data()[1], 1);
    block->data()[1] = 0; // someone else's write, to see whether the link writes again
    link.setCoinsAndCredits(2, 1);
    EXPECT_EQ(block->data()[1], 0);
    link.setCoinsAndCredits(2, 2);
    EXPECT_EQ(block->data()[1], 1);
}

TEST(PlatformLink, IoErrorResultsArriveWithTheirCounts) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    // One report: the error index and counts passed in, then the answers expected for the three
    // stored values. Index 0 gives the result -2 and index 1 gives -3.
    struct Case {
        s32 index, coins, credits;
        const char *result, *coin, *credit;
    };
    // The first row shows that explicit counts win over the held 2 and 5. In the last row 0 is a
    // real count and is stored as such, while -1 beside it still takes the held 5 credits.
    const Case cases[] = {
        {0, 3, 1, "value GameResult -2", "value IOErrorCoin 3", "value IOErrorCredit 1"},
        // -1 stands for what the link holds (set to 2 coins and 5 credits below).
        {1, -1, -1, "value GameResult -3", "value IOErrorCoin 2", "value IOErrorCredit 5"},
        {1, 0, -1, "value GameResult -3", "value IOErrorCoin 0", "value IOErrorCredit 5"},
    };
    for (const Case& c : cases) {
        // A new link for each row, so no row depends on what an earlier report did to the link's
        // state.
        PlatformLink link(0);
        link.setCoinsAndCredits(2, 5);
        EXPECT_TRUE(link.reportIoError(c.index, c.coins, c.credits));
        EXPECT_EQ(shell.command("get GameResult"), c.result);
        EXPECT_EQ(shell.command("get IOErrorCoin"), c.coin);
        EXPECT_EQ(shell.command("get IOErrorCredit"), c.credit);
    }
    // Neither a coin nor a board error: nothing is written.
    ASSERT_EQ(shell.command("unset GameResult"), "ok");
    // The rows above left -3 in GameResult, so it had to be removed first: otherwise the old value
    // would hide whether index 2 wrote something.
    EXPECT_FALSE(writeIoErrorResult(2, 1, 1));
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult absent");
}

TEST(PlatformLink, WithoutAShellTheLinkPermitsTheExitItself) {
    ScopedRuntimeFolder folder;
    {
        // Asking for no pipe is different from failing to find one: this link leaves the exit
        // event alone, whereas the one below looks for the pipe, misses it and sets the event.
        PlatformLink noPipe(kPlatformLinkNoPipe);
        EXPECT_FALSE(exitPermittedIsSet());
    }
    PlatformLink link(0);
    EXPECT_FALSE(link.pipeOpen());
    EXPECT_TRUE(exitPermittedIsSet());
    // No shell and no key: the defaults.
    EXPECT_EQ(link.coinCredit(), 1u);
    EXPECT_EQ(link.resolution(), 0u);
    EXPECT_EQ(link.screenVertical(), 0u);
    EXPECT_EQ(link.userSelectEnable(), 0u);
    // -1 is the status for an absent shell, the same answer as for a block whose present flag is
    // 0.
    EXPECT_EQ(link.readShellStatus(), -1);
}

// What counts is the pipe, not the process: the simulator runs and answers commands, but the link
// still treats it as absent and raises exit-permitted from 0 to 1.
TEST(PlatformLink, AShellWithoutItsPipeSeesTheLinkPermitTheExit) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell("--no-pipe");
    ASSERT_TRUE(shell.running());
    EXPECT_EQ(shell.command("events"), "events busy 0 exit-permitted 0");
    PlatformLink link(0);
    EXPECT_FALSE(link.pipeOpen());
    EXPECT_EQ(shell.command("events"), "events busy 0 exit-permitted 1");
}

TEST(PlatformLink, ReadsTheShellsValuesAndStatus) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    for (const char* line :
         {"set CoinCredit 4", "set Resolution 1", "set ScreenVertical 1", "set UserSelectEnable 7"})
        ASSERT_EQ(shell.command(line), "ok") << line;
    // The four values were stored before the link was built, and each differs from its default (1,
    // 0, 0, 0), so a link that fell back to the defaults would fail here.
    PlatformLink link(0);
    EXPECT_EQ(link.coinCredit(), 4u);
    EXPECT_EQ(link.resolution(), 1u);
    EXPECT_EQ(link.screenVertical(), 1u);
    EXPECT_EQ(link.userSelectEnable(), 7u);
    // The shell is there: it, not the link, decides on the exit.
    EXPECT_FALSE(exitPermittedIsSet());

    struct Case {
        const char* present;
        const char* countdown;
        s32 status;
    };
    // With the shell present its countdown is passed through unchanged, zero and negative values
    // included.
    const Case cases[] = {
        {"present 1", "countdown 1234", 1234}, {"present 1", "countdown 0", 0},
        {"present 0", "countdown 0", -1}, // absent shell: -1 whatever the countdown
        {"present 0", "countdown 50", -1},     {"present 1", "countdown -5", -5},
    };
    // Each row sets both fields, so nothing is left over from the row before.
    for (const Case& c : cases) {
        shell.command(c.present);
        shell.command(c.countdown);
        EXPECT_EQ(link.readShellStatus(), c.status) << c.present << ", " << c.countdown;
    }
}

TEST(PlatformLink, AGoneShellCostsTheCommandsOnly) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    PlatformLink link(0);
    ASSERT_TRUE(link.pipeOpen());
    ASSERT_TRUE(shell.stop());
    // Writing to the closed pipe neither kills the process nor stops the accounting.
    link.notifyPlayStart(0);
    // Starts of the same index are counted, not just flagged: two starts allow two ends, and the
    // third end is refused.
    link.notifyPlayStart(0);
    EXPECT_TRUE(link.notifyPlayEnd(0));
    EXPECT_TRUE(link.notifyPlayEnd(0));
    EXPECT_FALSE(link.notifyPlayEnd(0));
}

// One call of checkUserSelectExit with the shell state around it. A player asks for the exit with
// both bits of 0x8200 held, and other bits may be held too, as 0xFFFF shows. In "start only" the
// two bits come from different players and do not add up.
struct ExitCase {
    const char* what;
    u32 player1, player2;
    const char* countdown; // present 1 with this countdown, or "absent"
    bool permitted;
    // Stored as UserSelectEnable before the link is built; 0 turns the exit by buttons off.
    u32 userSelect;
    // Makes the link hold one credit, which blocks the exit by buttons.
    bool busy;
    // Passed as the last argument. When false GameResult stays untouched, and an expired countdown
    // returns 3 instead of 5.
    bool write;
    // 0 means no exit, 1 is player 1 and 3 is player 2. An expired countdown is looked at before
    // the buttons, so it gives 5 even while player 1 holds them.
    s32 result;
    // The stored value for a button exit is one less than the result: 1 stores 0 and 3 stores 2.
    // An expired countdown stores none.
    const char* gameResult;
};

TEST(PlatformLink, UserSelectExit) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    const ExitCase cases[] = {
        {"player 1 buttons", 0x8200, 0, "9000", true, 1, false, true, 1, "value GameResult 0"},
        {"player 2 buttons", 0, 0x8200, "9000", true, 1, false, true, 3, "value GameResult 2"},
        {"both: player 1 wins", 0xFFFF, 0x8200, "9000", true, 1, false, true, 1, "value GameResult 0"},
        {"start only", 0x8000, 0x0200, "9000", true, 1, false, true, 0, "value GameResult absent"},
        {"no buttons", 0, 0, "9000", true, 1, false, true, 0, "value GameResult absent"},
        {"not permitted", 0x8200, 0, "9000", false, 1, false, true, 0, "value GameResult absent"},
        {"switch off", 0x8200, 0, "9000", true, 0, false, true, 0, "value GameResult absent"},
        {"busy", 0x8200, 0, "9000", true, 1, true, true, 0, "value GameResult absent"},
        {"countdown over", 0, 0, "0", true, 1, false, true, 5, "value GameResult absent"},
        {"countdown over, buttons", 0x8200, 0, "0", true, 1, false, true, 5, "value GameResult absent"},
        {"countdown over, no write", 0, 0, "0", true, 1, false, false, 3, "value GameResult absent"},
        {"buttons, no write", 0x8200, 0, "9000", true, 1, false, false, 1, "value GameResult absent"},
        {"absent shell, buttons", 0, 0x8200, "absent", true, 1, false, true, 3, "value GameResult 2"},
        {"absent shell, no buttons", 0, 0, "absent", true, 1, false, true, 0, "value GameResult absent"},
    };
    int links = 0;
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier links must have been taken from the pipe's backlog: a link that finds it full
        // counts the shell as absent and permits the exit itself.
        ASSERT_TRUE(
            waitUntil([&] { return shell.command("clients") == "clients " + std::to_string(links); }));
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses.
        std::string absent = "absent";
        shell.command(c.countdown == absent ? "present 0" : "present 1");
        // An absent shell also gets countdown 0, so the present flag alone separates these rows
        // from "countdown over": the status is -1, not 0, and the buttons still decide.
        shell.command(std::string("countdown ") + (c.countdown == absent ? "0" : c.countdown));
        shell.command(c.permitted ? "exit-permitted 1" : "exit-permitted 0");
        shell.command("set UserSelectEnable " + std::to_string(c.userSelect));
        shell.command("unset GameResult");
        PlatformLink link(0);
        ASSERT_TRUE(link.pipeOpen());
        ++links;
        if (c.busy)
            link.setCoinsAndCredits(0, 1);
        // Counts the calls of the close callback: exactly one when an exit is reported, none
        // otherwise.
        int closes = 0;
        s32 result = link.checkUserSelectExit(
            c.player1, 0, c.player2, 0, [&] { ++closes; }, c.write);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(closes, result != 0 ? 1 : 0);
        EXPECT_EQ(shell.command("get GameResult"), c.gameResult);
    }
}

TEST(PlatformLink, AfterAnIoErrorResultTheCabinetIsNotHandedBack) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    shell.command("exit-permitted 1");
    shell.command("set UserSelectEnable 1");
    PlatformLink link(0);
    // The control step: the same buttons do give an exit before the error, so the zeros below are
    // due to the report. Without writing, this call leaves GameResult alone, and an empty callback
    // is accepted.
    ASSERT_EQ(link.checkUserSelectExit(0x8200, 0, 0, 0, {}, false), 1);
    ASSERT_TRUE(link.reportIoError(0, 0, 0));
    EXPECT_EQ(link.checkUserSelectExit(0x8200, 0, 0, 0, {}, true), 0);
    shell.command("countdown 0");
    // The report blocks the countdown's exit as well as the buttons', which keeps -2 from being
    // overwritten.
    EXPECT_EQ(link.checkUserSelectExit(0, 0, 0, 0, {}, true), 0);
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult -2");
}

TEST(ShellSimulator, RefusesBadArgumentsWithItsUsage) {
    ScopedRuntimeFolder folder;
    expectArgumentsRefused(
        SHELL_SIMULATOR_PATH,
        {"--frobnicate", "--log", "extra words", "--countdown", "--countdown 12x", "--countdown 2147483648"},
        "usage: shellsim");
}

// -1 is the countdown's value when it is off. The lowest 32-bit value is still a valid option,
// whereas 2147483648, one above the highest, is refused in the test before.
TEST(ShellSimulator, TheCountdownStartsOffUnlessAnOptionStartsIt) {
    const struct {
        const char* arguments;
        const char* block;
    } cases[] = {
        {"", "block present 1 busy 0 countdown -1"},
        {"--countdown 60000", "block present 1 busy 0 countdown 60000"},
        {"--countdown -2147483648", "block present 1 busy 0 countdown -2147483648"},
    };
    for (const auto& c : cases) {
        // A folder and a simulator of its own for each case, so every block starts fresh.
        ScopedRuntimeFolder folder;
        ShellSimulator shell(c.arguments);
        ASSERT_TRUE(shell.running()) << c.arguments;
        EXPECT_EQ(shell.command("block"), c.block) << c.arguments;
    }
}

TEST(ShellSimulator, RefusesBadCommandsAndKeepsItsState) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());
    for (const char* bad : {"countdown 4294967296",
                            "countdown 2147483648",
                            "countdown -2147483649",
                            "countdown 12x",
                            "countdown",
                            "present 2",
                            "present -1",
                            "present on",
                            "exit-permitted 5",
                            "wait-commands 5 -1",
                            "wait-commands 5 3600001",
                            "wait-commands -1 10",
                            "wait-commands 1",
                            "wait-commands 1 1.5",
                            "settle",
                            "settle -1",
                            "settle 3600001",
                            "set Name 4294967296",
                            "set Name -2147483649",
                            "set Name",
                            "get",
                            "unset",
                            "frobnicate"}) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the answer begins with "error ".
        EXPECT_EQ(shell.command(bad).rfind("error ", 0), 0u) << bad;
    }
    // Nothing a refused line carried was stored: the countdown is still off.
    EXPECT_EQ(shell.command("block"), "block present 1 busy 0 countdown -1");
    EXPECT_EQ(shell.command("events"), "events busy 0 exit-permitted 0");
    EXPECT_EQ(shell.command("get Name"), "value Name absent");

    // The ends of each range are taken.
    struct Case {
        const char* line;
        const char* check;
        const char* answer;
    };
    // The rows build on each other: "present 0" still shows the countdown of the row before. A
    // named value takes signed and unsigned 32-bit input but reads back signed, so 4294967295
    // comes back as -1.
    const Case edges[] = {
        {"countdown -2147483648", "block", "block present 1 busy 0 countdown -2147483648"},
        {"countdown 2147483647", "block", "block present 1 busy 0 countdown 2147483647"},
        {"present 0", "block", "block present 0 busy 0 countdown 2147483647"},
        {"exit-permitted 1", "events", "events busy 0 exit-permitted 1"},
        {"set Name 4294967295", "get Name", "value Name -1"},
        {"set Name -2147483648", "get Name", "value Name -2147483648"},
    };
    for (const Case& c : edges) {
        EXPECT_EQ(shell.command(c.line), "ok") << c.line;
        EXPECT_EQ(shell.command(c.check), c.answer) << c.line;
    }
    // Waiting for zero commands is satisfied at once, and with no clients there is nothing to
    // settle, so the longest permitted time-outs cost no time.
    EXPECT_EQ(shell.command("wait-commands 0 3600000"), "commands");
    EXPECT_EQ(shell.command("settle 3600000"), "commands");
}

// A game that writes its last bytes and ends at once: the settle answers with them every time,
// whether the client was still in the backlog, being read, or gone.
TEST(ShellSimulator, ASettleAnswersWithEveryByteOfTheClientsThatWent) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());
    std::string expected = "commands";
    for (int i = 0; i < 20; ++i) {
        {
            std::unique_ptr<port::PipeEnd> client =
                port::connectPipe(kPlatformShellPipeName, port::PipeMode::Byte, 5000);
            ASSERT_TRUE(client) << "client " << i;
            // Even clients send 12 14 and odd ones 12 253. The answer lists the bytes of the whole
            // run, so after two clients it is "commands 12 14 12 253".
            const u8 visit[] = {12, static_cast<u8>(i % 2 == 0 ? 14 : 253)};
            ASSERT_EQ(client->write(visit, sizeof visit, 5000).status, port::PipeStatus::Ok);
            expected += " 12 " + std::to_string(visit[1]);
        }
        ASSERT_EQ(shell.command("settle 60000"), expected) << "client " << i;
    }
    // The count covers clients that have already disconnected.
    EXPECT_EQ(shell.command("clients"), "clients 20");
}

TEST(ShellSimulator, ALongWaitEndsWhenTheInputDoes) {
    ScopedRuntimeFolder folder;
    for (bool byQuit : {true, false}) {
        SCOPED_TRACE(byQuit ? "quit" : "end of input");
        ShellSimulator shell;
        ASSERT_TRUE(shell.running());
        PeerProcess& peer = shell.peer();
        // Taken before sending, so the search below starts at the new answers and cannot match
        // earlier output.
        const size_t from = peer.lineCount();
        // No client ever connects, so the five commands cannot arrive; without an early end this
        // wait would run for its full time-out.
        ASSERT_TRUE(peer.send("wait-commands 5 3600000"));
        if (byQuit) {
            ASSERT_TRUE(peer.send("quit"));
        } else {
            peer.closeInput();
        }
        // The wait answers with what it has, then the simulator ends.
        ASSERT_GE(peer.waitForPrefix("commands", from, 5000), 0);
        EXPECT_EQ(peer.line(from), "commands");
        EXPECT_TRUE(peer.awaitExit(5000));
        // Only "quit" is answered.
        EXPECT_EQ(peer.line(from + 1), byQuit ? "bye" : "");
    }
}

// Counts the entries of the process's descriptor folder under /proc. An unreadable folder gives 0,
// which the caller rules out for its starting value. The unqualified begin and end are found
// through the iterator's own namespace.
size_t openDescriptors(pid_t pid) {
    std::error_code error;
    auto entries = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

TEST(ShellSimulator, AClientThatGoesIsCleanedUp) {
    ScopedRuntimeFolder folder;
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());
    const pid_t pid = shell.peer().pid();
    const size_t idle = openDescriptors(pid);
    ASSERT_GT(idle, 0u);
    constexpr int kClients = 40;
    std::string expected = "commands";
    for (int i = 0; i < kClients; ++i) {
        {
            std::unique_ptr<port::PipeEnd> client =
                port::connectPipe(kPlatformShellPipeName, port::PipeMode::Byte, 5000);
            ASSERT_TRUE(client) << "client " << i;
            const u8 command = static_cast<u8>(i % 3);
            ASSERT_EQ(client->write(&command, 1, 5000).status, port::PipeStatus::Ok);
            expected += " " + std::to_string(command);
            // Asked while the client is still connected, so its byte has been read before the
            // inner scope closes the pipe. The answer grows by one byte per client: 0, 1, 2, 0 and
            // so on.
            ASSERT_EQ(shell.command("wait-commands " + std::to_string(i + 1) + " 5000"), expected);
        }
        // Its descriptors are closed once it has gone. Not above the count taken at start: that one
        // can include a descriptor the starting simulator had open only for a moment.
        ASSERT_TRUE(waitUntil([&] { return openDescriptors(pid) <= idle; }))
            << "client " << i << ": " << openDescriptors(pid) << " descriptors open, " << idle
            << " when idle";
    }
    EXPECT_EQ(shell.command("clients"), "clients " + std::to_string(kClients));
    // After forty clients have come and gone the simulator must still accept a real link and read
    // its byte, the forty-first.
    PlatformLink link(0);
    ASSERT_TRUE(link.pipeOpen());
    link.notifyIdleEnter();
    EXPECT_EQ(shell.command("wait-commands " + std::to_string(kClients + 1) + " 5000"), expected + " 253");
    EXPECT_TRUE(shell.stop());
}

} // namespace
