#include "xml/HtmlParse.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ParseEngine.h"
#include "core/VornObject.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "xml/HtmlEntityTable.h"
#include "xml/HtmlHelp.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

const int kTextFormatting[] = {kHtCenter, kHtB,   kHtBig, kHtFont, kHtI,  kHtS,  kHtSmall, kHtStrike,
                               kHtSub,    kHtSup, kHtTt,  kHtU,    kHtBr, kHtEm, kHtStrong};

const char* const kTypeNames[] = {
    "nothing", "head", "meta", "body", "title", "base", "isindex", "link", "script", "style", "address",
    nullptr, "blockquote", "center", "div", "hr", "p", "h1", "h2", "h3", "h4", "h5", "h6", "a", "pre",
    "form", "input", "select", "option", "textarea", "dl", "dt", "dd", "ol", "ul", "dir", "menu", "li",
    "table", "caption", "col", "colgroup", "thead", "tbody", "tfoot", "tr", "td", "th", "applet", "param",
    "img", "b", "big", "font", "i", "s", "small", "span", "strike", "sub", "sup", "tt", "u", "basefont",
    "map", "area", "br", "del", "ins", "noscript", "frame", "frameset", "noframes", "iframe", "bgsound",
    "blink", "embed", "marquee", "multicol", "nobr", "noembed", "server", "spacer", "wbr", "button",
    "keygen", "label", "fieldset", "legend", "optgroup", "object", "layer", "ilayer", "nolayer", "em",
    "strong", "cite", "var", "mso:div"};

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool isNameEnd(char c)
{
    return c == 0 || isBlank(c) || c == '/' || c == '>';
}

inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool begins(const char* name, const char* prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Type of a lower-cased tag name by its first letters.
int classifyName(const char* nm)
{
    auto is = [&](const char* word) { return std::strcmp(nm, word) == 0; };
    switch (nm[0]) {
    case 'a':
        if (is("a")) return kHtA;
        if (begins(nm, "area")) return kHtArea;
        if (begins(nm, "address")) return kHtAddress;
        if (begins(nm, "applet")) return kHtApplet;
        break;
    case 'b':
        if (is("b")) return kHtB;
        if (begins(nm, "br")) return kHtBr;
        if (begins(nm, "bi")) return kHtBig;
        if (begins(nm, "body")) return kHtBody;
        if (begins(nm, "base")) return begins(nm, "basef") ? kHtBasefont : kHtBase;
        if (begins(nm, "block")) return kHtBlockquote;
        if (begins(nm, "bgso")) return kHtBgsound;
        if (begins(nm, "blin")) return kHtBlink;
        if (begins(nm, "butt")) return kHtButton;
        break;
    case 'c':
        if (begins(nm, "cent")) return kHtCenter;
        if (begins(nm, "capt")) return kHtCaption;
        if (begins(nm, "colg")) return kHtColgroup;
        if (begins(nm, "col")) return kHtCol;
        if (begins(nm, "cite")) return kHtCite;
        break;
    case 'd':
        if (begins(nm, "dt")) return kHtDt;
        if (begins(nm, "dd")) return kHtDd;
        if (begins(nm, "div")) return kHtDiv;
        if (begins(nm, "dir")) return kHtDir;
        if (begins(nm, "dl")) return kHtDl;
        if (begins(nm, "de")) return kHtDel;
        break;
    case 'e':
        if (begins(nm, "emb")) return kHtEmbed;
        if (begins(nm, "em")) return kHtEm;
        break;
    case 'f':
        if (begins(nm, "fram")) return begins(nm, "frames") ? kHtFrameset : kHtFrame;
        if (begins(nm, "fiel")) return kHtFieldset;
        if (begins(nm, "fon")) return kHtFont;
        if (begins(nm, "for")) return kHtForm;
        break;
    case 'h':
        if (begins(nm, "ht")) return kHtHtml;
        if (begins(nm, "hr")) return kHtHr;
        if (nm[1] >= '1' && nm[1] <= '6') return kHtH1 + (nm[1] - '1');
        if (begins(nm, "he")) return kHtHead;
        break;
    case 'i':
        if (begins(nm, "im")) return kHtImg;
        if (is("i")) return kHtI;
        if (begins(nm, "input")) return kHtInput;
        if (begins(nm, "if")) return kHtIframe;
        if (begins(nm, "isindex")) return kHtIsindex;
        if (begins(nm, "ins")) return kHtIns;
        if (begins(nm, "ilay")) return kHtIlayer;
        break;
    case 'k':
        return kHtKeygen;
    case 'l':
        if (begins(nm, "link")) return kHtLink;
        if (begins(nm, "li")) return kHtLi;
        if (begins(nm, "lab")) return kHtLabel;
        if (begins(nm, "lay")) return kHtLayer;
        if (begins(nm, "leg")) return kHtLegend;
        break;
    case 'm':
        if (begins(nm, "meta")) return kHtMeta;
        if (begins(nm, "mso:div")) return kHtMsoDiv;
        if (begins(nm, "map")) return kHtMap;
        if (begins(nm, "menu")) return kHtMenu;
        if (begins(nm, "mar")) return kHtMarquee;
        if (begins(nm, "mul")) return kHtMulticol;
        break;
    case 'n':
        if (begins(nm, "nos")) return kHtNoscript;
        if (begins(nm, "nof")) return kHtNoframes;
        if (begins(nm, "nob")) return kHtNobr;
        if (begins(nm, "noe")) return kHtNoembed;
        if (begins(nm, "nol")) return kHtNolayer;
        break;
    case 'o':
        if (begins(nm, "opti")) return kHtOption;
        if (begins(nm, "obj")) return kHtObject;
        if (begins(nm, "ol")) return kHtOl;
        if (begins(nm, "optg")) return kHtOptgroup;
        break;
    case 'p':
        if (is("p")) return kHtP;
        if (begins(nm, "pre")) return kHtPre;
        if (begins(nm, "param")) return kHtParam;
        break;
    case 's':
        if (begins(nm, "spac")) return kHtSpacer;
        if (begins(nm, "sp")) return kHtSpan;
        if (is("s")) return kHtS;
        if (begins(nm, "strong")) return kHtStrong;
        if (begins(nm, "script")) return kHtScript;
        if (begins(nm, "style")) return kHtStyle;
        if (begins(nm, "sele")) return kHtSelect;
        if (begins(nm, "smal")) return kHtSmall;
        if (begins(nm, "strik")) return kHtStrike;
        if (begins(nm, "sub")) return kHtSub;
        if (begins(nm, "sup")) return kHtSup;
        if (begins(nm, "serv")) return kHtServer;
        break;
    case 't':
        if (begins(nm, "tr")) return kHtTr;
        if (begins(nm, "td")) return kHtTd;
        if (begins(nm, "table")) return kHtTable;
        if (begins(nm, "thead")) return kHtThead;
        if (begins(nm, "th")) return kHtTh;
        if (begins(nm, "title")) return kHtTitle;
        if (begins(nm, "tfoot")) return kHtTfoot;
        if (begins(nm, "texta")) return kHtTextarea;
        if (begins(nm, "tbody")) return kHtTbody;
        if (begins(nm, "tt")) return kHtTt;
        break;
    case 'u':
        if (is("u")) return kHtU;
        if (begins(nm, "ul")) return kHtUl;
        break;
    case 'v':
        return kHtVar;
    case 'w':
        return kHtWbr;
    default:
        break;
    }
    return kHtCustom;
}

// Case-insensitive test for "</script>" at p.
inline bool atScriptEnd(const char* p, const char* end)
{
    return end - p >= 9 && vnStrEqualsIgnoreCaseN(p, "</script>", 9);
}

// Removes every occurrence of sub from sb.
void removeAll(StringBuffer& sb, const char* sub)
{
    sb.replaceAllOccurances(sub, "");
}

// Name of a node, "" for none.
inline const char* nodeTag(TreeNode* n)
{
    const char* t = n ? n->getTag() : nullptr;
    return t ? t : "";
}

} // namespace

HtmlParse::HtmlParse() : m_logging(false), m_dropComments(false), m_nbsp(0), m_dropCustomTags(false)
{
    std::memset(m_dropTag, 0, sizeof m_dropTag);
    dropTextFormattingTags();
}

HtmlParse::~HtmlParse() {}

bool HtmlParse::isTextFormattingType(int type)
{
    for (int t : kTextFormatting)
        if (t == type)
            return true;
    return false;
}

