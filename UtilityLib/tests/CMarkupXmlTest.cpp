// The XML document: parsing and its errors, navigation, in-place edits that
// keep every untouched byte, nodes, files and the Base64 helpers.
#include "CCharacterConversion.h"
#include "CMarkupXml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The configuration file as the installer ships it.
const fs::path kShippedConfig =
    fs::path(JOV_INSTALL_PAYLOAD_DIR) / "JOVCConfig.fig";
const fs::path kShippedSettings =
    fs::path(JOV_INSTALL_PAYLOAD_DIR) / "JOVCSettings.fig";

// A file that cannot be opened gives an empty string instead of an error, so the tests that read
// shipped files assert that the result is not empty before they use it.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary: it is flushed and closed at the end of this statement, so the bytes
// are on disk before the caller goes on to load the file.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }

// Everything navigation can see of a document: names, offsets, attributes
// and data of every element, in document order.
void DumpLevel(CMarkupXml& x, std::wostringstream& out) {
    // FindElem without a name steps to the next sibling. IntoElem leaves no main position inside
    // the element, so the recursive call starts at the first child, and OutOfElem makes the parent
    // the main position again, so this loop goes on behind it. Leaving out either step would skip
    // or repeat elements.
    while (x.FindElem()) {
        int start = 0;
        int end = 0;
        x.GetOffsets(start, end);
        out << x.GetTagName() << L"@" << start << L"-" << end << L"[";
        // GetAttribName answers an empty name past the last attribute, which ends the loop.
        for (int n = 0; !x.GetAttribName(n).empty(); ++n)
            out << x.GetAttribName(n) << L"=" << x.GetAttrib(x.GetAttribName(n)) << L";";
        out << L"]'" << x.GetData() << L"'{";
        x.IntoElem();
        DumpLevel(x, out);
        x.OutOfElem();
        out << L"}";
    }
}

// The walk runs on a copy, so the position of the caller's document does not move. A copy takes
// the positions along, hence the ResetPos before the walk starts. The element <r a='1'/> comes out
// as its name and offsets followed by [a=1;]''{}.
std::wstring Dump(const CMarkupXml& doc) {
    CMarkupXml x(doc);
    x.ResetPos();
    std::wostringstream out;
    DumpLevel(x, out);
    return out.str();
}

// The index of an edited document must be the one a fresh parse of its text
// gives.
void ExpectIndexMatchesText(const CMarkupXml& edited) {
    // The offsets are part of the dump, so an edit that moves text without moving the stored
    // offsets of the elements behind it shows up even when names and data still agree. The
    // assertion on the parse leaves only this helper; a caller that must stop as well has to check
    // HasFailure itself.
    CMarkupXml fresh;
    ASSERT_TRUE(fresh.SetDoc(edited.GetDoc())) << CCharacterConversion::GetUtf8FromeUnicode(fresh.GetError());
    EXPECT_EQ(Dump(fresh), Dump(edited));
}

// Gives each test a new folder of its own, so tests may run side by side and can list the folder
// to see exactly which files they produced.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/jov-markup-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    // Runs after a failed test too. remove_all deletes a symbolic link itself and does not follow
    // it, so a test may leave links in the folder.
    void TearDown() override { fs::remove_all(dir_); }
    std::wstring P(const std::string& name) const { return W((dir_ / name).string()); }
    fs::path dir_;
};

// ---- parsing -----------------------------------------------------------------

TEST(MarkupParse, ShippedConfigFileParsesAndKeepsItsLayout) {
    // The version and the port below are those of the shipped file: whoever changes them in the
    // installer's payload has to change them here too. The comparison with GetDoc covers the whole
    // text, including whatever follows the root element.
    const std::string bytes = ReadBytes(kShippedConfig);
    ASSERT_FALSE(bytes.empty()) << kShippedConfig;
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(bytes.data(), bytes.size()));
    EXPECT_TRUE(x.IsWellFormed());
    EXPECT_EQ(W(bytes), x.GetDoc());
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/Version"));
    EXPECT_EQ(L"1.1.0", x.GetAttrib(L"Value"));
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/LogServerAddr"));
    EXPECT_EQ(L"5000", x.GetAttrib(L"Port"));
}

// One malformed text with the exact message it must give. The name becomes the suffix of the
// test's name, so it has to be unique among the cases and made of letters, digits and underscores.
struct BadDoc {
    const char* name;
    const wchar_t* doc;
    const wchar_t* error;
};

class MarkupMalformed : public ::testing::TestWithParam<BadDoc> {};

// A failed parse keeps the text and the message but no index. Without an index there is nothing to
// find and no parent to add to, so both calls at the end must be refused.
TEST_P(MarkupMalformed, FailsWithItsMessageAndIndexesNothing) {
    CMarkupXml x;
    EXPECT_FALSE(x.SetDoc(GetParam().doc));
    EXPECT_EQ(GetParam().error, x.GetError());
    EXPECT_FALSE(x.IsWellFormed());
    EXPECT_EQ(GetParam().doc, x.GetDoc());  // the text is kept
    EXPECT_FALSE(x.FindElem());
    EXPECT_FALSE(x.AddChildElem(L"x"));
}

