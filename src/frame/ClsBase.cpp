/*
 * Provides the frame that method calls run in: a cleared log, a context named after the method,
 * entry lines, an outcome line, and later rendering of that log as text, XML or HTML.
 * enterContextBase opens the context and logSuccessFailure writes the outcome before the context
 * is left, so the order enter, work, outcome, leave has to be kept. Renderings and property
 * changes take the object lock before they touch the log. The charset helpers are static, take no
 * lock and report into the log they are given. The language code is one value for the whole
 * process.
 */
#include "frame/ClsBase.h"

#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"

#ifndef VORN_VERSION_TEXT
#define VORN_VERSION_TEXT "0.0.0"
#endif
#ifndef VORN_BUILD_DATE_TEXT
#define VORN_BUILD_DATE_TEXT __DATE__
#endif

namespace {

// Read by useCrlf for the line endings and by LogProgLangX2 for the logged language name. The
// start value 0 selects no CRLF and the name " C/C++".
int g_progLang = 0;

constexpr int kCpUtf8 = 65001;
constexpr int kCpLatin1 = 28591;
constexpr int kCpWindows1252 = 1252;
// This value and the next are not character sets: dbToXString answers them by encoding the bytes
// as hex or base64 text instead of converting them.
constexpr int kCpHex = 100000;
constexpr int kCpBase64 = 100001;

constexpr int kEncModeBase64 = 1;
constexpr int kEncModeHex = 3;

// The build's version padded to four dot-separated numbers.
struct VersionText {
    char text[64];
    VersionText()
    {
        // At most 55 characters are copied. Up to three ".0" suffixes add 6 and the terminator 1,
        // which makes 62, so the strcat calls below stay inside the 64 bytes.
        std::strncpy(text, VORN_VERSION_TEXT, sizeof(text) - 9);
        // strncpy writes no terminator when the source has 55 characters or more, so it is set by
        // hand.
        text[sizeof(text) - 9] = 0;
        int dots = 0;
        for (const char* p = text; *p; ++p)
            dots += *p == '.';
        for (; dots < 3; ++dots)
            std::strcat(text, ".0");
    }
};

const char* architectureText()
{
    // The first byte in memory of a 16-bit 1 is 1 on a little-endian machine and 0 on a big-endian
    // one. memcpy reads it without breaking the aliasing rules.
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? "Little Endian; 64-bit" : "Big Endian; 64-bit";
}

// Lower-cases the name, removes a leading "bom:" and looks the rest up.
// Returns whether "bom:" was there.
bool parseCharsetName(const char* name, _vnCharset& cs)
{
    StringBuffer sb(name ? name : "");
    sb.toLowerCase();
    bool bom = false;
    // Tested after the lower-casing, so "BOM:UTF-8" counts too: the four characters go and "utf-8"
    // is looked up.
    if (sb.beginsWith("bom:")) {
        bom = true;
        sb.removeChunk(0, 4);
    }
    cs.setByName(sb.getString());
    return bom;
}

// The text in the charset's bytes; false when some character could not be
// represented.
bool convertText(_vnCharset& cs, bool bomRequested, XString& text, DataBuffer& out)
{
    out.clear();
    // Bytes of a password or key stay wiped on release.
    if (text.secure)
        out.setSecure(true);
    // An m_bomFlag of 2 overrules even a "bom:" prefix, 1 asks for the mark by itself, and with
    // any other value the prefix decides.
    bool withMark = cs.m_bomFlag != 2 && (bomRequested || cs.m_bomFlag == 1);
    if (withMark)
        return text.getConvertedWithPreamble(cs, out);
    // Reached only when no mark is wanted. With a mark, code page 28591 is converted as itself,
    // without the substitution below.
    if (cs.getCodePage() == kCpLatin1) {
        // ISO-8859-1 text is written as its Windows-1252 superset.
        _vnCharset w1252;
        w1252.setByCodePage(kCpWindows1252);
        return text.getConverted(w1252, out);
    }
    return text.getConverted(cs, out);
}

}  // namespace

// ---- ClsBaseI ----

ClsBaseI::ClsBaseI() : m_baseIMagic(kMagic) {}

