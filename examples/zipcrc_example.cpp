// CRC-32 as ZIP computes it: of bytes at once, of the same bytes in pieces,
// of a file, and as hexadecimal text.
#include <cstdio>
#include <cstring>

#include "VnByteData.h"
#include "VnZipCrc.h"

int main()
{
    std::printf("ZipCrc: the CRC-32 of bytes, of a stream of pieces and of a file\n");

    VnZipCrc crc;
    VnByteData nine;
    nine.append2("123456789", 9);
    const unsigned long whole = crc.CalculateCrc(nine);
    std::printf("CRC-32 of \"123456789\": %s\n", crc.toHex(static_cast<int>(whole)));

    crc.BeginStream();
    const char* pieces[] = {"1234", "5", "6789"};
    for (const char* p : pieces) {
        VnByteData b;
        b.append2(p, std::strlen(p));
        crc.MoreData(b);
    }
    std::printf("the same in three pieces: %s\n", crc.toHex(static_cast<int>(crc.EndStream())));

    FILE* f = std::fopen("zipcrc_example.dat", "wb");
    if (!f)
        return 1;
    std::fwrite("123456789", 1, 9, f);
    std::fclose(f);
    std::printf("of a file holding them: %s\n", crc.toHex(static_cast<int>(crc.FileCrc("zipcrc_example.dat"))));
    std::remove("zipcrc_example.dat");
    return whole == 0xCBF43926ul ? 0 : 1;
}