// Where several elements are open, the message names the innermost one: in <a><b></a></b> the tag
// </a> arrives while b is open, so b is reported. In <a><b/> the inner element closes itself,
// which leaves a. In <a b="1> the open quote swallows the ">", so the start tag has no end, and in
// the open comment the <a/> is comment text and not an element.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupMalformed,
    ::testing::Values(BadDoc{"NoElement", L"just text", L"Element tag not found"},
                      BadDoc{"OnlyDeclaration", L"<?xml version=\"1.0\"?>\r\n", L"Element tag not found"},
                      BadDoc{"LoneLt", L"<", L"Abrupt end within tag"},
                      BadDoc{"QuotedTag", L"<\"a\"/>", L"Tag starts with quote"},
                      BadDoc{"OpenComment", L"<!-- never closed <a/>", L"Invalid node"},
                      BadDoc{"OpenDeclaration", L"<?xml version=\"1.0\"", L"Invalid node"},
                      BadDoc{"OpenStartTag", L"<a b=\"1\"", L"End of tag not found"},
                      BadDoc{"QuoteNeverClosed", L"<a b=\"1>", L"End of tag not found"},
                      BadDoc{"NoEndTag", L"<a><b/>", L"End tag of a element not found"},
                      BadDoc{"InnerNoEndTag", L"<a><b>", L"End tag of b element not found"},
                      BadDoc{"WrongEndTag", L"<a></b>", L"End tag does not correspond to a"},
                      BadDoc{"CrossedTags", L"<a><b></a></b>", L"End tag does not correspond to b"},
                      BadDoc{"CaseDiffers", L"<VYLSystem></vylsystem>", L"End tag does not correspond to VYLSystem"},
                      BadDoc{"EndTagCut", L"<a></a", L"End tag not completed for element a"},
                      BadDoc{"EndTagFirst", L"</a>", L"End tag found before any element"}),
    [](const ::testing::TestParamInfo<BadDoc>& info) { return std::string(info.param.name); });

TEST(MarkupParse, EveryTruncationOfTheShippedFileFailsCleanly) {
    const std::string bytes = ReadBytes(kShippedConfig);
    ASSERT_FALSE(bytes.empty());
    // This holds as long as nothing with a ">" follows the root in the shipped file; a comment
    // after the root would move the boundary and break the expectation below.
    const size_t rootEnd = bytes.rfind('>') + 1;  // the ">" of "</VYLSystem>"
    // n is the length of the prefix, so the complete file is not among the cases. A prefix parses
    // from the moment the root's end tag is complete, because the trailing whitespace is not
    // needed. With rootEnd 500, for example, 499 bytes must fail and 500 must parse.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMarkupXml x;
        const bool parsed = x.SetDoc(bytes.data(), n);
        EXPECT_EQ(n >= rootEnd, parsed) << "prefix of " << n << " bytes";
        if (!parsed) {
            // The empty text is the one failure without a message; every longer prefix that fails
            // has to say why.
            EXPECT_EQ(n == 0, x.GetError().empty()) << n;
            EXPECT_FALSE(x.FindElem(L"/VYLSystem/Version")) << n;
        }
    }
}

// The second element stays in the text but is unreachable: stepping on from a finds nothing, and
// neither does a search by name from the start.
TEST(MarkupParse, OnlyTheFirstTopLevelElementIsIndexed) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<a/><b/>"));
    EXPECT_TRUE(x.FindElem(L"a"));
    EXPECT_FALSE(x.FindElem());
    x.ResetPos();
    EXPECT_FALSE(x.FindElem(L"b"));
    EXPECT_EQ(L"<a/><b/>", x.GetDoc());
}

TEST(MarkupParse, NodesBeforeTheRootAndAByteOrderMarkAreSkipped) {
    // Nearly every part holds a character that would end it too early in a naive scan: the ">" in
    // the quoted entity value and before the "]" of the DOCTYPE, the tag inside the comment, the
    // ">" in the value of b and the markup in the CDATA section. The attributes also cover single
    // quotes and blanks around the equals sign.
    const std::string bytes =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ENTITY e \"x>y\">]>\r\n<!-- c <x> -->\r\n"
        "<r a='1' b = \"x>y\"><![CDATA[<not/>]]></r>";
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(bytes.data(), bytes.size())) << CCharacterConversion::GetUtf8FromeUnicode(x.GetError());
    ASSERT_TRUE(x.FindElem(L"r"));
    EXPECT_EQ(L"1", x.GetAttrib(L"a"));
    EXPECT_EQ(L"x>y", x.GetAttrib(L"b"));
    EXPECT_EQ(L"<not/>", x.GetData());
}

TEST(MarkupParse, DeepNestingDoesNotExhaustTheStack) {
    // A parser that called itself for each level would run out of stack at this depth. DumpLevel
    // does call itself, so ExpectIndexMatchesText must not be used on this document.
    const int depth = 200000;
    std::wstring doc;
    for (int i = 0; i < depth; ++i) doc += L"<e>";
    for (int i = 0; i < depth; ++i) doc += L"</e>";
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(doc));
    // Cuts the last ">", which belongs to the outermost element: the other 199999 are closed by
    // then, and the failure comes at the very end of the text.
    doc.resize(doc.size() - 1);
    EXPECT_FALSE(x.SetDoc(doc));
    EXPECT_EQ(L"End tag not completed for element e", x.GetError());
}

// ---- navigation --------------------------------------------------------------

const wchar_t* const kConfig =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n\t<Version Value=\"1.1.0\" />\r\n"
    L"\t<Language Value=\"English\" />\r\n\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\r\n"
    L"\t<Group><Version Value=\"inner\"/><Item n='1'/><Item n='2'/></Group>\r\n</VYLSystem>\r\n";

// The document has a Version under the root and another inside Group, so each search shows which
// level it looked at. The second rooted search starts while the position is inside Group and must
// still find the outer Version, with the value 1.1.0 and not "inner".
TEST(MarkupNavigate, RootedPathFindsFromAnyPositionBareNameOnlyAtItsLevel) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(kConfig));
    EXPECT_FALSE(x.FindElem(L"Version"));  // top level holds only the root
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/Group/Item"));
    EXPECT_EQ(L"1", x.GetAttrib(L"n"));
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/Version"));
    EXPECT_EQ(L"1.1.0", x.GetAttrib(L"Value"));
    // Going out makes the parent the main position and keeps the element just left as the child
    // position, which is why GetChildTagName answers Version.
    ASSERT_TRUE(x.OutOfElem());
    EXPECT_EQ(L"VYLSystem", x.GetTagName());
    EXPECT_EQ(L"Version", x.GetChildTagName());
    EXPECT_FALSE(x.FindElem(L"/Other/Version"));
    EXPECT_EQ(L"VYLSystem", x.GetTagName());  // unchanged on failure
}

