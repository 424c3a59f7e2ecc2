/*
 * Feeds word lists to the probe's option parser and endpoint texts to its address parser, and
 * compares results and stored values. The parse() helper adds the program name and returns result,
 * options and error together, so each case is a single call. Refusals come in two kinds, a usage
 * fault and an address fault, and the tests hold the parser to that split.
 */
#include "tools/netprobe/probe_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    NetProbeParse result;
    NetProbeOptions options;
    std::string error;
};

// Takes the list by value because it puts the program name in front. Unlike main's argv, no null
// pointer follows the last word, so the count is the only end the parser is given.
Parsed parse(std::vector<const char*> words) {
    words.insert(words.begin(), "netprobe");
    Parsed out{};
    out.result = parseNetProbeOptions(static_cast<int>(words.size()), words.data(), out.options, out.error);
    return out;
}

} // namespace

TEST(NetProbeOptions, TakesEitherEndWithItsValues) {
    const Parsed send = parse({"--send", "127.0.0.1:4000", "--messages", "1000", "--drop", "0.1", "--seed",
                               "7", "--idle", "300", "--time-limit", "9"});
    ASSERT_EQ(send.result, NetProbeParse::kOk) << send.error;
    EXPECT_EQ(send.options.mode, NetProbeOptions::Mode::Send);
    EXPECT_EQ(send.options.endpoint, (port::Ipv4Endpoint{0x7F000001u, 4000}));
    EXPECT_EQ(send.options.messages, 1000u);
    EXPECT_DOUBLE_EQ(send.options.drop, 0.1);
    EXPECT_EQ(send.options.seed, 7u);
    EXPECT_EQ(send.options.idleMs, 300u);
    EXPECT_EQ(send.options.timeLimitS, 9u);

    const Parsed listen = parse({"--listen", "0.0.0.0:0"});
    ASSERT_EQ(listen.result, NetProbeParse::kOk) << listen.error;
    EXPECT_EQ(listen.options.mode, NetProbeOptions::Mode::Listen);
    // Port 0 is accepted for listening, while the refusal table below has it as an address fault
    // for sending.
    EXPECT_EQ(listen.options.endpoint, (port::Ipv4Endpoint{0, 0}));
    EXPECT_EQ(listen.options.drop, 0.0);

    EXPECT_TRUE(parse({"--help"}).options.help);
}

TEST(NetProbeOptions, RefusesBadLinesAndTellsAddressFaultsApart) {
    struct Case {
        std::vector<const char*> words;
        NetProbeParse result;
    };
    // Most lines start from a valid end point, so the last option is the only fault. "1e-1" has
    // the same value as the accepted "0.1", so it is the notation that is refused. The address
    // faults are port 0 for a sender, a host name and a missing port.
    const Case cases[] = {
        {{}, NetProbeParse::kUsage},
        {{"--bogus"}, NetProbeParse::kUsage},
        {{"--send"}, NetProbeParse::kUsage},
        {{"--listen", "127.0.0.1:0", "--send", "127.0.0.1:5"}, NetProbeParse::kUsage},
        {{"--listen", "127.0.0.1:0", "--drop", "0.1"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--messages", "0"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--messages", "100001"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--drop", "0.95"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--drop", "-0.1"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--drop", "1e-1"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--seed", "x"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--idle", "99"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:5", "--time-limit", "0"}, NetProbeParse::kUsage},
        {{"--send", "127.0.0.1:0"}, NetProbeParse::kAddress},
        {{"--send", "localhost:5"}, NetProbeParse::kAddress},
        {{"--listen", "127.0.0.1"}, NetProbeParse::kAddress},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.words);
        std::string line;
        // Joins the words again so that a failure shows which command line caused it.
        for (const char* word : c.words)
            line += std::string(word) + " ";
        EXPECT_EQ(parsed.result, c.result) << line;
        // Every refusal must also explain itself, even the one for an empty command line.
        EXPECT_FALSE(parsed.error.empty()) << line;
    }
}

TEST(NetProbeOptions, EndpointsAreFourBytesAndAPort) {
    struct Case {
        const char* text;
        bool valid;
        port::Ipv4Endpoint endpoint;
    };
    // "0001.2.3.4" is refused although its first number would be in range as a value, so the form
    // of each number counts too. The first and second cases cover port 0 and the largest address
    // and port.
    const Case cases[] = {
        {"127.0.0.1:0", true, {0x7F000001u, 0}},
        {"255.255.255.255:65535", true, {0xFFFFFFFFu, 65535}},
        {"10.1.2.3:80", true, {0x0A010203u, 80}},
        {"256.0.0.1:80", false, {}},
        {"1.2.3:80", false, {}},
        {"1.2.3.4.5:80", false, {}},
        {"1.2.3.4:65536", false, {}},
        {"1.2.3.4:", false, {}},
        {"1..3.4:80", false, {}},
        {"1.2.3.4:80x", false, {}},
        {"0001.2.3.4:80", false, {}},
    };
    for (const Case& c : cases) {
        // Starts from a value that no valid case expects, so a parser that returned true without
        // storing anything would be caught.
        port::Ipv4Endpoint endpoint{1, 1};
        EXPECT_EQ(parseIpv4Endpoint(c.text, endpoint), c.valid) << c.text;
        // After a refusal the test says nothing about what the endpoint holds. The valid texts are
        // in the form the formatter writes, so they must come back unchanged.
        if (c.valid) {
            EXPECT_EQ(endpoint, c.endpoint) << c.text;
            EXPECT_EQ(formatIpv4Endpoint(endpoint), c.text);
        }
    }
}
