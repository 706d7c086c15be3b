#pragma once
// What send and receive templates share: the message id (the message's first byte),
// the field layout and the message properties.
#include <string>
#include <vector>

#include "dwserver/protocol/ZevraMessagePropertyList.h"

namespace Zevra {

class ZevraField;
class ZevraFieldList;

class ZevraBaseTemplate {
public:
    ZevraBaseTemplate(int messageId, const std::string& name, const std::string& templateText, const ZevraFieldList& fields,
                      const ZevraMessagePropertyList& properties);
    virtual ~ZevraBaseTemplate() = default;

    virtual std::string ToString() const = 0;
    virtual std::string ToStringBase(const char* className) const;

    int MessageId() const { return messageId_; }
    const std::string& Name() const { return name_; }
    const std::string& Template() const { return template_; }
    const ZevraFieldList& Fields() const { return *fields_; }
    // KeyNotFoundException when the field list has no such field.
    const ZevraField& Field(const std::string& name) const;
    const ZevraMessagePropertyList& MessageProperties() const { return properties_; }

protected:
    const std::vector<std::string>& Tokens() const { return tokens_; }

private:
    int messageId_;
    std::string name_;
    std::string template_;
    std::vector<std::string> tokens_;
    const ZevraFieldList* fields_;  // the model's list, which outlives every template
    ZevraMessagePropertyList properties_;
};

}
