#pragma once
// Our digest of a message absorbed in pieces that end at each cut
// (ascending), the last piece running to the message's end: the same
// message in any split must give the same digest.

#include <cstddef>
#include <cstdint>

#include "digest/digest.h"

inline void DigestInPieces(uint8_t digest[DigestLength], const uint8_t *message, size_t length,
                           const size_t *cuts, size_t cutCount)
{
    DigestContext context;
    DigestInit(&context);
    size_t done = 0;
    for (size_t i = 0; i < cutCount; i++) {
        DigestUpdate(&context, message + done, uint32_t(cuts[i] - done));
        done = cuts[i];
    }
    DigestUpdate(&context, message + done, uint32_t(length - done));
    DigestFinal(digest, &context);
}
