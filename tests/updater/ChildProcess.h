#pragma once
// Runs one of the hub's own programs as a child process in the working directory and
// collects its output; a child that outlives its time is killed by its pid.
#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     std::chrono::seconds limit = std::chrono::seconds(30));
