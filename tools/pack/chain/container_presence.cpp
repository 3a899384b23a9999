/*
 * RefuseFileWithoutContainer looks at the blobs LocateBlobs found, and when there is exactly one
 * and its chain walk found no sign of a container, it throws. LikeliestReason picks the message
 * from the file's PE layout, where its section data ends and whether it is signed. The reason's
 * cutShort flag picks the exception type.
 */
#include "chain/container_presence.h"

#include "chain/entry_chain.h"
#include "chain/pe_image.h"
#include "files/pack_error.h"
#include "format/certificate_table.h"

namespace {
// A tag blob was decoded out of the signature, so it never counts as empty. Any entry,
// stepped-over piece, manifest or recognised trailer is a damaged container instead.
bool HoldsNoEntry(const LocatedBlob& blob) {
    if (blob.site == BlobSite::TagCertificate) return false;
    ChainWalk walk = WalkEntryChain(blob.bytes);
    return walk.entries.empty() && walk.steppedOver.empty() && !walk.reachedManifest &&
           (walk.end == ChainEnd::kUnknownTrailer || walk.end == ChainEnd::kNoRoomForTrailer);
}

struct Reason {
    std::string text;
    bool cutShort;  // a setup that would not install, rather than the wrong file
};

// Checked in order: not a 64-bit PE; bytes behind the last section's data in an unsigned file;
// anything else. For example, sections ending at 0x5000 in a 0x9000-byte unsigned file give "holds
// 16384 bytes".
Reason LikeliestReason(const ByteSource& file) {
    if (!FindPeLayout(file))
        return {"it is not a 64-bit Windows program, so not a setup that msistub-pack made; name the setup.exe that "
                "`msistub-pack pack` wrote",
                false};
    std::optional<uint64_t> programEnd = SectionDataEnd(file);
    uint32_t dataOffset = 0, dataLength = 0;
    const bool isSigned = LocateCertificateData(file, &dataOffset, &dataLength);
    // A signed file, or one whose sections cannot be read, falls through to the bare-stub reason.
    if (programEnd && *programEnd < file.size && !isSigned)
        return {"it holds " + std::to_string(file.size - *programEnd) +
                    " bytes behind its program, but no whole container: most likely a setup cut short (an "
                    "interrupted copy or download, or a full disk); copy it again from where it was packed",
                true};
    return {"it is a Windows program without a container, most likely the bare stub (msistub.exe) rather than the "
            "setup that `msistub-pack pack` made from it",
            false};
}
}  // namespace

void RefuseFileWithoutContainer(const std::string& path, const ByteSource& file,
                                const std::vector<LocatedBlob>& blobs) {
    // More than one blob means tags were found, so the file is not refused here.
    if (blobs.size() != 1 || !HoldsNoEntry(blobs.front())) return;
    Reason reason = LikeliestReason(file);
    const std::string message = "no container found in " + path + ": " + reason.text;
    if (reason.cutShort) throw VerificationError(message);
    throw PackError(message);
}
