// Any message in any pieces: the digest is that of the whole message in one
// piece, and OpenSSL's.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "digest/digest.h"
#include "tests/support/digest_in_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte says how many cuts follow, each two bytes long; the
    // rest is the message.
    if (size == 0)
        return 0;
    unsigned cutCount = data[0] % 8;
    size_t header = 1 + 2 * size_t(cutCount);
    if (size < header)
        return 0;
    size_t length = size - header;
    size_t cuts[8];
    for (unsigned i = 0; i < cutCount; i++)
        cuts[i] = (size_t(data[1 + 2 * i]) | size_t(data[2 + 2 * i]) << 8) % (length + 1);
    std::sort(cuts, cuts + cutCount);

    // A heap block of exactly the message's size, to catch any read beyond.
    uint8_t *message = static_cast<uint8_t *>(malloc(length));
    memcpy(message, data + header, length);

    uint8_t whole[DigestLength], pieces[DigestLength], oracle[DigestLength];
    DigestInPieces(whole, message, length, nullptr, 0);
    DigestInPieces(pieces, message, length, cuts, cutCount);
    MD5(message, length, oracle);
    if (memcmp(whole, pieces, DigestLength) != 0 || memcmp(whole, oracle, DigestLength) != 0)
        abort();

    free(message);
    return 0;
}
