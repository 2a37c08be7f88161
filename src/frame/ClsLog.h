// The public Log class: an application-built log with the same tree,
// renderings and debug file as every object's log. Unlike other public
// methods these never clear the log or open a method context; each call
// adds to the tree, which LastErrorText and friends then render.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class XString;
class DataBuffer;

class ClsLog : public ClsBase {
public:
    ClsLog();
    ~ClsLog() override;

    // Null when memory is exhausted.
    static ClsLog* createNewCls();

    // Renames the root context to initialTag and empties the tree.
    void Clear(XString& initialTag);
    void EnterContext(XString& tag);
    void LeaveContext();
    // An empty tag (after trimming) records nothing.
    void LogData(XString& tag, XString& message);
    void LogDataBase64(XString& tag, const DataBuffer& data);
    void LogDataHex(XString& tag, const DataBuffer& data);
    // At most maxNumChars bytes of the message, then "..." when cut.
    void LogDataMax(XString& tag, XString& message, int maxNumChars);
    // The current date and time in RFC 822 form.
    void LogDateTime(XString& tag, bool gmt);
    void LogError(XString& message);
    void LogInfo(XString& message);
    void LogInt(XString& tag, int value);
    void LogInt64(XString& tag, int64_t value);
    // The current UTC time of day with milliseconds.
    void LogTimestamp(XString& tag);

    void dotNetDispose() override {}
};
