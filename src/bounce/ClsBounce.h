// The bounce implementation object: examines one received e-mail (an
// e-mail object, MIME text or an .eml file) with the classifier and keeps
// the type, the bounced address and the examined text of the last
// successful examination.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsEmail;
class Email2;

class ClsBounce : public ClsBase {
public:
    ClsBounce();
    ~ClsBounce() override;
    ClsBounce(const ClsBounce&) = delete;
    ClsBounce& operator=(const ClsBounce&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsBounce* createNewCls();

    int get_BounceType();
    void get_BounceAddress(XString& out);
    void get_BounceData(XString& out);

    bool ExamineEmail(ClsEmail& email);
    bool ExamineMime(XString& mimeText);
    bool ExamineEml(XString& emlPath);

    // The log text of a type: "Not a bounce." ... "Abuse/fraud feedback
    // report", "Undefined" outside 0 to 15.
    static const char* getBounceTypeDescrip(int type);

private:
    bool examine(ClsEmail& email, LogBase& log);
    bool examineTree(Email2& tree, LogBase& log);

    XString m_bounceAddress;
    XString m_bounceData;
    int m_bounceType;
};
