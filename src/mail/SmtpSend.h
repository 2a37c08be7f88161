// One SMTP mail transaction: the envelope (reverse path and recipients),
// the message bytes (usually lent by the caller), and what the server made
// of the recipients. The accepted and rejected lists collect over every
// transaction run on the same record.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class SmtpSend : public VornObject {
public:
    SmtpSend()
        : m_recipientsOnly(false), m_pipelining(true), m_acceptedCount(0), m_sentCount(0), m_retry(false)
    {
        m_recipients.m_ownsObjects = true;
        m_rejected.m_ownsObjects = true;
        m_accepted.m_ownsObjects = true;
    }
    ~SmtpSend() override
    {
        m_recipients.removeAllSbs();
        m_rejected.removeAllSbs();
        m_accepted.removeAllSbs();
    }
    SmtpSend(const SmtpSend&) = delete;
    SmtpSend& operator=(const SmtpSend&) = delete;

    StringBuffer m_reversePath;
    ExtPtrArraySb m_recipients;
    DataBuffer m_message;
    bool m_recipientsOnly;
    bool m_pipelining;
    ExtPtrArraySb m_rejected;
    ExtPtrArraySb m_accepted;
    int m_acceptedCount;
    int m_sentCount;
    bool m_retry;
};
