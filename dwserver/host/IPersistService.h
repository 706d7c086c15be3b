#pragma once

namespace Xml {
class XmlDocument;
class XmlWriter;
}

// A service that keeps state in the settings file.
class IPersistService {
public:
    virtual ~IPersistService() = default;
    // The whole settings document; a document without this service's elements is fine.
    virtual void Load(Xml::XmlDocument& document) = 0;
    // The writer stands inside the root element "Settings".
    virtual void Save(Xml::XmlWriter& writer) = 0;
    // An older copy of the settings (a backup): rewrites what must not stay in it as
    // it was, such as a secret in clear text. True when the copy changed.
    virtual bool Scrub(Xml::XmlDocument& copy) { return false; }
};
