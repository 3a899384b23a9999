// Checking an entry's signature with the verification key built into the
// program.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "format/entry_stream.h"
#include "format/verify_digest.h"

// RSASSA-PKCS1-v1_5 with SHA-256 over `content`, checked with the built-in
// verification key. The line of the returned status is the caller's to set.
StatusValue VerifyEntrySignature(const uint8_t* content, uint32_t length, const uint8_t* signature,
                                 uint32_t signatureLength);

// The same check over a SHA-256 digest of the content made earlier.
StatusValue VerifyEntryDigest(const uint8_t digest[kDigestSize], const uint8_t* signature, uint32_t signatureLength);

// The digest that `signature` was made over, opened with the built-in key
// (OpenDigestSignature).
StatusValue OpenEntrySignature(const uint8_t* signature, uint32_t signatureLength, uint8_t digest[kDigestSize]);

// A SHA-256 digest taken piece by piece, for content that is checked as it
// goes by. The state is OpenSSL's, kept opaque so that callers need none of
// its headers.
struct ContentDigest {
    alignas(8) uint8_t state[128];
};
void BeginContentDigest(ContentDigest* digest);
void AddToContentDigest(ContentDigest* digest, const uint8_t* bytes, uint32_t length);
void EndContentDigest(ContentDigest* digest, uint8_t out[kDigestSize]);

// The SHA-256 digest of the content that the stream yields from where it
// stands to its end, and that content's length. Any result but kEnded leaves
// both unusable.
StreamResult DigestEntryStream(EntryStream* stream, uint8_t digest[kDigestSize], uint64_t* length);
