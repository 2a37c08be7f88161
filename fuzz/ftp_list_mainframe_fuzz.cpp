// The mainframe and midrange FTP listing detectors and parsers (MVS, MVS
// z/OS, AS/400, OpenVMS, Netware, NonStop) fed arbitrary listings. The
// first byte picks the dialect (vfuzz::runDialect). Every listing must
// parse without fault into entries that hold together.
#include <cstddef>
#include <cstdint>

#include "ftp/FtpMainframeParser.h"
#include "ftp_listing_fuzz.h"

namespace {

const vfuzz::Dialect kDialects[6] = {
    {FtpMainframeParser::isType_MVS, FtpMainframeParser::populateFromMvs},
    {FtpMainframeParser::isType_MVS_Z_OS, FtpMainframeParser::populateFromMvs_Z_OS},
    {FtpMainframeParser::isType_as400, FtpMainframeParser::populateFromAs400},
    {FtpMainframeParser::isType_openVms, FtpMainframeParser::populateFromOpenVMS},
    {FtpMainframeParser::isType_netware, FtpMainframeParser::populateFromNetware},
    {FtpMainframeParser::isTypeNonStopTandem, FtpMainframeParser::populateFromNonStopTandem},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::runDialect(kDialects, data, size);
}