bool HtmlParse::isContainerType(int type)
{
    switch (type) {
    case kHtHead: case kHtBody: case kHtTitle: case kHtScript: case kHtStyle: case kHtAddress:
    case kHtBlockquote: case kHtCenter: case kHtDiv: case kHtP: case kHtH1: case kHtH2: case kHtH3:
    case kHtH4: case kHtH5: case kHtH6: case kHtA: case kHtPre: case kHtForm: case kHtSelect:
    case kHtOption: case kHtTextarea: case kHtDl: case kHtDt: case kHtDd: case kHtOl: case kHtUl:
    case kHtDir: case kHtMenu: case kHtLi: case kHtTable: case kHtCaption: case kHtColgroup:
    case kHtThead: case kHtTbody: case kHtTfoot: case kHtTr: case kHtTd: case kHtTh: case kHtApplet:
    case kHtB: case kHtBig: case kHtFont: case kHtI: case kHtS: case kHtSmall: case kHtSpan:
    case kHtStrike: case kHtSub: case kHtSup: case kHtTt: case kHtU: case kHtMap: case kHtDel:
    case kHtIns: case kHtNoscript: case kHtFrameset: case kHtNoframes: case kHtLabel: case kHtEm:
    case kHtStrong: case kHtCite: case kHtVar: case kHtMsoDiv: case kHtHtml: case kHtCustom:
        return true;
    default:
        return false;
    }
}

bool HtmlParse::keepsWhitespace(int type)
{
    switch (type) {
    case kHtCenter: case kHtA: case kHtPre: case kHtB: case kHtBig: case kHtFont: case kHtI:
    case kHtSmall: case kHtSpan: case kHtStrike: case kHtSub: case kHtSup: case kHtTt: case kHtU:
    case kHtBr: case kHtEm: case kHtStrong:
        return true;
    default:
        return false;
    }
}

void HtmlParse::tagString(int type, StringBuffer& out)
{
    out.clear();
    if (type >= 0 && type < (int)(sizeof kTypeNames / sizeof kTypeNames[0]) && kTypeNames[type]) {
        out.append(kTypeNames[type]);
        return;
    }
    switch (type) {
    case kHtHtml: out.append("html"); return;
    case kHtCustom: out.append("custom"); return;
    case kHtError: out.append("error"); return;
    default: break;
    }
    out.appendChar('[');
    out.append(type);
    out.appendChar(']');
}

int HtmlParse::getTagType(StringBuffer& tagText, int& kind, StringBuffer& name)
{
    unsigned n = tagText.getSize();
    char* s = tagText.pCharAt(0);
    if (n < 2 || s[0] != '<' || s[n - 1] != '>')
        return kHtError;
    unsigned i = 1;
    kind = kHtOpenTag;
    if (s[1] == '/') {
        kind = kHtCloseTag;
        i = 2;
    } else if (n > 1 && s[n - 2] == '/') {
        kind = kHtEmptyTag;
    }
    name.clear();
    unsigned start = i;
    while (i < n && !isNameEnd(s[i])) {
        if (s[i] >= 'A' && s[i] <= 'Z')
            s[i] = (char)(s[i] + 32);
        ++i;
    }
    name.appendN(s + start, i - start);
    return classifyName(name.getString());
}

void HtmlParse::setDropFlag(const char* name, bool drop)
{
    if (!name)
        return;
    StringBuffer nm(name);
    nm.removeCharOccurances(' ');
    nm.removeCharOccurances('\t');
    nm.removeCharOccurances('\r');
    nm.removeCharOccurances('\n');
    if (nm.equalsIgnoreCase("comment")) {
        m_dropComments = drop;
        return;
    }
    StringBuffer tag;
    tag.append3("<", nm.getString(), ">");
    tag.toLowerCase();
    int kind = 0;
    StringBuffer tagName;
    int type = getTagType(tag, kind, tagName);
    if (type >= 0 && type < kNumDropFlags)
        m_dropTag[type] = drop ? 1 : 0;
}

void HtmlParse::dropTagType(const char* name)
{
    setDropFlag(name, true);
}

void HtmlParse::undropTagType(const char* name)
{
    setDropFlag(name, false);
}

void HtmlParse::dropTextFormattingTags()
{
    for (int t : kTextFormatting)
        m_dropTag[t] = 1;
}

