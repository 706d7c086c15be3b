// The checks behind defcheck, on definitions that lack something.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "dwserver/protocol/defcheck/RequiredNameChecker.h"
#include "dwserver/protocol/defcheck/SampleMessageWriter.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;

namespace {

// Looks for an exact whole-line match, so each expectation below must give a report line word for
// word, case and punctuation included.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DefinitionCheck, ReportsMissingNamesAndWrongKinds)
{
    ZevraConfig config;
    // GetTrxInfo, IDRequest and On are defined under kinds other than the ones the checker
    // expects, and most required names are absent, so the checker has both missing names and wrong
    // kinds to report.
    LoadConfigText(config, R"(<Config>
      <SendTemplate Name="S" MessageId="62" />
      <ReceiveTemplate Name="GetTrxInfo" MessageId="60" Template="FromAddress" />
      <DeviceCommand Name="IDRequest" DevCat="01"><Message Send="S" Ack="None" /></DeviceCommand>
      <TrxCommand Name="On"><Message Send="S" /></TrxCommand>
    </Config>)");
    // Check gives one text line per problem; the expectations below look for single lines and do
    // not depend on their order.
    const auto problems = RequiredNameChecker(config).Check();
    EXPECT_TRUE(Has(problems, "MISSING: 'StandardMessage' (send template)"));
    EXPECT_TRUE(Has(problems, "MISSING: 'LinkRecordFlags' (field)"));
    EXPECT_TRUE(Has(problems, "MISSING: 'Device.ZevraEngineVersion' (unqualified device command)"));
    EXPECT_TRUE(Has(problems, "MISSING: 'Device.TempMode' (property)"));
    EXPECT_TRUE(Has(problems, "WRONG KIND: 'GetTrxInfo' (echo receive template) is defined as receive template"));
    EXPECT_TRUE(Has(problems, "WRONG KIND: 'IDRequest' (unqualified device command) is defined as device command"));
    EXPECT_TRUE(Has(problems, "WRONG KIND: 'On' (device command) is defined as modem command"));
    // FromAddress appears only in the receive template's Template text here, and it must not be
    // reported as a missing property.
    EXPECT_FALSE(Has(problems, "MISSING: 'FromAddress' (property)"));
}

TEST(DefinitionCheck, ListsEachTypesMessagesAndTheirFailures)
{
    ZevraConfig config;
    // Lamp gets three commands from its one behavior, and no ReadLinks is defined anywhere, so the
    // writer has to report that link command as missing.
    LoadConfigText(config, R"(<Config>
      <Field Name="ToAddress" Bytes="3" />
      <SendTemplate Name="StandardMessage" MessageId="62" Template="ToAddress Cmd1 Cmd2" />
      <SendTemplate Name="ExtendedMessage" MessageId="62" Template="ToAddress Cmd1 Cmd2 Data14" />
      <SendTemplate Name="Needs" MessageId="62" Template="Missing" />
      <ReceiveTemplate Name="StandardMessageAck" MessageId="50" Template="Cmd1" />
      <Behavior Name="Lamp">
        <DeviceCommand Name="On" Input="OnLevel"><StandardMessage Cmd1="11" Cmd2="OnLevel" /></DeviceCommand>
        <DeviceCommand Name="Link"><ChecksumMessage Cmd1="09" Cmd2="01" /></DeviceCommand>
        <DeviceCommand Name="Broken"><Message Send="Needs" /></DeviceCommand>
      </Behavior>
      <TrxCommand Name="Beep"><Message MessageId="77" /></TrxCommand>
      <DeviceType Name="Lamp" DevCat="01" Behaviors="Lamp" Links="#10" LinkAddress="0FFF" />
      <DeviceType Name="Modem" DevCat="03" Links="0" />
    </Config>)");

    std::ostringstream out;
    LogCapture log;
    EXPECT_EQ(5, SampleMessageWriter(config).Write(*config.DeviceTypeList()[0], out));
    const std::string text = out.str();
    EXPECT_NE(std::string::npos, text.find("DeviceType Lamp (DevCat 01, SubCat any, FirmwareVersion any): 3 commands\n")) << text;
    EXPECT_NE(std::string::npos, text.find("  MISSING: link command 'ReadLinks'\n"));
    // On takes an input, so the sample line names the value it used, 80, and that byte follows the
    // 62 message id, three address bytes and Cmd1 11 as Cmd2.
    EXPECT_NE(std::string::npos, text.find("  On [OnLevel=80]: 62 1A 2B 3C 11 80\n"));
    EXPECT_NE(std::string::npos, text.find("  Link (no checksum): 62 1A 2B 3C 09 01\n"));
    // A ChecksumMessage is written both ways; the extra F6 equals 0x100 minus the sum of the Cmd
    // bytes 09 and 01.
    EXPECT_NE(std::string::npos, text.find("  Link (checksum): 62 1A 2B 3C 09 01 F6\n"));
    // A command whose send template cannot be resolved gets no sample line, only a FAILED line
    // carrying the exception text.
    EXPECT_EQ(std::string::npos, text.find("  Broken: "));
    EXPECT_NE(std::string::npos,
              text.find("  Broken FAILED: Failed to create message using SendTemplate 'Needs', could not resolve 'Missing' in template "
                        "'Missing'\n"));

    std::ostringstream modem;
    EXPECT_EQ(0, SampleMessageWriter(config).Write(*config.DeviceTypeList()[1], modem));
    // The modem type lists the TrxCommand Beep instead of device commands, and a message given by
    // MessageId alone prints as just that id.
    EXPECT_EQ("DeviceType Modem (DevCat 03, SubCat any, FirmwareVersion any, the modem): 1 commands\n  Beep: 77\n", modem.str());
}

}
