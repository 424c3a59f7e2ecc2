#pragma once

// libxml2 as the independent judge of the engine's XML documents.

#include <string>
#include <vector>

// True when libxml2 reads `bytes` as a well-formed document; otherwise false with its first message in
// `message`.
bool isWellFormedXml(const std::vector<unsigned char>& bytes, std::string* message = nullptr);

// One element of a document built with libxml2: its name, attributes in order, and children.
struct ReferenceElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<ReferenceElement> children;
};

// The document libxml2 writes for `root` (UTF-8, with its own declaration and formatting).
std::vector<unsigned char> writeWithLibxml2(const ReferenceElement& root, bool indent);

// With XML_FUZZ_SEED_DIR set, writes `bytes` there as `name`: the parser fuzz target's seeds are
// documents the tests write. Nothing otherwise.
void keepAsFuzzSeed(const char* name, const std::vector<unsigned char>& bytes);