void HtmlParse::undropTextFormattingTags()
{
    for (int t : kTextFormatting)
        m_dropTag[t] = 0;
}

void HtmlParse::setLogging(bool flag, const char* path)
{
    m_logging = flag;
    if (path)
        m_logPath.setString(path);
}

void HtmlParse::getTagStackListing(const ExtIntArray& stack, StringBuffer& out)
{
    StringBuffer name;
    for (int i = 0; i < stack.getSize(); ++i) {
        tagString(stack.elementAt(i), name);
        out.append(name);
        out.appendChar(',');
    }
    out.append("top-of-stack");
}

bool HtmlParse::endOfTagChar(char ch)
{
    return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ' || ch == '/' || ch == '>';
}

const char* HtmlParse::captureToEndOfHtmlTagIgQ(const char* p, StringBuffer& out, LogBase& log)
{
    return captureToEndOfHtmlTag(p, out, true, log);
}

const char* HtmlParse::captureToEndOfHtmlTag(const char* p, StringBuffer& out, bool ignoreQuotes, LogBase&)
{
    if (!p)
        return nullptr;
    if (ignoreQuotes) {
        const char* gt = std::strchr(p, '>');
        if (!gt)
            return nullptr;
        out.appendN(p, (unsigned)(gt + 1 - p));
        return gt + 1;
    }
    enum { Outside, AfterEquals, InQuoted, InUnquoted, JustEnded } state = Outside;
    char quote = 0;
    char stage[128];
    unsigned staged = 0;
    unsigned startLen = out.getSize();
    auto put = [&](char c) {
        if (staged == sizeof stage) {
            out.appendN(stage, staged);
            staged = 0;
        }
        stage[staged++] = c;
    };
    for (const char* q = p;; ++q) {
        char c = *q;
        if (c == 0) {
            out.shorten(out.getSize() - startLen);
            out.clear();
            return nullptr;
        }
        if (c == '>' && state != InQuoted) {
            put(c);
            out.appendN(stage, staged);
            return q + 1;
        }
        switch (state) {
        case JustEnded:
            if (c == '"' || c == '\'')
                continue; // stray quotes after a closed value
            if (c == '=') {
                state = AfterEquals;
                break;
            }
            state = Outside;
            break;
        case Outside:
            if (c == '=')
                state = AfterEquals;
            break;
        case AfterEquals:
            if (isBlank(c))
                break;
            if (c == '"' || c == '\'') {
                quote = c;
                state = InQuoted;
            } else {
                state = InUnquoted;
            }
            break;
        case InQuoted:
            if (c == quote)
                state = JustEnded;
            break;
        case InUnquoted:
            if (isBlank(c)) {
                state = Outside;
            } else if (c == '"' || c == '\'') {
                state = JustEnded;
                continue; // a quote inside an unquoted value ends it and is dropped
            }
            break;
        }
        put(c);
    }
}

void HtmlParse::decodeHtmlEntities(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log)
{
    HtmlEntityTable::decodeHtmlEntities(text, codePage, keepRaw, log);
}

void HtmlParse::processText(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log)
{
    keepRaw = false;
    switch (m_nbsp) {
    case 0: text.replaceAllOccurances("&nbsp;", " "); break;
    case 1: text.replaceAllOccurances("&nbsp;", "&#160;"); break;
    case 2: text.replaceAllOccurances("&nbsp;", ""); break;
    default: break;
    }
    if (text.containsChar('&'))
        decodeHtmlEntities(text, codePage, keepRaw, log);
}

// ---- tag stack ----

bool HtmlParse::insideTD_or_TH(const ExtIntArray& stack, int& which)
{
    for (int i = stack.getSize() - 1; i >= 0; --i) {
        int t = stack.elementAt(i);
        if (t == kHtTd || t == kHtTh) {
            which = t;
            return true;
        }
        if (t == kHtTr || t == kHtTable)
            return false;
    }
    return false;
}

bool HtmlParse::insideTR(const ExtIntArray& stack)
{
    for (int i = stack.getSize() - 1; i >= 0; --i) {
        int t = stack.elementAt(i);
        if (t == kHtTd || t == kHtTh)
            return false;
        if (t == kHtTr)
            return true;
        if (t == kHtTable)
            return false;
    }
    return false;
}

