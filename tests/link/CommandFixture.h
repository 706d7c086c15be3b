#pragma once
// The link fixture with a switch that answers like the real one, and commands built in
// the test for message flags the shipped definition does not use.
#include <memory>
#include <string>
#include <vector>

#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "tests/link/LinkFixture.h"

namespace linktest {

// One message of a built command; templates are named as in the shipped definition.
struct Step {
    explicit Step(std::string send, std::string ack = std::string(), std::string receive = std::string())
        : send(std::move(send)), ack(std::move(ack)), receive(std::move(receive))
    {
    }
    Step& UntilTrxNak()
    {
        receiveUntilTrxNak = true;
        return *this;
    }
    Step& IgnoreNak()
    {
        ignoreNak = true;
        return *this;
    }
    Step& Property(const std::string& name, const std::string& value)
    {
        properties.emplace_back(name, value);
        return *this;
    }

    std::string send;
    std::string ack;
    std::string receive;
    bool receiveUntilTrxNak = false;
    bool ignoreNak = false;
    std::vector<std::pair<std::string, std::string>> properties;
};

class CommandFixture : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        port->responder = [this](const ByteArray& frame) { return Answer(frame); };
    }

    // The modem accepts every message. The switch acknowledges a direct message 20 ms
    // later with the command's Cmd1 and Cmd2 (or a NAK with nakCode), and answers an
    // identification request with its identity; the modem answers 73 with its
    // configuration and 75 with a record of linkRecords.
    std::vector<ScriptedPort::Chunk> Answer(const ByteArray& frame)
    {
        std::vector<ScriptedPort::Chunk> chunks;
        const int id = frame.Length() > 1 ? frame[1] : 0;
        if (id == 0x73) return {{ByteArray(std::string("02 73 00 05 00 06")), 0}};
        chunks = ScriptedPort::ModemAnswer(frame);
        if (id == 0x75 && !linkRecords.empty()) {
            chunks.push_back({ByteArray("02 59 " + ByteArray(frame, 2, 2).ToString() + " " + linkRecords.front()), 5});
            linkRecords.erase(linkRecords.begin());
        }
        if (id == 0x62 && frame.Length() >= 8 && ByteArray(frame, 2, 3).ToString() == "1A 2B 3C" && !silent) {
            char ack[64];
            std::snprintf(ack, sizeof ack, "02 50 1A 2B 3C 11 22 33 %s %02X %02X", nakCode ? "AB" : "2B", frame[6],
                          nakCode ? nakCode : frame[7]);
            chunks.push_back({ByteArray(std::string(ack)), 20});
            if (frame[6] == 0x10 && !nakCode) chunks.push_back({ByteArray(std::string("02 50 1A 2B 3C 02 2A 45 8B 01 00")), 40});
        }
        return chunks;
    }

    std::shared_ptr<const Zevra::ZevraDeviceCommandTemplate> Build(const std::string& name, const std::vector<Step>& steps)
    {
        const Zevra::ZevraConfig& config = network.Config();
        Zevra::ZevraDeviceCommandTemplate::MessageTemplates messages;
        for (const Step& step : steps) {
            Zevra::ZevraMessagePropertyList properties;
            for (const auto& property : step.properties) properties.Add(property.first, property.second);
            messages.push_back(std::make_shared<Zevra::ZevraMessageTemplate>(
                step.send, step.send.empty() ? nullptr : config.SendTemplateList().at(step.send), nullptr, Receive(step.ack),
                Receive(step.receive), 0, false, std::string(), step.receiveUntilTrxNak, false, false, step.ignoreNak,
                std::string(), std::string(), std::string(), properties));
        }
        built_.push_back(std::make_shared<Zevra::ZevraDeviceCommandTemplate>(name, "", "", "", "", "", "Cmd2", messages));
        return built_.back();
    }

    Zevra::ZevraCommandTarget& Enqueue(FakeDevice& device, const Zevra::ZevraDeviceCommandTemplate& command,
                                       const Zevra::ZevraPropertyList& input = Zevra::ZevraPropertyList())
    {
        targets_.push_back(std::make_unique<Zevra::ZevraCommandTarget>());
        handle = network.CommandQueue().Enqueue(device, command, input, *targets_.back());
        return *targets_.back();
    }

    // Runs the queue until the last command queued has ended, at most the given turns.
    void Finish(int turns = 200)
    {
        for (int i = 0; i < turns && !handle->Complete(); ++i) network.CommandQueue().Update();
    }

    bool silent = false;
    int nakCode = 0;
    std::vector<std::string> linkRecords;  // 8 record bytes each
    std::shared_ptr<Zevra::IAsyncResult> handle;

private:
    std::shared_ptr<const Zevra::ZevraReceiveTemplate> Receive(const std::string& name) const
    {
        if (name.empty()) return nullptr;
        for (const auto& receive : network.Config().ReceiveTemplateList())
            if (receive->Name() == name) return receive;
        throw std::runtime_error("no receive template " + name);
    }

    std::vector<std::shared_ptr<const Zevra::ZevraDeviceCommandTemplate>> built_;
    std::vector<std::unique_ptr<Zevra::ZevraCommandTarget>> targets_;
};

}
