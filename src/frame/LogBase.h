// The log interface every internal function writes into, the scoped context
// opener, and a log that keeps nothing.
#pragma once

#include <cstdint>

class StringBuffer;
class XString;
class VornSysTime;
class VornFileTime;
class ClsBase;

class LogBase {
public:
    static constexpr unsigned kVerboseStackSize = 64;

    LogBase();
    virtual ~LogBase();

    // ---- what implementations provide; the base records nothing ----
    virtual void getXml(StringBuffer& out);
    virtual void getHtml(StringBuffer& out);
    virtual void getText(StringBuffer& out);
    virtual bool SaveXML(bool flag, const char* path);
    virtual bool LogError(const char* message);
    virtual bool LogInfo(const char* message);
    virtual bool LogXml(const char* xml);
    virtual bool ClearLog();
    virtual bool EnterContext(const char* name, bool timed);
    virtual bool LeaveContext();
    virtual bool LogData(const char* name, const char* value);

    // ---- formatting helpers; each ends in one LogData (or LogError) ----
    bool LogDataSb(const char* name, const StringBuffer& sb);
    bool LogDataSbN(const char* name, const StringBuffer& sb, unsigned n);
    bool LogDataSb_copyTrim(const char* name, const StringBuffer& sb);
    bool LogDataTrimmed(const char* name, const StringBuffer& sb);
    bool LogDataX(const char* name, XString& s);
    bool LogDataAnsi(const char* name, const char* ansiText);
    bool LogStringMax(const char* name, XString& s, int max);
    bool LogBracketed(const char* name, const char* text);
    bool LogDataLong(const char* name, long value);
    bool LogDataUint32(const char* name, uint32_t value);
    bool LogDataInt64(const char* name, int64_t value);
    bool LogHex(const char* name, uint32_t value);
    bool LogDataHex(const char* name, const unsigned char* data, unsigned len);
    bool LogBinary(const char* name, const unsigned char* data, int len);
    bool LogDataBase64(const char* name, const unsigned char* data, unsigned len);
    bool LogDataQP(const char* name, const char* text);
    bool LogDataQP_sb(const char* name, StringBuffer& sb);
    bool LogDataQP2(const char* name, const unsigned char* data, unsigned len);
    bool LogHash(const char* name, const char* hashAlg, const char* encoding,
                 const unsigned char* data, unsigned len);
    bool LogTimestamp(int n);
    bool LogTimestamp2(const char* name);
    bool LogDateTime(const char* name, bool gmt);
    bool LogSystemTime(const char* name, VornSysTime& t);
    bool LogSystemTimeAsLocal(const char* name, VornSysTime& t);
    bool LogSystemTimeAsGmt(const char* name, VornSysTime& t);
    bool LogFileTime(const char* name, VornFileTime& t);
    bool LogElapsedMs(const char* name, uint32_t startTick);
    bool LogTickCount(const char* name);
    bool LogLastErrorOS();
    bool MemoryAllocFailed(int failurePoint, unsigned numBytes);

    // A stack of 64 saved verbose flags; pushes beyond that change nothing.
    void pushVerboseLogging(bool verbose);
    void popVerboseLogging();

    unsigned m_verboseDepth;
    unsigned char m_verboseStack[kVerboseStackSize];
    bool m_verbose;
    // Category flags for extra detail.
    unsigned char m_verboseTls;
    unsigned char m_verboseSftpSwap;
    unsigned char m_verboseMime;
    unsigned char m_verboseProgress;
    unsigned char m_verboseAsn;
    unsigned char m_verboseCharset;

private:
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;
};

// Records nothing; for callers that must pass a log but want none.
class LogNull : public LogBase {
public:
    LogNull() {}
    ~LogNull() override {}
};

// Opens a named context for the length of a scope.
class LogContextExitor {
public:
    static constexpr uint32_t kMagic = 0xCC38A8B8;

    LogContextExitor();
    // A public method's frame: clears obj's log, opens the method context and
    // writes the entry lines.
    LogContextExitor(ClsBase* obj, const char* methodName);
    LogContextExitor(LogBase& log, const char* name);
    // Opens the context only when enabled (callers pass a verbose flag).
    LogContextExitor(LogBase& log, const char* name, bool enabled);
    virtual ~LogContextExitor();

    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;

    LogBase* m_log;
    uint32_t m_magic;
};
