/*
 * Checks the lower text layer through its public functions: key-value lists, code page
 * conversions, decimal numbers and the XML document. Much of the input is at the edges, such as
 * empty segments, a second equals sign, refused code pages and numbers past 32 bits, and the
 * expected values record what a caller gets there. The tests share no state, so they can run in
 * any order.
 */
#include "platform/arcade/vkt_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VKT;

TEST(VktKeyValueList, SplitsAtCommasAndTheFirstEqualsSign) {
    CGameServerInfo info;
    std::unique_ptr<CCsvParams> params = info.parse("card_id=0123456789ABCDEF,name=a=b");
    ASSERT_EQ(params->count(), 2);
    EXPECT_EQ(params->value("card_id"), "0123456789ABCDEF");
    EXPECT_EQ(params->value("name"), "a=b");
    // Keys compare byte for byte, so a difference in case finds nothing.
    EXPECT_EQ(params->find("Card_id"), nullptr);

    struct Case {
        const char* text;
        s32 count;
        const char* key;
        const char* value;
    };
    // An empty segment still counts: in ",x=1" the comma at index 0 ends an empty first segment,
    // which makes the count 2. "x=" has a value, the empty string, which is not the same as none.
    // The newline in "a\n" stays because keys are not trimmed.
    const Case cases[] = {
        {",x=1", 2, "x", "1"},    {"x=1,", 2, "x", "1"},
        {"x=", 1, "x", ""},       {"novalue", 1, nullptr, nullptr},
        {"a\n=b", 1, "a\n", "b"}, {"", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CCsvParams> p = info.parse(c.text);
        EXPECT_EQ(p->count(), c.count) << c.text;
        if (c.key) {
            EXPECT_EQ(p->value(c.key), c.value) << c.text;
        }
    }
    // A segment without an equals sign is a parameter without key that nothing finds.
    EXPECT_EQ(info.parse("novalue")->find("novalue"), nullptr);
    EXPECT_EQ(info.parse("novalue")->find(""), nullptr);
}

TEST(VktKeyValueList, KeepsTheFirstTenParameters) {
    std::string text;
    for (int i = 1; i <= 11; ++i)
        text += (i > 1 ? "," : "") + std::string("k") + std::to_string(i) + "=" + std::to_string(i);
    // The eleventh parameter finds no free slot, so k11 is dropped and the count stays at 10.
    std::unique_ptr<CCsvParams> params = CGameServerInfo().parse(text.c_str());
    EXPECT_EQ(params->count(), 10);
    EXPECT_EQ(params->value("k10"), "10");
    EXPECT_EQ(params->find("k11"), nullptr);
}

TEST(VktText, ConversionsTakeOnlyTheSystemCodePageAndUtf8) {
    const std::string sjis = "\x83\x65\x83\x58\x83\x67"; // "テスト"
    const std::string utf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    // The system code page is chosen by kSystemCodePage; its own number, 932, is refused.
    EXPECT_EQ(textToWide(sjis, 932), std::nullopt);
    EXPECT_EQ(textToWide(sjis, kSystemCodePage), std::u16string(u"テスト"));
    EXPECT_EQ(textToWide(utf8, kUtf8CodePage), std::u16string(u"テスト"));
    EXPECT_EQ(wideToText(u"テスト", kSystemCodePage), sjis);
    EXPECT_EQ(wideToText(u"テスト", 1252), std::nullopt);
    EXPECT_EQ(systemToUtf8(sjis), utf8);
    EXPECT_EQ(utf8ToSystem(utf8), sjis);
}

TEST(VktText, NumbersAsDecimalTextAndBack) {
    EXPECT_EQ(intToText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(uintToText(4294967295u), "4294967295");
    EXPECT_EQ(int64ToText(-9223372036854775807LL - 1), "-9223372036854775808");
    struct Case {
        const char* text;
        s32 asInt;
        u32 asUint;
        s64 asInt64;
    };
    // 4294967297 is 2^32 + 1, so the 32-bit conversions keep the low half, 1, while the 64-bit one
    // keeps the whole number.
    const Case cases[] = {
        {"12", 12, 12, 12},
        {"  -12abc", -12, static_cast<u32>(-12), -12},
        {"4294967297", 1, 1, 4294967297LL},
        {"4294967296", 0, 0, 4294967296LL},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textToInt(c.text), c.asInt) << (c.text ? c.text : "none");
        EXPECT_EQ(textToUint(c.text), c.asUint) << (c.text ? c.text : "none");
        EXPECT_EQ(textToInt64(c.text), c.asInt64) << (c.text ? c.text : "none");
    }
}

TEST(VktXml, LoadsSelectsAndGivesTextsInTheSystemCodePage) {
    std::unique_ptr<CXml> xml = newXml();
    ASSERT_TRUE(xml);
    ASSERT_EQ(xml->load("<root><a>\x83\x65</a></root>"), 0);
    XmlNode* root = xml->selectNode("/root");
    EXPECT_EQ(xml->getChildText("a", root), "\x83\x65");
    EXPECT_EQ(xml->getChildText("b", root), std::nullopt);
    EXPECT_EQ(xml->getChildText("a", nullptr), std::nullopt);
    // The unclosed element fails to parse, and the nodes of the earlier document can no longer be
    // selected.
    EXPECT_EQ(xml->load("<root>"), 1);
    EXPECT_EQ(xml->selectNode("/root"), nullptr);
}

} // namespace
