// How text becomes bytes before it is encrypted, hashed, signed or
// compressed (Charset), how bytes become text afterwards, the EncodingMode
// forms of the ENC methods, and the helpers that only move data between
// these forms: encodings, charsets, bzip2, random bytes and files.
#include <memory>

#include "compress/VornBzip2.h"
#include "core/Psdk.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/VornRand.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

// 1200 and 65001 are the Windows code page numbers of UTF-16 little endian and UTF-8. The last two
// are values outside that scheme, by which getDecryptedString recognizes a Charset that asks for
// hex or base64 text.
enum { kCpUtf16Le = 1200, kCpUtf8 = 65001, kCpHex = 100000, kCpBase64 = 100001 };

// The bytes read as text through UTF-16 from the code page; when that
// yields nothing from some bytes, the bytes as ANSI text up to their first
// zero byte.
void bytesToTextViaUtf16(int codePage, const DataBuffer& bytes, XString& out, LogBase& log)
{
    out.clear();
    if (bytes.getSize() == 0) return;
    DataBuffer utf16;
    EncodingConvert conv;
    // The result of the conversion is not tested; the size of what it produced decides below
    // between the UTF-16 text and the ANSI reading.
    conv.EncConvert(codePage, kCpUtf16Le, bytes.getData2(), bytes.getSize(), utf16, log);
    // Two bytes make one UTF-16 unit, so fewer cannot hold a character. "Hi" converts to 48 00 69
    // 00, four bytes, and is appended as 4 / 2 = 2 units.
    if (utf16.getSize() >= 2) {
        out.appendUtf16N_le(utf16.getData2(), utf16.getSize() / 2);
        return;
    }
    DataBuffer z;
    // setFromAnsi gets a bare pointer without a length, so the copy needs a zero byte at its end.
    z.append(bytes);
    z.appendChar(0);
    out.setFromAnsi(reinterpret_cast<const char*>(z.getData2()));
}

}  // namespace

// ---- the rules ----

bool ClsCrypt2::textToBytes(XString& text, DataBuffer& out, LogBase& log)
{
    // The single place where the methods that use Charset turn text into bytes, so that signing
    // and verifying, or encrypting and hashing, see the same bytes for the same text. On false the
    // callers stop.
    return ClsBase::prepInputString(m_charset, text, out, false, true, false, log);
}

bool ClsCrypt2::encodeOut(const DataBuffer& bytes, XString& out, LogBase& log)
{
    // Uses the encoding settings of the object itself, whereas Encode and its relatives set up a
    // coder of their own.
    return encodeBinary(bytes, out, false, log);
}

bool ClsCrypt2::decodeIn(XString& text, DataBuffer& out, LogBase& log)
{
    // The decoder takes a changeable string, so it works on a copy and the caller's text stays as
    // it was. The callers in these files do not test the result; they pass the bytes on and let
    // the next step reject them.
    XString copy;
    copy.copyFromX(text);
    return decodeBinary(copy, out, false, log);
}

void ClsCrypt2::getDecryptedString(DataBuffer& bytes, XString& out)
{
    out.clear();
    const int cp = m_charset.getCodePage();
    LogNull quiet;
    // With a hex or base64 Charset the decrypted bytes are not read as text but written out in
    // that encoding: 48 69 gives "4869" or "SGk=".
    if (cp == kCpBase64 || cp == kCpHex) {
        encodeNamed(cp == kCpBase64 ? "base64" : "hex", bytes, out, quiet);
        return;
    }
    bytesToTextViaUtf16(cp, bytes, out, quiet);
}

void ClsCrypt2::inflatedText(DataBuffer& bytes, XString& out)
{
    LogNull quiet;
    // The code page goes straight into the conversion, without the hex and base64 cases of
    // getDecryptedString.
    bytesToTextViaUtf16(m_charset.getCodePage(), bytes, out, quiet);
}

void ClsCrypt2::db_to_str(DataBuffer& bytes, XString& out, LogBase& log)
{
    out.clear();
    DataBuffer utf8;
    EncodingConvert conv;
    conv.ChConvert2p(m_charset.getName(), kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    // setFromUtf8 gets a bare pointer, so the bytes need a terminating zero; for empty input this
    // zero alone gives the empty string. Text with a zero byte inside ends there.
    utf8.appendChar(0);
    out.setFromUtf8(reinterpret_cast<const char*>(utf8.getData2()));
}

void ClsCrypt2::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_charset.getName());
}

