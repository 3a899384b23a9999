/*
 * LocateBlobs asks the shared DecideChainPlacement where the chain lies and hands it ReadTagValues
 * as its tag reader, with a vector that the reader fills with the tag values it decodes out of the
 * signature. When the placement names the tag certificates, each collected value becomes a blob
 * that owns its bytes. For any other site there is one blob: the file's prefix up to the chain
 * end. SignedWithoutContainer and DescribeSite work on the blobs LocateBlobs returned.
 */
#include "chain/blob_locator.h"

#include <algorithm>

#include "chain/authenticode_certs.h"
#include "chain/entry_chain.h"
#include "core/status_lines.h"
#include "files/pack_error.h"
#include "format/certificate_table.h"
#include "format/chain_placement.h"

// Reads the DER header of the outer SEQUENCE: 30 45 gives 2 + 0x45 = 71 bytes, and 30 82 01 F4
// gives two length bytes, 0x01F4 = 500, and a 4-byte header, so 504 bytes.
uint32_t SignedMessageLength(const ByteSource& file, uint32_t dataOffset, uint32_t dataLength) {
    constexpr uint32_t kSequenceTag = 0x30;
    constexpr uint32_t kLongForm = 0x80;
    uint8_t header[6] = {};
    // Six bytes cover the tag, the first length byte and up to four more length bytes; shorter
    // certificate data reads only what it has.
    const uint32_t available = std::min<uint32_t>(sizeof header, dataLength);
    // Too short, unreadable or not a SEQUENCE: the whole certificate data is passed on unchanged.
    if (available < 2 || !ReadSourceBytes(file, dataOffset, header, available) || header[0] != kSequenceTag)
        return dataLength;
    uint64_t length = header[1];
    uint32_t headerSize = 2;
    if (header[1] & kLongForm) {
        const uint32_t lengthBytes = header[1] & ~kLongForm;
        // Zero length bytes is the indefinite form, and more than four, or more than were read,
        // gives no length worth trusting.
        if (lengthBytes == 0 || lengthBytes > 4 || available < 2 + lengthBytes) return dataLength;
        length = 0;
        for (uint32_t i = 0; i < lengthBytes; ++i) length = length << 8 | header[2 + i];
        headerSize += lengthBytes;
    }
    // A header that claims more than the certificate data holds is capped at dataLength.
    return static_cast<uint32_t>(std::min<uint64_t>(headerSize + length, dataLength));
}

namespace {
// The packer's tag reader for the shared placement decision: OpenSSL in
// place of the system's decoder, collecting the values instead of reading
// their manifests at once.
StatusValue ReadTagValues(void* context, const ByteSource& file, uint32_t dataOffset, uint32_t dataLength,
                          uint32_t* tagCount) {
    // The context is the tag vector that LocateBlobs passes alongside this reader.
    auto* tags = static_cast<std::vector<TagValue>*>(context);
    // Only the signed message's bytes are read, so a chain packed behind it in the table never
    // reaches the decoder.
    Bytes message(SignedMessageLength(file, dataOffset, dataLength));
    if (!ReadSourceBytes(file, dataOffset, message.data(), static_cast<uint32_t>(message.size())))
        return StatusOf(kErrorReadFault, kLineOwnFileReadFailed);
    size_t derLength = 0;
    Pkcs7Ptr signature = DecodeSignedData(message.data(), message.size(), &derLength);
    // A signature the decoder refuses is reported as an invalid argument, and no tags are stored.
    if (!signature) return StatusOf(kEInvalidArg, kLineSignatureNotAccepted);
    *tags = FindTagValues(signature.get());
    *tagCount = static_cast<uint32_t>(tags->size());
    // Success even when no tag was found; the count tells the placement decision how many there
    // are.
    return StatusOf(kErrorSuccess, kLineNothingFound);
}

// kEndOfFile, and any value outside the listed cases, maps to EndOfFile.
BlobSite SiteOf(ChainSite site) {
    switch (site) {
        case ChainSite::kTagCertificate:
            return BlobSite::TagCertificate;
        case ChainSite::kBeforeCertificateTable:
            return BlobSite::BeforeCertificateTable;
        case ChainSite::kCertificateTable:
            return BlobSite::CertificateTable;
        case ChainSite::kEndOfFile:
            break;
    }
    return BlobSite::EndOfFile;
}
}  // namespace

std::vector<LocatedBlob> LocateBlobs(const ByteSource& file) {
    std::vector<TagValue> tags;
    ChainPlacement placement;
    StatusValue status = DecideChainPlacement(file, {ReadTagValues, &tags}, &placement);
    if (StatusFailed(status)) throw PackError("the file's Authenticode signature cannot be decoded");
    std::vector<LocatedBlob> blobs;
    // Each tag value is moved into a shared buffer that the blob keeps, so the blob's MemorySource
    // stays valid for as long as any copy of the blob lives.
    if (placement.site == ChainSite::kTagCertificate) {
        for (TagValue& tag : tags) {
            auto value = std::make_shared<const Bytes>(std::move(tag.value));
            blobs.push_back({BlobSite::TagCertificate, tag.certificateNumber,
                             MemorySource(value->data(), static_cast<uint32_t>(value->size())), value});
        }
        return blobs;
    }
    // A whole-file site owns no bytes: its source reads the caller's file up to chainEnd.
    blobs.push_back({SiteOf(placement.site), 0, SourcePrefix(file, placement.chainEnd), nullptr});
    return blobs;
}

std::vector<LocatedBlob> LocateBlobs(const Bytes& file) {
    // MemorySource takes a 32-bit size, so a larger buffer cannot be wrapped.
    if (file.size() > UINT32_MAX) throw PackError("the file is larger than the launcher can read");
    // The blobs read this buffer in place, so `file` must outlive them.
    return LocateBlobs(MemorySource(file.data(), static_cast<uint32_t>(file.size())));
}

bool SignedWithoutContainer(const ByteSource& file, const std::vector<LocatedBlob>& blobs) {
    // Any other outcome means a place for a container was found: a tag, the table or the bytes in
    // front of it.
    if (blobs.size() != 1 || blobs.front().site != BlobSite::EndOfFile) return false;
    // A walk that reaches a manifest means the end-of-file blob does hold a chain.
    if (WalkEntryChain(blobs.front().bytes).reachedManifest) return false;
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    // What remains is whether the file has certificate data, that is, whether it is signed.
    return LocateCertificateData(file, &dataOffset, &dataLength);
}

std::string DescribeSite(const LocatedBlob& blob) {
    switch (blob.site) {
        case BlobSite::TagCertificate:
            return "tag certificate " + std::to_string(blob.certificateNumber);
        case BlobSite::CertificateTable:
            return "certificate table";
        case BlobSite::EndOfFile:
            return "end of file";
        case BlobSite::BeforeCertificateTable:
            return "in front of the certificate table";
    }
    // Reached only for a value outside the enum's listed cases.
    return "";
}
