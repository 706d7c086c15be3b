#pragma once
// The one file a mail action fetches to attach. It is made new inside a private
// folder of its own (0700) under the given root, named only from [A-Za-z0-9._-], and
// removed together with that folder when the object goes: nothing lands in the
// working directory under a name the server chose.
#include <string>

class MailAttachment {
public:
    // root: where the private folder is made; empty: $TMPDIR, else /tmp.
    explicit MailAttachment(std::string root = std::string());
    ~MailAttachment();
    MailAttachment(const MailAttachment&) = delete;
    MailAttachment& operator=(const MailAttachment&) = delete;

    // Fetches an http or https URL (also after redirects). False when it cannot be
    // had or stored; the log then says why.
    bool Download(const std::string& url);

    // After a successful Download: the file's full path, and the reply's media type
    // ("application/octet-stream" when it gave none that can be passed on).
    const std::string& Path() const { return path_; }
    const std::string& ContentType() const { return contentType_; }

    // The file name for a URL path and the reply's content type: the last path
    // segment without a query, ".jpg" for a JPEG image that is not named so, every
    // other character than [A-Za-z0-9._-] replaced by '_', no leading dot.
    static std::string FileName(const std::string& urlPath, const std::string& contentType);
    // The media type alone (without parameters) when it is safe to pass on.
    static std::string MediaType(const std::string& contentType);

private:
    void Store(const std::string& name, const char* data, long long length);
    void Remove();

    std::string root_;
    std::string folder_;  // the private folder, once made
    std::string path_;
    std::string contentType_;
};
