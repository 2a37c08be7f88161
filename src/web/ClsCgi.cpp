/*
 * Parses an HTTP request as a CGI program receives it, from environment variables and standard
 * input, into parameters, a raw body and uploaded files. The request method decides the path: GET
 * goes to the query string parser, HEAD ends at once, and POST goes either to the multipart reader
 * or into the raw body, which is then parsed as parameters if it is URL-encoded. The body comes
 * through a CgiInput, so standard input and a memory block share one multipart reader. That reader
 * works over m_readAhead, which holds bytes already taken from the input but not yet used.
 * Blocking calls run the readers directly, while the asynchronous ones run them on a detached
 * thread that reports through m_asyncInProgress and m_asyncSuccess and is stopped through m_abort.
 */
#include "web/ClsCgi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <new>
#include <pthread.h>
#include <strings.h>
#include <sys/select.h>
#include <unistd.h>

#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/SavedNames.h"
#include "io/vnFilePath.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "web/FormData.h"

namespace {

// Ends the request input without reading it: /dev/null takes descriptor 0,
// so the server sees the pipe closed and later reads find the end at once
// (an fclose(stdin) would leave a dangling stream, a bare close(0) a
// descriptor the next open() reuses).
void closeStdin()
{
    // If descriptor 0 was already closed, open() itself may return 0, the lowest free number. Then
    // /dev/null is in place, and the test below keeps it from being closed again.
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0)
        return;
    if (fd != STDIN_FILENO) {
        dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    // The stream may carry an end-of-file or error mark from earlier reads. Clearing it lets the
    // stdin object work with the descriptor that now stands behind it.
    std::clearerr(stdin);
}

// Standard input of the CGI program; with an idle limit every read first
// waits for input in heartbeat slices.
class CgiStdin : public CgiInput {
public:
    explicit CgiStdin(ClsCgi* cgi) : m_cgi(cgi) {}
    unsigned read(unsigned char* buf, unsigned n) override
    {
        // Without an idle limit the wait is skipped and fread blocks for as long as the server
        // keeps the pipe open.
        if (m_cgi && m_cgi->get_IdleTimeoutMs() > 0) {
            bool failed, aborted, timedOut;
            // A failed, aborted or timed-out wait returns 0, the same as the end of input. The
            // readers treat 0 as a failure while bytes are still due, so the three flags need not
            // travel further.
            if (!m_cgi->waitForInputOnlyWorksForSockets(failed, aborted, timedOut))
                return 0;
        }
        size_t got = std::fread(buf, 1, n, stdin);
        return (unsigned)got;
    }
    void close() override { closeStdin(); }

private:
    // Not owned, and may be null, in which case reads never wait with a time limit.
    ClsCgi* m_cgi;
};

// Content that is read and thrown away ("<null>" upload directory).
class DiscardOutput : public Output {
public:
    bool _writeBytes(const char*, unsigned int, ProgressMonitor*, LogBase&) override { return true; }
};

// A part's header block, refused past a size: the whole block is held to
// be parsed, and a client could send one without its closing CR LF CR LF.
class CappedOutput : public Output {
public:
    CappedOutput(DataBuffer& to, unsigned cap) : m_to(to), m_cap(cap) {}
    bool _writeBytes(const char* p, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        // The sum is taken in 64 bits so that it can't wrap below the cap. A write that would
        // cross the cap is refused whole: with a cap of 100 and 90 bytes held, 11 more add
        // nothing, while 10 more still fit.
        if ((unsigned long long)m_to.getSize() + n > m_cap) {
            m_over = true;
            return false;
        }
        return m_to.append(p, n);
    }
    // Tells a header that grew too long from input that ended early, since readUntilBoundary
    // returns false for both.
    bool over() const { return m_over; }

private:
    DataBuffer& m_to;
    unsigned m_cap;
    bool m_over = false;
};

const char* envText(const char* name)
{
    return std::getenv(name);
}

// CONTENT_LENGTH as a decimal number; 0 when absent or not a number.
unsigned long long envLength()
{
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 120x" gives 120.
    const char* s = envText("CONTENT_LENGTH");
    if (!s)
        return 0;
    unsigned long long v = 0;
    for (; *s == ' ' || *s == '\t'; ++s) {
    }
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (unsigned)(*s - '0');
        // Stopping here keeps v from overflowing however many digits follow. The value returned is
        // one above the 32-bit maximum, which callers recognise as too long with a single
        // comparison.
        if (v > 0xFFFFFFFFull)
            return 0xFFFFFFFFull + 1;
    }
    return v;
}

// A substring test, so a type followed by parameters such as "; charset=utf-8" still matches. A
// null type counts as empty and does not match.
bool isUrlEncodedType(const char* contentType)
{
    StringBuffer ct(contentType ? contentType : "");
    ct.toLowerCase();
    ct.trim2();
    return ct.containsSubstring("x-www-form-urlencoded");
}

bool isMultipartType(const char* contentType)
{
    StringBuffer ct(contentType ? contentType : "");
    return ct.containsSubstringNoCase("multipart/form-data");
}

