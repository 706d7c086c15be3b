/*
 * Implements the "email" action. Validate checks the members. Run makes a copy of the action and,
 * off the loop, fetches the attachment and runs the mailer, turning a non-zero status into an
 * Exception through ExitCode. MailerCommand builds the argument vector from those copied values
 * and an optional MailAttachment. MaskPasswords and RestorePasswords both use Actions, which lists
 * a rule's actions by position with null for anything that is not an "email" object, so a posted
 * rule and a stored rule can be paired slot by slot.
 */
#include "dwserver/rules/EmailAction.h"

#include <sys/wait.h>

#include <memory>
#include <vector>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/rules/MailAttachment.h"
#include "dwserver/rules/RuleJson.h"

namespace {
std::string Member(const json_object_node& action, const char* name)
{
    // An absent member gives the empty string, which MailerCommand reads as "not set" for cc, bcc
    // and user. A present member is read with get_string and no type check, so this relies on
    // Validate having accepted the action.
    return action.is_defined(name) ? action.get_string(name) : std::string();
}

int Port(const json_object_node& action) { return RuleJson::GetInteger(action, "port", 25); }

// The exit code the way a shell reports it.
int ExitCode(int status)
{
    // -1 is passed on unchanged. A normal exit gives its own code. A death by signal gives 128
    // plus the signal, so signal 9 gives 137. Any other status is returned raw.
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

bool IsEmail(const json_node_ptr& node)
{
    // "type" must be a string equal to "email" ignoring case, so "Email" also counts.
    return node && node->is_object() && node->as_object().is_defined("type") && node->as_object().is_string("type") &&
           iequals(node->as_object().get_string("type"), "email");
}

// The action objects of a rule's "actions", by position; null for a non-object.
std::vector<json_object_node*> Actions(const json_object_node& rule)
{
    std::vector<json_object_node*> actions;
    auto found = rule.find("actions");
    // A missing or null "actions" gives an empty list.
    if (found == rule.end() || !found->second) return actions;
    const json_node_ptr& node = found->second;
    if (node->is_object()) {
        actions.push_back(&node->as_object());
    } else if (node->is_array()) {
        for (const json_node_ptr& element : node->as_array())
            actions.push_back(IsEmail(element) ? &element->as_object() : nullptr);
    }
    // A lone object was pushed first and is nulled here when it is not an email action. It
    // therefore always fills slot 0, the same position it would have in an array of one.
    if (node->is_object() && !IsEmail(node)) actions[0] = nullptr;
    return actions;
}
}

EmailAction::EmailAction(std::string mailer, std::string attachmentRoot, BlockingCall::Post post)
    : mailer_(mailer.empty() ? std::string(CONSTANT_DefaultMailer) : std::move(mailer)),
      attachmentRoot_(std::move(attachmentRoot)),
      offLoop_(std::move(post))
{
}

bool EmailAction::Validate(json_object_node& action)
{
    // The five required members must each be present, a string and non-empty. The first failure
    // returns false, and nothing is written into the action.
    for (const char* name : {"from", "to", "subject", "message", "smtp"})
        if (!action.is_defined(name) || !action.is_string(name) || action.get_string(name).empty()) return false;
    // Any number is accepted here; Port later keeps only its integer part.
    if (action.is_defined("port") && !action.is_number("port")) return false;
    for (const char* name : {"cc", "bcc", "user", "password", "attachments"})
        if (action.is_defined(name) && (!action.is_string(name) || action.get_string(name).empty())) return false;
    return true;
}

Command EmailAction::MailerCommand(const json_object_node& action, const MailAttachment* attachment) const
{
    const std::string cc = Member(action, "cc");
    const std::string bcc = Member(action, "bcc");
    const std::string user = Member(action, "user");
    const std::string password = Member(action, "password");

    std::vector<std::string> argv = {mailer_,
                                     "-to", Member(action, "to"),
                                     "-from", Member(action, "from"),
                                     "-sub", Member(action, "subject"),
                                     "-M", Member(action, "message"),
                                     "-ssl",
                                     "-smtp", Member(action, "smtp"),
                                     "-port", std::to_string(Port(action)),
                                     "-v"};
    // An empty cc or bcc becomes the lone argument "+cc" or "+bc"; a set one becomes the flag
    // followed by its value.
    if (cc.empty()) argv.push_back("+cc");
    else argv.insert(argv.end(), {"-cc", cc});
    if (bcc.empty()) argv.push_back("+bc");
    else argv.insert(argv.end(), {"-bc", bcc});
    // The path, type and "a" are joined by commas in one argument. That is why MediaType admits no
    // comma and FileName keeps only [A-Za-z0-9._-].
    if (attachment) argv.insert(argv.end(), {"-attach", attachment->Path() + "," + attachment->ContentType() + ",a"});
    // Login arguments are added only when user is set. The password then comes from Member and is
    // empty when absent.
    if (!user.empty()) argv.insert(argv.end(), {"-auth-login", "-user", user, "-pass", password});
    return Command::Args(std::move(argv), {password});
}

void EmailAction::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    // The work off the loop gets copies: the rule may be replaced while the mail goes.
    auto values = json_load(json_save(action, false));
    const std::string url = Member(action, "attachments");
    // The work may outlive this action and this fiber when the hub stops meanwhile:
    // it owns everything it uses.
    auto result = std::make_shared<int>(0);
    // The lambda captures a fresh EmailAction built only from the mailer and root, with no post,
    // so the work never touches this object.
    offLoop_.Run([mailer = EmailAction(mailer_, attachmentRoot_), values, url, result] {
        // The attachment lives inside the work, and its destructor removes the file and its folder
        // after the mailer has run.
        MailAttachment attachment(mailer.attachmentRoot_);
        // A failed download gives false, and the mail is then sent without an attachment instead
        // of failing.
        const bool attached = !url.empty() && attachment.Download(url);
        const Command command = mailer.MailerCommand(values->as_object(), attached ? &attachment : nullptr);
        Log::Write(Log::Automation, "Sending mail: " + command.Display());
        *result = CommandRunner::Current()->Run(command, nullptr);
    });
    const int status = *result;
    // For example, a mailer that exits with 1 gives "exited with code 1".
    if (status != 0)
        throw Exception((boost::format("Failed to send mail, 'mailsend' command exited with code %d.") % ExitCode(status)).str());
}