// A bare name is searched from behind the main position to the end of the level, without wrapping
// round to the start. ResetMainPos stays at the same level but makes the next search begin at its
// first element again.
TEST(MarkupNavigate, SiblingSearchGoesOnAfterTheMainPosition) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(kConfig));
    ASSERT_TRUE(x.FindElem(L"VYLSystem"));
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.FindElem(L"LogServerAddr"));
    EXPECT_FALSE(x.FindElem(L"Version"));  // it stands before
    EXPECT_EQ(L"LogServerAddr", x.GetTagName());
    EXPECT_TRUE(x.FindElem(L"*"));
    EXPECT_EQ(L"Group", x.GetTagName());
    x.ResetMainPos();
    EXPECT_TRUE(x.FindElem(L"Group/Item"));  // down through a match
    EXPECT_EQ(L"1", x.GetAttrib(L"n"));
    // The last search moved down into Group and stopped at its first Item, so this one looks among
    // the siblings there and reaches the second. What follows the name in the path does not make
    // the search fail.
    EXPECT_TRUE(x.FindElem(L"Item[2] ignored"));
    EXPECT_EQ(L"2", x.GetAttrib(L"n"));
}

TEST(MarkupNavigate, ChildPositionAndSavedPositions) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(kConfig));
    ASSERT_TRUE(x.FindChildElem(L"Language"));  // finds the root first
    EXPECT_EQ(L"VYLSystem", x.GetTagName());
    EXPECT_EQ(L"English", x.GetChildAttrib(L"Value"));
    EXPECT_EQ(L"fallback", x.GetChildAttrib(L"Missing", L"fallback"));
    ASSERT_TRUE(x.SavePos(L"lang"));
    // Version stands before Language, and the child search also goes forward only. The failure
    // must leave the child position on Language.
    EXPECT_FALSE(x.FindChildElem(L"Version"));
    EXPECT_EQ(L"Language", x.GetChildTagName());
    x.ResetPos();
    ASSERT_TRUE(x.RestorePos(L"lang"));
    EXPECT_EQ(L"Language", x.GetChildTagName());
    EXPECT_FALSE(x.RestorePos(L"unknown"));
    EXPECT_FALSE(x.SavePos(nullptr));
    // Going in turns the child position, Language, into the main position, so the removal takes
    // exactly the element that the saved position "lang" points at.
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.RemoveElem());
    EXPECT_FALSE(x.RestorePos(L"lang"));  // its element is gone

    CMarkupXml copy(x);  // positions go along, saved positions do not
    EXPECT_EQ(x.GetTagName(), copy.GetTagName());
    ASSERT_TRUE(x.SavePos(L"here"));
    CMarkupXml assigned;
    assigned = x;
    EXPECT_FALSE(assigned.RestorePos(L"here"));
    EXPECT_EQ(x.GetDoc(), assigned.GetDoc());
}

// ---- editing -----------------------------------------------------------------

TEST(MarkupEdit, SetAttribChangesOnlyTheValueBetweenItsQuotes) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(kConfig));
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/Language"));
    ASSERT_TRUE(x.SetAttrib(L"Value", L"Deutsch"));
    // The expectation is built from the original text by the same replacement, so a change to any
    // other character fails the comparison. "Deutsch" is as long as "English" and moves nothing;
    // turning 1 into 42 makes the text one character longer, so the offsets behind it have to
    // follow.
    std::wstring expected = kConfig;
    expected.replace(expected.find(L"English"), 7, L"Deutsch");
    EXPECT_EQ(expected, x.GetDoc());
    ASSERT_TRUE(x.FindElem(L"/VYLSystem/Group/Item"));
    ASSERT_TRUE(x.SetAttrib(L"n", 42));  // single quotes stay
    expected.replace(expected.find(L"n='1'"), 5, L"n='42'");
    EXPECT_EQ(expected, x.GetDoc());
    ExpectIndexMatchesText(x);
}

TEST(MarkupEdit, NewAttributesAndRemovedOnes) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r><a/><b x=\"1\">t</b></r>"));
    ASSERT_TRUE(x.FindChildElem(L"a"));
    // In an empty element the new attribute goes in front of the slash, in a start tag in front of
    // the ">", each with one blank before it. Removing x further down takes one blank along, so <b
    // x="1" y="2"> becomes <b y="2"> without a gap.
    ASSERT_TRUE(x.SetChildAttrib(L"Value", L"v"));
    ASSERT_TRUE(x.FindChildElem(L"b"));
    ASSERT_TRUE(x.SetChildAttrib(L"y", L"2"));
    EXPECT_EQ(L"<r><a Value=\"v\"/><b x=\"1\" y=\"2\">t</b></r>", x.GetDoc());
    EXPECT_TRUE(x.RemoveChildAttrib(L"x"));
    EXPECT_FALSE(x.RemoveChildAttrib(L"x"));
    EXPECT_EQ(L"<r><a Value=\"v\"/><b y=\"2\">t</b></r>", x.GetDoc());
    EXPECT_FALSE(x.SetChildAttrib(L"bad name", L"1"));
    EXPECT_FALSE(x.SetChildAttrib(L"", L"1"));
    // The comma expression first makes b the main position, because GetAttribName reads the main
    // element and not the child.
    EXPECT_EQ(L"y", (x.IntoElem(), x.GetAttribName(0)));
    EXPECT_EQ(L"", x.GetAttribName(1));
    ExpectIndexMatchesText(x);
}

