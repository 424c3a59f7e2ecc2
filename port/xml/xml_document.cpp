/*
 * Implements XmlDocument on a libxml2 tree, with node handles that are the libxml2 pointers under
 * another type. A new element is owned by mCreated until appendChild passes it to a parent or to
 * the document. clear empties the tree but keeps the document object and the unattached elements,
 * while load and the destructor free them all. The declaration is kept beside the tree and is
 * written into it when serialize runs.
 */
#include "port/xml/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <mutex>
#include <vector>

namespace port {

struct XmlNode {}; // stands for an xmlNode of the document; never instantiated

namespace {

// The result points into `text`, so it is good only while that string lives unchanged, and libxml2
// reads it up to the first zero byte.
const xmlChar* xml(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

xmlNodePtr nodeOf(XmlNode* node) {
    return reinterpret_cast<xmlNodePtr>(node);
}

XmlNode* handleOf(xmlNodePtr node) {
    return reinterpret_cast<XmlNode*>(node);
}

void initialiseOnce() {
    // Documents may be created on several threads, and the parser's global state must be set up
    // once before any of them uses it.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Parsing options: nothing is fetched, no DTD is loaded or checked and entities stay references.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

class LibXmlDocument final : public XmlDocument {
public:
    LibXmlDocument() : mDoc(xmlNewDoc(BAD_CAST "1.0")) {}
    ~LibXmlDocument() override { release(); }

    // The constructor cannot return a failure, so createXmlDocument asks here whether libxml2 gave
    // a document.
    bool valid() const { return mDoc != nullptr; }

    // The xmlDoc itself stays, because unattached elements in mCreated still refer to it and may
    // be appended afterwards.
    void clear() override {
        if (mDoc) {
            for (xmlNodePtr child = mDoc->children; child;) {
                // Read first, since unlinking resets the child's links.
                xmlNodePtr next = child->next;
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                child = next;
            }
        }
        mDeclared = false;
    }

    void setDeclaration(const std::string& version, const std::string& encoding) override {
        mVersion = version;
        mEncoding = encoding;
        mDeclared = true;
    }

    XmlNode* createElement(const std::string& name) override {
        // xmlValidateName returns 0 for a valid name; its second argument of 0 allows no blanks
        // around it.
        if (!mDoc || xmlValidateName(xml(name), 0) != 0)
            return nullptr;
        xmlNodePtr node = xmlNewDocNode(mDoc, nullptr, xml(name), nullptr);
        if (node)
            mCreated.push_back(node);
        return handleOf(node);
    }

    bool appendChild(XmlNode* parent, XmlNode* child) override {
        if (!mDoc || !child)
            return false;
        xmlNodePtr node = nodeOf(child);
        // A root element has the document as its parent, so this refuses it as well as nested
        // nodes.
        if (node->parent)
            return false;
        if (!parent) {
            // xmlDocSetRootElement would unlink an existing root and hand it back, leaving it with
            // no owner.
            if (xmlDocGetRootElement(mDoc))
                return false;
            xmlDocSetRootElement(mDoc, node);
        } else if (!xmlAddChild(nodeOf(parent), node)) {
            return false;
        }
        // The tree owns it now.
        std::erase(mCreated, node);
        return true;
    }

    bool setText(XmlNode* node, const std::string& text) override {
        if (!mDoc || !node)
            return false;
        // Escaped here, so markup characters in the text stay text.
        xmlChar* escaped = xmlEncodeSpecialChars(mDoc, xml(text));
        if (!escaped)
            return false;
        // libxml2 reads entity references in this content, so "a<b&c" goes in as "a&lt;b&amp;c"
        // and is stored as written by the caller. The node's former children are freed, and
        // handles to them end here.
        xmlNodeSetContent(nodeOf(node), escaped);
        xmlFree(escaped);
        return true;
    }

    bool load(std::string_view text) override {
        // Done before any check, so handles from the old tree end even when the new text is
        // refused.
        release();
        // A declaration inside the loaded text is not taken over; serialize writes one only after
        // setDeclaration.
        mDeclared = false;
        // Stands in until a parse succeeds, so a refused load leaves an empty document that can
        // still be built on.
        mDoc = xmlNewDoc(BAD_CAST "1.0");
        // Checked before parsing, which also keeps the size within the int that xmlReadMemory
        // takes.
        if (text.size() > kXmlLoadLimit)
            return false;
        xmlDocPtr parsed =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kParseOptions);
        if (!parsed)
            return false;
        if (parsed->intSubset || parsed->extSubset || !xmlDocGetRootElement(parsed)) {
            xmlFreeDoc(parsed);
            return false;
        }
        xmlFreeDoc(mDoc);
        mDoc = parsed;
        return true;
    }

    XmlNode* root() override { return mDoc ? handleOf(xmlDocGetRootElement(mDoc)) : nullptr; }

    XmlNode* selectNode(const std::string& path, XmlNode* context) override {
        if (!mDoc)
            return nullptr;
        xmlXPathContextPtr xpath = xmlXPathNewContext(mDoc);
        if (!xpath)
            return nullptr;
        // An xmlDoc begins with the same fields as an xmlNode, which lets it serve as the context
        // node.
        xpath->node = context ? nodeOf(context) : reinterpret_cast<xmlNodePtr>(mDoc);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(xml(path), xpath);
        xmlNodePtr first = nullptr;
        // An expression such as count(/root) gives a number, not a node set, and so yields null.
        if (found && found->type == XPATH_NODESET && found->nodesetval && found->nodesetval->nodeNr > 0)
            first = found->nodesetval->nodeTab[0];
        // Frees the result list but not the tree's nodes, so `first` stays valid.
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(xpath);
        return handleOf(first);
    }

    std::optional<std::string> textOf(XmlNode* node) override {
        if (!node)
            return std::nullopt;
        // Joins the text of all descendants into a new buffer: a card holding ids 12 and 13 gives
        // "1213".
        xmlChar* content = xmlNodeGetContent(nodeOf(node));
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    }

    std::string serialize() override {
        if (!mDoc)
            return "";
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!buffer)
            return "";
        if (mDeclared) {
            // The document frees its version string itself, so the new one must be a libxml2 copy.
            xmlFree(const_cast<xmlChar*>(mDoc->version));
            mDoc->version = xmlStrdup(xml(mVersion));
        }
        std::string text;
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, mDeclared ? mEncoding.c_str() : "UTF-8",
                                              mDeclared ? 0 : XML_SAVE_NO_DECL);
        if (save) {
            xmlSaveDoc(save, mDoc);
            // Closing flushes the output, so the buffer is read only after it.
            xmlSaveClose(save);
            // The length is passed because an encoding such as UTF-16 puts zero bytes in the text.
            text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                        static_cast<size_t>(xmlBufferLength(buffer)));
        }
        xmlBufferFree(buffer);
        return text;
    }

private:
    // Unattached nodes go first, because xmlFreeNode looks into the document they were made for.
    // Freeing a node frees its children too, which is why appendChild takes attached ones off the
    // list.
    void release() {
        // Elements made but never attached belong to no tree.
        for (xmlNodePtr node : mCreated) {
            if (!node->parent)
                xmlFreeNode(node);
        }
        mCreated.clear();
        if (mDoc)
            xmlFreeDoc(mDoc);
        mDoc = nullptr;
    }

    xmlDocPtr mDoc = nullptr;
    std::vector<xmlNodePtr> mCreated;
    bool mDeclared = false;
    std::string mVersion, mEncoding;
};

} // namespace

std::unique_ptr<XmlDocument> createXmlDocument() {
    initialiseOnce();
    auto document = std::make_unique<LibXmlDocument>();
    if (!document->valid())
        return nullptr;
    return document;
}

} // namespace port
