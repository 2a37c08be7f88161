// The implementation of the public OmaDrm class: one DCF container (OmaDrm),
// the AES key given as base64 text, and the header fields parsed from the
// container's header text, kept in step with it.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "mime/MimeHeader.h"
#include "util/OmaDrm.h"

class DataBuffer;

class ClsOmaDrm : public ClsBase {
public:
    ClsOmaDrm();
    ~ClsOmaDrm() override;

    ClsOmaDrm(const ClsOmaDrm&) = delete;
    ClsOmaDrm& operator=(const ClsOmaDrm&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsOmaDrm* createNewCls();

    // ---- properties ----
    void get_Base64Key(XString& out);
    void put_Base64Key(XString& key);
    void get_ContentType(XString& out);
    void put_ContentType(XString& type);
    void get_ContentUri(XString& out);
    void put_ContentUri(XString& uri);
    void get_Headers(XString& out);
    void put_Headers(XString& text);
    void get_IV(DataBuffer& out);
    void put_IV(const DataBuffer& iv);
    void get_EncryptedData(DataBuffer& out);
    void get_DecryptedData(DataBuffer& out);
    int get_DrmContentVersion();

    // ---- methods ----
    bool LoadDcfFile(XString& path);
    bool LoadDcfData(const DataBuffer& data);
    bool CreateDcfFile(XString& path);
    void LoadUnencryptedData(const DataBuffer& data);
    bool LoadUnencryptedFile(XString& path);
    bool SaveDecrypted(XString& path);
    bool GetHeaderField(XString& name, XString& out);
    void SetEncodedIV(XString& text, XString& encoding);

    OmaDrm& engine() { return m_drm; }

private:
    // AES-128-CBC with the key and IV, padding of n bytes of value n; the
    // cipher's messages are not kept.
    bool crypt(bool encrypt, DataBuffer& in, DataBuffer& out);
    void parseHeaders();
    bool afterLoad(bool ok);

    OmaDrm m_drm;
    XString m_base64Key;
    MimeHeader m_fields;
};
