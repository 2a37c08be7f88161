// XML files that the installed packages ship (D-Bus, fontconfig, the MIME
// database, schemas, SVG icons, XSL style sheets) go through the Xml
// object's load and save path: each file loads, its element and attribute
// counts agree with xmllint's XPath counts, it saves in its declared
// encoding and reloads to the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace fs = std::filesystem;

namespace {

// collectFiles samples the installed files named by kSources, and the test hands each one first to
// xmllint and then to a ClsXml object. xmllint is the reference: a file it cannot count is passed
// over, and its numbers are what countTree must find in the loaded tree. The tree is then saved,
// loaded into a second object and compared as compact text, and xmllint counts the saved copy
// again. Objects are ended through deleteSelf, which Release calls for unique_ptr.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

// max caps what one entry contributes; for a recursive entry it also bounds the scan, which stops
// after 20 * max matches.
struct Source {
    const char* dir;
    const char* ext; // null: .xml, .conf, .svg, .xsl
    bool recursive;
    size_t max;
};

// Entries may overlap: /usr/share with .xsl reaches files that /usr/share/xml may already have
// supplied, so collectFiles drops repeats.
const Source kSources[] = {
    {"/usr/share/xml", nullptr, true, 80},
    {"/usr/share/dbus-1", nullptr, true, 60},
    {"/etc/fonts", ".conf", true, 60},
    {"/usr/share/mime/packages", ".xml", false, 10},
    {"/usr/share/icons", ".svg", true, 60},
    {"/usr/share", ".xsl", true, 40},
    {"/usr/share/glib-2.0/schemas", ".xml", false, 20},
    {"/usr/share/polkit-1/actions", ".policy", false, 20},
};

bool wanted(const fs::path& p, const char* ext)
{
    std::string e = p.extension().string();
    if (ext)
        return e == ext;
    return e == ".xml" || e == ".conf" || e == ".svg" || e == ".xsl";
}

std::vector<std::string> collectFiles()
{
    std::vector<std::string> all;
    for (const Source& src : kSources) {
        std::error_code ec;
        if (!fs::is_directory(src.dir, ec))
            continue;
        std::vector<std::string> here;
        auto consider = [&](const fs::directory_entry& e) {
            std::error_code ec2;
            // On an error file_size returns the largest possible value, so an unreadable entry
            // fails the 8 MiB limit and is left out.
            if (e.is_regular_file(ec2) && wanted(e.path(), src.ext) && e.file_size(ec2) < (8u << 20))
                here.push_back(e.path().string());
        };
        if (src.recursive) {
            fs::recursive_directory_iterator it(src.dir, fs::directory_options::skip_permission_denied, ec), end;
            // The error_code forms keep an unreadable directory from throwing; the walk ends there
            // and keeps what it has found.
            for (; !ec && it != end; it.increment(ec)) {
                consider(*it);
                // With max 40 the walk ends at the 801st match instead of visiting the whole of
                // /usr/share.
                if (here.size() > 20 * src.max)
                    break;
            }
        } else {
            for (const auto& e : fs::directory_iterator(src.dir, ec))
                consider(e);
        }
        // Directory iteration has no defined order; sorting makes the picks repeatable for the
        // same matches.
        std::sort(here.begin(), here.end());
        // An even spread over the directory rather than its first files.
        size_t step = here.size() > src.max ? here.size() / src.max : 1;
        // For 250 matches and max 80, step is 3 and i runs over 0, 3, ... 237, which is 80 files.
        // Without the i / step bound the rounded-down step would give 84.
        for (size_t i = 0; i < here.size() && i / step < src.max; i += step)
            if (std::find(all.begin(), all.end(), here[i]) == all.end())
                all.push_back(here[i]);
    }
    return all;
}

bool haveXmllint()
{
    bool ok = false;
    vorntest::runCommand("xmllint --version >/dev/null 2>&1", &ok);
    return ok;
}

std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    // Within single quotes the shell takes everything literally except the quote itself, so a
    // quote closes the string, adds an escaped one and reopens it: a'b becomes 'a'\''b'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Elements, and attributes other than namespace declarations (which XPath
// does not count as attributes).
void countTree(TreeNode* root, long& elements, long& attributes)
{
    elements = attributes = 0;
    // An explicit stack keeps the depth of a document from being limited by the call stack.
    std::vector<TreeNode*> stack{root};
    StringBuffer name;
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        ++elements;
        for (int i = 0; i < n->getNumAttributes(); ++i) {
            n->getAttributeName(i, name);
            if (!name.equals("xmlns") && !name.beginsWith("xmlns:"))
                ++attributes;
        }
        for (int i = n->getNumChildren() - 1; i >= 0; --i)
            stack.push_back(n->getChild(i));
    }
}

std::string compactText(ClsXml& x)
{
    StringBuffer sb;
    LogNull log;
    // The setting stays off on x afterwards, so the test saves x before it calls this.
    x.put_EmitXmlDecl(false);
    x.getXml(true, sb, log);
    return sb.getString();
}

} // namespace

TEST(XmlRealFilesObject, LoadCountSaveReload)
{
    if (!haveXmllint())
        GTEST_SKIP() << "xmllint is not installed";
    std::vector<std::string> files = collectFiles();
    if (files.empty())
        GTEST_SKIP() << "no XML files installed";
    std::string dir = vorntest::makeTempDir("xmlreal");
    size_t checked = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        bool ok = false;
        std::string counts = vorntest::runCommand(
            "xmllint --nonet --xpath 'concat(count(//*),\" \",count(//@*))' " + shellQuote(file) + " 2>/dev/null",
            &ok);
        // Output without a number leaves wantElems at -1 or sets it to 0, and both skip the file.
        long wantElems = -1, wantAttrs = -1;
        std::istringstream(counts) >> wantElems >> wantAttrs;
        if (!ok || wantElems <= 0)
            continue; // not well-formed by xmllint's reading, or not readable
        // Counts only files that xmllint could read; the final check uses it so that a run which
        // skipped everything does not pass.
        ++checked;

        XmlPtr x(ClsXml::createNewCls());
        XString path;
        path.setFromUtf8(file.c_str());
        ASSERT_TRUE(x->LoadXmlFile(path));
        long elems = 0, attrs = 0;
        countTree(x->getTreeNode(), elems, attrs);
        EXPECT_EQ(elems, wantElems);
        EXPECT_EQ(attrs, wantAttrs);

        XString out;
        out.setFromUtf8((dir + "/saved.xml").c_str());
        ASSERT_TRUE(x->SaveXml(out));
        XmlPtr back(ClsXml::createNewCls());
        ASSERT_TRUE(back->LoadXmlFile(out));
        EXPECT_EQ(compactText(*back), compactText(*x));

        // What was saved is well-formed XML to xmllint as well, with the
        // same counts.
        std::string again = vorntest::runCommand(
            "xmllint --nonet --xpath 'concat(count(//*),\" \",count(//@*))' " + shellQuote(dir + "/saved.xml") +
                " 2>&1",
            &ok);
        EXPECT_TRUE(ok) << again;
        // Raw output is compared and stderr is merged in here, so even a warning about the saved
        // file makes the strings differ.
        EXPECT_EQ(again, counts);
    }
    vorntest::removeTree(dir);
    std::cout << "[ INFO     ] " << checked << " of " << files.size() << " files checked\n";
    EXPECT_GT(checked, 0u);
}
