/*
 * Runs AppServerThread on a ServiceHost that holds only the REST service. While running it listens
 * on the configured address, logs it and reports the bound port; after it stops, Port() is empty.
 * When it cannot bind, it logs "Cannot listen" and sets the host's exit code to 255. Stop, Join
 * and destruction must be harmless in any order. Tests that send requests run the host's loop on a
 * thread of their own and close it only after the server thread has joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "dwserver/host/ServiceFactories.h"
#include "dwserver/host/ServiceHost.h"
#include "dwserver/http/AppServerThread.h"
#include "tests/http/HttpTestSupport.h"

namespace {
// The address and port are put into the host's parameters before CreateServices; the server thread
// listens on them.
std::unique_ptr<ServiceHost> MakeHost(const std::string& address, const std::string& port)
{
    auto host = std::make_unique<ServiceHost>(std::vector<ServiceFactory>{CreateRestService});
    host->Parameters()["ServerAddress"] = address;
    host->Parameters()["ServerPort"] = port;
    host->CreateServices();
    return host;
}
}

TEST(AppServerThread, ServesOnTheConfiguredAddressAndReportsTheBoundPort)
{
    auto host = MakeHost("127.0.0.1", "0");
    std::thread loop([&] { host->RunLoop(); });
    LogCapture log;
    AppServerThread thread(*host);
    thread.Start();
    const std::string port = thread.Port();
    ASSERT_FALSE(port.empty());
    EXPECT_NE("0", port);
    EXPECT_NE(std::string::npos, log.Text().find("dwserver listening on 127.0.0.1:" + port + "\n"));

    // No such command: the service loop declines it and the file handler answers.
    const std::string reply = TestClient::Exchange(static_cast<unsigned short>(std::stoi(port)),
                                                   "GET /zevra/list HTTP/1.0\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 404 Not Found", TestClient::StatusLine(reply));

    thread.Stop();
    thread.Join();
    EXPECT_EQ("", thread.Port());
    // A plain stop leaves the exit code at -1, unlike the 255 a failed listen sets.
    EXPECT_EQ(-1, host->ExitCode());
    // The host loop is closed only after the server thread has joined, so no request can still be
    // posted to it.
    host->CloseLoop();
    loop.join();
}

TEST(AppServerThread, ServerThatCannotListenEndsTheProcessInOrder)
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const std::string takenPort = std::to_string(taken.local_endpoint().port());

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"127.0.0.1", takenPort}, {"127.0.0.1", "http-alt"}, {"127.0.0.1", "99999"}, {"127.0.0.1", "-1"},
        {"192.0.2.1", "0"}};  // not an address of this machine
    for (const auto& row : rows) {
        auto host = MakeHost(row.first, row.second);
        LogCapture log;
        AppServerThread thread(*host);
        thread.Start();
        thread.Join();
        EXPECT_EQ(255, host->ExitCode()) << row.first << ":" << row.second;
        EXPECT_EQ("", thread.Port());
        EXPECT_NE(std::string::npos, log.Text().find("Cannot listen on " + row.first + ":" + row.second + "."))
            << log.Text();
    }
}

// Stop and Join before any Start do nothing. A server started afterwards still gets a port, and
// the destructor stops and joins it without setting an exit code.
TEST(AppServerThread, StopIsHarmlessAtAnyTimeAndDestructionEndsTheThread)
{
    auto host = MakeHost("127.0.0.1", "0");
    {
        AppServerThread thread(*host);
        thread.Stop();
        thread.Join();
        thread.Start();
        EXPECT_FALSE(thread.Port().empty());
    }  // still running here: the destructor stops and joins it
    EXPECT_EQ(-1, host->ExitCode());
}
