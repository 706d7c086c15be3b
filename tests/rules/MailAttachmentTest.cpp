// How a fetched attachment is named: from the URL's last path segment, never with a
// character that could leave its folder or hide the file.
#include <gtest/gtest.h>

#include "dwserver/rules/MailAttachment.h"

namespace {
// Drives MailAttachment::FileName and MailAttachment::MediaType through tables of inputs and their
// expected results. FileName takes the last path segment without its query. It keeps an extension
// that fits the content type, in any case, replaces a wrong one and adds a missing one. An empty
// type leaves the name as it is. Characters outside a plain set become underscores, leading dots
// are stripped, and "attachment" stands in when nothing is left.
TEST(MailAttachmentTest, FileNamesComeFromTheLastPathSegmentAndTheContentType)
{
    struct Case {
        const char* path;
        const char* contentType;
        const char* name;
    } cases[] = {
        {"/cam/front.png?size=2", "image/jpeg", "front.jpg"},  // query cut, extension replaced
        {"/cam/front.jpeg", "IMAGE/JPEG", "front.jpeg"},
        {"/cam/front.JPG", "image/jpeg; q=1", "front.JPG"},
        {"/cam/snap", "image/jpeg", "snap.jpg"},
        {"/docs/report.pdf", "application/pdf", "report.pdf"},
        {"/docs/report.pdf", "", "report.pdf"},
        {"/a/b/", "text/plain", "attachment"},
        {"/", "", "attachment"},
        {"/.hidden", "text/plain", "hidden"},
        {"/...", "", "attachment"},
        {"/..%2F..%2Fetc%2Fpasswd", "", "_2F.._2Fetc_2Fpasswd"},
        {"/my photo;1.gif", "image/gif", "my_photo_1.gif"},
        {"/caf\xC3\xA9.txt", "", "caf__.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, MailAttachment::FileName(c.path, c.contentType)) << c.path << " " << c.contentType;
    // A segment of 300 characters plus ".jpg" comes back exactly 100 characters long, so the name
    // is cut to that length.
    EXPECT_EQ(100u, MailAttachment::FileName("/" + std::string(300, 'x') + ".jpg", "").size());
}

// MediaType drops parameters after ';' and the surrounding spaces. A value with no slash, or with
// a comma or an inner space, gives an empty string.
TEST(MailAttachmentTest, OnlyPlainMediaTypesArePassedOn)
{
    struct Case {
        const char* contentType;
        const char* mediaType;
    } cases[] = {
        {"image/jpeg", "image/jpeg"},
        {" text/plain ; charset=utf-8", "text/plain"},
        {"application/vnd.ms-excel", "application/vnd.ms-excel"},
        {"", ""},
        {"text", ""},
        {"image/jpeg,a,b", ""},  // would split the mailer's argument
        {"text/pl ain", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mediaType, MailAttachment::MediaType(c.contentType)) << c.contentType;
}
}