TEST_F(TempFolder, SpecialCharactersSurviveSaveAndLoadEscapedAndInUtf8) {
    // Holds the five characters XML reserves and letters that take two, three and four bytes in
    // UTF-8. The file is checked as bytes first, because loading it again alone would not show an
    // escape left out or a wrong encoding that both directions share.
    const std::wstring value = L"a<b & \"c\" 'd' > \u00e9\u4e2d\U0001F600";
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r><e/></r>"));
    ASSERT_TRUE(x.FindElem(L"/r/e"));
    ASSERT_TRUE(x.SetAttrib(L"Value", value));
    ASSERT_TRUE(x.SetData(value));
    ASSERT_TRUE(x.Save(P("v.xml")));
    const std::string bytes = ReadBytes(dir_ / "v.xml");
    EXPECT_THAT(bytes, HasSubstr("Value=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt; "
                                 "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""));
    // In data the quotes stay as they are; they are escaped only in attribute values, where they
    // could end the value.
    EXPECT_THAT(bytes, HasSubstr(">a&lt;b &amp; \"c\" 'd' &gt; \xC3\xA9"));
    EXPECT_EQ(std::string::npos, bytes.find("\xEF\xBB\xBF"));  // no byte-order mark

    CMarkupXml y;
    ASSERT_TRUE(y.Load(P("v.xml")));
    ASSERT_TRUE(y.FindElem(L"/r/e"));
    EXPECT_EQ(value, y.GetAttrib(L"Value"));
    EXPECT_EQ(value, y.GetData());
}

TEST(MarkupEdit, UnknownEntitiesStayAsWritten) {
    CMarkupXml x;
    // Decoding goes over the text once: &amp;lt; gives &lt; and is not decoded again to "<".
    // Numeric references, unknown names and a lone ampersand are passed through unchanged.
    ASSERT_TRUE(x.SetDoc(L"<r a=\"&amp;lt; &#233; &bogus; &\">&lt;&unknown;&amp;amp;</r>"));
    ASSERT_TRUE(x.FindElem());
    EXPECT_EQ(L"&lt; &#233; &bogus; &", x.GetAttrib(L"a"));
    EXPECT_EQ(L"<&unknown;&amp;", x.GetData());
}

TEST(MarkupEdit, FirstRootGoesAtTheEndAndASecondIsRefused) {
    // A document that was never set is not well formed, yet it accepts a root. The element gets a
    // line break of its own, and from then on both adding and inserting beside it are refused,
    // since a document has one root.
    CMarkupXml x;
    EXPECT_FALSE(x.IsWellFormed());
    ASSERT_TRUE(x.AddElem(L"root"));
    EXPECT_EQ(L"<root/>\r\n", x.GetDoc());
    EXPECT_FALSE(x.AddElem(L"second"));
    EXPECT_FALSE(x.InsertElem(L"second"));
    EXPECT_EQ(L"<root/>\r\n", x.GetDoc());

    CMarkupXml declared;
    // SetDoc fails here because there is no element yet, so its result is not asserted. Text that
    // merely lacks a root may still be given one, unlike the text further down whose tags do not
    // match.
    declared.SetDoc(L"<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n");
    ASSERT_TRUE(declared.AddElem(L"root", L"a&b"));
    EXPECT_EQ(L"<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<root>a&amp;b</root>\r\n", declared.GetDoc());
    EXPECT_TRUE(declared.IsWellFormed());

    CMarkupXml marked;
    marked.SetDoc(L"\uFEFF");
    ASSERT_TRUE(marked.AddElem(L"root"));
    EXPECT_EQ(L"\uFEFF<root/>\r\n", marked.GetDoc());

    CMarkupXml garbage;
    garbage.SetDoc(L"<a><b></a>");  // failed parse: the text stays, nothing may be added to it
    EXPECT_FALSE(garbage.AddElem(L"root"));
    EXPECT_EQ(L"<a><b></a>", garbage.GetDoc());
}

TEST(MarkupEdit, ChildOfAnEmptyElementOpensItOnItsOwnLines) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r>\r\n\t<a x=\"1\"/>\r\n</r>"));
    ASSERT_TRUE(x.FindElem(L"/r/a"));
    // The empty-element tag is split into a start and an end tag, and the child gets a line
    // between them without indentation. The second child finds the content already ending in a
    // line break, so it adds just its own.
    ASSERT_TRUE(x.AddChildElem(L"b", L"text"));
    EXPECT_EQ(L"<r>\r\n\t<a x=\"1\">\r\n<b>text</b>\r\n</a>\r\n</r>", x.GetDoc());
    EXPECT_EQ(L"b", x.GetChildTagName());
    EXPECT_EQ(L"text", x.GetChildData());
    ASSERT_TRUE(x.AddChildElem(L"c"));
    EXPECT_EQ(L"<r>\r\n\t<a x=\"1\">\r\n<b>text</b>\r\n<c/>\r\n</a>\r\n</r>", x.GetDoc());
    ExpectIndexMatchesText(x);
}