void ClsCrypt2::put_Charset(XString& name)
{
    CritSecExitor lock(this);
    StringBuffer sb(name.getUtf8());
    sb.trim2();
    sb.toLowerCase();
    // A name that is not known, or one that has no code page, falls back to the system's ANSI code
    // page, so Charset does not stay without one. get_Charset then returns the name of the
    // fallback and not the text that was set.
    if (!m_charset.setByName(sb.getString()) || m_charset.getCodePage() == 0)
        m_charset.setByCodePage((int)Psdk::getAnsiCodePage());
}

// ---- encrypting and decrypting ----

// Runs one of the text methods: the input as text (by the input-text rule,
// or decoded from EncodingMode) or bytes, the cipher, and the output as
// bytes, EncodingMode text or text by the decrypted-text rule.
namespace {
// The form decides which pointer cryptTextMethod uses: kBytes goes with bytesIn or bytesOut, kText
// and kEncoded go with textIn or textOut.
enum { kBytes = 0, kText = 1, kEncoded = 2 };
}  // namespace

// The shared body of the ten methods below. The pointers that match inForm and outForm must be
// set, as they are used without a test; the others may be null.
bool ClsCrypt2::cryptTextMethod(const char* name, bool encrypting, int inForm, int outForm, XString* textIn,
                                const DataBuffer* bytesIn, XString* textOut, DataBuffer* bytesOut)
{
    // Becomes the second argument of runMethodFrame. It ends up false for EncryptBytesENC,
    // EncryptEncoded and DecryptStringENC, and the last of these calls logSuccessFailure itself at
    // its end.
    const bool outcome = !(encrypting && inForm == kBytes && outForm == kEncoded) &&
                         !(encrypting && inForm == kEncoded && outForm == kEncoded);
    const bool decryptStringEnc = !encrypting && inForm == kEncoded && outForm == kText;
    return runMethodFrame(name, outcome && !decryptStringEnc, [&](LogBase& log) -> bool {
        if (textOut) textOut->clear();
        if (bytesOut) {
            m_spareOut.takeData(*bytesOut);
            m_spareOut.clear();
        }
        // Frees what m_spareOut still holds on each way out of the lambda, early returns included,
        // so the storage does not stay with the object between calls.
        struct SpareRelease {
            DataBuffer& b;
            ~SpareRelease() { b.clearWithDeallocate(); }
        } spareRelease{m_spareOut};
        DataBuffer inBytes;
        // The caller's bytes are read in place; the engines take a
        // DataBuffer&, and any edit of theirs lands in a copy of the view's.
        DataBuffer view, inCopy;
        if (bytesIn && bytesIn == bytesOut) {
            // One buffer as input and output: the output is emptied first.
            inCopy.setSecure(true);
            if (!inCopy.append(*bytesIn)) return false;
            view.borrowView(inCopy);
        } else if (bytesIn) {
            view.borrowView(*bytesIn);
        }
        // Starts at the view of the caller's bytes; the two text forms redirect it to inBytes. All
        // of these are declared at this level because in must stay valid until the cipher has run.
        DataBuffer* in = &view;
        if (inForm == kText) {
            if (!textToBytes(*textIn, inBytes, log)) return false;
            in = &inBytes;
        } else if (inForm == kEncoded) {
            if (decryptStringEnc && log.m_verbose) log.LogStringMax("inputStr", *textIn, 256);
            // Just the "pki" algorithm strips these lines; for other ciphers the text is decoded
            // as it was given.
            if (!encrypting && m_cryptAlgorithmId == CRYPT_ALG_PKI) {
                // An envelope's text may come with its PKCS7 lines.
                XString bare;
                stripPkcs7Lines(*textIn, bare);
                decodeIn(bare, inBytes, log);
            } else {
                decodeIn(*textIn, inBytes, log);
            }
            in = &inBytes;
            if (decryptStringEnc) {
                log.LogDataLong("sizeAfterDecoding", (long)inBytes.getSize());
                // Non-empty text that decodes to nothing points to a wrong EncodingMode, so the
                // mode is logged. The call still goes on, and decryptData decides the outcome.
                // Input of 1000 characters or more is left out of the log.
                if (inBytes.getSize() == 0 && !textIn->isEmpty()) {
                    log.LogError("Input string does not conform to EncodingMode");
                    if (textIn->getNumChars() < 1000) log.LogDataX("inputString", *textIn);
                    logEncodingMode(log);
                }
            }
        }
        if (encrypting && inForm == kBytes && outForm == kBytes) log.LogDataLong("numBytes", (long)in->getSize());
        if (encrypting && inForm == kBytes && outForm == kEncoded)
            log.LogDataLong("numBytesToEncrypt", (long)in->getSize());
        const bool verboseTextEnc = encrypting && inForm == kText && outForm == kEncoded && log.m_verbose;
        if (verboseTextEnc) {
            log.LogDataLong("szInput", (long)in->getSize());
            logEncryptParams(*in, log);
        }
        // Both engines return a new buffer that belongs to this method, or null on failure; the
        // unique_ptr frees it on each return.
        std::unique_ptr<DataBuffer> result(encrypting ? encryptData(*in, false, nullptr, log) : decryptData(*in, log));
        // Wiped before the result is tested, so a failed call clears it too. When in points at
        // inBytes, the input must not be read below this line.
        inBytes.secureClear();
        if (!result) {
            if (decryptStringEnc) log.LogError("Failed to decrypt data.");
            return false;
        }
        // Decrypted data is marked secure before it is handed over, encoded or read as text.
        if (!encrypting) result->setSecure(true);
        if (encrypting && inForm == kBytes && outForm == kEncoded)
            log.LogDataLong("numEncryptedBytes", (long)result->getSize());
        bool ok = true;
        if (outForm == kBytes) {
            // Moves the result into the caller's buffer without another copy.
            bytesOut->takeData(*result);
        } else if (outForm == kEncoded) {
            // After the cipher this is the one step that can still turn the result to false; the
            // text form below reports no failure.
            ok = encodeOut(*result, *textOut, log);
        } else {
            if (decryptStringEnc && log.m_verbose) {
                log.LogDataLong("decryptedSize", (long)result->getSize());
                log.LogDataLong("codePage", m_charset.getCodePage());
                logEncryptParams(*result, log);
            }
            getDecryptedString(*result, *textOut);
        }
        if (verboseTextEnc) log.LogDataLong("szOutput", (long)textOut->getSizeUtf8());
        if (decryptStringEnc) logSuccessFailure(ok);
        return ok;
    });
}