// Gives -1 for a character that is no hex digit, which can't be confused with a digit value of 0
// to 15.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// '+' is a space and %XY the byte XY; a '%' without two characters after it
// ends the value, one before two non-hex characters stays as it is.
std::string urlDecodeValue(const char* p, size_t n)
{
    // "a+b%21" becomes "a b!", "5%zz" stays "5%zz", and "50%2" becomes "50" because the last '%'
    // has just one character after it.
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= n)
                break;
            int hi = hexDigit(p[i + 1]);
            int lo = hexDigit(p[i + 2]);
            if (hi < 0 || lo < 0) {
                // Just the '%' is copied here. The two characters after it go through the loop as
                // ordinary input, so a '+' or another '%' among them is still decoded.
                out.push_back(c);
                continue;
            }
            out.push_back((char)(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Query names and values are taken to be in the ANSI code page and stored as UTF-8, the form in
// which GetParam looks names up.
std::string ansiToUtf8(const std::string& s)
{
    XString x;
    x.setFromAnsi(s.c_str());
    return x.getUtf8();
}

}  // namespace

// Hands out the block in order and returns 0 once it is used up, as a stream does at its end. With
// 10 bytes, position 8 and n of 4 it gives 2, then 0. The bytes stay in the caller's memory until
// they are copied here, so that memory must outlive the reader.
unsigned CgiMemoryInput::read(unsigned char* buf, unsigned n)
{
    size_t left = m_size - m_pos;
    size_t k = n < left ? n : left;
    if (k)
        std::memcpy(buf, m_data + m_pos, k);
    m_pos += k;
    return (unsigned)k;
}

// Appends to the last piece until it is full, then starts another.
class ClsCgi::PieceOutput : public Output {
public:
    explicit PieceOutput(std::vector<std::string>& pieces) : m_pieces(pieces) {}
    bool _writeBytes(const char* p, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        try {
            while (n > 0) {
                // Opening a new piece as soon as the last one is full means the space computed
                // below is at least 1, so each turn of the loop makes progress.
                if (m_pieces.empty() || m_pieces.back().size() >= kPieceSize) {
                    // The first piece grows with a small file; once a file
                    // fills one, the next is taken whole.
                    m_pieces.emplace_back();
                    if (m_pieces.size() > 1)
                        m_pieces.back().reserve(kPieceSize);
                }
                std::string& last = m_pieces.back();
                // With 10 bytes of room left and n of 25, 10 go into this piece and the other 15
                // into the next one.
                const size_t take = std::min<size_t>(n, kPieceSize - last.size());
                last.append(p, take);
                p += take;
                n -= (unsigned)take;
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes a failed write, which makes readUntilBoundary return
            // false. The caller then drops the whole record with its pieces.
            return false;
        }
        return true;
    }

private:
    std::vector<std::string>& m_pieces;
};

// Counts just the bytes held in memory. A file streamed to disk has no pieces and gives 0 here,
// which is why GetUploadSize looks at savedPath first.
unsigned long long ClsCgi::UploadedFile::size() const
{
    unsigned long long n = 0;
    for (const std::string& piece : pieces)
        n += piece.size();
    return n;
}

bool ClsCgi::UploadedFile::appendTo(DataBuffer& out) const
{
    // The total is checked in 64 bits because the buffer's size is a 32-bit number. Room for all
    // pieces is requested before the first is copied, so a file that does not fit fails before
    // anything is added.
    const unsigned long long n = size();
    if ((unsigned long long)out.getSize() + n > 0xFFFFFFFFull || !out.ensureBuffer(out.getSize() + (unsigned)n))
        return false;
    for (const std::string& piece : pieces)
        if (!out.append(piece.data(), (unsigned)piece.size()))
            return false;
    return true;
}

// The request method starts at 3, meaning that no method has been recognised yet. classifyRequest
// sets 0 for GET, 1 for POST and 2 for HEAD.
ClsCgi::ClsCgi()
    : m_requestMethod(3),
      m_readChunkSize(2048),
      m_idleTimeoutMs(0),
      m_sizeLimitKb(0),
      m_asyncPostSize(0),
      m_asyncBytesRead(0),
      m_asyncInProgress(false),
      m_asyncSuccess(false),
      m_abort(false),
      m_streamToUploadDir(false)
{
}

ClsCgi::~ClsCgi() {}

// Returns null when memory runs out instead of throwing, so the caller has to check the result.
ClsCgi* ClsCgi::createNewCls()
{
    return new (std::nothrow) ClsCgi();
}

int ClsCgi::get_NumParams()
{
    CritSecExitor lock(this);
    return (int)m_paramNames.size();
}

int ClsCgi::get_NumUploadFiles()
{
    CritSecExitor lock(this);
    return (int)m_files.size();
}

void ClsCgi::get_UploadDir(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_uploadDir);
}

void ClsCgi::put_UploadDir(XString& dir)
{
    CritSecExitor lock(this);
    m_uploadDir.copyFromX(dir);
}

void ClsCgi::SleepMs(int ms)
{
    Psdk::sleepMs(ms);
}

// ---- parameters ----

void ClsCgi::addParam(const std::string& name, const std::string& value, bool hasValue)
{
    CritSecExitor lock(this);
    // The table serves lookup by name and keeps one entry per name, while the two lists keep every
    // occurrence in order for access by index. After "a=1&a=2" the table holds 2 for "a" and the
    // lists hold both values.
    auto it = m_paramTable.find(name);
    if (it == m_paramTable.end())
        m_paramTable.emplace(name, std::make_pair(hasValue, value));
    else if (hasValue)
        it->second = std::make_pair(true, value);
    // Both lists grow together, so an index names the same parameter in each. A parameter without
    // a value takes an empty string to keep them level.
    m_paramNames.push_back(name);
    m_paramValues.push_back(hasValue ? value : std::string());
}

// Splits at '&', then at the first '=' of each part: "a=1&b&c=x=y" gives "a" with "1", "b" without
// a value and "c" with "x=y". An empty part, as in "a=1&&b=2", is added as a parameter with an
// empty name and no value. Null or empty text adds nothing.
void ClsCgi::processQueryString(const char* text, LogBase& log)
{
    if (!text || !*text)
        return;
    const char* p = text;
    for (;;) {
        const char* amp = std::strchr(p, '&');
        size_t n = amp ? (size_t)(amp - p) : std::strlen(p);
        // The search is bounded by the part's length, so in "x&y=1" the '=' that belongs to "y" is
        // not taken for one of "x".
        const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
        if (eq) {
            std::string name(p, (size_t)(eq - p));
            std::string value = urlDecodeValue(eq + 1, n - (size_t)(eq - p) - 1);
            log.LogDataQP("hashedParamNameQP", name.c_str());
            log.LogDataQP("hashedParamValueQP", value.c_str());
            addParam(ansiToUtf8(name), ansiToUtf8(value), true);
        } else {
            addParam(std::string(p, n), std::string(), false);
        }
        if (!amp)
            break;
        p = amp + 1;
    }
}

bool ClsCgi::GetParam(XString& name, XString& out)
{
    return runMethodFrame("GetParam", false, [&](LogBase& log) {
        out.clear();
        log.LogDataX("paramName", name);
        auto it = m_paramTable.find(name.getUtf8());
        // A name sent without '=' is in the table but counts as not found here. GetParamValue, by
        // contrast, returns true with an empty string for it.
        if (it == m_paramTable.end() || !it->second.first) {
            log.LogError("Not found.");
            return false;
        }
        out.setFromUtf8(it->second.second.c_str());
        log.LogDataQP("paramValueQP", it->second.second.c_str());
        return true;
    });
}

bool ClsCgi::GetParamName(int index, XString& out)
{
    return runMethodFrame("GetParamName", false, [&](LogBase& log) {
        out.clear();
        // The negative test has to come before the cast, which would turn -1 into a very large
        // size_t.
        if (index < 0 || (size_t)index >= m_paramNames.size())
            return false;
        out.setFromUtf8(m_paramNames[(size_t)index].c_str());
        log.LogDataQP("paramNameUtf8_QP", m_paramNames[(size_t)index].c_str());
        return true;
    });
}

bool ClsCgi::GetParamValue(int index, XString& out)
{
    return runMethodFrame("GetParamValue", false, [&](LogBase& log) {
        out.clear();
        if (index < 0 || (size_t)index >= m_paramValues.size())
            return false;
        out.setFromUtf8(m_paramValues[(size_t)index].c_str());
        log.LogDataQP("paramValueUtf8_QP", m_paramValues[(size_t)index].c_str());
        return true;
    });
}

bool ClsCgi::GetEnv(XString& name, XString& out)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    out.clear();
    // A variable that is set but empty gives true with an empty result. False means that it is not
    // set at all.
    const char* v = envText(name.getUtf8());
    if (!v)
        return false;
    out.setFromAnsi(v);
    return true;
}

