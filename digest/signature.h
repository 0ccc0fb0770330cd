#pragma once
// The signature text: a digest written as 32 lowercase hexadecimal digits.

#include <cstdint>

#include "digest/digest.h"

constexpr unsigned SignatureLength = 2 * DigestLength;

// Zero at process start; holds the 32 digits and a NUL once a signature is
// made, the rest staying zero. A signature needs 33 characters; the 50
// reserved are what the program has always had, and the spare ones stay
// zero, so the text ends within the buffer whatever happens to its NUL.
extern char SignatureText[50];

// Writes the signature of length bytes at data into SignatureText.
void MakeSignature(const void *data, uint32_t length);

// Writes a finished digest into SignatureText as 32 digits and a NUL, for
// callers that absorb a message in several pieces.
void WriteSignature(const uint8_t digest[DigestLength]);
