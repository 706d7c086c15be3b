/*
 * Drives SsdpSearch against a LoopbackResponder on 127.0.0.1. The tests check the exact M-SEARCH
 * bytes that are sent, that the reply is cut at its first zero byte, and that a sender filter
 * returning false leaves the answer empty once the wait ends. They also check that silence gives
 * an empty answer, that a taken local port is replaced by another, and that malformed targets
 * raise NetworkException. FreeUdpPort keeps its socket bound so its port stays taken until the
 * caller closes it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "dwserver/upnp/SsdpSearch.h"
#include "tests/upnp/LoopbackResponder.h"

using Net::SsdpSearch;
using namespace std::chrono_literals;

namespace {
// A local port of its own per test, so tests in parallel do not meet.
int FreeUdpPort(int& holder)
{
    // Binding to port 0 on any address takes a port the kernel picks; the caller owns the socket
    // left in holder and must close it.
    holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

TEST(SsdpSearchTest, SendsTheExactSearchAndReturnsTheAnswer)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:1/desc.xml\r\n\r\n";
    std::string request;
    {
        // Received is read inside this scope, before the responder's destructor joins its thread
        // and closes the socket.
        LoopbackResponder responder(answer);
        const SsdpSearch search("127.0.0.1", responder.Port(), 5s, 0);
        EXPECT_EQ(answer, search.Search(nullptr));
        request = std::string(responder.Received());
    }
    // Both the length and the full text are pinned, so any change to the request constant fails
    // here as well as in the check of its first two lines.
    EXPECT_EQ(137u, request.size());
    EXPECT_EQ(SsdpSearch::CONSTANT_Request, request);
    EXPECT_EQ(0u, request.find("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"));
}

TEST(SsdpSearchTest, AnswerEndsAtItsFirstZeroByte)
{
    // The explicit length of 19 keeps the zero byte and the bytes after it in the datagram; a
    // plain literal would stop at the zero.
    LoopbackResponder responder(std::string("LOCATION: x\0garbage", 19));
    EXPECT_EQ("LOCATION: x", SsdpSearch("127.0.0.1", responder.Port(), 5s, 0).Search(nullptr));
}

TEST(SsdpSearchTest, RefusedSenderIsNotHeardAndTheWaitEnds)
{
    LoopbackResponder responder("LOCATION: http://127.0.0.1:1/\r\n");
    std::string seen;
    // The filter sees the sender's address and refuses it, so the search keeps waiting until 400
    // ms have passed and then returns nothing.
    const std::string reply = SsdpSearch("127.0.0.1", responder.Port(), 400ms, 0).Search([&seen](const std::string& sender) {
        seen = sender;
        return false;
    });
    EXPECT_EQ("", reply);
    EXPECT_EQ("127.0.0.1", seen);
}

TEST(SsdpSearchTest, SilenceGivesAnEmptyAnswer)
{
    LoopbackResponder responder("");
    EXPECT_EQ("", SsdpSearch("127.0.0.1", responder.Port(), 300ms, 0).Search(nullptr));
}

TEST(SsdpSearchTest, TakenLocalPortFallsBackToAFreeOne)
{
    int holder = -1;
    const int taken = FreeUdpPort(holder);
    {
        LoopbackResponder responder("LOCATION: http://127.0.0.1:1/\r\n");
        // Asking for the held port must still succeed, and the sender port the responder recorded
        // shows that a different local port was used.
        EXPECT_NE("", SsdpSearch("127.0.0.1", responder.Port(), 5s, taken).Search(nullptr));
        EXPECT_NE(taken, responder.SenderPort());
    }
    ::close(holder);
}

TEST(SsdpSearchTest, BadTargetRaisesNetworkException)
{
    for (const auto& target : std::vector<std::pair<std::string, int>>{
             {"", 1900}, {"gateway.local", 1900}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"::1", 1900}}) {
        SCOPED_TRACE(target.first + ":" + std::to_string(target.second));
        EXPECT_THROW(SsdpSearch(target.first, target.second, 100ms, 0).Search(nullptr), NetworkException);
    }
}
}