bool ClsCgi::GetRawPostData(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_rawPostData);
    return true;
}

// ---- uploaded files ----

ClsCgi::UploadedFile* ClsCgi::fileAt(int index, LogBase& log)
{
    if (index < 0 || (size_t)index >= m_files.size()) {
        log.LogDataLong("invalidIndex", index);
        return nullptr;
    }
    return m_files[(size_t)index].get();
}

bool ClsCgi::IsUpload()
{
    CritSecExitor lock(this);
    return !m_files.empty();
}

// Returns false both for a bad index and for an entry with an empty name.
bool ClsCgi::GetUploadFilename(int index, XString& out)
{
    return runMethodFrame("GetUploadFilename", false, [&](LogBase& log) {
        out.clear();
        UploadedFile* f = fileAt(index, log);
        if (!f)
            return false;
        out.copyFromX(f->fileName);
        return !out.isEmpty();
    });
}

bool ClsCgi::GetUploadName(int index, XString& out)
{
    return runMethodFrame("GetUploadName", false, [&](LogBase& log) {
        out.clear();
        UploadedFile* f = fileAt(index, log);
        if (!f)
            return false;
        out.copyFromX(f->formName);
        return !out.isEmpty();
    });
}

// Changes the name in the record, which SaveNthToUploadDir later builds its path from. A file
// already streamed to disk keeps its path, as savedPath is not touched. The result is true for a
// bad index too, which then shows in the log alone.
bool ClsCgi::SetUploadFilename(int index, XString& name)
{
    runMethodFrame("SetUploadFilename", false, [&](LogBase& log) {
        log.LogDataX("filename", name);
        log.LogDataQP("filenameUtf8QP", name.getUtf8());
        UploadedFile* f = fileAt(index, log);
        if (f)
            f->fileName.copyFromX(name);
        return true;
    });
    return true;
}

unsigned long ClsCgi::GetUploadSize(int index)
{
    return runMethodFrame("GetUploadSize", false, [&](LogBase& log) -> unsigned long {
        UploadedFile* f = fileAt(index, log);
        if (!f)
            return 0;
        // A non-empty savedPath means the content lies on disk and the record has no pieces, so
        // the size comes from the file as it is now. A file that can't be measured counts as 0.
        if (!f->savedPath.isEmpty()) {
            bool ok = false;
            long long n = FileSys::fileSizeUtf8_64(f->savedPath.getUtf8(), nullptr, ok);
            return ok && n > 0 ? (unsigned long)n : 0;
        }
        return (unsigned long)f->size();
    });
}

bool ClsCgi::GetUploadData(int index, DataBuffer& out)
{
    return runMethodFrame("GetUploadData", false, [&](LogBase& log) {
        out.clear();
        UploadedFile* f = fileAt(index, log);
        if (!f)
            return false;
        // Streamed content is loaded back from its path, and content kept in memory is joined from
        // its pieces. Either way the caller receives one contiguous buffer of its own.
        if (!f->savedPath.isEmpty())
            return out.loadFileUtf8(f->savedPath.getUtf8(), &log);
        return f->appendTo(out);
    });
}

// Reduces the name to its file part before joining, so directories sent by a client do not become
// part of the path. With directory "/var/up" and name "a.txt" the result is "/var/up/a.txt", and a
// directory that already ends in a slash gets no second one.
void ClsCgi::constructFullSavePath(const char* fileName, StringBuffer& out)
{
    out.clear();
    StringBuffer dir(m_uploadDir.getUtf8());
    dir.trim2();
    StringBuffer name;
    FormData::fileNameOfPath(fileName, name);
    _vnFilePath::MakeFileNameFit(name);
    // An empty directory is the current one: the bare file name, never "/name".
    if (dir.getSize() > 0) {
        out.append(dir);
        char last = dir.lastChar();
        if (last != '/' && last != '\\')
            out.appendChar('/');
    }
    out.append(name);
}

bool ClsCgi::SaveNthToUploadDir(int index)
{
    return runMethodFrame("SaveToUploadDir", true, [&](LogBase& log) {
        UploadedFile* f = fileAt(index, log);
        if (!f)
            return false;
        // A streamed file has no pieces left in memory, so going on would write an empty file,
        // possibly over the streamed one.
        if (!f->savedPath.isEmpty()) {
            log.LogError("Uploaded files were already streamed to files.");
            return false;
        }
        log.LogDataX("path", f->fileName);
        StringBuffer path;
        constructFullSavePath(f->fileName.getUtf8(), path);
        log.LogDataSb("saveToFilePath", path);
        log.LogDataQP("saveToFilePathQP", path.getString());
        std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(path.getString(), log));
        if (!file)
            return false;
        // The pieces are written in the order they arrived, which restores the file without
        // joining it in memory first.
        for (const std::string& piece : f->pieces)
            if (!file->writeBytes(piece.data(), (unsigned)piece.size(), nullptr, log))
                return false;
        return true;
    });
}

