// The Content-* fields of a MIME entity: their values derived into the
// cached fields, the setters that change a cached value and rebuild the
// header field from all of them in a fixed parameter order, and the
// constructors of empty multiparts and message/rfc822 entities.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/ParamString.h"
#include "core/ParseEngine.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeMessage2.h"

namespace {

// A parameter value that is a placeholder of ParamString takes its quoted
// run, its escapes undone; text that only looks like one is the value as
// written.
void resolvePlaceholder(const ParamString& ps, StringBuffer& value)
{
    const char* run = ps.placeholderAt(value.getString(), nullptr);
    if (!run)
        return;
    value.setString(run);
    MimeField::unescapeQuoted(value);
}

// The RFC 2231 forms of one parameter p: "p*" (charset'language'text,
// percent-encoded), or the pieces "p*0", "p*1"... joined in the order of
// their numbers, of which those written "p*N*" are percent-encoded in the
// charset that piece 0 names.
class Rfc2231Value {
public:
    explicit Rfc2231Value(const char* param) : m_param(param), m_len((unsigned)std::strlen(param)) {}

    // True when name is one of p's RFC 2231 forms; the value is kept.
    bool take(const StringBuffer& name, const StringBuffer& value)
    {
        if (name.getSize() <= m_len || !name.beginsWithIgnoreCaseN(m_param, m_len) || name.charAt(m_len) != '*')
            return false;
        const char* rest = name.getString() + m_len + 1;
        int section = kSingle;
        if (*rest) {
            int n = 0;
            unsigned digits = 0;
            for (; *rest >= '0' && *rest <= '9'; ++rest, ++digits)
                if (digits < 4)
                    n = n * 10 + (*rest - '0');
            // No real header splits a value into more pieces than this.
            if (digits == 0 || digits > 3 || n >= kMaxPieces || (*rest && (rest[0] != '*' || rest[1])))
                return false;
            section = n;
        }
        Piece& piece = m_pieces[section];
        piece.extended = section == kSingle || *rest == '*';
        piece.value.assign(value.getString(), value.getSize());
        return true;
    }
    bool empty() const { return m_pieces.empty(); }

    // The value as UTF-8: "p*" alone, else the pieces from 0 up to the first
    // number missing.
    void decode(StringBuffer& out) const
    {
        out.clear();
        std::vector<const Piece*> pieces;
        auto single = m_pieces.find(kSingle);
        if (single != m_pieces.end()) {
            pieces.push_back(&single->second);
        } else {
            for (int i = 0;; ++i) {
                auto it = m_pieces.find(i);
                if (it == m_pieces.end())
                    break;
                pieces.push_back(&it->second);
            }
        }
        bool extended = false;
        for (const Piece* p : pieces)
            extended = extended || p->extended;
        if (!extended) {
            for (const Piece* p : pieces)
                out.appendN(p->value.data(), (unsigned)p->value.size());
            return;
        }
        // One charset''text value for the decoder: an extended first piece
        // names the charset; literal pieces keep their '%' signs as "%25".
        std::string star;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string& v = pieces[i]->value;
            if (i == 0) {
                size_t a1 = pieces[0]->extended ? v.find('\'') : std::string::npos;
                size_t a2 = a1 == std::string::npos ? std::string::npos : v.find('\'', a1 + 1);
                if (a2 != std::string::npos) {
                    star += v.substr(0, a1) + "''" + v.substr(a2 + 1);
                    continue;
                }
                star += "''";
            }
            if (pieces[i]->extended) {
                star += v;
                continue;
            }
            for (char c : v)
                star += c == '%' ? std::string("%25") : std::string(1, c);
        }
        StringBuffer text;
        text.appendN(star.data(), (unsigned)star.size());
        StringBuffer charset;
        LogNull quiet;
        ContentCoding::decodeStarEncoded(text, nullptr, charset, out, quiet);
    }

private:
    static constexpr int kSingle = -1;
    static const int kMaxPieces = 100;
    struct Piece {
        bool extended = false;
        std::string value;
    };
    const char* m_param;
    unsigned m_len;
    std::map<int, Piece> m_pieces;
};

