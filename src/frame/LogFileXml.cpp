#include "frame/LogFileXml.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "io/VornFileTime.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

constexpr int64_t kFiveDays = 5LL * 24 * 3600;

// "year month dayOfWeek day hour minute second ms", each a decimal number.
bool parseTime(const char* text, VornSysTime& out)
{
    if (!text)
        return false;
    int v[8];
    if (std::sscanf(text, "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
        return false;
    for (int x : v) {
        if (x < 0 || x > 0xFFFF)
            return false;
    }
    out.clear();
    out.m_year = static_cast<uint16_t>(v[0]);
    out.m_month = static_cast<uint16_t>(v[1]);
    out.m_dayOfWeek = static_cast<uint16_t>(v[2]);
    out.m_day = static_cast<uint16_t>(v[3]);
    out.m_hour = static_cast<uint16_t>(v[4]);
    out.m_minute = static_cast<uint16_t>(v[5]);
    out.m_second = static_cast<uint16_t>(v[6]);
    out.m_milliseconds = static_cast<uint16_t>(v[7]);
    out.m_isLocal = false;
    return true;
}

// Orders two times by year, month, day, hour and minute.
int compareToMinute(const VornSysTime& a, const VornSysTime& b)
{
    const uint16_t ka[] = {a.m_year, a.m_month, a.m_day, a.m_hour, a.m_minute};
    const uint16_t kb[] = {b.m_year, b.m_month, b.m_day, b.m_hour, b.m_minute};
    for (int i = 0; i < 5; ++i) {
        if (ka[i] != kb[i])
            return ka[i] < kb[i] ? -1 : 1;
    }
    return 0;
}

void freeDocument(TreeNode* root)
{
    if (!root)
        return;
    TreeInfo* doc = root->m_treeInfo;
    if (doc)
        delete doc;
    else
        delete root;
}

}  // namespace

LogFileRecord::LogFileRecord()
{
    VornFileTime now;
    now.getCurrentGmt();
    now.toSystemTime_gmt(m_created);
    now.m_seconds += kFiveDays;
    now.toSystemTime_gmt(m_expires);
}

LogFileRecord::~LogFileRecord() {}

LogFileXml::LogFileXml() { m_records.m_ownsObjects = true; }

LogFileXml::~LogFileXml() {}

bool LogFileXml::appendRecord(const char* type, const char* data)
{
    LogFileRecord* r = new (std::nothrow) LogFileRecord();
    if (!r)
        return false;
    if (!r->m_type.setString(type ? type : "") || !r->m_data.setString(data ? data : "") ||
        !m_records.appendObject(r)) {
        delete r;
        return false;
    }
    return true;
}

LogFileRecord* LogFileXml::getRecord(int index) { return static_cast<LogFileRecord*>(m_records.elementAt(index)); }

void LogFileXml::clear() { m_records.removeAllObjects(); }

void LogFileXml::prune()
{
    VornSysTime now;
    now.getCurrentGmt();
    for (int i = m_records.getSize() - 1; i >= 0; --i) {
        LogFileRecord* r = getRecord(i);
        if (r && compareToMinute(r->m_expires, now) < 0)
            VornObject::deleteObject(m_records.removeAt(i));
    }
}

bool LogFileXml::appendLogFile(const char* path)
{
    TreeNode* root = TreeNode::customParseFile(path, nullptr, true, false, false);
    if (!root)
        return false;
    const char* tag = root->getTag();
    if (!tag || std::strcmp(tag, "log") != 0) {
        freeDocument(root);
        return false;
    }
    for (TreeNode* rec = root->getFirstChild(); rec; rec = rec->getNextSibling()) {
        VornSysTime created;
        VornSysTime expires;
        bool haveCreated = false;
        bool haveExpires = false;
        const char* type = nullptr;
        const char* data = nullptr;
        for (TreeNode* f = rec->getFirstChild(); f; f = f->getNextSibling()) {
            const char* name = f->getTag();
            const char* content = f->getContent();
            if (!name || !content)
                continue;
            if (std::strcmp(name, "dt") == 0)
                haveCreated = parseTime(content, created);
            else if (std::strcmp(name, "exp") == 0)
                haveExpires = parseTime(content, expires);
            else if (std::strcmp(name, "typ") == 0)
                type = content;
            else if (std::strcmp(name, "d") == 0)
                data = content;
        }
        if (!haveCreated || !haveExpires || !type || !data)
            continue;
        LogFileRecord* r = new (std::nothrow) LogFileRecord();
        if (!r)
            break;
        r->m_created.copyFrom(created);
        r->m_expires.copyFrom(expires);
        if (!r->m_type.setString(type) || !r->m_data.setString(data) || !m_records.appendObject(r)) {
            delete r;
            break;
        }
    }
    freeDocument(root);
    return true;
}
