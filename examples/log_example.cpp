// Building a log of one's own: contexts, values and binary data, read back
// as text and XML, the way every object's LastErrorText reads.
#include <cstdio>

#include "VnByteData.h"
#include "VnLog.h"
#include "VnString.h"

int main()
{
    std::printf("VnLog: an application's own log with contexts\n");
    VnLog log;
    log.Clear("Backup");
    log.LogInfo("Starting the nightly backup.");

    log.EnterContext("copyFiles");
    log.LogData("source", "/home/me/documents");
    log.LogInt("fileCount", 42);
    log.LogInt64("totalBytes", 5368709120LL);

    VnByteData header;
    header.appendStr("PK");
    header.appendShort(0x0403, true);
    log.LogDataHex("firstBytes", header);
    log.LogError("Could not open report.xlsx: permission denied.");
    log.LeaveContext();

    log.LogDataMax("note", "A very long message that is cut in the log.", 16);
    log.LogTimestamp("finishedUtc");

    // A lower-case getter returns a pointer into the object's ring of
    // results; the upper-case form fills a string the caller keeps.
    std::printf("LastErrorText:\n%s\n", log.lastErrorText());

    VnString xml;
    log.LastErrorXml(xml);
    std::printf("LastErrorXml:\n%s\n", xml.getUtf8());
    std::printf("LastMethodSuccess: %s\n", log.get_LastMethodSuccess() ? "true" : "false");
    return 0;
}
