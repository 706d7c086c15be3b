// The port line of the TLS front end's settings file: read, replaced in place or
// appended, the other lines kept, and a value that is no port named as such.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "common/Exception.h"
#include "dwserver/services/root/PortFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Each case gets a fresh directory holding only its file. Get yields the value of the first line
// containing "port=". The value ends at a space or a carriage return. A key that merely ends in
// "port" also counts. With no such line, the result is 0.
TEST(PortFileTest, ReadsTheFirstPortLine)
{
    struct Case {
        const char* name;
        const char* text;
        int port;
    };
    const Case cases[] = {
        {"front end file", "cert = /etc/hub.pem\n[https]\naccept=0.0.0.0:443\nport=8443\nconnect=127.0.0.1:80\n", 8443},
        {"first of two", "port=443\nport=80\n", 443},
        {"value ends at a space", "port=444 # the web port\n", 444},
        {"windows line ends", "port=445\r\n", 445},
        {"inside a longer key", "tls_port=446\n", 446},
        {"no port line", "accept=443\n", 0},
        {"empty file", "", 0},
        {"zero", "port=0\n", 0},
        {"largest", "port=65535\n", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::FreshDirectory dir;
        TestEnvironment::WriteText("stunnel.config", c.text);
        EXPECT_EQ(c.port, PortFile("stunnel.config").Get());
    }
    // A missing file also reads as 0 rather than throwing.
    TestEnvironment::FreshDirectory dir;
    EXPECT_EQ(0, PortFile("stunnel.config").Get());  // no file
}

// Empty, negative, fractional, out-of-range, overflowing and trailing-text values all throw. The
// message quotes the file path and the whole line as read, so the broken line can be found.
TEST(PortFileTest, AValueThatIsNoPortIsAClearError)
{
    for (const char* value : {"abc", "", "-1", "65536", "4.5", "99999999999999999999", "443;reboot"}) {
        SCOPED_TRACE(value);
        TestEnvironment::FreshDirectory dir;
        TestEnvironment::WriteText("stunnel.config", std::string("port=") + value + "\n");
        try {
            PortFile("stunnel.config").Get();
            ADD_FAILURE() << "read as a port";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string("The port in 'stunnel.config' is not a whole number from 0 to 65535: 'port=") +
                          value + "'",
                      e.Message());
        }
    }
}

// Set rewrites only the first port line and keeps every other line as it was. With no port line,
// it appends one, first ending an unterminated last line. It creates the file when absent and
// overwrites a value that would not parse.
TEST(PortFileTest, WritingReplacesOrAppendsTheLineAndKeepsTheRest)
{
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* after;
    };
    const Case cases[] = {
        {"replaced in place", "cert = a.pem\nport=443\nconnect=80\n", "cert = a.pem\nport=8443\nconnect=80\n"},
        {"only the first", "port=1\nport=2\n", "port=8443\nport=2\n"},
        {"appended without one", "cert = a.pem\naccept=443", "cert = a.pem\naccept=443\nport=8443\n"},
        {"empty file", "", "port=8443\n"},
        {"created when missing", nullptr, "port=8443\n"},
        {"a broken value is overwritten", "port=abc\n", "port=8443\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::FreshDirectory dir;
        if (c.before) TestEnvironment::WriteText("stunnel.config", c.before);
        PortFile file("stunnel.config");
        file.Set(8443);
        EXPECT_EQ(c.after, TestEnvironment::ReadText("stunnel.config"));
        EXPECT_EQ(8443, file.Get());
        // Writing goes through a ".tmp" sibling, and none may be left after a successful Set.
        EXPECT_FALSE(boost::filesystem::exists("stunnel.config.tmp"));
    }
}

TEST(PortFileTest, AFileThatCannotBeReplacedIsAnErrorAndStaysAsItWas)
{
    TestEnvironment::FreshDirectory dir;
    boost::filesystem::create_directory("front");
    TestEnvironment::WriteText("front/stunnel.config", "port=443\n");
    // A directory at the temporary name makes the write fail. The original must keep its content,
    // so the target is only replaced once the temporary is complete.
    boost::filesystem::create_directory("front/stunnel.config.tmp");  // the temporary name is taken
    EXPECT_THROW(PortFile("front/stunnel.config").Set(8443), Exception);
    EXPECT_EQ("port=443\n", TestEnvironment::ReadText("front/stunnel.config"));
}

}
