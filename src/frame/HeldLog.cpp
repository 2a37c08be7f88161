/*
 * Turns log calls into stored entries and later plays them back into another log. The overrides
 * all go through hold, which appends one entry to a HeldLogLines that the caller owns and must
 * keep alive; replay maps each entry back to the call that made it.
 */
#include "frame/HeldLog.h"

void HeldLogLines::replay(LogBase& to) const
{
    for (const Entry& e : entries) {
        switch (e.kind) {
        case kError: to.LogError(e.text.c_str()); break;
        case kInfo: to.LogInfo(e.text.c_str()); break;
        case kData: to.LogData(e.name.c_str(), e.text.c_str()); break;
        case kEnter: to.EnterContext(e.name.c_str(), e.timed); break;
        case kLeave: to.LeaveContext(); break;
        }
    }
}

std::string HeldLogLines::firstError() const
{
    for (const Entry& e : entries)
        if (e.kind == kError)
            return e.text;
    // An empty result means that no error was held, or that the first one had empty text.
    return std::string();
}

HeldLog::HeldLog(const LogBase& like, HeldLogLines& into) : m_into(into)
{
    m_verbose = like.m_verbose;
    m_verboseTls = like.m_verboseTls;
}

bool HeldLog::LogError(const char* message) { return hold(HeldLogLines::kError, false, nullptr, message); }
bool HeldLog::LogInfo(const char* message) { return hold(HeldLogLines::kInfo, false, nullptr, message); }
bool HeldLog::LogData(const char* name, const char* value) { return hold(HeldLogLines::kData, false, name, value); }
bool HeldLog::EnterContext(const char* name, bool timed) { return hold(HeldLogLines::kEnter, timed, name, nullptr); }
bool HeldLog::LeaveContext() { return hold(HeldLogLines::kLeave, false, nullptr, nullptr); }

bool HeldLog::hold(HeldLogLines::Kind kind, bool timed, const char* name, const char* text)
{
    // The strings are copied, so the caller's buffers may be gone by replay. Null becomes ""
    // because a std::string must not be built from a null pointer.
    m_into.entries.push_back({kind, timed, name ? name : "", text ? text : ""});
    return true;
}
