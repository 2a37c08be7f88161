// The queued-send e-mail form: an .eml file that carries, in "x-" header
// fields, the SMTP settings a later send needs. The secret-bearing values
// are AES envelopes under the queued-send pass phrase, a setting shared by
// every writer and reader (a queue service reads only files written with
// its own phrase).
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/EasyCrypt.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"
#include "mail/ClsMailMan.h"
#include "mime/MimeMessage2.h"

namespace {

std::mutex g_phraseLock;
StringBuffer* g_phrase = nullptr;

const char kDefaultPhrase[] = "qe7tkdm";

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// The six SMTP settings in the order the files carry them.
struct SmtpFields {
    StringBuffer port, host, user, password, domain, method;
};

}  // namespace

void ClsMailMan::setQueuedSendPassPhrase(const char* phrase)
{
    std::lock_guard<std::mutex> lock(g_phraseLock);
    if (!g_phrase)
        g_phrase = StringBuffer::createNewSB();
    if (g_phrase)
        g_phrase->setString(phrase && *phrase ? phrase : kDefaultPhrase);
}

void ClsMailMan::getQueuedSendPassPhrase(StringBuffer& out)
{
    std::lock_guard<std::mutex> lock(g_phraseLock);
    out.setString(g_phrase ? g_phrase->getString() : kDefaultPhrase);
}

void ClsMailMan::readSmtpFields(StringBuffer* values)
{
    char port[24];
    snprintf(port, sizeof(port), "%d", m_smtp.m_port);
    values[0].setString(port);
    values[1].setString(m_smtp.m_host);
    values[2].setString(m_smtp.m_login.getUtf8());
    values[3].setString(m_smtp.m_password.getUtf8());
    values[4].setString(m_smtp.m_loginDomain.getUtf8());
    values[5].setString(m_smtp.m_authMethod.getUtf8());
}

static const char* const kSmtpFieldNames[6] = {"x-smtpPort",   "x-smtpHost",   "x-smtpUsername",
                                                "x-smtpPassword", "x-smtpDomain", "x-smtpAuthMethod"};

bool ClsMailMan::addSpoolxHeaders(Email2& email, LogBase& log)
{
    LogContextExitor ctx(log, "addSpoolxHeaders");
    StringBuffer phrase;
    getQueuedSendPassPhrase(phrase);
    StringBuffer values[6];
    readSmtpFields(values);
    for (int i = 0; i < 6; i++) {
        EasyCrypt::aesEncryptString(phrase.getString(), values[i], log);
        email.setHeaderField(kSmtpFieldNames[i], values[i].getString(), log);
        values[i].secureClear();
    }
    ExtPtrArray* bcc = email.recipientList(3);
    if (bcc && bcc->getSize() > 0) {
        StringBuffer list;
        _vnEmailAddress::emitAsMimeField(*bcc, 65001, true, true, list, log);
        EasyCrypt::aesEncryptString(phrase.getString(), list, log);
        email.setHeaderField("x-vnBcc", list.getString(), log);
    }
    email.setHeaderField("x-sendIndividual", yesNo(m_sendIndividual), log);
    email.setHeaderField("x-startTls", yesNo(m_smtp.m_startTls), log);
    email.setHeaderField("x-ssl", yesNo(m_smtp.m_implicitTls), log);
    email.setHeaderField("x-autoGenMsgId", yesNo(m_autoGenMessageId), log);
    phrase.secureClear();
    return true;
}

bool ClsMailMan::addSpoolxHeadersM(MimeMessage2& mime, LogBase& log)
{
    LogContextExitor ctx(log, "addSpoolxHeadersM");
    StringBuffer phrase;
    getQueuedSendPassPhrase(phrase);
    auto put = [&](const char* name, StringBuffer& value, bool encrypt) {
        if (value.getSize() == 0) {
            mime.removeHeaderField(name, true, log);
            return;
        }
        if (encrypt)
            EasyCrypt::aesEncryptString(phrase.getString(), value, log);
        mime.addReplaceHeaderFieldUtf8(name, value.getString(), log);
        value.secureClear();
    };
    StringBuffer values[6];
    readSmtpFields(values);
    for (int i = 0; i < 6; i++)
        put(kSmtpFieldNames[i], values[i], true);
    mime.addReplaceHeaderFieldUtf8("x-sendIndividual", yesNo(m_sendIndividual), log);
    mime.addReplaceHeaderFieldUtf8("x-startTls", yesNo(m_smtp.m_startTls), log);
    mime.addReplaceHeaderFieldUtf8("x-ssl", yesNo(m_smtp.m_implicitTls), log);
    mime.addReplaceHeaderFieldUtf8("x-autoGenMsgId", yesNo(m_autoGenMessageId), log);
    XString x;
    StringBuffer v;
    auto text = [&](const char* name, XString& value, bool encrypt) {
        v.setString(value.getUtf8());
        put(name, v, encrypt);
    };
    auto number = [&](const char* name, int n) {
        char buf[24];
        snprintf(buf, sizeof(buf), "%d", n);
        v.setString(buf);
        put(name, v, false);
    };
    get_ClientIpAddress(x);
    text("x-clientIpAddr", x, false);
    v.setString(m_smtp.m_heloHostname);
    put("x-heloHostname", v, false);
    text("x-dsnNotify", m_dsnNotify, false);
    text("x-dsnEnvid", m_dsnEnvid, false);
    text("x-dsnRet", m_dsnRet, false);
    if (get_SocksVersion() != 0) {
        number("x-socksVersion", get_SocksVersion());
        number("x-socksPort", get_SocksPort());
        get_SocksUsername(x);
        text("x-socksUsername", x, false);
        get_SocksPassword(x);
        text("x-socksPassword", x, true);
        get_SocksHostname(x);
        text("x-socksHostname", x, false);
    }
    if (hasHttpProxy()) {
        number("x-httpProxyPort", get_HttpProxyPort());
        get_HttpProxyAuthMethod(x);
        text("x-httpProxyAuthMethod", x, false);
        get_HttpProxyUsername(x);
        text("x-httpProxyUsername", x, false);
        get_HttpProxyHostname(x);
        text("x-httpProxyHostname", x, false);
        get_HttpProxyPassword(x);
        text("x-httpProxyPassword", x, true);
    }
    x.secureClear();
    mime.addReplaceHeaderFieldUtf8("x-SPOOLX-Version", versionText(), log);
    phrase.secureClear();
    return true;
}

