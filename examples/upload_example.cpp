// Builds a multipart/form-data upload of two fields and a file and prints
// the request it would send (UploadToMemory needs no server). With a host
// argument it uploads for real: upload_example HOST PORT PATH.
#include <cstdio>
#include <cstdlib>

#include "VnByteData.h"
#include "VnUpload.h"

int main(int argc, char** argv)
{
    std::printf("Upload example: a multipart form with a file\n");
    const char* path = "upload_example.txt";
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs("file contents\n", f);
        std::fclose(f);
    }
    VnUpload up;
    up.put_Hostname(argc > 1 ? argv[1] : "www.example.com");
    up.put_Port(argc > 2 ? std::atoi(argv[2]) : 80);
    up.put_Path(argc > 3 ? argv[3] : "/upload");
    up.AddParam("user", "ann");
    up.AddParam("comment", "first upload");
    up.AddFileReference("attachment", path);
    if (argc > 1) {
        bool ok = up.BlockingUpload();
        std::printf("status %d, %lu of %lu bytes sent, %s\n", up.get_ResponseStatus(), up.get_NumBytesSent(),
                    up.get_TotalUploadSize(), ok ? "ok" : up.lastErrorText());
    } else {
        VnByteData request;
        if (up.UploadToMemory(request))
            std::fwrite(request.getData(), 1, request.getSize(), stdout);
    }
    std::remove(path);
    return 0;
}
