// Implementation object behind the generated probe faces: each method does
// something small and checkable through the ordinary method frame.
#pragma once

#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/ProgressEvent.h"
#include "io/VornSysTime.h"

class ClsProbe : public ClsBase {
public:
    ClsProbe() { ++s_live; }
    ~ClsProbe() override { --s_live; }

    static ClsProbe* createNewCls() { return new (std::nothrow) ClsProbe(); }

    bool get_Flag() { return m_flag; }
    void put_Flag(bool b) { m_flag = b; }
    int get_Level() { return m_level; }
    void put_Level(int v) { m_level = v; }
    long long get_Big() { return m_big; }
    void put_Big(long long v) { m_big = v; }
    void get_Label(XString& out)
    {
        CritSecExitor lock(this);
        out.copyFromX(m_label);
    }
    void put_Label(XString& v)
    {
        CritSecExitor lock(this);
        m_label.copyFromX(v);
    }
    void get_Kind(XString& out) { out.setFromUtf8("probe"); }

    bool Echo(XString& text, XString& out)
    {
        return runMethod("Echo", [&](LogBase& log) {
            log.LogDataX("text", text);
            if (text.equalsUtf8("fail")) {
                log.LogError("Asked to fail.");
                return false;
            }
            out.copyFromX(text);
            return true;
        });
    }

    bool Check(XString& text)
    {
        return runMethod("Check", [&](LogBase&) { return !text.isEmpty(); });
    }

    int Count(XString& text)
    {
        CritSecExitor lock(this);
        enterContextBase("Count");
        int n = text.equalsUtf8("fail") ? -1 : static_cast<int>(text.getSizeUtf8());
        logSuccessFailure(n >= 0);
        m_log.LeaveContext();
        return n;
    }

    long long Twice(long long v) { return 2 * v; }

    void Note(XString& text)
    {
        ++m_notes;
        put_Label(text);
    }

    bool Toggle(bool on)
    {
        m_flag = on;
        return on;
    }

    bool Reverse(const DataBuffer& in, DataBuffer& out)
    {
        return runMethod("Reverse", [&](LogBase& log) {
            // Emptied first, as many implementations do: an input that is
            // the output as well must come as a copy.
            out.clear();
            s_lastInput = in.getData2();
            if (in.getSize() == 0) {
                log.LogError("No bytes.");
                return false;
            }
            const unsigned char* p = in.getData2();
            for (unsigned i = in.getSize(); i > 0; --i)
                out.appendChar(p[i - 1]);
            return true;
        });
    }

    bool Swallow(DataBuffer& in, DataBuffer& out)
    {
        return runMethod("Swallow", [&](LogBase& log) {
            // As an engine that takes over its input does: the face must not
            // let this reach a caller's const argument.
            s_lastInput = in.getData2();
            DataBuffer held;
            held.takeData(in);
            if (held.getSize() == 0) {
                log.LogError("No bytes.");
                return false;
            }
            out.clear();
            const unsigned char* p = held.getData2();
            for (unsigned i = held.getSize(); i > 0; --i)
                out.appendChar(p[i - 1]);
            return true;
        });
    }

    ClsProbe* Spawn(XString& label)
    {
        return runMethod("Spawn", [&](LogBase&) -> ClsProbe* {
            if (label.isEmpty())
                return nullptr;
            ClsProbe* p = createNewCls();
            if (p)
                p->put_Label(label);
            return p;
        });
    }

    ClsProbe* SpawnPart(XString& label, bool& complete)
    {
        complete = false;
        ClsProbe* p = Spawn(label);
        complete = p && !label.endsWithUtf8("!");
        return p;
    }

    bool Adopt(ClsProbe& other)
    {
        return runMethod("Adopt", [&](LogBase&) {
            m_seenRefCount = other.getRefCount();
            XString l;
            other.get_Label(l);
            put_Label(l);
            return !l.isEmpty();
        });
    }

    bool NextDay(VornSysTime& when, VornSysTime& out)
    {
        m_seenWhenLocal = when.m_isLocal;
        out.copyFrom(when);
        return out.addDays(1);
    }

    bool GetTitle(XString& text, XString& out)
    {
        return runMethod("GetTitle", [&](LogBase&) {
            out.setFromUtf8("Title: ");
            out.appendX(text);
            return true;
        });
    }

    bool IsEmpty(XString& text) { return text.isEmpty(); }

    int Length(XString& text) { return static_cast<int>(text.getSizeUtf8()); }

    bool AdoptOrNone(ClsProbe* other)
    {
        m_sawNull = other == nullptr;
        return true;
    }

    long long SumBytes(const unsigned char* data, unsigned long count)
    {
        long long sum = 0;
        for (unsigned long i = 0; i < count; ++i)
            sum += data[i];
        return sum;
    }

    bool Steps(XString& text, int steps, ProgressEvent* ev)
    {
        return runMethod("Steps", [&](LogBase& log) {
            m_sawProgress = ev != nullptr;
            if (ev)
                ev->pevProgressInfo("text", text.getUtf8());
            for (int i = 1; i <= steps; ++i) {
                bool abort = false;
                if (ev)
                    ev->pevPercentDone(i * 100 / steps, abort);
                if (abort) {
                    log.LogError("Aborted.");
                    return false;
                }
            }
            return true;
        });
    }

    static int s_live;
    // Where the last Reverse or Swallow read its input.
    static const unsigned char* s_lastInput;
    bool m_sawProgress = false;
    bool m_sawNull = false;
    bool m_flag = false;
    int m_level = 0;
    long long m_big = 0;
    int m_notes = 0;
    int m_seenRefCount = 0;
    bool m_seenWhenLocal = false;
    XString m_label;
};

inline int ClsProbe::s_live = 0;
inline const unsigned char* ClsProbe::s_lastInput = nullptr;
