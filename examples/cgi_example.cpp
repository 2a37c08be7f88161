// A CGI program: reads the request the web server hands it (a GET query
// string, a form POST or a multipart upload) and answers with a text page
// listing the parameters and uploaded files. Bodies over 1 MiB are refused.
#include <cstdio>

#include "VnCgi.h"

int main()
{
    VnCgi cgi;
    cgi.put_SizeLimitKB(1024);
    std::printf("Content-Type: text/plain\r\n\r\n");
    std::printf("Cgi example: the request as read\n");
    if (!cgi.ReadRequest() && !cgi.IsHead()) {
        std::printf("could not read the request:\n%s\n", cgi.lastErrorText());
        return 0;
    }
    std::printf("method: %s\n", cgi.IsGet() ? "GET" : cgi.IsPost() ? "POST" : "HEAD");
    for (int i = 0; i < cgi.get_NumParams(); ++i)
        std::printf("param %s = %s\n", cgi.getParamName(i), cgi.getParamValue(i));
    for (int i = 0; i < cgi.get_NumUploadFiles(); ++i)
        std::printf("file %s, %lu bytes\n", cgi.getUploadFilename(i), cgi.GetUploadSize(i));
    return 0;
}