bool HtmlParse::insideTableButNotInsideTR(const ExtIntArray& stack)
{
    for (int i = stack.getSize() - 1; i >= 0; --i) {
        int t = stack.elementAt(i);
        if (t == kHtTr)
            return false;
        if (t == kHtTable)
            return true;
    }
    return false;
}

bool HtmlParse::isInsideListItem(const ExtIntArray& stack, int kind)
{
    int i = stack.getSize() - 1;
    if (kind != kHtCloseTag) {
        if (stack.getSize() < 2)
            return false;
        --i;
    }
    for (; i >= 0; --i) {
        int t = stack.elementAt(i);
        if (t == kHtLi)
            return true;
        if (t == kHtOl || t == kHtUl)
            return false;
    }
    return false;
}

void HtmlParse::unwindTo(ExtIntArray& stack, int type)
{
    while (stack.getSize() > 0 && stack.lastElement() != type)
        stack.pop();
}

void HtmlParse::closeTopTag(ExtIntArray& stack, TreeNode*& current)
{
    if (stack.getSize() < 2)
        return;
    if (current && current->getParent())
        current = current->getParent();
    stack.pop();
}

void HtmlParse::closeToTag(int type, ExtIntArray& stack, TreeNode*& current)
{
    while (stack.getSize() > 0) {
        int top = stack.lastElement();
        int before = stack.getSize();
        closeTopTag(stack, current);
        // The bottom entry is never removed: stop rather than spin on it.
        if (top == type || stack.getSize() == before)
            return;
    }
}

// ---- the parse ----

