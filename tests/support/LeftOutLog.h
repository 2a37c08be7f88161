// How a walk's log says that it left an entry out: a remote name in its
// safe form as "remoteName" (a local path as "localPath"), the reason as
// "reason" on the next line.
#pragma once

#include <string>

namespace vorn_test {

// True when the log text holds the entry of that shown name with that
// reason.
inline bool loggedLeftOut(const std::string& log, const std::string& shown, const std::string& reason,
                          const std::string& key = "remoteName")
{
    const std::string at = key + ": " + shown + "\n";
    for (size_t p = log.find(at); p != std::string::npos; p = log.find(at, p + 1)) {
        size_t next = p + at.size();
        size_t end = log.find('\n', next);
        std::string line = log.substr(next, end == std::string::npos ? std::string::npos : end - next);
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.substr(first) == "reason: " + reason)
            return true;
    }
    return false;
}

}  // namespace vorn_test
