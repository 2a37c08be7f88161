#include "pkcs/AlgorithmIdentifier.h"

#include "cert/Asn1.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"

namespace {

const char* const kRc2 = "1.2.840.113549.3.2";
const char* const kRc4 = "1.2.840.113549.3.4";

int rc2Version(int keyLength)
{
    if (keyLength == 40) return 160;
    if (keyLength == 56) return 52;
    if (keyLength == 64) return 120;
    return keyLength < 256 ? 58 : keyLength;
}

}  // namespace

AlgorithmIdentifier::AlgorithmIdentifier() : m_keyLength(0), m_pbeIterations(0) {}

AlgorithmIdentifier::~AlgorithmIdentifier() { m_iv.secureClear(); }

void AlgorithmIdentifier::clear()
{
    m_oid.clear();
    m_keyLength = 0;
    m_iv.clear();
    m_pbeSalt.clear();
    m_pbeIterations = 0;
}

bool AlgorithmIdentifier::generateEncryptAsn(DataBuffer& out, LogBase& log)
{
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newOid(m_oid.getString()))) {
        log.LogError("Invalid algorithm OID.");
        log.LogDataSb("oid", m_oid);
        return false;
    }
    Asn1* params = nullptr;
    if (m_oid.equals(kRc2)) {
        if (m_iv.getSize() != 8) {
            m_iv.clear();
            VornRand::randomBytes(8, m_iv);
        }
        params = Asn1::newSequence();
        if (params) {
            params->AppendPart(Asn1::newInteger(rc2Version(m_keyLength)));
            params->AppendPart(Asn1::newOctetString(m_iv.getData2(), m_iv.getSize()));
        }
    } else if (m_oid.equals(kRc4)) {
        params = Asn1::newNull();
    } else {
        params = Asn1::newOctetString(m_iv.getData2(), m_iv.getSize());
    }
    if (!seq->AppendPart(params)) return false;
    return seq->EncodeToDer(out, false, log);
}

bool AlgorithmIdentifier::loadAsn(const Asn1& node, LogBase& log)
{
    clear();
    const Asn1* oid = node.getAsnPart(0);
    if (!node.isSequence() || !oid || !oid->isOid() || !oid->GetOid(m_oid)) {
        log.LogError("Not an AlgorithmIdentifier.");
        return false;
    }
    const Asn1* params = node.getAsnPart(1);
    if (m_oid.equals(kRc2)) {
        m_keyLength = 32;
        const Asn1* iv = params;
        if (params && params->isSequence()) {
            const Asn1* first = params->getAsnPart(0);
            iv = params->getAsnPart(1);
            if (first && first->isInteger()) {
                switch (first->asnIntValue()) {
                case 160: m_keyLength = 40; break;
                case 120: m_keyLength = 64; break;
                case 58: m_keyLength = 128; break;
                case 52: m_keyLength = 56; break;
                default:
                    log.LogError("Unsupported RC2 parameter version.");
                    log.LogDataLong("rc2Version", (long)first->asnIntValue());
                    return false;
                }
            } else {
                iv = first;
            }
        }
        if (iv && iv->isOctetString()) iv->getAsnContent(m_iv);
        return true;
    }
    if (params && params->isOctetString()) params->getAsnContent(m_iv);
    return true;
}
