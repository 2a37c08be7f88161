// Copying a public face: a copy would have no implementation object and fail
// every call, so no face offers one and passing one by value does not
// compile. VnString and VnByteData are values and copy their text and bytes.
#include <gtest/gtest.h>

#include <type_traits>

#include "FaceWithoutImpl.h"
#include "VnAtom.h"
#include "VnAtomW.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnBinData.h"
#include "VnBinDataW.h"
#include "VnBounce.h"
#include "VnBounceW.h"
#include "VnByteData.h"
#include "VnBz2.h"
#include "VnBz2W.h"
#include "VnCache.h"
#include "VnCacheW.h"
#include "VnCert.h"
#include "VnCertChain.h"
#include "VnCertChainW.h"
#include "VnCertW.h"
#include "VnCgi.h"
#include "VnCgiW.h"
#include "VnCharset.h"
#include "VnCharsetW.h"
#include "VnCompression.h"
#include "VnCompressionW.h"
#include "VnCrypt2.h"
#include "VnCrypt2W.h"
#include "VnCsv.h"
#include "VnCsvW.h"
#include "VnDateTime.h"
#include "VnDateTimeW.h"
#include "VnDh.h"
#include "VnDhW.h"
#include "VnDirTree.h"
#include "VnDirTreeW.h"
#include "VnDkim.h"
#include "VnDkimW.h"
#include "VnDsa.h"
#include "VnDsaW.h"
#include "VnDtObj.h"
#include "VnDtObjW.h"
#include "VnEcc.h"
#include "VnEccW.h"
#include "VnEmail.h"
#include "VnEmailBundle.h"
#include "VnEmailBundleW.h"
#include "VnEmailW.h"
#include "VnFileAccess.h"
#include "VnFileAccessW.h"
#include "VnFtp2.h"
#include "VnFtp2Progress.h"
#include "VnFtp2ProgressW.h"
#include "VnFtp2W.h"
#include "VnGlobal.h"
#include "VnGlobalW.h"
#include "VnGzip.h"
#include "VnGzipW.h"
#include "VnHashtable.h"
#include "VnHashtableW.h"
#include "VnHtmlToText.h"
#include "VnHtmlToTextW.h"
#include "VnHtmlToXml.h"
#include "VnHtmlToXmlW.h"
#include "VnHttp.h"
#include "VnHttpProgress.h"
#include "VnHttpProgressW.h"
#include "VnHttpRequest.h"
#include "VnHttpRequestW.h"
#include "VnHttpResponse.h"
#include "VnHttpResponseW.h"
#include "VnHttpW.h"
#include "VnImap.h"
#include "VnImapW.h"
#include "VnLog.h"
#include "VnLogW.h"
#include "VnMailMan.h"
#include "VnMailManProgress.h"
#include "VnMailManProgressW.h"
#include "VnMailManW.h"
#include "VnMailboxes.h"
#include "VnMailboxesW.h"
#include "VnMessageSet.h"
#include "VnMessageSetW.h"
#include "VnMht.h"
#include "VnMhtW.h"
#include "VnMime.h"
#include "VnMimeW.h"
#include "VnMultiByteBase.h"
#include "VnNtlm.h"
#include "VnNtlmW.h"
#include "VnObjectArray.h"
#include "VnOmaDrm.h"
#include "VnOmaDrmW.h"
#include "VnPrivateKey.h"
#include "VnPrivateKeyW.h"
#include "VnPrng.h"
#include "VnPrngW.h"
#include "VnPublicKey.h"
#include "VnPublicKeyW.h"
#include "VnRsa.h"
#include "VnRsaW.h"
#include "VnRss.h"
#include "VnRssW.h"
#include "VnSFtp.h"
#include "VnSFtpDir.h"
#include "VnSFtpDirW.h"
#include "VnSFtpFile.h"
#include "VnSFtpFileW.h"
#include "VnSFtpProgress.h"
#include "VnSFtpProgressW.h"
#include "VnSFtpW.h"
#include "VnScp.h"
#include "VnScpW.h"
#include "VnSocket.h"
#include "VnSocketW.h"
#include "VnSpider.h"
#include "VnSpiderW.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnSshTunnel.h"
#include "VnSshTunnelW.h"
#include "VnSshW.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VnStringArrayW.h"
#include "VnTar.h"
#include "VnTarProgress.h"
#include "VnTarProgressW.h"
#include "VnTarW.h"
#include "VnTask.h"
#include "VnTaskChain.h"
#include "VnTaskChainW.h"
#include "VnTaskW.h"
#include "VnTrustedRoots.h"
#include "VnTrustedRootsW.h"
#include "VnUnixCompress.h"
#include "VnUnixCompressW.h"
#include "VnUpload.h"
#include "VnUploadW.h"
#include "VnUrl.h"
#include "VnUrlW.h"
#include "VnWideCharBase.h"
#include "VnXml.h"
#include "VnXmlCertVault.h"
#include "VnXmlCertVaultW.h"
#include "VnXmlW.h"
#include "VnXmp.h"
#include "VnXmpW.h"
#include "VnZip.h"
#include "VnZipCrc.h"
#include "VnZipCrcW.h"
#include "VnZipEntry.h"
#include "VnZipEntryW.h"
#include "VnZipProgress.h"
#include "VnZipProgressW.h"
#include "VnZipW.h"

