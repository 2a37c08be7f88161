// libFuzzer target for the TAR header builders: whatever path, link target,
// size, time and ids an entry has, the blocks written for it (long-name,
// long-link and pax records included) must parse back to the same entry.
//
// Input: byte 0 picks the dialect (bits 0-1: gnu, pax, ustar) and the kind
// (bit 2 directory, bit 3 symbolic link); bytes 1-8 the size, 9-16 the
// mtime, 17-20 the uid, 21-24 the gid (little-endian); the rest is the path,
// a NUL, then the link target. The gnu and pax dialects must accept every
// entry; ustar may refuse a path it cannot split or a long link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/ClsTar.h"
#include "archive/TarHeader.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"
#include "io/vnFileInfo.h"

namespace {

uint64_t le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "round trip lost: %s\n", what);
        std::abort();
    }
}

bool isRecord(char t)
{
    return t == 'x' || t == 'L' || t == 'K';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 25 || size > 20000)
        return 0;
    static const char* const kFormats[] = {"gnu", "pax", "ustar", "gnu"};
    const int format = data[0] & 3;
    const bool isDir = data[0] & 4;
    const bool isLink = !isDir && (data[0] & 8);
    // Sizes and times within what a pax decimal record round-trips.
    const int64_t fileSize = static_cast<int64_t>(le(data + 1, 8) & 0x3FFFFFFFFFFFFFFFULL);
    const int64_t mtime = static_cast<int64_t>(le(data + 9, 8)) / 4;
    const uint32_t uid = static_cast<uint32_t>(le(data + 17, 4));
    const uint32_t gid = static_cast<uint32_t>(le(data + 21, 4));
    const char* rest = reinterpret_cast<const char*>(data + 25);
    const size_t restLen = size - 25;
    const void* nul = std::memchr(rest, 0, restLen);
    const size_t pathLen = nul ? static_cast<const char*>(nul) - rest : restLen;
    std::string path(rest, pathLen);
    std::string link = nul ? std::string(rest + pathLen + 1, restLen - pathLen - 1) : std::string();
    link = link.substr(0, link.find('\0'));

    ClsTar* tar = ClsTar::createNewCls();
    if (!tar)
        return 0;
    XString fmt;
    fmt.setFromUtf8(kFormats[format]);
    tar->put_WriteFormat(fmt);
    tar->put_UserId(static_cast<int>(uid));
    tar->put_GroupId(static_cast<int>(gid));

    DataBuffer out;
    OutputDataBuffer sink(&out);
    tar->setWriteSink(&sink);
    vnFileInfo info;
    info.isDirectory = isDir;
    info.size = fileSize;
    info.lastModified.m_seconds = mtime;
    XString pathX;
    pathX.setFromUtf8N(path.data(), static_cast<unsigned>(path.size()));
    StringBuffer linkSb;
    linkSb.appendN(link.data(), static_cast<unsigned>(link.size()));
    LogNull log;
    const bool written = tar->writeEntryHeader(pathX, info, isLink ? &linkSb : nullptr, nullptr, log);
    tar->setWriteSink(nullptr);
    tar->deleteSelf();
    if (!written) {
        check(format == 2, "gnu and pax write every entry");
        return 0;
    }

    // What the writer stores: the path byte for byte (a backslash too), a
    // directory's trailing "/".
    std::string want = path;
    if (isDir && (want.empty() || want.back() != '/'))
        want += '/';

    // Read the blocks back as the pull-mode reader does.
    const unsigned char* b = out.getData2();
    const size_t n = out.getSize();
    check(n % 512 == 0 && n >= 512, "whole blocks");
    TarHeader held, next;
    char prev = ' ';
    size_t off = 0;
    for (;;) {
        check(off + 512 <= n, "an entry header after the records");
        bool end = false;
        TarHeader& target = isRecord(prev) ? next : held;
        check(target.parseFromMemory(b + off, end, log, false), "every block parses");
        check(!end, "no block reads as the end of the archive");
        if (prev == 'x')
            held.mergePaxFollower(next);
        else if (prev == 'K')
            held.mergeLongLinkFollower(next);
        else if (prev == 'L')
            held.mergeLongNameFollower(next);
        off += 512;
        const char t = held.m_typeflag;
        if (!isRecord(t))
            break;
        // The record header's own size, before a pax "size" record replaces it.
        const int64_t recSize = held.m_size;
        check(recSize > 0 && off + static_cast<size_t>(recSize) <= n, "record data inside the output");
        if (t == 'x') {
            held.m_paxPresent = 0;
            check(held.parsePaxRecords(b + off, static_cast<unsigned>(recSize), log), "pax records parse");
        } else if (t == 'L') {
            held.setLongName(b + off, static_cast<unsigned>(recSize));
        } else {
            held.setLongLink(b + off, static_cast<unsigned>(recSize));
        }
        off += (static_cast<size_t>(recSize) + 511) / 512 * 512;
        prev = t;
    }
    check(off == n, "nothing after the entry header");
    check(std::string(held.m_fullPath.getString(), held.m_fullPath.getSize()) == want, "path");
    check(held.m_typeflag == (isDir ? '5' : isLink ? '2' : '0'), "typeflag");
    check(held.m_size == ((isDir || isLink) ? 0 : fileSize), "size");
    check(held.m_mtime == mtime, "mtime");
    check(held.m_uid == uid && held.m_gid == gid, "uid and gid");
    if (isLink)
        check(std::string(held.m_linkname.getString(), held.m_linkname.getSize()) == link, "link target");
    return 0;
}
