/*
 * Reopens the setup just written under its temporary name and finds its containers the way the
 * launcher does. It passes only when there is exactly one container, at the site the placement
 * maps to, and that container ends with the chain's bytes. Anything else, a locator error
 * included, becomes one PackError that says what was found.
 */
#include "chain/setup_read_back.h"

#include <cstring>

#include "chain/blob_locator.h"
#include "files/pack_error.h"
#include "files/positional_file.h"

namespace {
BlobSite SiteOf(Placement placement) {
    switch (placement) {
        case Placement::Tag:
            return BlobSite::TagCertificate;
        case Placement::Certificate:
            return BlobSite::CertificateTable;
        default:
            return BlobSite::EndOfFile;
    }
}

// Whether the `chainSize` bytes of `blob` that end it are the chain's, read
// piece by piece from both files.
bool EndsWithChain(const ByteSource& blob, PartialFile* chain, uint64_t chainSize) {
    // A chain longer than the blob cannot end it; otherwise `at` starts chainSize bytes before the
    // blob's end, and a failed read counts as a mismatch.
    if (chainSize > blob.size) return false;
    uint32_t at = static_cast<uint32_t>(blob.size - chainSize);
    bool same = true;
    Bytes piece;
    chain->ReadBack(chainSize, [&](const uint8_t* data, size_t size) {
        // After a mismatch the remaining pieces are still delivered by ReadBack, but they are not
        // compared.
        if (!same) return;
        piece.resize(size);
        same = ReadSourceBytes(blob, at, piece.data(), static_cast<uint32_t>(size)) &&
               std::memcmp(piece.data(), data, size) == 0;
        at += static_cast<uint32_t>(size);
    });
    return same;
}
}  // namespace

void CheckSetupReadsBack(PartialFile* setup, PartialFile* chain, uint64_t chainSize, Placement placement,
                         const std::string& outputPath) {
    PositionalFile written(setup->PartialPath(), "setup");
    if (written.Size() > UINT32_MAX) throw PackError("the setup is larger than the launcher can read");
    const ByteSource file = FileSource(written.Handle(), static_cast<uint32_t>(written.Size()));
    std::string found;
    try {
        std::vector<LocatedBlob> blobs = LocateBlobs(file);
        // A tag's blob is the chain itself, so its size must match; at the other sites only the
        // blob's last chainSize bytes are compared.
        if (blobs.size() == 1 && blobs.front().site == SiteOf(placement) &&
            (placement != Placement::Tag || blobs.front().bytes.size == chainSize) &&
            EndsWithChain(blobs.front().bytes, chain, chainSize))
            return;
        found = std::to_string(blobs.size()) + (blobs.size() == 1 ? " container" : " containers") + ", the first " +
                (blobs.empty() ? std::string("nowhere") : DescribeSite(blobs.front()));
    } catch (const PackError& error) {
        found = error.what();
    }
    throw PackError("the setup as written does not hold the packed container where its launcher looks (" +
                    std::string(PlacementName(placement)) + " placement; read back: " + found + "), so " +
                    outputPath + " was not written; this is a fault of msistub-pack: please report it with the stub");
}
