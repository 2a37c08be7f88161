/*
 * Keeps an ordered list of e-mails and parses each one as late as possible. An entry starts as
 * MIME text or as a finished email object; lookups and sorting parse just its header, while
 * fetching or XML output turns it into a full email and drops the text. The getters of an entry
 * hand out counted references, so whoever calls them must release the result with deleteSelf.
 * Public methods that add entries end in takeMime2 or injectEmail, which pass ownership to the
 * entry. Bcc addresses are kept beside the text and put back after parsing.
 */
#include "email/ClsEmailBundle.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornSysTime.h"
#include "util/ClsStringArray.h"

// ---- one entry ----

_clsEmailContainer::_clsEmailContainer() : m_mimeText(nullptr), m_fullEmail(nullptr), m_headerEmail(nullptr)
{
    // The cache owns its StringPair objects, so removeAllObjects also frees them.
    m_bccCache.m_ownsObjects = true;
}

_clsEmailContainer::~_clsEmailContainer()
{
    clear();
}

_clsEmailContainer* _clsEmailContainer::createNewEc()
{
    // The nothrow form gives null when memory runs out, which callers test for instead of catching
    // an exception.
    return new (std::nothrow) _clsEmailContainer();
}

void _clsEmailContainer::clear()
{
    // The text is owned outright and deleted, but the emails are counted: deleteSelf gives up the
    // entry's own reference, and an email still held by a caller lives on.
    delete m_mimeText;
    m_mimeText = nullptr;
    if (m_fullEmail)
        m_fullEmail->deleteSelf();
    m_fullEmail = nullptr;
    if (m_headerEmail)
        m_headerEmail->deleteSelf();
    m_headerEmail = nullptr;
    m_bccCache.removeAllObjects();
}

void _clsEmailContainer::takeEmailObject(ClsEmail* email)
{
    // Being handed the object already held must do nothing, because clear would release it just
    // before it is stored again. The entry takes over the caller's reference and adds none of its
    // own.
    if (email == m_fullEmail)
        return;
    clear();
    m_fullEmail = email;
}

void _clsEmailContainer::takeMime2(StringBuffer* mime)
{
    if (mime == m_mimeText)
        return;
    // Everything parsed from the old text goes as well, including the Bcc cache. That is why
    // AddEmail calls cacheBccAddresses after takeMime2 and not before.
    clear();
    m_mimeText = mime;
}

void _clsEmailContainer::cacheBccAddresses(ClsEmail& email)
{
    m_bccCache.removeAllObjects();
    for (int i = 0; i < email.get_NumBcc(); ++i) {
        StringBuffer name, addr;
        email.getBccNameUtf8(i, name);
        email.getBccAddrUtf8(i, addr);
        // A recipient with a name but no address cannot be restored to any use, so it is left out.
        if (addr.getSize() == 0)
            continue;
        StringPair* p = StringPair::createNewObject2(name.getString(), addr.getString());
        if (p)
            m_bccCache.appendObject(p);
    }
}

void _clsEmailContainer::restoreBccAddresses(ClsEmail& email)
{
    LogNull quiet;
    for (int i = 0; i < m_bccCache.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(m_bccCache.elementAt(i));
        // The pair holds the name as key and the address as value, in the order cacheBccAddresses
        // stored them.
        if (p)
            email.addBccUtf8(p->getKey(), p->getValue(), quiet);
    }
}

