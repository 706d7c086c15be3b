/*
 * Keeps two accounts, an administrator and a guest, under one mutex. They are read from and
 * written to the settings XML, checked by Authorize on the HTTP thread, and changed by the POST
 * "auth" command on the service loop. Initialize sets the built-in administrator's password before
 * any Load, and both put the built-in administrator in place when none is known. Passwords are
 * hashed when saved, when a backup copy is scrubbed and when the command sets them, while older
 * clear text still goes to PasswordHash::Verify. Authorize caches its results in a CredentialCache
 * keyed by a digest of both accounts, so any change to an account drops every earlier result.
 */
#include "dwserver/http/AuthService.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/json/json.h"
#include "common/xml/Xml.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/http/PasswordHash.h"

namespace {
const char* const BuiltInUser = "admin";
const char* const BuiltInPassword = "#qwzkta7391";

// The text of a member when present; one of another kind is a JSON error.
bool MemberText(const json_object_node& body, const std::string& name, std::string& text)
{
    // An absent member returns false and leaves text as it was, so the caller's default, such as
    // role "Admin", stands.
    if (!body.is_defined(name)) return false;
    text = body.get_string(name);
    return true;
}

// Older settings files keep clear text; anything saved is hashed.
std::string Stored(const std::string& password)
{
    // An empty password stays empty, which Authorize reads as no password, and a value that is
    // already a hash is not hashed twice.
    return password.empty() || PasswordHash::IsHash(password) ? password : PasswordHash::Create(password);
}
}

std::shared_ptr<IService> CreateAuthService(IServiceHost& host) { return std::make_shared<AuthService>(host); }

AuthService::AuthService(IServiceHost& host) : ServiceBase<AuthService>(host), builtInPassword_(BuiltInPassword) {}

void AuthService::Initialize(ParameterMap& parameters)
{
    auto found = parameters.find("AdminPassword");
    // A missing or empty parameter falls back to the built-in password.
    builtInPassword_ = found == parameters.end() || found->second.empty() ? BuiltInPassword : found->second;
    {
        // Without a settings file Load never runs: the built-in administrator must
        // guard the protected pages and administrator commands all the same.
        std::lock_guard<std::mutex> lock(mutex_);
        // Only fills an empty administrator, so one already set by Load is kept.
        if (admin_.user.empty()) admin_ = Account{BuiltInUser, builtInPassword_};
    }
    ServiceBase<AuthService>::Initialize(parameters);
}

void AuthService::InitializeHandlers() { RestCommand("auth", "", Post, &AuthService::OnAuth); }

void AuthService::ResetAccounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    admin_ = Account();
    guest_ = Account();
}

void AuthService::Load(Xml::XmlDocument& document)
{
    // Clears first, so an account missing from this document does not survive from an earlier
    // load.
    ResetAccounts();
    const Xml::XmlNodeList accounts = document.SelectNodes("/Settings/Accounts/Account");
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < accounts.Length(); ++i) {
        const std::string role = accounts[i].GetAttribute("Role");
        Account account{accounts[i].GetAttribute("User"), accounts[i].GetAttribute("Password")};
        // A later Account with the same role overwrites an earlier one, and other roles are
        // ignored.
        if (iequals(role, "Admin"))
            admin_ = account;
        else if (iequals(role, "Guest"))
            guest_ = account;
    }
    if (admin_.user.empty()) {
        Log::Write("AuthService load default admin user to enforce strict admin policy");
        admin_ = Account{BuiltInUser, builtInPassword_};
    }
}

void AuthService::Save(Xml::XmlWriter& writer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Hashes in memory as well, so what is held matches what is written, and a second Save changes
    // nothing.
    admin_.password = Stored(admin_.password);
    guest_.password = Stored(guest_.password);

    const std::pair<const Account*, const char*> accounts[] = {{&admin_, "Admin"}, {&guest_, "Guest"}};
    bool started = false;
    for (const auto& entry : accounts) {
        const Account& account = *entry.first;
        // An account with neither user nor password is not written; when both are skipped, no
        // Accounts element is written at all.
        if (account.user.empty() && account.password.empty()) continue;
        if (!started) writer.WriteStartElement("Accounts");
        started = true;
        writer.WriteStartElement("Account");
        writer.WriteAttribute("User", account.user);
        writer.WriteAttribute("Password", account.password);
        writer.WriteAttribute("Role", entry.second);
        writer.WriteEndElement();
    }
    if (started) writer.WriteEndElement();
}

