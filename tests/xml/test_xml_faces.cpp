// The C++ faces of the Xml class: every member forwards to the object and
// reports by its result kind (LastMethodSuccess for success, new objects,
// text and bytes; left false for answers and counts; set for members
// without a result), a damaged face answers with failure values, Xml
// arguments and results keep their documents alive, and the wide face
// carries the same text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnString.h"
#include "VnXml.h"
#include "VnXmlW.h"
#include "VornTestSupport.h"
#include "xml/ClsXml.h"

namespace {

// Reaches the face's validity tag to damage it for one test.
class XmlAccess : public VnXml {
public:
    // Flips the lowest bit of the tag. XOR with the same value undoes itself, so repair does the
    // same step again, and a second damage without a repair would make the face valid.
    void damage() { m_magic ^= 1u; }
    void repair() { m_magic ^= 1u; }
};

// The expected values below are tied to this text: two attributes on the root and six children, c1
// at index 0, c2 at 1, c3 at 2, the two rec at 3 and 4, and deep at 5. A change here means going
// through the case table again.
const char* kDoc = "<root a=\"1\" b=\"two\">"
                   "<c1 k=\"v\" n=\"5\">hello</c1>"
                   "<c2>42</c2>"
                   "<c3>true</c3>"
                   "<rec><k>b</k></rec>"
                   "<rec><k>a</k></rec>"
                   "<deep><deeper x=\"y\">bottom</deeper></deep>"
                   "</root>";

// Tag of a new object (deleted here), or "null".
std::string tagOf(VnXml* x)
{
    // Takes ownership of the returned face. The tag is copied into a std::string before the
    // delete, so the result does not point into a face that is gone. A null pointer gives "null",
    // which lets the table expect a missing object as text.
    if (!x)
        return "null";
    std::string t = x->tag() ? x->tag() : "(no tag)";
    delete x;
    return t;
}

std::string yn(bool b) { return b ? "true" : "false"; }

// The pieces are evaluated left to right (a braced list), so a piece may
// read what the call in an earlier piece produced.
std::string join(std::initializer_list<std::string> pieces)
{
    std::string s;
    for (const std::string& p : pieces)
        s += p;
    return s;
}

// One row of the table. The call returns its findings as one string, so members with quite
// different result types can be compared in the same loop.
struct Case {
    const char* name;
    // Runs the member on a face loaded with kDoc; returns what it gave.
    std::function<std::string(VnXml&)> call;
    std::string expect;
    // The flag as the last flag-changing member inside call leaves it. Where a row calls several
    // members, an earlier one's effect is overwritten.
    bool success; // LastMethodSuccess afterwards
};

// A std::string may not be built from a null pointer, so null becomes a visible marker.
std::string text(VnString& s) { return s.getUtf8() ? s.getUtf8() : "(null)"; }

TEST(XmlFace, EveryMemberForwardsAndReportsByKind)
{
    // The lambdas below capture these by reference, so they must outlive the table. They are
    // shared between rows: a row that reads s or bytes has to fill them itself first.
    VnString s;
    VnByteData bytes;
    std::string dir = vorntest::makeTempDir("xml-face");
    std::string file = dir + "/doc.xml";
    std::string bin = dir + "/bin.dat";

    const std::vector<Case> cases = {
        // navigation: new objects set the flag only when one comes back
        {"GetSelf", [](VnXml& x) { return tagOf(x.GetSelf()); }, "root", true},
        {"GetRoot", [](VnXml& x) { return tagOf(x.GetRoot()); }, "root", true},
        {"GetParent-at-root", [](VnXml& x) { return tagOf(x.GetParent()); }, "null", false},
        {"FirstChild", [](VnXml& x) { return tagOf(x.FirstChild()); }, "c1", true},
        {"LastChild", [](VnXml& x) { return tagOf(x.LastChild()); }, "deep", true},
        {"NextSibling-root", [](VnXml& x) { return tagOf(x.NextSibling()); }, "null", false},
        {"PreviousSibling-root", [](VnXml& x) { return tagOf(x.PreviousSibling()); }, "null", false},
        {"GetChild", [](VnXml& x) { return tagOf(x.GetChild(1)); }, "c2", true},
        {"GetChild-out", [](VnXml& x) { return tagOf(x.GetChild(99)); }, "null", false},
        {"GetChild2",
            [](VnXml& x) {
                // The forms ending in 2 move the face itself and return a bool, so tag()
                // afterwards names the node it now stands on.
                return join({yn(x.GetChild2(2)), x.tag()});
            },
            "truec3", true},
        {"FirstChild2",
            [](VnXml& x) {
                return join({yn(x.FirstChild2()), x.tag()});
            },
            "truec1", true},
        {"LastChild2",
            [](VnXml& x) {
                return join({yn(x.LastChild2()), x.tag()});
            },
            "truedeep", true},
        {"GetParent2-root",
            [](VnXml& x) {
                // A move that cannot be made leaves the face where it was, still on root.
                return join({yn(x.GetParent2()), x.tag()});
            },
            "falseroot", false},
        {"NextSibling2",
            [](VnXml& x) {
                x.FirstChild2();
                return join({yn(x.NextSibling2()), x.tag()});
            },
            "truec2", true},
        {"PreviousSibling2",
            [](VnXml& x) {
                // Starts on deep at index 5, so one step back is the second rec.
                x.LastChild2();
                return join({yn(x.PreviousSibling2()), x.tag()});
            },
            "truerec", true},
        {"GetRoot2",
            [](VnXml& x) {
                x.FirstChild2();
                // FirstChild2 has just set the flag to true. It is cleared here so that the
                // expected true can come only from GetRoot2, which has no result of its own.
                x.put_LastMethodSuccess(false);
                x.GetRoot2();
                return std::string(x.tag());
            },
            "root", true},
        {"Clear",
            [](VnXml& x) {
                // Clear leaves a usable document whose single node has the default tag.
                x.Clear();
                return std::string(x.tag());
            },
            "unnamed", true},
        // finding children
        {"FindChild", [](VnXml& x) { return tagOf(x.FindChild("c2")); }, "c2", true},
        {"FindChild2", [](VnXml& x) { return yn(x.FindChild2("nope")); }, "false", false},
        {"GetChildWithTag", [](VnXml& x) { return tagOf(x.GetChildWithTag("rec")); }, "rec", true},
        {"GetNthChildWithTag", [](VnXml& x) { return tagOf(x.GetNthChildWithTag("rec", 1)); }, "rec", true},
        {"GetNthChildWithTag2", [](VnXml& x) { return yn(x.GetNthChildWithTag2("rec", 2)); }, "false", false},
        {"GetChildWithAttr", [](VnXml& x) { return tagOf(x.GetChildWithAttr("c1", "k", "v")); }, "c1", true},
        {"GetChildWithContent", [](VnXml& x) { return tagOf(x.GetChildWithContent("42")); }, "c2", true},
        {"GetChildExact", [](VnXml& x) { return tagOf(x.GetChildExact("c3", "true")); }, "c3", true},
        // text out: the flag is the call's result
        {"GetAttrValue",
            [&](VnXml& x) {
                return join({yn(x.GetAttrValue("b", s)), text(s)});
            },
            "truetwo", true},
        {"GetAttrValue-missing", [&](VnXml& x) { return yn(x.GetAttrValue("zz", s)); }, "false", false},
        {"GetAttributeName",
            [&](VnXml& x) {
                return join({yn(x.GetAttributeName(1, s)), text(s)});
            },
            "trueb", true},
        {"GetAttributeValue",
            [&](VnXml& x) {
                return join({yn(x.GetAttributeValue(0, s)), text(s)});
            },
            "true1", true},
        {"GetChildContent",
            [&](VnXml& x) {
                return join({yn(x.GetChildContent("c1", s)), text(s)});
            },
            "truehello", true},
        {"GetChildContentByIndex",
            [&](VnXml& x) {
                return join({yn(x.GetChildContentByIndex(1, s)), text(s)});
            },
            "true42", true},
        {"GetChildTag",
            [&](VnXml& x) {
                return join({yn(x.GetChildTag(2, s)), text(s)});
            },
            "truec3", true},
        {"GetChildTagByIndex",
            [&](VnXml& x) {
                return join({yn(x.GetChildTagByIndex(0, s)), text(s)});
            },
            "truec1", true},
        {"TagContent",
            [&](VnXml& x) {
                return join({yn(x.TagContent("deeper", s)), text(s)});
            },
            "truebottom", true},
        {"GetXml",
            [&](VnXml& x) {
                // Moves to c1 first, since GetXml writes the subtree under the cursor.
                // std::to_string of the comparison gives "1" when the element is found, hence the
                // expected "true1".
                x.FirstChild2();
                return join({yn(x.GetXml(s)),
                    std::to_string(text(s).find("<c1 k=\"v\" n=\"5\">hello</c1>") != std::string::npos)});
            },
            "true1", true},
        // answers and counts never set the flag
        {"GetAttrValueInt", [](VnXml& x) { return std::to_string(x.GetAttrValueInt("a")); }, "1", false},
        {"GetAttributeValueInt", [](VnXml& x) { return std::to_string(x.GetAttributeValueInt(0)); }, "1", false},
        {"GetChildIntValue", [](VnXml& x) { return std::to_string(x.GetChildIntValue("c2")); }, "42", false},
        {"NumChildrenHavingTag", [](VnXml& x) { return std::to_string(x.NumChildrenHavingTag("rec")); }, "2", false},
        {"HasAttribute", [](VnXml& x) { return yn(x.HasAttribute("a")); }, "true", false},
        {"HasAttrWithValue", [](VnXml& x) { return yn(x.HasAttrWithValue("b", "two")); }, "true", false},
        // "true" is no number: only a non-zero integer reads as true.
        {"GetChildBoolValue",
            [](VnXml& x) {
                return join({yn(x.GetChildBoolValue("c3")), yn(x.GetChildBoolValue("c2"))});
            },
            "falsetrue", false},
        {"HasChildWithTag", [](VnXml& x) { return yn(x.HasChildWithTag("c2")); }, "true", false},
        {"HasChildWithContent", [](VnXml& x) { return yn(x.HasChildWithContent("hello")); }, "true", false},
        {"HasChildWithTagAndContent", [](VnXml& x) { return yn(x.HasChildWithTagAndContent("c2", "42")); }, "true",
            false},
        {"TagEquals", [](VnXml& x) { return yn(x.TagEquals("root")); }, "true", false},
        {"ContentMatches",
            [](VnXml& x) {
                // The pattern is in capitals and the content is "hello"; with false as the second
                // argument case is ignored and the star takes the rest.
                x.FirstChild2();
                return yn(x.ContentMatches("HEL*", false));
            },
            "true", false},
        {"ChildContentMatches", [](VnXml& x) { return yn(x.ChildContentMatches("c1", "h*o", true)); }, "true", false},
        // editing
        {"NewChild",
            [](VnXml& x) {
                // tagOf deletes the returned face, but the node stays in the document: the count
                // goes from 6 to 7.
                return join({tagOf(x.NewChild("n", "v")), std::to_string(x.get_NumChildren())});
            },
            "n7", true},
        {"NewChild2",
            [](VnXml& x) {
                x.NewChild2("n", "v");
                return std::to_string(x.get_NumChildren());
            },
            "7", true},
        {"NewChildAfter",
            [](VnXml& x) {
                // Index 0 names the existing child c1, so the new node lands at index 1. The next
                // row inserts before the same child and finds its node at index 0.
                return join({tagOf(x.NewChildAfter(0, "after", "")), x.getChildTag(1)});
            },
            "afterafter", true},
        {"NewChildBefore",
            [](VnXml& x) {
                return join({tagOf(x.NewChildBefore(0, "before", "")), x.getChildTag(0)});
            },
            "beforebefore", true},
        {"NewChildInt2",
            [](VnXml& x) {
                // The flag is expected to be false because the last call is GetChildIntValue, an
                // answer; it says nothing about NewChildInt2 itself.
                x.NewChildInt2("i", -7);
                return std::to_string(x.GetChildIntValue("i"));
            },
            "-7", false},
        {"FindOrAddNewChild",
            [](VnXml& x) {
                // c2 is already there, so it is returned and the count stays at 6. A missing tag
                // would have made it 7.
                return join({tagOf(x.FindOrAddNewChild("c2")), std::to_string(x.get_NumChildren())});
            },
            "c26", true},
        {"AddAttribute",
            [](VnXml& x) {
                return join({yn(x.AddAttribute("z", "26")), x.getAttrValue("z")});
            },
            "true26", true},
        {"AddAttributeInt",
            [](VnXml& x) {
                return join({yn(x.AddAttributeInt("z", 3)), x.attrValue("z")});
            },
            "true3", true},
        {"AddOrUpdateAttribute",
            [](VnXml& x) {
                x.AddOrUpdateAttribute("a", "9");
                return std::string(x.attrValue("a"));
            },
            "9", true},
        {"AddOrUpdateAttributeI",
            [](VnXml& x) {
                x.AddOrUpdateAttributeI("a", 8);
                return std::string(x.attrValue("a"));
            },
            "8", true},
        {"UpdateAttribute",
            [](VnXml& x) {
                return join({yn(x.UpdateAttribute("b", "three")), x.attrValue("b")});
            },
            "truethree", true},
        {"UpdateAttributeInt",
            [](VnXml& x) {
                return join({yn(x.UpdateAttributeInt("b", 4)), x.attrValue("b")});
            },
            "true4", true},
        {"AddToAttribute",
            [](VnXml& x) {
                // The attribute is read as a number and written back: 1 + 10 gives "11".
                x.AddToAttribute("a", 10);
                return std::string(x.attrValue("a"));
            },
            "11", true},
        {"RemoveAttribute",
            [](VnXml& x) {
                return join({yn(x.RemoveAttribute("a")), std::to_string(x.get_NumAttributes())});
            },
            "true1", true},
        {"RemoveAllAttributes",
            [](VnXml& x) {
                return join({yn(x.RemoveAllAttributes()), std::to_string(x.get_NumAttributes())});
            },
            "true0", true},
        {"UpdateChildContent",
            [](VnXml& x) {
                x.UpdateChildContent("c1", "bye");
                return std::string(x.getChildContent("c1"));
            },
            "bye", true},
        {"UpdateChildContentInt",
            [](VnXml& x) {
                x.UpdateChildContentInt("c2", 5);
                return std::string(x.childContent("c2"));
            },
            "5", true},
        {"AddToChildContent",
            [](VnXml& x) {
                // 42 + 8 gives "50"; the content of the named child is treated as an integer.
                x.AddToChildContent("c2", 8);
                return std::string(x.childContent("c2"));
            },
            "50", true},
        {"AddToContent",
            [](VnXml& x) {
                // Two moves are needed to stand on c2 with its 42, because AddToContent works on
                // the current node. Adding -2 gives "40".
                x.FirstChild2();
                x.NextSibling2();
                x.AddToContent(-2);
                return std::string(x.content());
            },
            "40", true},
        {"AppendToContent",
            [](VnXml& x) {
                x.FirstChild2();
                return join({yn(x.AppendToContent("!")), x.content()});
            },
            "truehello!", true},
        {"RemoveChild",
            [](VnXml& x) {
                // No child has this tag, so the six stay. The flag is still true: a member without
                // a result reports that it ran, not that it found something.
                x.RemoveChild("nothing");
                return std::to_string(x.get_NumChildren());
            },
            "6", true},
        {"RemoveChildByIndex",
            [](VnXml& x) {
                // Removing c1 moves the later children down by one, so c2 is now at index 0.
                x.RemoveChildByIndex(0);
                return std::string(x.getChildTag(0));
            },
            "c2", true},
        {"RemoveChildWithContent",
            [](VnXml& x) {
                x.RemoveChildWithContent("42");
                return std::to_string(x.get_NumChildren());
            },
            "5", true},
        {"RemoveAllChildren",
            [](VnXml& x) {
                x.RemoveAllChildren();
                return std::to_string(x.get_NumChildren());
            },
            "0", true},
        {"RemoveFromTree",
            [](VnXml& x) {
                // After the removal the face still stands on c1, now the top of its own tree.
                // GetParent2 therefore fails, and it is this last call that leaves the flag false.
                x.FirstChild2();
                x.RemoveFromTree();
                return join({yn(x.GetParent2()), x.tag()});
            },
            "falsec1", false},
        {"ExtractChildByIndex",
            [](VnXml& x) {
                // Unlike GetChild, extracting takes the node out of the document, so 5 of the 6
                // children remain.
                return join({tagOf(x.ExtractChildByIndex(0)), std::to_string(x.get_NumChildren())});
            },
            "c15", true},
        {"ExtractChildByName", [](VnXml& x) { return tagOf(x.ExtractChildByName("c1", "k", "v")); }, "c1", true},
        // loading and saving
        {"LoadXml",
            [](VnXml& x) {
                return join({yn(x.LoadXml("<a><b/></a>")), x.tag()});
            },
            "truea", true},
        {"LoadXml2",
            [](VnXml& x) {
                // With false the spaces around the text are kept. The brackets make them visible
                // in the expected string.
                return join({yn(x.LoadXml2("<a> t </a>", false)), "[", x.content(), "]"});
            },
            "true[ t ]", true},
        {"SaveXml+LoadXmlFile",
            [&](VnXml& x) {
                // The pieces run in order, so the file exists before it is loaded back into the
                // same face.
                return join({yn(x.SaveXml(file.c_str())), yn(x.LoadXmlFile(file.c_str())), x.tag()});
            },
            "truetrueroot", true},
        {"LoadXmlFile2-missing", [&](VnXml& x) { return yn(x.LoadXmlFile2((dir + "/none.xml").c_str(), true)); },
            "false", false},
        {"AddStyleSheet",
            [](VnXml& x) {
                x.AddStyleSheet("<?xml-stylesheet href=\"s.css\" ?>");
                return std::string(x.getXml()).find("s.css") != std::string::npos ? "found" : "missing";
            },
            "found", true},
        // paths
        {"VornPath",
            [&](VnXml& x) {
                // Each part of the path steps down to a child, and a name in parentheses reads an
                // attribute: deep, then deeper, then its x gives "y". The next row asks for x one
                // level too early and fails.
                return join({yn(x.VornPath("deep|deeper|(x)", s)), text(s)});
            },
            "truey", true},
        {"VornPath-missing", [&](VnXml& x) { return yn(x.VornPath("deep|(x)", s)); }, "false", false},
        // binary content
        {"SetBinaryContent+GetBinaryContent",
            [&](VnXml& x) {
                // The bytes are not text, and they go through deflate in both directions. The
                // shared buffer must end up with exactly three bytes.
                VnByteData in;
                in.append2("\x01\x02\x03", 3);
                x.FirstChild2();
                bool set = x.SetBinaryContent(in, true, false, "");
                bool got = x.GetBinaryContent(true, false, "", bytes);
                return join({yn(set), yn(got), std::to_string(bytes.getSize())});
            },
            "truetrue3", true},
        // Exactly count bytes are read from the caller's memory.
        {"SetBinaryContent2",
            [](VnXml& x) {
                const unsigned char raw[] = {9, 8, 7, 6};
                VnByteData got;
                x.FirstChild2();
                return join({yn(x.SetBinaryContent2(raw, 3, true, false, "")),
                    yn(x.GetBinaryContent(true, false, "", got)), vorntest::toHex(got.getData(), got.getSize())});
            },
            "truetrue090807", true},
        {"SaveBinaryContent",
            [&](VnXml& x) {
                x.FirstChild2();
                // "AQID" is base64 for the bytes 1, 2 and 3, so plain content can be saved without
                // storing binary data first.
                x.put_Content("AQID");
                return yn(x.SaveBinaryContent(bin.c_str(), false, false, ""));
            },
            "true", true},
        {"SetBinaryContentFromFile",
            [&](VnXml& x) { return yn(x.SetBinaryContentFromFile((dir + "/none").c_str(), false, false, "")); },
            "false", false},
        {"ZipContent+UnzipContent",
            [](VnXml& x) {
                x.FirstChild2();
                return join({yn(x.ZipContent()), yn(x.UnzipContent()), x.content()});
            },
            "truetruehello", true},
        {"ZipTree+UnzipTree",
            [](VnXml& x) {
                // Zipping at the root takes the children away and puts their compressed form in
                // the content; unzipping has to bring back the 6.
                return join({yn(x.ZipTree()), yn(x.UnzipTree()), std::to_string(x.get_NumChildren())});
            },
            "truetrue6", true},
        {"EncryptContent+DecryptContent",
            [](VnXml& x) {
                x.FirstChild2();
                return join({yn(x.EncryptContent("pw")), yn(x.DecryptContent("pw")), x.content()});
            },
            "truetruehello", true},
        {"DecodeContent",
            [](VnXml& x) {
                VnByteData bytes;
                x.FirstChild2();
                // An encoded word whose base64 part "aGk=" stands for "hi", hence the two bytes
                // expected.
                x.put_Content("=?utf-8?B?aGk=?=");
                return join({yn(x.DecodeContent(bytes)), std::to_string(bytes.getSize())});
            },
            "true2", true},
        {"QEncodeContent",
            [](VnXml& x) {
                VnByteData in;
                in.append2("hi", 2);
                x.FirstChild2();
                return yn(x.QEncodeContent("utf-8", in));
            },
            "true", true},
        {"BEncodeContent",
            [](VnXml& x) {
                VnByteData in;
                in.append2("hi", 2);
                x.FirstChild2();
                return yn(x.BEncodeContent("utf-8", in));
            },
            "true", true},
        {"DecodeEntities",
            [&](VnXml& x) {
                return join({yn(x.DecodeEntities("a&amp;b", s)), text(s)});
            },
            "truea&b", true},
        // search, accumulation and sorting
        {"AccumulateTagContent",
            [&](VnXml& x) {
                // Collects both k nodes below the two rec elements in document order and joins
                // them with a space: "b" and "a" give "b a".
                return join({yn(x.AccumulateTagContent("k", "", s)), text(s)});
            },
            "trueb a", true},
        {"FindNextRecord",
            [](VnXml& x) {
                // Index 3 is the first rec, whose k is "b". The search goes on from there and
                // finds the second rec, whose k is "a".
                x.GetChild2(3);
                return tagOf(x.FindNextRecord("k", "a"));
            },
            "rec", true},
        {"SearchForTag-null-after", [](VnXml& x) { return tagOf(x.SearchForTag(nullptr, "deeper")); }, "deeper",
            true},
        {"SearchForTag2",
            [](VnXml& x) {
                // With no start node the search begins at the top, and the first k in the document
                // holds "b". The face moves to it, so content() reads that node.
                return join({yn(x.SearchForTag2(nullptr, "k")), x.content()});
            },
            "trueb", true},
        {"SearchForAttribute", [](VnXml& x) { return tagOf(x.SearchForAttribute(nullptr, "c1", "n", "5")); }, "c1",
            true},
        {"SearchForAttribute2", [](VnXml& x) { return yn(x.SearchForAttribute2(nullptr, "c1", "n", "6")); }, "false",
            false},
        {"SearchForContent", [](VnXml& x) { return tagOf(x.SearchForContent(nullptr, "k", "a")); }, "k", true},
        {"SearchForContent2",
            [](VnXml& x) {
                return join({yn(x.SearchForContent2(nullptr, "deeper", "bot*")), x.tag()});
            },
            "truedeeper", true},
        {"SearchAllForContent", [](VnXml& x) { return tagOf(x.SearchAllForContent(nullptr, "4*")); }, "c2", true},
        {"SearchAllForContent2", [](VnXml& x) { return yn(x.SearchAllForContent2(nullptr, "zzz")); }, "false", false},
        {"SortByTag",
            [](VnXml& x) {
                // False sorts in descending order, and rec is the highest of the tags c1, c2, c3,
                // deep and rec.
                x.SortByTag(false);
                return std::string(x.getChildTag(0));
            },
            "rec", true},
        {"SortByContent",
            [](VnXml& x) {
                // Ascending order puts the three children without direct text first, then "42",
                // "hello" and "true", so index 5 holds "true".
                x.SortByContent(true);
                return std::string(x.getChildContentByIndex(5));
            },
            "true", true},
        {"SortByAttribute",
            [](VnXml& x) {
                // c1 is the one child with a k attribute, and it has to come first in descending
                // order.
                x.SortByAttribute("k", false);
                return std::string(x.getChildTag(0));
            },
            "c1", true},
        {"SortByAttributeInt",
            [](VnXml& x) {
                // This sort is ascending, yet c1 is expected first although the other five
                // children have no n.
                x.SortByAttributeInt("n", true);
                return std::string(x.getChildTag(0));
            },
            "c1", true},
        // Records without the key compare equal to all: only the count is sure.
        {"SortRecordsByContent",
            [](VnXml& x) {
                x.SortRecordsByContent("k", true);
                return std::to_string(x.get_NumChildren());
            },
            "6", true},
        {"SortRecordsByContentInt",
            [](VnXml& x) {
                x.SortRecordsByContentInt("k", true);
                return std::to_string(x.get_NumChildren());
            },
            "6", true},
        {"SortRecordsByAttribute",
            [](VnXml& x) {
                x.SortRecordsByAttribute("deeper", "x", true);
                return std::to_string(x.get_NumChildren());
            },
            "6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new face for each row, so edits, moves and removals do not reach the next row.
        VnXml x;
        ASSERT_TRUE(x.LoadXml(kDoc));
        // Presets the opposite of what is expected, after LoadXml has set the flag itself. The
        // call must therefore change it: a row that expects false starts with true, so answers and
        // counts have to clear the flag and cannot pass by leaving it alone.
        x.put_LastMethodSuccess(!c.success);
        EXPECT_EQ(c.call(x), c.expect);
        EXPECT_EQ(x.get_LastMethodSuccess(), c.success);
    }
    vorntest::removeTree(dir);
}

// Walks the property accessors in pairs, then the two spellings of the text getters. The order
// matters: the content and tag set first are what the path and tag getters read near the end.
TEST(XmlFace, PropertiesAndTwins)
{
    VnXml x;
    EXPECT_STREQ(x.tag(), "unnamed");
    x.put_Tag("doc");
    x.put_Content("c&d");
    // Set once the first puts are done and read again after the last property check. A put or get
    // in between that cleared the flag would show up there.
    x.put_LastMethodSuccess(true);
    EXPECT_STREQ(x.tag(), "doc");
    EXPECT_STREQ(x.content(), "c&d");
    // Replaces the text "c&d" by "12", which the text getters at the end of the test expect.
    x.put_ContentInt(12);
    EXPECT_EQ(x.get_ContentInt(), 12);
    x.put_Cdata(true);
    EXPECT_TRUE(x.get_Cdata());
    x.put_SortCaseInsensitive(true);
    EXPECT_TRUE(x.get_SortCaseInsensitive());
    x.put_EmitXmlDecl(false);
    EXPECT_FALSE(x.get_EmitXmlDecl());
    x.put_Encoding("iso-8859-1");
    EXPECT_STREQ(x.encoding(), "iso-8859-1");
    x.put_Standalone(true);
    EXPECT_TRUE(x.get_Standalone());
    x.put_EmitBom(true);
    EXPECT_TRUE(x.get_EmitBom());
    x.put_DocType("<!DOCTYPE doc>");
    EXPECT_NE(std::string(x.docType()).find("DOCTYPE"), std::string::npos);
    EXPECT_EQ(x.get_NumChildren(), 0);
    EXPECT_EQ(x.get_NumAttributes(), 0);
    EXPECT_GT(x.get_TreeId(), 0);
    // Property accessors leave the flag alone.
    EXPECT_TRUE(x.get_LastMethodSuccess());

    // Both twins of a Get... member make the same call.
    ASSERT_TRUE(x.AddAttribute("k", "v"));
    EXPECT_STREQ(x.getAttrValue("k"), "v");
    EXPECT_STREQ(x.attrValue("k"), "v");
    // A miss gives a null pointer, not an empty string. Callers have to test for it before
    // building a std::string.
    EXPECT_EQ(x.attrValue("missing"), nullptr);
    EXPECT_NE(x.getXml(), nullptr);
    EXPECT_NE(x.xml(), nullptr);
    // A path made of nothing but a name in parentheses reads the attribute of the current node.
    EXPECT_STREQ(x.vornPath("(k)"), "v");
    EXPECT_STREQ(x.accumulateTagContent("*", ""), "12");
    // The search includes the node itself: doc has no children, yet its own content is found by
    // its tag.
    EXPECT_STREQ(x.tagContent("doc"), "12");
    EXPECT_STREQ(x.decodeEntities("&lt;"), "<");
    // A twin's text stays valid for the next nine ring results.
    const char* first = x.attrValue("k");
    // first plus nine further results have to be held at the same time. With a tenth call the text
    // first points to is no longer promised.
    for (int i = 0; i < 9; ++i)
        x.tag();
    EXPECT_STREQ(first, "v");
}

TEST(XmlFace, ObjectsKeepTheirDocumentAndUtf8Setting)
{
    VnXml* a = VnXml::createNew();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->LoadXml("<r><c>caf\xC3\xA9</c><d/></r>"));
    // Set before FirstChild so that the new face can be seen to take over the setting of the face
    // that made it.
    a->put_Utf8(false);
    VnXml* c = a->FirstChild();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->get_Utf8());
    EXPECT_EQ(c->get_TreeId(), a->get_TreeId());
    // Deletes the face that loaded the document while c is still in use. The node, its text and
    // its siblings must stay reachable through c.
    delete a;
    // The child still views the document.
    c->put_Utf8(true);
    EXPECT_STREQ(c->content(), "caf\xC3\xA9");
    // Goes from c to its sibling after the loading face is gone, so the whole tree has survived
    // and not just the one node.
    VnXml* d = c->NextSibling();
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->tag(), "d");

    // The after argument continues a search; null starts it.
    VnXml root;
    ASSERT_TRUE(root.LoadXml("<r><i>1</i><g><i>2</i></g><i>3</i></r>"));
    std::string seen;
    // Direct children come before deeper nodes: the two i below r hold 1 and 3, and the one inside
    // g holds 2, so the walk gives "132" and not the document order "123".
    VnXml* cur = root.SearchForTag(nullptr, "i");
    while (cur) {
        seen += cur->content();
        // The next match is looked up before cur is deleted, because cur marks the place where the
        // search goes on. root itself does not move.
        VnXml* next = root.SearchForTag(cur, "i");
        delete cur;
        cur = next;
    }
    EXPECT_EQ(seen, "132");

    // Object arguments: trees move between documents.
    VnXml other;
    ASSERT_TRUE(other.LoadXml("<o><p/></o>"));
    VnXml* p = other.FirstChild();
    ASSERT_TRUE(p);
    // The node is moved, not copied: p still stands on it, and its tree id is now that of root.
    EXPECT_TRUE(root.AddChildTree(*p));
    EXPECT_EQ(p->get_TreeId(), root.get_TreeId());
    // Makes the face root stand on the node of p, so its tag becomes "p" though nothing was loaded
    // into it.
    root.CopyRef(*p);
    EXPECT_STREQ(root.tag(), "p");
    delete p;
    // c and d are faces on another document than root and p. They are separate objects, so each
    // needs its own delete.
    delete c;
    delete d;

    // inject replaces the implementation; the same one changes nothing.
    VnXml face;
    // Made directly and then handed to the face by inject; the test does not release it
    // afterwards.
    ClsXml* impl = ClsXml::createNewCls();
    ASSERT_TRUE(impl);
    XString t;
    t.appendUtf8("injected");
    impl->put_Tag(t);
    face.inject(impl);
    EXPECT_STREQ(face.tag(), "injected");
    // Injecting the implementation the face already has, and then null, must both change nothing.
    // The tag and getImpl below confirm that impl is still in place.
    face.inject(impl);
    face.inject(nullptr);
    EXPECT_STREQ(face.tag(), "injected");
    EXPECT_EQ(face.getImpl(), impl);
    // After dispose the face is still usable: getXml must return text, not null.
    face.dispose();
    EXPECT_NE(face.getXml(), nullptr);
}

