/*
 * Converts bytes, strings and files between two charsets that the object remembers as code pages,
 * and checks data against a named charset. Conversions make a fresh EncodingConvert, load it with
 * the object's error settings through initializeConverter and pass it the bytes, so charsets and
 * error settings must be set before the call they are meant for. Files up to kMaxInMemoryFile are
 * converted in one piece; larger ones go through convertFileStreaming, which uses completePrefix
 * to cut blocks between characters. With SaveLast on, conversions and checks done in memory also
 * keep copies of their bytes for the LastInput and LastOutput getters.
 */
#include "encoding/ClsCharset.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/MemoryData.h"
#include "io/VornHandle.h"

namespace {

// These five code pages are the ones getPreamble has a byte-order mark for, and completePrefix
// cuts them by their unit or sequence length instead of at line ends.
constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;
constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf32Le = 65005;
constexpr int kCpUtf32Be = 65006;

// Files above this size are converted block by block.
constexpr long long kMaxInMemoryFile = 9999999;
// Bytes read from the source per turn. A block can be longer, since the bytes carried from the
// previous one are put in front.
constexpr unsigned kStreamBlock = 128000;
// The most a streamed ISO-2022-JP block grows while no cut is found in it.
constexpr unsigned kMaxStatefulCarry = 8 * kStreamBlock;

// Quoted-printable renderings of the saved bytes carry no soft line breaks.
constexpr unsigned kNoSoftBreaks = 9999999;

// The ISO-2022-JP reader returns to its initial state at a line end only
// when the text switched back to ASCII before it: a block may be cut after
// such a line end, so that it reads alone as it reads in the whole text.
unsigned iso2022JpCut(const unsigned char* p, unsigned n)
{
    // Stays 0 when no usable line end is found, which convertFileStreaming takes as a reason to
    // wait for more input.
    unsigned cut = 0;
    bool ascii = true;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == 0x1B && i + 2 < n) {
            // ESC ( B returns to ASCII, while the other ESC ( and ESC $ sequences leave it. i is
            // moved to the third byte so that the sequence is not read as text. A sequence cut off
            // by the end of the block holds no LF, so it lies after the last cut and is carried
            // over whole.
            if (p[i + 1] == 0x28 && p[i + 2] == 0x42) {
                ascii = true;
                i += 2;
            } else if (p[i + 1] == 0x28 || p[i + 1] == 0x24) {
                ascii = false;
                i += 2;
            }
        } else if (p[i] == 0x0A && ascii) {
            // For the bytes a, b, LF, ESC $ B, two text bytes, LF, the first LF sets cut to 3; the
            // second comes while ascii is false and does not move it.
            cut = i + 1;
        }
    }
    return cut;
}

// Length of the prefix of a UTF-8 block that holds no incomplete sequence
// at its end.
unsigned utf8Complete(const unsigned char* p, unsigned n)
{
    // Counts the continuation bytes (10xxxxxx) at the end, 3 at most, so that n - 1 - back is the
    // index of the byte that should lead them.
    unsigned back = 0;
    // A sequence is at most 4 bytes: look at the last 3 for its lead.
    while (back < 3 && back < n && (p[n - 1 - back] & 0xC0) == 0x80)
        ++back;
    // The block is empty or holds nothing but continuation bytes, so there is no lead to wait for.
    if (back == n)
        return n;
    unsigned char lead = p[n - 1 - back];
    unsigned need = 1;
    if (lead >= 0xF0 && lead <= 0xF7)
        need = 4;
    else if (lead >= 0xE0)
        need = 3;
    else if (lead >= 0xC0)
        need = 2;
    // A block ending in E2 82 has back 1 and need 3; 1 + 1 is less than 3, so the result is n - 2
    // and both bytes wait. With E2 82 AC back is 2 and all n bytes stay. ASCII and bytes that lead
    // nothing have nothing to wait for and are left to the converter.
    if (lead < 0x80 || need == 1 || back + 1 >= need)
        return n;
    return n - 1 - back;
}

