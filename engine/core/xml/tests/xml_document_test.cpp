/*
 * Tests the XML parser and writer on streams held in memory. Parser tests run a document through a
 * RecordingHandler and compare the list of callbacks, one string each, with the expected list, so
 * order and content are checked together. Writer tests collect the output in a SinkStream and
 * compare it byte for byte or have it checked for well-formedness. The last two tests join the
 * sides: the parser reads back what the writer wrote, and then documents written by libxml2.
 */
#include "engine/core/xml/xml_document.h"

#include "engine/core/tests/core_test_support.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/core/tests/xml_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes every callback as one line of text.
class RecordingHandler : public XmlHandler {
public:
    void endDocument() override { events.push_back("end-document"); }
    void endElement(const char* name) override { events.push_back(std::string("end ") + name); }
    // `length` counts the terminating zero: "first" is recorded as "text [first] 6". The text
    // itself is read up to its zero byte, so the two can be checked against each other.
    void characters(const char* text, u32 length) override {
        events.push_back("text [" + std::string(text) + "] " + std::to_string(length));
    }
    void processingInstruction(const char* target, const char* data) override {
        events.push_back(std::string("pi ") + target + " [" + data + "]");
    }
    void beginDeclaration() override { events.push_back("declaration"); }
    void startElement(const char* name, const XmlAttributePair* pairs, u32 count) override {
        std::string e = std::string("start ") + name;
        for (u32 i = 0; i < count; ++i)
            e += std::string(" (") + pairs[i].name + "=" + pairs[i].value + ")";
        events.push_back(e);
    }
    void error(const char* message) override {
        events.push_back(std::string("error ") + message);
        // The base class still has to see the error, as it would without recording.
        XmlHandler::error(message);
    }
    std::vector<std::string> events;
};

struct ParseResult {
    bool ok;
    std::vector<std::string> events;
};

// `piece` limits how much the stream hands over per read; the default of 1 MiB is larger than the
// documents here, so reads are not cut short unless a test asks for it.
ParseResult parseBytes(const std::vector<u8>& bytes, int conversion = kTextConversionNone,
                       u32 piece = 1u << 20) {
    PieceStream stream(bytes, piece);
    RecordingHandler handler;
    XmlParser parser(&stream, conversion);
    const bool ok = parser.parse(&handler);
    return {ok, handler.events};
}

ParseResult parseText(const std::string& text, int conversion = kTextConversionNone) {
    return parseBytes(bytesOf(text), conversion);
}

// The complete event list of a document that fails before its first element is reported: no start
// event and no end-document, just the error.
const std::vector<std::string> kSyntaxError = {"error Unknown error."};

// One row of the table below: a document and the callbacks it must cause. The final event follows
// from `ok`, so failing rows list only what is reported before the error.
struct ParserCase {
    const char* what;
    std::string document;
    std::vector<std::string> events; // end-document is added for a successful parse
    bool ok = true;
};

// googletest finds this by argument-dependent lookup and prints the case's description in failure
// messages, instead of the raw bytes of the struct.
void PrintTo(const ParserCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlParserCases : public testing::TestWithParam<ParserCase> {};

TEST_P(XmlParserCases, ReportsTheDocument) {
    const ParserCase& c = GetParam();
    ParseResult result = parseText(c.document);
    std::vector<std::string> expected = c.events;
    // Every parse ends in exactly one of these two events, so a missing or repeated ending shows
    // up as a difference.
    expected.push_back(c.ok ? "end-document" : "error Unknown error.");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.events, expected);
}