// Damages the tag of a loaded face, calls members of each result kind, then repairs it and checks
// that the document and the flag are as before.
TEST(XmlFace, DamagedFaceAnswersWithFailureValues)
{
    XmlAccess x;
    ASSERT_TRUE(x.LoadXml(kDoc));
    VnXml good;
    VnString s;
    // A known value in the string shows whether a refused getter wrote to it. This differs from an
    // ordinary miss, which empties the caller's string.
    s.setString("keep");
    VnByteData b;
    // Set while the face is still valid, so the check after the repair can tell whether a refused
    // call touched the flag.
    x.put_LastMethodSuccess(true);
    x.damage();
    // Integer answers give -1 on a damaged face, while the count property further down gives 0.
    // Objects and twin texts come back as null.
    EXPECT_EQ(x.GetAttrValueInt("a"), -1);
    EXPECT_EQ(x.GetAttributeValueInt(0), -1);
    EXPECT_EQ(x.GetChildIntValue("c2"), -1);
    EXPECT_EQ(x.NumChildrenHavingTag("rec"), -1);
    EXPECT_FALSE(x.HasAttribute("a"));
    EXPECT_FALSE(x.GetChild2(0));
    EXPECT_EQ(x.GetChild(0), nullptr);
    EXPECT_EQ(x.SearchForTag(nullptr, "c1"), nullptr);
    EXPECT_FALSE(x.GetAttrValue("a", s));
    EXPECT_STREQ(s.getUtf8(), "keep");
    EXPECT_FALSE(x.GetBinaryContent(false, false, "", b));
    EXPECT_FALSE(x.AddChildTree(good));
    EXPECT_EQ(x.attrValue("a"), nullptr);
    x.get_Tag(s);
    EXPECT_STREQ(s.getUtf8(), "keep");
    x.put_Tag("ignored");
    EXPECT_EQ(x.get_NumChildren(), 0);
    EXPECT_FALSE(x.get_Cdata());
    x.RemoveAllChildren();
    EXPECT_EQ(x.getImpl(), nullptr);
    // Needed before the document can be looked at: until the tag is right again the accessors
    // below would return failure values too.
    x.repair();
    // None of the refused calls reached the flag.
    EXPECT_TRUE(x.get_LastMethodSuccess());
    // The tag shows that put_Tag was ignored, and the count of 6 shows the same for
    // RemoveAllChildren.
    EXPECT_STREQ(x.tag(), "root");
    EXPECT_EQ(x.get_NumChildren(), 6);

    // A damaged Xml argument fails the call without touching either side.
    XmlAccess arg;
    ASSERT_TRUE(arg.LoadXml("<a/>"));
    arg.damage();
    // Here x is valid and its argument is not. The call does run on x, so it records the failure
    // in the flag, unlike the calls above that were refused by x itself.
    EXPECT_FALSE(x.AddChildTree(arg));
    EXPECT_FALSE(x.get_LastMethodSuccess());
    EXPECT_EQ(x.SearchForTag(&arg, "c1"), nullptr);
    // Copy has no result to test. The unchanged tag and child count show that it did nothing with
    // the damaged argument.
    x.Copy(arg);
    EXPECT_STREQ(x.tag(), "root");
    EXPECT_EQ(x.get_NumChildren(), 6);
    // Brings the tag back before the face is destroyed at the end of the test, as was done for x.
    arg.repair();
}

