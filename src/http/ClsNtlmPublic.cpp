// The members of the NTLM class that its public faces call: challenges as
// encoded text, the remaining name getters, and the message methods in the
// frame of a public method (the object's lock, a log context named after
// the method, and "Success." or "Failed.").
#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/ClsNtlm.h"

namespace {

// The text decoded in the object's EncodingMode, cut or zero-padded to the
// 8 bytes of a challenge; empty text gives no challenge.
void setChallenge(ClsNtlm& n, XString& text, DataBuffer& field)
{
    field.clear();
    if (text.isEmpty())
        return;
    LogNull quiet;
    DataBuffer raw;
    n.decodeBinary(text, raw, false, quiet);
    unsigned char c[8] = {0};
    for (unsigned i = 0; i < 8 && i < raw.getSize(); ++i)
        c[i] = raw.getData2()[i];
    field.append(c, 8);
}

void getChallenge(ClsNtlm& n, const DataBuffer& field, XString& out)
{
    out.clear();
    if (field.getSize() == 0)
        return;
    LogNull quiet;
    n.encodeBinary(field, out, false, quiet);
}

}  // namespace

void ClsNtlm::get_ClientChallenge(XString& out)
{
    CritSecExitor lock(this);
    getChallenge(*this, m_clientChallenge, out);
}

void ClsNtlm::put_ClientChallenge(XString& text)
{
    CritSecExitor lock(this);
    setChallenge(*this, text, m_clientChallenge);
}

void ClsNtlm::get_ServerChallenge(XString& out)
{
    CritSecExitor lock(this);
    getChallenge(*this, m_serverChallenge, out);
}

void ClsNtlm::put_ServerChallenge(XString& text)
{
    CritSecExitor lock(this);
    setChallenge(*this, text, m_serverChallenge);
}

void ClsNtlm::get_TargetName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_targetName);
}

void ClsNtlm::get_NetBiosDomainName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_netBiosDomainName);
}

void ClsNtlm::get_DnsComputerName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_dnsComputerName);
}

void ClsNtlm::get_DnsDomainName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_dnsDomainName);
}

bool ClsNtlm::GenType1(XString& out)
{
    return runMethod("GenType1", [&](LogBase& log) {
        bool ok = genType1(out, log);
        if (ok)
            log.LogDataX("msg", out);
        return ok;
    });
}

bool ClsNtlm::GenType2(XString& type1, XString& out)
{
    return runMethod("GenType2", [&](LogBase& log) { return genType2(type1, out, log); });
}

bool ClsNtlm::GenType3(XString& type2, XString& out)
{
    return runMethod("GenType3", [&](LogBase& log) { return genType3(type2, out, log); });
}

bool ClsNtlm::LoadType3(XString& type3)
{
    return runMethod("LoadType3", [&](LogBase& log) { return loadType3(type3, log); });
}

bool ClsNtlm::CompareType3(XString& msg1, XString& msg2)
{
    return runMethod("CompareType3", [&](LogBase& log) { return compareType3(msg1, msg2, log); });
}

bool ClsNtlm::ParseType1(XString& msg, XString& outXml)
{
    return runMethod("ParseType1", [&](LogBase& log) { return parseType1(msg, outXml, log); });
}

bool ClsNtlm::ParseType2(XString& msg, XString& outXml)
{
    return runMethod("ParseType2", [&](LogBase& log) { return parseType2(msg, outXml, log); });
}

bool ClsNtlm::ParseType3(XString& msg, XString& outXml)
{
    return runMethod("ParseType3", [&](LogBase& log) { return parseType3(msg, outXml, log); });
}

bool ClsNtlm::SetFlag(XString& flagLetter, bool on)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetFlag");
    const char* s = flagLetter.getUtf8();
    if (s && *s)
        setFlag(*s, on, m_flags);
    return true;
}

void ClsNtlm::ClearFlags()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ClearFlags");
    m_flags = 0;
}
