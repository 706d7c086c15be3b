#pragma once
// The four errors of the JSON document model. They derive from the standard
// library's exception class, not from the hub's Exception family: callers catch
// json_exception separately.
#include <exception>

class json_exception : public std::exception {
public:
    const char* what() const noexcept override { return message_; }

protected:
    explicit json_exception(const char* message) noexcept : message_(message) {}

private:
    const char* message_;  // a fixed text with static lifetime
};

class json_argument_exception : public json_exception {
public:
    json_argument_exception() noexcept
        : json_exception("Argument value does not fall within the expected range.") {}
};

class json_invalid_cast_exception : public json_exception {
public:
    json_invalid_cast_exception() noexcept : json_exception("Invalid JSON cast.") {}
};

class json_invalid_data_exception : public json_exception {
public:
    json_invalid_data_exception() noexcept : json_exception("Invalid JSON data.") {}
};

class json_duplicate_key_exception : public json_exception {
public:
    json_duplicate_key_exception() noexcept : json_exception("Invalid JSON data, duplicate item.") {}
};
