// In-place transform applied by sources (decoding what is read) and outputs
// (encoding what is written). The byte count never changes; the ZIP
// password and AES coders are the implementations.
#pragma once

class LogBase;

class DataTransform {
public:
    DataTransform() {}
    virtual ~DataTransform() {}

    // False on failure; the base does nothing.
    virtual bool _transformDecode(unsigned char* bytes, unsigned int n, LogBase& log);
    virtual bool _transformEncode(unsigned char* bytes, unsigned int n, LogBase& log);

private:
    DataTransform(const DataTransform&) = delete;
    DataTransform& operator=(const DataTransform&) = delete;
};
