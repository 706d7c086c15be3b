#pragma once
// The two accounts of the hub, an administrator and a guest: the credentials check
// for the HTTP layer, the "auth" command that changes them, and their place in the
// settings file.
#include <mutex>
#include <ostream>
#include <string>

#include "common/iless.h"
#include "dwserver/host/IPersistService.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/http/CredentialCache.h"
#include "dwserver/http/IAuthService.h"

class AuthService : public ServiceBase<AuthService>, public IPersistService, public IAuthService {
public:
    explicit AuthService(IServiceHost& host);

    const char* DependsOn() override { return ""; }
    // Takes the built-in administrator's password from the parameter "AdminPassword".
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Auth"; }
    void InitializeHandlers() override;

    // Always leaves an administrator: the built-in one when the settings hold none.
    void Load(Xml::XmlDocument& document) override;
    // Clear-text passwords from an older settings file are hashed here.
    void Save(Xml::XmlWriter& writer) override;
    // Clear-text passwords in a backup are hashed there too.
    bool Scrub(Xml::XmlDocument& copy) override;

    // While the administrator has no password everything is allowed. User names
    // compare in any letter case, passwords exactly. Credentials that passed are
    // remembered for a few minutes while the accounts stay as they are.
    bool Authorize(const std::string& user, const std::string& password, const std::string& role) override;

    void ResetAccounts();

protected:
    // The slow check of a password against its stored form.
    virtual bool VerifyPassword(const std::string& stored, const std::string& password);

private:
    struct Account {
        std::string user;
        std::string password;  // as stored: a PasswordHash, older clear text, or empty
    };

    // POST auth: the body names the account ("role", default "Admin") and its new
    // "user" and "password"; "cpassword" must be the administrator's password. The
    // reply is the default one whatever happened.
    bool OnAuth(ParameterMap& parameters, std::ostream& output);

    bool Matches(const Account& account, const std::string& user, const std::string& password);

    std::mutex mutex_;  // Authorize runs on the HTTP thread, the rest on the service loop
    Account admin_;     // guarded by mutex_
    Account guest_;     // guarded by mutex_
    std::string builtInPassword_;  // set in Initialize, before any Load
    CredentialCache verified_;     // tags: the accounts the credentials matched
};
