/*
 * Checks that fatalError formats its message, passes it to the installed handler and ends the
 * process with code 1. Each case installs its handler inside EXPECT_EXIT, so it exists only in the
 * child process and needs no restoring. The parent matches the exit code and the child's standard
 * error.
 */
#include "engine/core/system/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Handlers run in the dying child; they report on standard error, which the death test matches.
void reportMessage(const char* message, void* user) {
    // The user value must point to a live int.
    std::fprintf(stderr, "handler[%s] user=%d\n", message, *static_cast<int*>(user));
}

void reportLength(const char* message, void*) {
    std::fprintf(stderr, "length=%zu\n", std::strlen(message));
}

void raiseAgain(const char* message, void*) {
    std::fprintf(stderr, "first[%s]\n", message);
    fatalError("second");
}

class FatalErrorDeathTest : public testing::Test {
protected:
    // The threadsafe style runs the test program anew for the child instead of continuing from a
    // bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(FatalErrorDeathTest, HandsTheTextAndUserValueToTheHandlerThenExitsWith1) {
    static int user = 42;
    // The dot in vqx7.bank0 stands for the backslash, and the message keeps its final newline.
    EXPECT_EXIT(
        {
            setFatalHandler(reportMessage, &user);
            fatalError("Failed open file. %s %d\n", "vqx7\\bank0.bin", 2);
        },
        testing::ExitedWithCode(1), "handler\\[Failed open file\\. vqx7.bank0\\.bin 2\n\\] user=42");
}

TEST_F(FatalErrorDeathTest, LogsTheMessageWithoutAHandler) {
    EXPECT_EXIT(
        {
            setFatalHandler(nullptr, nullptr);
            fatalError("ERR0%d", 3);
        },
        testing::ExitedWithCode(1), "fatal error: ERR03");
}

TEST_F(FatalErrorDeathTest, NullRestoresTheDoNothingHandler) {
    static int user = 1;
    // The anchored pattern allows just one line after "before", so any output from the replaced
    // handler would fail it.
    EXPECT_EXIT(
        {
            setFatalHandler(reportMessage, &user);
            setFatalHandler(nullptr, &user);
            std::fprintf(stderr, "before\n");
            fatalError("quiet");
        },
        testing::ExitedWithCode(1), "^before\n[^\n]*fatal error: quiet\n$");
}

TEST_F(FatalErrorDeathTest, KeepsAtMost1022Characters) {
    std::string longText(2000, 'x');
    EXPECT_EXIT(
        {
            setFatalHandler(reportLength, nullptr);
            fatalError("%s", longText.c_str());
        },
        testing::ExitedWithCode(1), "length=1022");
}

TEST_F(FatalErrorDeathTest, AFatalErrorInsideTheHandlerEndsTheProcess) {
    // Were the handler entered again for "second", it would call fatalError without end.
    EXPECT_EXIT(
        {
            setFatalHandler(raiseAgain, nullptr);
            fatalError("first");
        },
        testing::ExitedWithCode(1), "first\\[first\\][^\n]*\n[^\n]*fatal error: second");
}
