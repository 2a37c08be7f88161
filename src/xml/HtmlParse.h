// The tolerant HTML parser: HTML text in, an XML tree of TreeNode elements
// out. Tags become elements named after the lower-cased tag; text runs
// become "text" elements, comments "comment" and a DOCTYPE "doctype", all
// under one root named "root". Broken structure is repaired with a stack
// of open tag types and a fixed set of rules (implied closes of p, li,
// option, dt, dd, cells and rows; at most 500 open elements; misnested
// close tags close one level).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class TreeNode;
class LogBase;
class ExtIntArray;

// Tag types; the numbers name the tags in listings and drop flags.
enum HtmlTagType {
    kHtNothing = 0, kHtHead = 1, kHtMeta = 2, kHtBody = 3, kHtTitle = 4, kHtBase = 5, kHtIsindex = 6,
    kHtLink = 7, kHtScript = 8, kHtStyle = 9, kHtAddress = 10, kHtBlockquote = 12, kHtCenter = 13,
    kHtDiv = 14, kHtHr = 15, kHtP = 16, kHtH1 = 17, kHtH2 = 18, kHtH3 = 19, kHtH4 = 20, kHtH5 = 21,
    kHtH6 = 22, kHtA = 23, kHtPre = 24, kHtForm = 25, kHtInput = 26, kHtSelect = 27, kHtOption = 28,
    kHtTextarea = 29, kHtDl = 30, kHtDt = 31, kHtDd = 32, kHtOl = 33, kHtUl = 34, kHtDir = 35,
    kHtMenu = 36, kHtLi = 37, kHtTable = 38, kHtCaption = 39, kHtCol = 40, kHtColgroup = 41,
    kHtThead = 42, kHtTbody = 43, kHtTfoot = 44, kHtTr = 45, kHtTd = 46, kHtTh = 47, kHtApplet = 48,
    kHtParam = 49, kHtImg = 50, kHtB = 51, kHtBig = 52, kHtFont = 53, kHtI = 54, kHtS = 55,
    kHtSmall = 56, kHtSpan = 57, kHtStrike = 58, kHtSub = 59, kHtSup = 60, kHtTt = 61, kHtU = 62,
    kHtBasefont = 63, kHtMap = 64, kHtArea = 65, kHtBr = 66, kHtDel = 67, kHtIns = 68,
    kHtNoscript = 69, kHtFrame = 70, kHtFrameset = 71, kHtNoframes = 72, kHtIframe = 73,
    kHtBgsound = 74, kHtBlink = 75, kHtEmbed = 76, kHtMarquee = 77, kHtMulticol = 78, kHtNobr = 79,
    kHtNoembed = 80, kHtServer = 81, kHtSpacer = 82, kHtWbr = 83, kHtButton = 84, kHtKeygen = 85,
    kHtLabel = 86, kHtFieldset = 87, kHtLegend = 88, kHtOptgroup = 89, kHtObject = 90, kHtLayer = 91,
    kHtIlayer = 92, kHtNolayer = 93, kHtEm = 94, kHtStrong = 95, kHtCite = 96, kHtVar = 97,
    kHtMsoDiv = 98,
    kHtHtml = 7777, kHtCustom = 8888, kHtError = 9999
};

// Tag kinds reported beside the type.
enum HtmlTagKind { kHtOpenTag = 0, kHtCloseTag = 1, kHtEmptyTag = 2 };

class HtmlParse {
public:
    static constexpr int kNumDropFlags = 200;
    // Open elements allowed when a tag is read; deeper nesting is closed
    // from the top first.
    static constexpr int kMaxOpen = 500;

    HtmlParse();
    virtual ~HtmlParse();

    HtmlParse(const HtmlParse&) = delete;
    HtmlParse& operator=(const HtmlParse&) = delete;

    // NUL-terminated bytes in codePage. Returns the root of a new document
    // (the caller deletes its TreeInfo), or null when memory runs out.
    TreeNode* parseHtml(const char* html, int codePage, LogBase& log);

    // Classifies a cleaned tag text ("<name ...>", lower-cased in place);
    // kind and name are set unless the text is not a tag (kHtError).
    static int getTagType(StringBuffer& tagText, int& kind, StringBuffer& name);
    static void tagString(int type, StringBuffer& out);

    // "comment" (any case, blanks ignored) addresses the comment flag.
    void dropTagType(const char* name);
    void undropTagType(const char* name);
    void dropTextFormattingTags();
    void undropTextFormattingTags();
    int get_Nbsp() const { return m_nbsp; }
    void put_Nbsp(int mode) { m_nbsp = mode; }
    void setLogging(bool flag, const char* path);

    static void getTagStackListing(const ExtIntArray& stack, StringBuffer& out);
    // p points at '<'. Appends the tag through its '>' and returns the
    // position after it; null (out cleared when quotes are honoured) when
    // the text ends first.
    static const char* captureToEndOfHtmlTag(const char* p, StringBuffer& out, bool ignoreQuotes, LogBase& log);
    static const char* captureToEndOfHtmlTagIgQ(const char* p, StringBuffer& out, LogBase& log);
    static bool endOfTagChar(char ch);

    // Applies the Nbsp mode and decodes named entities of one text run.
    void processText(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log);
    static void decodeHtmlEntities(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log);

    // ---- tag stack (types; "above" is nearer the top) ----
    static bool insideTD_or_TH(const ExtIntArray& stack, int& which);
    static bool insideTR(const ExtIntArray& stack);
    static bool insideTableButNotInsideTR(const ExtIntArray& stack);
    static bool isInsideListItem(const ExtIntArray& stack, int kind);
    static void unwindTo(ExtIntArray& stack, int type);
    static void closeTopTag(ExtIntArray& stack, TreeNode*& current);
    static void closeToTag(int type, ExtIntArray& stack, TreeNode*& current);

    static bool isContainerType(int type);
    static bool keepsWhitespace(int type);
    static bool isTextFormattingType(int type);

    bool m_logging;
    StringBuffer m_logPath;
    unsigned char m_dropTag[kNumDropFlags];
    bool m_dropComments;
    int m_nbsp;
    bool m_dropCustomTags;

private:
    void setDropFlag(const char* name, bool drop);
};
