/*
 * Checks how sApp splits the process command line into arguments, how it expands response files
 * and how locale names map to language numbers. sApp reads the command line in its constructor, so
 * a case sets the text first and then builds a new sApp. The fixture clears the text again
 * afterwards.
 */
#include "engine/app/shell/app_shell.h"

#include "engine/app/tests/shell_test_support.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> argumentsOf(const sApp& app) {
    std::vector<std::string> out;
    for (u32 i = 0; i < app.getArgumentCount(); ++i)
        out.emplace_back(app.getArgument(i));
    return out;
}

class CommandLineTest : public ::testing::Test {
protected:
    ~CommandLineTest() override { port::setProcessCommandLine(nullptr); }
    ScratchFolder folder;
};

TEST_F(CommandLineTest, SplitsQuotesAndBlanks) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // Quotes are removed only when they are the first and last of at least two characters: a pair
    // with nothing inside still counts as one empty argument, while ab"c d"e keeps its quotes and
    // its blank.
    const Case cases[] = {
        {"", {}},
        {" \t -a\t-b  c ", {"-a", "-b", "c"}},
        {"\"a b\" x", {"a b", "x"}},
        {"ab\"c d\"e", {"ab\"c d\"e"}},
        {"\"\"", {""}},
        {"\"", {"\""}},               // one character: the quote stays
        {"\"a\tb\"c", {"\"a\tb\"c"}}, // quotes stay unless at both ends
    };
    for (const Case& c : cases) {
        port::setProcessCommandLine(c.line);
        sApp app;
        EXPECT_EQ(argumentsOf(app), c.arguments) << "[" << c.line << "]";
    }
}

TEST_F(CommandLineTest, ResponseFileGivesItsFirstLineFollowedByTheRest) {
    // The -c must not appear in the results, nor the carriage return stick to -b. The second file
    // has no line end, so the end of the file closes its line.
    folder.write("args.txt", "-a -b\r\n-c\n");
    folder.write("quoted.txt", "-q");
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // The file name may be quoted, and a tab ends it as well as a blank does.
    const Case cases[] = {
        {"@args.txt -x", {"-a", "-b", "-x"}},
        {"  @args.txt", {"-a", "-b"}},
        {"@\"quoted.txt\" -y", {"-q", "-y"}},
        {"@quoted.txt\t\"a b\"", {"-q", "a b"}},
    };
    for (const Case& c : cases) {
        port::setProcessCommandLine(c.line);
        sApp app;
        EXPECT_EQ(argumentsOf(app), c.arguments) << c.line;
    }
}

TEST_F(CommandLineTest, MultiDisplayIsFoundInAnyCaseAnywhereInAnArgument) {
    struct Case {
        const char* line;
        bool multiDisplay;
    };
    // The word counts only directly after a slash or a dash, but other text may surround the two.
    const Case cases[] = {
        {"/multidisplay", true}, {"-MultiDisplay", true},   {"x/MULTIDISPLAYy", true},
        {"multidisplay", false}, {"-multi display", false}, {"", false},
    };
    for (const Case& c : cases) {
        port::setProcessCommandLine(c.line);
        sApp app;
        EXPECT_EQ(app.isMultiDisplay(), c.multiDisplay) << c.line;
    }
}

TEST_F(CommandLineTest, MissingResponseFileIsFatal) {
    port::setProcessCommandLine("@nothere.txt -x");
    EXPECT_EXIT({ sApp app; }, ::testing::ExitedWithCode(1), "Failed open file. nothere.txt");
}

TEST(UserLanguage, LocaleNamesGiveTheLanguageNumbers) {
    struct Case {
        const char* locale;
        s32 number;
    };
    // Encoding and modifier suffixes make no difference. For zh the region decides: TW gives 7, CN
    // and HK give 8. "C", empty and null fall back to 20, the number tr_TR has too.
    const Case cases[] = {
        {"ja_JP.UTF-8", 0}, {"en_US", 1},  {"fr_FR", 2},  {"es", 3},          {"de_DE@euro", 4},
        {"it_IT", 5},       {"ko_KR", 6},  {"zh_TW", 7},  {"zh_CN.UTF-8", 8}, {"zh_HK", 8},
        {"pt_BR", 9},       {"ru_RU", 10}, {"pl_PL", 11}, {"nl_NL", 12},      {"fi_FI", 13},
        {"sv_SE", 14},      {"da_DK", 15}, {"nb_NO", 16}, {"cs_CZ", 17},      {"hu_HU", 18},
        {"sk_SK", 19},      {"tr_TR", 20}, {"C", 20},     {"", 20},           {nullptr, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languageNumberFromLocale(c.locale), c.number) << (c.locale ? c.locale : "null");
}

} // namespace
