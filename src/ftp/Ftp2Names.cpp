// Remote names as the server listed them. A listing's name is two things:
// the bytes the server sent, which every command about the entry sends
// back, and the text shown to the application, decoded once by
// DirListingCharset with U+FFFD for bytes that are not text. A path the
// application gives that is the shown name of a listed entry goes out as
// that entry's bytes; when several listed names show alike, the path
// names none of them and the command is not sent.
#include "ftp/Ftp2.h"

#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "io/RemoteName.h"
#include "io/vnFileInfo.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

bool wellFormedUtf8(const StringBuffer& s)
{
    return Utf::isWellFormedUtf8(s.getString(), s.getSize());
}

// Bytes that are not UTF-8 as U+FFFD; well-formed text is left as it is.
// True when the text changed.
bool showAsText(StringBuffer& s)
{
    if (s.is7bit(0) || wellFormedUtf8(s))
        return false;
    StringBuffer shown;
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(s.getString()), s.getSize(), shown);
    s.takeSb(shown);
    return true;
}

bool decodeName(int codePage, const StringBuffer& bytes, StringBuffer& out)
{
    out.clear();
    if (bytes.getSize() == 0)
        return true;
    EncodingConvert conv;
    conv.setReplaceInvalid(true);
    DataBuffer utf8;
    LogNull nolog;
    conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char*>(bytes.getString()), bytes.getSize(),
                    utf8, nolog);
    return out.appendN(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

// The text in the charset; false when a character has no form there.
bool encodeName(int codePage, const StringBuffer& text, StringBuffer& out)
{
    out.clear();
    if (text.getSize() == 0)
        return true;
    EncodingConvert conv;
    DataBuffer bytes;
    LogNull nolog;
    bool ok = conv.EncConvert(65001, codePage, reinterpret_cast<const unsigned char*>(text.getString()),
                              text.getSize(), bytes, nolog);
    if (!ok || conv.numUnmappable() || conv.numInvalid())
        return false;
    return out.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
}

// A charset in which every ASCII byte stands for itself, so that the bytes
// of a name can sit in a command line beside the ASCII command word.
bool asciiCompatible(int codePage)
{
    StringBuffer ascii;
    for (int c = 0x20; c < 0x7F; ++c)
        ascii.appendChar((char)c);
    ascii.append("\t\r\n");
    StringBuffer back;
    return decodeName(codePage, ascii, back) && back.equals(ascii);
}

void logAmbiguous(LogBase& log, const char* name, size_t n, const char* message)
{
    StringBuffer shown;
    RemoteName::showSafely(name, n, shown);
    log.LogError(message);
    log.LogDataSb("remoteName", shown);
}

}  // namespace

void Ftp2::keepListedNames(ListingKind kind, DataBuffer& bytes, int codePage, unsigned replaced)
{
    int n = m_dir.getNumEntries();
    if (codePage == 65001) {
        // Parsed from the bytes: the name is the server's bytes, and the
        // text fields show what is not UTF-8 as U+FFFD. The index was keyed
        // by the bytes; it is keyed again only when a name changed.
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            vnFileInfo* e = m_dir.entryAt(i);
            if (!e)
                continue;
            m_dir.setListedBytes(i, e->filename.getString(), e->filename.getSize());
            changed = showAsText(e->filename) || changed;
            showAsText(e->owner);
            showAsText(e->group);
            showAsText(e->permissions);
            showAsText(e->permType);
        }
        m_dir.indexShownNames(changed);
        return;
    }
    // Parsed from the text: the index is keyed by the shown names already.
    if (n == 0 || !asciiCompatible(codePage)) {
        // Such a name cannot sit in a command line as it was listed: it
        // goes out as its text in CommandCharset.
        m_dir.indexShownNames(false);
        return;
    }
    // Printable ASCII alone is the text itself in such a charset; the
    // control bytes are not (ESC, SO and SI shift the ISO-2022 charsets).
    bool plain = true;
    for (unsigned i = 0, len = bytes.getSize(); plain && i < len; ++i) {
        unsigned char b = bytes.getData2()[i];
        plain = (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n';
    }
    FtpDirEntries raw;
    if (!plain) {
        // The same lines read again from the bytes: entry i of both
        // readings comes from one line, so the second gives the bytes of
        // each name, taken when they decode to the name shown.
        ExtPtrArraySb lines;
        lines.m_ownsObjects = true;
        splitLines(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize(), lines);
        LogNull nolog;
        parseLines(kind, raw, lines, true, nolog);
    }
    bool paired = !plain && raw.getNumEntries() == n;
    for (int i = 0; i < n; ++i) {
        vnFileInfo* e = m_dir.entryAt(i);
        if (!e)
            continue;
        if (plain) {
            m_dir.setListedBytes(i, e->filename.getString(), e->filename.getSize());
            continue;
        }
        StringBuffer listed, back;
        const vnFileInfo* r = paired ? raw.entryAt(i) : nullptr;
        bool got = r && decodeName(codePage, r->filename, back) && back.equals(e->filename);
        if (got)
            listed.append(r->filename);
        else {
            // The text written back in the charset is the server's bytes
            // only where no byte of it was lost to U+FFFD.
            got = !(replaced && e->filename.containsSubstring(kReplacement)) &&
                  encodeName(codePage, e->filename, listed) && decodeName(codePage, listed, back) &&
                  back.equals(e->filename);
        }
        if (got)
            m_dir.setListedBytes(i, listed.getString(), listed.getSize());
    }
    m_dir.indexShownNames(false);
}

