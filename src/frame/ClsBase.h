// Base of every implementation class Cls<Name>: validity tag, recursive
// object lock and reference count, the object log with its renderings, the
// common properties, the entry and exit lines of every public method, and
// the charset conversions shared by classes with string methods.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "core/RefCountedObject.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"

class XString;
class DataBuffer;
class StringBuffer;
class _vnCharset;

// Class codes of the classes whose objects a task can hand out as results.
enum ClsClassCode {
    kClsCodeNone = 0,
    kClsCodeAsn = 1,
    kClsCodeAtom = 2,
    kClsCodeCert = 3,
    kClsCodeCertChain = 4,
    kClsCodeCertStore = 5,
    kClsCodeDateTime = 6,
    kClsCodeDtObj = 7,
    kClsCodeEmail = 8,
    kClsCodeEmailBundle = 9,
    kClsCodeHttpResponse = 10,
    kClsCodeJavaKeyStore = 11,
    kClsCodeMessageSet = 12,
    kClsCodeMime = 13,
    kClsCodePem = 14,
    kClsCodePfx = 15,
    kClsCodePrivateKey = 16,
    kClsCodePublicKey = 17,
    kClsCodeRss = 18,
    kClsCodeSFtpDir = 19,
    kClsCodeSFtpFile = 20,
    kClsCodeSocket = 21,
    kClsCodeSshKey = 22,
    kClsCodeStringArray = 23,
    kClsCodeUrl = 24,
    kClsCodeXml = 25,
    kClsCodeZipEntry = 26,
    kClsCodeMailboxes = 27
};

// The operations every face reaches on an implementation object.
class ClsBaseI {
public:
    static constexpr uint32_t kMagic = 0x991144AA;

    ClsBaseI();
    virtual ~ClsBaseI();

    ClsBaseI(const ClsBaseI&) = delete;
    ClsBaseI& operator=(const ClsBaseI&) = delete;

    virtual void dotNetDispose() {}
    virtual bool get_VerboseLogging() { return false; }
    virtual void put_VerboseLogging(bool) {}
    virtual bool get_LastMethodSuccess() { return false; }
    virtual void put_LastMethodSuccess(bool) {}
    virtual void get_DebugLogFilePath(XString&) {}
    virtual void put_DebugLogFilePath(XString&) {}
    virtual void get_LastErrorText(XString&) {}
    virtual void get_LastErrorXml(XString&) {}
    virtual void get_LastErrorHtml(XString&) {}
    virtual bool SaveLastError(XString&) { return false; }
    virtual void LogException(XString&) {}
    virtual void injectStatus(const char*, bool) {}
    virtual void injectError(const char*, const char*) {}

    // Four dot-separated numbers.
    void get_Version(XString& out);

    // The process-wide programming-language code; it only chooses the line
    // endings of the log renderings.
    static void setProgLang(int code);
    static int getProgLang();

    uint32_t m_baseIMagic;
};

class ClsBase : public ClsBaseI, public RefCountedObject {
public:
    ClsBase();
    ~ClsBase() override;

    // Releases one reference; the object deletes itself at 0.
    void deleteSelf();
    // Reports a wrong tag; nothing else.
    void checkValidity() const;
    bool isValidCls() const { return m_clsMagic == ClsBaseI::kMagic; }
    // For a method refusing an invalid object argument: logs the error and
    // leaves the method's context.
    static bool checkClsArg(const ClsBase& arg, LogBase& log);

    // ---- ClsBaseI ----
    void dotNetDispose() override {}
    bool get_VerboseLogging() override;
    void put_VerboseLogging(bool verbose) override;
    // Final, so the faces' two writes of every call are plain stores.
    bool get_LastMethodSuccess() final { return m_lastMethodSuccess.load(std::memory_order_relaxed); }
    void put_LastMethodSuccess(bool ok) final { m_lastMethodSuccess.store(ok, std::memory_order_relaxed); }
    void get_DebugLogFilePath(XString& out) override;
    void put_DebugLogFilePath(XString& path) override;
    void get_LastErrorText(XString& out) override;
    void get_LastErrorXml(XString& out) override;
    void get_LastErrorHtml(XString& out) override;
    bool SaveLastError(XString& path) override;
    void LogException(XString& text) override;
    void injectStatus(const char* contextName, bool success) override;
    void injectError(const char* contextName, const char* message) override;