TEST(XmlFace, WideFaceCarriesTheSameText)
{
    VnXmlW w;
    // Holds one character inside the 16-bit range and one above it. Where wchar_t has 16 bits the
    // second is a surrogate pair, so text must not be counted or cut per character.
    ASSERT_TRUE(w.LoadXml(L"<r a=\"\u00e9\U0001F600\"><c>x</c></r>"));
    EXPECT_STREQ(w.tag(), L"r");
    EXPECT_STREQ(w.getAttrValue(L"a"), L"\u00e9\U0001F600");
    EXPECT_STREQ(w.vornPath(L"c|*"), L"x");
    VnXmlW* c = w.SearchForTag(nullptr, L"c");
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->content(), L"x");
    // A search that starts after c finds no r, since the root lies before it. The failed search
    // leaves w on the root, which the next checks rely on.
    EXPECT_TRUE(w.SearchForTag2(c, L"r") == false);
    // The attribute holds no digits. A valid face answers 0 here; -1 is the answer of a damaged
    // one.
    EXPECT_EQ(w.GetAttrValueInt(L"a"), 0);
    EXPECT_TRUE(w.HasChildWithTag(L"c"));
    w.SortByTag(true);
    EXPECT_EQ(w.NumChildrenHavingTag(L"c"), 1);
    delete c;
    VnString s;
    EXPECT_TRUE(w.GetXml(s));
    // The four bytes are the UTF-8 form of U+1F600, so the character that went in as wide text
    // comes out whole through the narrow getter.
    EXPECT_NE(std::string(s.getUtf8()).find("\xF0\x9F\x98\x80"), std::string::npos);
}

} // namespace

