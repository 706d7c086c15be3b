/*
 * Checks a loaded definition against the required names. The constructor gathers every property
 * name the definition mentions, Defines answers whether a name exists as one kind, and Check turns
 * each unmet requirement into a report line. The checker keeps only a reference to the config,
 * which must outlive it, and never changes it.
 */
#include "dwserver/protocol/defcheck/RequiredNameChecker.h"

#include "common/Utilities.h"
#include "dwserver/protocol/ZevraConfig.h"

namespace Zevra {

namespace {
void AddWords(const std::string& text, NameSet& names)
{
    // Words that are not valid property keys are dropped.
    std::vector<std::string> words;
    Utilities::Split(text, words);
    for (const auto& word : words)
        if (ZevraPropertyList::IsValidKey(word)) names.insert(word);
}

void AddRules(const ZevraMessagePropertyList& rules, NameSet& names)
{
    for (const auto& rule : rules.AllRules()) names.insert(rule.name);
}

const ZevraDeviceCommandTemplate* FindCommand(const ZevraConfig::CommandList& list, const std::string& name)
{
    for (const auto& command : list)
        if (command->Name() == name) return command.get();
    return nullptr;
}
}

RequiredNameChecker::RequiredNameChecker(const ZevraConfig& config) : config_(config) { CollectPropertyNames(); }

void RequiredNameChecker::CollectPropertyNames()
{
    // A property counts as present when anything produces or consumes it, so names are taken from
    // every place the definition can mention one.
    for (const auto& field : config_.Fields().AllFields())
        for (const auto& name : field.second->PropertyNames()) properties_.insert(name);
    for (const auto& group : config_.PropertyGroupList()) AddRules(group.second, properties_);
    for (const auto& send : config_.SendTemplateList()) {
        AddWords(send.second->Template(), properties_);
        AddRules(send.second->MessageProperties(), properties_);
    }
    for (const auto& receive : config_.ReceiveTemplateList()) {
        AddWords(receive->Template(), properties_);
        AddRules(receive->MessageProperties(), properties_);
    }
    for (const auto* list : {&config_.DeviceCommands(), &config_.TrxCommands()})
        for (const auto& command : *list) {
            AddWords(command->Input(), properties_);
            AddWords(command->Output(), properties_);
            for (int i = 0; i < command->MessageCount(); ++i) AddRules(command->MessageTemplate(i).Properties(), properties_);
        }
    for (const auto& type : config_.DeviceTypeList())
        for (const auto& entry : type->Properties().AllItems()) properties_.insert(entry.first);
}

bool RequiredNameChecker::Defines(const std::string& name, RequiredName::Kind kind) const
{
    switch (kind) {
    case RequiredName::SendTemplate:
        // Send templates are looked up as keys of their list.
        return config_.SendTemplateList().count(name) != 0;
    case RequiredName::ReceiveTemplate:
    case RequiredName::EchoTemplate:
        // Receive names compare without case, and the first template with the name decides: a
        // ReceiveTemplate requirement accepts any response type, an EchoTemplate one only Echo.
        for (const auto& receive : config_.ReceiveTemplateList())
            if (iequals(receive->Name(), name))
                return kind == RequiredName::ReceiveTemplate || receive->ResponseType() == ZevraReceiveResponseType::Echo;
        return false;
    case RequiredName::UnqualifiedCommand:
        // Unqualified commands and both command lists compare names exactly.
        for (const auto& info : config_.UnqualifiedCommands())
            if (info.Command() == name) return true;
        return false;
    case RequiredName::DeviceCommand:
        return FindCommand(config_.DeviceCommands(), name) != nullptr;
    case RequiredName::TrxCommand:
        return FindCommand(config_.TrxCommands(), name) != nullptr;
    case RequiredName::Field:
        return config_.Fields().ContainsKey(name);
    case RequiredName::Property:
        return properties_.count(name) != 0;
    }
    // Reached only for a kind value outside the enum.
    return false;
}

std::vector<std::string> RequiredNameChecker::Check() const
{
    // Property is left out, so a missing property is always reported as MISSING, never as WRONG
    // KIND.
    static const RequiredName::Kind kinds[] = {RequiredName::SendTemplate,       RequiredName::ReceiveTemplate,
                                               RequiredName::EchoTemplate,       RequiredName::UnqualifiedCommand,
                                               RequiredName::DeviceCommand,      RequiredName::TrxCommand,
                                               RequiredName::Field};
    std::vector<std::string> problems;
    for (const auto& required : RequiredNames()) {
        if (Defines(required.name, required.kind)) continue;
        std::string other;
        // The first other kind in this order that defines the name is reported; for example
        // GetTrxInfo defined only as a non-echo receive template gives "WRONG KIND: 'GetTrxInfo'
        // (echo receive template) is defined as receive template".
        for (auto kind : kinds)
            if (kind != required.kind && Defines(required.name, kind)) {
                other = KindName(kind);
                break;
            }
        if (other.empty())
            problems.push_back("MISSING: '" + required.name + "' (" + KindName(required.kind) + ")");
        else
            problems.push_back("WRONG KIND: '" + required.name + "' (" + KindName(required.kind) + ") is defined as " + other);
    }
    return problems;
}

}
