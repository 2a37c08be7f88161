// Detectors and parsers of the LIST output of mainframe and midrange
// servers: MVS, MVS z/OS (JES), AS/400, OpenVMS, Netware and NonStop.
//
// The listing fetch runs the detectors in its fixed order on the lines of
// a listing and hands the lines to the parser of the first that accepts.
// Detectors may trim and collapse the lines they examine in place, and the
// later detectors and the parser see those changes: the OpenVMS detector,
// which runs before every other one here, leaves every line it examines
// trimmed with its runs of white space collapsed. The parsers collapse
// each line again before splitting it, which then changes nothing.
//
// Entries follow the conventions of FtpListParser: one time stored in all
// three times, read as local time of this machine with the unknown-zone
// marker set, the current local time standing in for what a line does not
// give.
#pragma once

class ExtPtrArraySb;
class FtpDirEntries;
class LogBase;

class FtpMainframeParser {
public:
    // Data sets; a partitioned one (Dsorg PO or PO-E) is a directory.
    static bool isType_MVS(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromMvs(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_MVS_Z_OS(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromMvs_Z_OS(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    // Lines are told apart by where their object type (*FILE, *STMF, ...)
    // stands; the name is the rest of the line, blanks and all.
    static bool isType_as400(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromAs400(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_openVms(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromOpenVMS(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isType_netware(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromNetware(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);

    static bool isTypeNonStopTandem(ExtPtrArraySb& lines, LogBase& log);
    static void populateFromNonStopTandem(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);
};