template <class Text>
void trimmedCopy(const char* s, Text& out)
{
    out.setString(s ? s : "");
    out.trim2();
}

}  // namespace

// ---- derivation ----

void MimeMessage2::cacheContentType(LogBase& log)
{
    if (!isValidMime())
        return;
    m_contentType.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_subType.clear();
    m_boundary.clear();
    m_charset.clear();
    m_smimeType.clear();
    m_name.clear();

    LogNull quiet;
    StringBuffer value;
    if (!getHeaderFieldUtf8("Content-Type", value, quiet))
        return;
    MimeField::dropComments(value);
    ParamString ps;
    ps.setString(value.getString(), true);

    ParseEngine pe;
    pe.setString(ps.getString());
    StringBuffer type;
    pe.captureToNext4("; \t\r", type);
    type.toLowerCase();
    type.removeCharOccurances(' ');
    type.removeCharOccurances('\t');
    // A type without a subtype is no valid one; such an entity is plain
    // text (RFC 2045 5.2), whatever parameters follow.
    const char* slash = std::strchr(type.getString(), '/');
    if (type.getSize() && (!slash || slash == type.getString() || !slash[1])) {
        log.LogInfo("Content-Type without a subtype is read as text/plain.");
        log.LogDataSb("contentType", type);
        type.setString("text/plain");
    }
    m_contentType.setString(type);

    pe.skipChars("; \t\r\n");
    pe.eliminateChar(' ');
    pe.eliminateChar('\t');

    Rfc2231Value rfcBoundary("boundary"), rfcCharset("charset"), rfcName("name");
    StringBuffer name, val;
    while (!pe.atEnd()) {
        name.clear();
        if (!pe.captureToNextChar('=', name) || pe.atEnd())
            break;
        pe.consumeOneChar();
        val.clear();
        pe.captureToNextChar(';', val);
        pe.skipChars(";");
        resolvePlaceholder(ps, val);

        if (name.equalsIgnoreCase("protocol")) {
            m_protocol.setString(val);
            m_protocol.toLowerCase();
        } else if (name.equalsIgnoreCase("micalg")) {
            m_micalg.setString(val);
            m_micalg.toLowerCase();
        } else if (name.equalsIgnoreCase("boundary")) {
            m_boundary.setString(val);
        } else if (name.equalsIgnoreCase("charset")) {
            m_charset.setByName(val.getString());
        } else if (name.equalsIgnoreCase("smime-type")) {
            m_smimeType.setString(val);
            m_smimeType.toLowerCase();
        } else if (name.equalsIgnoreCase("name")) {
            m_name.setString(val);
        } else if (name.equalsIgnoreCase("type")) {
            m_subType.setString(val);
            m_subType.toLowerCase();
        } else if (!rfcBoundary.take(name, val) && !rfcCharset.take(name, val)) {
            rfcName.take(name, val);
        }
    }
    // An RFC 2231 form wins over a plain parameter of the same name.
    if (!rfcBoundary.empty())
        rfcBoundary.decode(m_boundary.sb());
    if (!rfcCharset.empty()) {
        StringBuffer cs;
        rfcCharset.decode(cs);
        cs.trim2();
        m_charset.setByName(cs.getString());
    }
    if (!rfcName.empty())
        rfcName.decode(m_name.sb());
}

void MimeMessage2::cacheDisposition(LogBase& log)
{
    if (!isValidMime())
        return;
    m_disposition.clear();
    m_filename.clear();
    StringBuffer value;
    if (!getHeaderFieldUtf8("Content-Disposition", value, log))
        return;
    MimeField::dropComments(value);
    ParamString ps;
    ps.setString(value.getString(), true);
    ParseEngine pe;
    pe.setString(ps.getString());
    pe.eliminateChar(' ');
    pe.eliminateChar('\t');

    StringBuffer disposition;
    pe.captureToNextChar(';', disposition);
    disposition.toLowerCase();
    m_disposition.setString(disposition);
    pe.skipChars(";");

    Rfc2231Value rfcFilename("filename");
    StringBuffer name, val;
    while (!pe.atEnd()) {
        name.clear();
        pe.captureToNextChar('=', name);
        pe.skipChars("=");
        val.clear();
        pe.captureToNextChar(';', val);
        pe.skipChars(";");
        resolvePlaceholder(ps, val);
        // A plain filename wins over RFC 2231 pieces and ends the scan.
        if (name.equalsIgnoreCase("filename")) {
            m_filename.setString(val);
            return;
        }
        rfcFilename.take(name, val);
    }
    if (!rfcFilename.empty())
        rfcFilename.decode(m_filename.sb());
}