// The number of bytes of a block (not the file's last) that can be
// converted on their own, so that no character is split between blocks;
// the rest is carried into the next block.
unsigned completePrefix(int codePage, const unsigned char* p, unsigned n)
{
    if (n == 0)
        return 0;
    switch (codePage) {
    case kCpUtf8: {
        // Incomplete sequences are cut off first, so the surrogate test below looks at the last
        // three bytes of whole sequences. ED A0 80 to ED AF BF are the three-byte forms of U+D800
        // to U+DBFF.
        unsigned k = utf8Complete(p, n);
        // A CESU-8 high surrogate at the end waits for its low half.
        if (k >= 3 && p[k - 3] == 0xED && p[k - 2] >= 0xA0 && p[k - 2] <= 0xAF)
            k -= 3;
        return k;
    }
    case kCpUtf16Le:
    case kCpUtf16Be: {
        // An odd last byte is dropped first, then a high surrogate in the last unit. In a
        // little-endian block ending in 3D D8, hi is D8 and k goes down by 2, so the pair is
        // converted in one piece with the next block.
        unsigned k = n & ~1u;
        if (k >= 2) {
            unsigned char hi = codePage == kCpUtf16Le ? p[k - 1] : p[k - 2];
            if (hi >= 0xD8 && hi <= 0xDB)
                k -= 2;
        }
        return k;
    }
    case kCpUtf32Le:
    case kCpUtf32Be:
    case 12000:
    case 12001:
        // A UTF-32 character takes four bytes, so n is rounded down to a multiple of 4: 10 gives
        // 8.
        return n & ~3u;
    default:
        break;
    }
    if (codePage == 50220 || codePage == 50221 || codePage == 50222)
        return iso2022JpCut(p, n);
    // Multi-byte charsets (and ISO-2022-KR, UTF-7) are in their initial
    // state after a line end, and no trail byte is ever LF: cut after the
    // last LF.
    for (unsigned i = n; i > 0; --i) {
        // The search runs backwards to find the longest such prefix and so carry as little as
        // possible.
        if (p[i - 1] == 0x0A)
            return i;
    }
    // No line end: keep a dangling lead byte for the next block.
    unsigned i = 0;
    // Lead and trail bytes can share values, so the walk has to start on a character boundary. The
    // start of the block is one, because the rest of the previous block is carried in front of it.
    while (i < n) {
        if (EncodingConvert::isLeadByte(codePage, p[i])) {
            unsigned len = 2;
            // Two bytes is the rule, with two exceptions: in 51932 a lead of 8F takes two more
            // bytes, and in 54936 a second byte of 30 to 39 makes four in all.
            if (codePage == 51932 && p[i] == 0x8F)
                len = 3;
            else if (codePage == 54936 && i + 1 < n && p[i + 1] >= 0x30 && p[i + 1] <= 0x39)
                len = 4;
            // A lead in the last position has i + 2 above n and is held back, even where its
            // second byte, not yet seen, would make the character longer.
            if (i + len > n)
                return i;
            i += len;
        } else {
            ++i;
        }
    }
    return n;
}

// Strict UTF-8 form (RFC 3629): no overlong form, no encoded surrogate,
// nothing above U+10FFFF, no cut sequence.
bool wellFormedUtf8(const unsigned char* p, unsigned n)
{
    unsigned i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        // A byte from 0x80 for which the table gives 0 cannot start a character, and more than 3
        // trailing bytes is outside RFC 3629. The length is tested before isLegalUtf8 is called,
        // so that it does not read past n: E2 82 at the end has t = 2 and i + 3 above n, and is
        // refused.
        unsigned t = Utf::trailingBytesForUTF8[p[i]];
        if (t < 1 || t > 3 || i + t + 1 > n || !Utf::isLegalUtf8(p + i, (int)t + 1))
            return false;
        i += t + 1;
    }
    return true;
}

// Well-formed UTF-16: whole units, every high surrogate followed by a low
// one and no low one without it. A leading byte-order mark settles the
// order, as the converter reads it.
bool wellFormedUtf16(const unsigned char* p, unsigned n, bool bigEndian)
{
    // An odd byte count cannot be whole 16-bit units. Empty data passes.
    if (n & 1)
        return false;
    unsigned i = 0;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bigEndian = p[0] == 0xFE;
        i = 2;
    }
    for (; i < n; i += 2) {
        unsigned u = bigEndian ? ((unsigned)p[i] << 8 | p[i + 1]) : ((unsigned)p[i + 1] << 8 | p[i]);
        // The mask picks out D800 to DFFF, the surrogates; any other unit is a character by
        // itself.
        if ((u & 0xF800) != 0xD800)
            continue;
        // Pairs are stepped over whole, so a low surrogate met here has no high one before it. i +
        // 4 above n means that the data ends after the high one.
        if (u >= 0xDC00 || i + 4 > n)
            return false;
        unsigned lo = bigEndian ? ((unsigned)p[i + 2] << 8 | p[i + 3]) : ((unsigned)p[i + 3] << 8 | p[i + 2]);
        if ((lo & 0xFC00) != 0xDC00)
            return false;
        // Steps over one half of the pair; the loop's own step takes the other. D83D DE00 moves i
        // by 4 in all.
        i += 2;
    }
    return true;
}

// The errors a conversion met, whatever its result: sequences of input that
// are not text in the source charset, and characters the target lacks.
void logConversionErrors(const EncodingConvert& conv, LogBase& log)
{
    if (conv.numInvalid() != 0)
        log.LogDataLong("invalidInputSequences", (long)conv.numInvalid());
    if (conv.numUnmappable() != 0)
        log.LogDataLong("unmappableCharacters", (long)conv.numUnmappable());
}

