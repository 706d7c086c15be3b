#include <gtest/gtest.h>

#include <sstream>

#include "common/Exception.h"
#include "dwserver/host/EnumConverter.h"
#include "dwserver/host/HandlerCollection.h"
#include "dwserver/host/IRestService.h"
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"

namespace {
// Records registrations as "GET path template" lines.
class FakeRestRegistry : public RecordingService, public IRestService {
public:
    using RecordingService::RecordingService;
    void AddCommand(INotifyRestCommand* notify, const std::string& command, const std::string& parameterTemplate,
                    Method method, bool adminOnly) override
    {
        registered.push_back((method == INotifyRestCommand::Post ? "POST " : "GET ") + command + " " +
                             parameterTemplate + (adminOnly ? " (admin)" : ""));
        target = notify;
    }
    void RemoveCommands(INotifyRestCommand* notify) override { removed.push_back(notify); }
    std::vector<std::string> registered;
    std::vector<INotifyRestCommand*> removed;
    INotifyRestCommand* target = nullptr;
};

class FakeRules : public RecordingService, public IRulesService {
public:
    using RecordingService::RecordingService;
    void AddAction(std::shared_ptr<ActionBase> a) override { events.push_back(std::string("+action ") + a->Key()); }
    void AddCondition(std::shared_ptr<ConditionBase> c) override { events.push_back(std::string("+condition ") + c->Key()); }
    void AddTrigger(std::shared_ptr<TriggerBase> t) override { events.push_back(std::string("+trigger ") + t->Key()); }
    void RemoveAction(std::shared_ptr<ActionBase> a) override { events.push_back(std::string("-action ") + a->Key()); }
    void RemoveCondition(std::shared_ptr<ConditionBase> c) override { events.push_back(std::string("-condition ") + c->Key()); }
    void RemoveTrigger(std::shared_ptr<TriggerBase> t) override { events.push_back(std::string("-trigger ") + t->Key()); }
    std::vector<std::string> events;
};

struct NamedTrigger : TriggerBase {
    explicit NamedTrigger(const char* key) : key_(key) {}
    const char* Key() override { return key_; }
    bool Disable(json_object_node&, json_object_node&) override { return true; }
    bool Enable(json_object_node&, json_object_node&) override { return true; }
    bool Validate(json_object_node&) override { return true; }
    const char* key_;
};

struct NamedAction : ActionBase {
    const char* Key() override { return "zevra/group"; }
    void Run(json_object_node&, json_object_node&, ActionContext) override {}
    bool Validate(json_object_node&) override { return true; }
};

class SampleService : public ServiceBase<SampleService> {
public:
    using ServiceBase::ServiceBase;
    const char* DependsOn() override { return "Rest Rules"; }
    const char* Key() override { return "Sample"; }
    void InitializeHandlers() override
    {
        RestCommand("zevra/list", "", Get, [](SampleService&, ParameterMap&, std::ostream& out) {
            out << "first";
            return true;
        });
        RestCommand("ZEVRA/LIST", "device", Get, [](SampleService&, ParameterMap&, std::ostream& out) {
            out << "second";
            return true;
        });
        RestCommand("zevra/list", "device=* key=*", Post, [](SampleService& self, ParameterMap& p, std::ostream&) {
            self.posted = p["device"];
            return false;
        }, true);
        Trigger(std::make_shared<NamedTrigger>("zevra/device"));
        Action(std::make_shared<NamedAction>());
    }
    std::string posted;
};

TEST(ServiceBaseTest, RegistersCommandsAndHandlersAndWithdrawsThem)
{
    std::vector<std::string> journal;
    std::shared_ptr<FakeRestRegistry> rest;
    std::shared_ptr<FakeRules> rules;
    std::shared_ptr<SampleService> sample;
    ServiceHost host({Make<FakeRestRegistry>("Rest", journal, &rest), Make<FakeRules>("Rules", journal, &rules),
                      [&](IServiceHost& h) { return sample = std::make_shared<SampleService>(h); }});
    host.CreateServices();
    ParameterMap parameters;
    sample->Initialize(parameters);

    // A second GET of the same path replaces the first; GET and POST are separate.
    EXPECT_EQ(rest->registered, (std::vector<std::string>{"GET ZEVRA/LIST device", "POST zevra/list device=* key=* (admin)"}));
    EXPECT_EQ(rest->target, sample.get());
    EXPECT_EQ(rules->events, (std::vector<std::string>{"+action zevra/group", "+trigger zevra/device"}));

    std::ostringstream out;
    EXPECT_TRUE(sample->OnRestCommand("Zevra/List", parameters, INotifyRestCommand::Get, out));
    EXPECT_EQ(out.str(), "second");
    parameters["device"] = "1A.2B.3C";
    EXPECT_FALSE(sample->OnRestCommand("zevra/list", parameters, INotifyRestCommand::Post, out));
    EXPECT_EQ(sample->posted, "1A.2B.3C");
    EXPECT_FALSE(sample->OnRestCommand("zevra/other", parameters, INotifyRestCommand::Get, out));

    sample->Close();
    EXPECT_EQ(rest->removed, std::vector<INotifyRestCommand*>{sample.get()});
    EXPECT_EQ(rules->events.back(), "-trigger zevra/device");
    EXPECT_FALSE(sample->OnRestCommand("zevra/list", parameters, INotifyRestCommand::Get, out));
}

TEST(ServiceBaseTest, MissingRestServiceFailsInitialize)
{
    ServiceHost host({[](IServiceHost& h) { return std::make_shared<SampleService>(h); }});
    host.CreateServices();
    ParameterMap parameters;
    EXPECT_THROW(host.GetService("Sample")->Initialize(parameters), KeyNotFoundException);
}

class NullSite : public IRuleSite {
public:
    std::shared_ptr<IService> GetService(const std::string&) override { return nullptr; }
    bool IsRuleDefined(int) override { return false; }
    void RunAction(int, int, ActionContext) override {}
    void RunRule(int) override {}
};

TEST(HandlerCollectionTest, KeysAliasesAndSites)
{
    NullSite site;
    HandlerCollection<std::shared_ptr<TriggerBase>> triggers(site);
    auto device = std::make_shared<NamedTrigger>("zevra/device");
    EXPECT_THROW(device->RuleSite(), InvalidOperationException);

    triggers.AddHandler(device);
    EXPECT_EQ(&device->RuleSite(), &site);
    EXPECT_THROW(triggers.AddHandler(std::make_shared<NamedTrigger>("ZEVRA/DEVICE")), KeyAlreadyExistsException);
    EXPECT_THROW(triggers.AddHandler(nullptr), ArgumentNullException);

    struct Case {
        const char* key;
        bool found;
    } cases[] = {{"zevra/device", true}, {"Zevra/Device", true}, {"zevra.device", true}, {"Zevra.Device", false},
                 {"zevra.group", false}, {"datetime", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(triggers.IsHandler(c.key), c.found);
        if (c.found) EXPECT_EQ(triggers.GetHandler(c.key), device);
    }
    try {
        triggers.GetHandler("zevra.group");
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ(e.Message(), "Key 'zevra.group' not found.");
    }

    EXPECT_TRUE(triggers.RemoveHandler(device));
    EXPECT_THROW(device->RuleSite(), InvalidOperationException);
    EXPECT_FALSE(triggers.RemoveHandler(device));
    EXPECT_FALSE(triggers.RemoveHandler(nullptr));
}

enum class ResponseType { Message, Echo };

TEST(EnumConverterTest, NamesAndValues)
{
    const EnumConverter<ResponseType> converter{"Message", "Echo"};
    EXPECT_EQ(converter.ToString(ResponseType::Echo), "Echo");
    EXPECT_EQ(converter.FromString("Echo"), ResponseType::Echo);
    EXPECT_EQ(converter.FromString(""), ResponseType::Message);
    EXPECT_THROW(converter.FromString("echo"), FormatException);
    EXPECT_THROW(converter.ToString(static_cast<ResponseType>(2)), FormatException);
    EXPECT_THROW(converter.ToString(static_cast<ResponseType>(-1)), FormatException);
}
}
