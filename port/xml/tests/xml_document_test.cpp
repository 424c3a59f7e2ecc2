/*
 * Checks the XML document through its public interface: a tree built by hand and read back from
 * its own output, nodes found by path, and texts that load must refuse. Nodes are bare pointers
 * owned by their document, so each test keeps the document alive while it uses them.
 */
#include "port/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlDocument, BuildsElementsWithTextUnderOneDeclaration) {
    auto doc = port::createXmlDocument();
    ASSERT_TRUE(doc);
    doc->setDeclaration("1.0", "UTF-8");
    port::XmlNode* root = doc->createElement("root");
    ASSERT_TRUE(doc->appendChild(nullptr, root));
    port::XmlNode* item = doc->createElement("item");
    ASSERT_TRUE(doc->setText(item, "a<b&c"));
    ASSERT_TRUE(doc->appendChild(root, item));
    // The document already has its one root. The refused element stays unattached and is freed
    // with the document.
    EXPECT_FALSE(doc->appendChild(nullptr, doc->createElement("second")));
    EXPECT_EQ(doc->createElement("not a name"), nullptr);

    const std::string text = doc->serialize();
    // rfind with position 0 matches at the very start or not at all; the next search begins at 1
    // to find a second declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_EQ(text.find("<?xml", 1), std::string::npos) << text;
    EXPECT_NE(text.find("<root><item>a&lt;b&amp;c</item></root>"), std::string::npos) << text;

    // What it wrote reads back.
    auto reread = port::createXmlDocument();
    ASSERT_TRUE(reread->load(text));
    EXPECT_EQ(reread->textOf(reread->selectNode("/root/item")), "a<b&c");
}

TEST(XmlDocument, SelectsByPathAndChildFromANode) {
    auto doc = port::createXmlDocument();
    ASSERT_TRUE(doc->load("<root><card><id>12</id><id>13</id></card><x/></root>"));
    port::XmlNode* card = doc->selectNode("/root/card");
    ASSERT_NE(card, nullptr);
    // A path without a leading slash starts at the context node; of the two matches, the first is
    // returned.
    EXPECT_EQ(doc->textOf(doc->selectNode("id", card)), "12");
    EXPECT_EQ(doc->selectNode("missing", card), nullptr);
    EXPECT_EQ(doc->selectNode("/root/nothing"), nullptr);
    EXPECT_EQ(doc->selectNode("///bad[["), nullptr);
    EXPECT_EQ(doc->textOf(nullptr), std::nullopt);
    EXPECT_NE(doc->root(), nullptr);

    // An element made before a clear lives on and goes into the new tree.
    port::XmlNode* kept = doc->createElement("kept");
    doc->clear();
    EXPECT_EQ(doc->root(), nullptr);
    ASSERT_TRUE(doc->appendChild(nullptr, kept));
    // It already sits in the tree, and a node can be attached once.
    EXPECT_FALSE(doc->appendChild(nullptr, kept));
    EXPECT_NE(doc->serialize().find("<kept/>"), std::string::npos);
    doc->clear();
    EXPECT_EQ(doc->serialize().find("<root"), std::string::npos);
}

TEST(XmlDocument, RefusedTextsLeaveTheDocumentEmpty) {
    const std::string entityBomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><root>&b;</root>";
    const std::string external = "<!DOCTYPE root SYSTEM \"http://127.0.0.1:1/x.dtd\"><root/>";
    // The tags add 13 bytes to a body that already fills the limit.
    const std::string huge = "<root>" + std::string(port::kXmlLoadLimit, 'a') + "</root>";
    // The first two carry a document type declaration; the third is too long.
    const std::string* cases[] = {&entityBomb, &external, &huge};
    for (const std::string* text : cases) {
        auto doc = port::createXmlDocument();
        // Loaded first, so the null root below shows that a refused load also drops the earlier
        // tree.
        ASSERT_TRUE(doc->load("<root/>"));
        EXPECT_FALSE(doc->load(*text)) << text->substr(0, 60);
        EXPECT_EQ(doc->root(), nullptr);
    }
    auto doc = port::createXmlDocument();
    for (const char* bad : {"", "not xml", "<root>", "<a></b>"})
        EXPECT_FALSE(doc->load(bad)) << bad;
    // Just within the bound parses.
    const std::string largest = "<r>" + std::string(port::kXmlLoadLimit - 7, 'a') + "</r>";
    ASSERT_EQ(largest.size(), port::kXmlLoadLimit);
    EXPECT_TRUE(doc->load(largest));
}

} // namespace
