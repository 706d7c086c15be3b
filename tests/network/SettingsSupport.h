#pragma once
// Writing the "Zevra" settings element of a network to a file and reading one back,
// as the Zevra service does inside the host's settings file.
#include <string>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlWriter.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/network/ZevraNetwork.h"
#include "tests/support/TestEnvironment.h"

namespace Zevra {

inline std::string GoldenPath(const std::string& name) { return std::string(HUB_SOURCE_DIR) + "/tests/network/golden/" + name; }

inline std::string SaveSettingsText(ZevraNetwork& network, GroupManager* groups = nullptr, const std::string& path = "saved.xml")
{
    Xml::XmlWriter writer(path);
    writer.WriteStartDocument();
    writer.WriteStartElement("Settings");
    writer.WriteStartElement("Zevra");
    network.SaveSettings(writer);
    if (groups) groups->Save(writer);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndDocument();
    writer.Close();
    return TestEnvironment::ReadText(path);
}

inline void LoadSettingsText(ZevraNetwork& network, const std::string& text, GroupManager* groups = nullptr)
{
    TestEnvironment::WriteText("loaded.xml", text);
    Xml::XmlDocument document;
    document.Load("loaded.xml");
    network.LoadSettings(document.SelectSingleNode("/Settings/Zevra/Devices"));
    if (groups) groups->Load(document);
}

// A settings file whose "Devices" element holds the modem and the given elements.
inline std::string DevicesText(const std::string& elements)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n  <Zevra>\n    <Devices>\n"
           "      <TrxDevice Address=\"11.22.33\" Name=\"(TRX)\">\n"
           "        <DeviceType Name=\"Trx\" DevCat=\"03\" SubCat=\"15\" FirmwareVersion=\"9B\" />\n"
           "      </TrxDevice>\n" +
           elements + "    </Devices>\n  </Zevra>\n</Settings>\n";
}

}
