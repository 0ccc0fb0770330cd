// The digest against RFC 1321's own suite and, for everything else, against
// OpenSSL's MD5 as an independent implementation.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

#include <gtest/gtest.h>

#include "digest/digest.h"
#include "digest/signature.h"
#include "tests/support/digest_in_pieces.h"
#include "tests/support/hex.h"

namespace {

struct SignatureCase {
    const char *message;
    const char *signature;
};

// RFC 1321, A.5. The digest of "a" begins with a byte below 0x10, which must
// keep its leading zero digit.
const SignatureCase RfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string Hex(const uint8_t digest[DigestLength]) { return HexText(digest, DigestLength); }

std::string OpenSslDigest(const void *data, size_t length)
{
    uint8_t digest[DigestLength];
    MD5(static_cast<const unsigned char *>(data), length, digest);
    return Hex(digest);
}

// Our digest of data absorbed in pieces that end at each cut (ascending),
// the last piece running to length.
std::string OurDigest(const void *data, size_t length, const std::vector<size_t> &cuts = {})
{
    uint8_t digest[DigestLength];
    DigestInPieces(digest, static_cast<const uint8_t *>(data), length, cuts.data(), cuts.size());
    return Hex(digest);
}

std::vector<size_t> RandomCuts(std::mt19937 &random, size_t length, unsigned count)
{
    std::uniform_int_distribution<size_t> at(0, length);
    std::vector<size_t> cuts(count);
    for (size_t &cut : cuts)
        cut = at(random);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

std::vector<uint8_t> RandomBytes(std::mt19937 &random, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t &byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

std::string Trace(const std::vector<size_t> &cuts)
{
    std::string text = "cuts:";
    for (size_t cut : cuts)
        text += " " + std::to_string(cut);
    return text;
}

TEST(SignatureText, RfcSuite)
{
    for (const SignatureCase &row : RfcSuite) {
        SCOPED_TRACE(row.message);
        // The program signs once, on a text still empty; each row starts so.
        memset(SignatureText, 0, sizeof SignatureText);
        MakeSignature(row.message, uint32_t(strlen(row.message)));
        EXPECT_STREQ(SignatureText, row.signature);
        for (size_t i = SignatureLength; i < sizeof SignatureText; i++)
            EXPECT_EQ(SignatureText[i], 0) << "at " << i;
    }
}

// Every length across the first few blocks (55, 56, 63, 64, 119 and 120 are
// where the padding changes shape), each in one piece, in two pieces at every
// cut and in several random ones. Each message sits in a buffer of exactly
// its size, so that a read past its end shows under AddressSanitizer.
TEST(Digest, MatchesOpenSslAtEveryShortLengthAndCut)
{
    std::mt19937 random(1321);
    std::vector<uint8_t> source = RandomBytes(random, 300);
    for (size_t length = 0; length <= source.size(); length++) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<uint8_t> message(source.begin(), source.begin() + length);
        std::string expected = OpenSslDigest(message.data(), length);
        ASSERT_EQ(OurDigest(message.data(), length), expected);
        for (size_t cut = 0; cut <= length; cut++)
            ASSERT_EQ(OurDigest(message.data(), length, {cut}), expected) << "cut " << cut;
        for (unsigned round = 0; round < 4; round++) {
            std::vector<size_t> cuts = RandomCuts(random, length, 2 + round);
            ASSERT_EQ(OurDigest(message.data(), length, cuts), expected) << Trace(cuts);
        }
    }
}

TEST(Digest, MatchesOpenSslOnLongMessagesInOneOrManyPieces)
{
    std::mt19937 random(6);
    std::uniform_int_distribution<size_t> lengths(0, size_t(3) << 20);
    for (unsigned round = 0; round < 4; round++) {
        size_t length = lengths(random);
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<uint8_t> message = RandomBytes(random, length);
        std::string expected = OpenSslDigest(message.data(), length);
        ASSERT_EQ(OurDigest(message.data(), length), expected);
        std::vector<size_t> cuts = RandomCuts(random, length, 1 + round * 5);
        ASSERT_EQ(OurDigest(message.data(), length, cuts), expected) << Trace(cuts);
    }
}

// The context held the end of the message; nothing of it may remain,
// whichever way the padding went (one final block or two).
TEST(Digest, FinalLeavesTheContextZero)
{
    const uint8_t message[100] = {1, 2, 3};
    const DigestContext zero = {};
    for (size_t length : {0, 1, 55, 56, 63, 64, 100}) {
        SCOPED_TRACE("length " + std::to_string(length));
        DigestContext context;
        memset(&context, 0xa5, sizeof context);
        DigestInit(&context);
        DigestUpdate(&context, message, uint32_t(length));
        uint8_t digest[DigestLength];
        DigestFinal(digest, &context);
        EXPECT_EQ(memcmp(&context, &zero, sizeof context), 0);
    }
}

TEST(Digest, EmptyAbsorbChangesNothing)
{
    const uint8_t message[100] = {9, 8, 7};
    for (size_t staged : {0, 1, 37, 63, 64, 100}) {
        SCOPED_TRACE("after " + std::to_string(staged) + " bytes");
        DigestContext context;
        DigestInit(&context);
        DigestUpdate(&context, message, uint32_t(staged));
        DigestContext before;
        memcpy(&before, &context, sizeof context);
        DigestUpdate(&context, message + staged, 0);
        EXPECT_EQ(memcmp(&context, &before, sizeof context), 0);
    }
}

// Both implementations are started in the middle of a message just short of
// 2^32 bits, so that the low word of the count wraps within a few bytes
// instead of after 512 MiB; the length in the final block must carry into the
// high word. Some starts have bytes staged, which both hold alike.
TEST(Digest, CountCarriesIntoTheHighWord)
{
    struct Start {
        uint32_t low, high;
    };
    const Start starts[] = {
        {0xfffffe00, 0},          // block boundary, 8 blocks before the wrap
        {0xfffffff0, 0},          // 62 bytes staged, 2 before the wrap
        {0xfffffc08, 7},          // 1 byte staged
        {0xffffffc0, 0xffffffff}, // the high word itself wraps
    };
    const uint32_t state[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
    std::mt19937 random(1992);
    std::vector<uint8_t> staging = RandomBytes(random, 64);
    for (const Start &start : starts) {
        for (size_t length : {0, 1, 2, 63, 64, 100, 1000}) {
            SCOPED_TRACE("start " + std::to_string(start.low) + "/" + std::to_string(start.high) +
                         ", length " + std::to_string(length));
            std::vector<uint8_t> message = RandomBytes(random, length);
            unsigned staged = (start.low >> 3) & 63;

            MD5_CTX oracle;
            MD5_Init(&oracle);
            oracle.A = state[0];
            oracle.B = state[1];
            oracle.C = state[2];
            oracle.D = state[3];
            oracle.Nl = start.low;
            oracle.Nh = start.high;
            memcpy(oracle.data, staging.data(), staged);
            oracle.num = staged;
            MD5_Update(&oracle, message.data(), length);
            uint8_t expected[DigestLength];
            MD5_Final(expected, &oracle);

            std::vector<size_t> cuts = RandomCuts(random, length, 2);
            DigestContext context;
            DigestInit(&context);
            memcpy(context.state, state, sizeof state);
            context.bitCount[0] = start.low;
            context.bitCount[1] = start.high;
            memcpy(context.block, staging.data(), staged);
            DigestUpdate(&context, message.data(), uint32_t(cuts[0]));
            DigestUpdate(&context, message.data() + cuts[0], uint32_t(cuts[1] - cuts[0]));
            DigestUpdate(&context, message.data() + cuts[1], uint32_t(length - cuts[1]));
            uint8_t digest[DigestLength];
            DigestFinal(digest, &context);
            EXPECT_EQ(Hex(digest), Hex(expected)) << Trace(cuts);
        }
    }
}

// A single absorb of 2^29 bytes or more counts 2^32 bits or more at once,
// which only the high word can take. Zero pages of an anonymous mapping give
// the bytes without using the memory.
TEST(Digest, OneAbsorbBeyond512MiB)
{
    const size_t length = (size_t(1) << 29) + 100;
    void *zeros =
        mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    // A few bytes first, so that the long piece also starts on a staged block.
    EXPECT_EQ(OurDigest(zeros, length, {37}), OpenSslDigest(zeros, length));
    munmap(zeros, length);
}

} // namespace
