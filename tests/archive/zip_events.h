// A progress sink for the ZIP tests: records every event it receives as a
// line ("ToBeZipped a.txt", "UnzipBegin", "info fileUnzipped=a.txt") and
// answers skip or abort for the names it is told to.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "frame/ProgressEvent.h"

namespace ziptest {

class ZipEvents : public ProgressEvent {
public:
    std::vector<std::string> lines;
    // Names (paths) to skip or exclude, and to abort after.
    std::set<std::string> skip;
    std::set<std::string> abortOn;
    bool skipAll = false;

    // PercentDone values, in the order they came.
    std::vector<int> percents;
    void pevPercentDone(int pct, bool& abort) override
    {
        percents.push_back(pct);
        abort = false;
    }
    void pevProgressInfo(const char* name, const char* value) override
    {
        lines.push_back(std::string("info ") + name + "=" + value);
    }
    void pevZipToBeAdded(const char* path, long long, bool& exclude) override
    {
        add("ToBeAdded", path);
        exclude = skipAll || skip.count(path);
    }
    void pevZipDirToBeAdded(const char* path, bool& exclude) override
    {
        add("DirToBeAdded", path);
        exclude = skipAll || skip.count(path);
    }
    void pevZipFileAdded(const char* path, long long, bool& abort) override
    {
        add("FileAdded", path);
        abort = abortOn.count(path) != 0;
    }
    void pevToBeZipped(const char* path, long long, bool& skipIt) override
    {
        add("ToBeZipped", path);
        skipIt = skipAll || skip.count(path);
    }
    void pevFileZipped(const char* path, long long, long long, bool& abort) override
    {
        add("FileZipped", path);
        abort = abortOn.count(path) != 0;
    }
    void pevToBeUnzipped(const char* path, long long, long long, bool, bool& skipIt) override
    {
        add("ToBeUnzipped", path);
        skipIt = skipAll || skip.count(path);
    }
    void pevSkippedForUnzip(const char* path, long long, long long, bool) override { add("SkippedForUnzip", path); }
    void pevFileUnzipped(const char* path, long long, long long, bool, bool& abort) override
    {
        add("FileUnzipped", path);
        abort = abortOn.count(path) != 0;
    }
    void pevZipAddFilesBegin() override { lines.push_back("AddFilesBegin"); }
    void pevZipAddFilesEnd() override { lines.push_back("AddFilesEnd"); }
    void pevWriteZipBegin() override { lines.push_back("WriteZipBegin"); }
    void pevWriteZipEnd() override { lines.push_back("WriteZipEnd"); }
    void pevUnzipBegin() override { lines.push_back("UnzipBegin"); }
    void pevUnzipEnd() override { lines.push_back("UnzipEnd"); }

    // How many lines begin with the prefix.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }
    bool has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }

private:
    void add(const char* ev, const char* path) { lines.push_back(std::string(ev) + " " + path); }
};

}  // namespace ziptest
