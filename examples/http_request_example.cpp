// Building HTTP requests without sending them: a form post, a multipart
// upload of a string and some bytes, and a request taken from a URL; each
// printed as it would go on the wire.
#include <cstdio>

#include "VnByteData.h"
#include "VnHttpRequest.h"

int main()
{
    std::printf("HttpRequest example: requests built and printed, not sent\n");

    VnHttpRequest form;
    form.UsePost();
    form.put_Path("/login");
    form.AddParam("user", "alice");
    form.AddParam("note", "a & b = c");
    form.AddHeader("X-Example", "form");
    std::printf("--- a form post ---\n%s\n", form.generateRequestText());

    VnHttpRequest upload;
    upload.UseUpload();
    upload.put_Path("/upload");
    upload.put_Boundary("------example-boundary");
    upload.AddParam("title", "holiday notes");
    upload.AddStringForUpload("notes", "notes.txt", "day one: sea\r\nday two: hills\r\n", "utf-8");
    VnByteData bytes;
    bytes.append2("\x01\x02\x03", 3);
    upload.AddBytesForUpload2("blob", "blob.bin", bytes, "application/octet-stream");
    std::printf("--- a multipart upload ---\n%s\n", upload.generateRequestText());

    VnHttpRequest fromUrl;
    fromUrl.SetFromUrl("http://www.example.com/search?q=vorn+http&page=2");
    std::printf("--- from a URL: path %s, %d parameters ---\n", fromUrl.path(), fromUrl.get_NumParams());
    for (int i = 0; i < fromUrl.get_NumParams(); ++i)
        std::printf("  %s = %s\n", fromUrl.getParamName(i), fromUrl.getParamValue(i));
    std::printf("%s\n", fromUrl.generateRequestText());
    return 0;
}
