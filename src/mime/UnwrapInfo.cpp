/*
 * Sets up, empties and resets the record of an unwrapping run; flags and lists are reset
 * separately, so resetFlags leaves the collected certificates in place.
 */
#include "mime/UnwrapInfo.h"

UnwrapInfo::UnwrapInfo()
    : m_verifyOnly(false),
      m_foundSecurity(false),
      m_allSigsValid(true),
      m_allDecrypted(true),
      m_numSigned(0),
      m_numEncrypted(0),
      m_topSigned(false),
      m_numTopSigners(0),
      m_atTop(true)
{
    // clearLists relies on this ownership to delete the entries.
    m_signerCerts.m_ownsObjects = true;
    m_signingTimes.m_ownsObjects = true;
    m_decryptCerts.m_ownsObjects = true;
}

UnwrapInfo::~UnwrapInfo()
{
    clearLists();
}

void UnwrapInfo::clearLists()
{
    m_signerCerts.removeAllObjects();
    m_signingTimes.removeAllObjects();
    m_decryptCerts.removeAllObjects();
}

void UnwrapInfo::resetFlags()
{
    m_foundSecurity = false;
    // Both verdicts start true, so they say something only once m_foundSecurity is set.
    m_allSigsValid = true;
    m_allDecrypted = true;
    m_numSigned = 0;
    m_numEncrypted = 0;
    m_topSigned = false;
    m_numTopSigners = 0;
    m_atTop = true;
}
