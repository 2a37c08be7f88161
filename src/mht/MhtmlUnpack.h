// Unpacks one MHT archive (a MIME document whose page is a multipart/related
// enclosure of an HTML body and its resources) into an HTML file and one
// file per resource, with the HTML's src=, href= and background=
// references rewritten to the written files. Created on the stack for one
// call and configured through its fields; the e-mail objects use it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/StringBuffer.h"
#include "core/XString.h"

class DataBuffer;
class LogBase;
class MimeMessage2;
class SavedNames;

class MhtmlUnpack {
public:
    MhtmlUnpack();
    virtual ~MhtmlUnpack();

    MhtmlUnpack(const MhtmlUnpack&) = delete;
    MhtmlUnpack& operator=(const MhtmlUnpack&) = delete;

    bool unpackMhtUtf8(XString& mhtPath, LogBase& log);
    // Empties text once the MIME tree is parsed. htmlOut, when given,
    // receives the final HTML bytes (also without writeHtmlFile).
    bool unpackMhtStrUtf8(StringBuffer& text, DataBuffer* htmlOut, LogBase& log);

    XString partNamePrefix;
    bool writeHtmlFile;
    bool keepHtmlHeader;
    bool relativePartPaths;
    bool relativeHtmlPaths;
    bool rewriteHtml;
    XString partsSubdir;
    XString htmlPartsSubdir;
    XString htmlFilename;
    XString unpackDir;

    // Generated part names of the whole process ("vnContent_<n>.<subtype>").
    static std::atomic<uint32_t> nextContentFilenameIdx;

private:
    void findMpRelatedPart(MimeMessage2& root, MimeMessage2*& enclosure, MimeMessage2*& htmlPart, LogBase& log);
    void getHtmlContentLocation(MimeMessage2& htmlPart, LogBase& log);
    void checkFixHtmlContentLocations(StringBuffer& html, LogBase& log);
    void convertHtmlToUtf8(MimeMessage2& htmlPart, StringBuffer& html, LogBase& log);
    void buildPartPath(MimeMessage2& part, StringBuffer& partPath, StringBuffer& htmlPartPath, LogBase& log);
    void getContentFilename(MimeMessage2& part, StringBuffer& out, LogBase& log);
    static void generatedName(MimeMessage2& part, StringBuffer& out, LogBase& log);
    // quote: the link that replacement stands for holds a space.
    int doHtmlReplacements(MimeMessage2& part, const char* replacement, bool quote, StringBuffer& html,
                           LogBase& log);
    static void generateContentLocation2(const char* location, StringBuffer& out);
    int replaceContentLocationInHtml(const char* location, const char* replacement, StringBuffer& html,
                                     LogBase& log);
    int replaceContentLocation2(const char* search, const char* replacement, StringBuffer& html, LogBase& log);
    int replaceCidInHtml(const char* cid, const char* replacement, bool quote, StringBuffer& html, LogBase& log);
    int replaceWithName(MimeMessage2& part, const char* replacement, StringBuffer& html, LogBase& log);
    static void removeHtmlHeader(StringBuffer& html);

    // Per call: the base location, the folder that receives the parts and
    // the files written so far.
    StringBuffer m_baseLocation;
    StringBuffer m_partsDir;
    std::unique_ptr<SavedNames> m_names;
};
