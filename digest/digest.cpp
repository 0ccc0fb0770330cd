#include "digest/digest.h"

namespace {

// Little-endian word i of a block, assembled byte by byte so that neither the
// host's byte order nor the block's alignment matters; compilers turn this
// into one load on little-endian targets.
inline uint32_t Word(const uint8_t *block, unsigned i)
{
    const uint8_t *p = block + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreWord(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

inline uint32_t Rotate(uint32_t x, unsigned s) { return x << s | x >> (32 - s); }

// F and G rewritten with three operations and no and-not; H and I as in the
// RFC.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return ((y ^ z) & x) ^ z; }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return ((x ^ y) & z) ^ y; }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

} // namespace

// The message word and the constant do not depend on the chain, so they are
// added to a first; only the mixing function, the rotation and the add of b
// wait for the previous step.
#define STEP(f, a, b, c, d, k, t, s)                                                               \
    a += Word(block, k) + t;                                                                       \
    a += f(b, c, d);                                                                               \
    a = Rotate(a, s) + b;

namespace {

// How far ahead of the block being digested its input is asked into the
// cache, as the hardware's own prefetcher stops at every 4 KiB page. Measured
// flat from 256 to 1024 bytes, and 5 to 10% faster than none on a file in the
// page cache.
constexpr uint32_t PrefetchDistance = 512;

// A 32-bit x86 target without SSE (the Windows program's baseline processor)
// has no prefetch instruction. A plain read of a byte ahead in its place made
// the Windows program no faster (measured under Wine), so there the loop
// does without, not even testing the distance.
#if defined(__i386__) && !defined(__SSE__)
constexpr bool Prefetches = false;
#else
constexpr bool Prefetches = true;
#endif

// Compresses count (at least 1) consecutive blocks into state, reading them
// where they lie: no staging copy, and one call for a whole run of blocks.
// The program's only copy of the 64 steps, which keeps the Windows program
// small.
__attribute__((noinline)) void CompressBlocks(DigestContext *context, const uint8_t *block,
                                              uint32_t count)
{
    uint32_t a = context->state[0];
    uint32_t b = context->state[1];
    uint32_t c = context->state[2];
    uint32_t d = context->state[3];
    do {
        // Only within the input: a pointer beyond it may not even be formed.
        if (Prefetches && count > PrefetchDistance / 64)
            __builtin_prefetch(block + PrefetchDistance);

        // Round 1
        STEP(F, a, b, c, d, 0, 0xd76aa478, 7)
        STEP(F, d, a, b, c, 1, 0xe8c7b756, 12)
        STEP(F, c, d, a, b, 2, 0x242070db, 17)
        STEP(F, b, c, d, a, 3, 0xc1bdceee, 22)
        STEP(F, a, b, c, d, 4, 0xf57c0faf, 7)
        STEP(F, d, a, b, c, 5, 0x4787c62a, 12)
        STEP(F, c, d, a, b, 6, 0xa8304613, 17)
        STEP(F, b, c, d, a, 7, 0xfd469501, 22)
        STEP(F, a, b, c, d, 8, 0x698098d8, 7)
        STEP(F, d, a, b, c, 9, 0x8b44f7af, 12)
        STEP(F, c, d, a, b, 10, 0xffff5bb1, 17)
        STEP(F, b, c, d, a, 11, 0x895cd7be, 22)
        STEP(F, a, b, c, d, 12, 0x6b901122, 7)
        STEP(F, d, a, b, c, 13, 0xfd987193, 12)
        STEP(F, c, d, a, b, 14, 0xa679438e, 17)
        STEP(F, b, c, d, a, 15, 0x49b40821, 22)

        // Round 2
        STEP(G, a, b, c, d, 1, 0xf61e2562, 5)
        STEP(G, d, a, b, c, 6, 0xc040b340, 9)
        STEP(G, c, d, a, b, 11, 0x265e5a51, 14)
        STEP(G, b, c, d, a, 0, 0xe9b6c7aa, 20)
        STEP(G, a, b, c, d, 5, 0xd62f105d, 5)
        STEP(G, d, a, b, c, 10, 0x02441453, 9)
        STEP(G, c, d, a, b, 15, 0xd8a1e681, 14)
        STEP(G, b, c, d, a, 4, 0xe7d3fbc8, 20)
        STEP(G, a, b, c, d, 9, 0x21e1cde6, 5)
        STEP(G, d, a, b, c, 14, 0xc33707d6, 9)
        STEP(G, c, d, a, b, 3, 0xf4d50d87, 14)
        STEP(G, b, c, d, a, 8, 0x455a14ed, 20)
        STEP(G, a, b, c, d, 13, 0xa9e3e905, 5)
        STEP(G, d, a, b, c, 2, 0xfcefa3f8, 9)
        STEP(G, c, d, a, b, 7, 0x676f02d9, 14)
        STEP(G, b, c, d, a, 12, 0x8d2a4c8a, 20)

        // Round 3
        STEP(H, a, b, c, d, 5, 0xfffa3942, 4)
        STEP(H, d, a, b, c, 8, 0x8771f681, 11)
        STEP(H, c, d, a, b, 11, 0x6d9d6122, 16)
        STEP(H, b, c, d, a, 14, 0xfde5380c, 23)
        STEP(H, a, b, c, d, 1, 0xa4beea44, 4)
        STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11)
        STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16)
        STEP(H, b, c, d, a, 10, 0xbebfbc70, 23)
        STEP(H, a, b, c, d, 13, 0x289b7ec6, 4)
        STEP(H, d, a, b, c, 0, 0xeaa127fa, 11)
        STEP(H, c, d, a, b, 3, 0xd4ef3085, 16)
        STEP(H, b, c, d, a, 6, 0x04881d05, 23)
        STEP(H, a, b, c, d, 9, 0xd9d4d039, 4)
        STEP(H, d, a, b, c, 12, 0xe6db99e5, 11)
        STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16)
        STEP(H, b, c, d, a, 2, 0xc4ac5665, 23)

        // Round 4
        STEP(I, a, b, c, d, 0, 0xf4292244, 6)
        STEP(I, d, a, b, c, 7, 0x432aff97, 10)
        STEP(I, c, d, a, b, 14, 0xab9423a7, 15)
        STEP(I, b, c, d, a, 5, 0xfc93a039, 21)
        STEP(I, a, b, c, d, 12, 0x655b59c3, 6)
        STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10)
        STEP(I, c, d, a, b, 10, 0xffeff47d, 15)
        STEP(I, b, c, d, a, 1, 0x85845dd1, 21)
        STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6)
        STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10)
        STEP(I, c, d, a, b, 6, 0xa3014314, 15)
        STEP(I, b, c, d, a, 13, 0x4e0811a1, 21)
        STEP(I, a, b, c, d, 4, 0xf7537e82, 6)
        STEP(I, d, a, b, c, 11, 0xbd3af235, 10)
        STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15)
        STEP(I, b, c, d, a, 9, 0xeb86d391, 21)

        a = context->state[0] += a;
        b = context->state[1] += b;
        c = context->state[2] += c;
        d = context->state[3] += d;
        block += 64;
    } while (--count != 0);
}

} // namespace

