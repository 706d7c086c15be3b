#pragma once
#include <string>

// The user and password a request carried; both empty when it carried none.
struct Credentials {
    std::string user;
    std::string password;
};
