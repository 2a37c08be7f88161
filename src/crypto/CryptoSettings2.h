// The settings object the e-mail, MIME and PKCS#7 code pass along; it holds
// nothing and answers one question.
#pragma once

class CryptoSettings2 {
public:
    CryptoSettings2() {}
    virtual ~CryptoSettings2() {}

    // The platform's own crypto service is never used here.
    bool mustUseCryptoApi() const { return false; }
};