TEST(MarkupEdit, AddAndInsertPlaceElementsOnLinesOfTheirOwn) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r>\r\n\t<a/>\r\n\t<c/>\r\n</r>\r\n"));
    ASSERT_TRUE(x.FindElem(L"/r/a"));
    // The new element goes directly in front of the next tag, behind the whitespace that was
    // there. It therefore takes over the tab of c, and c starts its line without one. The
    // insertions below follow the same pattern, which explains the uneven indentation in the
    // expected texts.
    ASSERT_TRUE(x.AddElem(L"b"));  // after a: before the next tag
    EXPECT_EQ(L"<r>\r\n\t<a/>\r\n\t<b/>\r\n<c/>\r\n</r>\r\n", x.GetDoc());
    ASSERT_TRUE(x.InsertElem(L"first"));  // before b
    EXPECT_EQ(L"first", x.GetTagName());
    x.ResetMainPos();
    ASSERT_TRUE(x.AddElem(L"last"));  // no main position: end of the parent's content
    EXPECT_EQ(L"<r>\r\n\t<a/>\r\n\t<first/>\r\n<b/>\r\n<c/>\r\n<last/>\r\n</r>\r\n", x.GetDoc());
    x.ResetMainPos();
    ASSERT_TRUE(x.InsertElem(L"zero"));
    EXPECT_EQ(L"<r>\r\n\t<zero/>\r\n<a/>\r\n\t<first/>\r\n<b/>\r\n<c/>\r\n<last/>\r\n</r>\r\n", x.GetDoc());
    ASSERT_TRUE(x.OutOfElem());
    ASSERT_TRUE(x.InsertChildElem(L"child0"));  // no child position: start of the content
    EXPECT_EQ(L"<r>\r\n\t<child0/>\r\n<zero/>\r\n<a/>\r\n\t<first/>\r\n<b/>\r\n<c/>\r\n<last/>\r\n</r>\r\n",
              x.GetDoc());
    ExpectIndexMatchesText(x);

    // The order of the elements is the order in the index.
    x.ResetPos();
    // The order is also spelled out by hand because ExpectIndexMatchesText compares two walks made
    // by the same navigation code and would miss a mistake common to both.
    x.FindElem();
    x.IntoElem();
    std::wstring order;
    while (x.FindElem()) order += x.GetTagName() + L",";
    EXPECT_EQ(L"child0,zero,a,first,b,c,last,", order);
}

TEST(MarkupEdit, BadNamesAreRefusedAndLeaveTheDocument) {
    // Covers the empty name, blanks, the characters that paths and markup use, and a leading
    // digit. Accepting one of them would write a tag that could not be parsed or found again. Each
    // name gets a fresh document, so one result cannot influence the next.
    for (const wchar_t* name : {L"", L"a b", L"a/b", L"*", L"<x", L"1st", L"a\"", L"x=y"}) {
        CMarkupXml x;
        ASSERT_TRUE(x.SetDoc(L"<r/>"));
        ASSERT_TRUE(x.FindElem());
        EXPECT_FALSE(x.AddChildElem(name)) << CCharacterConversion::GetUtf8FromeUnicode(name);
        EXPECT_FALSE(x.SetAttrib(name, L"v"));
        EXPECT_FALSE(x.AddNode(CMarkupXml::NodeElement, name));
        EXPECT_EQ(L"<r/>", x.GetDoc());
    }
}

TEST(MarkupEdit, DataOfLeavesAndOfElementsWithChildren) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r><p><c/></p><leaf>old</leaf><e/><cd> <![CDATA[a<b]]></cd></r>"));
    ASSERT_TRUE(x.FindElem(L"/r/p"));
    // An element with children has no data of its own, and setting it is refused because that
    // would overwrite the children.
    EXPECT_EQ(L"", x.GetData());
    EXPECT_FALSE(x.SetData(L"x"));
    ASSERT_TRUE(x.FindElem(L"cd"));
    // The blank in front of the CDATA section is not part of the data.
    EXPECT_EQ(L"a<b", x.GetData());
    // FindSetData leaves the main position on leaf, so the bare search for e that follows finds
    // the next sibling. Had the position stayed on cd, which stands behind e, that search would
    // fail.
    ASSERT_TRUE(x.FindSetData(L"/r/leaf", L"new <&>"));
    ASSERT_TRUE(x.FindElem(L"e"));
    ASSERT_TRUE(x.SetData(L"in]]>side", true));  // cannot be CDATA: escaped instead
    ASSERT_TRUE(x.FindElem(L"/r/p"));
    EXPECT_FALSE(x.SetChildData(L"no child position"));
    ASSERT_TRUE(x.FindChildElem(L"c"));
    ASSERT_TRUE(x.SetChildData(L"ok", true));
    EXPECT_EQ(L"<r><p><c><![CDATA[ok]]></c></p><leaf>new &lt;&amp;&gt;</leaf><e>in]]&gt;side</e>"
              L"<cd> <![CDATA[a<b]]></cd></r>",
              x.GetDoc());
    EXPECT_EQ(L"ok", x.GetChildData());
    EXPECT_EQ(L"new <&>", x.FindGetData(L"/r/leaf"));
    ExpectIndexMatchesText(x);
}

TEST(MarkupEdit, RemoveTakesTheFollowingWhitespaceAndStepsBack) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r>\r\n\t<a/>\r\n\t<b><x/></b>\r\n\t<c/>\r\n</r>"));
    ASSERT_TRUE(x.FindElem(L"/r/b"));
    // Removing b also takes the line break and tab behind it, so c moves to exactly where b stood
    // and keeps the indentation that was in front of b. Without this, each removal would leave an
    // empty line.
    ASSERT_TRUE(x.RemoveElem());
    EXPECT_EQ(L"<r>\r\n\t<a/>\r\n\t<c/>\r\n</r>", x.GetDoc());
    EXPECT_EQ(L"a", x.GetTagName());  // the previous sibling
    ASSERT_TRUE(x.RemoveElem());
    EXPECT_EQ(L"", x.GetTagName());  // no previous sibling: no main position
    EXPECT_FALSE(x.RemoveElem());
    // With no main position, the search starts at the first element of the level, which is now c.
    EXPECT_TRUE(x.FindElem());
    EXPECT_EQ(L"c", x.GetTagName());
    ASSERT_TRUE(x.OutOfElem());
    EXPECT_EQ(L"c", x.GetChildTagName());
    ASSERT_TRUE(x.RemoveChildElem());
    EXPECT_FALSE(x.RemoveChildElem());
    EXPECT_EQ(L"<r>\r\n\t</r>", x.GetDoc());
    ExpectIndexMatchesText(x);
}

