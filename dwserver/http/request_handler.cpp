#include "dwserver/http/request_handler.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "common/Exception.h"
#include "dwserver/http/QueryStringParser.h"
#include "dwserver/http/mime_types.h"
#include "dwserver/http/reply.h"
#include "dwserver/http/request.h"

namespace http {
namespace server {

void irequest_handler::handle_request_async(const request& req, reply_callback done)
{
    reply rep;
    handle_request(req, rep);
    done(std::move(rep));
}

request_handler::request_handler(std::string doc_root) : doc_root_(std::move(doc_root)) {}

void request_handler::handle_request(const request& req, reply& rep) const
{
    std::string path, query;
    if (!resolve_target(req.uri, path, query)) {
        rep = reply::stock_reply(reply::bad_request);
        return;
    }
    serve_file(path, rep);
}

void request_handler::serve_file(const std::string& path, reply& rep) const
{
    const std::string full_path = doc_root_ + path;
    boost::system::error_code ec;
    std::ifstream is;
    if (boost::filesystem::is_regular_file(full_path, ec)) is.open(full_path, std::ios::in | std::ios::binary);
    if (!is.is_open()) {
        rep = reply::stock_reply(reply::not_found);
        return;
    }
    rep = reply();
    rep.status = reply::ok;
    char buf[512];
    while (is.read(buf, sizeof(buf)).gcount() > 0) rep.content.append(buf, is.gcount());
    rep.headers.push_back({"Content-Length", std::to_string(rep.content.size())});
    rep.headers.push_back({"Content-Type", mime_types::extension_to_type(extension_of(path), "text/plain")});
}

bool request_handler::resolve_target(const std::string& uri, std::string& path, std::string& query)
{
    const std::size_t question = uri.find('?');
    query = question == std::string::npos ? std::string() : uri.substr(question + 1);
    std::string decoded;
    try {
        decoded = Net::QueryStringParser::Unescape(uri.substr(0, question));
    } catch (const FormatException&) {
        return false;
    }
    if (decoded.empty() || decoded[0] != '/' || decoded.find("..") != std::string::npos ||
        decoded.find('\0') != std::string::npos)
        return false;

    // Every spelling of a file becomes one path, so the route checks and the file
    // served can never disagree.
    std::string normalised;
    std::size_t start = 1;
    while (start <= decoded.size()) {
        std::size_t slash = decoded.find('/', start);
        if (slash == std::string::npos) slash = decoded.size();
        const std::string segment = decoded.substr(start, slash - start);
        if (!segment.empty() && segment != ".") normalised += "/" + segment;
        start = slash + 1;
    }

    const std::size_t last_slash = decoded.rfind('/');
    const std::string last = decoded.substr(last_slash + 1);
    if (last.empty() || last == ".") normalised += "/index.html";
    path = normalised;
    return true;
}

std::string request_handler::extension_of(const std::string& path)
{
    const std::size_t last_slash = path.find_last_of('/');
    const std::size_t last_dot = path.find_last_of('.');
    if (last_dot == std::string::npos || (last_slash != std::string::npos && last_dot < last_slash))
        return std::string();
    return path.substr(last_dot + 1);
}

}  // namespace server
}  // namespace http
