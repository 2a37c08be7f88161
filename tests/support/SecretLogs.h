// The check of the tests that no secret reaches a log: a log holds none of
// the secrets, neither as they are nor in base64, and each masked form that
// still tells a reader what was sent ("Authorization: Basic ***").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncodedWords.h"

namespace vorntest {

// A log by what it is (LastErrorText, the debug log file, a session log).
struct NamedLog {
    std::string name;
    std::string text;
};

inline void expectNoSecret(const NamedLog& log, const std::vector<std::string>& secrets)
{
    for (const std::string& s : secrets) {
        EXPECT_EQ(log.text.find(s), std::string::npos) << log.name << " holds \"" << s << "\"\n" << log.text;
        std::string b64 = base64Line(s);
        EXPECT_EQ(log.text.find(b64), std::string::npos)
            << log.name << " holds the base64 of \"" << s << "\"\n" << log.text;
    }
}

inline void expectShown(const NamedLog& log, const std::vector<std::string>& shown)
{
    for (const std::string& m : shown)
        EXPECT_NE(log.text.find(m), std::string::npos) << log.name << " lacks \"" << m << "\"\n" << log.text;
}

}  // namespace vorntest
