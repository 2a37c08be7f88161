// Log lines kept until it is known where they go: which of a search's
// reasons explain a refusal is known only when the search ends.
#pragma once

#include <string>
#include <vector>

#include "frame/LogBase.h"

struct HeldLogLines {
    enum Kind { kError, kInfo, kData, kEnter, kLeave };
    struct Entry {
        Kind kind;
        bool timed;
        std::string name;
        std::string text;
    };
    std::vector<Entry> entries;

    // Writes the lines to another log, contexts included, in their order.
    void replay(LogBase& to) const;
    // The reason in one line: the first error.
    std::string firstError() const;
};

// A log that appends each line to a HeldLogLines instead of showing it.
class HeldLog : public LogBase {
public:
    // Verbosity follows like's, so a caller logs what it would log there.
    HeldLog(const LogBase& like, HeldLogLines& into);

    bool LogError(const char* message) override;
    bool LogInfo(const char* message) override;
    bool LogData(const char* name, const char* value) override;
    bool EnterContext(const char* name, bool timed) override;
    bool LeaveContext() override;

private:
    bool hold(HeldLogLines::Kind kind, bool timed, const char* name, const char* text);
    HeldLogLines& m_into;
};
