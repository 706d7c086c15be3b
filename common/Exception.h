#pragma once
// The exception family of the hub. Deliberately not derived from std::exception:
// callers catch Exception and the standard exceptions separately.
#include <string>

class Exception {
public:
    explicit Exception(std::string message = std::string()) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    virtual int ErrorCode() const { return 0x100; }
    const std::string& Message() const { return message_; }

    // The formatted text when asked for and not empty, else the detail.
    static std::string Combine(const std::string& formatted, const std::string& detail, bool useFormatted);

protected:
    std::string message_;
};

// Declares a class whose constructors are defined in Exception.cpp.
#define HUB_EXCEPTION_CODE(code) \
    int ErrorCode() const override { return code; }

class ArgumentException : public Exception {
public:
    ArgumentException();
    explicit ArgumentException(const std::string& parameter);
    ArgumentException(const std::string& parameter, const std::string& detail);
    HUB_EXCEPTION_CODE(0x200)
protected:
    struct Raw {};
    ArgumentException(Raw, std::string message) : Exception(std::move(message)) {}
};

class ArgumentNullException : public ArgumentException {
public:
    ArgumentNullException();
    explicit ArgumentNullException(const std::string& parameter);
    HUB_EXCEPTION_CODE(0x300)
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException();
    explicit ArgumentOutOfRangeException(const std::string& parameter);
    ArgumentOutOfRangeException(const std::string& parameter, const std::string& detail);
    HUB_EXCEPTION_CODE(0x400)
};

class FileNotFoundException : public Exception {
public:
    explicit FileNotFoundException(const std::string& path);
    HUB_EXCEPTION_CODE(0x500)
};

class FormatException : public Exception {
public:
    FormatException();
    explicit FormatException(const std::string& text) : Exception(text) {}
    HUB_EXCEPTION_CODE(0x600)
};

class WebException : public Exception {
public:
    explicit WebException(const std::string& text) : Exception(text) {}
    WebException(int statusCode, const std::string& description);
    int StatusCode() const { return statusCode_; }
    const std::string& StatusDescription() const { return statusDescription_; }
    HUB_EXCEPTION_CODE(0x600)
private:
    int statusCode_ = 0;
    std::string statusDescription_;
};

class UriFormatException : public Exception {
public:
    UriFormatException();
    explicit UriFormatException(const std::string& text) : Exception(text) {}
    HUB_EXCEPTION_CODE(0x600)
};

class InvalidDataException : public Exception {
public:
    InvalidDataException(const std::string& file, int line);
    InvalidDataException(const std::string& file, int line, const std::string& detail);
    HUB_EXCEPTION_CODE(0x700)
};

class InvalidKeyException : public Exception {
public:
    explicit InvalidKeyException(const std::string& key);
    HUB_EXCEPTION_CODE(0x800)
};

class InvalidOperationException : public Exception {
public:
    InvalidOperationException();
    explicit InvalidOperationException(const std::string& text) : Exception(text) {}
    HUB_EXCEPTION_CODE(0x900)
};

class KeyAlreadyExistsException : public Exception {
public:
    explicit KeyAlreadyExistsException(const std::string& key);
    HUB_EXCEPTION_CODE(0xA00)
};

class KeyNotFoundException : public Exception {
public:
    KeyNotFoundException();
    explicit KeyNotFoundException(const std::string& key);
    KeyNotFoundException(const std::string& key, const std::string& detail);
    HUB_EXCEPTION_CODE(0xB00)
};

class NetworkException : public Exception {
public:
    explicit NetworkException(const std::string& text) : Exception(text) {}
    HUB_EXCEPTION_CODE(0xC00)
};

class ReadOnlyPropertyException : public Exception {
public:
    ReadOnlyPropertyException();
    explicit ReadOnlyPropertyException(const std::string& key);
    HUB_EXCEPTION_CODE(0xE00)
};

class XmlException : public Exception {
public:
    XmlException();
    // The updater's manifest loader names the file it failed on.
    XmlException(const std::string& file, const std::string& detail);
    HUB_EXCEPTION_CODE(0xF00)
};

class OutOfMemoryException : public Exception {
public:
    OutOfMemoryException();
    HUB_EXCEPTION_CODE(0x1000)
};

// HttpServerException keeps the root's code on purpose.
class HttpServerException : public Exception {
public:
    explicit HttpServerException(const std::string& text) : Exception(text) {}
};

#undef HUB_EXCEPTION_CODE
