// The bytes a server sends back to the hub's HTTP client: the reply parser, whole and
// in two pieces, must agree, take no byte past a complete reply, and keep the body
// within its limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Exception.h"
#include "common/net/HttpReplyParser.h"
#include "fuzz/FuzzSupport.h"

using Net::HttpReplyParser;

namespace {
// A small limit, so the fuzzer reaches the bounds as well as the framing.
constexpr std::size_t CONSTANT_MaxBody = 4096;

struct Outcome {
    bool failed = false;
    bool complete = false;
    int status = 0;
    std::string body;
    std::size_t consumed = 0;
};

Outcome Parse(const char* data, std::size_t size, std::size_t cut, bool headRequest)
{
    Outcome outcome;
    HttpReplyParser parser(headRequest, CONSTANT_MaxBody);
    try {
        outcome.consumed = parser.Feed(data, cut);
        if (!parser.Complete()) outcome.consumed += parser.Feed(data + cut, size - cut);
        fuzz::Require(outcome.consumed <= size, "parser took more than it was given");
        fuzz::Require(parser.Complete() || outcome.consumed == size, "an incomplete reply left bytes untaken");
        if (!parser.Complete()) parser.EndOfStream();
        outcome.complete = parser.Complete();
        outcome.status = parser.StatusCode();
        outcome.body = parser.Body();
    } catch (const WebException&) {
        outcome.failed = true;
    }
    fuzz::Require(outcome.body.size() <= CONSTANT_MaxBody, "body past its limit");
    return outcome;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 2) return 0;
    // The first byte chooses HEAD or not, the second where the stream is split.
    const bool headRequest = bytes[0] & 1;
    const char* data = reinterpret_cast<const char*>(bytes + 2);
    size -= 2;
    const std::size_t cut = size == 0 ? 0 : bytes[1] % (size + 1);
    const Outcome whole = Parse(data, size, size, headRequest);
    const Outcome split = Parse(data, size, cut, headRequest);
    fuzz::Require(whole.failed == split.failed, "split and whole disagree on failure", std::string(data, size));
    if (whole.failed) return 0;
    fuzz::Require(whole.complete && split.complete, "a reply neither failed nor completed");
    fuzz::Require(whole.status == split.status && whole.body == split.body && whole.consumed == split.consumed,
                  "split and whole disagree", std::string(data, size));
    fuzz::Require(whole.status >= 100 && whole.status <= 999, "status outside three digits");
    return 0;
}