// ---- reading ----

void ClsCgi::SizeLimitError(int size, LogBase& log)
{
    LogContextExitor ctx(log, "Consume");
    log.LogError("Upload size exceeds maximum allowed by application.");
    log.LogDataLong("SizeLimitKB", (long)m_sizeLimitKb);
    log.LogDataLong("UploadSizeKB", (long)(size / 1024));
}

// A limit of 0 means no limit. Sizes are compared in whole kilobytes, rounded down: with a limit
// of 1, a length of 2047 passes as 1 and 2048 is refused as 2.
bool ClsCgi::sizeWithinLimit(unsigned long long length, LogBase& log)
{
    if (m_sizeLimitKb == 0 || length / 1024 <= m_sizeLimitKb)
        return true;
    log.LogDataLong("sizeLimitKb", (long)m_sizeLimitKb);
    log.LogError("Upload size exceeds maximum allowed");
    return false;
}

// Fills buf with exactly n bytes or returns false, in which case buf may be partly written. It
// serves the fixed-size pieces of a multipart body: the first delimiter and the CR LF after each
// one.
bool ClsCgi::readN(CgiInput& in, unsigned& remaining, unsigned char* buf, int n)
{
    if (n < 1)
        return false;
    unsigned need = (unsigned)n;
    // Bytes that readUntilBoundary took past its match lie in m_readAhead and come before anything
    // still in the input. They were subtracted from remaining when they were read, so taking them
    // here leaves that count alone.
    unsigned fromAhead = (unsigned)std::min<size_t>(m_readAhead.size(), need);
    std::memcpy(buf, m_readAhead.data(), fromAhead);
    m_readAhead.erase(0, fromAhead);
    unsigned got = fromAhead;
    while (got < need) {
        if (remaining == 0 || m_abort.load())
            return false;
        // Never asks for more than the body still holds. Past CONTENT_LENGTH a read on the pipe
        // could block with no data to come.
        unsigned want = std::min(need - got, remaining);
        unsigned k = in.read(buf + got, want);
        if (k == 0)
            return false;
        remaining -= k;
        got += k;
    }
    return true;
}

// Copies input to out up to the pattern, drops the pattern and leaves whatever was read beyond it
// in m_readAhead for the next call. On false, out may already have received part of the data, so
// callers discard what they collected. With checkFinal it also looks at the two bytes after the
// pattern, without consuming them, to see whether this was the closing delimiter.
bool ClsCgi::readUntilBoundary(CgiInput& in, unsigned& remaining, const StringBuffer& pattern, Output& out,
                               bool checkFinal, bool& isFinal)
{
    isFinal = false;
    const unsigned char* pat = reinterpret_cast<const unsigned char*>(pattern.getString());
    const unsigned patLen = pattern.getSize();
    LogNull quiet;
    auto findIn = [&]() -> long {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(m_readAhead.data());
        const unsigned char* hit = findBoundary(d, (unsigned)m_readAhead.size(), pat, patLen);
        return hit ? (long)(hit - d) : -1;
    };
    // A whole small part may already be in m_readAhead from an earlier read, so the search comes
    // before any new input. Reading first could block, or fail when remaining is already 0.
    long at = findIn();
    if (at < 0) {
        if (remaining == 0)
            return false;
        const unsigned chunk = std::min(readSize(), remaining);
        std::string buf(chunk, '\0');
        for (;;) {
            if (m_abort.load())
                return false;
            unsigned want = std::min(chunk, remaining);
            unsigned k = in.read(reinterpret_cast<unsigned char*>(&buf[0]), want);
            if (k == 0)
                return false;
            remaining -= k;
            m_readAhead.append(buf.data(), k);
            at = findIn();
            if (at >= 0)
                break;
            // The end of the buffer may be the start of a pattern split over two reads, so it is
            // held back and searched again with the next bytes. With a pattern of 6 and 20 bytes
            // buffered, 12 are written and 8 kept. This also keeps the buffer small however long
            // the part is.
            const size_t keep = (size_t)patLen + 2;
            if (m_readAhead.size() > keep) {
                size_t emit = m_readAhead.size() - keep;
                if (!out.writeBytes(m_readAhead.data(), (unsigned)emit, nullptr, quiet))
                    return false;
                m_readAhead.erase(0, emit);
            }
            if (remaining == 0)
                return false;
        }
    }
    // A position of 0 is an empty part: nothing is written, but the pattern is still removed
    // below.
    if (at > 0 && !out.writeBytes(m_readAhead.data(), (unsigned)at, nullptr, quiet))
        return false;
    m_readAhead.erase(0, (size_t)at + patLen);
    if (checkFinal) {
        // The read may have ended right behind the delimiter, so the missing one or two bytes are
        // fetched. They are added to m_readAhead and not consumed, since the caller reads them
        // again as the CR LF of the next part.
        if (m_readAhead.size() < 2) {
            unsigned char two[2];
            unsigned need = 2 - (unsigned)m_readAhead.size();
            unsigned got = 0;
            while (got < need) {
                if (remaining == 0)
                    return false;
                unsigned k = in.read(two + got, std::min(need - got, remaining));
                if (k == 0)
                    return false;
                remaining -= k;
                got += k;
            }
            m_readAhead.append(reinterpret_cast<const char*>(two), need);
        }
        // A multipart body closes with the delimiter followed by "--", while a delimiter before
        // another part is followed by CR LF.
        isFinal = m_readAhead[0] == '-' && m_readAhead[1] == '-';
    }
    return true;
}

