// The object behind the public EmailBundle class: an ordered collection of
// e-mails, each kept in the cheapest form it has (MIME text parsed only
// when needed, a header-only view for searching and sorting, or the parsed
// e-mail object), and the bundle XML file format.
#pragma once

#include "cert/SystemCerts.h"
#include "core/ExtPtrArray.h"
#include "core/VornObject.h"
#include "crypto/CryptoSettings2.h"
#include "frame/ClsBase.h"

class ClsEmail;
class ClsStringArray;
class DataBuffer;
class StringBuffer;
class XString;

class _clsEmailContainer : public VornObject {
public:
    _clsEmailContainer();
    ~_clsEmailContainer() override;

    static _clsEmailContainer* createNewEc();
    // Holds the object (its reference passes here) as the full message.
    void takeEmailObject(ClsEmail* email);
    // Owns the text, parsed later.
    void takeMime2(StringBuffer* mime);
    void cacheBccAddresses(ClsEmail& email);
    void restoreBccAddresses(ClsEmail& email);
    // The full message, parsed on first use; one more reference for the caller.
    ClsEmail* getFullEmailReference(CryptoSettings2& cs, SystemCerts& certs, bool dropText, LogBase& log);
    // The message parsed from its header alone (or the full message when it
    // already exists); one more reference for the caller.
    ClsEmail* getHeaderReference(CryptoSettings2& cs, SystemCerts& certs, bool dropText, LogBase& log);
    void clear();

    StringBuffer* m_mimeText;
    ClsEmail* m_fullEmail;
    ClsEmail* m_headerEmail;
    ExtPtrArray m_bccCache;
};

class ClsEmailBundle : public ClsBase, public SystemCertsHolder, public VornQSorter {
public:
    ClsEmailBundle();
    ~ClsEmailBundle() override;
    ClsEmailBundle(const ClsEmailBundle&) = delete;
    ClsEmailBundle& operator=(const ClsEmailBundle&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsEmailBundle* createNewCls();

    int get_MessageCount();
    bool AddEmail(ClsEmail& email);
    // The entry's message, shared with the bundle (one more reference).
    ClsEmail* GetEmail(int index);
    bool RemoveEmailByIndex(int index);
    bool RemoveEmail(ClsEmail& email);
    ClsEmail* FindByHeader(XString& name, XString& value);
    ClsStringArray* GetUidls();
    bool GetXml(XString& out);
    bool SaveXml(XString& path);
    bool LoadXml(XString& path);
    bool LoadXmlString(XString& xml);
    void SortBySubject(bool ascending);
    void SortByDate(bool ascending);
    void SortBySender(bool ascending);
    void SortByRecipient(bool ascending);

    // ---- internal ----
    bool injectEmail(ClsEmail* email, LogBase& log);
    bool InjectMimeSb2(StringBuffer* mime);
    bool AddMimeBytes(DataBuffer& mime);
    ClsEmail* getEmailReference(int index, LogBase& log);
    bool FindMimeByHeader(XString& name, XString& value, XString& mimeOut);
    bool getXml(StringBuffer& out, LogBase& log);
    bool loadXmlEmail(const StringBuffer& xml, StringBuffer& filter, bool resetDate, LogBase& log);
    bool loadXmlFileUtf8(const char* path, StringBuffer& filter, bool resetDate, LogBase& log);
    bool loadXmlStringUtf8(const StringBuffer& xml, StringBuffer& filter, bool resetDate, LogBase& log);
    void clear();
    void dotNetDispose() override;
    void setCryptoSettings(CryptoSettings2&) {}

    int qsortCompare(int mode, const void* a, const void* b) override;

private:
    _clsEmailContainer* entryAt(int index);
    int findByHeaderIndex(XString& name, XString& value, LogBase& log);
    void sortBy(int mode);

    CryptoSettings2 m_cryptoSettings;
    ExtPtrArray m_entries;
};