// Many rows pin down leniency rather than the XML standard. An entity can be known by its first
// letter, so &lorem; gives "<"; decimal references wrap at 256, so &#300; gives 44, a comma; end
// tags need not match; and a stream that stops inside a tag or comment still ends as a successful
// parse. Text arrives with blanks collapsed and entities undecoded. Change these expectations only
// together with the parser's behaviour.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlParserCases,
    testing::Values(
        ParserCase{"entities and references",
                   R"(<a b="1" c="x&amp;y&#65;&#x42;"/>)",
                   {"start a (b=1) (c=x&yAB)", "end a"}},
        ParserCase{"every entity", R"(<a v="&lt;&gt;&quot;&amp;&apos;"/>)", {"start a (v=<>\"&')", "end a"}},
        ParserCase{"only the first letter counts", R"(<a v="&lorem;"/>)", {"start a (v=<)", "end a"}},
        ParserCase{"decimal reference modulo 256", R"(<a v="&#300;&#065;"/>)", {"start a (v=,A)", "end a"}},
        ParserCase{"0x opens hexadecimal", R"(<a v="&#0x41;&#X62;"/>)", {"start a (v=Ab)", "end a"}},
        ParserCase{"four decimal digits", R"(<a v="&#1234;"/>)", {}, false},
        ParserCase{"three hexadecimal digits", R"(<a v="&#x123;"/>)", {}, false},
        ParserCase{"bad decimal digit", R"(<a v="&#6a;"/>)", {}, false},
        ParserCase{"unknown entity", R"(<a v="&z;"/>)", {}, false},
        ParserCase{"unknown a-entity", R"(<a v="&ax;"/>)", {}, false},
        ParserCase{"reference without semicolon at the end", R"(<a v="&#65)", {}, false},
        ParserCase{"text before a child is kept, after it dropped",
                   "<a>first<b/>second</a>",
                   {"start a", "text [first] 6", "start b", "end b", "end a"}},
        ParserCase{"blanks collapse", "<a>a  \r\n  b</a>", {"start a", "text [a b] 4", "end a"}},
        ParserCase{"blank-only text is not delivered", "<a> \r\n\t </a>", {"start a", "end a"}},
        ParserCase{"text is not entity-decoded", "<a>x&amp;y</a>", {"start a", "text [x&amp;y] 8", "end a"}},
        ParserCase{"a blank before the first tag", " <a/>", {}, false},
        ParserCase{"a line end before the first tag", "\r\n<a/>", {}, false},
        ParserCase{"blanks after a signature", "\xEF\xBB\xBF \r\n<a/>", {"start a", "end a"}},
        ParserCase{"other signatures", "\xFF\xFE<a/>", {"start a", "end a"}},
        ParserCase{"single quotes do not delimit", R"(<a b='1' c="2"/>)", {"start a (b=2)", "end a"}},
        ParserCase{"a comment ends at > once -- was seen",
                   "<r><!-- x -- y > <q/> --></r>",
                   {"start r", "start q", "end q", "end r"}},
        ParserCase{"a comment with single hyphens", "<r><!- - a-b - -><q/></r>", {"start r"}},
        ParserCase{"doctype skipped", "<!DOCTYPE a><a/>", {"start a", "end a"}},
        ParserCase{"declaration and processing instruction",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><?pi some data?><a/>",
                   {"declaration", "pi pi [some data]", "start a", "end a"}},
        ParserCase{"end tag with blanks", "<a></ a >", {"start a", "end a"}},
        ParserCase{"tag name after blanks", "< a x=\"1\" >", {"start a (x=1)"}},
        ParserCase{"end tags are not matched", "<a></b>", {"start a", "end b"}},
        ParserCase{"stray byte after an attribute", R"(<a x="1"z y="2"/>)", {"start a (x=1) (y=2)", "end a"}},
        ParserCase{"slash not followed by >", "<a/x>", {}, false},
        ParserCase{"stream ends inside a tag", "<a b=\"1", {}},
        ParserCase{"stream ends inside a comment", "<a/><!-- open", {"start a", "end a"}},
        ParserCase{"empty document", "", {}},
        ParserCase{"nested elements",
                   "<a>\r\n\t<b k=\"v\">\r\n\t\t<c/>\r\n\t</b>\r\n</a>\r\n",
                   {"start a", "start b (k=v)", "start c", "end c", "end b", "end a"}}),
    [](const testing::TestParamInfo<ParserCase>& info) {
        // googletest allows only letters, digits and underscores in test names, and the names must
        // be unique: two descriptions that differ only in punctuation would collide here.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Builds one empty element with numbered attributes: a count of 2 gives <a n0="0" n1="1"/>.
std::string attributes(u32 count) {
    std::string tag = "<a";
    for (u32 i = 0; i < count; ++i)
        tag += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return tag + "/>";
}

TEST(XmlParser, TakesFiveHundredTwelveAttributesAndFailsOnTheNext) {
    class CountingHandler : public XmlHandler {
    public:
        void startElement(const char*, const XmlAttributePair* pairs, u32 count) override {
            seen = count;
            // With 512 attributes the last is n511, so finding it shows that the final slot is
            // filled and not just counted. The value is copied inside the callback, so the check
            // below does not depend on how long the pairs live.
            last = findAttribute("n511", pairs, count);
        }
        u32 seen = 0;
        std::string last;
    };
    {
        PieceStream stream(bytesOf(attributes(512)), 1u << 20);
        CountingHandler handler;
        EXPECT_TRUE(XmlParser(&stream, kTextConversionNone).parse(&handler));
        EXPECT_EQ(handler.seen, 512u);
        EXPECT_EQ(handler.last, "511");
    }
    // The attribute that is one too many fails the parse before startElement is called, so the
    // error stands alone.
    EXPECT_EQ(parseText(attributes(513)).events, kSyntaxError);
}

TEST(XmlParser, AnAbortRequestFailsTheParseEvenAtTheLastByte) {
    // The handler asks to stop inside the callback of the document's very last byte.
    class AbortingHandler : public RecordingHandler {
    public:
        void endElement(const char* name) override {
            RecordingHandler::endElement(name);
            // Calls the base class directly, past the recording override, so "Invalid format." is
            // not in the list and the one recorded error is the parser's own report of the failed
            // parse.
            XmlHandler::error("Invalid format.");
        }
    };
    PieceStream stream(bytesOf("<a/>"), 1u << 20);
    AbortingHandler handler;
    EXPECT_FALSE(XmlParser(&stream, kTextConversionNone).parse(&handler));
    // The callback for the last byte has already run, yet the parse must end with the error and
    // without end-document.
    EXPECT_EQ(handler.events, (std::vector<std::string>{"start a", "end a", "error Unknown error."}));
}

TEST(XmlParser, ReadsValuesWhateverThePiecesTheStreamGives) {
    // Values start near every offset of a block, so some look-ahead moves happen on short reads.
    std::string document = "<r>";
    // Each element takes 19 bytes plus 0 to 36 for the x run. The varying length shifts the values
    // against the 4096-byte blocks, and the whole document of 14702 bytes spans several of them.
    for (int i = 0; i < 400; ++i)
        document += "<e v=\"" + std::string(i % 37, 'x') + "&#65;&amp;\"/>";
    document += "</r>";
    // Single bytes, a small odd size and whole blocks must all lead to the same events.
    for (u32 piece : {1u, 7u, 4096u}) {
        ParseResult result = parseBytes(bytesOf(document), kTextConversionNone, piece);
        ASSERT_TRUE(result.ok) << "piece " << piece;
        // 400 elements with a start and an end each make 800 events; the root adds two and
        // end-document one.
        ASSERT_EQ(result.events.size(), 803u);
        // Event 0 is the start of the root, so element i starts at 1 + 2 * i. Element 36 is the
        // first with the longest run, 36 x before the decoded "A&".
        EXPECT_EQ(result.events[1 + 2 * 36], "start e (v=" + std::string(36, 'x') + "A&)");
    }
}

TEST(XmlParser, AReferenceCutByTheEndOfTheBlockFails) {
    // A value longer than the look-ahead room, with "&#65;" split across the 4096-byte block boundary.
    std::string document = "<a v=\"";
    // Fills up to offset 4093, so the reference covers offsets 4093 to 4097 and its last two
    // bytes, "5;", fall into the next block.
    document += std::string(4093 - document.size(), 'x');
    document += "&#65;\"/>";
    ASSERT_EQ(document.substr(4093, 3), "&#6");
    EXPECT_EQ(parseText(document).events, kSyntaxError);

    // The same reference a few bytes earlier lies wholly in the block.
    std::string earlier = "<a v=\"" + std::string(4080, 'x') + "&#65;\"/>";
    // Here the reference covers offsets 4086 to 4090, and the rest of the tag ends before the
    // boundary as well.
    EXPECT_TRUE(parseText(earlier).ok);
}

TEST(XmlParser, SplitsLongTextAtItsLastSpace) {
    std::string words;
    // A thousand words of six bytes each, 5999 once the last space is removed: too long for one
    // piece, short enough for two.
    for (int i = 0; i < 1000; ++i)
        words += "word" + std::to_string(i % 10) + " ";
    words.pop_back();
    ParseResult result = parseText("<a>" + words + "</a>");
    ASSERT_TRUE(result.ok);
    std::string joined;
    int pieces = 0;
    for (const std::string& e : result.events) {
        if (e.rfind("text [", 0) != 0)
            continue;
        // Cuts the text out of "text [...] length"; the prefix is six characters long, and
        // searching from the back finds the recorder's own bracket.
        const std::string piece = e.substr(6, e.rfind(']') - 6);
        EXPECT_LT(piece.size(), 4095u);
        // The space at which the text was split belongs to neither piece, so it is put back
        // between them. The first piece gets none in front.
        joined += (pieces++ ? " " : "") + piece;
    }
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(joined, words);

    // Without a space the piece goes out whole and nothing is lost.
    const std::string solid(9000, 'z');
    // Joined without a separator this time: with no space to split at, nothing may be dropped
    // between the pieces.
    result = parseText("<a>" + solid + "</a>");
    ASSERT_TRUE(result.ok);
    joined.clear();
    for (const std::string& e : result.events) {
        if (e.rfind("text [", 0) == 0)
            joined += e.substr(6, e.rfind(']') - 6);
    }
    EXPECT_EQ(joined, solid);
}

TEST(XmlParser, ConvertsAttributeTextByMode) {
    // U+3042 is E3 81 82 in UTF-8 and 82 A0 in Shift-JIS.
    const std::string utf8 = "\xE3\x81\x82";
    const std::string shiftJis = "\x82\xA0";
    const std::string document = "<a " + utf8 + "=\"x" + utf8 + "\" s=\"" + shiftJis + "\"/>";
    // Names and values are converted alike, but only text that is in the mode's source encoding.
    // The value of `s` is already Shift-JIS and stays as it is.
    EXPECT_EQ(parseText(document, kTextConversionUtf8ToShiftJis).events[0],
              "start a (" + shiftJis + "=x" + shiftJis + ") (s=" + shiftJis + ")");
    EXPECT_EQ(parseText(document, kTextConversionNone).events[0],
              "start a (" + utf8 + "=x" + utf8 + ") (s=" + shiftJis + ")");
    // The reverse case: the UTF-8 name and value stay as they are, and only the Shift-JIS value
    // changes.
    EXPECT_EQ(parseText(document, kTextConversionShiftJisToUtf8).events[0],
              "start a (" + utf8 + "=x" + utf8 + ") (s=" + utf8 + ")");
}

// The match is case-sensitive and covers the whole name, the first of two equal names wins, and a
// missing name gives an empty string rather than null.
TEST(XmlParser, FindsAttributesByExactName) {
    const XmlAttributePair pairs[] = {{"name", "first"}, {"Name", "second"}, {"name", "third"}};
    EXPECT_STREQ(findAttribute("name", pairs, 3), "first");
    EXPECT_STREQ(findAttribute("Name", pairs, 3), "second");
    EXPECT_STREQ(findAttribute("nam", pairs, 3), "");
    // "Name" is the second pair, so a count of 1 must hide it.
    EXPECT_STREQ(findAttribute("Name", pairs, 1), "");
    EXPECT_TRUE(hasAttribute("Name", pairs, 3));
    EXPECT_FALSE(hasAttribute("type", pairs, 3));
}

// ---- writer ----

std::string written(const std::function<void(XmlWriter&)>& body, int conversion = kTextConversionNone) {
    // The sink is declared outside the writer's block, so it outlives the writer and is read only
    // after the writer is gone.
    SinkStream sink;
    {
        XmlWriter writer(&sink, conversion);
        body(writer);
        writer.finish();
    }
    return textOf(sink.bytes);
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

TEST(XmlWriter, WritesIndentedElements) {
    const std::string out = written([](XmlWriter& w) {
        w.writeDeclaration();
        w.beginElement("a");
        w.addAttribute("x", "1");
        w.addAttribute("y", "two");
        // Beginning a child closes the parent's start tag with ">". `b` gets neither child nor
        // attribute, so it is written as <b/>, while `a` needs a full end tag.
        w.beginElement("b");
        w.endElement();
        w.endElement();
    });
    EXPECT_EQ(out, kDeclaration + "<a x=\"1\" y=\"two\">\r\n\t<b/>\r\n</a>\r\n");
    EXPECT_TRUE(isWellFormedXml(bytesOf(out)));

    const std::string deep = written([](XmlWriter& w) {
        w.writeDeclaration();
        w.beginElement("a");
        w.beginElement("b");
        w.beginElement("c");
        w.endElement();
        w.beginElement("d");
        w.endElement();
        w.endElement();
        w.endElement();
        // A surplus call must leave no trace: the processing instruction after it still appears
        // unindented.
        w.endElement(); // nothing is open any more
        // The data goes out raw; its angle brackets are not escaped.
        w.writeProcessingInstruction("pi", "raw <text>");
    });
    EXPECT_EQ(deep, kDeclaration +
                        "<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t\t<d/>\r\n\t</b>\r\n</a>\r\n<?pi raw <text>?>\r\n");
}

TEST(XmlWriter, EscapesNamesAndValues) {
    struct Case {
        std::string value;
        std::string expected;
    };
    // Bytes below 0x20 become hexadecimal references in lower case without padding, so 0x0a gives
    // &#xa;. The five markup characters become named entities, and Shift-JIS bytes pass through
    // unchanged.
    const Case cases[] = {
        {"\t<\x82\xA0", "&#x9;&lt;\x82\xA0"},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"\x01\x0a\x0f\x10\x1b\x1f", "&#x1;&#xa;&#xf;&#x10;&#x1b;&#x1f;"},
        {"plain text 123", "plain text 123"},
    };
    for (const Case& c : cases) {
        const std::string out = written([&](XmlWriter& w) {
            w.beginElement("e");
            w.addAttribute("v", c.value.c_str());
            w.endElement();
        });
        EXPECT_EQ(out, "<e v=\"" + c.expected + "\"/>\r\n") << c.expected;
    }
}

TEST(XmlWriter, ConvertsBuffersByMode) {
    const auto element = [](const char* value) {
        // The returned function keeps just the pointer, which is fine for the string literals used
        // here but not for a temporary string.
        return [value](XmlWriter& w) {
            w.beginElement("e");
            w.addAttribute("v", value);
            w.endElement();
        };
    };
    // Shift-JIS U+3042 "<" becomes UTF-8 in mode 1, its bytes unescaped.
    EXPECT_EQ(written(element("\x82\xA0<"), kTextConversionShiftJisToUtf8),
              "<e v=\"\xE3\x81\x82&lt;\"/>\r\n");
    // A buffer already in UTF-8 is left alone in mode 1, and converted in mode 2.
    EXPECT_EQ(written(element("\xE3\x81\x82"), kTextConversionShiftJisToUtf8), "<e v=\"\xE3\x81\x82\"/>\r\n");
    EXPECT_EQ(written(element("\xE3\x81\x82"), kTextConversionUtf8ToShiftJis), "<e v=\"\x82\xA0\"/>\r\n");
    EXPECT_EQ(written(element("ascii"), kTextConversionShiftJisToUtf8), "<e v=\"ascii\"/>\r\n");
}

TEST(XmlWriter, NeverSplitsACharacterAcrossFlushes) {
    // Long Shift-JIS values shifted by one byte each, so character boundaries meet the threshold in
    // every phase; a split character would make its buffer go out unconverted.
    std::string expected;
    SinkStream sink;
    {
        XmlWriter writer(&sink, kTextConversionShiftJisToUtf8);
        writer.beginElement("r");
        // Shifts of 0 to 3 bytes cover both alignments of the two-byte characters twice. Each
        // value holds 3000 characters: 6000 bytes plus the shift going in, 9000 plus the shift
        // coming out.
        for (int shift = 0; shift < 4; ++shift) {
            std::string value(shift, 'a');
            std::string utf8(shift, 'a');
            for (int i = 0; i < 3000; ++i) {
                value += "\x82\xA0";
                utf8 += "\xE3\x81\x82";
            }
            writer.beginElement("e");
            writer.addAttribute("v", value.c_str());
            writer.endElement();
            // The first child also brings the ">" that closes the root's start tag, which is why
            // only shift 0 adds it.
            expected += (shift == 0 ? ">\r\n" : "") + std::string("\t<e v=\"") + utf8 + "\"/>\r\n";
        }
        writer.endElement();
        writer.finish();
        EXPECT_FALSE(writer.failed());
    }
    EXPECT_EQ(textOf(sink.bytes), "<r" + expected + "</r>\r\n");
    // Sizes are measured after conversion, which lengthens the text: each two-byte character here
    // becomes three bytes. A write may therefore be larger than the writer's buffer.
    for (u32 size : sink.writeSizes)
        EXPECT_LE(size, 6u * XmlWriter::kBufferSize);
}

TEST(XmlWriter, RefusesNestingPastItsStack) {
    SinkStream sink;
    XmlWriter writer(&sink, kTextConversionNone);
    writer.writeDeclaration();
    for (u32 i = 0; i < XmlWriter::kMaxDepth; ++i)
        ASSERT_TRUE(writer.beginElement("d"));
    EXPECT_FALSE(writer.failed());
    EXPECT_FALSE(writer.beginElement("too-deep"));
    // The refused element is the current one, so its attribute is refused too instead of landing
    // on the parent.
    EXPECT_FALSE(writer.addAttribute("x", "1"));
    // Callers can pair beginElement and endElement without looking at the result, because a
    // refused begin still takes its own end.
    writer.endElement(); // ends the refused element only
    EXPECT_EQ(writer.depth(), XmlWriter::kMaxDepth);
    for (u32 i = 0; i < XmlWriter::kMaxDepth; ++i)
        writer.endElement();
    writer.finish();
    // The failure is kept: closing everything properly and finishing does not clear it.
    EXPECT_TRUE(writer.failed());
    const std::string out = textOf(sink.bytes);
    EXPECT_EQ(out.find("too-deep"), std::string::npos);
    std::string message;
    // What was accepted still forms a whole document, so refusing an element costs that element
    // and not the output around it.
    EXPECT_TRUE(isWellFormedXml(sink.bytes, &message)) << message;
}

TEST(XmlWriter, RefusesAnAttributeAfterAChild) {
    SinkStream sink;
    XmlWriter writer(&sink, kTextConversionNone);
    // Nothing is open yet, so there is no start tag that could take the attribute.
    EXPECT_FALSE(writer.addAttribute("x", "1"));
    writer.beginElement("a");
    writer.beginElement("b");
    writer.endElement();
    // The current element is `a` again, but its start tag was closed when `b` began, so nothing
    // can be added to it.
    EXPECT_FALSE(writer.addAttribute("late", "1"));
    writer.endElement();
    writer.finish();
    EXPECT_TRUE(writer.failed());
    // Neither refused attribute leaves a byte behind; only failed() tells of them.
    EXPECT_EQ(textOf(sink.bytes), "<a>\r\n\t<b/>\r\n</a>\r\n");
}

TEST(XmlWriter, AParentOfManyChildrenIsClosedWithItsEndTag) {
    SinkStream sink;
    {
        XmlWriter writer(&sink, kTextConversionNone);
        writer.beginElement("a");
        // 0x10000 is 65536, the first count that a 16-bit counter would wrap back to 0, making the
        // parent look childless.
        for (u32 i = 0; i < 0x10000; ++i) {
            writer.beginElement("b");
            writer.endElement();
        }
        writer.endElement();
        writer.finish();
    }
    const std::string out = textOf(sink.bytes);
    // The tail is 13 bytes: seven for the last child's line with its tab, and six for </a> and its
    // line end.
    EXPECT_EQ(out.substr(out.size() - 13), "\t<b/>\r\n</a>\r\n");
    EXPECT_TRUE(isWellFormedXml(sink.bytes));
}

TEST(XmlWriter, ReportsAShortStreamWrite) {
    // Takes at most `room` bytes in all.
    class ShortStream : public SinkStream {
    public:
        u32 write(const void* buffer, u32 size) override {
            // Hands on what still fits and drops the rest, so once 10 bytes are taken every
            // further write stores nothing.
            const u32 n = std::min(size, room);
            room -= n;
            return SinkStream::write(buffer, n);
        }
        u32 room = 10;
    };
    ShortStream stream;
    XmlWriter writer(&stream, kTextConversionNone);
    writer.writeDeclaration();
    // The declaration is 40 bytes long, so the stream falls short by the time everything has been
    // written out, and failed() is asked only after that.
    writer.finish();
    EXPECT_TRUE(writer.failed());

    // The same calls on a stream that takes everything, to show that the failure above comes from
    // the short write.
    SinkStream sink;
    XmlWriter good(&sink, kTextConversionNone);
    good.writeDeclaration();
    good.finish();
    EXPECT_FALSE(good.failed());
    EXPECT_EQ(textOf(sink.bytes), kDeclaration);
}

TEST(XmlWriter, FlushesNearItsThreshold) {
    SinkStream sink;
    {
        XmlWriter writer(&sink, kTextConversionNone);
        writer.beginElement("r");
        const std::string value(200, 'v');
        // Each element adds 212 bytes, so about 21 KB pass through the writer. finish() is
        // deliberately not called here.
        for (int i = 0; i < 100; ++i) {
            writer.beginElement("e");
            writer.addAttribute("v", value.c_str());
            writer.endElement();
        }
        writer.endElement();
    } // the destructor writes out the rest
    // Must be fatal: with a single write at the end, the size check below would say nothing about
    // flushing along the way.
    ASSERT_GT(sink.writeSizes.size(), 1u);
    // The buffer may run past the threshold by a few bytes before it is written out, but by no
    // more than 16.
    for (u32 size : sink.writeSizes)
        EXPECT_LE(size, XmlWriter::kFlushThreshold + 16);
    EXPECT_TRUE(isWellFormedXml(sink.bytes));
}

// ---- against libxml2 ----

TEST(XmlDocuments, WhatTheWriterWritesTheParserReadsBack) {
    // One plain value, one with all five markup characters, one with control characters and one in
    // Shift-JIS, so each kind of escape and the conversion make the round trip.
    const std::vector<std::string> values = {"plain", "a<b>&\"c'", "tab\there\r\nline", "\x82\xA0\x82\xA2"};
    SinkStream sink;
    {
        XmlWriter writer(&sink, kTextConversionShiftJisToUtf8);
        writer.writeDeclaration();
        writer.beginElement("root");
        for (const std::string& v : values) {
            writer.beginElement("item");
            writer.addAttribute("value", v.c_str());
            writer.endElement();
        }
        writer.endElement();
        writer.finish();
    }
    std::string message;
    EXPECT_TRUE(isWellFormedXml(sink.bytes, &message)) << message;
    keepAsFuzzSeed("escaped_values.xml", sink.bytes);

    // The writer turned Shift-JIS into UTF-8, so the parser runs in the opposite mode and has to
    // deliver the original bytes.
    ParseResult result = parseBytes(sink.bytes, kTextConversionUtf8ToShiftJis);
    ASSERT_TRUE(result.ok);
    std::vector<std::string> expected = {"declaration", "start root"};
    for (const std::string& v : values) {
        expected.push_back("start item (value=" + v + ")");
        expected.push_back("end item");
    }
    expected.push_back("end root");
    expected.push_back("end-document");
    EXPECT_EQ(result.events, expected);
}

TEST(XmlDocuments, DocumentsWrittenByLibxml2LoadInTheParser) {
    ReferenceElement root{"class", {{"name", "Pellora Scene 1.0"}, {"type", "cThing"}}, {}};
    // The expected events follow the order in which the children are added. The values cover
    // markup characters, a tab and a line end, the largest u32, a negative number and a non-ASCII
    // character.
    root.children.push_back(
        {"string", {{"name", "mText"}, {"value", "x & y < z > \"q\" 'a'\ttab\nline"}}, {}});
    root.children.push_back({"u32", {{"name", "mValue"}, {"value", "4294967295"}}, {}});
    root.children.push_back({"string", {{"name", "mJapanese"}, {"value", "\xE3\x81\x82"}}, {}});
    ReferenceElement array{"array", {{"name", "mList"}, {"type", "s32"}, {"count", "2"}}, {}};
    array.children.push_back({"s32", {{"value", "-5"}}, {}});
    array.children.push_back({"s32", {{"value", "7"}}, {}});
    // push_back stores a copy, so the array needs its own children before this line.
    root.children.push_back(array);

    // Indentation adds only blank text between the tags, which the parser does not deliver, so
    // both forms must give the same events.
    for (bool indent : {false, true}) {
        ParseResult result = parseBytes(writeWithLibxml2(root, indent), kTextConversionUtf8ToShiftJis);
        ASSERT_TRUE(result.ok) << indent;
        const std::vector<std::string> expected = {
            "declaration",
            "start class (name=Pellora Scene 1.0) (type=cThing)",
            "start string (name=mText) (value=x & y < z > \"q\" 'a'\ttab\nline)",
            "end string",
            "start u32 (name=mValue) (value=4294967295)",
            "end u32",
            "start string (name=mJapanese) (value=\x82\xA0)",
            "end string",
            "start array (name=mList) (type=s32) (count=2)",
            "start s32 (value=-5)",
            "end s32",
            "start s32 (value=7)",
            "end s32",
            "end array",
            "end class",
            "end-document",
        };
        EXPECT_EQ(result.events, expected);
    }
}

} // namespace