bool ClsCrypt2::EncryptString(XString& text, DataBuffer& out)
{
    return cryptTextMethod("EncryptString", true, kText, kBytes, &text, nullptr, nullptr, &out);
}

bool ClsCrypt2::EncryptStringENC(XString& text, XString& out)
{
    return cryptTextMethod("EncryptStringENC", true, kText, kEncoded, &text, nullptr, &out, nullptr);
}

bool ClsCrypt2::EncryptBytes(const DataBuffer& data, DataBuffer& out)
{
    return cryptTextMethod("EncryptBytes", true, kBytes, kBytes, nullptr, &data, nullptr, &out);
}

bool ClsCrypt2::EncryptBytesENC(const DataBuffer& data, XString& out)
{
    return cryptTextMethod("EncryptBytesENC", true, kBytes, kEncoded, nullptr, &data, &out, nullptr);
}

bool ClsCrypt2::EncryptEncoded(XString& text, XString& out)
{
    return cryptTextMethod("EncryptEncoded", true, kEncoded, kEncoded, &text, nullptr, &out, nullptr);
}

bool ClsCrypt2::DecryptBytes(const DataBuffer& data, DataBuffer& out)
{
    return cryptTextMethod("DecryptBytes", false, kBytes, kBytes, nullptr, &data, nullptr, &out);
}

bool ClsCrypt2::DecryptBytesENC(XString& text, DataBuffer& out)
{
    return cryptTextMethod("DecryptBytesENC", false, kEncoded, kBytes, &text, nullptr, nullptr, &out);
}