ClsEmail* _clsEmailContainer::getFullEmailReference(CryptoSettings2& cs, SystemCerts& certs, bool dropText,
                                                    LogBase& log)
{
    LogContextExitor ctx(log, "getFromEmailContainer");
    // Parses once and keeps the result, so later calls return the same object and changes made by
    // one holder are seen by the others. An entry with neither text nor email yields a new empty
    // one.
    if (!m_fullEmail) {
        m_fullEmail = ClsEmail::createNewCls();
        if (!m_fullEmail)
            return nullptr;
        if (m_mimeText) {
            // Parsing works on a copy, because the parser takes a buffer it may modify and the
            // stored text must survive when dropText is false.
            StringBuffer text(*m_mimeText);
            m_fullEmail->setFromMimeText(text, true, cs, certs, false, log);
            restoreBccAddresses(*m_fullEmail);
            // The full email now holds everything, Bcc included, so text and cache can go. With
            // dropText false they stay.
            if (dropText) {
                delete m_mimeText;
                m_mimeText = nullptr;
                m_bccCache.removeAllObjects();
            }
        }
        // The header-only email is superseded. References handed out earlier stay valid, as this
        // only drops the entry's own.
        if (m_headerEmail) {
            m_headerEmail->deleteSelf();
            m_headerEmail = nullptr;
        }
    }
    // One reference belongs to the entry and this one to the caller. Without it, the caller's
    // deleteSelf would free the email the entry still points to.
    m_fullEmail->incRefCount();
    return m_fullEmail;
}

ClsEmail* _clsEmailContainer::getHeaderReference(CryptoSettings2& cs, SystemCerts& certs, bool dropText,
                                                 LogBase& log)
{
    // Returns the cheapest object that can answer header questions: the full email if there is
    // one, then the cached header email, and only then a new parse of the header text. dropText
    // matters only when the call falls through to getFullEmailReference.
    if (m_fullEmail) {
        m_fullEmail->incRefCount();
        return m_fullEmail;
    }
    if (m_headerEmail) {
        m_headerEmail->incRefCount();
        return m_headerEmail;
    }
    if (!m_mimeText)
        return getFullEmailReference(cs, certs, dropText, log);
    // Blank-line forms that end a header, tried in this order; the first one that occurs in the
    // text is used. The short "\r\n\r" has to follow the two longer forms that begin with it.
    static const char* const kEnds[] = {"\r\n\r\n", "\r\n\r\r\n", "\r\n\r", "\n\r\n", "\n\n"};
    int end = -1;
    for (const char* e : kEnds) {
        end = m_mimeText->indexOf(e);
        if (end >= 0)
            break;
    }
    // Without a blank line, header and body cannot be told apart, so the whole text is parsed.
    if (end < 0)
        return getFullEmailReference(cs, certs, dropText, log);
    StringBuffer header;
    // The line break found is replaced by a regular one. For "Subject: a", CRLF, CRLF, "Hi", end
    // is 10, so 10 characters are copied and 4 added. The stored text is not changed and can still
    // be parsed in full later.
    header.appendN(m_mimeText->getString(), (unsigned)end);
    header.append("\r\n\r\n");
    m_headerEmail = ClsEmail::createNewCls();
    if (!m_headerEmail)
        return nullptr;
    m_headerEmail->setFromMimeText(header, true, cs, certs, false, log);
    restoreBccAddresses(*m_headerEmail);
    m_headerEmail->incRefCount();
    return m_headerEmail;
}

// ---- the bundle ----

ClsEmailBundle::ClsEmailBundle()
{
    m_classCode = kClsCodeEmailBundle;
    m_entries.m_ownsObjects = true;
}

ClsEmailBundle::~ClsEmailBundle()
{
    // The object is locked and its entries are freed only if it still passes its own validity
    // check.
    if (isValidCls()) {
        CritSecExitor lock(this);
        m_entries.removeAllObjects();
    }
}

ClsEmailBundle* ClsEmailBundle::createNewCls()
{
    // Plain new may throw, and callers expect null on failure.
    try {
        return new ClsEmailBundle();
    }
    catch (...) {
        return nullptr;
    }
}

_clsEmailContainer* ClsEmailBundle::entryAt(int index)
{
    // Callers treat a null result as an index out of range. The pointer stays owned by the list
    // and must not be used after the entry is removed.
    return static_cast<_clsEmailContainer*>(m_entries.elementAt(index));
}

int ClsEmailBundle::get_MessageCount()
{
    CritSecExitor lock(this);
    return m_entries.getSize();
}

