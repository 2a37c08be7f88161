// Finding settings that reach the configured server by trial: connecting,
// logging in and listing once per combination of port, data-connection
// mode and TLS mode, with an XML report; and finding the FTP proxy login
// method that works. Both run the object's own public methods, whose logs
// nest inside the trial's context.
#include "ftp/ClsFtp2.h"

#include <cstdio>

#include "frame/LogBase.h"

namespace {

struct Trial {
    const char* context;
    int port;
    bool passive;
    bool authTls;
    bool authSsl;
    bool ssl;
    bool ccc;
    bool useHostAddr;
    bool noEpsv;
    const char* tag;
};

const Trial kTrials[14] = {
    {"NonSecure_Passive", 21, true, false, false, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\">"},
    {"NonSecure_Passive_UseHostAddr", 21, true, false, false, false, false, true, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\" useHostAddr=\"true\">"},
    {"NonSecure_Active", 21, false, false, false, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"nonsecure\">"},
    {"AuthTls_Passive", 21, true, true, false, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth tls\" ccc=\"false\">"},
    {"AuthTls_Active", 21, false, true, false, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"false\">"},
    {"ImplicitSSL_Passive_Port990", 990, true, false, false, true, false, false, false,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port990", 990, false, false, false, true, false, false, false,
     "<result port=\"990\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"AuthSsl_Passive", 21, true, false, true, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth ssl\">"},
    {"AuthSsl_Active", 21, false, false, true, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\">"},
    {"AuthTls_Active_CCC", 21, false, true, false, false, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"true\">"},
    {"AuthSsl_Active_CCC", 21, false, false, true, false, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\" ccc=\"true\">"},
    {"ImplicitSSL_Passive_Port21", 21, true, false, false, true, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port21", 21, false, false, false, true, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Passive_Port990_NoEpsv", 990, true, false, false, true, false, false, true,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">"},
};

}  // namespace

// The trials' own method calls log into this method's context instead of
// starting a log of their own; the flag comes back however the method ends.
class NestedLogScope {
public:
    explicit NestedLogScope(bool& fresh) : m_fresh(fresh) { m_fresh = false; }
    ~NestedLogScope() { m_fresh = true; }
    NestedLogScope(const NestedLogScope&) = delete;
    NestedLogScope& operator=(const NestedLogScope&) = delete;

private:
    bool& m_fresh;
};

bool ClsFtp2::DetermineSettings(XString& report)
{
    report.clear();
    return ftpMethod("DetermineSettings", true, false, [&](LogBase& log) {
        m_ftp.closeControlConnection(false, log, nullptr);
        StringBuffer out;
        out.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n");

        Ftp2& e = m_ftp;
        bool passive = e.m_passive, authTls = e.m_authTls, authSsl = e.m_authSsl, ssl = e.m_ssl;
        bool hostAddr = e.m_passiveUseHostAddr, keepLog = e.m_keepLog, autoFix = m_autoFix;
        int port = e.m_port, connectTimeoutMs = m_connectTimeoutMs;
        uint32_t readTimeoutMs = e.m_receiveTimeoutMs, idleTimeoutMs = e.m_idleTimeoutMs;
        StringBuffer savedSessionLog;
        savedSessionLog.append(e.m_sessionLog);
        e.m_sessionLog.clear();
        e.m_keepLog = true;
        e.m_receiveTimeoutMs = 4000;
        m_connectTimeoutMs = 4000;
        e.m_idleTimeoutMs = 4000;
        m_autoFix = false;

        bool won[14] = {false};
        int successes = 0;
        {
            NestedLogScope nested(m_freshLogPerCall);
            for (int t = 0; t < 14; ++t) {
                if ((t == 1 && won[0]) || (t == 11 && won[5]) || (t == 12 && won[6]) || (t == 13 && successes > 0))
                    continue;
                const Trial& tr = kTrials[t];
                LogContextExitor tctx(log, tr.context);
                e.m_port = tr.port;
                e.m_passive = tr.passive;
                e.m_authTls = tr.authTls;
                e.m_authSsl = tr.authSsl;
                e.m_ssl = tr.ssl;
                // The trials keep the application's rule for PASV addresses:
                // a detection run never aims a data connection at a host the
                // server names unless the application trusts such replies.
                e.m_passiveUseHostAddr = tr.useHostAddr || hostAddr;
                bool ok = Connect(nullptr);
                if (ok) {
                    if (tr.ccc && !ClearControlChannel(nullptr))
                        ok = false;
                    if (ok) {
                        if (tr.noEpsv)
                            e.put_UseEpsv(false);
                        XString pattern, listing;
                        pattern.setFromUtf8("*");
                        ok = GetTextDirListing(pattern, listing, nullptr);
                    }
                    Disconnect(nullptr);
                }
                e.m_passiveUseHostAddr = hostAddr;
                won[t] = ok;
                if (ok && t < 13)
                    ++successes;
                out.append(tr.tag);
                out.append(ok ? "Success" : "Failed");
                out.append("</result>\r\n");
                log.LogDataSb("sessionLog", e.m_sessionLog);
                log.LogData("result", ok ? "Success" : "Failed");
                e.m_sessionLog.clear();
            }
        }
        out.append("</FtpSettingsReport>\r\n");

        e.m_passive = passive;
        e.m_port = port;
        e.m_authTls = authTls;
        e.m_authSsl = authSsl;
        e.m_ssl = ssl;
        e.m_passiveUseHostAddr = hostAddr;
        e.m_receiveTimeoutMs = readTimeoutMs;
        m_connectTimeoutMs = connectTimeoutMs;
        e.m_idleTimeoutMs = idleTimeoutMs;
        e.m_keepLog = keepLog;
        m_autoFix = autoFix;
        e.m_sessionLog.setString(savedSessionLog);
        report.setFromSbUtf8(out);
        return true;
    });
}

int ClsFtp2::DetermineProxyMethod()
{
    return ftpMethodR<int>("DetermineProxyMethod", true, -1, [&](LogBase& log) {
        XString password;
        password.secure = true;
        m_proxyPassword.getSecStringX(m_passwordKey, password, log);
        m_ftp.closeControlConnection(false, log, nullptr);
        NestedLogScope nested(m_freshLogPerCall);
        static const int kOrder[8] = {3, 1, 2, 4, 5, 6, 7, 8};
        for (int method : kOrder) {
            m_proxyMethod = method;
            char name[32];
            std::snprintf(name, sizeof(name), "ProxyMethod_%d", method);
            LogContextExitor mctx(log, name);
            if (!ConnectOnly(nullptr))
                return -1;
            bool ok = m_ftp.LoginProxy(method, m_proxyUsername, password, log, nullptr);
            m_ftp.closeControlConnection(false, log, nullptr);
            if (ok)
                return method;
        }
        return 0;
    });
}
