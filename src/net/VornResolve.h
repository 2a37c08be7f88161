// Raw resolver queries for the mail code: the mail exchangers of a domain
// (MX) and the TXT record of a DKIM selector, parsed from the reply.
#pragma once

class LogBase;
class ScoredStrings;
class StringBuffer;

class VornResolve {
public:
    VornResolve() {}
    virtual ~VornResolve() {}

    // The exchanger with the lowest preference (the first of equals); true
    // with an empty host when the domain has none.
    static bool bestMxLookup(const char* emailOrDomain, StringBuffer& host, LogBase& log, bool unused);
    // Every exchanger with its preference as score, in answer order.
    static bool mxLookup(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log, bool unused);
    // The TXT data of name, several records joined end to end.
    static bool dkimLookup(const char* name, StringBuffer& txt, LogBase& log, bool unused);
    static void logNsError(int herr, const char* domain, LogBase& log);
};

bool vn_dkimLookup(const char* name, StringBuffer& txt, LogBase& log, bool unused);
