/*
 * Fetches one http or https URL into a new file inside a fresh mkdtemp folder, then deletes both.
 * Download parses the URL, gets the reply, and derives a file name and media type through FileName
 * and MediaType. It then calls Store to make the folder and write the body. Any Exception along
 * the way is logged, undone by Remove and returned as false. folder_ and path_ are set only once
 * each thing exists, so Remove deletes only what was made. Remove runs before each Download and in
 * the destructor.
 */
#include "dwserver/rules/MailAttachment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/iless.h"
#include "common/net/HttpWebRequest.h"
#include "common/net/Uri.h"

namespace {
const std::size_t maxNameLength = 100;

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::string Trim(const std::string& text)
{
    // Only spaces and tabs are trimmed.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}
}

MailAttachment::MailAttachment(std::string root) : root_(std::move(root))
{
    if (root_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts the same as an unset one.
        root_ = tmp && *tmp ? tmp : "/tmp";
    }
}

MailAttachment::~MailAttachment() { Remove(); }

std::string MailAttachment::MediaType(const std::string& contentType)
{
    // Parameters after ';' are dropped, so "image/jpeg; charset=x" gives "image/jpeg".
    const std::string type = Trim(contentType.substr(0, contentType.find(';')));
    // It travels inside one mailer argument with ',' as separator.
    const bool safe = !type.empty() && type.find('/') != std::string::npos &&
                      type.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&^_.+-/") ==
                          std::string::npos;
    // A value without '/', or with any character outside the list such as a comma, space or quote,
    // gives empty, and Download then uses application/octet-stream.
    return safe ? type : std::string();
}

std::string MailAttachment::FileName(const std::string& urlPath, const std::string& contentType)
{
    // The query is cut first, then everything up to the last '/'. For example, "/cam/snap.cgi?x=1"
    // with image/jpeg becomes "snap.cgi" and then "snap.jpg".
    std::string name = urlPath.substr(0, urlPath.find('?'));
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (iequals(MediaType(contentType), "image/jpeg") && !EndsWithIgnoringCase(name, ".jpg") &&
        !EndsWithIgnoringCase(name, ".jpeg")) {
        const auto dot = name.rfind('.');
        name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".jpg";
    }
    for (char& c : name)
        if (!IsNameChar(c)) c = '_';
    // A name longer than 100 keeps its last 100 characters, so the extension survives.
    if (name.size() > maxNameLength) name = name.substr(name.size() - maxNameLength);
    // Leading dots are stripped, so "." and ".." cannot occur. For example, "..." becomes empty
    // and so "attachment".
    name.erase(0, name.find_first_not_of('.'));
    return name.empty() ? std::string("attachment") : name;
}

bool MailAttachment::Download(const std::string& url)
{
    // Removing first means a second call does not leave the earlier file behind.
    Remove();
    // This text is logged when the URL cannot even be parsed.
    std::string shown = "(unreadable URL)";
    try {
        const Net::Uri uri(url);
        // Only the scheme, server and path reach the log: a query may hold a key.
        shown = uri.Scheme() + "://" + uri.Authority() + uri.Path();
        if (!iequals(uri.Scheme(), "http") && !iequals(uri.Scheme(), "https"))
            throw WebException("only http and https are fetched");
        Net::HttpWebRequest request(url);
        const Net::WebResponse response = request.GetResponse();
        // The name comes from the requested path, and the type from the reply's header.
        const std::string name = FileName(uri.Path(), response.ContentType());
        contentType_ = MediaType(response.ContentType());
        if (contentType_.empty()) contentType_ = "application/octet-stream";
        // The body is stored with the length the reply reports.
        Store(name, response.GetResponse(), response.ContentLength());
        return true;
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: The mail attachment " + shown + " could not be fetched, the mail goes without it: " +
                                   e.Message());
        // Removing on failure clears any folder or partly written file, so Path stays empty and
        // the caller sends no attachment.
        Remove();
        return false;
    }
}

void MailAttachment::Store(const std::string& name, const char* data, long long length)
{
    std::string pattern = root_ + "/dwserver-mail.XXXXXX";
    // mkdtemp replaces the XXXXXX and creates the folder with mode 0700.
    if (!mkdtemp(&pattern[0])) throw Exception(ErrnoText("cannot make a private folder"));
    // Set at once, so Remove still deletes the folder if creating the file fails below.
    folder_ = pattern;
    const std::string path = folder_ + "/" + name;
    // New, never an existing file or link.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception(ErrnoText("cannot create the file"));
    // path_ is set only after the file exists, so Remove never unlinks a file this object did not
    // create.
    path_ = path;
    long long written = 0;
    // Writes are looped because write may take only part of the data. EINTR is retried, and an
    // error or a zero-byte write stops the loop.
    while (written < length) {
        const ssize_t n = write(fd, data + written, static_cast<size_t>(length - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close, because close may overwrite errno.
            const std::string error = ErrnoText("cannot write the file");
            close(fd);
            throw Exception(error);
        }
        written += n;
    }
    // A failing close is also reported, since buffered data may not have reached the file.
    if (close(fd) != 0) throw Exception(ErrnoText("cannot write the file"));
}

void MailAttachment::Remove()
{
    // The file goes first, because rmdir removes only an empty folder. Errors are ignored, and
    // clearing the members makes a repeated call do nothing.
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
    contentType_.clear();
}
