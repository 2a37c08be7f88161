// Detectors and parsers of the LIST output of EDI networks and managed
// file-transfer servers, which list mailboxes, batches and messages: EDI,
// Connect:Enterprise, GXS, CWAY, eGateway ("Enterprise Gateway") and U1.
//
// They run after the mainframe detectors (FtpMainframeParser), on lines
// those have trimmed and collapsed in place, and follow the same entry
// conventions.
#pragma once

class ExtPtrArraySb;
class FtpDirEntries;
class LogBase;

class FtpEdiParser {
public:
    static bool isType_EDI(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromEdi(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isTypeConnectEnterprise(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromConnectEnterprise(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_gxs(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromGxs(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_cway(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromCway(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_eGateway(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromEGateway(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_u1(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromU1(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);
};
