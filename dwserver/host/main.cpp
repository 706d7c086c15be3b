// The dwserver process: host parameters, log, services, HTTP thread and service loop.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include <boost/exception/exception.hpp>
#include <boost/format.hpp>

#include "common/CommandRunner.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/iless.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/http/AppServerThread.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/network/TrxStartupCheck.h"
#include "dwserver/rules/EmailAction.h"
#include "dwserver/services/IZevraService.h"

namespace {
// Ends the process at once after a fatal error: the services are not closed and the
// HTTP thread is not joined, as it may be the thread that is stuck.
[[noreturn]] void AbnormalEnd()
{
    Log::Write("Abnormal end, exit code: 255");
    Log::Close();
    std::cout.flush();
    std::cerr.flush();
    _exit(255);
}

void Fatal(const std::string& text)
{
    Log::Write(Log::Error, text);
}

// What runs before the guarded section; a bad pause value or manifest ends start-up.
bool Prepare(ServiceHost& host)
{
    try {
        const std::string pause = host.Params("pause");
        if (!pause.empty()) {
            if (pause.find_first_not_of("0123456789") != std::string::npos || pause.size() > 6)
                throw FormatException((boost::format("Value '%s' is not a valid decimal number.") % pause.substr(0, 32)).str());
            const int seconds = Utilities::ParseDecimal(pause);
            Log::Write((boost::format("Pausing for %d seconds...") % seconds).str());
            Utilities::Sleep(seconds * 1000L);
        }
        VersionInfo info;
        host.GetVersionInfo(info);
        auto shown = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
        Log::Write((boost::format("ServerVersion: %s, ServerUpdate: %s, ConfigVersion: %s, ConfigUpdate: %s") %
                    shown(info.server.version) % shown(info.server.update) % shown(info.config.version) %
                    shown(info.config.update)).str());
        return true;
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: " + e.Message());
        return false;
    }
}
}

int main(int argc, char** argv)
{
    // A handful of threads share one heap: an arena of its own for the HTTP thread held
    // a hundred kilobytes more, and the per-thread caches keep allocation uncontended.
    mallopt(M_ARENA_MAX, 1);
    ServiceHost host(DwserverServiceFactories());
    if (!host.ParseCommandLine(argc, argv)) return host.HelpShown() ? 0 : 255;

    // Before anything can run a command: a demo or a test records commands instead.
    const std::string commandLog = host.Params("CommandLog");
    if (!commandLog.empty()) {
        auto recorder = std::make_shared<RecordingCommandRunner>(commandLog);
        if (iequals(host.Params("RunMailer"), "true")) {
            const std::string mailer = host.Params("Mailer");
            recorder->PassThrough(mailer.empty() ? std::string(EmailAction::CONSTANT_DefaultMailer) : mailer);
        }
        CommandRunner::Install(recorder);
    }

    Log::trace = iequals(host.Params("Trace"), "true");
    Log::Open();
    Utilities::SetProgramPath(argv[0]);
    Log::Write("Running in directory: " + Utilities::GetProgramDir());
    if (!Prepare(host)) AbnormalEnd();

    const bool rethrow = host.Params("Rethrow") == "true";
    AppServerThread httpThread(host);
    try {
        Log::Write("Starting...");
        host.Initialize();

        ServiceAs<IHttpRequestProcessor>(host.GetService("Rest"));
        httpThread.Start();

        Zevra::IZevraNetwork& network = ServiceAs<IZevraService>(host.GetService("Zevra")).ZevraNetwork();
        // The first job of the loop: it takes the line before any request can, and
        // requests that only read memory are answered meanwhile.
        host.PostTask([&network] { Zevra::TrxStartupCheck(network.TrxDevice()).Run(); });
        // A modem found again after its port was lost is checked like at start.
        network.OnLinkRestored([&host, &network] {
            host.PostTask([&network] { Zevra::TrxStartupCheck(network.TrxDevice()).RunAfterReconnect(); });
        });

        // Every event (a request, a task, serial data, a command's time-out) is
        // followed by one network turn, which says when it next needs one.
        host.RunLoop([&network] {
            network.Update();
            return network.NextTimeout();
        });
    } catch (const HttpServerException& e) {
        Fatal(e.Message());
        AbnormalEnd();
    } catch (const Exception& e) {
        Fatal("FATAL ERROR: " + e.Message());
        if (rethrow && Utilities::IsDebuggerAttached()) throw;
        AbnormalEnd();
    } catch (const boost::exception&) {
        Fatal("FATAL ERROR: Boost exception.");
        if (rethrow && Utilities::IsDebuggerAttached()) throw;
        AbnormalEnd();
    } catch (const std::exception& e) {
        Fatal(std::string("FATAL ERROR: ") + e.what());
        if (rethrow && Utilities::IsDebuggerAttached()) throw;
        AbnormalEnd();
    } catch (...) {
        Fatal("FATAL ERROR: General exception.");
        if (rethrow && Utilities::IsDebuggerAttached()) throw;
        AbnormalEnd();
    }

    // Stopped by a signal: what changed since the last save is kept (nothing is
    // written when nothing changed).
    if (httpThread.StopSignal() != 0) {
        try {
            host.SaveSettings();
        } catch (const Exception& e) {
            Log::Write(Log::Error, "ERROR: " + e.Message());
        }
    }
    host.Close();
    httpThread.Stop();
    httpThread.Join();
    Log::Write((boost::format("Normal end, exit code: %d") % host.ExitCode()).str());
    Log::Close();
    return host.ExitCode();
}