bool ClsEmailBundle::AddEmail(ClsEmail& email)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "AddEmail");
    // The bundle is locked before the email. RemoveEmail uses the same order, and keeping it
    // avoids two threads waiting for each other.
    CritSecExitor lock2(&email);
    StringBuffer* mime = StringBuffer::createNewSB();
    if (!mime) {
        m_log.LogError("Out of memory.");
        return false;
    }
    // The entry gets a snapshot as text, so later changes to the caller's email do not reach the
    // bundle.
    email.getMimeSb(*mime, m_log);
    _clsEmailContainer* c = _clsEmailContainer::createNewEc();
    if (!c) {
        delete mime;
        m_log.LogError("Out of memory.");
        return false;
    }
    c->takeMime2(mime);
    c->cacheBccAddresses(email);
    // If the list does not take the entry, it is still ours to delete. Its destructor frees mime
    // too, so mime must not be deleted separately after takeMime2.
    if (!m_entries.appendObject(c)) {
        delete c;
        return false;
    }
    return true;
}

ClsEmail* ClsEmailBundle::GetEmail(int index)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetEmail");
    _clsEmailContainer* c = entryAt(index);
    SystemCerts* certs = getSystemCertsPtr();
    if (!c || !certs)
        return nullptr;
    // The caller gets the entry's own email with an extra reference, not a copy: it must be
    // released, and edits to it show up in the bundle.
    return c->getFullEmailReference(m_cryptoSettings, *certs, true, m_log);
}

ClsEmail* ClsEmailBundle::getEmailReference(int index, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getEmailReference");
    if (log.m_verbose)
        log.LogDataLong("index", index);
    _clsEmailContainer* c = entryAt(index);
    SystemCerts* certs = getSystemCertsPtr();
    if (!c || !certs) {
        log.LogError("No email container at index.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    return c->getFullEmailReference(m_cryptoSettings, *certs, true, log);
}

bool ClsEmailBundle::RemoveEmailByIndex(int index)
{
    return runMethod("RemoveEmailByIndex", [&](LogBase& log) {
        if (!entryAt(index)) {
            log.LogError("Email bundle index out of range.");
            return false;
        }
        // removeAt only takes the entry out of the list, so it has to be deleted here. Emails that
        // callers still hold survive through their own references.
        delete m_entries.removeAt(index);
        return true;
    });
}

bool ClsEmailBundle::RemoveEmail(ClsEmail& email)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "RemoveEmail");
    CritSecExitor lock2(&email);
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    StringBuffer uidl;
    email.get_UidlUtf8(uidl);
    // Matching by UIDL comes first. The message-id is tried only if the email has no UIDL or no
    // entry matches it, and the first match alone is removed.
    if (uidl.getSize()) {
        for (int i = 0; i < m_entries.getSize(); ++i) {
            _clsEmailContainer* c = entryAt(i);
            ClsEmail* h = c ? c->getHeaderReference(m_cryptoSettings, *certs, true, m_log) : nullptr;
            // The comparison is stored before h is released, since h must not be used after
            // deleteSelf.
            bool eq = h && h->UidlEquals(email);
            if (h)
                h->deleteSelf();
            if (eq) {
                delete m_entries.removeAt(i);
                m_log.LogInfo("Success.");
                return true;
            }
        }
    }
    StringBuffer id;
    email._getHeaderFieldUtf8("message-id", id);
    // Without this test an empty id would equal the empty value of the first entry that lacks a
    // message-id, and the wrong email would be removed.
    if (id.getSize() == 0)
        return false;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        _clsEmailContainer* c = entryAt(i);
        ClsEmail* h = c ? c->getHeaderReference(m_cryptoSettings, *certs, true, m_log) : nullptr;
        StringBuffer v;
        if (h) {
            h->_getHeaderFieldUtf8("message-id", v);
            h->deleteSelf();
        }
        if (v.equals(id)) {
            delete m_entries.removeAt(i);
            m_log.LogInfo("Success.");
            return true;
        }
    }
    return false;
}

