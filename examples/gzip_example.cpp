// gzip in memory and on disk: a member with a stored name and comment, its
// header read back without inflating, concatenated members read as one, and
// a damaged member refused.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnGzip.h"

int main()
{
    std::printf("Gzip: header fields, concatenated members, a damaged trailer\n");

    VnGzip gz;
    gz.put_Filename("notes.txt");
    gz.put_Comment("written by the example");
    gz.put_LastModStr("Tue, 14 Nov 2023 22:13:20 GMT");

    const std::string text = "the quick brown fox jumps over the lazy dog\n";
    VnByteData plain;
    for (int i = 0; i < 100; ++i)
        plain.append2(text.data(), text.size());

    VnByteData member;
    if (!gz.CompressMemory(plain, member)) {
        std::printf("%s\n", gz.lastErrorText());
        return 1;
    }
    std::printf("%lu bytes compress to a member of %lu bytes\n",
                static_cast<unsigned long>(plain.getSize()), static_cast<unsigned long>(member.getSize()));

    VnGzip reader;
    if (reader.ExamineMemory(member))
        std::printf("stored name \"%s\", comment \"%s\", time %s\n", reader.filename(), reader.comment(),
                    reader.lastModStr());

    // Two members one after the other decompress as one stream.
    VnByteData twice;
    twice.append2(member.getData(), member.getSize());
    twice.append2(member.getData(), member.getSize());
    VnByteData back;
    if (reader.UncompressMemory(twice, back))
        std::printf("two members give %lu bytes\n", static_cast<unsigned long>(back.getSize()));

    // A member whose CRC-32 no longer matches its data is refused.
    std::string bytes(reinterpret_cast<const char*>(member.getData()), member.getSize());
    bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0xFF);
    VnByteData damaged;
    damaged.append2(bytes.data(), bytes.size());
    VnByteData none;
    std::printf("damaged trailer: %s\n", reader.UncompressMemory(damaged, none) ? "accepted" : "refused");
    return 0;
}
