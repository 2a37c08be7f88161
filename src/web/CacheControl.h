// The HTTP disk-cache settings of one client: whether responses are looked up
// and stored, and how long a stored page counts as fresh.
#pragma once

class CacheControl {
public:
    CacheControl()
        : UpdateCache(true), FetchFromCache(true), IgnoreNoCache(false), IgnoreMustRevalidate(false),
          DefaultFreshPeriod(10080), FreshnessAlgorithm(1), LMFactor(25), MaxFreshPeriod(525600), MinFreshPeriod(30)
    {
    }
    virtual ~CacheControl() {}

    bool UpdateCache;
    bool FetchFromCache;
    bool IgnoreNoCache;
    bool IgnoreMustRevalidate;
    // Minutes.
    int DefaultFreshPeriod;
    // 1: Last-Modified age times LMFactor percent; otherwise DefaultFreshPeriod.
    int FreshnessAlgorithm;
    int LMFactor;
    int MaxFreshPeriod;
    int MinFreshPeriod;
};