void MimeMessage2::cacheEncoding(LogBase& log)
{
    if (!isValidMime())
        return;
    m_encoding.clear();
    StringBuffer value;
    if (!getHeaderFieldUtf8("Content-Transfer-Encoding", value, log))
        return;
    MimeField::dropComments(value);
    value.trim2();
    value.chopAtFirstChar(';');
    m_encoding.setString(value);
}

void MimeMessage2::cacheContentId(LogBase&)
{
    if (!isValidMime())
        return;
    m_contentId.clear();
    LogNull quiet;
    StringBuffer value;
    if (!getHeaderFieldUtf8("Content-ID", value, quiet))
        return;
    value.trim2();
    value.chopAtFirstChar(';');
    m_contentId.setString(value);
}

void MimeMessage2::cacheAll(int, LogBase& log)
{
    if (!isValidMime())
        return;
    cacheContentType(log);
    cacheContentId(log);
    cacheDisposition(log);
    cacheEncoding(log);
}

// ---- rebuilding Content-Type ----

void MimeMessage2::buildContentType(bool defaultCharset, const char* type, const char* name, const char* protocol,
                                    const char* micalg, const _vnCharset& cs, const char* boundary,
                                    const char* smimeType, const char* subType, LogBase& log)
{
    m_modified = true;
    // The arguments may be the cached fields themselves: copy them first.
    StringBuffer t(type ? type : ""), nm(name ? name : ""), pr(protocol ? protocol : ""),
        mi(micalg ? micalg : ""), bd(boundary ? boundary : ""), sm(smimeType ? smimeType : ""),
        st(subType ? subType : "");
    _vnCharset charset;
    charset.copy(cs);
    m_contentType.setString(t);
    m_name.setString(nm);
    m_protocol.setString(pr);
    m_micalg.setString(mi);
    m_boundary.setString(bd);
    m_smimeType.setString(sm);
    m_subType.setString(st);
    m_charset.copy(charset);

    StringBuffer v(t);
    if (defaultCharset && t.beginsWithIgnoreCaseN("text", 4) && charset.getCodePage() == 0 &&
        !t.containsSubstringNoCase("rfc822-headers"))
        charset.setByName("us-ascii");
    if (charset.getCodePage() != 0) {
        v.append("; ");
        MimeField::appendParam(v, "charset", charset.getName(), false);
        v.append(";");
    } else {
        v.append(";");
    }
    if (st.getSize() != 0 && !v.containsSubstring("multipart")) {
        v.append(" ");
        MimeField::appendParam(v, "type", st.getString(), true);
        v.append(";");
    }
    // Values are quoted with their escapes, or in RFC 2231 form, so that
    // the field gives back each one whole.
    struct {
        const char* name;
        const StringBuffer& value;
        bool quote;
    } params[] = {{"boundary", bd, true}, {"name", nm, true}, {"protocol", pr, true}, {"micalg", mi, false},
                  {"smime-type", sm, false}};
    for (auto& p : params) {
        if (p.value.getSize() == 0)
            continue;
        v.append("\r\n\t");
        MimeField::appendParam(v, p.name, p.value.getString(), p.quote);
        v.append(";");
    }
    if (m_formatFlowed && t.equalsIgnoreCase("text/plain"))
        v.append("\r\n\tformat=flowed;");
    v.trim2();
    if (v.lastChar() == ';') {
        v.shorten(1);
        v.trim2();
    }
    m_header.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
}

