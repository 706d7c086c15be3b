#pragma once
// Services that record what the host does with them.
#include <memory>
#include <string>
#include <vector>

#include "common/xml/Xml.h"
#include "dwserver/host/IPersistService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/ServiceHost.h"

class RecordingService : public IService {
public:
    RecordingService(std::string key, std::vector<std::string>& journal) : key_(std::move(key)), journal_(journal) {}
    void Close() override { journal_.push_back("Close " + key_); }
    const char* DependsOn() override { return ""; }
    void Initialize(ParameterMap&) override { journal_.push_back("Initialize " + key_); }
    const char* Key() override { return key_.c_str(); }
    void Loaded(ParameterMap&) override { journal_.push_back("Loaded " + key_); }

protected:
    std::string key_;
    std::vector<std::string>& journal_;
};

// Keeps one attribute per item under its own element, like the real persisting services.
class PersistingService : public RecordingService, public IPersistService {
public:
    using RecordingService::RecordingService;
    void Load(Xml::XmlDocument& document) override
    {
        journal_.push_back("Load " + key_);
        items.clear();
        auto nodes = document.SelectNodes("/Settings/" + key_ + "/Item");
        for (int i = 0; i < nodes.Length(); ++i) items.push_back(nodes[i].GetAttribute("Name"));
    }
    void Save(Xml::XmlWriter& writer) override
    {
        if (items.empty()) return;
        writer.WriteStartElement(key_);
        for (auto& item : items) {
            writer.WriteStartElement("Item");
            writer.WriteAttribute("Name", item);
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
    std::vector<std::string> items;
};

template <typename T>
ServiceFactory Make(const std::string& key, std::vector<std::string>& journal, std::shared_ptr<T>* keep = nullptr)
{
    return [key, &journal, keep](IServiceHost&) {
        auto service = std::make_shared<T>(key, journal);
        if (keep) *keep = service;
        return std::static_pointer_cast<IService>(service);
    };
}
