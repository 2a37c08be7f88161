#include "frame/vnThreadPoolLogFile.h"

#include <cstdio>

#include "core/StringBuffer.h"
#include "frame/vnThreadPool.h"

namespace {

// The file is opened and closed for every line, so a line is on disk even if
// the process ends right after it.
void appendLine(int threadNum, const char* text)
{
    StringBuffer path;
    if (!_vnThreadPool::copyThreadPoolLogPath(path))
        return;
    StringBuffer line;
    if (threadNum == 0) {
        line.append("ThreadPool: ");
    } else {
        line.append("Thread ");
        line.append(threadNum);
        line.append(": ");
    }
    line.append(text ? text : "");
    line.appendChar('\n');
    FILE* f = std::fopen(path.getString(), "a");
    if (!f)
        return;
    std::fwrite(line.getString(), 1, line.getSize(), f);
    std::fclose(f);
}

}  // namespace

void _vnThreadPoolLogFile::logString(int threadNum, const char* text)
{
    CritSecExitor lock(this);
    appendLine(threadNum, text);
}

void _vnThreadPoolLogFile::logDataStr(int threadNum, const char* name, const char* value)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    sb.append(name ? name : "");
    sb.append(": ");
    sb.append(value ? value : "");
    appendLine(threadNum, sb.getString());
}

void _vnThreadPoolLogFile::logDataInt(int threadNum, const char* name, int value)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    sb.append(name ? name : "");
    sb.append(": ");
    sb.append(value);
    appendLine(threadNum, sb.getString());
}

bool _vnThreadPoolLogFile::LogError(const char* message)
{
    logDataStr(0, "Error", message);
    return true;
}

bool _vnThreadPoolLogFile::LogInfo(const char* message)
{
    logDataStr(0, "Info", message);
    return true;
}

bool _vnThreadPoolLogFile::LogXml(const char* xml)
{
    logDataStr(0, "Xml", xml);
    return true;
}

bool _vnThreadPoolLogFile::LogData(const char* name, const char* value)
{
    logDataStr(0, name, value);
    return true;
}