void MimeMessage2::rebuildContentType(bool defaultCharset, LogBase& log)
{
    buildContentType(defaultCharset, m_contentType.getString(), m_name.getString(), m_protocol.getString(),
                     m_micalg.getString(), m_charset, m_boundary.getString(), m_smimeType.getString(),
                     m_subType.getString(), log);
}

void MimeMessage2::setContentType(const char* type, const char* name, const char* protocol, const char* micalg,
                                  const _vnCharset& cs, const char* boundary, const char* smimeType,
                                  const char* subType, LogBase& log)
{
    if (isValidMime())
        buildContentType(true, type, name, protocol, micalg, cs, boundary, smimeType, subType, log);
}

void MimeMessage2::setContentType2(const char* type, const char* name, const char* protocol, const char* micalg,
                                   const _vnCharset& cs, const char* boundary, const char* smimeType,
                                   const char* subType, LogBase& log)
{
    if (isValidMime())
        buildContentType(false, type, name, protocol, micalg, cs, boundary, smimeType, subType, log);
}

void MimeMessage2::setContentType(const char* type, LogBase& log)
{
    if (!isValidMime())
        return;
    StringBuffer t(type ? type : "");
    buildContentType(true, t.getString(), m_name.getString(), m_protocol.getString(), m_micalg.getString(),
                     m_charset, m_boundary.getString(), m_smimeType.getString(), m_subType.getString(), log);
}

void MimeMessage2::setContentType2(const char* type, LogBase& log)
{
    if (!isValidMime())
        return;
    StringBuffer t(type ? type : "");
    buildContentType(false, t.getString(), m_name.getString(), m_protocol.getString(), m_micalg.getString(),
                     m_charset, m_boundary.getString(), m_smimeType.getString(), m_subType.getString(), log);
}

void MimeMessage2::setContentType(const char* type, const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    StringBuffer t(type ? type : "");
    buildContentType(true, t.getString(), m_name.getString(), m_protocol.getString(), m_micalg.getString(), cs,
                     m_boundary.getString(), m_smimeType.getString(), m_subType.getString(), log);
}

void MimeMessage2::setCharset(const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    m_charset.copy(cs);
    rebuildContentType(true, log);
}

void MimeMessage2::setCharset(const char* name, LogBase& log)
{
    if (!isValidMime())
        return;
    _vnCharset cs;
    cs.setByName(name);
    setCharset(cs, log);
}

void MimeMessage2::setSubType(const char* type, LogBase& log)
{
    if (!isValidMime())
        return;
    trimmedCopy(type, m_subType);
    rebuildContentType(true, log);
}

void MimeMessage2::setBoundary(const char* b, LogBase& log)
{
    if (!isValidMime())
        return;
    trimmedCopy(b, m_boundary);
    rebuildContentType(true, log);
}

void MimeMessage2::setNameUtf8(const char* name, LogBase& log)
{
    if (!isValidMime())
        return;
    trimmedCopy(name, m_name);
    rebuildContentType(false, log);
}

void MimeMessage2::setProtocol(const char* p, LogBase& log)
{
    if (!isValidMime())
        return;
    trimmedCopy(p, m_protocol);
    rebuildContentType(true, log);
}

void MimeMessage2::setMicalg(const char* m, LogBase& log)
{
    if (!isValidMime())
        return;
    trimmedCopy(m, m_micalg);
    rebuildContentType(true, log);
}

void MimeMessage2::setSMimeType(const char* s, LogBase& log)
{
    if (!isValidMime())
        return;
    m_smimeType.setString(s ? s : "");
    rebuildContentType(true, log);
}

void MimeMessage2::setFormatFlowed(bool on, LogBase& log)
{
    if (!isValidMime() || m_formatFlowed == on)
        return;
    m_formatFlowed = on;
    rebuildContentType(true, log);
}

// ---- Content-Disposition, -Transfer-Encoding ----