// Reads a multipart body part by part: header block, then content up to the next delimiter, until
// the closing one. Depending on the header and on m_streamToUploadDir, the content becomes a file
// in memory, a file on disk or a parameter. Parts completed before a failure stay recorded, so
// false does not mean that nothing was stored.
bool ClsCgi::consumeMultipart(CgiInput& in, const char* contentType, unsigned contentLength, LogBase& log)
{
    LogContextExitor ctx(log, "doConsumeUpload");
    bool ok = false;
    // The work runs in a lambda so that each early return still reaches the code after it, which
    // empties m_readAhead and publishes the outcome. An exception passes that code by, which is
    // why the thread procedures catch and finish on their own.
    [&]() {
        m_readAhead.clear();
        StringBuffer delimiter;
        if (!FormData::delimiterFromContentType(contentType, delimiter)) {
            log.LogError("Failed to get boundary string");
            return;
        }
        log.LogDataSb("boundary", delimiter);
        log.LogDataLong("contentLength", (long)contentLength);
        if (contentLength == 0) {
            log.LogError("Failed to get content length");
            return;
        }
        if (!sizeWithinLimit(contentLength, log)) {
            in.close();
            return;
        }
        // Checked before a buffer of this size is allocated and before the size is cast to int for
        // readN.
        if (delimiter.getSize() > 4096) {
            log.LogError("Boundary string does not match");
            return;
        }
        // Counts the body bytes not yet read from the input. It is passed by reference through all
        // reads, so together they never go past the content length.
        unsigned remaining = contentLength;
        std::string first(delimiter.getSize(), '\0');
        if (!readN(in, remaining, reinterpret_cast<unsigned char*>(&first[0]), (int)delimiter.getSize())) {
            log.LogError("Failed to read input to boundary");
            return;
        }
        // The body has to begin with the delimiter itself; text placed before it is not skipped
        // here.
        if (std::memcmp(first.data(), delimiter.getString(), delimiter.getSize()) != 0) {
            log.LogError("Boundary string does not match");
            return;
        }
        unsigned char crlf[2];
        if (!readN(in, remaining, crlf, 2)) {
            log.LogError("Failed to read CRLF after boundary");
            return;
        }
        if (crlf[0] != '\r' || crlf[1] != '\n') {
            log.LogError("Failed to read CRLF after boundary.");
            return;
        }
        // The CR LF in front of a delimiter belongs to the delimiter and not to the content.
        // Having it in the pattern means that "x", CR LF and the delimiter are stored as just "x".
        // The very first delimiter has no CR LF before it and was therefore read separately.
        StringBuffer separator("\r\n");
        separator.append(delimiter);
        StringBuffer headerEnd("\r\n\r\n");
        StringBuffer uploadDir(m_uploadDir.getUtf8());
        uploadDir.trim2();
        // No file of the request replaces another, streamed or saved later.
        SavedNames names;
        bool isFinal = false;
        while (!isFinal) {
            DataBuffer headerBytes;
            {
                CappedOutput hout(headerBytes, kMaxPartHeader);
                bool unused;
                // The blank line that ends the header block is consumed with the match, so the
                // next byte read is the first byte of the content.
                if (!readUntilBoundary(in, remaining, headerEnd, hout, false, unused)) {
                    log.LogError("Failed to read HTTP request header.");
                    if (hout.over()) {
                        log.LogError("The part's header block is longer than the most allowed.");
                        log.LogDataLong("maxPartHeaderBytes", (long)kMaxPartHeader);
                    }
                    return;
                }
            }
            // A header field holds no NUL: one shows as '_' instead of
            // ending the block, and with it the file name, early.
            headerBytes.replaceChar(0, '_');
            StringBuffer header;
            header.append(headerBytes);
            if (get_VerboseLogging())
                log.LogDataSb("header", header);
            StringBuffer formName, fileName, partType;
            FormData::parsePartHeader(header.getString(), formName, fileName, partType, log);
            if (fileName.getSize() > 0) {
                // The copy keeps the name as the client sent it for the log. From here on fileName
                // is the cleaned and claimed name, and the path and the record both use that one.
                StringBuffer sent(fileName);
                if (!SavedNames::cleanFileName(sent, fileName))
                    SavedNames::generatedName("upload", ".dat", fileName);
                names.claim(uploadDir.getString(), "", fileName);
                if (!fileName.equals(sent)) {
                    log.LogDataSb("sentFilename", sent);
                    log.LogDataSb("uploadFilename", fileName);
                }
            }
            // A part with a file name is an upload, even if its content is empty. Without one it
            // is an ordinary form field.
            if (fileName.getSize() > 0 && !m_streamToUploadDir) {
                std::unique_ptr<UploadedFile> rec(new UploadedFile());
                rec->formName.setFromUtf8(formName.getString());
                rec->fileName.setFromUtf8(fileName.getString());
                rec->contentType.setFromUtf8(partType.getString());
                PieceOutput dout(rec->pieces);
                // The record is still private to this call, so a part that breaks off is freed
                // with it on return.
                if (!readUntilBoundary(in, remaining, separator, dout, true, isFinal)) {
                    log.LogError("Failed to read file data.");
                    return;
                }
                // The lock is taken for the append alone, after the content has been read. Other
                // methods therefore never see a half-read file in the list.
                CritSecExitor lock(this);
                m_files.push_back(std::move(rec));
            } else if (fileName.getSize() > 0) {
                StringBuffer path;
                constructFullSavePath(fileName.getString(), path);
                if (get_VerboseLogging()) {
                    log.LogDataSb("uploadDir", uploadDir);
                    log.LogDataSb("streamingToPath", path);
                }
                bool ok2;
                // In this mode the content is still read to its delimiter, since the parts after
                // it could not be found otherwise.
                if (uploadDir.equalsIgnoreCase("<null>")) {
                    DiscardOutput sink;
                    ok2 = readUntilBoundary(in, remaining, separator, sink, true, isFinal);
                } else {
                    OutputFile* file = OutputFile::createFileUtf8(path.getString(), log);
                    if (!file) {
                        log.LogError("Failed to create output file.");
                        log.LogDataSb("outputFilePath", path);
                        return;
                    }
                    if (get_VerboseLogging())
                        log.LogDataSb("streamingToBoundary", separator);
                    ok2 = readUntilBoundary(in, remaining, separator, *file, true, isFinal);
                    // The output object is destroyed before the path is removed or recorded, so
                    // the file is not still being written when either happens.
                    delete file;
                    // No record will name a file whose part broke off, so it
                    // does not stay behind.
                    if (!ok2 && !FileSys::deleteFileUtf8(path.getString(), nullptr))
                        log.LogDataSb("partialFileNotRemoved", path);
                }
                if (!ok2) {
                    log.LogError("Failed to stream to output file.");
                    return;
                }
                // A streamed upload gets a record with a path and no pieces. GetUploadSize and
                // GetUploadData go by that path, and SaveNthToUploadDir refuses the record because
                // of it.
                std::unique_ptr<UploadedFile> rec(new UploadedFile());
                rec->formName.setFromUtf8(formName.getString());
                rec->fileName.setFromUtf8(fileName.getString());
                rec->contentType.setFromUtf8(partType.getString());
                rec->savedPath.setFromUtf8(path.getString());
                CritSecExitor lock(this);
                m_files.push_back(std::move(rec));
            } else {
                DataBuffer value;
                OutputDataBuffer vout(&value);
                if (!readUntilBoundary(in, remaining, separator, vout, true, isFinal)) {
                    log.LogError("Failed to read query parameter data.");
                    return;
                }
                // A field without a name could not be looked up and is dropped, but its content
                // had to be read to reach the next part. The value goes in byte for byte, without
                // the percent decoding and ANSI conversion of query parameters.
                if (formName.getSize() > 0) {
                    std::string v(reinterpret_cast<const char*>(value.getData2()), value.getSize());
                    addParam(formName.getString(), v, true);
                }
            }
            // These are the two bytes readUntilBoundary looked at and left in place. After the
            // closing delimiter nothing more is read, so any bytes behind it are ignored.
            if (!isFinal) {
                if (!readN(in, remaining, crlf, 2)) {
                    log.LogError("Failed to read final CRLF");
                    return;
                }
                if (crlf[0] != '\r' || crlf[1] != '\n') {
                    log.LogError("Failed to read final CRLF.");
                    return;
                }
            }
        }
        log.LogInfo("Upload consumed successfully.");
        ok = true;
    }();
    m_readAhead.clear();
    // The outcome is in place before the flag a poller of AsyncInProgress
    // waits for.
    m_asyncSuccess = ok;
    m_asyncInProgress = false;
    return ok;
}