int ClsEmailBundle::findByHeaderIndex(XString& name, XString& value, LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return -1;
    // Only the name is trimmed. The value must equal the whole header field exactly, including
    // letter case. The result is the first matching index, or -1.
    StringBuffer n(name.getUtf8());
    n.trim2();
    for (int i = 0; i < m_entries.getSize(); ++i) {
        _clsEmailContainer* c = entryAt(i);
        ClsEmail* h = c ? c->getHeaderReference(m_cryptoSettings, *certs, true, log) : nullptr;
        if (!h)
            continue;
        StringBuffer v;
        h->_getHeaderFieldUtf8(n.getString(), v);
        h->deleteSelf();
        if (v.equals(value.getUtf8()))
            return i;
    }
    return -1;
}

ClsEmail* ClsEmailBundle::FindByHeader(XString& name, XString& value)
{
    return runMethod("FindByHeader", [&](LogBase& log) -> ClsEmail* {
        int i = findByHeaderIndex(name, value, log);
        SystemCerts* certs = getSystemCertsPtr();
        if (i < 0 || !certs)
            return nullptr;
        // The search may have parsed only the header, so the full email is requested here. The
        // reference passes to the caller.
        return entryAt(i)->getFullEmailReference(m_cryptoSettings, *certs, true, log);
    });
}

bool ClsEmailBundle::FindMimeByHeader(XString& name, XString& value, XString& mimeOut)
{
    return runMethod("FindMimeByHeader", [&](LogBase& log) {
        int i = findByHeaderIndex(name, value, log);
        SystemCerts* certs = getSystemCertsPtr();
        if (i < 0 || !certs)
            return false;
        ClsEmail* e = entryAt(i)->getFullEmailReference(m_cryptoSettings, *certs, true, log);
        if (!e)
            return false;
        bool ok = e->GetMime(mimeOut);
        // The reference was needed only for GetMime and is given back whether or not that worked.
        e->deleteSelf();
        return ok;
    });
}

ClsStringArray* ClsEmailBundle::GetUidls()
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetUidls");
    ClsStringArray* a = ClsStringArray::createNewCls();
    SystemCerts* certs = getSystemCertsPtr();
    if (!a || !certs)
        return a;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        _clsEmailContainer* c = entryAt(i);
        ClsEmail* h = c ? c->getHeaderReference(m_cryptoSettings, *certs, true, m_log) : nullptr;
        if (!h)
            continue;
        StringBuffer u;
        h->get_UidlUtf8(u);
        h->deleteSelf();
        // Entries without a UIDL are left out, so positions in the result need not match indexes
        // in the bundle: if only entry 1 of three lacks one, result 1 belongs to entry 2.
        if (u.getSize())
            a->appendUtf8(u.getString());
    }
    return a;
}

bool ClsEmailBundle::getXml(StringBuffer& out, LogBase& log)
{
    log.LogDataLong("numEmails", m_entries.getSize());
    out.append("<email_bundle>\n");
    SystemCerts* certs = getSystemCertsPtr();
    // Runs from the last entry to the first, so the newest addition comes first in the XML. Each
    // entry visited is parsed in full, and its MIME text is dropped.
    for (int i = m_entries.getSize() - 1; i >= 0 && certs; --i) {
        _clsEmailContainer* c = entryAt(i);
        ClsEmail* e = c ? c->getFullEmailReference(m_cryptoSettings, *certs, true, log) : nullptr;
        // A failing entry is logged and skipped, and the closing tag is still written. The return
        // value is therefore true even then; the log tells which index failed.
        if (!e || !e->getXmlSb(false, out, log))
            log.LogDataLong("failedAt", i);
        if (e)
            e->deleteSelf();
    }
    out.append("</email_bundle>\n");
    return true;
}

bool ClsEmailBundle::GetXml(XString& out)
{
    return runMethod("GetXml", [&](LogBase& log) {
        StringBuffer xml;
        getXml(xml, log);
        out.setFromUtf8(xml.getString());
        return true;
    });
}

bool ClsEmailBundle::SaveXml(XString& path)
{
    return runMethod("SaveXml", [&](LogBase& log) {
        // The XML declaration is added only for files. GetXml returns the bare email_bundle
        // element.
        StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
        getXml(xml, log);
        if (!FileSys::writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), &log)) {
            log.LogError("Failed to write XML file");
            log.LogDataX("path", path);
            return false;
        }
        return true;
    });
}