ClsBaseI::~ClsBaseI()
{
    // This tag is separate from m_clsMagic and is checked after ~ClsBase has run. It is zeroed in
    // either case, while ~ClsBase leaves a wrong tag as it found it.
    if (m_baseIMagic != kMagic)
        Psdk::corruptObjectFound(nullptr);
    m_baseIMagic = 0;
}

void ClsBaseI::get_Version(XString& out) { out.setFromUtf8(ClsBase::versionText()); }

void ClsBaseI::setProgLang(int code) { g_progLang = code; }

int ClsBaseI::getProgLang() { return g_progLang; }

// ---- construction and release ----

ClsBase::ClsBase()
    : m_heartbeatMs(0),
      m_percentDoneScale(100),
      m_verboseLogging(false),
      m_clsMagic(ClsBaseI::kMagic),
      m_lastMethodSuccess(true),
      m_classCode(kClsCodeNone)
{
    // This reference belongs to the creator, who gives it back with deleteSelf.
    incRefCount();
}

ClsBase::~ClsBase()
{
    if (m_clsMagic != ClsBaseI::kMagic)
        Psdk::corruptObjectFound(nullptr);
    else
        m_clsMagic = 0;
}

void ClsBase::deleteSelf()
{
    // The tag is tested before the count is touched, because the count of a damaged object means
    // nothing. Such an object is reported and not released.
    if (m_clsMagic != ClsBaseI::kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    decRefCount();
}

void ClsBase::checkValidity() const
{
    if (m_clsMagic != ClsBaseI::kMagic)
        Psdk::corruptObjectFound(nullptr);
}

bool ClsBase::checkClsArg(const ClsBase& arg, LogBase& log)
{
    if (arg.m_clsMagic == ClsBaseI::kMagic)
        return true;
    // The false path leaves the context itself, so a caller that opened it by hand must return
    // without a second LeaveContext.
    log.LogError("Invalid Vorn object arg.");
    log.LeaveContext();
    return false;
}

// ---- properties ----

bool ClsBase::get_VerboseLogging()
{
    CritSecExitor lock(this);
    return m_log.m_verbose;
}

void ClsBase::put_VerboseLogging(bool verbose)
{
    CritSecExitor lock(this);
    // Object lock first, log lock second, the same order as in ClsLog::Clear. Taking them the
    // other way round elsewhere could deadlock.
    CritSecExitor logLock(&m_log);
    m_verboseLogging = verbose;
    m_log.m_verbose = verbose;
}

void ClsBase::get_DebugLogFilePath(XString& out)
{
    CritSecExitor lock(this);
    m_log.get_DebugLogFilePath(out);
}

void ClsBase::put_DebugLogFilePath(XString& path)
{
    CritSecExitor lock(this);
    m_log.put_DebugLogFilePath(path);
}

void ClsBase::put_PercentDoneScale(int scale)
{
    // Small values fall back to 100 and are not raised to 10: 9 gives 100, 10 stays 10, 250000
    // gives 100000.
    if (scale <= 9)
        m_percentDoneScale = 100;
    else if (scale > 100000)
        m_percentDoneScale = 100000;
    else
        m_percentDoneScale = scale;
}

bool ClsBase::useCrlf()
{
    // The choice follows the process-wide code, not the platform. Any code outside this list
    // leaves the line ends as the log produced them.
    int c = g_progLang;
    return (c >= 1 && c <= 5) || c == 264 || c == 464 || c == 564;
}

void ClsBase::renderLog(int which, XString& out)
{
    // runMethodFrame holds this lock for a whole call, so a LastError getter on another thread
    // waits until the running method has ended.
    CritSecExitor lock(this);
    StringBuffer sb;
    if (which == 0)
        m_log.getText(sb);
    else if (which == 1)
        m_log.getXml(sb);
    else
        m_log.getHtml(sb);
    if (useCrlf())
        sb.toCRLF();
    out.clear();
    out.takeFromUtf8Sb(sb);
}

void ClsBase::get_LastErrorText(XString& out) { renderLog(0, out); }

void ClsBase::get_LastErrorXml(XString& out) { renderLog(1, out); }

void ClsBase::get_LastErrorHtml(XString& out) { renderLog(2, out); }

bool ClsBase::SaveLastError(XString& path)
{
    CritSecExitor lock(this);
    // A copy is trimmed, so the caller's path stays as it was. A blank path fails without a log
    // line, which keeps the log that was to be saved unchanged.
    StringBuffer p(path.getUtf8());
    p.trim2();
    if (p.getSize() == 0)
        return false;
    return m_log.SaveXML(false, p.getString());
}

void ClsBase::LogException(XString& text)
{
    CritSecExitor lock(this);
    m_log.LogData("Exception", text.getUtf8());
}

void ClsBase::injectStatus(const char* contextName, bool success)
{
    CritSecExitor lock(this);
    // Entering clears the log, so the injected context replaces what the last method left there.
    // m_lastMethodSuccess is not changed.
    enterContextBase(contextName);
    logSuccessFailure(success);
    m_log.LeaveContext();
}

void ClsBase::injectError(const char* contextName, const char* message)
{
    CritSecExitor lock(this);
    enterContextBase(contextName);
    m_log.LogError(message);
    m_log.LeaveContext();
}

// ---- the method frame ----

const char* ClsBase::versionText()
{
    // Built on first use. The language makes the initialisation of a local static thread-safe, and
    // quietEntryPairs can keep the pointer because the text is never rebuilt.
    static const VersionText v;
    return v.text;
}

const char* ClsBase::buildDateText() { return VORN_BUILD_DATE_TEXT; }

namespace {

// The count has to match the table below, whose VerboseLogging row must stay last because
// writeEntryLines replaces that row.
constexpr unsigned kNumEntryPairs = 5;

// The entry pairs of a method of a quiet object (VerboseLogging 0); the
// texts live as long as the process.
const LogPair* quietEntryPairs()
{
    static const LogPair pairs[kNumEntryPairs] = {
        {"DllDate", ClsBase::buildDateText()},
        {"VornVersion", ClsBase::versionText()},
        {"Architecture", architectureText()},
        {"Language", "Cocoa Objective-C"},
        {"VerboseLogging", "0"},
    };
    return pairs;
}

}  // namespace

void ClsBase::writeEntryLines(LogBase& log, bool verbose)
{
    const LogPair* pairs = quietEntryPairs();
    // Stops after index 3: the four fixed pairs come from the table, and the fifth line is written
    // below with the real value instead of the table's "0".
    for (unsigned i = 0; i + 1 < kNumEntryPairs; ++i)
        log.LogData(pairs[i].name, pairs[i].value);
    log.LogData("VerboseLogging", verbose ? "1" : "0");
}

void ClsBase::enterContextBase(const char* methodName)
{
    // A quiet method builds its entry lines only when they are read.
    if (m_log.beginMethod(methodName, quietEntryPairs(), kNumEntryPairs))
        return;
    // Taken when beginMethod returns false: the entry lines are then written at once with the
    // current verbose value.
    m_log.ClearLog();
    m_log.EnterContext(methodName, true);
    writeEntryLines(m_log, m_log.m_verbose);
}

void ClsBase::enterContextBase2(const char* methodName, LogBase& log)
{
    log.ClearLog();
    log.EnterContext(methodName, true);
    writeEntryLines(log, m_log.m_verbose);
}

void ClsBase::logVornVersion() { m_log.LogData("VornVersion", versionText()); }

void ClsBase::logSuccessFailure(bool ok)
{
    // methodOutcome gets the first chance to record the outcome, as beginMethod does on entry. The
    // line is written here only when it returns false.
    if (!m_log.methodOutcome(ok))
        logSuccessFailure2(ok, m_log);
}

void ClsBase::logSuccessFailure2(bool ok, LogBase& log)
{
    if (ok)
        log.LogInfo("Success.");
    else
        log.LogError("Failed.");
}

void ClsBase::logMethodException(LogBase& log, bool outOfMemory)
{
    // Called from the catch handlers of runMethodFrame, which then empty the result, so an outcome
    // line that follows reads "Failed."
    if (outOfMemory)
        log.MemoryAllocFailed(0, 0);
    else
        log.LogError("Internal error: unexpected exception.");
}

// ---- charset conversions ----

bool ClsBase::xstringToDb(const char* charsetName, XString& text, DataBuffer& out, LogBase& log)
{
    _vnCharset cs;
    bool bom = parseCharsetName(charsetName, cs);
    bool ok = convertText(cs, bom, text, out);
    // An incomplete conversion is logged only in verbose mode, but the false return reports it
    // either way. prepInputString logs the same case as an error in both modes.
    if (!ok && log.m_verbose) {
        log.LogError("Warning: Character encoding conversion not completely successful.");
        log.LogData("charset", charsetName);
        log.LogDataUint32("szUtf8", text.getSizeUtf8());
        log.LogDataUint32("outSize", out.getSize());
    }
    return ok;
}

bool ClsBase::prepInputString2(const char* charsetName, XString& text, DataBuffer& out, bool hint,
                               bool failAndLeave, LogBase& log)
{
    _vnCharset cs;
    bool bom = parseCharsetName(charsetName, cs);
    return prepInputString(cs, text, out, bom, hint, failAndLeave, log);
}

bool ClsBase::prepInputString(_vnCharset& charset, XString& text, DataBuffer& out, bool hadBomPrefix, bool hint,
                              bool failAndLeave, LogBase& log)
{
    if (convertText(charset, hadBomPrefix, text, out))
        return true;
    log.LogError("Character encoding conversion failed.");
    log.LogDataUint32("NumCharsIn", text.getNumChars());
    log.LogData("Charset", charset.getName());
    log.LogDataUint32("ConvertedToNumBytes", out.getSize());
    if (hint)
        log.LogInfo("Set the Charset property to one that can represent every character of the text, "
                    "such as utf-8.");
    // Meant for a caller that returns at once on false, since its context is already closed here.
    if (failAndLeave) {
        log.LogError("Failed.");
        log.LeaveContext();
    }
    return false;
}

bool ClsBase::dbToXString(const char* charsetName, const DataBuffer& bytes, XString& out, LogBase& log)
{
    out.clear();
    _vnCharset cs;
    // A "bom:" prefix is accepted and its result ignored, because it matters only when text is
    // turned into bytes.
    parseCharsetName(charsetName, cs);
    int cp = cs.getCodePage();
    const char* data = reinterpret_cast<const char*>(bytes.getData2());
    // The bytes are a document (a downloaded file, an attachment): a
    // leading UTF-8 byte-order mark is not text.
    if (cp == kCpUtf8)
        return out.appendUtf8Document(data, bytes.getSize());
    if (cp == kCpBase64 || cp == kCpHex) {
        _clsEncode enc;
        enc.put_EncodingModeInt(cp == kCpBase64 ? kEncModeBase64 : kEncModeHex);
        return enc.encodeBinary(bytes, out, true, log);
    }
    // Other charsets go through UTF-8 and then take the same document path as UTF-8 input, with
    // the same treatment of a leading mark.
    DataBuffer utf8;
    EncodingConvert conv;
    conv.EncConvert(cp, kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    return out.appendUtf8Document(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

// ---- platform and language lines ----

void ClsBase::logProgrammingLanguage()
{
    m_log.LogData("Architecture", architectureText());
    LogMacProgLang(m_log);
}

void ClsBase::LogMacProgLang(LogBase& log) { log.LogData("Language", "Cocoa Objective-C"); }

void ClsBase::LogProgLangX2(const char* prefix, LogBase& log)
{
    static const char* const kNames[] = {" Ruby", " Python 2.*", " Perl", " Java", " PHP", " Python 3.*", " Tcl"};
    int c = g_progLang;
    StringBuffer v(prefix ? prefix : "");
    // Codes 10 to 16 become indexes 0 to 6, so 13 gives " Java". The names start with a blank to
    // stand apart from the prefix.
    v.append(c >= 10 && c <= 16 ? kNames[c - 10] : " C/C++");
    log.LogData("Language", v.getString());
}

void ClsBase::LogAxErr(int code)
{
    static const char* const kMessages[] = {"Success", "NULL argument.", "Cannot create CLS object.",
                                            "Cannot get ActiveX Interface", "Cannot get COM object."};
    CritSecExitor lock(this);
    enterContextBase("SomethingAsync");
    // The range is tested before the table is indexed, so an unlisted or negative code gets the
    // general text.
    m_log.LogError(code >= 0 && code <= 4 ? kMessages[code] : "ActiveX Failure.");
    m_log.LeaveContext();
}