// Appends exactly length bytes to m_rawPostData or leaves it at its former size. The lock is held
// for each append but not by this method during a read, which may wait a long time for the client.
bool ClsCgi::readPostBody(CgiInput& in, unsigned length, LogBase& log)
{
    // CONTENT_LENGTH is only the client's word: the body is taken as it
    // arrives, never set aside in advance, and a body that ends short of it
    // takes nothing back with it.
    const unsigned chunk = std::min(readSize(), length);
    std::string buf(chunk, '\0');
    // Bytes stored earlier are kept. This mark is where a failed read cuts back to.
    unsigned start;
    {
        CritSecExitor lock(this);
        start = m_rawPostData.getSize();
    }
    unsigned long long have = 0;
    bool appended = true;
    while (have < length) {
        // With a chunk of 2048 and a length of 5000 the requests are for 2048, 2048 and 904 bytes,
        // if each is filled.
        unsigned k = in.read(reinterpret_cast<unsigned char*>(&buf[0]),
                             (unsigned)std::min<unsigned long long>(chunk, length - have));
        if (k == 0)
            break;
        CritSecExitor lock(this);
        // The flag separates the two ways out of the loop: a failed append, or input that ended
        // early. Just the second gets the message about missing bytes below.
        if (!(appended = m_rawPostData.append(buf.data(), k)))
            break;
        have += k;
    }
    if (have == length)
        return true;
    {
        CritSecExitor lock(this);
        if (m_rawPostData.getSize() > start)
            m_rawPostData.shorten(m_rawPostData.getSize() - start);
    }
    log.LogError("Failed to read post data.");
    if (appended) {
        log.LogError("The body ended before CONTENT_LENGTH bytes arrived.");
        log.LogDataInt64("bytesReceived", (int64_t)have);
    }
    return false;
}

// Parses a body held in memory that comes without a Content-Type header. The boundary is taken
// from the body itself and put into a made-up header value, so that consumeMultipart can be used
// unchanged.
bool ClsCgi::doConsumeAspUpload(DataBuffer& body, LogBase& log)
{
    LogContextExitor ctx(log, "doConsumeAspUpload");
    StringBuffer boundary;
    if (!FormData::headlessBoundary(reinterpret_cast<const char*>(body.getData2()), body.getSize(), boundary)) {
        log.LogError("Failed to get boundary string");
        // This return comes before consumeMultipart, which otherwise sets these flags, so they are
        // set here in the same order.
        m_asyncSuccess = false;
        m_asyncInProgress = false;
        return false;
    }
    log.LogDataSb("boundary", boundary);
    // Blanks and line ends before the first delimiter line are skipped.
    unsigned start = 0;
    const unsigned char* d = body.getData2();
    while (start < body.getSize() && (d[start] == ' ' || d[start] == '\t' || d[start] == '\r' || d[start] == '\n'))
        ++start;
    StringBuffer ct("multipart/form-data; boundary=");
    ct.append(boundary);
    // Reads straight from the body's memory without a copy, so the body must not change or go away
    // until consumeMultipart returns.
    CgiMemoryInput in(d + start, body.getSize() - start);
    unsigned long long len = body.getSize() - start;
    return consumeMultipart(in, ct.getString(), (unsigned)len, log);
}

// Settles everything that depends on the method alone. kDone and kFailed end the request here, and
// kPost tells the caller to go on with the body. Methods are compared without regard to case.
ClsCgi::RequestKind ClsCgi::classifyRequest(const char* method, LogBase& log)
{
    if (strcasecmp(method, "GET") == 0) {
        m_requestMethod = 0;
        const char* qs = envText("QUERY_STRING");
        log.LogData("QueryString", qs ? qs : "");
        // Just a missing variable is an error. An empty query string is a valid GET without
        // parameters.
        if (!qs) {
            log.LogError("No query string found in GET request.");
            return kFailed;
        }
        processQueryString(qs, log);
        return kDone;
    }
    if (strcasecmp(method, "HEAD") == 0) {
        m_requestMethod = 2;
        return kDone;
    }
    if (strcasecmp(method, "POST") != 0) {
        log.LogError("Unsupported HTTP method");
        log.LogData("method", method);
        return kFailed;
    }
    m_requestMethod = 1;
    return kPost;
}