// ---------------------------------------------------------------- asking for a listed name

void Ftp2::nameEntry(const char* prefix, int i)
{
    StringBuffer shown, bytes;
    bool has = m_dir.listedBytes(i, bytes);
    // An entry past the end names nothing: its empty name is no path.
    if (const vnFileInfo* e = m_dir.entryAt(i))
        shown.append(e->filename);
    nameEntry(prefix, shown, has ? &bytes : nullptr);
}

void Ftp2::nameEntry(const char* prefix, const StringBuffer& shown, const StringBuffer* bytes)
{
    m_named.emplace_back();
    NamedEntry& n = m_named.back();
    n.prefix.setString(prefix ? prefix : "");
    n.shown.setString(shown);
    n.hasBytes = bytes != nullptr;
    if (bytes)
        n.bytes.append(*bytes);
}

void Ftp2::nameLocalEntry(const StringBuffer& name)
{
    nameEntry("", name, wellFormedUtf8(name) ? nullptr : &name);
}

void Ftp2::forgetNamedEntry()
{
    if (!m_named.empty())
        m_named.pop_back();
}

void Ftp2::listedNameOf(int i, StringBuffer& out) const
{
    if (m_dir.listedBytes(i, out))
        return;
    if (const vnFileInfo* e = m_dir.entryAt(i))
        out.append(e->filename);
}

bool Ftp2::entryReachable(int i) const
{
    const vnFileInfo* e = m_dir.entryAt(i);
    if (!e)
        return false;
    StringBuffer bytes;
    return m_dir.listedBytes(i, bytes) || !e->filename.containsSubstring(kReplacement);
}

int Ftp2::entryByName(const char* name, LogBase* log, bool* ambiguous) const
{
    if (ambiguous)
        *ambiguous = false;
    if (!name)
        return -1;
    int i = m_dir.dirHashLookup(name);
    const vnFileInfo* e = m_dir.entryAt(i);
    if (!e)
        return -1;
    if (!m_dir.isAmbiguous(e->filename.getString()))
        return i;
    const NamedEntry* named = namedEntry();
    if (named && named->prefix.getSize() == 0 && named->shown.equals(name)) {
        // The walk's own entry among those that show alike.
        int n = m_dir.getNumEntries();
        StringBuffer bytes;
        for (int k = 0; k < n; ++k) {
            const vnFileInfo* c = m_dir.entryAt(k);
            if (!c || !c->filename.equals(name))
                continue;
            bool has = m_dir.listedBytes(k, bytes);
            if (has == named->hasBytes && (!has || bytes.equals(named->bytes)))
                return k;
        }
        return -1;
    }
    if (ambiguous)
        *ambiguous = true;
    if (log)
        logAmbiguous(*log, name, std::strlen(name),
                     "Several listed names show as this name, so it names none of them.");
    return -1;
}

bool Ftp2::pathArg(const char* before, const char* path, const char* after, PathArg& out, LogBase& log)
{
    out.text.clear();
    out.bytes.clear();
    out.listed = false;
    out.text.append(before ? before : "");
    StringBuffer p;
    remotePathArg(path, p);
    out.text.append(p);
    out.text.append(after ? after : "");

    const StringBuffer* bytes = nullptr;
    StringBuffer listed;
    const NamedEntry* named = namedEntry();
    if (named && p.beginsWith(named->prefix.getString()) &&
        named->shown.equals(p.getString() + named->prefix.getSize())) {
        if (!named->hasBytes)
            return true;
        // The prefix is the walk's own text, sent as text.
        XString prefix;
        prefix.setFromSbUtf8(named->prefix);
        StringBuffer encoded;
        if (!toSbEncoding(prefix, encoded))
            return true;
        listed.append(encoded);
        listed.append(named->bytes);
        bytes = &listed;
    }
    else if (m_dirEntriesHere) {
        int i = m_dir.exactShown(p.getString());
        if (i < 0)
            return true;
        if (m_dir.isAmbiguous(p.getString())) {
            logAmbiguous(log, p.getString(), p.getSize(),
                         "Several names of the listing show as this path, so it names none of them and is not sent.");
            return false;
        }
        if (!m_dir.listedBytes(i, listed))
            return true;
        bytes = &listed;
    }
    if (!bytes)
        return true;
    XString x;
    StringBuffer encoded;
    x.setFromUtf8(before ? before : "");
    if (!toSbEncoding(x, encoded))
        return true;
    out.bytes.append(encoded);
    out.bytes.append(*bytes);
    x.setFromUtf8(after ? after : "");
    if (!toSbEncoding(x, encoded))
        return true;
    out.bytes.append(encoded);
    out.listed = true;
    return true;
}
