/*
 * Declares a class whose members are all static, so callers use it without an object and it keeps
 * no instance state. It groups program-path lookup, whole-file reading and writing (as one text or
 * as a list of lines), splitting and joining of text and key lists, boolean and integer formatting
 * and parsing, shell commands and a few process helpers. Each number format comes in two forms:
 * TryParse* reports success as a bool and writes the result through its reference, while Parse*
 * returns the int directly.
 */
#pragma once
// Path, file, text and number helpers shared by every part of the system.
#include <string>
#include <vector>

// Only declared here: both are used by reference alone, so their full definitions are not needed
// in this header.
class Exception;
struct Command;

class Utilities {
public:
    static void SetProgramPath(const std::string& path);
    static const std::string& GetProgramPath();
    static const std::string& GetProgramDir();
    static std::string GetResourcePath(const std::string& name);

    static bool FileExists(const std::string& path);
    static void CreateBackupFile(const std::string& path);
    static void ReadFile(const std::string& path, std::string& text);
    static void ReadFile(const std::string& path, std::vector<std::string>& lines);
    static void WriteFile(const std::string& path, const std::string& text);
    static void WriteFile(const std::string& path, const std::vector<std::string>& lines);

    static void Split(const std::string& text, std::vector<std::string>& items);
    static void Split(const std::string& text, char separator, std::vector<std::string>& items);
    static std::string Join(const std::vector<int>& numbers, const std::string& separator);
    static std::string Join(const std::vector<std::string>& strings, const std::string& separator);
    static bool ContainsKey(const std::string& key, const std::string& list);
    static void AppendKey(const std::string& key, std::string& list);
    static std::string ExpandKeys(const std::string& text, const std::vector<std::string>& arguments);
    static bool WildcardMatch(const std::string& text, const std::string& pattern);

    static std::string FormatBool(bool value);
    static bool ParseBool(const std::string& text);
    static std::string FormatInt(int value, int width = 0, bool prefixed = false);

    // The value pointer defaults to null, so a caller may test a character without receiving its
    // digit value.
    static bool IsValidHexChar(char c, int* value = nullptr);
    // Takes the same optional out pointer as IsValidHexChar.
    static bool IsValidHexString(const std::string& text, size_t maxDigits, int* value = nullptr);
    static bool TryParseHex(const std::string& text, int& value);
    static bool TryParseByte(const std::string& text, int& value);
    static bool TryParseDecimal(const std::string& text, int& value);
    static bool TryParseBinary(const std::string& text, int& value);
    static bool TryParseNumber(const std::string& text, int& value);
    static int ParseHex(const std::string& text);
    static int ParseByte(const std::string& text);
    static int ParseDecimal(const std::string& text);
    static int ParseBinary(const std::string& text);
    static int ParseNumber(const std::string& text);

    static int Raise2ToPowerOf(int n);
    static int Random(int low, int high);

    // Shell commands, all through the process command runner (common/CommandRunner.h).
    // The one-argument forms take a fixed script line; anything carrying outside
    // values must be given as a Command::Args vector.
    static void SystemCommand(const std::string& command);
    static void SystemCommand(const std::string& command, std::string& output);
    // Unlike the other command forms, this returns the command's status as an int instead of
    // filling an output string.
    static int SystemCommandStatus(const Command& command);
    static void SystemCommand(const Command& command, std::string& output);

    static bool HandleElementLoadException(const Exception& exception, const std::string& element,
                                           const std::string& attribute, const std::string& value);

    static void Sleep(long milliseconds);
    // Defined inline to return false, so any branch taken only when it is true is skipped.
    static bool IsDebuggerAttached() { return false; }
    // Inline with an empty body: calls compile and change nothing.
    static void SetConsoleColor(int foreground, int background = 0) {}
};
