// Stand-alone reader of mboxrd mailbox files: messages follow lines that
// begin with "From ", and "From " lines inside a message are quoted with
// one or more '>'. Each message is handed, unquoted, to a processor. Line
// ends may be CR LF or LF alone (as mailbox writers on Unix make them).
#pragma once

class DataBuffer;
class LogBase;
class XString;

class MbxProcessor {
public:
    MbxProcessor() {}
    virtual ~MbxProcessor() {}
    // One message of the file; the base logs that it does nothing and
    // returns false.
    virtual bool processMime(XString& context, DataBuffer& mime, LogBase& log);
};

class VornMbx {
public:
    VornMbx() {}
    virtual ~VornMbx() {}

    // Calls the processor once per message, passing context unchanged. True
    // when the file could be sized and opened, whatever its messages held.
    static bool processMbxrdFile(XString& context, XString& mbxPath, MbxProcessor& processor, LogBase& log);
    // Removes the mboxrd quoting of one message in place: each '>' run
    // before "From " at a line start loses one '>'.
    static void untransformMbxrd(DataBuffer& mime);
};