    int get_HeartbeatMs() const { return m_heartbeatMs; }
    void put_HeartbeatMs(int ms) { m_heartbeatMs = ms; }
    int get_PercentDoneScale() const { return m_percentDoneScale; }
    // Clamped: up to 9 means 100, above 100,000 means 100,000.
    void put_PercentDoneScale(int scale);

    LogBase& mlog() { return m_log; }
    LogBase& getLogBase() { return m_log; }

    // ---- the method frame ----
    // Clears the log, opens the method's context and writes the entry pairs.
    void enterContextBase(const char* methodName);
    // The same into another log; the verbose value is still this object's.
    void enterContextBase2(const char* methodName, LogBase& log);
    void logVornVersion();
    void logSuccessFailure(bool ok);
    static void logSuccessFailure2(bool ok, LogBase& log);

    // One public method around body(log): the object lock for the whole
    // call, the method context with its entry and outcome lines, and no
    // exception leaving (exhausted memory is logged and fails the call).
    // The result is the body's (bool or pointer); success is its truth.
    template <typename Body>
    auto runMethod(const char* methodName, Body&& body) -> decltype(body(std::declval<LogBase&>()))
    {
        return runMethodFrame(methodName, true, std::forward<Body>(body));
    }
    // The same frame for methods whose context ends without the outcome line
    // when logOutcome is false.
    template <typename Body>
    auto runMethodFrame(const char* methodName, bool logOutcome, Body&& body)
        -> decltype(body(std::declval<LogBase&>()));

    // ---- charset conversions ----
    // "bom:" before the name asks for a byte-order mark.
    static bool xstringToDb(const char* charsetName, XString& text, DataBuffer& out, LogBase& log);
    static bool prepInputString2(const char* charsetName, XString& text, DataBuffer& out, bool hint,
                                 bool failAndLeave, LogBase& log);
    static bool prepInputString(_vnCharset& charset, XString& text, DataBuffer& out, bool hadBomPrefix,
                                bool hint, bool failAndLeave, LogBase& log);
    static bool dbToXString(const char* charsetName, const DataBuffer& bytes, XString& out, LogBase& log);

    // ---- platform and language lines ----
    static bool isWin32() { return false; }
    static bool isAspDotNet() { return false; }
    static bool useCrlf();
    static bool validateHeap() { return true; }
    void logProgrammingLanguage();
    static void LogMacProgLang(LogBase& log);
    static void LogProgLangX2(const char* prefix, LogBase& log);
    void LogAxErr(int code);

    // Entry-line values.
    static const char* versionText();
    static const char* buildDateText();

    Logger m_log;
    int m_heartbeatMs;
    int m_percentDoneScale;
    // The last value given to put_VerboseLogging.
    bool m_verboseLogging;
    uint32_t m_clsMagic;
    // Written by the faces outside the object's lock, from whichever thread
    // calls: a flag of the last call, so atomic rather than locked.
    std::atomic<bool> m_lastMethodSuccess;
    int m_classCode;

private:
    static void writeEntryLines(LogBase& log, bool verbose);
    void renderLog(int which, XString& out);
    static void logMethodException(LogBase& log, bool outOfMemory);
};

template <typename Body>
auto ClsBase::runMethodFrame(const char* methodName, bool logOutcome, Body&& body)
    -> decltype(body(std::declval<LogBase&>()))
{
    using Result = decltype(body(std::declval<LogBase&>()));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, methodName);
    Result result{};
    try {
        result = body(static_cast<LogBase&>(m_log));
    }
    catch (const std::bad_alloc&) {
        logMethodException(m_log, true);
        result = Result{};
    }
    catch (...) {
        logMethodException(m_log, false);
        result = Result{};
    }
    if (logOutcome)
        logSuccessFailure(static_cast<bool>(result));
    return result;
}