namespace {

// Instantiated once per face, so a failure names the face that copies.
template <class Face>
struct NotCopyable {
    static_assert(!std::is_copy_constructible<Face>::value, "a public face offers no copy");
    static_assert(!std::is_copy_assignable<Face>::value, "a public face offers no assignment");
    static constexpr bool value = true;
};

template <class... Faces>
constexpr bool noneCopyable()
{
    return (NotCopyable<Faces>::value && ...);
}

// Every public class with an implementation object, both string faces, the
// callback classes and the frame's bases.
static_assert(noneCopyable<
    VnAtom, VnAtomW,
    VnBaseProgress, VnBaseProgressW,
    VnBinData, VnBinDataW,
    VnBounce, VnBounceW,
    VnBz2, VnBz2W,
    VnCache, VnCacheW,
    VnCert, VnCertW,
    VnCertChain, VnCertChainW,
    VnCgi, VnCgiW,
    VnCharset, VnCharsetW,
    VnCompression, VnCompressionW,
    VnCrypt2, VnCrypt2W,
    VnCsv, VnCsvW,
    VnDateTime, VnDateTimeW,
    VnDh, VnDhW,
    VnDirTree, VnDirTreeW,
    VnDkim, VnDkimW,
    VnDsa, VnDsaW,
    VnDtObj, VnDtObjW,
    VnEcc, VnEccW,
    VnEmail, VnEmailW,
    VnEmailBundle, VnEmailBundleW,
    VnFileAccess, VnFileAccessW,
    VnFtp2, VnFtp2W,
    VnFtp2Progress, VnFtp2ProgressW,
    VnGlobal, VnGlobalW,
    VnGzip, VnGzipW,
    VnHashtable, VnHashtableW,
    VnHtmlToText, VnHtmlToTextW,
    VnHtmlToXml, VnHtmlToXmlW,
    VnHttp, VnHttpW,
    VnHttpProgress, VnHttpProgressW,
    VnHttpRequest, VnHttpRequestW,
    VnHttpResponse, VnHttpResponseW,
    VnImap, VnImapW,
    VnLog, VnLogW,
    VnMailMan, VnMailManW,
    VnMailManProgress, VnMailManProgressW,
    VnMailProgress,
    VnMailboxes, VnMailboxesW,
    VnMessageSet, VnMessageSetW,
    VnMht, VnMhtW,
    VnMime, VnMimeW,
    VnMultiByteBase,
    VnNtlm, VnNtlmW,
    VnObjectArray,
    VnOmaDrm, VnOmaDrmW,
    VnPrivateKey, VnPrivateKeyW,
    VnPrng, VnPrngW,
    VnPublicKey, VnPublicKeyW,
    VnRsa, VnRsaW,
    VnRss, VnRssW,
    VnSFtp, VnSFtpW,
    VnSFtpDir, VnSFtpDirW,
    VnSFtpFile, VnSFtpFileW,
    VnSFtpProgress, VnSFtpProgressW,
    VnScp, VnScpW,
    VnSocket, VnSocketW,
    VnSpider, VnSpiderW,
    VnSsh, VnSshW,
    VnSshKey, VnSshKeyW,
    VnSshTunnel, VnSshTunnelW,
    VnStringArray, VnStringArrayW,
    VnTar, VnTarW,
    VnTarProgress, VnTarProgressW,
    VnTask, VnTaskW,
    VnTaskChain, VnTaskChainW,
    VnTrustedRoots, VnTrustedRootsW,
    VnUnixCompress, VnUnixCompressW,
    VnUpload, VnUploadW,
    VnUrl, VnUrlW,
    VnWideCharBase,
    VnXml, VnXmlW,
    VnXmlCertVault, VnXmlCertVaultW,
    VnXmp, VnXmpW,
    VnZip, VnZipW,
    VnZipCrc, VnZipCrcW,
    VnZipEntry, VnZipEntryW,
    VnZipProgress, VnZipProgressW>());

static_assert(std::is_copy_constructible<VnString>::value && std::is_copy_assignable<VnString>::value,
              "a VnString copies its text");
static_assert(std::is_copy_constructible<VnByteData>::value && std::is_copy_assignable<VnByteData>::value,
              "a VnByteData copies its bytes");

// What the copy used to be is still reachable on purpose, through the test
// helper: a face whose implementation is gone fails like a face whose
// implementation could not be created.
TEST(FaceCopies, FaceWithoutImplementationFailsAndSaysWhy)
{
    vorntest::FaceWithoutImpl<VnBinData> bin;
    EXPECT_EQ(bin.getImpl(), nullptr);
    EXPECT_STREQ(bin.lastErrorText(), "m_base is NULL.");

    vorntest::FaceWithoutImpl<VnXml> xml;
    EXPECT_FALSE(xml.LoadXml("<a/>"));
    EXPECT_EQ(xml.getXml(), nullptr);
    EXPECT_STREQ(xml.lastErrorText(), "m_base is NULL.");
    VnXml real;
    EXPECT_TRUE(real.LoadXml("<a/>")) << "a face of the same class with its implementation works";

    vorntest::FaceWithoutImpl<VnXmlW> wide;
    EXPECT_FALSE(wide.LoadXml(L"<a/>"));
    EXPECT_STREQ(wide.lastErrorText(), L"m_base is NULL.");
}

}  // namespace