void MimeMessage2::setContentDisposition(const char* disp, const char* filename, LogBase& log)
{
    if (!isValidMime())
        return;
    bool noDisp = !disp || !*disp;
    bool noName = !filename || !*filename;
    if (noDisp && noName) {
        m_header.removeMimeField("Content-Disposition", true);
        cacheDisposition(log);
        return;
    }
    m_modified = true;
    StringBuffer d(disp ? disp : "");
    StringBuffer f(filename ? filename : "");
    m_disposition.setString(d);
    m_filename.setString(f);
    StringBuffer v(d);
    if (f.getSize() != 0) {
        v.append("; ");
        MimeField::appendParam(v, "filename", f.getString(), true);
    }
    m_header.replaceMimeFieldUtf8("Content-Disposition", v.getString(), log);
    cacheDisposition(log);
}

void MimeMessage2::setFilenameUtf8(const char* filename, LogBase& log)
{
    if (!isValidMime())
        return;
    StringBuffer disp(m_disposition);
    disp.trim2();
    if (filename && *filename && disp.getSize() == 0)
        disp.setString("attachment");
    setContentDisposition(disp.getString(), filename, log);
}

void MimeMessage2::setDisposition(const char* disp, LogBase& log)
{
    if (!isValidMime())
        return;
    if (disp && *disp) {
        StringBuffer name(m_filename);
        name.trim2();
        setContentDisposition(disp, name.getString(), log);
    } else {
        setContentDisposition(nullptr, nullptr, log);
    }
}

void MimeMessage2::setContentEncoding(const char* enc, LogBase& log)
{
    if (!isValidMime())
        return;
    m_modified = true;
    m_encoding.setString(enc ? enc : "");
    m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", enc, log);
    cacheEncoding(log);
}

void MimeMessage2::setContentTypeExplicit_careful(const char* text, LogBase& log)
{
    if (!isValidMime())
        return;
    m_header.replaceMimeFieldUtf8("Content-Type", text, log);
}

void MimeMessage2::set_m_contentType(const char* s)
{
    if (isValidMime())
        m_contentType.setString(s ? s : "");
}

void MimeMessage2::set_m_boundary(const char* s)
{
    if (isValidMime())
        m_boundary.setString(s ? s : "");
}

void MimeMessage2::set_m_charset(const char* name)
{
    if (isValidMime())
        m_charset.setByName(name);
}

// ---- multipart and message/rfc822 constructors ----

void MimeMessage2::newMultipart(const char* type, LogBase& log)
{
    if (!isValidMime())
        return;
    clear();
    StringBuffer b;
    BoundaryGen::generateBoundary(b);
    _vnCharset none;
    setContentType(type, "", "", "", none, b.getString(), "", "", log);
}

void MimeMessage2::newMultipartMixed(LogBase& log)
{
    newMultipart("multipart/mixed", log);
}

void MimeMessage2::newMultipartRelated(LogBase& log)
{
    newMultipart("multipart/related", log);
}

void MimeMessage2::newMultipartAlternative(LogBase& log)
{
    newMultipart("multipart/alternative", log);
}

void MimeMessage2::newMultipartReport(const char* reportType, LogBase& log)
{
    if (!isValidMime())
        return;
    clear();
    StringBuffer b;
    BoundaryGen::generateBoundary(b);
    StringBuffer v("multipart/report; ");
    MimeField::appendParam(v, "report-type", reportType ? reportType : "", false);
    v.append("; ");
    MimeField::appendParam(v, "boundary", b.getString(), true);
    m_header.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
    m_contentType.setString("multipart/report");
    m_boundary.setString(b);
}

void MimeMessage2::newMessageRfc822(XString& message, LogBase& log)
{
    if (!isValidMime())
        return;
    StringBuffer sb(message.getUtf8Sb());
    newMessageRfc822Sb(sb, log);
}

void MimeMessage2::newMessageRfc822Sb(StringBuffer& message, LogBase& log)
{
    if (!isValidMime())
        return;
    clear();
    _vnCharset none;
    setContentType("message/rfc822", "", "", "", none, "", "", "", log);
    setMimeBody8Bit_2(message.getString(), message.getSize(), none, 0, true, log);
}