#undef STEP

void DigestBlock(DigestContext *context, const uint8_t block[64])
{
    CompressBlocks(context, block, 1);
}

void DigestInit(DigestContext *context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bitCount[0] = 0;
    context->bitCount[1] = 0;
}

// Once a view of 4 MiB or so, with the work in CompressBlocks: built for size
// (cold), like DigestFinal below, which keeps the Windows program under
// 16 KiB; CompressBlocks, which DigestBlock calls too, stays built for speed.
__attribute__((cold)) void DigestUpdate(DigestContext *context, const void *data, uint32_t length)
{
    // Nothing to absorb, and an empty range may come without an address.
    if (length == 0)
        return;
    const uint8_t *input = static_cast<const uint8_t *>(data);

    // A 64-bit count in two words: carry when the low word wraps, and the
    // bits that length * 8 pushes out of it go to the high word.
    uint32_t oldLow = context->bitCount[0];
    context->bitCount[0] += length << 3;
    if (context->bitCount[0] < oldLow)
        context->bitCount[1]++;
    context->bitCount[1] += length >> 29;
    uint32_t staged = (oldLow >> 3) & 63;

    if (staged != 0) {
        uint32_t room = 64 - staged;
        if (length < room) {
            __builtin_memcpy(context->block + staged, input, length);
            return;
        }
        __builtin_memcpy(context->block + staged, input, room);
        DigestBlock(context, context->block);
        input += room;
        length -= room;
    }
    // Whole blocks straight from the input, with no copy: the words are
    // assembled from bytes, so its alignment does not matter.
    if (length >= 64)
        CompressBlocks(context, input, length / 64);
    input += length & ~uint32_t(63);
    __builtin_memcpy(context->block, input, length & 63);
}

// Once a message: built for size (cold), which keeps the Windows program
// under 16 KiB at no cost to the speed of a digest.
__attribute__((cold)) void DigestFinal(uint8_t digest[DigestLength], DigestContext *context)
{
    uint32_t staged = (context->bitCount[0] >> 3) & 63;
    context->block[staged] = 0x80;
    uint32_t free = 63 - staged;

    if (free < 8) {
        __builtin_memset(context->block + staged + 1, 0, free);
        DigestBlock(context, context->block);
        __builtin_memset(context->block, 0, 56);
    } else {
        __builtin_memset(context->block + staged + 1, 0, free - 8);
    }
    StoreWord(context->block + 56, context->bitCount[0]);
    StoreWord(context->block + 60, context->bitCount[1]);
    DigestBlock(context, context->block);

    for (unsigned i = 0; i < 4; i++)
        StoreWord(digest + 4 * i, context->state[i]);

    // The context held the message's last bytes; leave nothing of them.
    volatile uint8_t *wipe = reinterpret_cast<volatile uint8_t *>(context);
    for (unsigned i = 0; i < sizeof *context; i++)
        wipe[i] = 0;
}
