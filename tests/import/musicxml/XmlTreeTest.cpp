// The element tree over expat: text arrives whole and unchanged, and the
// parser refuses what could read other files or grow without bound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "import/musicxml/XmlTree.h"
#include "support/TestSupport.h"

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before the path goes back to a caller that reads it. Binary mode keeps the bytes as given, and a
// name used before is overwritten.
std::string WriteText(const CTempFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Opens all the elements before closing them, so depth is the deepest level reached, not a number
// of siblings. 0 gives an empty string.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

} // namespace

TEST(XmlTreeTest, BuildsElementsAttributesAndTextInDocumentOrder)
{
    CMVXmlTree tree;
    const std::string xml = "<a x=\"1\" y=\"caf\xc3\xa9\"><b>C</b><b>D</b><c/>tail</a>";
    ASSERT_TRUE(tree.ParseBytes(xml.data(), xml.size()));
    const CMVXmlElement* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "a");
    // Only the elements b, b and c count as children; the text after them goes to the root's own
    // text.
    EXPECT_EQ(root->childCount, 3);
    EXPECT_EQ(root->firstChild->text, "C");
    EXPECT_EQ(root->firstChild->nextSibling->text, "D");
    EXPECT_EQ(root->firstChild->nextSibling->nextSibling->name, "c");
    EXPECT_EQ(root->firstChild->nextSibling->nextSibling->nextSibling, nullptr);
    EXPECT_EQ(root->text, "tail");
    // The preset value shows whether a lookup wrote to it: a hit replaces it, a miss must leave it
    // alone. Y misses because XML names are case-sensitive.
    std::string value = "untouched";
    EXPECT_TRUE(root->GetAttribute("y", value));
    EXPECT_EQ(value, "caf\xc3\xa9");
    value = "untouched";
    EXPECT_FALSE(root->GetAttribute("Y", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(root->firstAttribute->name, "x");
    ASSERT_NE(root->firstAttribute->next, nullptr);
    EXPECT_EQ(root->firstAttribute->next->name, "y");
    EXPECT_EQ(root->firstAttribute->next->next, nullptr);
}

TEST(XmlTreeTest, ACharacterSplitAcrossTwoBlocksArrivesWhole)
{
    // The two bytes of "é" straddle the first 1024-byte block.
    std::string xml = "<a>";
    // With 1024-byte blocks, 3 bytes of start tag and 1020 x make 1023, so \xc3 is the last byte
    // of the first block and \xa9 the first byte of the second.
    xml += std::string(CMVXmlTree::kBlockSize - xml.size() - 1, 'x');
    xml += "\xc3\xa9</a>";
    ASSERT_EQ(xml[CMVXmlTree::kBlockSize - 1], '\xc3');
    CTempFolder folder;
    // The same document goes in once from memory and once from a file, so both ways of feeding the
    // parser meet the split.
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        CMVXmlTree tree;
        ASSERT_TRUE(fromFile ? tree.Parse(WriteText(folder, "split.xml", xml)) : tree.ParseBytes(xml.data(), xml.size()));
        const std::string_view text = tree.GetRoot()->text;
        // With fewer than two bytes, size() - 2 would wrap and substr would throw, so the test
        // stops here first.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\xc3\xa9");
        // 1020 x and the two bytes of the character make 1022: nothing was dropped or doubled at
        // the block edge.
        EXPECT_EQ(text.size(), CMVXmlTree::kBlockSize - 3 - 1 + 2);
    }
}

TEST(XmlTreeTest, TextsJoinWholeAroundChildrenAndAcrossPieces)
{
    // Each case: the document, then the root's text and the text of every child in order.
    auto repeat = [](const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string xml;
        std::string rootText;
        std::vector<std::string> childTexts;
    };
    // An element's text is its own character data joined in order, without that of its children:
    // x, zzz and tail become xzzztail. Whitespace counts too, so the indented case keeps three
    // line breaks and two indents. The 200000 digits run over many blocks but must still end up as
    // one text.
    const std::vector<Case> cases = {
        {"mixed", "<a>x<b>yy</b>zzz<c a=\"1\">w</c>tail</a>", "xzzztail", {"yy", "w"}},
        // Every entity arrives as its own piece.
        {"pieces", "<a>" + repeat("&amp;", 3000) + "</a>", repeat("&", 3000), {}},
        {"between children", "<a>" + repeat("p<b>c</b>", 1000) + "q</a>", repeat("p", 1000) + "q",
         std::vector<std::string>(1000, "c")},
        {"beyond a block", "<a><b>" + repeat("0123456789", 20000) + "</b>t</a>", "t", {repeat("0123456789", 20000)}},
        {"indented", "<a>\n  <b>1</b>\n  <b>22</b>\n</a>", "\n  \n  \n", {"1", "22"}},
    };
    for (const Case& c : cases) {
        CMVXmlTree tree;
        ASSERT_TRUE(tree.ParseBytes(c.xml.data(), c.xml.size())) << c.name;
        EXPECT_EQ(tree.GetRoot()->text, c.rootText) << c.name;
        std::vector<std::string> children;
        // Walking the sibling links and comparing whole vectors checks the number, the order and
        // the text of the children at once.
        for (const CMVXmlElement* child = tree.GetRoot()->firstChild; child; child = child->nextSibling)
            children.emplace_back(child->text);
        EXPECT_EQ(children, c.childTexts) << c.name;
    }
}

