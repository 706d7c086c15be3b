#include "common/Exception.h"

#include <boost/format.hpp>

namespace {
std::string Fill(const char* format, const std::string& value)
{
    return (boost::format(format) % value).str();
}
}

std::string Exception::Combine(const std::string& formatted, const std::string& detail, bool useFormatted)
{
    return useFormatted && !formatted.empty() ? formatted : detail;
}

ArgumentException::ArgumentException()
    : Exception("Argument value does not fall within the expected range.") {}
ArgumentException::ArgumentException(const std::string& parameter)
    : Exception(Fill("Argument value for parameter '%s' does not fall within the expected range.", parameter)) {}
ArgumentException::ArgumentException(const std::string& parameter, const std::string& detail)
    : Exception(Combine(Fill("Argument value for parameter '%s' does not fall within the expected range. ", parameter) + detail,
                        detail, !parameter.empty())) {}

ArgumentNullException::ArgumentNullException()
    : ArgumentException(Raw{}, "Argument value cannot be null.") {}
ArgumentNullException::ArgumentNullException(const std::string& parameter)
    : ArgumentException(Raw{}, Fill("Argument value '%s' cannot be null.", parameter)) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException()
    : ArgumentException(Raw{}, "Argument was out of the range of valid values.") {}
ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& parameter)
    : ArgumentException(Raw{}, Fill("Argument '%s' was out of the range of valid values.", parameter)) {}
ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& parameter, const std::string& detail)
    : ArgumentException(Raw{}, Combine(Fill("Argument '%s' was out of the range of valid values. ", parameter) + detail,
                                       detail, !parameter.empty())) {}

FileNotFoundException::FileNotFoundException(const std::string& path)
    : Exception(Fill("Unable to find file '%s'.", path)) {}

FormatException::FormatException() : Exception("Value is invalid.") {}

WebException::WebException(int statusCode, const std::string& description)
    : Exception((boost::format("The server returned status code (%d): %s") % statusCode % description).str()),
      statusCode_(statusCode), statusDescription_(description) {}

UriFormatException::UriFormatException() : Exception("Uri is invalid.") {}

InvalidDataException::InvalidDataException(const std::string& file, int line)
    : Exception((boost::format("Invalid data in file '%s' at line '%d'.") % file % line).str()) {}
InvalidDataException::InvalidDataException(const std::string& file, int line, const std::string& detail)
    : Exception(Combine((boost::format("Invalid data in file '%s' at line '%d'. ") % file % line).str() + detail,
                        detail, !file.empty())) {}

InvalidKeyException::InvalidKeyException(const std::string& key)
    : Exception(Fill("Speciifed value '%s' is not a valid key.", key)) {}

InvalidOperationException::InvalidOperationException()
    : Exception("Operation is not valid due to the current state of the object.") {}

KeyAlreadyExistsException::KeyAlreadyExistsException(const std::string& key)
    : Exception(Fill("Key '%s' already exists.", key)) {}

KeyNotFoundException::KeyNotFoundException() : Exception("Key not found.") {}
KeyNotFoundException::KeyNotFoundException(const std::string& key)
    : Exception(Fill("Key '%s' not found.", key)) {}
KeyNotFoundException::KeyNotFoundException(const std::string& key, const std::string& detail)
    : Exception(Combine(Fill("Key '%s' not found. ", key) + detail, detail, !key.empty())) {}

ReadOnlyPropertyException::ReadOnlyPropertyException()
    : Exception("Read-only property cannot be modified.") {}
ReadOnlyPropertyException::ReadOnlyPropertyException(const std::string& key)
    : Exception(Fill("Read-only property '%s' cannot be modified.", key)) {}

XmlException::XmlException() : Exception("An XML error has occurred.") {}
XmlException::XmlException(const std::string& file, const std::string& detail)
    : Exception(Combine(Fill("An XML error has occurred in file '%s'. ", file) + detail, detail, !file.empty())) {}

OutOfMemoryException::OutOfMemoryException()
    : Exception("Insufficient memory to complete the operation.") {}
