/*
 * Uses libxml2 to check documents for well-formedness and to write reference documents from a
 * ReferenceElement tree. The tree is turned into libxml2 nodes recursively, dumped to memory and
 * copied into a vector, so no libxml2 pointer reaches the caller.
 */
#include "engine/core/tests/xml_reference.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>

namespace {

const xmlChar* asXml(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

xmlNodePtr buildNode(const ReferenceElement& element) {
    xmlNodePtr node = xmlNewNode(nullptr, asXml(element.name));
    // Properties are added in vector order, which is the order they are written in.
    for (const auto& [name, value] : element.attributes)
        xmlNewProp(node, asXml(name), asXml(value));
    // xmlAddChild hands the child to its parent, so freeing the document later frees the whole
    // tree.
    for (const ReferenceElement& child : element.children)
        xmlAddChild(node, buildNode(child));
    return node;
}

} // namespace

bool isWellFormedXml(const std::vector<unsigned char>& bytes, std::string* message) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return false;
    xmlDocPtr doc = xmlCtxtReadMemory(
        context, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), "engine.xml",
        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool ok = doc != nullptr && context->wellFormed;
    // The message belongs to the context, so it is copied before xmlFreeParserCtxt.
    const std::string error = context->lastError.message ? context->lastError.message : "";
    // Freeing the context does not free the document it produced.
    if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    if (message)
        *message = error;
    return ok;
}

std::vector<unsigned char> writeWithLibxml2(const ReferenceElement& root, bool indent) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlDocSetRootElement(doc, buildNode(root));
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", indent ? 1 : 0);
    // Copied because `text` is libxml2's buffer and must go back through xmlFree.
    std::vector<unsigned char> bytes(text, text + size);
    xmlFree(text);
    xmlFreeDoc(doc);
    return bytes;
}

void keepAsFuzzSeed(const char* name, const std::vector<unsigned char>& bytes) {
    const char* folder = std::getenv("XML_FUZZ_SEED_DIR");
    if (!folder || !*folder)
        return;
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
