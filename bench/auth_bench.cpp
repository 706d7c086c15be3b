// What a request for a protected page costs the HTTP thread in its credentials
// check: the slow password hash alone (every request paid it before credentials
// were remembered), a browser's repeated good credentials, none at all, and a
// wrong password (still the full price, by design).
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "common/Log.h"
#include "common/xml/Xml.h"
#include "dwserver/http/AuthService.h"
#include "dwserver/http/PasswordHash.h"
#include "tests/http/HttpTestSupport.h"

namespace {
const char* const Password = "a-long-enough-password";

// An administrator and a guest, stored hashed as a saved settings file holds them.
struct Accounts {
    FakeHost host;
    std::shared_ptr<AuthService> auth = std::make_shared<AuthService>(host);

    Accounts()
    {
        Log::SetConsoleStream(nullptr);
        Xml::XmlDocument settings;
        settings.LoadXml("<Settings><Accounts><Account User=\"admin\" Password=\"" + PasswordHash::Create(Password) +
                         "\" Role=\"Admin\" /><Account User=\"guest\" Password=\"" + PasswordHash::Create("g") +
                         "\" Role=\"Guest\" /></Accounts></Settings>");
        auth->Load(settings);
    }
};

void BM_PasswordHashVerify(benchmark::State& state)
{
    const std::string stored = PasswordHash::Create(Password);
    for (auto _ : state) benchmark::DoNotOptimize(PasswordHash::Verify(stored, Password));
}
BENCHMARK(BM_PasswordHashVerify)->Unit(benchmark::kMicrosecond);

void BM_AuthorizeRememberedCredentials(benchmark::State& state)
{
    Accounts accounts;
    for (auto _ : state) benchmark::DoNotOptimize(accounts.auth->Authorize("admin", Password, ""));
}
BENCHMARK(BM_AuthorizeRememberedCredentials)->Unit(benchmark::kMicrosecond);

void BM_AuthorizeWithoutCredentials(benchmark::State& state)
{
    Accounts accounts;
    for (auto _ : state) benchmark::DoNotOptimize(accounts.auth->Authorize("", "", ""));
}
BENCHMARK(BM_AuthorizeWithoutCredentials)->Unit(benchmark::kMicrosecond);

void BM_AuthorizeWrongPassword(benchmark::State& state)
{
    Accounts accounts;
    for (auto _ : state) benchmark::DoNotOptimize(accounts.auth->Authorize("admin", "wrong", ""));
}
BENCHMARK(BM_AuthorizeWrongPassword)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
