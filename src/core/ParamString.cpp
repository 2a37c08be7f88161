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

const char* ParamString::placeholderAt(const char* text, const char** end) const
{
    if (std::strncmp(text, "<[[", 3) != 0)
        return nullptr;
    const char* q = text + 3;
    int idx = 0;
    bool digits = false;
    // Bounded by the count of parameters, so a run of digits cannot overflow.
    for (; *q >= '0' && *q <= '9'; ++q) {
        if (idx >= m_params.getSize())
            return nullptr;
        idx = idx * 10 + (*q - '0');
        digits = true;
    }
    if (!digits || std::strncmp(q, "]]>", 3) != 0)
        return nullptr;
    const char* param = m_params.strAt(idx);
    if (param && end)
        *end = q + 3;
    return param;
}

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
        const char* after = nullptr;
        const char* param = placeholderAt(open, &after);
        if (param) {
            if (addQuotes)
                out.appendChar('"');
            out.append(param);
            if (addQuotes)
                out.appendChar('"');
            p = after;
        } else {
            out.appendN(open, 3);
            p = open + 3;
        }
    }
    sb.takeSb(out);
}
