// What the ZIP fuzz targets share: a scratch directory made once with
// mkdtemp (extraction must never create anything beside it), and one pass
// over an archive's bytes through the Zip object: open, list, inflate every
// member into a sink that only counts, copy the archive into a new one,
// and, when asked, unzip it into the scratch directory.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/Output.h"

namespace zipfuzz {

inline std::string& parent()
{
    static std::string p;
    return p;
}

inline std::string dest()
{
    return parent() + "/d";
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

inline void setUp()
{
    if (!parent().empty())
        return;
    char tmpl[] = "/tmp/vn-zipfuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    parent() = tmpl;
    std::atexit([] { nftw(parent().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); });
}

// The scratch parent holds the destination and nothing else.
inline void checkConfined()
{
    DIR* d = opendir(parent().c_str());
    if (!d)
        std::abort();
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && std::strcmp(e->d_name, "d")) {
            std::fprintf(stderr, "extraction escaped: %s\n", e->d_name);
            std::abort();
        }
    }
    closedir(d);
}

// Counts and drops.
struct CountingSink : Output {
    bool _writeBytes(const char*, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        total += n;
        return true;
    }
    unsigned long long total = 0;
};

// Little-endian fields appended to archive bytes built by a target.
inline void put16(std::vector<uint8_t>& b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put64(std::vector<uint8_t>& b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void exercise(const uint8_t* data, size_t size, bool extract, const char* password)
{
    ClsZip* zip = ClsZip::createNewCls();
    if (!zip)
        return;
    DataBuffer in;
    in.append(data, static_cast<unsigned>(size));
    if (zip->OpenFromMemory(in)) {
        XString pw;
        pw.setFromUtf8(password);
        zip->put_DecryptPassword(pw);
        zip->VerifyPassword();
        XString xml;
        zip->GetDirectoryAsXML(xml);
        ZipSystem* zs = zip->getZipSystem();
        LogNull log;
        const int n = zs->numZipEntries();
        for (int i = 0; i < n && i < 64; ++i) {
            ZipEntryBase* e = zs->zipEntryAt(i);
            if (!e)
                continue;
            StringBuffer name;
            e->_get_FileNameUtf8(name);
            e->_get_IsDirectory();
            CountingSink sink;
            e->_inflateToOutput(sink, nullptr, log, false);
            // Nothing decodes past the size the archive records.
            if (static_cast<long long>(sink.total) > e->_get_UncompressedLength64() && e->_get_UncompressedLength64() >= 0)
                std::abort();
        }
        DataBuffer copy;
        zip->WriteToMemory(copy, nullptr);
        if (extract) {
            XString d;
            d.setFromUtf8(dest().c_str());
            zip->Unzip(d, nullptr);
            checkConfined();
            nftw(dest().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    zip->deleteSelf();
}

}  // namespace zipfuzz
