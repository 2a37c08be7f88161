#include "core/ParamString.h"

#include <cstring>

namespace {

const unsigned kMaxParamText = 100000000;

} // namespace

ParamString::ParamString() { m_params.m_ownsObjects = true; }

ParamString::~ParamString() { m_params.removeAllObjects(); }

void ParamString::setString(const char* text, bool backslashEscapes)
{
    m_text.clear();
    m_params.removeAllObjects();
    if (!text || !*text)
        return;
    size_t len = std::strlen(text);
    if (len > kMaxParamText)
        return;

    StringBuffer* param = nullptr;
    auto closeRun = [&]() {
        // Index and "]]>" close the placeholder; the parameter is kept.
        m_text.append(m_params.getSize());
        m_text.append("]]>");
        if (!m_params.appendSb(param))
            StringBuffer::deleteSb(param);
        param = nullptr;
    };

    for (size_t i = 0; i < len; ++i) {
        char ch = text[i];
        if (!param) {
            if (ch != '"') {
                m_text.appendChar(ch);
                continue;
            }
            param = StringBuffer::createNewSB();
            if (!param)
                break;
            m_text.append("<[[");
            continue;
        }
        if (backslashEscapes && ch == '\\' && i + 1 < len) {
            char next = text[++i];
            if (next != '"')
                param->appendChar('\\');
            param->appendChar(next);
            continue;
        }
        // The quote, CR or LF that ends a run belongs to neither the text
        // nor the parameter.
        if (ch == '"' || ch == '\r' || ch == '\n') {
            closeRun();
            continue;
        }
        // A backslash as the very last byte is kept as an ordinary byte, so
        // the run still closes with a complete placeholder.
        param->appendChar(ch);
    }
    if (param)
        closeRun();
}

const char* ParamString::getParam(int i) const { return m_params.strAt(i); }

void ParamString::expand(StringBuffer& sb, bool addQuotes) const
{
    if (m_params.getSize() == 0 || !std::strstr(sb.getString(), "<[["))
        return;
    // One pass, so a parameter whose text looks like a placeholder is not
    // expanded again.
    StringBuffer out;
    const char* p = sb.getString();
    for (;;) {
        const char* open = std::strstr(p, "<[[");
        if (!open) {
            out.append(p);
            break;
        }
        out.appendN(p, (unsigned)(open - p));
        const char* q = open + 3;
        int idx = 0;
        bool digits = false;
        while (*q >= '0' && *q <= '9' && idx < 100000000) {
            idx = idx * 10 + (*q - '0');
            digits = true;
            ++q;
        }
        const char* param = digits ? m_params.strAt(idx) : nullptr;
        if (param && std::strncmp(q, "]]>", 3) == 0) {
            if (addQuotes)
                out.appendChar('"');
            out.append(param);
            if (addQuotes)
                out.appendChar('"');
            p = q + 3;
        } else {
            out.appendN(open, 3);
            p = open + 3;
        }
    }
    sb.takeSb(out);
}