// Shared by the blocking entry points; body is used just when inMemory is set and must not be null
// then. The method still comes from the environment in that case, so a GET or HEAD there ends the
// call without looking at the body.
bool ClsCgi::consumeRequest(bool inMemory, DataBuffer* body, LogBase& log)
{
    const char* contentType = envText("CONTENT_TYPE");
    const char* method = envText("REQUEST_METHOD");
    log.LogDataLong("bAsp", inMemory ? 1 : 0);
    log.LogData("contentType", contentType ? contentType : "");
    log.LogData("requestMethod", method ? method : "");
    if (!method || !*method) {
        log.LogInfo("Assuming this is a POST...");
        // A missing method is taken as POST here, whereas AsyncReadRequest refuses it.
        method = "POST";
    }
    RequestKind kind = classifyRequest(method, log);
    if (kind != kPost)
        return kind == kDone;
    unsigned long long length = envLength();
    log.LogDataInt64("ContentLength", (int64_t)length);
    // A body in memory brings its own size, so it does not need CONTENT_LENGTH.
    if (length == 0 && !inMemory) {
        log.LogError("No content length.");
        return false;
    }
    bool ok;
    if (inMemory) {
        if (!sizeWithinLimit(body->getSize(), log))
            return false;
        ok = doConsumeAspUpload(*body, log);
    } else {
        CgiStdin in(this);
        // Both checks come before the first read, and the second makes the casts to unsigned below
        // lossless. A refused request has its input closed, so the server does not go on sending a
        // body that nobody reads.
        if (!sizeWithinLimit(length, log) || length > 0xFFFFFFFFull) {
            in.close();
            return false;
        }
        if (isMultipartType(contentType)) {
            ok = consumeMultipart(in, contentType, (unsigned)length, log);
        } else {
            if (!readPostBody(in, (unsigned)length, log))
                return false;
            // A URL-encoded body has the syntax of a query string and goes through the same
            // parser. The raw bytes stay available through GetRawPostData.
            if (isUrlEncodedType(contentType)) {
                DataBuffer copy;
                GetRawPostData(copy);
                StringBuffer text;
                text.append(copy);
                processQueryString(text.getString(), log);
            }
            return true;
        }
    }
    log.LogInfo("Finished consuming upload.");
    return ok;
}

bool ClsCgi::ReadRequest()
{
    return runMethodFrame("ReadRequest", false, [&](LogBase& log) { return consumeRequest(false, nullptr, log); });
}

bool ClsCgi::Consume()
{
    return runMethodFrame("Consume", false, [&](LogBase& log) { return consumeRequest(false, nullptr, log); });
}

bool ClsCgi::ConsumeAsp(DataBuffer& body)
{
    return runMethod("Consume", [&](LogBase& log) { return consumeRequest(true, &body, log); });
}

// Runs the in-memory parser on a file that holds a captured request body. No environment variable
// is read on this path.
bool ClsCgi::TestConsumeAspUpload(XString& path)
{
    return runMethod("TestConsumeAspUpload", [&](LogBase& log) {
        DataBuffer body;
        if (!body.loadFileX(path, &log))
            return false;
        if (!sizeWithinLimit(body.getSize(), log))
            return false;
        return doConsumeAspUpload(body, log);
    });
}

// ---- the background read ----

void ClsCgi::finishAsync(bool ok)
{
    m_asyncSuccess = ok;
    m_asyncInProgress = false;
}

// Owns the reference taken in startThread and gives it back as its very last use of the object.
// The log is a private LogNull, so the thread does not write to the object's log while other
// methods use it.
void* ClsCgi::multipartThreadProc(void* arg)
{
    ClsCgi* self = static_cast<ClsCgi*>(arg);
    try {
        CgiStdin in(self);
        LogNull quiet;
        StringBuffer ct;
        {
            // Copied under the lock, so the parser works on text that no other call can change
            // meanwhile.
            CritSecExitor lock(self);
            ct.append(self->m_asyncContentType);
        }
        self->consumeMultipart(in, ct.getString(), (unsigned)self->m_asyncPostSize.load(), quiet);
    } catch (...) {
        self->finishAsync(false);
    }
    self->decRefCount();
    return nullptr;
}

// Collects a body that is not multipart into m_rawPostData, chunk by chunk, and parses it at the
// end if it is URL-encoded. Unlike readPostBody it checks m_abort between reads and publishes its
// progress.
void* ClsCgi::postThreadProc(void* arg)
{
    ClsCgi* self = static_cast<ClsCgi*>(arg);
    try {
        CgiStdin in(self);
        const unsigned long total = self->m_asyncPostSize.load();
        const unsigned chunk = (unsigned)std::min<unsigned long>(self->readSize(), total);
        std::string buf(chunk, '\0');
        unsigned long have = 0;
        bool ok = true;
        while (have < total) {
            if (self->m_abort.load()) {
                ok = false;
                break;
            }
            unsigned want = (unsigned)std::min<unsigned long>(chunk, total - have);
            unsigned k = in.read(reinterpret_cast<unsigned char*>(&buf[0]), want);
            if (k == 0) {
                ok = false;
                break;
            }
            // Taken after the read, so other calls are not held up while input is awaited. Bytes
            // and counter change under the same lock, so a holder of it sees the two in step.
            CritSecExitor lock(self);
            self->m_rawPostData.append(buf.data(), k);
            have += k;
            self->m_asyncBytesRead = have;
        }
        if (ok && isUrlEncodedType(self->m_asyncContentType.getString())) {
            DataBuffer copy;
            self->GetRawPostData(copy);
            StringBuffer text;
            text.append(copy);
            LogNull quiet;
            self->processQueryString(text.getString(), quiet);
        }
        // Comes after the parsing, so a caller that waits for the flag finds the parameters
        // already there.
        self->finishAsync(ok);
    } catch (...) {
        self->finishAsync(false);
    }
    self->decRefCount();
    return nullptr;
}

