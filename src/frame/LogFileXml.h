// A list of typed, expiring records read from an XML file of the form
// <log><r><dt>..</dt><exp>..</exp><typ>..</typ><d>..</d></r>...</log>.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "io/VornSysTime.h"

class LogFileRecord : public VornObject {
public:
    // Created now (UTC), expiring five days from now.
    LogFileRecord();
    ~LogFileRecord() override;

    VornSysTime m_created;
    VornSysTime m_expires;
    StringBuffer m_type;
    StringBuffer m_data;
};

class LogFileXml {
public:
    LogFileXml();
    virtual ~LogFileXml();

    LogFileXml(const LogFileXml&) = delete;
    LogFileXml& operator=(const LogFileXml&) = delete;

    bool appendRecord(const char* type, const char* data);
    // Null when out of range.
    LogFileRecord* getRecord(int index);
    int get_NumRecords() const { return m_records.getSize(); }
    void clear();
    // Drops records that expired before the current minute (UTC).
    void prune();
    // False unless the file parses and its root element is "log". Records
    // missing any of their four fields are skipped.
    bool appendLogFile(const char* path);
    void sort() {}
    bool saveLogFile(const char*) { return true; }

    // Owns its records.
    ExtPtrArray m_records;
};
