// The same bytes in the library's binary-to-text encodings, and back.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

// Encodes one byte sequence under each name in the list, decodes the result under the same name
// and compares it with the input. An encoding that fails is reported and skipped, and the loop
// goes on.
int main()
{
    const char* text = "Hello, w\xC3\xB6rld! 1+1=2 & path/to?x=y";
    DataBuffer bytes;
    bytes.append(text, static_cast<unsigned>(std::strlen(text)));
    std::printf("input: %s\n", text);

    for (const char* name : {"base64", "base64url", "base32", "base58", "hex", "qp", "url"}) {
        StringBuffer encoded;
        if (!bytes.encodeDB(name, encoded)) {
            std::printf("%-10s (failed)\n", name);
            continue;
        }
        DataBuffer decoded;
        decoded.appendEncoded(encoded.getString(), name);
        // Sizes are compared first, so memcmp never reads past the end of a shorter decoded
        // buffer.
        bool same = decoded.getSize() == bytes.getSize() &&
                    std::memcmp(decoded.getData2(), bytes.getData2(), bytes.getSize()) == 0;
        std::printf("%-10s %s%s\n", name, encoded.getString(), same ? "" : "   (round trip differs)");
    }
    return 0;
}
