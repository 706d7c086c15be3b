#pragma once
// Random bytes from the kernel, for salts and keys: OpenSSL's generator would set up
// most of the crypto library at start in a hub that may never see a login.
#include <cstddef>

// Fills all length bytes; false when the kernel cannot give them.
bool FillRandom(void* out, std::size_t length);
