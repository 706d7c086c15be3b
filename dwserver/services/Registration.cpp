/*
 * Runs each registration request on its own worker thread, which Send starts and which Wait or the
 * destructor joins. busy_ lets only one request run at a time. Perform builds the HTTPS request,
 * tests the reply with RegistrationQuery::IsSuccess and logs the outcome. The done callback runs
 * once for each Send, whether the request was performed or skipped.
 */
#include "dwserver/services/Registration.h"

#include "common/ErrorText.h"
#include "common/Log.h"
#include "common/net/HttpWebRequest.h"
#include "dwserver/services/RegistrationQuery.h"

Registration::Registration(std::string host, std::string caFile) : host_(std::move(host)), caFile_(std::move(caFile)) {}

Registration::~Registration() { Wait(); }

void Registration::Wait()
{
    if (worker_.joinable()) worker_.join();
}

void Registration::Send(const std::string& url, std::function<void()> done)
{
    // exchange sets busy_ and returns its old value in one atomic step, so two callers can never
    // both start a report.
    if (busy_.exchange(true)) {
        Log::Write(Log::Error, host_ + " registration skipped: the previous one has not finished.");
        if (done) done();
        return;
    }
    // The previous thread clears busy_ before it calls its done, so this join may still wait for
    // that callback to return.
    Wait();  // finished already: busy_ was clear
    worker_ = std::thread([this, url, done = std::move(done)] {
        Perform(url);
        busy_ = false;
        if (done) done();
    });
}

void Registration::Perform(const std::string& url) const
{
    try {
        Net::HttpWebRequest request(url);
        request.UserAgent(CONSTANT_UserAgent);
        request.KeepAlive(false);
        request.ProtocolVersion("1.1");
        request.Timeout(CONSTANT_Timeout);
        if (!caFile_.empty()) request.CaFile(caFile_);
        const std::string reply = request.GetResponse().GetResponseString();
        if (RegistrationQuery::IsSuccess(reply))
            Log::Write(host_ + " registration succeeded.");
        else
            Log::Write(Log::Error, host_ + " registration failed. Invalid response from server.");
    } catch (...) {
        // Any failure while building, sending or reading the request ends here and is logged with
        // the current exception's text, which keeps the worker thread from ending on an uncaught
        // exception.
        Log::Write(Log::Error, host_ + " registration failed. " + CurrentErrorText());
    }
}
