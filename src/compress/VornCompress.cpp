#include "compress/VornCompress.h"

#include <memory>
#include <new>

#include "compress/Adler32.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/FileDataSource.h"
#include "io/OutputFile.h"

namespace {

const char* const kPpmdMsg = "PPMD compression not available in 64-bit for this OS.";
const char* const kPpmdTarMsg = "PPMD not available for TAR.";
const char* const kLzwStreamMsg = "LZW begin/more/end not implemented yet.";

const int kLevel = 6;

bool copyInto(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    if (in.getSize() == 0)
        return true;
    if (!out.append(in)) {
        log.LogError("Failed to copy data to output.");
        return false;
    }
    return true;
}

bool copyFile(XString& inPath, XString& outPath, LogBase& log, ProgressMonitor* pm)
{
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(inPath.getUtf8(), log))
        return false;
    bool ok = false;
    int errCode = 0;
    std::unique_ptr<OutputFile> dst(
        new (std::nothrow) OutputFile(outPath.getUtf8(), 1, ok, errCode, log));
    if (!dst) {
        log.MemoryAllocFailed(40, static_cast<unsigned int>(sizeof(OutputFile)));
        return false;
    }
    if (!ok)
        return false;
    long long copied = 0;
    return src.copyToOutput(*dst, copied, pm, log);
}

}  // namespace

VornCompress::VornCompress() : m_algorithm(1), m_zlibAdler(1) {}

VornCompress::VornCompress(int algorithm) : m_algorithm(algorithm), m_zlibAdler(1) {}

VornCompress::~VornCompress() {}

bool VornCompress::Compress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1: return VornDeflate::deflateDb(false, in, out, kLevel, false, pm, log);
    case 2: return m_bzip2.bzipNoHeader(in, out, log, pm);
    case 3: return VornLzw::CompressDb(in, out, log, pm);
    case 5: return VornDeflate::deflateDb(true, in, out, kLevel, false, pm, log);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::Decompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1: return VornDeflate::inflateDb(false, in, out, false, pm, log);
    case 2: return m_bzip2.unBzipNoHeader(in, out, log, pm);
    case 3: return VornLzw::UncompressDb(in, out, log, pm);
    case 5: return VornDeflate::inflateDb(true, in, out, false, pm, log);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                 ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1: return m_deflate.BeginCompress(in, out, log, pm);
    case 2: return m_bzip2.BeginCompress(in, out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    case 5:
        m_zlibAdler = 1;
        if (!m_deflate.zlibStartCompress(out, log))
            return false;
        if (in.getSize() == 0)
            return true;
        m_zlibAdler = Adler32::update_adler32(m_zlibAdler, in.getData2(), in.getSize());
        return m_deflate.zlibMoreCompress(in, false, out, log, pm);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1: return m_deflate.MoreCompress(in, out, log, pm);
    case 2: return m_bzip2.MoreCompress(in, out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    case 5:
        m_zlibAdler = Adler32::update_adler32(m_zlibAdler, in.getData2(), in.getSize());
        return m_deflate.zlibMoreCompress(in, false, out, log, pm);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return true;
    case 1: return m_deflate.EndCompress(out, log, pm);
    case 2: return m_bzip2.EndCompress(out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    case 5: {
        if (!m_deflate.EndCompress(out, log, pm))
            return false;
        // zlib trailer: Adler-32 of the uncompressed data, big-endian.
        unsigned char tr[4] = {
            static_cast<unsigned char>(m_zlibAdler >> 24),
            static_cast<unsigned char>(m_zlibAdler >> 16),
            static_cast<unsigned char>(m_zlibAdler >> 8),
            static_cast<unsigned char>(m_zlibAdler)};
        m_zlibAdler = 1;
        return out.append(tr, 4);
    }
    default: log.LogError(kPpmdMsg); return false;
    }
}

// The pointer twins of BeginCompress and MoreCompress: one routing, begin
// choosing which codec call starts or continues the stream.
bool VornCompress::compressPointer(bool begin, const unsigned char* data, unsigned int len, DataBuffer& out,
                                   LogBase& log, ProgressMonitor* pm)
{
    if (!data)
        len = 0;
    switch (m_algorithm) {
    case 0:
        if (len && !out.append(data, len)) {
            log.LogError("Failed to copy data to output.");
            return false;
        }
        return true;
    case 1:
        return begin ? m_deflate.BeginCompress(data, len, out, log, pm)
                     : m_deflate.MoreCompress(data, len, out, log, pm);
    case 2:
        return begin ? m_bzip2.BeginCompress(data, len, out, log, pm) : m_bzip2.MoreCompress(data, len, out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    case 5: {
        DataBuffer chunk;
        if (len && !chunk.append(data, len))
            return false;
        return begin ? BeginCompress(chunk, out, log, pm) : MoreCompress(chunk, out, log, pm);
    }
    default: log.LogError(kPpmdTarMsg); return false;
    }
}

bool VornCompress::BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                                 LogBase& log, ProgressMonitor* pm)
{
    return compressPointer(true, data, len, out, log, pm);
}

bool VornCompress::MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                                LogBase& log, ProgressMonitor* pm)
{
    return compressPointer(false, data, len, out, log, pm);
}

bool VornCompress::BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                   ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1: return m_deflate.BeginDecompress(false, in, out, log, pm);
    case 2: return m_bzip2.BeginDecompress(in, out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    case 5: return m_deflate.BeginDecompress(true, in, out, log, pm);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                  ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyInto(in, out, log);
    case 1:
    case 5: return m_deflate.MoreDecompress(in, out, log, pm);
    case 2: return m_bzip2.MoreDecompress(in, out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return true;
    case 1:
    case 5: return m_deflate.EndDecompress(out, log, pm);
    case 2: return m_bzip2.EndDecompress(out, log, pm);
    case 3: log.LogError(kLzwStreamMsg); return false;
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::CompressFile(XString& inPath, XString& outPath, LogBase& log,
                                ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyFile(inPath, outPath, log, pm);
    case 1: return VornDeflate::deflateFile(false, inPath, outPath, kLevel, false, pm, log);
    case 2: return m_bzip2.CompressFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), log, pm);
    case 3: return VornLzw::CompressFileLzw(inPath, outPath, log, pm);
    case 5: return VornDeflate::deflateFile(true, inPath, outPath, kLevel, false, pm, log);
    default: log.LogError(kPpmdMsg); return false;
    }
}

bool VornCompress::DecompressFile(XString& inPath, XString& outPath, LogBase& log,
                                  ProgressMonitor* pm)
{
    switch (m_algorithm) {
    case 0: return copyFile(inPath, outPath, log, pm);
    case 1: return VornDeflate::inflateFile(false, inPath, outPath, false, pm, log);
    case 2: return m_bzip2.DecompressFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), log, pm);
    case 3: return VornLzw::UncompressFileLzw(inPath, outPath, log, pm);
    case 5: return VornDeflate::inflateFile(true, inPath, outPath, false, pm, log);
    default: log.LogError(kPpmdMsg); return false;
    }
}
