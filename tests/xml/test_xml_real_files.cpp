// Real XML installed under /usr/share (fontconfig, D-Bus, GSettings
// schemas, ISO code lists, the shared MIME database, icons, metadata):
// each file is parsed, compared element by element with python3's
// xml.dom.minidom (tags, attributes, leaf text), written in both layouts
// and parsed again to the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/HtmlHelp.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace fs = std::filesystem;

namespace {

struct Source {
    const char* dir;
    const char* ext;
    size_t max;
};

const Source kSources[] = {
    {"/usr/share/fontconfig/conf.avail", ".conf", 100},
    {"/etc/fonts/conf.d", ".conf", 100},
    {"/usr/share/dbus-1/interfaces", ".xml", 100},
    {"/usr/share/dbus-1/system.d", ".conf", 100},
    {"/usr/share/glib-2.0/schemas", ".xml", 100},
    {"/usr/share/xml/iso-codes", ".xml", 100},
    {"/usr/share/mime/packages", ".xml", 10},
    {"/usr/share/metainfo", ".xml", 50},
    {"/usr/share/icons/Adwaita/scalable/actions", ".svg", 40},
    {"/usr/share/doc/libxmlsec1-dev/examples", ".xml", 50},
    {"/usr/share/polkit-1/actions", ".policy", 50},
    {"/usr/share/xml/schema/xml-core", ".xml", 10},
};

std::vector<std::string> collectFiles()
{
    std::vector<std::string> files;
    for (const auto& src : kSources) {
        std::error_code ec;
        if (!fs::is_directory(src.dir, ec))
            continue;
        std::vector<std::string> here;
        for (const auto& e : fs::directory_iterator(src.dir, ec)) {
            if (e.is_regular_file(ec) && e.path().extension() == src.ext)
                here.push_back(e.path().string());
        }
        std::sort(here.begin(), here.end());
        if (here.size() > src.max)
            here.resize(src.max);
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

void escapeInto(std::string& out, const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\r')
            continue; // line ends are not normalised by the parser
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

// Numeric references decoded, as a conforming parser reports them.
std::string decoded(const char* p, size_t n)
{
    StringBuffer sb;
    sb.appendN(p, (unsigned)n);
    DataBuffer out;
    LogNull log;
    HtmlHelp::DecodeEntities(sb, out, 65001, log);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// One line per element in document order: tag, attributes with values
// (white space normalised to blanks, as attribute values are; sorted),
// text.
void dumpTree(const TreeNode* root, std::string& out, bool withText)
{
    std::vector<const TreeNode*> stack{root};
    StringBuffer name, value;
    while (!stack.empty()) {
        const TreeNode* n = stack.back();
        stack.pop_back();
        out += n->getTag();
        std::vector<std::string> attrs;
        for (int i = 0; i < n->getNumAttributes(); ++i) {
            n->getAttributePair(i, name, value);
            std::string v = decoded(value.getString(), value.getSize());
            std::replace_if(v.begin(), v.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
            std::string a(name.getString(), name.getSize());
            a += "=";
            escapeInto(a, v.data(), v.size());
            attrs.push_back(a);
        }
        // minidom reports namespace declarations first: compare as sets.
        std::sort(attrs.begin(), attrs.end());
        for (const auto& a : attrs)
            out += "\t" + a;
        out += "\t|";
        if (withText) {
            std::string t = decoded(n->getContent(), n->getContentSize());
            escapeInto(out, t.data(), t.size());
        }
        out += "\n";
        for (int i = n->getNumChildren() - 1; i >= 0; --i)
            stack.push_back(n->getChild(i));
    }
}

// The same lines from minidom. An element whose text is split by CDATA,
// comments or instructions gets "|~" instead of its text: the parser joins
// such runs in its own way, so only its tag and attributes are compared.
const char* kPythonDump = R"PY(
import sys, xml.dom.minidom as md
WS = ' \t\r\n'
def esc(s):
    return s.replace('\r', '').replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')
for path in open(sys.argv[1]).read().split('\n'):
    if not path: continue
    try:
        doc = md.parse(path)
    except Exception:
        continue
    print('== ' + path)
    stack = [doc.documentElement]
    while stack:
        n = stack.pop()
        parts = [n.tagName] + sorted(
            k + '=' + esc(v.replace('\t', ' ').replace('\n', ' ').replace('\r', ' '))
            for k, v in n.attributes.items())
        runs = []; plain = True
        for c in n.childNodes:
            if c.nodeType == c.TEXT_NODE:
                t = c.data.strip(WS)
                if t: runs.append(t)
            elif c.nodeType != c.ELEMENT_NODE:
                plain = False
        parts.append('|' + (esc(' '.join(runs)) if plain else '~'))
        print('\t'.join(parts))
        for c in reversed([c for c in n.childNodes if c.nodeType == c.ELEMENT_NODE]):
            stack.append(c)
)PY";

std::map<std::string, std::string> pythonDumps(const std::vector<std::string>& files, const std::string& dir,
                                               bool& ran)
{
    std::string list = dir + "/files.txt";
    std::string script = dir + "/dump.py";
    {
        std::ofstream f(list);
        for (const auto& p : files)
            f << p << "\n";
        std::ofstream s(script);
        s << kPythonDump;
    }
    std::string out = vorntest::runCommand("python3 " + script + " " + list, &ran);
    std::map<std::string, std::string> dumps;
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            current = line.substr(3);
            dumps[current];
        } else if (!current.empty()) {
            dumps[current] += line + "\n";
        }
    }
    return dumps;
}

// Empty when the dumps agree; else the first line that differs. A
// reference line ending in "|~" matches on tag and attributes only.
std::string compareDumps(const std::string& ours, const std::string& ref)
{
    std::istringstream ia(ours), ib(ref);
    std::string la, lb;
    for (int n = 1;; ++n) {
        bool ga = (bool)std::getline(ia, la), gb = (bool)std::getline(ib, lb);
        if (!ga && !gb)
            return "";
        bool same = ga == gb;
        if (same) {
            if (lb.size() >= 2 && lb.compare(lb.size() - 2, 2, "|~") == 0)
                same = la.compare(0, la.rfind("\t|") + 2, lb, 0, lb.size() - 1) == 0;
            else
                same = la == lb;
        }
        if (!same)
            return "line " + std::to_string(n) + ":\n  ours:   " + la + "\n  python: " + lb;
    }
}

TEST(XmlRealFiles, MatchMinidomAndRoundTrip)
{
    std::vector<std::string> files = collectFiles();
    if (files.size() < 5)
        GTEST_SKIP() << "too few XML files installed under /usr/share";
    std::string dir = vorntest::makeTempDir("xmlreal");
    bool ran = false;
    std::map<std::string, std::string> ref = pythonDumps(files, dir, ran);
    vorntest::removeTree(dir);
    if (!ran)
        GTEST_SKIP() << "python3 not available";

    size_t compared = 0;
    for (const auto& path : files) {
        auto it = ref.find(path);
        if (it == ref.end())
            continue; // not well-formed for minidom either
        TreeNode* root = TreeNode::customParseFile(path.c_str(), nullptr, true, false, false);
        ASSERT_NE(root, nullptr) << path;
        std::string ours;
        dumpTree(root, ours, true);
        std::string diff = compareDumps(ours, it->second);
        EXPECT_TRUE(diff.empty()) << path << "\n" << diff;
        ++compared;

        for (bool compact : {false, true}) {
            StringBuffer text;
            root->createXML(compact, text, 0, 0, false);
            TreeNode* again = TreeNode::customParseString(text, nullptr, true, false, false);
            ASSERT_NE(again, nullptr) << path;
            std::string second;
            dumpTree(again, second, true);
            EXPECT_EQ(ours, second) << path << (compact ? " compact" : " indented");
            // The prolog reads back the same as well.
            TreeInfo* r1 = root->m_treeInfo;
            TreeInfo* r2 = again->m_treeInfo;
            EXPECT_EQ(r2->m_declAttrs.numAttributes(), r1->m_declAttrs.numAttributes()) << path;
            EXPECT_TRUE(r2->m_docType.equals(r1->m_docType)) << path;
            EXPECT_TRUE(r2->m_otherPis.equals(r1->m_otherPis)) << path;
            VornObject::deleteObject(again->m_treeInfo);
        }
        VornObject::deleteObject(root->m_treeInfo);
    }
    EXPECT_GE(compared, 5u);
}

} // namespace