bool ClsEmailBundle::loadXmlEmail(const StringBuffer& xml, StringBuffer& filter, bool resetDate, LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    ExtPtrArray trees;
    // Trees that are filtered out stay in this array and are freed with it on return.
    trees.m_ownsObjects = true;
    if (!Email2::createListFromEmailXml(xml, trees, m_cryptoSettings, *certs, log))
        return false;
    if (filter.getSize())
        log.LogDataSb("filter", filter);
    for (int i = 0; i < trees.getSize(); ++i) {
        Email2* t = static_cast<Email2*>(trees.elementAt(i));
        if (!t)
            continue;
        // An empty filter accepts every email. Otherwise the expression is evaluated on each tree,
        // and those that do not match are passed over without failing the load.
        if (filter.getSize()) {
            Expression expr(filter.getString());
            if (!expr.evaluate(*t, log))
                continue;
        }
        // The slot is emptied before the tree is handed to a ClsEmail. Otherwise the owning array
        // would free it a second time.
        trees.setAt(i, nullptr);
        if (resetDate)
            t->resetDate(log);
        t->safeguardBodies(log);
        ClsEmail* e = ClsEmail::createNewClsEm(t);
        // injectEmail leaves ownership with the caller when it fails, so the email is released
        // here.
        if (e && !injectEmail(e, log))
            e->deleteSelf();
    }
    return true;
}

bool ClsEmailBundle::loadXmlFileUtf8(const char* path, StringBuffer& filter, bool resetDate, LogBase& log)
{
    StringBuffer* text = StringBuffer::createFromFileUtf8(path, &log);
    if (!text)
        return false;
    bool ok = loadXmlEmail(*text, filter, resetDate, log);
    delete text;
    return ok;
}

bool ClsEmailBundle::loadXmlStringUtf8(const StringBuffer& xml, StringBuffer& filter, bool resetDate, LogBase& log)
{
    return loadXmlEmail(xml, filter, resetDate, log);
}

bool ClsEmailBundle::LoadXml(XString& path)
{
    return runMethod("LoadXml", [&](LogBase& log) {
        StringBuffer noFilter;
        return loadXmlFileUtf8(path.getUtf8(), noFilter, false, log);
    });
}

bool ClsEmailBundle::LoadXmlString(XString& xml)
{
    return runMethod("LoadXmlString", [&](LogBase& log) {
        StringBuffer noFilter;
        return loadXmlEmail(xml.getUtf8Sb(), noFilter, false, log);
    });
}

bool ClsEmailBundle::injectEmail(ClsEmail* email, LogBase& log)
{
    if (!email)
        return false;
    CritSecExitor lock(this);
    _clsEmailContainer* c = _clsEmailContainer::createNewEc();
    if (!c) {
        log.LogError("Out of memory.");
        return false;
    }
    // On success the entry owns the caller's reference, and the caller must not release it.
    c->takeEmailObject(email);
    if (!m_entries.appendObject(c)) {
        // The pointer is detached before the entry is deleted, so its destructor does not release
        // the email. On any failure the caller still owns it.
        c->m_fullEmail = nullptr;
        delete c;
        return false;
    }
    return true;
}

bool ClsEmailBundle::InjectMimeSb2(StringBuffer* mime)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    if (!mime)
        return false;
    _clsEmailContainer* c = _clsEmailContainer::createNewEc();
    if (!c) {
        // Unlike injectEmail, this takes mime over in every case: it is freed on failure too, here
        // directly and below by deleting the entry.
        delete mime;
        return false;
    }
    c->takeMime2(mime);
    if (!m_entries.appendObject(c)) {
        delete c;
        return false;
    }
    return true;
}

bool ClsEmailBundle::AddMimeBytes(DataBuffer& mime)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "AddMimeBytes");
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb) {
        m_log.LogError("Out of memory.");
        return false;
    }
    sb->takeFromDb(mime);
    return InjectMimeSb2(sb);
}

void ClsEmailBundle::clear()
{
    CritSecExitor lock(this);
    m_entries.removeAllObjects();
}