namespace {

// Working state of one parseHtml call.
struct ParseState {
    ExtIntArray stack;
    TreeNode* root = nullptr;
    TreeNode* current = nullptr;
    bool script = false;
    bool pre = false;
    bool optionOpen = false;
    bool ddOpen = false;
    bool dtOpen = false;
    bool pendingForm = false;
    int lastType = 0;
    bool failed = false; // the row of a cell without one could not be made
};

void clearModeFlagsFor(TreeNode* node, ParseState& st)
{
    const char* t = nodeTag(node);
    if (!std::strcmp(t, "option"))
        st.optionOpen = false;
    else if (!std::strcmp(t, "dd"))
        st.ddOpen = false;
    else if (!std::strcmp(t, "dt"))
        st.dtOpen = false;
    else if (!std::strcmp(t, "pre"))
        st.pre = false;
}

// A text child made of n bytes; null when memory runs out.
TreeNode* newTextNode(TreeNode* parent, const char* tag, const char* text, unsigned n)
{
    TreeNode* node = TreeNode::createNode(parent, tag);
    if (node && n && !node->setTnContentN(text, n)) {
        // Keep the tree whole: an empty node is better than none.
        return node;
    }
    return node;
}


// '<' opens a tag only before a letter, '/', '!' or '?'; "a < b" is text.
inline bool startsTag(const char* p, const char* end)
{
    if (*p != '<' || p + 1 >= end)
        return false;
    char c = p[1];
    return isAsciiLetter(c) || c == '/' || c == '!' || c == '?';
}

// The structure rules for one element tag of type T and kind K. False
// stops the parse (memory ran out while building an element).
bool applyRules(HtmlParse& hp, ParseState& st, int T, int K, StringBuffer& cleaned, const StringBuffer& name,
                StringBuffer& elemText)
{
    ExtIntArray& stack = st.stack;

    // 1. A form close tag ends a pending form.
    if (st.pendingForm && T == kHtForm && K == kHtCloseTag)
        st.pendingForm = false;

    // 2. A cell directly in a table gets a row.
    if (T == kHtTd && HtmlParse::insideTableButNotInsideTR(stack)) {
        TreeNode* tr = TreeNode::createNode(st.current, "tr");
        if (!tr) {
            st.failed = true;
            return true;
        }
        st.current = tr;
        stack.append(kHtTr);
    }

    // 3. A new row or cell closes the open cell (and a new row the open
    // row); so does the end of the table.
    if (((T == kHtTr || T == kHtTd) && K == kHtOpenTag) || (T == kHtTable && K == kHtCloseTag)) {
        int which = 0;
        if (HtmlParse::insideTD_or_TH(stack, which))
            HtmlParse::closeToTag(which, stack, st.current);
        if (T != kHtTd && HtmlParse::insideTR(stack))
            HtmlParse::closeToTag(kHtTr, stack, st.current);
    }

    // 4. Dropped tags make and close no element.
    bool dropped = (T == kHtCustom && hp.m_dropCustomTags) ||
                   (T >= 0 && T < HtmlParse::kNumDropFlags && hp.m_dropTag[T]);

    // 5.
    bool pushed = false;
    if (!dropped && K == kHtOpenTag) {
        stack.append(T);
        pushed = true;
    }

    // 6. The close loop: implied closes of p (and of td before a row's
    // end), ol/ul unwinding, pending forms.
    bool closed6 = false;
    bool popped = false;
    int poppedEntry = 0;
    if (!dropped && K == kHtCloseTag) {
        int passes = 0;
        while (stack.lastElement() != T && stack.getSize() >= 2 && passes <= 398) {
            int top = stack.lastElement();
            if (top == kHtP || (T == kHtTr && top == kHtTd)) {
                HtmlParse::closeTopTag(stack, st.current);
                ++passes;
                closed6 = true;
                continue;
            }
            if ((T == kHtOl || T == kHtUl) && stack.firstOccurance(T) >= 0) {
                const char* want = (T == kHtOl) ? "ol" : "ul";
                TreeNode* n = st.current;
                while (n) {
                    const char* t = n->getTag();
                    if (!t || !*t || vnStrEqualsIgnoreCase(t, want) || !n->getParent())
                        break;
                    clearModeFlagsFor(n, st);
                    n = n->getParent();
                }
                if (n)
                    st.current = n;
                HtmlParse::unwindTo(stack, T);
            }
            if (top == kHtForm && st.pendingForm) {
                st.pendingForm = false;
                HtmlParse::closeTopTag(stack, st.current);
                ++passes;
                closed6 = true;
                continue;
            }
            if (top == kHtNobr) {
                HtmlParse::closeTopTag(stack, st.current);
                return true;
            }
            closed6 = true;
            if (T == kHtForm) {
                st.pendingForm = true;
                return true;
            }
            break;
        }
        poppedEntry = stack.getSize() ? stack.pop() : 0;
        popped = true;
    }

    // 7. An open option, dd or dt ends at the next of its kind or at the
    // end of its list.
    if (st.optionOpen && ((T == kHtOption && K == kHtOpenTag) || (T == kHtSelect && K == kHtCloseTag))) {
        HtmlParse::closeTopTag(stack, st.current);
        st.optionOpen = false;
    }
    bool defTag = ((T == kHtDt || T == kHtDd) && K == kHtOpenTag) || (T == kHtDl && K == kHtCloseTag);
    if (st.ddOpen && defTag) {
        HtmlParse::closeTopTag(stack, st.current);
        st.ddOpen = false;
    }
    if (st.dtOpen && defTag) {
        HtmlParse::closeTopTag(stack, st.current);
        st.dtOpen = false;
    }

    // 8. A list item ends at the next item or at the end of its list. When
    // the close loop already stands on the list being closed, the item left
    // open below it is the enclosing list's: rule 10 closes the list alone.
    bool listClose = (T == kHtOl || T == kHtUl) && K == kHtCloseTag && closed6 &&
                     !vnStrEqualsIgnoreCase(nodeTag(st.current), T == kHtOl ? "ol" : "ul");
    if (HtmlParse::isInsideListItem(stack, K) && (T == kHtLi || listClose)) {
        TreeNode* n = st.current;
        while (n) {
            bool wasLi = !std::strcmp(nodeTag(n), "li");
            clearModeFlagsFor(n, st);
            TreeNode* parent = n->getParent();
            if (!parent)
                break;
            stack.pop();
            st.current = parent;
            n = parent;
            if (wasLi)
                break;
        }
    }

    // 9. Mode flags.
    if (T == kHtOption)
        st.optionOpen = (K == kHtOpenTag);
    else if (T == kHtDt)
        st.dtOpen = (K == kHtOpenTag);
    else if (T == kHtDd)
        st.ddOpen = (K == kHtOpenTag);
    else if (T == kHtPre && K != kHtEmptyTag)
        st.pre = (K == kHtOpenTag);
    else if (T == kHtScript && K != kHtEmptyTag)
        st.script = (K == kHtOpenTag);

    // 10. Elements.
    bool entered = false;
    bool closed10 = false;
    if (!dropped) {
        if (K == kHtCloseTag) {
            if (HtmlParse::isContainerType(T) && st.current->getParent()) {
                const char* need = nullptr;
                switch (T) {
                case kHtHtml: need = "html"; break;
                case kHtBody: need = "body"; break;
                case kHtTable: need = "table"; break;
                case kHtTr: need = "tr"; break;
                case kHtTd: need = "td"; break;
                default: break;
                }
                if (!need || !std::strcmp(nodeTag(st.current), need)) {
                    st.current = st.current->getParent();
                    closed10 = true;
                }
            }
        } else {
            elemText.setString(cleaned);
            if (K == kHtOpenTag)
                elemText.append3("</", name.getString(), ">");
            TreeNode* el = TreeNode::customParseString(elemText, (LogBase*)nullptr, true, true, true);
            if (el) {
                TreeInfo* rec = el->m_treeInfo;
                const char* t = el->getTag();
                if (t && *t) {
                    el->ensureLegalTagStartChar();
                    if (!st.current->appendChildTree(rec)) {
                        VornObject::deleteObject(rec);
                        return false;
                    }
                    if (K == kHtOpenTag && HtmlParse::isContainerType(T)) {
                        st.current = el;
                        entered = true;
                    }
                }
                VornObject::deleteObject(rec);
            }
        }
    }

    // 11. Stack bookkeeping.
    if (pushed && !entered)
        stack.pop();
    if (popped && !closed10)
        stack.append(poppedEntry);
    return true;
}

} // namespace

