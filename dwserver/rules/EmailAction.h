#pragma once
// The "email" rule action: sends a mail through the external mailer program, with
// one fetched file attached when the action names one. Not deferrable: "delay" and
// "duration" are ignored.
#include <string>

#include "common/CommandRunner.h"
#include "common/fiber/BlockingCall.h"
#include "dwserver/host/HandlerBase.h"

class json_object_node;
class MailAttachment;

class EmailAction : public ActionBase {
public:
    static constexpr const char* CONSTANT_DefaultMailer = "./mailsend";
    // How listings show a stored password, and what a client posts back to keep it.
    static constexpr const char* CONSTANT_MaskedPassword = "********";

    // mailer: the program (host parameter "Mailer"); attachmentRoot: where fetched
    // attachments get their private folders (empty: $TMPDIR, else /tmp); post: the
    // service loop's, so the download and the mailer run off the loop (null: in place).
    explicit EmailAction(std::string mailer = CONSTANT_DefaultMailer, std::string attachmentRoot = std::string(),
                         BlockingCall::Post post = nullptr);

    const char* Key() override { return "email"; }
    // On a fiber of the loop, the attachment is fetched and the mailer runs on a thread
    // of their own while the loop goes on; elsewhere the calling thread waits. A mailer that ends with a status other than 0 raises Exception.
    void Run(json_object_node& rule, json_object_node& action, ActionContext context) override;
    // "from", "to", "subject", "message", "smtp": non-empty strings; "port", when
    // present, a number; "cc", "bcc", "user", "password", "attachments", when present,
    // non-empty strings. No "error" member is written.
    bool Validate(json_object_node& action) override;

    // The mailer's argument vector: one argument per value, never through a shell;
    // the password is a secret of the command, masked wherever it is shown.
    Command MailerCommand(const json_object_node& action, const MailAttachment* attachment) const;

    // For the rule store. Masking replaces the "password" of every "email" action of
    // a rule by CONSTANT_MaskedPassword, for listings. Restoring gives every "email"
    // action of a posted rule whose "password" is CONSTANT_MaskedPassword the password
    // of the stored rule's "email" action at the same position; without one the
    // member is removed, so the mask never becomes a password. Either takes "actions"
    // as one object or an array; null or ill-typed parts are left alone.
    static void MaskPasswords(json_object_node& rule);
    static void RestorePasswords(json_object_node& posted, const json_object_node* stored);

private:
    std::string mailer_;
    std::string attachmentRoot_;
    BlockingCall offLoop_;
};