ClsEmail* ClsMailMan::LoadQueuedEmail(XString& path)
{
    return runMethodFrame("LoadQueuedEmail", false, [&](LogBase& log) -> ClsEmail* {
        ClsEmail* e = loadEmlFile(path, log);
        if (!e)
            return nullptr;
        bool created = false;
        Email2* tree = e->getInternalEmail4(created);
        if (!tree) {
            e->decRefCount();
            return nullptr;
        }
        for (const char* name : {"x-sendMime", "x-from", "x-recipients"})
            tree->removeHeaderField(name);
        StringBuffer raw[6], bounce;
        for (int i = 0; i < 6; i++)
            tree->getHeaderFieldUtf8(kSmtpFieldNames[i], raw[i], log);
        tree->getHeaderFieldUtf8("x-bounceAddr", bounce, log);
        static const char* const kLogNames[4] = {"SmtpHost", "SmtpPort", "SmtpLogin", "SmtpDomain"};
        const int logged[4] = {1, 0, 2, 4};
        for (int i = 0; i < 4; i++)
            log.LogDataSb(kLogNames[i], raw[logged[i]]);

        StringBuffer phrase;
        getQueuedSendPassPhrase(phrase);
        StringBuffer host(raw[1].getString()), port(raw[0].getString());
        EasyCrypt::aesDecryptString(phrase.getString(), host, log);
        EasyCrypt::aesDecryptString(phrase.getString(), port, log);
        XString utf8[4];
        const int textIdx[4] = {2, 3, 4, 5};
        for (int i = 0; i < 4; i++) {
            utf8[i].setFromUtf8(raw[textIdx[i]].getString());
            EasyCrypt::aesDecryptStringUtf8(phrase.getString(), utf8[i], log);
        }
        utf8[1].secure = true;
        raw[3].secureClear();
        phrase.secureClear();
        log.LogDataSb("SmtpHost", host);
        log.LogDataSb("SmtpPort", port);
        log.LogDataX("SmtpLogin", utf8[0]);
        log.LogDataX("SmtpDomain", utf8[2]);

        auto field = [&](const char* name, const char* value) {
            StringBuffer v;
            return tree->getHeaderFieldUtf8(name, v, log) && v.equals(value);
        };
        if (field("x-startTls", "yes"))
            m_smtp.m_startTls = true;
        if (field("x-ssl", "yes"))
            m_smtp.m_implicitTls = true;
        if (field("x-autoGenMsgId", "no"))
            m_autoGenMessageId = false;
        if (bounce.getSize()) {
            XString b;
            b.setFromUtf8(bounce.getString());
            e->put_BounceAddress(b);
        }
        for (const char* name : {"x-smtpHost", "x-smtpPort", "x-smtpUsername", "x-smtpPassword", "x-smtpDomain",
                                 "x-smtpAuthMethod", "x-sendIndividual", "x-bounceAddr", "x-startTls", "x-ssl",
                                 "x-autoGenMsgId"})
            tree->removeHeaderField(name);

        XString x;
        x.setFromUtf8(host.getString());
        put_SmtpHost(x);
        m_smtp.m_port = atoi(port.getString());
        put_SmtpAuthMethod(utf8[3]);
        put_SmtpUsername(utf8[0]);
        put_SmtpPassword(utf8[1]);
        put_SmtpLoginDomain(utf8[2]);
        utf8[1].secureClear();
        log.LogDataX("SmtpLogin", utf8[0]);
        return e;
    });
}
