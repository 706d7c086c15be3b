// The playback driver: its script file, how it picks the record that answers a write,
// and the factory that picks a driver by name.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/modem/PlaybackFile.h"
#include "dwserver/modem/SerialPortCreator.h"
#include "dwserver/modem/SerialPortDriver.h"
#include "dwserver/modem/TestDriver.h"
#include "tests/support/TestEnvironment.h"

using namespace Zevra;

namespace {

// Exercises the playback script loader, the playback driver and the factory that picks a driver by
// name. Scripts are plain text made of TX/RX pairs and ID/RX named responses. WriteScript stores
// each script at the same path in the test directory, replacing the previous one, and LoadError
// reduces a load to its error message or to "loaded". Read drains everything the driver has ready,
// so a second Read shows whether an answer is handed out more than once.
std::string WriteScript(const std::string& text)
{
    const std::string path = TestEnvironment::Dir() + "/script.txt";
    TestEnvironment::WriteText(path, text);
    return path;
}

// Returns the Exception's message text, or "loaded" when Load throws nothing.
std::string LoadError(const std::string& text)
{
    const std::string path = WriteScript(text);
    try {
        PlaybackFile file;
        file.Load(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "loaded";
}

// Drains all pending bytes; an empty result means nothing was waiting.
std::string Read(TestDriver& driver)
{
    ByteArray out;
    driver.ReadAll(out);
    return out.ToString();
}

ByteArray Bytes(const std::string& hex) { return ByteArray(hex); }

}

TEST(PlaybackFile, ReadsRecordsAndNamedResponsesAndSkipsEverythingElse)
{
    PlaybackFile file;
    // Comment and blank lines are skipped, CRLF and LF endings both work, and a space after the
    // colon is optional.
    file.Load(WriteScript("# the modem of the kitchen test\r\n"
                          "TX: 02 60\r\n"
                          "RX: 02 60 11 22 33 03 15 9B 06\r\n"
                          "\n"
                          "ID:   Button\n"
                          "RX: 02 54 02\n"
                          "TX:02 62 1A 2B 3C 0F 11 FF\n"
                          "RX:02 62 1A 2B 3C 0F 11 FF 06\n"
                          "ID: button\n"
                          "RX: 02 54 03\n"));
    ASSERT_EQ(2u, file.Records().size());
    EXPECT_EQ("02 60", file.Records()[0].transmit.ToString());
    EXPECT_EQ("02 60 11 22 33 03 15 9B 06", file.Records()[0].answer.ToString());
    EXPECT_EQ("02 62 1A 2B 3C 0F 11 FF", file.Records()[1].transmit.ToString());
    // The two ID entries differ only in case, so they share one key, which is stored in upper
    // case.
    ASSERT_EQ(1u, file.NamedResponses().size());
    // The later entry of the same name, whatever its case, replaces the earlier one.
    EXPECT_EQ("02 54 03", file.NamedResponses().at("BUTTON").ToString());
}

TEST(PlaybackFile, RejectsMalformedScriptsNamingTheLine)
{
    const std::string path = TestEnvironment::Dir() + "/script.txt";
    // Every error names the file and the line, and the texts below must match word for word.
    const std::string at = "Invalid data in file '" + path + "' at line ";
    struct Case {
        const char* text;
        std::string error;
    } cases[] = {
        {"# nothing\nTX: 02 60\n", at + "'2'. Unexpected end of file."},
        {"ID: Button\n", at + "'1'. Unexpected end of file."},
        {"TX: 02 60\n# answer\nRX: 06\n", at + "'2'. Exptected an RX item immediately following a TX item."},
        {"ID: Button\nTX: 02 60\n", at + "'2'. Exptected an RX item immediately following an ID item."},
        {"TX: 02 6Z\nRX: 06\n", at + "'1'. Value '6Z' is not a valid hexidecimal byte number."},
        {"TX: 02 60\nRX: 06\nID: x\nRX: G1\n", at + "'4'. Value 'G1' is not a valid hexidecimal byte number."},
        {"TX: 02 60\nRX: 06 XX\n", at + "'2'."},
        {"ID: Button\nRX: 02 54 02\n# no exchange at all\n", at + "'0'. No TX/RX data found in file."},
    };
    // Each script is written over the same path before it is loaded.
    for (const Case& c : cases) EXPECT_EQ(c.error, LoadError(c.text)) << c.text;
}

TEST(PlaybackFile, MissingFileIsNotFound)
{
    PlaybackFile file;
    const std::string path = TestEnvironment::Dir() + "/absent.txt";
    // A file that does not exist raises FileNotFoundException instead of loading nothing.
    try {
        file.Load(path);
        FAIL() << "loaded a missing file";
    } catch (const FileNotFoundException& e) {
        EXPECT_EQ("Unable to find file '" + path + "'.", e.Message());
    }
}

class PlaybackDriver : public testing::Test {
protected:
    // Opens the driver on the path of the script it has just written.
    void Load(const std::string& text) { driver.Open(WriteScript(text)); }
    TestDriver driver;
};

TEST_F(PlaybackDriver, FollowsTheScriptAndReplaysTheNearestRecordAtOrBeforeTheCursor)
{
    // The first and third records send the same bytes with different answers, so the answer that
    // comes back shows where the search started.
    Load("TX: 02 0A\nRX: 01\n"
         "TX: 02 0B\nRX: 02\n"
         "TX: 02 0A\nRX: 03\n");
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("01", Read(driver));
    driver.Write(Bytes("02 0B"));
    EXPECT_EQ("02", Read(driver));
    // The cursor is on the third record now: it wins over the first.
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("03", Read(driver));
    // Past the end, the search starts from the last record.
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("03", Read(driver));
    driver.Write(Bytes("02 0B"));
    // Starting from the last record, the backward search finds the second record's 02 0B.
    EXPECT_EQ("02", Read(driver));
}

TEST_F(PlaybackDriver, LooksAheadOfTheCursorWhenNothingBehindItMatches)
{
    Load("TX: 02 0A\nRX: 01\n"
         "TX: 02 0B\nRX: 02\n"
         "TX: 02 0C\nRX: 03\n");
    // No record at or before the cursor at the first record matches 02 0C, so the third record is
    // found by looking ahead.
    driver.Write(Bytes("02 0C"));
    EXPECT_EQ("03", Read(driver));
    // The look-ahead did not move the cursor.
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("01", Read(driver));
}

TEST_F(PlaybackDriver, AnUnknownMessageIsRefusedAndAnAnswerIsGivenOnce)
{
    Load("TX: 02 0A\nRX: 01\n");
    driver.Write(Bytes("02 62 1A 2B 3C 0F 11 FF"));
    // An unmatched write is answered with its first two bytes followed by 15, and that answer can
    // be read only once.
    EXPECT_EQ("02 62 15", Read(driver));
    EXPECT_EQ("", Read(driver));
    // An empty write produces no answer.
    driver.Write(ByteArray());
    EXPECT_EQ("", Read(driver));
    driver.Write(Bytes("02 0A"));
    // Reset does not drop an answer that is already waiting, so 01 is still read after it.
    driver.Reset();
    EXPECT_EQ("01", Read(driver));
    EXPECT_EQ("", Read(driver));
}

TEST_F(PlaybackDriver, NamedResponseComesOnceAheadOfTheRecordAnswer)
{
    Load("ID: Button\nRX: 02 54 02\nTX: 02 0A\nRX: 01\n");
    // The name is matched regardless of case, and the named bytes come before the record's answer
    // in the same read.
    driver.SetTestResponse("button");
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("02 54 02 01", Read(driver));
    // Both the named response and the record answer are handed out only once.
    EXPECT_EQ("", Read(driver));
    try {
        // An unknown name throws KeyNotFoundException.
        driver.SetTestResponse("Doorbell");
        FAIL() << "selected an unknown response";
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'Doorbell' not found.", e.Message());
    }
}

TEST_F(PlaybackDriver, CloseForgetsTheScript)
{
    Load("ID: Button\nRX: 02 54 02\nTX: 02 0A\nRX: 01\n");
    // After Close no record matches, so the write gets the refusal answer, and no named response
    // remains.
    driver.Close();
    driver.Write(Bytes("02 0A"));
    EXPECT_EQ("02 0A 15", Read(driver));
    EXPECT_THROW(driver.SetTestResponse("Button"), KeyNotFoundException);
}

TEST(SerialPortCreator, PicksTheDriverByItsExactName)
{
    // Exact lower-case names pick the playback driver or the serial driver.
    EXPECT_NE(nullptr, dynamic_cast<TestDriver*>(SerialPortCreator::Create("test").get()));
    EXPECT_NE(nullptr, dynamic_cast<SerialPortDriver*>(SerialPortCreator::Create("serial").get()));
    // An empty name is reported as a null argument. "Serial", which differs only in case, and
    // "tcp" are both reported as out of range.
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"", "Argument value 'driver' cannot be null."},
        {"Serial", "Argument value for parameter 'driver' does not fall within the expected range."},
        {"tcp", "Argument value for parameter 'driver' does not fall within the expected range."},
    };
    for (const Case& c : cases) {
        try {
            SerialPortCreator::Create(c.name);
            ADD_FAILURE() << "created a driver for '" << c.name << "'";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(c.error, e.Message());
        }
    }
}