bool AuthService::VerifyPassword(const std::string& stored, const std::string& password)
{
    return PasswordHash::Verify(stored, password);
}

bool AuthService::Scrub(Xml::XmlDocument& copy)
{
    bool changed = false;
    Xml::XmlNodeList passwords = copy.SelectNodes("/Settings/Accounts/Account/@Password");
    for (int i = 0; i < passwords.Length(); ++i) {
        Xml::XmlNode password = passwords[i];
        const std::string stored = Stored(password.Value());
        // Only changed attributes count, so the result tells the caller whether the copy differs
        // from what it was.
        if (stored == password.Value()) continue;
        password.Value(stored);
        changed = true;
    }
    return changed;
}

bool AuthService::Matches(const Account& account, const std::string& user, const std::string& password)
{
    // Both checks always run, so the time taken does not tell a known user name.
    // An empty password is never stored hashed: a request without credentials
    // costs no hash.
    const bool userMatches = iequals(user, account.user);
    const bool passwordMatches =
        password.empty() ? account.password.empty() : VerifyPassword(account.password, password);
    return userMatches && passwordMatches;
}

bool AuthService::Authorize(const std::string& user, const std::string& password, const std::string& role)
{
    Account admin, guest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        admin = admin_;
        guest = guest_;
    }
    // An administrator without a password opens every role to anyone.
    if (admin.password.empty()) return true;
    const bool asAdmin = role.empty() || iequals(role, "Admin");
    const bool asGuest = role.empty() || iequals(role, "Guest");
    // A role other than "Admin", "Guest" or empty is refused outright.
    if (!asAdmin && !asGuest) return false;

    // Without a password there is no slow check to spare.
    if (password.empty())
        return (asAdmin && Matches(admin, user, password)) ||
               (asGuest && !guest.user.empty() && Matches(guest, user, password));

    enum : unsigned { AdminTag = 1, GuestTag = 2 };
    // An empty role gives 3 and "Guest" gives 2; a cached administrator match (tag 1) then answers
    // the empty role, since 1 & 3 is not 0.
    const unsigned wanted = (asAdmin ? AdminTag : 0u) | (asGuest ? GuestTag : 0u);
    // Any change of either account, password or user, starts the cache afresh.
    const CredentialCache::Digest accounts =
        verified_.DigestOf({admin.user, admin.password, guest.user, guest.password});
    const CredentialCache::Digest credentials = verified_.DigestOf({user, password});
    if (verified_.Find(accounts, credentials) & wanted) return true;

    unsigned matched = 0;
    // The administrator is tried first, and the else makes matched a single tag.
    if (asAdmin && Matches(admin, user, password))
        matched = AdminTag;
    else if (asGuest && !guest.user.empty() && Matches(guest, user, password))
        matched = GuestTag;
    // A failed check has tags 0, which Remember ignores, so only successes are cached.
    verified_.Remember(accounts, credentials, matched);
    return matched != 0;
}

bool AuthService::OnAuth(ParameterMap& parameters, std::ostream& output)
{
    auto content = parameters.find("content");
    // A missing or empty body fails before any JSON parsing.
    if (content == parameters.end() || content->second.empty()) throw FormatException("Invalid JSON content.");
    json_node_ptr document;
    try {
        document = json_load(content->second);
    } catch (const json_exception& e) {
        throw FormatException(e.what());
    }
    if (!document->is_object()) throw FormatException("Invalid JSON content.");
    const json_object_node& body = document->as_object();

    std::string role = "Admin", current, user, password;
    MemberText(body, "role", role);
    MemberText(body, "cpassword", current);
    const bool hasUser = MemberText(body, "user", user);
    const bool hasPassword = MemberText(body, "password", password);

    std::string adminPassword;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        adminPassword = admin_.password;
    }
    // Every change needs the administrator's current password, whichever account is being changed.
    if (!PasswordHash::Verify(adminPassword, current)) {
        Log::Write("AuthService::(), need to authorize protected route");
        return false;
    }

    const bool admin = iequals(role, "Admin");
    if (!admin && !iequals(role, "Guest")) return false;
    // An empty new password is stored empty, which leaves the account without a password.
    const std::string stored = password.empty() ? password : PasswordHash::Create(password);
    std::lock_guard<std::mutex> lock(mutex_);
    Account& account = admin ? admin_ : guest_;
    // Only the members present in the body are changed.
    if (hasUser) account.user = user;
    if (hasPassword) account.password = stored;
    // Returns false whether or not anything changed, so the reply never tells the outcome.
    return false;
}
