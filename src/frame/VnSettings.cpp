#include "VnSettings.h"

#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "compress/InflateState.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "crypto/VornRand.h"
#include "encoding/EncodingConvert.h"
#include "frame/vnThreadPool.h"
#include "net/DnsCache.h"
#include "web/ClsCache.h"

int VnSettings::m_socketSendBufSize = 262144;
int VnSettings::m_socketRecvBufSize = 4194304;
int VnSettings::m_defaultNtlmVersion = 2;
bool VnSettings::m_trustSystemCaRoots = true;
bool VnSettings::m_utf8Default = false;
bool VnSettings::m_verboseSsl = false;
bool VnSettings::m_verboseMime = false;

VnSettings::~VnSettings() {}

int VnSettings::getAnsiCodePage() { return static_cast<int>(Psdk::getAnsiCodePage()); }

void VnSettings::setAnsiCodePage(int codePage) { Psdk::setAnsiCodePage(static_cast<unsigned>(codePage)); }

int VnSettings::getOemCodePage() { return static_cast<int>(Psdk::getOemCodePage()); }

void VnSettings::setOemCodePage(int codePage) { Psdk::setOemCodePage(static_cast<unsigned>(codePage)); }

void VnSettings::initializeMultithreaded()
{
    DataBuffer discard;
    VornRand::randomBytes(10, discard);
}

void VnSettings::cleanupMemory()
{
    // The pool goes first: once its workers have stopped, no task can be
    // using the tables freed below.
    _vnThreadPool::cleanupMemory();
    ClsCache::cleanupMemory();
    DnsCache::cleanupMemory();
    TrustedRoots::cleanupMemory();
    SysTrustedRoots::cleanupMemory();
    {
        EncodingConvert conv;
        conv.cleanupMemory();
    }
    InflateState::deallocateFixedTables();
    ZipCRC::cleanupMemory();
    VornRand::cleanupMemory();
}

bool VnSettings::validateHeap() { return true; }