void EmailAction::MaskPasswords(json_object_node& rule)
{
    // A "password" of any type is replaced, but only in email actions; other actions and null
    // slots are skipped.
    for (json_object_node* action : Actions(rule))
        if (action && action->is_defined("password")) action->set_string("password", CONSTANT_MaskedPassword);
}

void EmailAction::RestorePasswords(json_object_node& posted, const json_object_node* stored)
{
    const std::vector<json_object_node*> postedActions = Actions(posted);
    const std::vector<json_object_node*> storedActions = stored ? Actions(*stored) : std::vector<json_object_node*>();
    for (std::size_t i = 0; i < postedActions.size(); ++i) {
        json_object_node* action = postedActions[i];
        // Only a password that is exactly the mask is touched; any other posted value is kept as
        // the new password.
        if (!action || !action->is_defined("password") || !action->is_string("password") ||
            action->get_string("password") != CONSTANT_MaskedPassword)
            continue;
        // Actions are paired by position, so posted action 2 takes stored action 2's password. If
        // there is no stored rule, the stored rule is shorter, the slot is not an email action, or
        // its password is not a string, the member is removed instead.
        const json_object_node* previous = i < storedActions.size() ? storedActions[i] : nullptr;
        if (previous && previous->is_defined("password") && previous->is_string("password"))
            action->set_string("password", previous->get_string("password"));
        else
            action->remove("password");
    }
}
