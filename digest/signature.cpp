#include "digest/signature.h"

char SignatureText[50];

void WriteSignature(const uint8_t digest[DigestLength])
{
    // No printf in a program without a C runtime: two table look-ups a byte.
    static const char HexDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < DigestLength; i++) {
        SignatureText[2 * i] = HexDigits[digest[i] >> 4];
        SignatureText[2 * i + 1] = HexDigits[digest[i] & 15];
    }
    SignatureText[SignatureLength] = 0;
}

void MakeSignature(const void *data, uint32_t length)
{
    DigestContext context;
    uint8_t digest[DigestLength];
    DigestInit(&context);
    DigestUpdate(&context, data, length);
    DigestFinal(digest, &context);
    WriteSignature(digest);
}
