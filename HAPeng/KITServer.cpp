#include "HAPeng/KITServer.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "HAPeng/KitCommandLine.h"
#include "HAPeng/Logx.h"
#include "HAPeng/SetupCode.h"

const char* const KITServer::version = "0.9.9.81";

KITServer::KITServer() : bridge(std::make_unique<DAVIzozor>()) {}

int KITServer::initialize()
{
    bridge->initialize();
    return 0;
}

int KITServer::initialize(const std::string& path)
{
    bridge->initialize(path);
    return 0;
}

int KITServer::run() { return bridge->start(); }

int KitServerMain(int argc, char** argv)
{
    for (int i = 0; i < 10; ++i) std::cout << "\n";
    std::cout << "KITServer Version " << KITServer::version << "\n";
    std::cout << "HomeKit API Protocol Version " << "1.0.0R4" << std::endl;

    KitCommandLineOptions options;
    std::string error;
    if (!KitCommandLine::Parse(argc, argv, options, error)) {
        std::cerr << error << "\n" << KitCommandLine::Usage() << std::endl;
        return 1;
    }
    if (options.help) {
        std::cout << KitCommandLine::Usage() << std::endl;
        return 1;
    }
    if (options.version) {
        std::cout << "KITServer Version " << KITServer::version << std::endl;
        return 1;
    }
    if (!options.workdir.empty() && ::chdir(options.workdir.c_str()) != 0) {
        std::cerr << "cannot enter " << options.workdir << std::endl;
        return 1;
    }
    if (!options.setupCode.empty()) {
        SetupSecret secret;
        if (!SetupSecret::Make(options.setupCode, secret)) {
            std::cerr << "the setup code must be 8 digits (12345678 or 123-45-678)" << std::endl;
            return 1;
        }
        if (!secret.Save(".")) {
            std::cerr << "cannot write accessory.salt and accessory.verifier" << std::endl;
            return 1;
        }
        std::cout << "pairing secret written" << std::endl;
        return 0;
    }

    KITServer server;
    if (!options.config.empty()) {
        std::cout << "Config path is: " << options.config << std::endl;
        server.initialize(options.config);
    } else {
        std::cout << "Config defaults are used" << std::endl;
        server.initialize();
    }
    RunOptions run;
    run.insecureTestMode = options.insecureTestMode;
    run.noAdvertise = options.noAdvertise;
    run.hapAddress = options.hapAddress;
    run.hapPort = options.hapPort;
    server.SetOptions(run);

    // A stop from the supervisor saves the status cache like a restart does. The
    // signals are taken by one thread of their own; every other thread inherits the
    // blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([&server, stopSignals] {
        pthread_setname_np(pthread_self(), "signals");
        int signal = 0;
        while (sigwait(&stopSignals, &signal) == 0) {
            logx(2, "KITServer stop requested by signal " + std::to_string(signal));
            if (!server.Shutdown()) std::_Exit(0);
        }
    }).detach();
    return server.run();
}
