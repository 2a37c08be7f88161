// The shared body of the two process-wide root lists: certificates held in
// an array of holders, indexed by subject DN text (the index maps a DN to
// a non-owning array of the holders with that subject). The callers hold
// their own lock around every call.
#pragma once

#include <vector>

class Certificate;
class CertificateHolder;
class DataBuffer;
class ExtPtrArray;
class HashMap;
class LogBase;
class StringBuffer;

class CertRootIndex {
public:
    // Adds the certificate (one reference taken) unless one with the same
    // DER is held already; false when memory fails.
    static bool addCert(ExtPtrArray& roots, HashMap& index, Certificate* cert, LogBase& log);
    // The same; held receives the entry of that DER (the new one or the
    // one held before), null when memory fails.
    static bool addCert2(ExtPtrArray& roots, HashMap& index, Certificate* cert, CertificateHolder** held,
                         LogBase& log);
    // The held certificate with this subject DN whose DER equals der (any
    // of them when der is null); one reference for the caller, null when
    // there is none.
    static Certificate* find(HashMap& index, const StringBuffer& dn, const DataBuffer* der);
    // The entries with this subject DN, in the order they were added
    // (borrowed: valid while the caller holds its lock).
    static void findAll(HashMap& index, const StringBuffer& dn, std::vector<CertificateHolder*>& out);
    // Their certificates, each with one reference for the caller.
    static void findAllCerts(HashMap& index, const StringBuffer& dn, std::vector<Certificate*>& out);
    // Adds every "BEGIN CERTIFICATE" block of a PEM file; returns the number added.
    static int addPemFile(ExtPtrArray& roots, HashMap& index, const char* path, LogBase& log);
    static void clear(ExtPtrArray& roots, HashMap& index);
};