TEST(MarkupEdit, SubDocumentsInAndOut) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r>\r\n<a k=\"1\"><b/></a>  \r\n<z/></r>"));
    ASSERT_TRUE(x.FindChildElem(L"a"));
    // The sub-document reaches up to the next tag, so the blanks and the line break behind </a>
    // belong to it.
    EXPECT_EQ(L"<a k=\"1\"><b/></a>  \r\n", x.GetChildSubDoc());
    const std::wstring before = x.GetDoc();
    // A text that does not parse, or none at all, is refused before anything is inserted, as the
    // comparison with the earlier text shows.
    EXPECT_FALSE(x.AddChildSubDoc(L"<broken>"));
    EXPECT_FALSE(x.AddChildSubDoc(nullptr));
    EXPECT_EQ(before, x.GetDoc());
    // Just the root element of the inserted text is taken; its declaration would not be allowed in
    // the middle of a document. The new element becomes the child position, so the insertion that
    // follows lands in front of n and behind a.
    ASSERT_TRUE(x.AddChildSubDoc(L"<?xml version=\"1.0\"?><n><m v='2'/></n>"));
    EXPECT_EQ(L"n", x.GetChildTagName());
    ASSERT_TRUE(x.InsertChildSubDoc(L"<first/>"));
    EXPECT_EQ(L"<r>\r\n<a k=\"1\"><b/></a>  \r\n<first/>\r\n<n><m v='2'/></n>\r\n<z/></r>", x.GetDoc());
    ASSERT_TRUE(x.FindElem(L"/r/n/m"));
    EXPECT_EQ(L"2", x.GetAttrib(L"v"));
    ExpectIndexMatchesText(x);
}

TEST(MarkupEdit, LongEditSequenceKeepsTheIndexRight) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(kConfig));
    // Each round makes edits that lengthen and shorten the text at different places, so a small
    // error in the offsets would add up. The version value grows to six characters and drops to
    // none every seventh round, and n grows from one digit to five. Group starts with 2 items,
    // gains 30 and loses 10, so it ends with 22.
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(x.FindElem(L"/VYLSystem/Group"));
        ASSERT_TRUE(x.AddChildElem(L"Item", std::to_wstring(round)));
        ASSERT_TRUE(x.SetChildAttrib(L"n", round * 1000));
        ASSERT_TRUE(x.FindElem(L"/VYLSystem/Version"));
        ASSERT_TRUE(x.SetAttrib(L"Value", std::wstring(round % 7, L'x')));
        ASSERT_TRUE(x.FindElem(L"/VYLSystem/Group/Item"));
        if (round % 3 == 0) {
            ASSERT_TRUE(x.RemoveElem());
        }
        ASSERT_TRUE(x.FindElem(L"/VYLSystem/LogServerAddr"));
        ASSERT_TRUE(x.InsertElem(L"Before", round % 2 ? L"" : L"d"));
        ExpectIndexMatchesText(x);
        // Once the index is wrong, the remaining rounds would just repeat the same failure with
        // long dumps.
        if (HasFailure()) {
            return;
        }
    }
}

// ---- nodes -------------------------------------------------------------------

TEST(MarkupNodes, WalkEveryKindOfNode) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n<r>text &amp; more<!--c--><?pi data?>"
                         L"<![CDATA[raw<>]]><e/>\r\n</r>"));
    struct Seen {
        int type;
        std::wstring name;
        std::wstring data;
    };
    std::vector<Seen> seen;
    // FindNode answers 0 at the end of the level. The whitespace between the declaration, the
    // DOCTYPE and the root counts as nodes of its own, which makes five. The values are copied
    // into the list because the next step moves the position.
    for (int type; (type = x.FindNode()) != 0;) seen.push_back({type, x.GetTagName(), x.GetData()});
    ASSERT_EQ(5u, seen.size());
    EXPECT_EQ(CMarkupXml::NodeProcessingInstruction, seen[0].type);
    EXPECT_EQ(L"xml", seen[0].name);
    EXPECT_EQ(CMarkupXml::NodeWhitespace, seen[1].type);
    EXPECT_EQ(CMarkupXml::NodeDocType, seen[2].type);
    EXPECT_EQ(L"r", seen[2].name);
    EXPECT_EQ(CMarkupXml::NodeElement, seen[4].type);

    // Reaching the end left the main position on the last node found, the root, so it can be
    // entered directly. Inside it, the &amp; does not split the text: it stays one node and
    // arrives decoded.
    ASSERT_TRUE(x.IntoElem());
    std::vector<Seen> inner;
    for (int type; (type = x.FindNode()) != 0;) inner.push_back({type, x.GetTagName(), x.GetData()});
    ASSERT_EQ(6u, inner.size());
    EXPECT_EQ(CMarkupXml::NodeText, inner[0].type);
    EXPECT_EQ(L"#text", inner[0].name);
    EXPECT_EQ(L"text & more", inner[0].data);
    EXPECT_EQ(L"#comment", inner[1].name);
    EXPECT_EQ(L"c", inner[1].data);
    EXPECT_EQ(L"pi", inner[2].name);
    EXPECT_EQ(L"#cdata-section", inner[3].name);
    EXPECT_EQ(L"raw<>", inner[3].data);
    EXPECT_EQ(L"e", inner[4].name);
    EXPECT_EQ(CMarkupXml::NodeWhitespace, inner[5].type);

    x.ResetMainPos();
    // The kinds are bits that can be combined, so this asks for whichever comes next of the two.
    // The later search for a comment alone fails because the one comment stands before the main
    // position.
    EXPECT_EQ(CMarkupXml::NodeComment, x.FindNode(CMarkupXml::NodeComment | CMarkupXml::NodeCData));
    EXPECT_EQ(CMarkupXml::NodeCData, x.FindNode(CMarkupXml::NodeComment | CMarkupXml::NodeCData));
    EXPECT_EQ(0, x.FindNode(CMarkupXml::NodeComment));
    EXPECT_EQ(CMarkupXml::NodeCData, x.GetNodeType());  // unchanged at the end
    EXPECT_TRUE(x.FindElem());  // the next element after the node
    EXPECT_EQ(L"e", x.GetTagName());
}