// Expects the size, content type and flags to be set already, since the thread may run before
// pthread_create returns. The thread is detached: nobody joins it, and its end shows just through
// m_asyncInProgress.
bool ClsCgi::startThread(void* (*proc)(void*))
{
    // The thread holds a reference so the object outlives it.
    incRefCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, proc, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The callers have already marked the read as in progress. Without this reset it would
        // look busy forever, and each later start would be refused. The reference meant for the
        // thread is given back as well.
        finishAsync(false);
        decRefCount();
        return false;
    }
    return true;
}

bool ClsCgi::AsyncReadRequest()
{
    return runMethodFrame("AsyncReadRequest", false, [&](LogBase& log) {
        if (m_asyncInProgress.load()) {
            log.LogError("Asynchronous read already in progress.");
            return false;
        }
        const char* method = envText("REQUEST_METHOD");
        if (!method || !*method) {
            log.LogError("No request method.");
            return false;
        }
        // A GET or HEAD is finished here without a thread, so m_asyncInProgress stays false and
        // the result is that of the call itself.
        RequestKind kind = classifyRequest(method, log);
        if (kind != kPost)
            return kind == kDone;
        unsigned long long length = envLength();
        if (length == 0 || length > 0xFFFFFFFFull) {
            log.LogError("No content length.");
            return false;
        }
        // The limit holds for the background reader as for the blocking one:
        // refused before a byte is read.
        if (!sizeWithinLimit(length, log)) {
            closeStdin();
            return false;
        }
        const char* ct = envText("CONTENT_TYPE");
        m_asyncPostSize = (unsigned long)length;
        m_asyncContentType.setString(ct ? ct : "");
        // Everything the thread reads is set before it starts. Clearing m_abort matters because a
        // request to stop an earlier read would otherwise end this one at its first check.
        m_asyncInProgress = true;
        m_asyncSuccess = false;
        m_asyncBytesRead = 0;
        m_abort = false;
        return startThread(isMultipartType(ct) ? multipartThreadProc : postThreadProc);
    });
}

// The counterpart of AsyncReadRequest for callers that know the size and kind of the body: nothing
// is taken from the environment. The same checks apply, one read at a time and the size limit
// before any input is read.
bool ClsCgi::beginAsyncRead(unsigned size, const char* contentType, bool multipart)
{
    CritSecExitor lock(this);
    LogBase& log = m_log;
    if (m_asyncInProgress.load()) {
        log.LogError("Asynchronous read already in progress.");
        return false;
    }
    if (!sizeWithinLimit(size, log)) {
        closeStdin();
        return false;
    }
    m_asyncPostSize = size;
    m_asyncContentType.setString(contentType ? contentType : "");
    m_asyncInProgress = true;
    m_asyncSuccess = false;
    m_asyncBytesRead = 0;
    m_abort = false;
    return startThread(multipart ? multipartThreadProc : postThreadProc);
}

bool ClsCgi::beginAsyncConsumeUpload(unsigned size, const char* contentType)
{
    return beginAsyncRead(size, contentType, true);
}

// The empty content type means the body is not parsed into parameters. It stays in m_rawPostData
// as it arrived.
bool ClsCgi::beginAsyncConsumePost(unsigned size) { return beginAsyncRead(size, "", false); }

bool ClsCgi::isHeadless(const char* data, unsigned int len, StringBuffer& boundary)
{
    return FormData::headlessBoundary(data, len, boundary);
}

bool ClsCgi::isHeadlessBinary(DataBuffer& body, StringBuffer& boundary)
{
    return isHeadless(reinterpret_cast<const char*>(body.getData2()), body.getSize(), boundary);
}

bool ClsCgi::getBoundaryFromDbRequest(DataBuffer& body, StringBuffer& boundary)
{
    if (!isHeadlessBinary(body, boundary))
        return false;
    m_log.LogDataSb("boundary", boundary);
    return true;
}

// Asks the reader to stop and returns without waiting for it. The flag is looked at between reads,
// and with an idle limit also after each heartbeat slice without input. It is set just while a
// read is running.
void ClsCgi::AbortAsync()
{
    if (m_asyncInProgress.load())
        m_abort = true;
}

// Returns true when descriptor 0 can be read without blocking, which includes the end of input. On
// false exactly one of the three flags is set and tells why.
bool ClsCgi::waitForInputOnlyWorksForSockets(bool& failed, bool& aborted, bool& timedOut)
{
    failed = aborted = timedOut = false;
    // A very short heartbeat would turn the wait into a loop of nearly constant wake-ups, so 10 ms
    // is the least. The raised value stays in the member.
    if (m_heartbeatMs < 10)
        m_heartbeatMs = 10;
    unsigned waited = 0;
    for (;;) {
        // The last slice is shortened to end on the limit: with a heartbeat of 100 and a limit of
        // 250 the slices are 100, 100 and 50. The subtraction can't wrap, because the loop returns
        // as soon as waited reaches the limit.
        unsigned slice = (unsigned)m_heartbeatMs;
        if (m_idleTimeoutMs != 0 && m_idleTimeoutMs - waited < slice)
            slice = m_idleTimeoutMs - waited;
        // Built anew on each turn, since select() overwrites the set and may change the timeout as
        // well.
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(0, &fds);
        struct timeval tv;
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
        tv.tv_sec = slice / 1000;
        tv.tv_usec = (slice % 1000) * 1000;
        int rc = select(1, &fds, nullptr, nullptr, &tv);
        if (rc > 0)
            return true;
        if (rc < 0) {
            failed = true;
            return false;
        }
        // Counts silence within this call alone. Each new wait starts from 0, so the limit applies
        // to a gap in the input and not to the whole request.
        waited += slice;
        if (m_idleTimeoutMs != 0 && waited >= m_idleTimeoutMs) {
            timedOut = true;
            return false;
        }
        if (m_abort.load()) {
            aborted = true;
            return false;
        }
    }
}