void ClsEmailBundle::dotNetDispose()
{
    clear();
}

// ---- sorting ----

namespace {

// The descending modes are the ascending ones plus 4. qsortCompare relies on all descending values
// being 64 or higher.
enum {
    kBySubjectAsc = 60,
    kByDateAsc = 61,
    kBySenderAsc = 62,
    kByRecipientAsc = 63,
    kBySubjectDesc = 64,
    kByDateDesc = 65,
    kBySenderDesc = 66,
    kByRecipientDesc = 67
};

void sortKey(ClsEmail& e, int mode, StringBuffer& key, int64_t& when)
{
    // Text modes fill key and date modes fill when. The caller must preset both, because the one
    // not used is left alone.
    switch (mode) {
    case kBySubjectAsc:
    case kBySubjectDesc:
        e.get_SubjectUtf8(key);
        break;
    case kBySenderAsc:
    case kBySenderDesc:
        e.get_FromUtf8(key);
        break;
    case kByRecipientAsc:
    case kByRecipientDesc: {
        CritSecExitor lock(&e);
        // Only the first To recipient, index 0, takes part in sorting.
        e._getToUtf8(0, key);
        break;
    }
    default: {
        VornSysTime t;
        e.get_LocalDate(t);
        // Converted to GMT so that the numbers compared refer to the same time base.
        t.toGmtSysTime();
        when = t.toUnixTime_gmt64();
        break;
    }
    }
}

}  // namespace

int ClsEmailBundle::qsortCompare(int mode, const void* a, const void* b)
{
    // The sort passes addresses of array slots, so each argument is a pointer to an entry pointer.
    _clsEmailContainer* ca = *static_cast<_clsEmailContainer* const*>(a);
    _clsEmailContainer* cb = *static_cast<_clsEmailContainer* const*>(b);
    SystemCerts* certs = getSystemCertsPtr();
    if (!ca || !cb || !certs)
        return 0;
    LogNull quiet;
    // The first comparison parses an entry's header and the entry keeps it, so later comparisons
    // in the same sort reuse it.
    ClsEmail* ea = ca->getHeaderReference(m_cryptoSettings, *certs, true, quiet);
    ClsEmail* eb = cb->getHeaderReference(m_cryptoSettings, *certs, true, quiet);
    int r = 0;
    if (ea && eb) {
        StringBuffer ka, kb;
        int64_t ta = 0, tb = 0;
        sortKey(*ea, mode, ka, ta);
        sortKey(*eb, mode, kb, tb);
        // Times are compared and not subtracted, since a 64-bit difference might not fit the int
        // result. Text is compared byte by byte, so "Zoo" sorts before "apple".
        if (mode == kByDateAsc || mode == kByDateDesc)
            r = ta < tb ? -1 : (ta > tb ? 1 : 0);
        else
            r = std::strcmp(ka.getString(), kb.getString());
        // Reverses the order for descending modes. With mode 65 and times 100 and 200, r goes from
        // -1 to 1, which puts the later email first.
        if (mode >= kBySubjectDesc)
            r = -r;
    }
    if (ea)
        ea->deleteSelf();
    if (eb)
        eb->deleteSelf();
    return r;
}

void ClsEmailBundle::sortBy(int mode)
{
    CritSecExitor lock(this);
    // The bundle passes itself so that the sort can call qsortCompare with this mode. The lock is
    // held throughout, as the comparisons create and cache header emails in the entries.
    m_entries.sortExtArray(mode, *this);
}

void ClsEmailBundle::SortBySubject(bool ascending)
{
    sortBy(ascending ? kBySubjectAsc : kBySubjectDesc);
}

void ClsEmailBundle::SortByDate(bool ascending)
{
    sortBy(ascending ? kByDateAsc : kByDateDesc);
}

void ClsEmailBundle::SortBySender(bool ascending)
{
    sortBy(ascending ? kBySenderAsc : kBySenderDesc);
}

void ClsEmailBundle::SortByRecipient(bool ascending)
{
    sortBy(ascending ? kByRecipientAsc : kByRecipientDesc);
}
