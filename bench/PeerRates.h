// The peer's measured rate under a key, kept from its benchmark to the
// library's that follows, so the library's counter can give the ratio.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace benchpeer {

inline double& peerRate(const std::string& key)
{
    static std::vector<std::pair<std::string, double>> rates;
    for (auto& r : rates)
        if (r.first == key)
            return r.second;
    rates.emplace_back(key, 0.0);
    return rates.back().second;
}

}  // namespace benchpeer
