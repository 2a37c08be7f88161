/*
 * Holds one byte buffer, m_data, and moves bytes into and out of it raw, as encoded text, in
 * chunks or from a file. Apart from the size getter, the public operations run as a lambda inside
 * binDataMethod, which keeps the object locked for the whole body and turns an exception into a
 * false result. Encoding of the whole buffer goes through a _clsEncode made for the call, while
 * encoded chunks go to the byte buffer's own encoder. Both chunk readers get their range from
 * chunkRange, so they accept and refuse the same offsets.
 */
#include "encoding/ClsBinData.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"

namespace {

// The frame of every BinData method: the object lock, a cleared log with
// the method's context and entry lines, and no outcome line. Exhausted
// memory fails the call instead of leaving it.
template <typename Body>
bool binDataMethod(ClsBinData* obj, const char* name, Body&& body)
{
    // The lock is taken first and, by reverse destruction, released last, so the log context opens
    // and closes while the object is held.
    CritSecExitor lock(obj);
    LogContextExitor ctx(obj, name);
    try {
        return body(obj->mlog());
    }
    catch (const std::bad_alloc&) {
        // Nothing is rolled back here: whatever the body had already done to m_data stays.
        obj->mlog().MemoryAllocFailed(0, 0);
    }
    catch (...) {
        obj->mlog().LogError("Internal error: unexpected exception.");
    }
    return false;
}

// The range of a chunk request: offset must lie inside the buffer (a
// negative offset never does); a negative count runs to the end.
bool chunkRange(const DataBuffer& data, int offset, int numBytes, unsigned& start, unsigned& count)
{
    unsigned size = data.getSize();
    start = (unsigned)offset;
    // The test on offset comes before start is used, so a wrapped negative value never gets
    // through. With size 10 an offset of 10 is refused, as is offset 0 on an empty buffer.
    if (offset < 0 || start >= size)
        return false;
    // start is below size here, so rest is at least 1 and cannot wrap. Size 10, offset 7 and
    // numBytes 5 give a count of 3; numBytes 0 gives 0, which is still a success.
    unsigned rest = size - start;
    count = (numBytes < 0 || (unsigned)numBytes > rest) ? rest : (unsigned)numBytes;
    return true;
}

}  // namespace

ClsBinData::ClsBinData() {}

ClsBinData::~ClsBinData()
{
    CritSecExitor lock(this);
    m_data.clear();
}

ClsBinData* ClsBinData::createNewCls()
{
    return new (std::nothrow) ClsBinData();
}

bool ClsBinData::GetBinary(DataBuffer& out)
{
    return binDataMethod(this, "GetBinary", [&](LogBase&) {
        out.clear();
        return out.append(m_data);
    });
}

bool ClsBinData::LoadBinary(DataBuffer& in)
{
    return binDataMethod(this, "LoadBinary", [&](LogBase&) {
        // Loading the buffer into itself must do nothing: the clear below would empty the source
        // before it is copied.
        if (&in == &m_data)
            return true;
        m_data.clear();
        return m_data.append(in);
    });
}

bool ClsBinData::AppendBinary(DataBuffer& in)
{
    return binDataMethod(this, "AppendBinary", [&](LogBase&) {
        if (&in == &m_data) {
            // Growing m_data may move the very bytes being read, so a self-append reads from a
            // copy. If the copy fails, m_data is not touched.
            DataBuffer copy;
            return copy.append(in) && m_data.append(copy);
        }
        return m_data.append(in);
    });
}

bool ClsBinData::GetEncoded(XString& encoding, XString& out)
{
    return binDataMethod(this, "GetEncoded", [&](LogBase& log) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        bool ok = enc.encodeBinary(m_data, out, false, log);
        if (!ok)
            log.LogError("Failed to encode the bytes.");
        return ok;
    });
}

bool ClsBinData::LoadEncoded(XString& encoded, XString& encoding)
{
    return binDataMethod(this, "LoadEncoded", [&](LogBase& log) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        // The old bytes go before the decode is tried, so a failed load does not keep them.
        m_data.clear();
        bool ok = enc.decodeBinary(encoded, m_data, false, log);
        if (!ok) {
            log.LogError("Failed to decode the encoded text.");
            log.LogData("encoding", _clsEncode::modeName(enc.get_EncodingModeInt()));
        }
        return ok;
    });
}

bool ClsBinData::AppendEncoded(XString& encoded, XString& encoding)
{
    return binDataMethod(this, "AppendEncoded", [&](LogBase& log) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        // The flag is true here and false in LoadEncoded: the decoded bytes go after those already
        // held.
        bool ok = enc.decodeBinary(encoded, m_data, true, log);
        if (!ok) {
            log.LogError("Failed to decode the encoded text.");
            log.LogData("encoding", _clsEncode::modeName(enc.get_EncodingModeInt()));
        }
        return ok;
    });
}

bool ClsBinData::Clear()
{
    return binDataMethod(this, "Clear", [&](LogBase&) {
        m_data.clear();
        return true;
    });
}

bool ClsBinData::GetBinaryChunk(int offset, int numBytes, DataBuffer& out)
{
    return binDataMethod(this, "GetBinaryChunk", [&](LogBase& log) {
        out.clear();
        unsigned start = 0, count = 0;
        if (!chunkRange(m_data, offset, numBytes, start, count)) {
            log.LogError("Offset is not within the data.");
            log.LogDataLong("offset", offset);
            log.LogDataLong("numBytes", (long)m_data.getSize());
            return false;
        }
        // A count of 0 succeeds without a call to append, since out is already empty.
        return count == 0 || out.append(m_data.getData2() + start, count);
    });
}

bool ClsBinData::GetEncodedChunk(int offset, int numBytes, XString& encoding, XString& out)
{
    return binDataMethod(this, "GetEncodedChunk", [&](LogBase& log) {
        out.clear();
        unsigned start = 0, count = 0;
        if (!chunkRange(m_data, offset, numBytes, start, count)) {
            log.LogError("Offset is not within the data.");
            log.LogDataLong("offset", offset);
            log.LogDataLong("numBytes", (long)m_data.getSize());
            return false;
        }
        StringBuffer& sb = out.getUtf8Sb_rw();
        bool ok = DataBuffer::encodeDB2(encoding.getUtf8(), m_data.getData2() + start, count, sb);
        if (!ok)
            log.LogError("Failed to encode the bytes.");
        return ok;
    });
}

bool ClsBinData::LoadFile(XString& path)
{
    return binDataMethod(this, "LoadFile", [&](LogBase& log) {
        // The previous contents are lost even when the file cannot be read.
        m_data.clear();
        bool ok = m_data.loadFileX(path, &log);
        if (!ok) {
            // A partial read leaves nothing behind.
            m_data.clear();
            log.LogDataX("path", path);
        }
        return ok;
    });
}

bool ClsBinData::RemoveChunk(int offset, int numBytes)
{
    return binDataMethod(this, "RemoveChunk", [&](LogBase& log) {
        // Only the sign is tested; chunkRange is not used, because an offset past the end is no
        // error here.
        if (offset < 0) {
            log.LogError("Offset is negative.");
            return false;
        }
        return m_data.removeChunk(offset, numBytes);
    });
}

int ClsBinData::get_NumBytes()
{
    // Takes the lock itself, since binDataMethod can only return a bool.
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "NumBytes");
    return (int)m_data.getSize();
}