TreeNode* HtmlParse::parseHtml(const char* html, int codePage, LogBase& log)
{
    LogContextExitor ctx(log, "parseHtml");
    TreeNode* root = nullptr;
    try {
        // ---- text as UTF-8, without the separator controls ----
        StringBuffer text;
        unsigned inLen = html ? (unsigned)std::strlen(html) : 0;
        if (codePage == 65001 || codePage == 0 || !EncodingConvert::isSupportedCodePage(codePage)) {
            text.appendN(html ? html : "", inLen);
        } else {
            EncodingConvert conv;
            DataBuffer out;
            conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char*>(html), inLen, out, log);
            text.append(out);
        }
        text.removeCharOccurances((char)0x1C);
        text.removeCharOccurances((char)0x1D);
        text.removeCharOccurances((char)0x19);

        ParseState st;
        st.root = root = TreeNode::createRoot("root");
        if (!st.root)
            return nullptr;
        st.current = st.root;

        const char* s = text.getString();
        const char* end = s + text.getSize();
        bool keepRaw = false;

        const char* p = static_cast<const char*>(std::memchr(s, '<', (size_t)(end - s)));
        if (!p) {
            StringBuffer run(text);
            processText(run, 65001, keepRaw, log);
            TreeNode* t = newTextNode(st.root, "text", run.getString(), run.getSize());
            if (t && keepRaw)
                t->setCdata(true);
            return st.root;
        }

        // No "-->" after this point: later comments need not search again.
        const char* noCommentEndFrom = end;
        StringBuffer tag, cleaned, name, run, elemText;
        ParseEngine pe;

        while (p < end) {
            // ---- at a '<' ----
            while (st.stack.getSize() > kMaxOpen)
                closeTopTag(st.stack, st.current);

            if (st.script) {
                StringBuffer collected;
                while (p < end && !atScriptEnd(p, end)) {
                    const char* q = static_cast<const char*>(std::memchr(p + 1, '<', (size_t)(end - p - 1)));
                    if (!q)
                        q = end;
                    collected.appendN(p, (unsigned)(q - p));
                    p = q;
                }
                if (collected.getSize()) {
                    if (st.current->hasContent())
                        st.current->appendTnContentChar(' ');
                    st.current->appendTnContentN(collected.getString(), collected.getSize());
                    st.current->setCdata(true);
                }
                if (p >= end)
                    break;
            }

            tag.clear();
            const char* after = nullptr;
            if (p + 1 < end && p[1] == '!') {
                bool doctype = (end - p >= 9) && vnStrEqualsIgnoreCaseN(p, "<!DOCTYPE", 9);
                const char* close = nullptr;
                if (!doctype) {
                    if (p + 2 < noCommentEndFrom) {
                        const char* c = static_cast<const char*>(memmem(p + 2, (size_t)(end - p - 2), "-->", 3));
                        if (c)
                            close = c + 3;
                        else
                            noCommentEndFrom = p + 2;
                    }
                }
                if (!close) {
                    const char* gt = static_cast<const char*>(std::memchr(p, '>', (size_t)(end - p)));
                    if (!gt)
                        break; // unterminated: the tree so far is the result
                    close = gt + 1;
                }
                tag.appendN(p, (unsigned)(close - p));
                after = close;
                if (doctype) {
                    tag.replaceFirstOccurance("<!DOCTYPE", "");
                    tag.removeCharOccurances('>');
                    tag.trim2();
                    TreeNode* d = newTextNode(st.current, "doctype", tag.getString(), tag.getSize());
                    if (!d)
                        break;
                    if (tag.containsChar('\n') || tag.containsChar('&'))
                        d->setCdata(true);
                } else if (!m_dropComments) {
                    if (tag.beginsWith("<!--"))
                        tag.replaceFirstOccurance("<!--", "");
                    else
                        tag.replaceFirstOccurance("<!", "");
                    removeAll(tag, "-->");
                    tag.trim2();
                    TreeNode* c = newTextNode(st.current, "comment", tag.getString(), tag.getSize());
                    if (!c)
                        break;
                    if (tag.containsChar('\n') || tag.containsChar('&'))
                        c->setCdata(true);
                }
            } else if (p + 1 < end && p[1] == '?') {
                // A processing instruction (an XHTML file's XML declaration):
                // no element, no text.
                const char* gt = static_cast<const char*>(std::memchr(p, '>', (size_t)(end - p)));
                if (!gt)
                    break;
                after = gt + 1;
            } else {
                after = captureToEndOfHtmlTag(p, tag, false, log);
                if (!after)
                    break;
                pe.setString(tag.getString());
                HtmlHelp::cleanHtmlTag2(pe, cleaned, nullptr);
                int kind = kHtOpenTag;
                int type = getTagType(cleaned, kind, name);
                if (!applyRules(*this, st, type, kind, cleaned, name, elemText))
                    break;
                if (st.failed) {
                    VornObject::deleteObject(st.root->m_treeInfo);
                    return nullptr;
                }
                st.lastType = type;
            }
            p = after;

            // ---- blanks after the tag ----
            bool skipped = false;
            // Inside pre every blank is text: "</code> <var>" keeps its space.
            if (!keepsWhitespace(st.lastType) && !st.pre) {
                while (p < end && isBlank(*p)) {
                    ++p;
                    skipped = true;
                }
                if (p >= end)
                    break;
            }
            if (p >= end)
                break;
            if (startsTag(p, end))
                continue;

            // ---- a text run ----
            const char* runEnd = p;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(runEnd, '<', (size_t)(end - runEnd)));
                if (!q) {
                    runEnd = end;
                    break;
                }
                runEnd = q;
                if (st.script) {
                    if (atScriptEnd(q, end))
                        break;
                } else if (startsTag(q, end)) {
                    break;
                }
                ++runEnd; // a '<' that opens no tag is text
            }
            bool raw = st.script || st.pre;
            run.clear();
            run.appendN(p, (unsigned)(runEnd - p));
            p = runEnd;
            if (!run.getSize())
                continue;

            TreeNode* last = st.current->getLastChild();
            if (last && last->tagEquals("text")) {
                if (skipped)
                    last->appendTnContentChar(' ');
                if (!last->getCdata()) {
                    processText(run, 65001, keepRaw, log);
                    if (keepRaw)
                        last->setCdata(true);
                }
                last->appendTnContentN(run.getString(), run.getSize());
            } else {
                if (!raw)
                    processText(run, 65001, keepRaw, log);
                TreeNode* t = newTextNode(st.current, "text", run.getString(), run.getSize());
                if (!t)
                    break;
                if (raw || keepRaw)
                    t->setCdata(true);
            }
        }
        return st.root;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
        if (root)
            VornObject::deleteObject(root->m_treeInfo);
        return nullptr;
    }
}