TEST(MarkupNodes, AddRemoveAndRewriteNodes) {
    CMarkupXml x;
    // Outside the root each added node gets a line of its own. Inside r, further down, nothing but
    // the node itself is written, because an added line break would become part of the content.
    ASSERT_TRUE(x.AddNode(CMarkupXml::NodeProcessingInstruction, L"xml version=\"1.0\" encoding=\"UTF-8\""));
    ASSERT_TRUE(x.AddElem(L"r"));
    ASSERT_TRUE(x.InsertNode(CMarkupXml::NodeComment, L" before root "));
    EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before root -->\r\n<r/>\r\n", x.GetDoc());
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeText, L"outside"));
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeElement, L"second"));

    ASSERT_TRUE(x.FindElem(L"r"));
    ASSERT_TRUE(x.IntoElem());
    ASSERT_TRUE(x.AddNode(CMarkupXml::NodeText, L"a<b"));
    ASSERT_TRUE(x.AddNode(CMarkupXml::NodeCData, L"c&d"));
    // A CDATA section, a comment and a processing instruction have no way to escape their own
    // closing mark: it would end the node early and turn the rest into markup. Text can be escaped
    // and is accepted with a "<" in it. The full text compared below shows that the refused calls
    // left no trace.
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeCData, L"x]]>y"));
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeComment, L"x-->y"));
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeProcessingInstruction, L"p ?> q"));
    EXPECT_FALSE(x.AddNode(CMarkupXml::NodeDocType, L"<!DOCTYPE r>"));  // only before the root
    EXPECT_FALSE(x.AddNode(99, L"x"));
    ASSERT_TRUE(x.AddNode(CMarkupXml::NodeElement, L"e"));
    EXPECT_EQ(L"e", x.GetTagName());
    EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before root -->\r\n"
              L"<r>a&lt;b<![CDATA[c&d]]><e/></r>\r\n",
              x.GetDoc());

    x.ResetMainPos();
    ASSERT_EQ(CMarkupXml::NodeCData, x.FindNode(CMarkupXml::NodeCData));
    ASSERT_TRUE(x.SetData(L"new"));
    EXPECT_EQ(L"new", x.GetData());
    // After the removal the next search goes on at e and does not start over at the text in front.
    ASSERT_TRUE(x.RemoveNode());
    EXPECT_EQ(CMarkupXml::NodeElement, x.FindNode());  // goes on where the node was
    ASSERT_TRUE(x.RemoveNode());
    EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before root -->\r\n<r>a&lt;b</r>\r\n",
              x.GetDoc());
    ExpectIndexMatchesText(x);
    x.ResetPos();
    ASSERT_EQ(CMarkupXml::NodeComment, x.FindNode(CMarkupXml::NodeComment));
    ASSERT_TRUE(x.RemoveNode());
    EXPECT_FALSE(x.RemoveNode());
    EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>a&lt;b</r>\r\n", x.GetDoc());
    ExpectIndexMatchesText(x);
}

// ---- files -------------------------------------------------------------------

TEST_F(TempFolder, ShippedFilesSaveBackByteForByte) {
    for (const fs::path& shipped : {kShippedConfig, kShippedSettings}) {
        const std::string bytes = ReadBytes(shipped);
        ASSERT_FALSE(bytes.empty()) << shipped;
        // Works on a copy in the temporary folder, so the shipped files are not written to. The
        // comparison in bytes also covers line endings and layout, which a save must not reformat.
        WriteBytes(dir_ / "in.fig", bytes);
        CMarkupXml x;
        ASSERT_TRUE(x.Load(P("in.fig"))) << shipped;
        ASSERT_TRUE(x.Save(P("out.fig")));
        EXPECT_EQ(bytes, ReadBytes(dir_ / "out.fig")) << shipped;
    }
}

TEST_F(TempFolder, ByteOrderMarkAndBackslashPathsAreKept) {
    // The mark is followed by a character of three UTF-8 bytes, the euro sign. The mark must come
    // back on saving, whereas a document built without one is saved without it.
    const std::string bytes = "\xEF\xBB\xBF<r>\xE2\x82\xAC</r>";
    WriteBytes(dir_ / "bom.xml", bytes);
    std::wstring path = P("bom.xml");
    std::replace(path.begin(), path.end(), L'/', L'\\');
    CMarkupXml x;
    ASSERT_TRUE(x.Load(path));
    EXPECT_EQ(L"\u20ac", x.FindGetData(L"r"));
    ASSERT_TRUE(x.Save(path));
    EXPECT_EQ(bytes, ReadBytes(dir_ / "bom.xml"));
}

TEST_F(TempFolder, LoadFailuresLeaveAnEmptyDocument) {
    WriteBytes(dir_ / "empty.xml", "");
    WriteBytes(dir_ / "broken.xml", "<r><a></r>");
    fs::create_directory(dir_ / "folder.xml");
    for (const char* name : {"missing.xml", "empty.xml", "broken.xml", "folder.xml"}) {
        CMarkupXml x;
        // The document starts with valid content to show that a failed load clears it. This
        // differs from SetDoc, which keeps the malformed text it was given.
        ASSERT_TRUE(x.SetDoc(L"<old/>"));
        EXPECT_FALSE(x.Load(P(name))) << name;
        EXPECT_EQ(L"", x.GetDoc()) << name;
        EXPECT_FALSE(x.IsWellFormed()) << name;
        EXPECT_FALSE(x.GetError().empty()) << name;
    }
    CMarkupXml x;
    EXPECT_FALSE(x.Load(P("broken.xml")));
    EXPECT_EQ(L"End tag does not correspond to a", x.GetError());
    EXPECT_FALSE(x.Load(nullptr));
}

