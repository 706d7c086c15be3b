/*
 * Fills a buffer from getrandom, retrying on EINTR and carrying on after short reads until every
 * byte is written or a call gives nothing or fails.
 */
#include "dwserver/http/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>

bool FillRandom(void* out, std::size_t length)
{
    auto* bytes = static_cast<unsigned char*>(out);
    while (length > 0) {
        const ssize_t got = ::getrandom(bytes, length, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}
