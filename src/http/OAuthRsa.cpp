#include "http/OAuthRsa.h"

#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {

bool noRsaEngine(LogBase& log)
{
    log.LogError("RSA signing is not available in this build.");
    return false;
}

}  // namespace

bool OAuthRsa::signSha1Digest(const DataBuffer&, const DataBuffer&, DataBuffer& sig, LogBase& log)
{
    sig.clear();
    log.LogError("Failed to create the RSA signature for OAUTH.");
    return noRsaEngine(log);
}

bool OAuthRsa::signSha256Digest(const DataBuffer&, const DataBuffer&, DataBuffer& sig, LogBase& log)
{
    sig.clear();
    return noRsaEngine(log);
}
