// The EDI and managed-transfer FTP listing detectors and parsers (EDI,
// Connect:Enterprise, GXS, CWAY, eGateway, U1) fed arbitrary listings. The
// first byte picks the dialect (vfuzz::runDialect). Every listing must
// parse without fault into entries that hold together.
#include <cstddef>
#include <cstdint>

#include "ftp/FtpEdiParser.h"
#include "ftp_listing_fuzz.h"

namespace {

const vfuzz::Dialect kDialects[6] = {
    {FtpEdiParser::isType_EDI, FtpEdiParser::populateFromEdi},
    {FtpEdiParser::isTypeConnectEnterprise, FtpEdiParser::populateFromConnectEnterprise},
    {FtpEdiParser::isType_gxs, FtpEdiParser::populateFromGxs},
    {FtpEdiParser::isType_cway, FtpEdiParser::populateFromCway},
    {FtpEdiParser::isType_eGateway, FtpEdiParser::populateFromEGateway},
    {FtpEdiParser::isType_u1, FtpEdiParser::populateFromU1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::runDialect(kDialects, data, size);
}