// Adds to out without clearing it, so the two getters that call it clear out first.
void appendQp(const DataBuffer& data, XString& out)
{
    ContentCoding cc;
    cc.setLineLength(kNoSoftBreaks);
    cc.encodeQuotedPrintable(data.getData2(), data.getSize(), out.getUtf8Sb_rw());
}

}  // namespace

// A new object converts UTF-8 to UTF-8. The names set in the body have to agree with the code
// pages set here, as the setters keep each pair in step. An m_altToCodePage of 0 means that no
// alternate charset is set.
ClsCharset::ClsCharset()
    : m_fromCodePage(kCpUtf8),
      m_toCodePage(kCpUtf8),
      m_altToCodePage(0),
      m_errorAction(0),
      m_saveLast(false)
{
    m_fromCharset.append("utf-8");
    m_toCharset.append("utf-8");
}

ClsCharset::~ClsCharset()
{
    CritSecExitor lock(this);
    m_lastInput.clear();
    m_lastOutput.clear();
}

ClsCharset* ClsCharset::createNewCls()
{
    return new (std::nothrow) ClsCharset();
}

// ---------------------------------------------------------------------------
// properties

void ClsCharset::get_FromCharset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_fromCharset);
}

bool ClsCharset::put_FromCharset(XString& name)
{
    CritSecExitor lock(this);
    // The lookup comes before any change, so an unknown name returns false and leaves both the
    // name and the code page as they were. The name is stored as the caller gave it, and
    // needsBstrCheck later compares that text.
    int cp = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (cp == 0)
        return false;
    m_fromCharset.setString(name.getUtf8());
    m_fromCodePage = cp;
    return true;
}

void ClsCharset::get_ToCharset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_toCharset);
}

bool ClsCharset::put_ToCharset(XString& name)
{
    CritSecExitor lock(this);
    int cp = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (cp == 0)
        return false;
    m_toCharset.setString(name.getUtf8());
    m_toCodePage = cp;
    return true;
}

void ClsCharset::get_AltToCharset(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    // Unlike the other two charset getters, this one makes the name from the code page. The text
    // is empty when no alternate is set or when the code page has no canonical name.
    if (m_altToCodePage == 0)
        return;
    StringBuffer name;
    if (CharsetNaming::GetCharsetName(m_altToCodePage, name))
        out.setFromSbUtf8(name);
}

bool ClsCharset::put_AltToCharset(XString& name)
{
    CritSecExitor lock(this);
    int cp = CharsetNaming::GetCodePage_p(name.getUtf8());
    if (cp == 0)
        return false;
    // Only the code page is kept, not the caller's spelling. Since 0 is refused above, an
    // alternate once set can be replaced here but not removed.
    m_altToCodePage = cp;
    return true;
}

int ClsCharset::get_ErrorAction()
{
    CritSecExitor lock(this);
    return m_errorAction;
}

void ClsCharset::put_ErrorAction(int action)
{
    CritSecExitor lock(this);
    m_errorAction = action;
}

bool ClsCharset::get_SaveLast()
{
    CritSecExitor lock(this);
    return m_saveLast;
}

void ClsCharset::put_SaveLast(bool save)
{
    CritSecExitor lock(this);
    // Switching this off does not drop bytes already saved; they stay until a later call clears
    // them.
    m_saveLast = save;
}

void ClsCharset::get_LastInputAsHex(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.appendHexData(m_lastInput.getData2(), m_lastInput.getSize());
}

void ClsCharset::get_LastOutputAsHex(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.appendHexData(m_lastOutput.getData2(), m_lastOutput.getSize());
}

void ClsCharset::get_LastInputAsQP(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    appendQp(m_lastInput, out);
}

void ClsCharset::get_LastOutputAsQP(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    appendQp(m_lastOutput, out);
}

// ---------------------------------------------------------------------------
// shared steps

void ClsCharset::initializeConverter(EncodingConvert& conv)
{
    // The settings are read afresh for each converter, so a change to them takes effect with the
    // next one made.
    conv.setErrorAction(m_errorAction);
    conv.setAltDestCodepage(m_altToCodePage);
    conv.setDefBytes(m_errorBytes.getData2(), (int)m_errorBytes.getSize());
}

bool ClsCharset::needsBstrCheck() const
{
    // Lists the source charsets in which narrowedCopy may drop null bytes. UTF-16 and UTF-32 must
    // stay out of it, because there null bytes are part of ordinary characters. The test is on the
    // name given to put_FromCharset, not on the code page.
    const char* name = m_fromCharset.getString();
    return std::strncmp(name, "iso-2022-", 9) == 0 || std::strncmp(name, "iso-8859-", 9) == 0 ||
           std::strncmp(name, "windows-", 8) == 0 || std::strcmp(name, "utf-8") == 0 ||
           std::strcmp(name, "ascii") == 0 || std::strcmp(name, "us-ascii") == 0;
}

