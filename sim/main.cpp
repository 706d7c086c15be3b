// trxsim: a simulated modem with simulated devices behind it, on a pseudo-terminal.
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "sim/CommandLine.h"
#include "sim/ControlApi.h"
#include "sim/ControlServer.h"
#include "sim/HouseFile.h"
#include "sim/LineSession.h"
#include "sim/ModemSimulator.h"
#include "sim/PlaybackLog.h"
#include "sim/PseudoTerminal.h"

using namespace trxsim;

namespace {
// Changes the mask of the calling thread only; threads created afterwards start with that mask.
void BlockStopSignals(int how)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(how, &signals, nullptr);
}

int Run(const CommandLineOptions& options)
{
    ModemSimulator::Options simulation;
    simulation.lineDelay = std::chrono::milliseconds(options.delayMilliseconds);
    // The house is loaded before the terminal exists, so a bad house file fails before any symlink
    // appears.
    ModemSimulator simulator(HouseFile::Load(options.house), simulation);
    std::unique_ptr<PlaybackLog> log;
    if (!options.log.empty()) log = std::make_unique<PlaybackLog>(options.log);

    boost::asio::io_context line;
    PseudoTerminal terminal(options.tty);
    // The session now owns the master; the terminal still holds the slave and outlives the
    // session, being destroyed after it.
    LineSession session(line, terminal.TakeMaster(), simulator, log.get());
    ControlApi api(simulator);
    // From here a stop signal ends the server's loop instead of the process, so the symlink goes too.
    ControlServer server(options.control, line, api, session);

    session.Start();
    auto work = boost::asio::make_work_guard(line);
    // Started while stop signals are still blocked, so only the main thread receives them after
    // the unblock below.
    std::thread lineThread([&line] {
        pthread_setname_np(pthread_self(), "trxsim-line");
        line.run();
    });
    BlockStopSignals(SIG_UNBLOCK);
    std::cout << "ready control=127.0.0.1:" << server.bound_port() << " tty=" << terminal.LinkPath() << std::endl;

    server.run();

    // Stopping runs on the line thread, so the session is only touched from the thread that serves
    // it.
    boost::asio::post(line, [&] {
        session.Stop();
        line.stop();
    });
    work.reset();
    lineThread.join();
    // Written after the line thread has ended, so no further Sent calls can arrive.
    if (log) log->Close();
    return 0;
}
}

int main(int argc, char** argv)
{
    // Held back until the server listens for them; the line thread inherits the mask.
    BlockStopSignals(SIG_BLOCK);
    // A write to a closed peer then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    CommandLineOptions options;
    std::string error;
    if (!CommandLine::Parse(argc, argv, options, error)) {
        std::cerr << "trxsim: " << error << "\n" << CommandLine::Usage();
        // Exit code 2 marks a usage error, 1 a failure inside Run.
        return 2;
    }
    if (options.help) {
        std::cout << CommandLine::Usage();
        return 0;
    }
    try {
        return Run(options);
    } catch (...) {
        std::cerr << "trxsim: " << CurrentErrorText() << std::endl;
    }
    return 1;
}