bool ClsCrypt2::DecryptString(const DataBuffer& data, XString& out)
{
    return cryptTextMethod("DecryptString", false, kBytes, kText, nullptr, &data, &out, nullptr);
}

bool ClsCrypt2::DecryptStringENC(XString& text, XString& out)
{
    return cryptTextMethod("DecryptStringENC", false, kEncoded, kText, &text, nullptr, &out, nullptr);
}

bool ClsCrypt2::DecryptEncoded(XString& text, XString& out)
{
    return cryptTextMethod("DecryptEncoded", false, kEncoded, kEncoded, &text, nullptr, &out, nullptr);
}

// ---- bzip2 ----

namespace {

bool bzip(const DataBuffer& in, DataBuffer& out)
{
    VornBzip2 bz;
    // The view is told about out because CompressBytes may be called with one buffer for both.
    // unbzip does the same for InflateBytes.
    return bz.bzipWithHeader(DataBufferView(in, out), out);
}

bool unbzip(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    VornBzip2 bz;
    return bz.unBzipWithHeader(DataBufferView(in, out), out, &log);
}

}  // namespace

bool ClsCrypt2::CompressBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethodFrame("CompressBytes", false, [&](LogBase&) { return bzip(data, out); });
}

bool ClsCrypt2::CompressString(XString& text, DataBuffer& out)
{
    return runMethodFrame("CompressString", false, [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        // Compresses the text as bytes in Charset, so InflateString gives the same text back only
        // if Charset still has a value that reads those bytes the same way.
        if (!textToBytes(text, bytes, log)) {
            log.LogError("Failed.");
            return false;
        }
        return bzip(bytes, out);
    });
}

bool ClsCrypt2::CompressBytesENC(const DataBuffer& data, XString& out)
{
    return runMethodFrame("CompressBytesENC", false, [&](LogBase& log) {
        out.clear();
        // Holds the compressed bytes in between, so out stays empty unless the compression
        // succeeded.
        DataBuffer packed;
        if (!bzip(data, packed)) return false;
        return encodeOut(packed, out, log);
    });
}

bool ClsCrypt2::CompressStringENC(XString& text, XString& out)
{
    return runMethod("CompressStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        DataBuffer packed;
        if (!bzip(bytes, packed)) return false;
        return encodeOut(packed, out, log);
    });
}

bool ClsCrypt2::InflateBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethod("InflateBytes", [&](LogBase& log) { return unbzip(data, out, log); });
}

bool ClsCrypt2::InflateBytesENC(XString& text, DataBuffer& out)
{
    return runMethod("InflateBytesENC", [&](LogBase& log) {
        DataBuffer packed;
        // Text that does not decode is not reported here; unbzip gets whatever bytes came out and
        // its result counts.
        decodeIn(text, packed, log);
        return unbzip(packed, out, log);
    });
}

bool ClsCrypt2::InflateString(const DataBuffer& data, XString& out)
{
    return runMethodFrame("InflateString", false, [&](LogBase& log) {
        out.clear();
        DataBuffer plain;
        if (!unbzip(data, plain, log)) return false;
        // Reached only after the data has been unpacked in full, so a failure returns with out
        // empty.
        inflatedText(plain, out);
        return true;
    });
}

bool ClsCrypt2::InflateStringENC(XString& text, XString& out)
{
    return runMethodFrame("InflateStringENC", false, [&](LogBase& log) {
        out.clear();
        DataBuffer packed, plain;
        decodeIn(text, packed, log);
        if (!unbzip(packed, plain, log)) return false;
        inflatedText(plain, out);
        return true;
    });
}

// bzip2 is the one algorithm these methods use, so the name is fixed, and the setter below accepts
// any value without effect.
void ClsCrypt2::get_CompressionAlgorithm(XString& out) { out.setFromUtf8("bzip2"); }

void ClsCrypt2::put_CompressionAlgorithm(XString&) {}

// ---- encodings and charsets ----

namespace {

// The name is parsed and its number compared, so each spelling that parseEncodingName maps to this
// number is accepted.
bool isUu(XString& encoding) { return _clsEncode::parseEncodingName(encoding.getUtf8()) == 8; }

}  // namespace

