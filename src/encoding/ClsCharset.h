// The converter object behind the public Charset class: a source and a
// target charset with error settings, converting byte buffers, strings and
// files, verifying data against a charset, decoding HTML character
// references, finding and converting the charset of HTML documents, and a
// few small text utilities. Every conversion builds its own EncodingConvert
// from the object's settings.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class XString;
class EncodingConvert;
class LogBase;

class ClsCharset : public ClsBase {
public:
    ClsCharset();
    ~ClsCharset() override;

    ClsCharset(const ClsCharset&) = delete;
    ClsCharset& operator=(const ClsCharset&) = delete;

    // One reference, owned by the caller (release with deleteSelf); null when
    // memory is exhausted.
    static ClsCharset* createNewCls();

    // ---- properties ----
    // The names exactly as set; a name no table knows is refused (false)
    // and the setting is kept.
    void get_FromCharset(XString& out);
    bool put_FromCharset(XString& name);
    void get_ToCharset(XString& out);
    bool put_ToCharset(XString& name);
    // The canonical name of the alternate target of error action 6; empty
    // when there is none.
    void get_AltToCharset(XString& out);
    bool put_AltToCharset(XString& name);
    int get_ErrorAction();
    void put_ErrorAction(int action);
    bool get_SaveLast();
    void put_SaveLast(bool save);
    // The bytes kept from the last conversion while SaveLast is on.
    void get_LastInputAsHex(XString& out);
    void get_LastOutputAsHex(XString& out);
    void get_LastInputAsQP(XString& out);
    void get_LastOutputAsQP(XString& out);

    // ---- conversions ----
    // Appends to out; false when characters could not be converted.
    bool ConvertData(const DataBuffer& in, DataBuffer& out);
    // ConvertFile writes the target's byte-order mark (UTF-8, UTF-16, UTF-32).
    bool ConvertFile(XString& inPath, XString& outPath);
    bool ConvertFileNoPreamble(XString& inPath, XString& outPath);
    bool ConvertToUnicode(const DataBuffer& in, XString& out);
    bool ConvertFromUnicode(XString& in, DataBuffer& out);
    // UTF-16LE without a byte-order mark, both ways.
    bool ConvertToUtf16(const DataBuffer& in, DataBuffer& out);
    bool ConvertFromUtf16(const DataBuffer& in, DataBuffer& out);

    // Whether the data reads cleanly in the named charset.
    bool VerifyData(XString& charset, const DataBuffer& data);
    bool VerifyFile(XString& charset, XString& path);

    // ---- HTML ----
    bool HtmlEntityDecode(const DataBuffer& in, DataBuffer& out);
    bool HtmlDecodeToStr(XString& in, XString& out);
    bool HtmlEntityDecodeFile(XString& inPath, XString& outPath);
    // True when the document declares a charset.
    bool GetHtmlCharset(const DataBuffer& data, XString& out);
    bool GetHtmlFileCharset(XString& path, XString& out);
    // Reads the document in its declared charset (else FromCharset), writes
    // it in ToCharset and rewrites its META declaration.
    bool ConvertHtml(const DataBuffer& in, DataBuffer& out);
    bool ConvertHtmlFile(XString& inPath, XString& outPath);

    // ---- files ----
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, const DataBuffer& data);
    bool ReadFileToString(XString& path, XString& charset, XString& out);
    // No byte-order mark is written.
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

    // ---- error settings ----
    void SetErrorBytes(const DataBuffer& data);
    void SetErrorBytes(const unsigned char* p, int n);
    // The error bytes become the text in the named charset.
    void SetErrorString(XString& text, XString& charset);
    void get_DefaultBytes(DataBuffer& out);

    // ---- stateless utilities ----
    // 0 for an unknown name.
    int CharsetToCodePage(XString& name);
    bool CodePageToCharset(int codePage, XString& out);
    bool LowerCase(XString& in, XString& out);
    bool UpperCase(XString& in, XString& out);
    // Characters from U+0080 up become "&#233;" or "&#xe9;" references.
    bool EntityEncodeDec(XString& in, XString& out);
    bool EntityEncodeHex(XString& in, XString& out);
    bool UrlDecodeStr(XString& in, XString& out);

    // The byte-order mark written before file output in a code page (none
    // for most).
    static void getPreamble(int codePage, DataBuffer& out);

    StringBuffer m_fromCharset;
    int m_fromCodePage;
    StringBuffer m_toCharset;
    int m_toCodePage;
    int m_altToCodePage;
    int m_errorAction;
    DataBuffer m_errorBytes;
    bool m_saveLast;
    DataBuffer m_lastInput;
    DataBuffer m_lastOutput;

private:
    void initializeConverter(EncodingConvert& conv);
    // The input copied and, for single-byte source names, stripped of the
    // zero bytes of Latin-1 text passed as UTF-16LE.
    bool narrowedCopy(DataBuffer& in, bool always, DataBuffer& out);
    bool needsBstrCheck() const;
    void clearLast();
    void saveInput(const DataBuffer& in);
    void saveOutput(const DataBuffer& out);
    bool convertFileWorker(XString& inPath, XString& outPath, bool withPreamble, LogBase& log);
    bool convertFileStreaming(XString& inPath, XString& outPath, bool withPreamble, LogBase& log);
    bool convertToUnicode(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool convertFromUnicode(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool verifyBytes(const char* charset, const DataBuffer& data, LogBase& log);
    bool entityEncode(XString& in, bool hex, XString& out);
};
