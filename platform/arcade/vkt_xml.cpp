/*
 * Keeps text in the system code page on the outside and UTF-8 inside the XML document, converting
 * at the border in both directions. CXml wraps one port document and tracks its root; names, paths
 * and texts go in through toUtf8 or systemToUtf8 and come out through utf8ToSystem. The number
 * functions share one parser and one formatter, and CGameServerInfo::parse fills a fixed-size
 * CCsvParams. Failures are reported by null, none or a status, so callers have to test results.
 */
#include "platform/arcade/vkt_xml.h"

#include "port/sys/code_page.h"
#include "port/xml/xml_document.h"

#include <charconv>
#include <cstring>

namespace VKT {
namespace {

// Null and text that does not convert both become an empty string, so the caller cannot tell them
// apart.
std::string toUtf8(const char* text) {
    return text ? systemToUtf8(text).value_or("") : "";
}

std::optional<std::string> convert(port::CodePage from, port::CodePage to, const std::string& text) {
    std::string out;
    if (!port::convertText(from, to, text, out))
        return std::nullopt;
    return out;
}

// Only the two constants are accepted, and `page` stays unset on false, so the result must be
// tested before it is used.
bool codePageOf(u32 codePage, port::CodePage& page) {
    if (codePage == kSystemCodePage)
        page = port::CodePage::System;
    else if (codePage == kUtf8CodePage)
        page = port::CodePage::Utf8;
    else
        return false;
    return true;
}

// Leading blanks, a sign and the leading digits, wrapping at 64 bits.
u64 leadingNumber(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f')
        ++text;
    bool negative = false;
    // The sign is stepped over whether it is plus or minus; only a minus sets the flag.
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    u64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<u64>(*text - '0');
    // Unsigned subtraction wraps, so "-12" becomes 2^64 - 12, whose low 32 bits read as a signed
    // number are again -12.
    return negative ? 0 - value : value;
}

template <typename T> std::string decimal(T value) {
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so it fits. std::to_chars
    // writes no terminator, which is why the string is made from the range up to `end`.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    (void)error;
    return std::string(buffer, end);
}

} // namespace

// Defined here, where port::XmlDocument is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
CXml::CXml() = default;
CXml::~CXml() = default;

bool CXml::create() {
    // The root belongs to the old document, which the next assignment destroys, so the pointer is
    // dropped first.
    mRoot = nullptr;
    mDocument = port::createXmlDocument();
    return mDocument != nullptr;
}

s32 CXml::clear() {
    if (mDocument)
        mDocument->clear();
    mRoot = nullptr;
    return 1;
}

bool CXml::addDeclaration(const char* version, const char* encoding) {
    if (!mDocument || !version || !encoding)
        return false;
    mDocument->setDeclaration(version, encoding);
    return true;
}

bool CXml::createRoot() {
    XmlNode* root = createElement("root");
    // A null parent attaches the element to the document itself. createElement gives null without
    // a document, so mDocument is set whenever this append runs.
    if (!root || !mDocument->appendChild(nullptr, root))
        return false;
    mRoot = root;
    return true;
}

XmlNode* CXml::createElement(const char* name) {
    if (!mDocument || !name)
        return nullptr;
    return mDocument->createElement(toUtf8(name));
}

XmlNode* CXml::createTextElement(const char* name, const char* text) {
    XmlNode* element = createElement(name);
    // Null text is stored as empty text. If the text cannot be set, the caller gets null and not
    // an element without its text.
    if (element && !mDocument->setText(element, toUtf8(text)))
        return nullptr;
    return element;
}

bool CXml::addTextElement(const char* name, const char* text, XmlNode* parent) {
    XmlNode* element = createTextElement(name, text);
    return element && parent && mDocument->appendChild(parent, element);
}

bool CXml::appendChild(XmlNode* parent, XmlNode* child) {
    return mDocument && mDocument->appendChild(parent, child);
}

s32 CXml::load(const std::string& text) {
    // Reset before anything can fail, so getRoot() is null after a failed load. Success is 0 here,
    // unlike the functions that return true.
    mRoot = nullptr;
    if (!mDocument)
        return 1;
    std::optional<std::string> utf8 = systemToUtf8(text);
    if (!utf8 || !mDocument->load(*utf8))
        return 1;
    mRoot = mDocument->root();
    return 0;
}

XmlNode* CXml::selectNode(const char* path) {
    if (!mDocument || !path)
        return nullptr;
    return mDocument->selectNode(toUtf8(path));
}

std::optional<std::string> CXml::getChildText(const char* name, XmlNode* node) {
    if (!mDocument || !node || !name)
        return std::nullopt;
    // The name is an expression evaluated from `node`, so a plain name selects a child element.
    XmlNode* child = mDocument->selectNode(toUtf8(name), node);
    std::optional<std::string> text = mDocument->textOf(child);
    if (!text)
        return std::nullopt;
    return utf8ToSystem(*text);
}

std::optional<std::string> CXml::getXmlText() {
    if (!mDocument)
        return std::nullopt;
    // The result is in the system code page even if the declaration names UTF-8; a caller that
    // sends it has to convert it back.
    return utf8ToSystem(mDocument->serialize());
}

std::unique_ptr<CXml> newXml() {
    auto xml = std::make_unique<CXml>();
    if (!xml->create())
        return nullptr;
    return xml;
}

std::optional<std::u16string> textToWide(const std::string& text, u32 codePage) {
    port::CodePage from;
    if (!codePageOf(codePage, from))
        return std::nullopt;
    std::optional<std::string> bytes = convert(from, port::CodePage::Utf16Le, text);
    if (!bytes)
        return std::nullopt;
    // Two bytes make one UTF-16 unit, low byte first. The bytes C6 30 give 0x30C6; the casts to u8
    // keep a byte such as C6 from being sign-extended into the high half.
    std::u16string wide(bytes->size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<u8>((*bytes)[2 * i]) |
                                        static_cast<u8>((*bytes)[2 * i + 1]) << 8);
    return wide;
}

std::optional<std::string> wideToText(const std::u16string& text, u32 codePage) {
    port::CodePage to;
    if (!codePageOf(codePage, to))
        return std::nullopt;
    // The reverse of textToWide: 0x30C6 is written as C6 and then 30.
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return convert(port::CodePage::Utf16Le, to, bytes);
}

std::optional<std::string> utf8ToSystem(const std::string& text) {
    return convert(port::CodePage::Utf8, port::CodePage::System, text);
}

std::optional<std::string> systemToUtf8(const std::string& text) {
    return convert(port::CodePage::System, port::CodePage::Utf8, text);
}

std::string intToText(s32 value) {
    return decimal(value);
}

std::string uintToText(u32 value) {
    return decimal(value);
}

std::string int64ToText(s64 value) {
    return decimal(value);
}

s32 textToInt(const char* text) {
    // Goes through u32 to keep the low 32 bits, so 4294967297 gives 1 and 2147483648 gives
    // -2147483648.
    return static_cast<s32>(static_cast<u32>(leadingNumber(text)));
}

u32 textToUint(const char* text) {
    return static_cast<u32>(leadingNumber(text));
}

s64 textToInt64(const char* text) {
    return static_cast<s64>(leadingNumber(text));
}

void CCsvParam::init() {
    mKey.reset();
    mValue.reset();
}

void CCsvParam::release() {
    init();
}

// Slots fill from the front and mCount rises with them. With ten taken, the loop ends without a
// move and the parameter is destroyed on return.
void CCsvParams::add(std::unique_ptr<CCsvParam> param) {
    for (std::unique_ptr<CCsvParam>& slot : mParams) {
        if (!slot) {
            slot = std::move(param);
            ++mCount;
            return;
        }
    }
}

const CCsvParam* CCsvParams::find(const char* key) const {
    if (!key)
        return nullptr;
    for (const std::unique_ptr<CCsvParam>& slot : mParams) {
        // With duplicate keys the earliest one wins. A parameter without a key is skipped even for
        // "", but "=v" has an empty key, which "" does find.
        if (slot && slot->getKey() && *slot->getKey() == key)
            return slot.get();
    }
    return nullptr;
}

std::optional<std::string> CCsvParams::value(const char* key) const {
    const CCsvParam* param = find(key);
    return param ? param->getValue() : std::nullopt;
}

void CCsvParams::clear() {
    for (std::unique_ptr<CCsvParam>& slot : mParams)
        slot.reset();
    mCount = 0;
}

// The loop body runs at least once, so null or empty text gives one parameter without key or
// value.
std::unique_ptr<CCsvParams> CGameServerInfo::parse(const char* text) const {
    auto params = std::make_unique<CCsvParams>();
    const std::string all = text ? text : "";
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(',', start);
        const std::string segment =
            all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto param = std::make_unique<CCsvParam>();
        // Splits at the first equals sign, so "name=a=b" gives the key "name" and the value "a=b".
        const size_t equals = segment.find('=');
        if (equals != std::string::npos) {
            param->setKey(segment.substr(0, equals));
            param->setValue(segment.substr(equals + 1));
        }
        params->add(std::move(param));
        if (comma == std::string::npos)
            break;
        // After a trailing comma `start` equals the length, which substr accepts: "x=1," ends with
        // substr(4), an empty segment that still counts.
        start = comma + 1;
    }
    return params;
}

} // namespace VKT