bool ClsCrypt2::encodeWithCoder(const char* method, const DataBuffer& data, XString& encoding, XString& out)
{
    return runMethod(method, [&](LogBase& log) {
        // A coder of its own, so the encoding named in the call does not change the object's
        // EncodingMode.
        _clsEncode coder;
        coder.put_EncodingMode(encoding);
        // The object's mode and file name matter to uu encoding alone, so they are passed on just
        // for that.
        if (isUu(encoding)) {
            coder.put_UuMode(m_uuMode);
            coder.put_UuFilename(m_uuFilename);
        }
        return coder.encodeBinary(data, out, false, log);
    });
}

bool ClsCrypt2::Encode(const DataBuffer& data, XString& encoding, XString& out)
{
    return encodeWithCoder("Encode", data, encoding, out);
}

bool ClsCrypt2::EncodeBytes(DataBuffer& data, XString& encoding, XString& out)
{
    return encodeWithCoder("EncodeBytes", data, encoding, out);
}

bool ClsCrypt2::EncodeBytes(const unsigned char* p, unsigned long n, XString& encoding, XString& out)
{
    DataBuffer data;
    // The bytes are borrowed, not copied, so p must stay valid for n bytes until the call returns.
    data.borrowData(p, (unsigned)n);
    return encodeWithCoder("EncodeBytes", data, encoding, out);
}

bool ClsCrypt2::Decode(XString& text, XString& encoding, DataBuffer& out)
{
    return runMethod("Decode", [&](LogBase& log) {
        _clsEncode coder;
        coder.put_EncodingMode(encoding);
        XString copy;
        copy.copyFromX(text);
        bool ok = coder.decodeBinary(copy, out, false, log);
        // The mode and file name found in the uu text go back to the object, where a caller can
        // read them and a later uu Encode uses them again. After a failed decoding the old values
        // stay.
        if (ok && isUu(encoding)) {
            m_uuMode.setString(coder.m_uuMode);
            m_uuFilename.copyFromX(coder.m_uuFilename);
        }
        return ok;
    });
}

bool ClsCrypt2::EncodeString(XString& text, XString& charset, XString& encoding, XString& out)
{
    return runMethodFrame("EncodeString", false, [&](LogBase& log) {
        // Both the charset and the encoding come from the arguments; the object's own Charset and
        // EncodingMode play no part and are not changed.
        _clsEncode coder;
        coder.put_EncodingMode(encoding);
        coder.put_UuMode(m_uuMode);
        coder.put_UuFilename(m_uuFilename);
        coder.encodeString(text, charset, false, out, log);
        if (log.m_verbose) {
            // The log gets at most 400 of the input and output each, which keeps long texts from
            // filling it.
            log.LogStringMax("input", text, 400);
            log.LogStringMax("output", out, 400);
            log.LogDataX("charset", charset);
            log.LogDataX("encoding", encoding);
        }
        return true;
    });
}

bool ClsCrypt2::DecodeString(XString& text, XString& charset, XString& encoding, XString& out)
{
    return runMethodFrame("DecodeString", false, [&](LogBase& log) {
        _clsEncode coder;
        coder.put_EncodingMode(encoding);
        // Decoding works on a copy, so the caller's text is not changed by it.
        XString copy;
        copy.copyFromX(text);
        coder.decodeString(copy, charset, false, out, log);
        m_uuMode.setString(coder.m_uuMode);
        m_uuFilename.copyFromX(coder.m_uuFilename);
        return true;
    });
}

bool ClsCrypt2::ReEncode(XString& text, XString& fromEncoding, XString& toEncoding, XString& out)
{
    return runMethodFrame("ReEncode", false, [&](LogBase& log) {
        // Two coders are needed because the text passes through raw bytes: "4869" from hex to
        // base64 becomes 48 69 and then "SGk=". No charset is involved.
        _clsEncode from, to;
        from.put_EncodingMode(fromEncoding);
        to.put_EncodingMode(toEncoding);
        XString copy;
        copy.copyFromX(text);
        DataBuffer bytes;
        from.decodeBinary(copy, bytes, false, log);
        to.encodeBinary(bytes, out, false, log);
        return true;
    });
}

