#pragma once
// MD5 message digest (RFC 1321). No platform calls and no allocation: the
// context lives in the caller's frame.

#include <cstdint>

constexpr unsigned DigestLength = 16;

struct DigestContext {
    uint32_t state[4];    // chaining words A, B, C, D
    uint32_t bitCount[2]; // message length in bits, low word first
    uint8_t block[64];    // staged input; (bitCount[0] >> 3) & 63 bytes are valid
};

// Starts a message; leaves block as it was, since every byte of it is
// written before it is compressed.
void DigestInit(DigestContext *context);

// Absorbs length bytes of data; leaves the unfinished tail staged in block.
void DigestUpdate(DigestContext *context, const void *data, uint32_t length);

// Pads, writes the 16-byte digest and leaves the whole context zero.
void DigestFinal(uint8_t digest[DigestLength], DigestContext *context);

// Compresses the 64 bytes of block into state; leaves bitCount alone.
void DigestBlock(DigestContext *context, const uint8_t block[64]);
