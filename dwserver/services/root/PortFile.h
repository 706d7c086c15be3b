#pragma once
// The "port=" line of the TLS front end's settings file; the other lines are kept as
// they are.
#include <string>

class PortFile {
public:
    explicit PortFile(std::string path) : path_(std::move(path)) {}

    // 0 when the file or its "port=" line is missing. An Exception when the value
    // after "port=" is not a whole number from 0 to 65535.
    int Get() const;
    // Replaces the first "port=" line, or appends one; creates the file when missing.
    // Written to a temporary file and renamed, so the front end never reads half a file.
    void Set(int port) const;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
