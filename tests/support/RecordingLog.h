// A log that keeps every entry for assertions.
//
// Each entry becomes one line: "E:<message>" (LogError), "I:<message>"
// (LogInfo), "D:<name>=<value>" (LogData), "C:<name>" (EnterContext) and "L"
// (LeaveContext). The same entries are also kept as one text (each line ended
// by '\n'), and errors and data items separately. Null arguments record as
// empty strings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/LogBase.h"

class RecordingLog : public LogBase {
public:
    std::vector<std::string> lines;
    std::vector<std::string>& entries = lines;
    std::string text;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> data;

    bool LogError(const char* m) override
    {
        errors.push_back(str(m));
        return add("E:" + str(m));
    }
    bool LogInfo(const char* m) override { return add("I:" + str(m)); }
    bool LogData(const char* n, const char* v) override
    {
        data.emplace_back(str(n), str(v));
        return add("D:" + str(n) + "=" + str(v));
    }
    bool EnterContext(const char* n, bool) override { return add("C:" + str(n)); }
    bool LeaveContext() override { return add("L"); }

    // Forgets everything recorded so far.
    void clear()
    {
        lines.clear();
        text.clear();
        errors.clear();
        data.clear();
    }

    // True when some line is exactly `line`.
    bool has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // True when some line starts with `prefix`.
    bool hasPrefix(const std::string& prefix) const
    {
        for (const auto& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    // True when `part` occurs anywhere in the text (may span lines).
    bool contains(const std::string& part) const { return text.find(part) != std::string::npos; }
    // Value of the first data item named `name`, or "<none>".
    std::string value(const std::string& name) const
    {
        for (const auto& d : data)
            if (d.first == name)
                return d.second;
        return "<none>";
    }
    // The most recent line, or "" when nothing was recorded.
    std::string last() const { return lines.empty() ? std::string() : lines.back(); }

private:
    static std::string str(const char* p) { return p ? p : ""; }
    bool add(const std::string& l)
    {
        lines.push_back(l);
        text += l;
        text += '\n';
        return true;
    }
};