bool ClsCrypt2::StringToBytes(XString& text, XString& charset, DataBuffer& out)
{
    return runMethodFrame("StringToBytes", false, [&](LogBase& log) {
        out.clear();
        EncodingConvert conv;
        const char* utf8 = text.getUtf8();
        // The length is passed along, so the conversion does not depend on the terminating zero of
        // the UTF-8 text.
        return conv.ChConvert3p(kCpUtf8, charset.getUtf8(), reinterpret_cast<const unsigned char*>(utf8),
                                text.getSizeUtf8(), out, log);
    });
}

bool ClsCrypt2::BytesToString(const DataBuffer& data, XString& charset, XString& out)
{
    return runMethodFrame("BytesToString", false, [&](LogBase& log) {
        DataBuffer utf8;
        EncodingConvert conv;
        bool ok = conv.ChConvert2p(charset.getUtf8(), kCpUtf8, data.getData2(), data.getSize(), utf8, log);
        // The zero byte is added even when the conversion failed: out then gets what was converted
        // up to there, and the result tells the caller about the failure.
        utf8.appendChar(0);
        out.setFromUtf8(reinterpret_cast<const char*>(utf8.getData2()));
        return ok;
    });
}

bool ClsCrypt2::GenRandomBytesENC(int numBytes, XString& out)
{
    return runMethod("GenRandomBytesENC", [&](LogBase& log) {
        out.clear();
        // Tested before the cast below, where -1 would turn into 4294967295.
        if (numBytes < 0) {
            log.LogError("The number of bytes must not be negative.");
            log.LogDataLong("numBytes", numBytes);
            return false;
        }
        DataBuffer bytes;
        if (!VornRand::randomBytes((unsigned)numBytes, bytes)) return false;
        // Zero bytes is a valid request: out stays the empty string and the encoder is not called.
        // Otherwise the text is longer than numBytes, for example 32 hex digits for 16 bytes.
        if (numBytes == 0) return true;
        return encodeOut(bytes, out, log);
    });
}

bool ClsCrypt2::ReadFile(XString& path, DataBuffer& out)
{
    return runMethodFrame("ReadFile", false, [&](LogBase& log) {
        // A file that cannot be opened must not leave earlier content in out.
        out.clear();
        return out.loadFileX(path, &log);
    });
}

bool ClsCrypt2::WriteFile(XString& path, const DataBuffer& data)
{
    return runMethodFrame("WriteFile", false,
                          [&](LogBase& log) { return data.saveToFileUtf8(path.getUtf8(), &log); });
}

bool ClsCrypt2::TrimEndingWith(XString& text, XString& ending, XString& out)
{
    return runMethodFrame("TrimEndingWith", false, [&](LogBase&) {
        // The trimming is done on a copy, so text keeps its value, and out may be the same string
        // as text.
        XString work;
        work.copyFromX(text);
        const int n = (int)ending.getNumChars();
        // An empty ending would match without shortening anything, and the loop would not end. The
        // ending is removed as often as it occurs: "a.txt.txt" with ".txt" goes to "a.txt" and
        // then to "a".
        if (!ending.isEmpty() && n > 0) {
            while (work.endsWithUtf8(ending.getUtf8()) && !work.isEmpty()) work.shortenNumChars(n);
        }
        out.copyFromX(work);
        return true;
    });
}

bool ClsCrypt2::ByteSwap4321(const DataBuffer& data, DataBuffer& out)
{
    // With one buffer for both the swap is done in place; clearing out first would then destroy
    // the input. Otherwise data is left unchanged and the copy is swapped.
    if (&data != &out) {
        out.clear();
        out.append(data);
    }
    out.byteSwap4321();
    return true;
}

bool ClsCrypt2::Shorten(DataBuffer& data, int n, DataBuffer& out)
{
    // A negative n counts as 0, and the next line caps n at the size. For 10 bytes, n = 25 calls
    // shorten(10) and n = -3 calls shorten(0).
    const unsigned k = n < 0 ? 0u : (unsigned)n;
    data.shorten(k < data.getSize() ? k : data.getSize());
    // The input itself has been shortened by now, and its bytes are moved, not copied, to out. A
    // caller that still needs the original data must keep a copy.
    if (&data != &out) out.takeData(data);
    return true;
}