TEST(XmlTreeTest, EntitiesAreResolvedOnceByTheParser)
{
    // The first reference yields an ampersand followed by the plain letters lt; and must stay that
    // way; a second round of decoding would turn it into a less-than sign. The carriage return
    // survives because it is written as a character reference, which line-end normalization does
    // not touch.
    const std::string xml = "<a>&amp;lt; &lt; &#xd; &#233;</a>";
    CMVXmlTree tree;
    ASSERT_TRUE(tree.ParseBytes(xml.data(), xml.size()));
    EXPECT_EQ(tree.GetRoot()->text, "&lt; < \r \xc3\xa9");
}

TEST(XmlTreeTest, NestingIsRefusedBeyondTheLimit)
{
    // The limit is inclusive: kMaxDepth itself parses and one level more does not.
    for (int depth : {CMVXmlTree::kMaxDepth - 1, CMVXmlTree::kMaxDepth, CMVXmlTree::kMaxDepth + 1, 100000}) {
        const std::string xml = Nested(depth);
        CMVXmlTree tree;
        const bool parsed = tree.ParseBytes(xml.data(), xml.size());
        EXPECT_EQ(parsed, depth <= CMVXmlTree::kMaxDepth) << depth;
        if (!parsed) {
            // The message has to speak of nesting, so a refusal for some other reason does not
            // pass.
            EXPECT_NE(tree.GetError().find("nested deeper"), std::string::npos) << tree.GetError();
        }
    }
}

TEST(XmlTreeTest, RefusesFilesThatAreNotWholeXml)
{
    CTempFolder folder;
    // Each text fails for its own reason: no root element, elements still open at the end, no
    // markup, a second root, an encoding name the parser does not know.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut", "<score-partwise><part-list><score-part id=\"P1\">"},
        {"not xml", "MThd\x00\x00\x00\x06"},
        {"two roots", "<a/><b/>"},
        {"bad encoding", "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>"},
    };
    for (const Case& c : cases) {
        CMVXmlTree tree;
        // The name case.xml is reused: each write truncates the file of the case before.
        EXPECT_FALSE(tree.Parse(WriteText(folder, "case.xml", c.text))) << c.name;
        EXPECT_FALSE(tree.GetError().empty()) << c.name;
    }
    CMVXmlTree missing;
    EXPECT_FALSE(missing.Parse(folder.File("missing.xml")));
    EXPECT_EQ(missing.GetError(), "the file cannot be opened");
}

TEST(XmlTreeTest, NoExternalEntityOrDtdIsLoaded)
{
    CTempFolder folder;
    // A real file with a known word, so that loading it by mistake would show in the text.
    const std::string secret = WriteText(folder, "secret.txt", "SECRET");
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret +
                                 "\">]><a>&s;</a>";
    CMVXmlTree tree;
    EXPECT_FALSE(tree.ParseBytes(external.data(), external.size()));
    // A refused document may have no root; npos then stands for "not found".
    EXPECT_EQ(tree.GetRoot() ? tree.GetRoot()->text.find("SECRET") : std::string::npos, std::string::npos);

    // A parameter entity naming a file is not read either; the document still parses.
    const std::string parameter = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret +
                                  "\"> %p;]><a>x</a>";
    CMVXmlTree second;
    // The text is compared only after a successful parse. It must be x alone, with nothing added
    // by the parameter entity.
    if (second.ParseBytes(parameter.data(), parameter.size())) {
        EXPECT_EQ(second.GetRoot()->text, "x");
    }

    // The usual MusicXML document type names a DTD on the network: nothing is fetched.
    const std::string dtd =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE score-partwise PUBLIC "
        "\"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">"
        "<score-partwise version=\"3.1\"/>";
    CMVXmlTree third;
    // A document type that names an outside DTD is no reason to refuse: the parse must succeed
    // without it.
    EXPECT_TRUE(third.ParseBytes(dtd.data(), dtd.size())) << third.GetError();
}

TEST(XmlTreeTest, AnEntityExpansionBombIsRefused)
{
    // Each entity holds ten references to the one before: e0 is 10 characters, e1 100, and e9
    // would be 10 to the power of 10, from a document of less than 600 bytes.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e0 \"0123456789\">";
    for (int i = 1; i < 10; ++i)
        xml += "<!ENTITY e" + std::to_string(i) + " \"" + std::string() +
               [&] {
                   // Called on the spot, so i is the entity being defined and the references name
                   // entity i - 1.
                   std::string refs;
                   for (int k = 0; k < 10; ++k)
                       refs += "&e" + std::to_string(i - 1) + ";";
                   return refs;
               }() +
               "\">";
    xml += "]><a>&e9;</a>";
    CMVXmlTree tree;
    EXPECT_FALSE(tree.ParseBytes(xml.data(), xml.size()));
    EXPECT_FALSE(tree.GetError().empty());
}
