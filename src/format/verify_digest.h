// The RSA half of an entry's signature check, over a SHA-256 digest that the
// caller has made. The launcher checks with BearSSL's RSA, which needs no
// crypto provider, the native build with OpenSSL: OpenSSL's RSA would bring
// its provider machinery and multiply the launcher's size.
#pragma once

#include <cstdint>

#include "format/verification_key.h"
#include "core/status.h"

constexpr uint32_t kDigestSize = 32;

// DigestInfo of a SHA-256 digest (algorithm with NULL parameters, then the
// OCTET STRING header of the 32 digest bytes), as RSA_sign writes it: what
// an opened signature holds in front of the digest.
constexpr uint8_t kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// RSASSA-PKCS1-v1_5 over `digest` with a key in the PUBLICKEYBLOB layout.
// Code 0 when the signature holds, kErrorFileCorrupt when it does not,
// kNteBadKey when the key cannot be used; line 0 in every case. A signature
// whose length is not kSignatureSize fails without being read.
StatusValue VerifyDigestSignature(const uint8_t key[kVerificationKeySize], const uint8_t digest[kDigestSize],
                                  const uint8_t* signature, uint32_t signatureLength);

// The SHA-256 digest that `signature` was made over: the signature opened
// with the key must be exactly the EMSA-PKCS1-v1_5 block that the packing
// tool writes (00 01 FF..FF 00, SHA-256's DigestInfo with NULL parameters),
// whose last 32 bytes are the digest. Codes as VerifyDigestSignature gives
// them; `digest` is set only on success. Content checked against this
// digest later is as good as content whose signature was verified.
StatusValue OpenDigestSignature(const uint8_t key[kVerificationKeySize], const uint8_t* signature,
                                uint32_t signatureLength, uint8_t digest[kDigestSize]);

// Releases what the checks keep from one to the next, if anything; the
// following check starts afresh.
void ReleaseSignatureChecker();
