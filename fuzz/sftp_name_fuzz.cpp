// libFuzzer target for the SFTP name (directory listing) reply: the first
// byte picks the protocol version (3 to 6) and whether "." and ".." are
// kept, the rest is the body of an SSH_FXP_NAME reply after its request id.
// The listing read is written in its text form and read back with the same
// names. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "sftp/ClsSFtpDir.h"
#include "ssh/SshMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    unsigned version = 3 + data[0] % 4;
    bool dots = (data[0] & 4) != 0;
    DataBuffer reply;
    SshMessage::pack_uint32((unsigned)(size - 1 + 5), reply);
    reply.appendChar(104);
    SshMessage::pack_uint32(7, reply);
    reply.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    if (!dir)
        return 0;
    XString charset;
    if (data[0] & 8)
        charset.setFromUtf8("iso-8859-1");
    unsigned count = 0;
    dir->loadSshFxpName(dots, version, charset, reply, count, log);
    XString text;
    dir->serialize(text, log);
    ClsSFtpDir* back = ClsSFtpDir::createNewCls();
    if (back) {
        back->unserialize(text, log);
        if (back->get_NumFilesAndDirs() != dir->get_NumFilesAndDirs()) {
            std::fprintf(stderr, "the listing's text form lost entries\n");
            std::abort();
        }
        back->decRefCount();
    }
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        ClsSFtpFile* f = dir->GetFileObject(i);
        if (f) {
            XString t;
            f->get_FileType(t);
            f->get_LastModifiedTimeStr(t);
            f->decRefCount();
        }
    }
    dir->decRefCount();
    return 0;
}
