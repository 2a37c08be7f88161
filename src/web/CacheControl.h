// The HTTP disk-cache settings of one client: whether responses are looked up
// and stored, and how long a stored page counts as fresh. Every HttpControl
// embeds one beside its ClsCache.
#pragma once

class CacheControl {
public:
    CacheControl()
        : UpdateCache(true), FetchFromCache(true), IgnoreNoCache(false), IgnoreMustRevalidate(false),
          DefaultFreshPeriod(10080), FreshnessAlgorithm(1), LMFactor(25), MaxFreshPeriod(525600), MinFreshPeriod(30)
    {
    }
    virtual ~CacheControl() {}

    void CopyFrom(const CacheControl& other)
    {
        UpdateCache = other.UpdateCache;
        FetchFromCache = other.FetchFromCache;
        IgnoreNoCache = other.IgnoreNoCache;
        IgnoreMustRevalidate = other.IgnoreMustRevalidate;
        DefaultFreshPeriod = other.DefaultFreshPeriod;
        FreshnessAlgorithm = other.FreshnessAlgorithm;
        LMFactor = other.LMFactor;
        MaxFreshPeriod = other.MaxFreshPeriod;
        MinFreshPeriod = other.MinFreshPeriod;
    }

    bool UpdateCache;
    bool FetchFromCache;
    // False: responses whose headers forbid caching are not stored.
    bool IgnoreNoCache;
    bool IgnoreMustRevalidate;
    // Minutes a response without an expiry stays fresh (7 days).
    int DefaultFreshPeriod;
    // 1: Last-Modified age times LMFactor percent; otherwise DefaultFreshPeriod.
    int FreshnessAlgorithm;
    int LMFactor;
    // Freshness bounds in minutes.
    int MaxFreshPeriod;
    int MinFreshPeriod;
};
