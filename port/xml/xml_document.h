#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace port {

// A node of an XmlDocument; owned by its document. A node in the tree is valid until clear() or
// load(); one made and not attached lives until load() or the document's end.
struct XmlNode;

// The largest text XmlDocument::load takes, in bytes.
inline constexpr size_t kXmlLoadLimit = 1 << 20;

// One XML document object: built element by element or loaded whole, queried by XPath and
// serialised. Names and texts are UTF-8. One thread at a time.
class XmlDocument {
public:
    virtual ~XmlDocument() = default;

    // Removes every node of the tree, the declaration included.
    virtual void clear() = 0;
    // The serialisation starts with the XML declaration of this version and encoding, written by
    // the serialiser itself (so there is never a second one).
    virtual void setDeclaration(const std::string& version, const std::string& encoding) = 0;
    // A new element, not yet attached; null when the name is not a valid name.
    virtual XmlNode* createElement(const std::string& name) = 0;
    // Appends `child` to `parent`, or to the document itself when `parent` is null (only one
    // element may sit there). False when refused.
    virtual bool appendChild(XmlNode* parent, XmlNode* child) = 0;
    // Replaces the node's content by one text node.
    virtual bool setText(XmlNode* node, const std::string& text) = 0;

    // Loads `text` as a whole document, without network access, DTD loading or entity
    // expansion. False, leaving the document empty, for a text that does not parse, a text over
    // kXmlLoadLimit bytes or one with a document type declaration.
    virtual bool load(std::string_view text) = 0;
    // The document element; null when there is none.
    virtual XmlNode* root() = 0;
    // The first node the XPath expression selects, from `context` (the document when null); null
    // when nothing is selected or the expression is not valid.
    virtual XmlNode* selectNode(const std::string& path, XmlNode* context = nullptr) = 0;
    // The text content of the node; none for a null node.
    virtual std::optional<std::string> textOf(XmlNode* node) = 0;
    // The document as XML text, led by the serialiser's declaration when one was set (and then in
    // its encoding), else in UTF-8 without one.
    virtual std::string serialize() = 0;
};

// A new empty document; null when memory runs out.
std::unique_ptr<XmlDocument> createXmlDocument();

} // namespace port
