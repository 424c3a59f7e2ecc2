#pragma once

// The lower layer of the server-data library: one XML document, the text conversions every text
// to and from the card server passes through, decimal numbers, and comma-separated key-value
// lists. Texts handed in and out are in the system code page unless a name says UTF-8.

#include "port/sys/types.h"

#include <memory>
#include <optional>
#include <string>

namespace port {
class XmlDocument;
struct XmlNode;
} // namespace port

namespace VKT {

class CObject {
public:
    virtual ~CObject() = default;
    virtual void init() {}
    virtual void hook() {}
};

using XmlNode = port::XmlNode;

// One XML document. Node pointers belong to the document.
class CXml {
public:
    CXml();
    ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    // Makes a new empty document; the old one goes. False (no document) when it cannot be made.
    bool create();
    bool hasDocument() const { return mDocument != nullptr; }
    // Removes every node; 1.
    s32 clear();
    // The text starts with the declaration of this version and encoding; true when set.
    bool addDeclaration(const char* version, const char* encoding);
    // The element "root" as the document element; true when appended.
    bool createRoot();
    XmlNode* getRoot() const { return mRoot; }
    // A new element, not yet attached; null without a document or for a bad name.
    XmlNode* createElement(const char* name);
    XmlNode* createTextElement(const char* name, const char* text);
    // Creates the text element and appends it to `parent`; true when appended.
    bool addTextElement(const char* name, const char* text, XmlNode* parent);
    bool appendChild(XmlNode* parent, XmlNode* child);
    // Loads a whole document (system code page): 0 when it parsed, 1 when it did not (the
    // document is then empty).
    s32 load(const std::string& text);
    // The first node the XPath expression selects; null when none.
    XmlNode* selectNode(const char* path);
    // The text of the first child of `node` that the expression selects; none when the node is
    // null or nothing is selected.
    std::optional<std::string> getChildText(const char* name, XmlNode* node);
    // The whole document as XML text; none without a document.
    std::optional<std::string> getXmlText();

private:
    std::unique_ptr<port::XmlDocument> mDocument;
    XmlNode* mRoot = nullptr;
};

// A new document; null when memory runs out.
std::unique_ptr<CXml> newXml();

// Code pages of the conversions: 0 the system code page (932), 65001 UTF-8.
inline constexpr u32 kSystemCodePage = 0;
inline constexpr u32 kUtf8CodePage = 65001;

std::optional<std::u16string> textToWide(const std::string& text, u32 codePage);
std::optional<std::string> wideToText(const std::u16string& text, u32 codePage);
std::optional<std::string> utf8ToSystem(const std::string& text);
std::optional<std::string> systemToUtf8(const std::string& text);

std::string intToText(s32 value);
std::string uintToText(u32 value);
std::string int64ToText(s64 value);
// Leading blanks, a sign and the leading digits; 0 for none or no text.
s32 textToInt(const char* text);
// 64-bit decimal conversion, keeping the low 32 bits.
u32 textToUint(const char* text);
s64 textToInt64(const char* text);

class CCsvParam : public CObject {
public:
    void init() override;
    virtual void release();
    virtual void setKey(const std::optional<std::string>& key) { mKey = key; }
    virtual void setValue(const std::optional<std::string>& value) { mValue = value; }
    virtual const std::optional<std::string>& getKey() const { return mKey; }
    virtual const std::optional<std::string>& getValue() const { return mValue; }

private:
    std::optional<std::string> mKey, mValue;
};

class CCsvParams : public CObject {
public:
    static constexpr s32 kCapacity = 10;

    // Takes the parameter into the first empty slot; all taken: it is dropped.
    void add(std::unique_ptr<CCsvParam> param);
    // The first parameter whose key equals `key` exactly; null when none.
    const CCsvParam* find(const char* key) const;
    // Its value; none when there is no such parameter or it has no value.
    std::optional<std::string> value(const char* key) const;
    void clear();
    s32 count() const { return mCount; }

private:
    s32 mCount = 0;
    std::unique_ptr<CCsvParam> mParams[kCapacity];
};

class CGameServerInfo : public CObject {
public:
    void init() override { mText[0] = 0; }
    // The parameters of a text of comma-separated "key=value" segments; only the first 10 stay.
    std::unique_ptr<CCsvParams> parse(const char* text) const;

private:
    char mText[129] = {};
};

class CCsv : public CObject {};

} // namespace VKT