TEST_F(TempFolder, SaveReplacesAtomicallyAndReportsFailures) {
    CMarkupXml x;
    ASSERT_TRUE(x.SetDoc(L"<r/>"));
    // The old content is longer than the new one, so any rest of it would show. The permissions
    // are set to 0640, which a newly created file would not usually have, to prove that they are
    // carried over to the replacement.
    WriteBytes(dir_ / "target.xml", "old content");
    fs::permissions(dir_ / "target.xml", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(x.Save(P("target.xml")));
    EXPECT_EQ("<r/>", ReadBytes(dir_ / "target.xml"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(dir_ / "target.xml").permissions() & fs::perms::all);

    // Through a link: the file it points at is replaced, the link stays.
    fs::create_symlink(dir_ / "target.xml", dir_ / "link.xml");
    ASSERT_TRUE(x.SetDoc(L"<linked/>"));
    ASSERT_TRUE(x.Save(P("link.xml")));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
    EXPECT_EQ("<linked/>", ReadBytes(dir_ / "target.xml"));

    // Three targets that cannot be written: a folder, a path whose parent folders do not exist,
    // and no path at all. Each has to be reported through the result, and the list at the end
    // shows that none left a file behind.
    fs::create_directory(dir_ / "folder.xml");
    EXPECT_FALSE(x.Save(P("folder.xml")));
    EXPECT_FALSE(x.Save(P("no/such/folder/x.xml")));
    EXPECT_FALSE(x.Save(nullptr));

    CMarkupXml empty;
    ASSERT_TRUE(empty.Save(P("empty.xml")));
    EXPECT_TRUE(fs::exists(dir_ / "empty.xml"));
    EXPECT_EQ(0u, fs::file_size(dir_ / "empty.xml"));

    // No temporary file is left behind, whatever happened.
    std::vector<std::string> names;
    // The order in which a folder is listed is not defined, so the names are sorted before they
    // are compared.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"empty.xml", "folder.xml", "link.xml", "target.xml"}), names);
}

// ---- Base64 ------------------------------------------------------------------

TEST(MarkupBase64, EncodesInLinesOf64AndDecodesBack) {
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // The one byte of "f", 01100110, splits into 011001 and 10 padded with zeros to 100000, that
    // is 25 and 32, or Z and g, and two "=" fill the group. The last case gives its length
    // explicitly because the zero byte in it would otherwise end the string.
    const Case cases[] = {
        {"", L"\r\n"},
        {"f", L"\r\nZg==\r\n"},
        {"fo", L"\r\nZm8=\r\n"},
        {"foo", L"\r\nZm9v\r\n"},
        {std::string("\xff\xfe\x00\x01", 4), L"\r\n//4AAQ==\r\n"},
    };
    for (const Case& c : cases) {
        auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(c.text, CMarkupXml::EncodeBase64(data, static_cast<int>(c.bytes.size())));
        // A call without a buffer answers how much room is enough, not the exact size; the second
        // call answers how many bytes it wrote. For the 8 characters of the "f" case the room is 8
        // / 4 * 3 + 3 = 9 and the count is 1, so the comparison stops at n.
        std::vector<unsigned char> out(CMarkupXml::DecodeBase64(c.text, nullptr, 0));
        const int n = CMarkupXml::DecodeBase64(c.text, out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(c.bytes, std::string(out.begin(), out.begin() + n));
    }

    std::vector<unsigned char> big(100);
    // The values wrap round at 256 (i = 37 gives 259, stored as 3), so they spread over the whole
    // byte range. A hundred bytes are 33 full groups and one byte over, which makes 34 groups of
    // four characters.
    for (int i = 0; i < 100; ++i) big[i] = static_cast<unsigned char>(i * 7);
    const std::wstring text = CMarkupXml::EncodeBase64(big.data(), 100);
    // 136 characters: CR LF, 64, CR LF, 64, CR LF, 8, CR LF.
    ASSERT_EQ(2u + 64 + 2 + 64 + 2 + 8 + 2, text.size());
    EXPECT_EQ(L"\r\n", text.substr(0, 2));
    EXPECT_EQ(L"\r\n", text.substr(66, 2));
    EXPECT_EQ(L"\r\n", text.substr(132, 2));
    // The line breaks count towards the room asked for: 144 characters give 144 / 4 * 3 + 3 = 111,
    // although 100 bytes are enough, as the last call shows.
    EXPECT_EQ(static_cast<int>(text.size() / 4 * 3 + 3), CMarkupXml::DecodeBase64(text, nullptr, 0));
    std::vector<unsigned char> out(100);
    EXPECT_EQ(0, CMarkupXml::DecodeBase64(text, out.data(), 99));  // too small: nothing written
    EXPECT_EQ(std::vector<unsigned char>(100), out);
    ASSERT_EQ(100, CMarkupXml::DecodeBase64(text, out.data(), 100));
    EXPECT_EQ(big, out);
}

TEST(MarkupBase64, BadTextDecodesToNothing) {
    // Larger than anything these texts could decode to, so a 0 comes from the text being refused
    // and not from lack of room. The cases are an incomplete group, a blank inside a group, a
    // foreign character, too much padding, data after the padding and padding at the front.
    unsigned char out[16];
    for (const wchar_t* bad : {L"Zm9", L"Zm 9v", L"Zm9v!", L"Z===", L"Zg==Zg==", L"=Zg="})
        EXPECT_EQ(0, CMarkupXml::DecodeBase64(bad, out, sizeof out)) << CCharacterConversion::GetUtf8FromeUnicode(bad);
}

}  // namespace
