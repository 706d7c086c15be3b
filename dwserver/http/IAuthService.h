#pragma once
#include <string>

// The accounts, as the REST service checks credentials against them.
class IAuthService {
public:
    virtual ~IAuthService() = default;
    // role "" accepts either account, "Admin" the administrator, "Guest" the guest.
    // Called from the HTTP thread as well as the service loop.
    virtual bool Authorize(const std::string& user, const std::string& password, const std::string& role) = 0;
};
