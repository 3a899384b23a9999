// Getting one entry out of a blob: walk, read or inflate, verify.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "format/container_blob.h"
#include "format/entry_format.h"
#include "format/entry_stream.h"
#include "format/verify_digest.h"

// A manifest is a few kilobytes of text; one that inflates past this is a
// bomb, and it fails as any stream that does not inflate, before it can take
// the memory and time of a payload-sized buffer.
constexpr uint32_t kMaxManifestContentLength = 16u << 20;

// The largest content an entry can have: its length travels as a u32.
constexpr uint32_t kMaxEntryContentLength = 0xFFFFFFFFu;

// On success `content` receives a new local-heap buffer that the caller frees
// with PlatformFree, and `length` its byte count. On failure both are left as
// they were.
StatusValue ReadEntry(const ContainerBlob& blob, const EntryTypeGuid& type, uint32_t id, uint8_t** content,
                      uint32_t* length);

// A payload entry: where its data stand, and the SHA-256 its content must
// have, either measured from the content or taken from the signature. Its
// content is read from there; the blob must outlive the record.
struct VerifiedPayload {
    ByteSource source;
    uint32_t dataOffset;
    uint32_t dataLength;
    uint32_t compressed;      // the data are a zlib stream, not the content itself
    uint32_t lengthKnown;     // contentLength holds the content's length
    uint32_t contentLength;
    uint8_t digest[kDigestSize];  // SHA-256 of the content
};

// Reads the payload entry `id` in one pass, without holding its content:
// inflated piece by piece, hashed and measured, then its signature checked
// against the digest. The status is the one ReadEntry gives for the entry;
// `payload` is complete when it succeeds and zeroed when it fails.
StatusValue VerifyPayloadEntry(const ContainerBlob& blob, uint32_t id, VerifiedPayload* payload);

// Where the payload entry `id` stands and the digest its signature was made
// over, without reading its data: the content is checked against that digest
// while it is written (stored content's length is its data's length; a
// compressed one's is known once it has been inflated). A signature that
// does not open to the well-formed block fails as a bad signature. In a blob
// that is not signed there is no digest to take, and the content is read
// through once, as VerifyPayloadEntry reads it. Statuses as ReadEntry gives
// them; `payload` is zeroed on failure.
StatusValue LocateSignedPayload(const ContainerBlob& blob, uint32_t id, VerifiedPayload* payload);

// A stream over the payload's content that fails with kTooLong where it
// would yield more than its known length (an unknown length may run up to
// the largest an entry can have). A zlib stream is read whole, its Adler-32
// included: one cut short is damaged even where the content it gives so far
// is the signed one, as every reader of the setup finds it.
StreamResult OpenPayloadStream(EntryStream* stream, const VerifiedPayload& payload);
