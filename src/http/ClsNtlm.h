// The NTLM message engine: Type 1 (negotiate), Type 2 (challenge) and
// Type 3 (authenticate) messages as MS-NLMP lays them out, with NTLMv2
// responses, the server side's Type 2 and Type 3 readers, and XML reports.
// Messages enter and leave as text in EncodingMode (base64 by default).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/vnSecureString.h"
#include "encoding/clsEncode.h"
#include "frame/ClsBase.h"

class LogBase;

class ClsNtlm : public ClsBase, public _clsEncode {
public:
    ClsNtlm();
    ~ClsNtlm() override;

    ClsNtlm(const ClsNtlm&) = delete;
    ClsNtlm& operator=(const ClsNtlm&) = delete;

    // One reference; null when memory is exhausted.
    static ClsNtlm* createNewCls();

    void put_UserName(XString& s);
    void get_UserName(XString& out);
    void put_Password(XString& s);
    void get_Password(XString& out);
    void put_Domain(XString& s);
    void get_Domain(XString& out);
    void put_Workstation(XString& s);
    void get_Workstation(XString& out);
    void put_TargetName(XString& s) { m_targetName.copyFromX(s); }
    void put_NetBiosComputerName(XString& s) { m_netBiosComputerName.copyFromX(s); }
    void put_NetBiosDomainName(XString& s) { m_netBiosDomainName.copyFromX(s); }
    void put_DnsComputerName(XString& s) { m_dnsComputerName.copyFromX(s); }
    void put_DnsDomainName(XString& s) { m_dnsDomainName.copyFromX(s); }
    // 2 selects NTLMv2; anything else is stored as 1.
    void put_NtlmVersion(int v) { m_ntlmVersion = v == 2 ? 2 : 1; }
    int get_NtlmVersion() const { return m_ntlmVersion; }
    void put_Flags(XString& letters);
    void get_Flags(XString& out);
    uint32_t getFlagWord() const { return m_flags; }
    void setServerChallenge(const DataBuffer& c) { m_serverChallenge.clear(); m_serverChallenge.append(c); }
    void setClientChallenge(const DataBuffer& c) { m_clientChallenge.clear(); m_clientChallenge.append(c); }

    bool genType1(XString& out, LogBase& log);
    bool genType2(XString& type1, XString& out, LogBase& log);
    bool genType3(XString& type2, XString& out, LogBase& log);
    bool loadType3(XString& type3, LogBase& log);
    bool compareType3(XString& a, XString& b, LogBase& log);
    bool parseType1(XString& msg, XString& xml, LogBase& log);
    bool parseType2(XString& msg, XString& xml, LogBase& log);
    bool parseType3(XString& msg, XString& xml, LogBase& log);

    // ---- the members of the public faces (ClsNtlmPublic.cpp) ----
    // Challenges as text in EncodingMode; a set value is cut or zero-padded
    // to 8 bytes, empty text clears it.
    void get_ClientChallenge(XString& out);
    void put_ClientChallenge(XString& text);
    void get_ServerChallenge(XString& out);
    void put_ServerChallenge(XString& text);
    void get_TargetName(XString& out);
    void get_NetBiosComputerName(XString& out) { out.copyFromX(m_netBiosComputerName); }
    void get_NetBiosDomainName(XString& out);
    void get_DnsComputerName(XString& out);
    void get_DnsDomainName(XString& out);
    int get_OemCodePage() const { return m_oemCodePage; }
    void put_OemCodePage(int cp) { m_oemCodePage = cp; }
    bool GenType1(XString& out);
    bool GenType2(XString& type1, XString& out);
    bool GenType3(XString& type2, XString& out);
    bool LoadType3(XString& type3);
    // The answer: both Type 3 messages carry the same responses.
    bool CompareType3(XString& msg1, XString& msg2);
    bool ParseType1(XString& msg, XString& outXml);
    bool ParseType2(XString& msg, XString& outXml);
    bool ParseType3(XString& msg, XString& outXml);
    // The flag of the first letter of flagLetter ("A" to "X"); always true.
    bool SetFlag(XString& flagLetter, bool on);
    void ClearFlags();

    // ---- flag letters A (0x1) ... X (0x80000000) ----
    static void setFlag(char letter, bool on, uint32_t& flags);
    static void getFlags(uint32_t word, StringBuffer& out);
    static bool isFlagSet(char letter, uint32_t word);

    // ---- decoders ----
    struct Type2 {
        uint32_t flags = 0;
        XString targetName;
        XString nbComputer, nbDomain, dnsComputer, dnsDomain;
        DataBuffer serverChallenge;
        DataBuffer targetInfo;
    };
    bool decodeType1(XString& text, uint32_t& flags, XString& domain, XString& workstation, LogBase& log);
    bool decodeType2(XString& text, Type2& out, LogBase& log);
    bool decodeType3(XString& text, DataBuffer& lm, DataBuffer& nt, XString& domain, XString& user,
                     XString& workstation, uint32_t& flags, LogBase& log);
    // Parses a decoded Type 2 message (no text step); shared with the fuzz target.
    bool decodeType2Bytes(DataBuffer& msg, Type2& out, LogBase& log);

    // NTOWFv1 of a password (MD4 of its UTF-16LE form).
    static void ntHash(XString& password, DataBuffer& out);
    // LMOWFv1: the upper-cased password in OemCodePage, two DES keys.
    void lmOwf(XString& password, DataBuffer& out);

private:
    bool computeResponses(const Type2& t2, const DataBuffer& clientChallenge, XString& password, DataBuffer& lm,
                          DataBuffer& nt, LogBase& log);
    bool encodeOut(const DataBuffer& msg, XString& out, LogBase& log);
    bool decodeIn(XString& text, DataBuffer& msg, LogBase& log);

    DataBuffer m_passwordKey;
    int m_ntlmVersion;
    int m_oemCodePage;
    uint32_t m_flags;
    XString m_domain;
    XString m_workstation;
    XString m_targetName;
    XString m_netBiosComputerName;
    XString m_netBiosDomainName;
    XString m_dnsComputerName;
    XString m_dnsDomainName;
    DataBuffer m_serverChallenge;
    XString m_userName;
    vnSecureString m_password;
    DataBuffer m_clientChallenge;
};
