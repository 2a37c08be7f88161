#pragma once

#include "VnExport.h"

/// Process-wide settings of the library, for C++ callers only. The values are
/// plain memory without locks: set them before work starts on several
/// threads. Objects copy the defaults they use when they are constructed.
class VORN_EXPORT VnSettings {
public:
    /// Nothing to release: every member is static.
    virtual ~VnSettings();

    // ---- defaults read by other parts of the library ----
    ///@{
    /// SO_SNDBUF and SO_RCVBUF sizes new connection objects start with.
    static int m_socketSendBufSize;
    static int m_socketRecvBufSize;
    ///@}
    /// The NTLM version internal NTLM users ask for (Global's DefaultNtlmVersion).
    static int m_defaultNtlmVersion;
    /// Whether root certificates of the system store count as trusted.
    static bool m_trustSystemCaRoots;
    /// Global's DefaultUtf8; nothing else reads it.
    static bool m_utf8Default;
    ///@{
    /// Copied into the detail flags of every new log.
    static bool m_verboseSsl;
    static bool m_verboseMime;
    ///@}

    // ---- the process code pages ----
    ///@{
    /// The process ANSI code page (by default taken once from LANG, e.g.
    /// 65001 for a UTF-8 locale); setting it wins over LANG.
    static int getAnsiCodePage();
    static void setAnsiCodePage(int codePage);
    ///@}
    ///@{
    /// The process OEM code page; 65001 until set.
    static int getOemCodePage();
    static void setOemCodePage(int codePage);
    ///@}

    /// Seeds the random source on the calling thread before worker threads
    /// draw from it.
    static void initializeMultithreaded();

    /// Frees every process-wide table and stops the task thread pool. For the
    /// end of the process, while no other thread uses the library: the pool,
    /// the random source, the DNS cache, the trusted-root lists and the disk
    /// cache's file table refuse work afterwards; the charset, CRC and
    /// inflate tables are built again on next use.
    static void cleanupMemory();

    /// Always true: there is no heap check on this platform.
    static bool validateHeap();
};