// The small getters write into the caller's string in place: the string
// that names the tag may also take the result, a long value is followed by
// short ones and misses, and each call's log is its own frame.
TEST(XmlFace, ChildGettersReadIntoOneString)
{
    // Long enough that the short results read after it show whether the old length or a remainder
    // stays in the string.
    const std::string longText(400, 'z');
    VnXml xml;
    // The indexes used below follow this order: qty is 0, long is 1, m is 2 and e is 3.
    ASSERT_TRUE(xml.LoadXml(("<r><qty>3</qty><long>" + longText + "</long><m>\xEF\xBB\xBFx</m><e/></r>").c_str()));
    VnString s;
    s.setStringUtf8("qty");
    // The same string is both the tag and the output. The member must be done with the tag before
    // it writes: if the output were emptied first, the search for "qty" would run with an empty
    // name.
    ASSERT_TRUE(xml.GetChildContent(s.getString(), s));
    EXPECT_STREQ(s.getString(), "3");
    struct Read {
        const char* name;
        std::function<bool(VnString&)> call;
        // Stands for the return value and for LastMethodSuccess, which have to agree for these
        // getters.
        bool ok;
        // For a miss this is empty, the same as for the empty element e; there the result flag
        // alone tells the two apart.
        std::string want;
    };
    const std::vector<Read> reads = {
        {"long", [&](VnString& o) { return xml.GetChildContent("long", o); }, true, longText},
        {"short", [&](VnString& o) { return xml.GetChildContent("qty", o); }, true, "3"},
        {"missing", [&](VnString& o) { return xml.GetChildContent("none", o); }, false, ""},
        // Content is not a document: a leading byte-order mark stays.
        {"mark", [&](VnString& o) { return xml.GetChildContent("m", o); }, true, "\xEF\xBB\xBFx"},
        {"empty", [&](VnString& o) { return xml.GetChildContent("e", o); }, true, ""},
        {"byIndex", [&](VnString& o) { return xml.GetChildContentByIndex(1, o); }, true, longText},
        {"byIndexMissing", [&](VnString& o) { return xml.GetChildContentByIndex(9, o); }, false, ""},
        {"tagByIndex", [&](VnString& o) { return xml.GetChildTag(0, o); }, true, "qty"},
        {"tagByIndexMissing", [&](VnString& o) { return xml.GetChildTagByIndex(-1, o); }, false, ""},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        // Gives the string a value that no row expects, so a getter that fails without clearing
        // its output is caught.
        s.setStringUtf8("previous value");
        EXPECT_EQ(r.call(s), r.ok);
        EXPECT_EQ(std::string(s.getString()), r.want);
        // Read straight after the getter and before lastErrorText, so it reflects the getter's own
        // result.
        EXPECT_EQ(xml.get_LastMethodSuccess(), r.ok);
        std::string log = xml.lastErrorText();
        // rfind with start 0 tests for a prefix: the log has to begin with this header, with
        // nothing from an earlier call in front of it.
        EXPECT_EQ(log.rfind("VornLog:\n  ", 0), 0u) << log;
        EXPECT_NE(log.find("    VerboseLogging: 0\n  --"), std::string::npos) << log;
    }
    // Reads through the twin after the row with index -1 has failed; the failure must not affect
    // later calls on the same face.
    const char* ring = xml.getChildContent("qty");
    ASSERT_NE(ring, nullptr);
    EXPECT_STREQ(ring, "3");
}