bool ClsCharset::narrowedCopy(DataBuffer& in, bool always, DataBuffer& out)
{
    // The null bytes are dropped from a copy, so the caller's data is not changed. always skips
    // the charset test only; altBytesNull still has to agree.
    out.clear();
    if (!out.append(in))
        return false;
    if ((always || needsBstrCheck()) && out.altBytesNull())
        out.dropNullBytes();
    return true;
}

void ClsCharset::clearLast()
{
    // Clears even when SaveLast is off, so that bytes from an earlier call are not taken for those
    // of the present one.
    m_lastInput.clear();
    m_lastOutput.clear();
}

void ClsCharset::saveInput(const DataBuffer& in)
{
    // The result of append is not looked at: the saved copy is a by-product, and failing to make
    // it does not fail the conversion.
    if (m_saveLast) {
        m_lastInput.clear();
        m_lastInput.append(in);
    }
}

void ClsCharset::saveOutput(const DataBuffer& out)
{
    if (m_saveLast) {
        m_lastOutput.clear();
        m_lastOutput.append(out);
    }
}

void ClsCharset::getPreamble(int codePage, DataBuffer& out)
{
    static const unsigned char le16[] = {0xFF, 0xFE};
    static const unsigned char be16[] = {0xFE, 0xFF};
    static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char le32[] = {0xFF, 0xFE, 0x00, 0x00};
    static const unsigned char be32[] = {0x00, 0x00, 0xFE, 0xFF};
    // A code page without a mark leaves out empty, and the callers take a size of 0 as nothing to
    // write.
    out.clear();
    switch (codePage) {
    case kCpUtf16Le: out.append(le16, 2); break;
    case kCpUtf16Be: out.append(be16, 2); break;
    case kCpUtf8: out.append(utf8, 3); break;
    case kCpUtf32Le: out.append(le32, 4); break;
    case kCpUtf32Be: out.append(be32, 4); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// conversions

bool ClsCharset::ConvertData(const DataBuffer& in, DataBuffer& out)
{
    return runMethodFrame("ConvertData", false, [&](LogBase& log) {
        log.LogDataLong("FromCodePage", m_fromCodePage);
        log.LogDataLong("ToCodePage", m_toCodePage);
        clearLast();
        DataBuffer src;
        if (!narrowedCopy(DataBufferView(in), false, src))
            return false;
        log.LogDataLong("NumBytes", (long)src.getSize());
        // Saved after the narrowing, so LastInput shows the bytes that are really converted and
        // not the caller's.
        saveInput(src);

        EncodingConvert conv;
        initializeConverter(conv);
        log.LogDataLong("ErrorAction", m_errorAction);
        log.LogDataLong("AltToCodePage", m_altToCodePage);
        if (m_errorBytes.getSize() != 0) {
            StringBuffer hex;
            m_errorBytes.toHexString(hex);
            log.LogDataSb("DefaultBytes", hex);
        } else {
            log.LogInfo("No default bytes");
        }

        // The converter writes to a buffer of its own because out is appended to and may already
        // hold bytes; saveOutput must keep those of this call alone.
        DataBuffer produced;
        bool ok = conv.EncConvert(m_fromCodePage, m_toCodePage, src.getData2(), src.getSize(), produced, log);
        logConversionErrors(conv, log);
        saveOutput(produced);
        if (!out.append(produced))
            return false;
        log.LogDataLong("OutSizeInBytes", (long)out.getSize());
        // By now the output has been delivered: a false result here comes together with the
        // converted bytes.
        if (!ok) {
            log.LogDataSb("from_charset", m_fromCharset);
            log.LogDataSb("to_charset", m_toCharset);
            log.LogError("Non-convertable characters may have been dropped or substituted");
        }
        return ok;
    });
}

bool ClsCharset::ConvertFile(XString& inPath, XString& outPath)
{
    return runMethodFrame("ConvertFile", true,
                         [&](LogBase& log) { return convertFileWorker(inPath, outPath, true, log); });
}

bool ClsCharset::ConvertFileNoPreamble(XString& inPath, XString& outPath)
{
    return runMethodFrame("ConvertFileNoPreamble", true,
                         [&](LogBase& log) { return convertFileWorker(inPath, outPath, false, log); });
}

bool ClsCharset::convertFileWorker(XString& inPath, XString& outPath, bool withPreamble, LogBase& log)
{
    log.LogDataLong("FromCodePage", m_fromCodePage);
    log.LogDataLong("ToCodePage", m_toCodePage);
    bool sizeOk = false;
    long long size = FileSys::fileSizeX_64(inPath, &log, sizeOk);
    if (!sizeOk || size < 0) {
        log.LogError("Failed to get file size.");
        log.LogDataX("filename", inPath);
        return false;
    }
    log.LogDataInt64("FileSize", size);
    // A file of exactly kMaxInMemoryFile bytes is still converted in memory.
    if (size > kMaxInMemoryFile)
        return convertFileStreaming(inPath, outPath, withPreamble, log);

    DataBuffer in;
    if (!in.loadFileX(inPath, &log)) {
        log.LogError("Failed to load input file");
        return false;
    }
    clearLast();
    saveInput(in);

    EncodingConvert conv;
    initializeConverter(conv);
    DataBuffer produced;
    bool ok = conv.EncConvert(m_fromCodePage, m_toCodePage, in.getData2(), in.getSize(), produced, log);
    logConversionErrors(conv, log);
    saveOutput(produced);
    // The converter's verdict is only logged. The output is written all the same, and the method's
    // result tells whether the writing worked, unlike ConvertData, which returns the verdict.
    if (!ok) {
        log.LogDataSb("from_charset", m_fromCharset);
        log.LogDataSb("to_charset", m_toCharset);
        log.LogDataX("filename", inPath);
        log.LogError("Non-convertable characters may have been dropped or substituted");
    }

    DataBuffer bom;
    if (withPreamble)
        getPreamble(m_toCodePage, bom);
    bool written;
    // The mark is empty either because none was asked for or because the target charset has none;
    // in both cases the converted bytes are written alone.
    if (bom.getSize() != 0)
        written = FileSys::writeFileWithHeaderX(outPath, reinterpret_cast<const char*>(bom.getData2()),
                                                bom.getSize(), reinterpret_cast<const char*>(produced.getData2()),
                                                produced.getSize(), &log);
    else
        written = FileSys::writeFileUtf8(outPath.getUtf8(), produced, &log);
    if (!written) {
        log.LogDataX("filename", outPath);
        log.LogError("Failed to write output file");
        return false;
    }
    return true;
}

bool ClsCharset::convertFileStreaming(XString& inPath, XString& outPath, bool withPreamble, LogBase& log)
{
    log.LogError("Streaming file...");
    MemoryData src;
    // The source is opened before the output is created, so an input that cannot be opened leaves
    // an existing output file as it was.
    if (!src.setDataFromFileUtf8(inPath.getUtf8(), log)) {
        log.LogError("Failed to open input file");
        log.LogDataX("filename", inPath);
        return false;
    }
    VornHandle h;
    int errCode = 0;
    if (!FileSys::OpenForWrite3(h, 0, outPath, errCode, &log)) {
        log.LogError("Failed to create output file");
        log.LogDataX("filename", outPath);
        return false;
    }

    bool ok = true;
    if (withPreamble) {
        DataBuffer bom;
        getPreamble(m_toCodePage, bom);
        // The mark is written once, ahead of the loop, and not per block.
        if (bom.getSize() != 0 && !h.writeFile64(bom.getData2(), bom.getSize(), nullptr, &log))
            ok = false;
    }

    const long long total = src.getSize64();
    long long offset = 0;
    // Bytes of a character cut by the end of the previous block.
    DataBuffer carry;
    DataBuffer block;
    DataBuffer produced;
    while (ok && offset < total) {
        long long left = total - offset;
        // The comparison is made in 64 bits and left is narrowed only when it is below
        // kStreamBlock, so sizes above 4 GB do not wrap.
        unsigned want = left < (long long)kStreamBlock ? (unsigned)left : kStreamBlock;
        unsigned avail = 0;
        const unsigned char* p = src.getMemDataZ64(offset, want, avail, log);
        // A short read is a failure, because offset moves on by the full want and the missing
        // bytes would be skipped.
        if (!p || avail != want) {
            log.LogError("Failed to read complete file");
            ok = false;
            break;
        }
        offset += want;
        block.clear();
        // The carried bytes go in front, which makes the character cut by the previous block whole
        // again. carry may be emptied only after this.
        if (!block.append(carry) || !block.append(p, want)) {
            ok = false;
            break;
        }
        carry.clear();
        unsigned n = block.getSize();
        // The last block is converted to its end, even if it stops inside a character, since no
        // more bytes will come to complete it.
        if (offset < total) {
            unsigned k = completePrefix(m_fromCodePage, block.getData2(), n);
            // A block is much larger than any character: a prefix of 0 can
            // only come from bytes that never complete, so convert them. An
            // ISO-2022-JP run without a line end back in ASCII waits for one
            // over a few blocks.
            bool stateful = m_fromCodePage == 50220 || m_fromCodePage == 50221 || m_fromCodePage == 50222;
            // An ISO-2022-JP block of 128000 bytes without a cut gives k = 0: all of it is carried
            // and the next block has 256000. At 1024000 bytes the limit is reached, k becomes n
            // and the run is converted as it stands. For other charsets this happens at the first
            // k of 0.
            if (k == 0 && !(stateful && n < kMaxStatefulCarry))
                k = n;
            if (k < n && !carry.append(block.getData2() + k, n - k)) {
                ok = false;
                break;
            }
            n = k;
        }
        // A new converter per block means that no shift state passes from one block to the next.
        // That is why completePrefix has to cut where the charset is back in its initial state.
        EncodingConvert conv;
        initializeConverter(conv);
        produced.clear();
        // The result is not used: as with smaller files, characters that cannot be converted do
        // not fail the call.
        conv.EncConvert(m_fromCodePage, m_toCodePage, block.getData2(), n, produced, log);
        if (produced.getSize() != 0 && !h.writeFile64(produced.getData2(), produced.getSize(), nullptr, &log)) {
            log.LogError("Failed to write output file");
            ok = false;
        }
    }
    // Buffered bytes can fail to reach the disk as late as the flush, for instance when it is
    // full, so the flush is checked before the handle is closed.
    if (h.getFp() && std::fflush(h.getFp()) != 0) {
        log.LogError("Failed to write output file");
        ok = false;
    }
    // Errors inside the loop break out of it instead of returning, so they all pass this close.
    // Output written before an error is left in place.
    h.closeHandle();
    return ok;
}

bool ClsCharset::convertToUnicode(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    clearLast();
    saveInput(in);
    EncodingConvert conv;
    initializeConverter(conv);
    const unsigned char* p = in.getData2();
    unsigned n = in.getSize();
    // The mark of UTF-16LE input is skipped so that it does not become a U+FEFF at the start of
    // the text. The input was saved above with the mark still on it. The test on n comes before
    // the bytes are read.
    if (m_fromCodePage == kCpUtf16Le && n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        p += 2;
        n -= 2;
    }
    bool ok = conv.EncConvert(m_fromCodePage, kCpUtf16Le, p, n, out, log);
    logConversionErrors(conv, log);
    // All of out is saved, so out must be empty on entry; both callers pass a new buffer.
    saveOutput(out);
    if (!ok)
        log.LogError("Non-convertable characters may have been dropped or substituted");
    return ok;
}

// The reverse of convertToUnicode, with UTF-16LE as the fixed source. It does not skip a leading
// mark itself but passes it to the converter. Here too out has to come in empty.
bool ClsCharset::convertFromUnicode(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    clearLast();
    saveInput(in);
    EncodingConvert conv;
    initializeConverter(conv);
    bool ok = conv.EncConvert(kCpUtf16Le, m_toCodePage, in.getData2(), in.getSize(), out, log);
    logConversionErrors(conv, log);
    saveOutput(out);
    if (!ok)
        log.LogError("Non-convertable characters may have been dropped or substituted");
    return ok;
}

bool ClsCharset::ConvertToUnicode(const DataBuffer& in, XString& out)
{
    return runMethodFrame("ConvertToUnicode", true, [&](LogBase& log) {
        DataBuffer units;
        bool ok = convertToUnicode(DataBufferView(in), units, log);
        out.clear();
        // The text is handed over even when ok is false, so the caller can use what was converted.
        // The size is halved because the count is in 16-bit units.
        out.appendUtf16N_le(units.getData2(), units.getSize() / 2);
        return ok;
    });
}

bool ClsCharset::ConvertToUtf16(const DataBuffer& in, DataBuffer& out)
{
    return runMethodFrame("ConvertToUtf16", true, [&](LogBase& log) {
        DataBuffer units;
        bool ok = convertToUnicode(DataBufferView(in), units, log);
        // The units are added after what out already holds, and added even when ok is false; a
        // failed append gives false whatever the conversion said.
        if (!out.append(units))
            return false;
        return ok;
    });
}

bool ClsCharset::ConvertFromUnicode(XString& in, DataBuffer& out)
{
    return runMethodFrame("ConvertFromUnicode", true, [&](LogBase& log) {
        DataBuffer units;
        if (!in.getUtf16_le(false, units))
            return false;
        DataBuffer produced;
        bool ok = convertFromUnicode(units, produced, log);
        // The converted bytes are appended before ok is returned, so a false result can still come
        // with output.
        if (!out.append(produced))
            return false;
        return ok;
    });
}

bool ClsCharset::ConvertFromUtf16(const DataBuffer& in, DataBuffer& out)
{
    return runMethodFrame("ConvertFromUtf16", true, [&](LogBase& log) {
        // in is read to its end before out is touched, so the result does not depend on whether
        // the two are the same buffer.
        DataBuffer produced;
        bool ok = convertFromUnicode(in, produced, log);
        if (!out.append(produced))
            return false;
        return ok;
    });
}

// ---------------------------------------------------------------------------
// verifying

bool ClsCharset::verifyBytes(const char* charset, const DataBuffer& data, LogBase& log)
{
    // The check is a trial conversion to UTF-16LE whose output is thrown away. It runs with the
    // object's error settings, like any other conversion here.
    EncodingConvert conv;
    initializeConverter(conv);
    DataBuffer discard;
    bool ok = conv.ChConvert2p(charset, kCpUtf16Le, data.getData2(), data.getSize(), discard, log);
    // The UTF readers repair what they cannot read, and UTF-16 into UTF-16
    // is not read at all; verification must do neither.
    int cp = CharsetNaming::GetCodePage_p(charset);
    // The stricter tests run only after a successful conversion. For charsets other than UTF-8 and
    // UTF-16 the converter's result is the whole verdict.
    if (ok && cp == kCpUtf8 && !wellFormedUtf8(data.getData2(), data.getSize())) {
        log.LogError("Data is not well-formed UTF-8");
        ok = false;
    }
    if (ok && (cp == kCpUtf16Le || cp == kCpUtf16Be) &&
        !wellFormedUtf16(data.getData2(), data.getSize(), cp == kCpUtf16Be)) {
        log.LogError("Data is not well-formed UTF-16");
        ok = false;
    }
    return ok;
}

bool ClsCharset::VerifyData(XString& charset, const DataBuffer& data)
{
    return runMethodFrame("VerifyData", false, [&](LogBase& log) {
        log.LogDataX("charset", charset);
        // A check produces no output, so only the saved input is replaced; the output of an
        // earlier conversion stays.
        m_lastInput.clear();
        saveInput(data);
        if (data.getSize() != 0) {
            StringBuffer sample;
            unsigned n = data.getSize() < 16 ? data.getSize() : 16;
            sample.appendHexData(data.getData2(), n);
            log.LogDataSb("HexSample", sample);
        }
        const char* name = charset.getUtf8();
        // The name is tested first, so that an unknown charset is reported as such and not as bad
        // data. The input has been saved by then.
        if (!CharsetNaming::CharsetValid_p(name)) {
            log.LogError("Invalid charset name");
            return false;
        }
        if (!verifyBytes(name, data, log)) {
            log.LogError("Data does not conform to charset");
            return false;
        }
        log.LogInfo("Success.");
        return true;
    });
}

bool ClsCharset::VerifyFile(XString& charset, XString& path)
{
    return runMethodFrame("VerifyFile", false, [&](LogBase& log) {
        const char* name = charset.getUtf8();
        // Tested before the file is loaded: a bad name costs no read and, unlike in VerifyData,
        // leaves the saved input as it was.
        if (!CharsetNaming::CharsetValid_p(name)) {
            log.LogError("Invalid charset name");
            log.LogDataX("charset", charset);
            return false;
        }
        DataBuffer data;
        if (!data.loadFileX(path, &log)) {
            log.LogDataX("path", path);
            return false;
        }
        m_lastInput.clear();
        saveInput(data);
        if (!verifyBytes(name, data, log)) {
            log.LogError("Data does not conform to charset");
            log.LogDataX("charset", charset);
            return false;
        }
        return true;
    });
}

// ---------------------------------------------------------------------------
// files

bool ClsCharset::ReadFile(XString& path, DataBuffer& out)
{
    return runMethodFrame("ReadFile", false, [&](LogBase& log) {
        out.clear();
        if (!out.loadFileX(path, &log)) {
            // Drops whatever a failed load may have put into out, so that false always comes with
            // an empty buffer.
            out.clear();
            log.LogError("Failed to read file");
            log.LogDataX("path", path);
            return false;
        }
        return true;
    });
}

bool ClsCharset::WriteFile(XString& path, const DataBuffer& data)
{
    return runMethodFrame("WriteFile", false, [&](LogBase& log) {
        if (!FileSys::writeFileUtf8(path.getUtf8(), data, &log)) {
            log.LogError("Failed to write file");
            log.LogDataX("path", path);
            return false;
        }
        return true;
    });
}

bool ClsCharset::ReadFileToString(XString& path, XString& charset, XString& out)
{
    return runMethodFrame("ReadFileToString", true, [&](LogBase& log) {
        out.clear();
        // An unknown charset is no error here, as it is in VerifyFile: it is logged and the read
        // goes on.
        if (!CharsetNaming::CharsetValid_p(charset.getUtf8())) {
            log.LogInfo("Unknown charset: the file is read in the ANSI code page.");
            log.LogDataX("charset", charset);
        }
        return out.readFile(path, charset, &log);
    });
}

bool ClsCharset::WriteStringToFile(XString& text, XString& path, XString& charset)
{
    return runMethodFrame("WriteStringToFile", true, [&](LogBase& log) {
        log.LogDataX("path", path);
        log.LogDataX("charset", charset);
        if (!CharsetNaming::CharsetValid_p(charset.getUtf8()))
            log.LogInfo("Unknown charset: the text is written in the ANSI code page.");
        DataBuffer bytes;
        // The whole text is converted before the file is written, so a failed conversion leaves an
        // existing file untouched.
        if (!text.getConverted2(charset.getUtf8(), bytes))
            return false;
        return FileSys::writeFileUtf8(path.getUtf8(), bytes, &log);
    });
}

// ---------------------------------------------------------------------------
// error settings

void ClsCharset::SetErrorBytes(const DataBuffer& data)
{
    CritSecExitor lock(this);
    // Without this test, passing the object's own bytes would clear the source before it is
    // copied.
    if (&data == &m_errorBytes)
        return;
    m_errorBytes.clear();
    m_errorBytes.append(data);
}

void ClsCharset::SetErrorBytes(const unsigned char* p, int n)
{
    CritSecExitor lock(this);
    m_errorBytes.clear();
    // A null pointer or a count of 0 or less just removes the error bytes. n is known to be
    // positive before the cast to unsigned.
    if (p && n > 0)
        m_errorBytes.append(p, (unsigned)n);
}

void ClsCharset::SetErrorString(XString& text, XString& charset)
{
    CritSecExitor lock(this);
    // Cleared before the charset is looked up, so an unknown name leaves no error bytes instead of
    // the old ones.
    m_errorBytes.clear();
    int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    if (cp == 0)
        return;
    DataBuffer units;
    if (!text.getUtf16_le(false, units))
        return;
    // initializeConverter is not called here: the bytes being made are themselves one of the
    // settings it would load, and m_errorBytes is the output. The method returns nothing, so the
    // converter's result is dropped and its messages go to a LogNull.
    EncodingConvert conv;
    LogNull quiet;
    conv.EncConvert(kCpUtf16Le, cp, units.getData2(), units.getSize(), m_errorBytes, quiet);
}

void ClsCharset::get_DefaultBytes(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_errorBytes);
}

// ---------------------------------------------------------------------------
// stateless utilities

int ClsCharset::CharsetToCodePage(XString& name)
{
    // GetCodePage normalises its argument in place, so it is given a copy and the caller's name
    // keeps its spelling.
    StringBuffer sb;
    sb.append(name.getUtf8());
    sb.trim2();
    return CharsetNaming::GetCodePage(sb);
}

bool ClsCharset::CodePageToCharset(int codePage, XString& out)
{
    out.clear();
    StringBuffer name;
    if (!CharsetNaming::GetCharsetName(codePage, name))
        return false;
    return out.setFromSbUtf8(name);
}

bool ClsCharset::LowerCase(XString& in, XString& out)
{
    // in and out may be the same string, in which case the mapping is done in place without a
    // copy.
    if (&in != &out)
        out.copyFromX(in);
    out.toLowerCase();
    return true;
}

bool ClsCharset::UpperCase(XString& in, XString& out)
{
    if (&in != &out)
        out.copyFromX(in);
    out.toUpperCase();
    return true;
}

bool ClsCharset::entityEncode(XString& in, bool hex, XString& out)
{
    StringBuffer sb;
    // The walk is over UTF-32 so that a character above U+FFFF becomes one reference and not two
    // for its surrogates. It ends at the first zero, and a null pointer gives an empty result.
    const unsigned int* cp = in.getUtf32_xe();
    // The longest reference, ten decimal digits with its two leading signs, the semicolon and the
    // final null, takes 14 characters.
    char ref[24];
    for (; cp && *cp; ++cp) {
        unsigned int c = *cp;
        // ASCII is copied as it is, the ampersand and angle brackets included, so the result is
        // not escaped for use as markup. From 0x80 on each character becomes its number: U+00E9
        // gives 233, or e9 in hex.
        if (c < 0x80) {
            sb.appendChar((char)c);
            continue;
        }
        std::snprintf(ref, sizeof ref, hex ? "&#x%x;" : "&#%u;", c);
        sb.append(ref);
    }
    // out is cleared only after in has been read to its end, so the two may be the same string.
    out.clear();
    return out.setFromSbUtf8(sb);
}

bool ClsCharset::EntityEncodeDec(XString& in, XString& out) { return entityEncode(in, false, out); }

bool ClsCharset::EntityEncodeHex(XString& in, XString& out) { return entityEncode(in, true, out); }

bool ClsCharset::UrlDecodeStr(XString& in, XString& out)
{
    DataBuffer bytes;
    StringBuffer src;
    // Text the ANSI code page cannot hold would lose characters there: such
    // text is decoded in its UTF-8 form and its bytes read as UTF-8.
    bool ansi = in.validAnsi();
    src.append(ansi ? in.getAnsi() : in.getUtf8());
    UrlEncode::urlDecode(src, bytes);
    out.clear();
    // The bytes must be read back in the form the source was taken in above. Unescaped characters
    // beyond ASCII went through urlDecode in that form and would come out garbled in the other.
    if (ansi)
        return out.takeFromAnsiDb(bytes);
    return out.takeFromUtf8Db(bytes);
}
