// The Cert class: a certificate loaded from PEM text, its names, serial
// number, validity and thumbprint, and the same certificate again from the
// DER it exports.
#include <cstdio>

#include "VnByteData.h"
#include "VnCert.h"

// The certificate in this literal is parsed into one object, its fields are printed, and its DER
// export is loaded into a second object, whose subject name shows that the binary form can be read
// on its own. A failed load or export ends the program with exit code 1. Adjacent literals are
// joined with nothing between them, so each line carries its own \n to keep the PEM line
// structure.
static const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB4TCCAYigAwIBAgIUR9c6mtIriQ+m7qqjmpRcF/S0Gb8wCgYIKoZIzj0EAwIw\n"
    "OjELMAkGA1UEBhMCVVMxFDASBgNVBAoMC0V4YW1wbGUgT3JnMRUwEwYDVQQDDAxl\n"
    "eGFtcGxlLnRlc3QwHhcNMjYxMjI4MjExMDU0WhcNNDYxMjIzMjExMDU0WjA6MQsw\n"
    "CQYDVQQGEwJVUzEUMBIGA1UECgwLRXhhbXBsZSBPcmcxFTATBgNVBAMMDGV4YW1w\n"
    "bGUudGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABKLtw9eELjN0R38ityBA\n"
    "BGtRAEi+MZJextuX0hzMXP18RTrE/yQsmwk6f9Sn0xuxpE7mQjjmCz3qqtlCBErH\n"
    "PlyjbDBqMB0GA1UdDgQWBBRQ05h77SJyBjgDjufgEzF0ArXyLzAfBgNVHSMEGDAW\n"
    "gBRQ05h77SJyBjgDjufgEzF0ArXyLzAPBgNVHRMBAf8EBTADAQH/MBcGA1UdEQQQ\n"
    "MA6CDGV4YW1wbGUudGVzdDAKBggqhkjOPQQDAgNHADBEAh9gZhsvZBU0jmm8JpU8\n"
    "yseDXPg1ZniX6dakygmNwrviAiEAh818lNlN7Aj8mDFrBlkkvlZOQsVzGn+vJBtd\n"
    "7W7/3o8=\n"
    "-----END CERTIFICATE-----\n";

int main()
{
    std::printf("Cert example: the fields of a self-signed certificate\n");

    VnCert cert;
    if (!cert.LoadPem(kPem)) {
        std::printf("LoadPem failed:\n%s\n", cert.lastErrorText());
        return 1;
    }
    std::printf("subject:    %s\n", cert.subjectDN());
    std::printf("issuer:     %s\n", cert.issuerDN());
    std::printf("serial:     %s\n", cert.serialNumber());
    std::printf("valid from: %s\n", cert.validFromStr());
    std::printf("valid to:   %s\n", cert.validToStr());
    // Whether it has expired depends on the date of the run, so this line of output can change
    // while the others stay the same.
    std::printf("self-signed: %s, expired: %s\n", cert.get_SelfSigned() ? "yes" : "no",
                cert.get_Expired() ? "yes" : "no");
    std::printf("SHA-1:      %s\n", cert.sha1Thumbprint());

    VnByteData der;
    VnCert again;
    // The order matters: the export fills der before LoadFromBinary reads it, and a failed export
    // skips the load.
    if (!cert.ExportCertDer(der) || !again.LoadFromBinary(der)) {
        std::printf("DER round trip failed:\n%s\n", again.lastErrorText());
        return 1;
    }
    // The PEM body has 648 base64 characters ending in one =, so the DER is 648 / 4 * 3 - 1 = 485
    // bytes.
    std::printf("from its DER: %s (%lu bytes)\n", again.subjectCN(), der.getSize());
    return 0;
}
