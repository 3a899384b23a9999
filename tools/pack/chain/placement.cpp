/*
 * Builds a setup from a PE32+ stub and an entry chain in one of three placements: appended to an
 * unsigned stub, behind the DER signature in the single WIN_CERTIFICATE entry, or as a tag
 * certificate added to that signature. PlaceHead resolves the placement, checks it against whether
 * the stub is signed, and lets HeadAtEnd or HeadInSignature return the bytes in front of the
 * chain. PlaceContainer then appends the chain in memory, while WriteSetupFile streams it from a
 * file and patches the header checksum last.
 */
#include "chain/placement.h"

#include <algorithm>

#include "chain/authenticode_certs.h"
#include "chain/entry_chain.h"
#include "chain/pe_image.h"
#include "files/pack_error.h"
#include "format/chain_placement.h"
#include "format/entry_format.h"

namespace {
// The WIN_CERTIFICATE header in front of the certificate data: a u32 length, then a u16 revision
// and a u16 type.
constexpr uint32_t kWinCertificateHeader = 8;
constexpr size_t kSignedFileAlignment = 8;

void CheckOutputFits(uint64_t size, uint64_t limit) {
    if (size > limit)
        throw PackError("the setup file would be " + std::to_string(size) +
                        " bytes; the launcher reads files of at most " + std::to_string(limit));
}

// Signing tools append the certificate table at the next multiple of 8 and
// fill the gap with zeros; a setup whose length already is one keeps its
// chain ending at the table's first byte, where the launcher looks for it.
// The zeros go in front of the manifest entry, where the walk never reads.
void PadForSigning(Bytes* out, uint64_t chainSize) {
    // Zeros needed to bring stub plus chain to a multiple of 8: a 1000-byte stub and a 13-byte
    // chain give (8 - 1013 % 8) % 8 = 3, and the outer % 8 turns an already aligned sum into 0
    // rather than 8.
    size_t padding = (kSignedFileAlignment - (out->size() + chainSize) % kSignedFileAlignment) % kSignedFileAlignment;
    out->resize(out->size() + padding, 0);
}

// The bytes of a setup in front of its chain; for a tag, where the chain
// lies inside the signature, the whole setup.
struct SetupHead {
    Bytes bytes;
    bool chainFollows;
    bool updateChecksum;  // a stub without a checksum keeps none
};

// A chain from an earlier pack is stripped first, so the padding and the size limit are measured
// against the bare stub plus the new chain, with the padding zeros counted in the limit.
SetupHead HeadAtEnd(const Bytes& stub, const PeLayout& layout, uint64_t chainSize, uint64_t limit) {
    Bytes out = StubWithoutChain(stub);
    PadForSigning(&out, chainSize);
    CheckOutputFits(uint64_t{out.size()} + chainSize, limit);
    // A zero CheckSum field stays zero; any other value is recomputed once the chain is in place.
    bool updateChecksum = ReadU32Le(out.data() + layout.checksumOffset) != 0;
    return {std::move(out), true, updateChecksum};
}

// Rewrites the one WIN_CERTIFICATE entry with new certificate data; the table
// stays at its offset and still reaches to the end of the file.
// `chain` is needed for a tag only.
SetupHead HeadInSignature(const Bytes& stub, const PeLayout& layout, const Bytes* chain, uint64_t chainSize, bool asTag,
                          uint64_t limit) {
    const uint64_t tableOffset = layout.certificateTableOffset;
    const uint32_t tableSize = layout.certificateTableSize;
    // The certificate table must end the file so that the new entry, and for the certificate
    // placement the chain, can reach the last byte.
    if (tableOffset + tableSize != stub.size())
        throw PackError("the stub has data after its certificate table; sign the stub last");
    const uint32_t entryLength = ReadU32Le(stub.data() + tableOffset);
    // The first entry must leave less than 8 bytes of the table, only room for alignment: with a
    // 4000-byte table, a 3994-byte entry passes, while a 3990-byte one leaves room for a second
    // entry and is refused.
    if (entryLength < kWinCertificateHeader || entryLength > tableSize || tableSize - entryLength >= 8)
        throw PackError("the stub's certificate table does not hold exactly one WIN_CERTIFICATE entry");
    size_t derLength = 0;
    Pkcs7Ptr signature = DecodeSignedData(stub.data() + tableOffset + kWinCertificateHeader,
                                          entryLength - kWinCertificateHeader, &derLength);
    if (!signature) throw PackError("the stub's Authenticode signature cannot be decoded");

    // Only the decoded signature is encoded again, so bytes an earlier certificate placement left
    // behind the DER are dropped, and tag certificates already present are removed before a new
    // one is added.
    RemoveTagCertificates(signature.get());
    if (asTag) {
        X509Ptr tag = MakeTagCertificate(*chain);
        AddCertificate(signature.get(), tag.get());
    }
    Bytes data = EncodeSignedData(signature.get());
    // The chain must end at the file's last byte, so the padding that keeps
    // the entry length a multiple of 8 goes in front of it.
    uint64_t unpadded = uint64_t{kWinCertificateHeader} + data.size() + (asTag ? 0 : chainSize);
    // Certificate placement example: 1500 bytes of DER and a 1000-byte chain give 8 + 1500 + 1000
    // = 2508, and 2508 % 8 = 4, so 4 zeros go behind the DER and the entry is 2512 bytes.
    data.resize(data.size() + static_cast<size_t>((8 - unpadded % 8) % 8), 0);

    uint64_t newEntryLength = kWinCertificateHeader + uint64_t{data.size()} + (asTag ? 0 : chainSize);
    CheckOutputFits(tableOffset + newEntryLength, limit);

    Bytes out(stub.begin(), stub.begin() + static_cast<ptrdiff_t>(tableOffset));
    out.resize(out.size() + kWinCertificateHeader);
    uint8_t* header = out.data() + tableOffset;
    WriteU32Le(header, static_cast<uint32_t>(newEntryLength));
    std::copy(stub.begin() + static_cast<ptrdiff_t>(tableOffset + 4),
              stub.begin() + static_cast<ptrdiff_t>(tableOffset + 8), header + 4);  // revision and type
    out.insert(out.end(), data.begin(), data.end());
    // The directory's size already counts the chain that the caller appends for the certificate
    // placement.
    SetCertificateTable(&out, layout, static_cast<uint32_t>(tableOffset), static_cast<uint32_t>(newEntryLength));
    bool updateChecksum = ReadU32Le(out.data() + layout.checksumOffset) != 0;
    // For a tag the chain is already inside the encoded signature, so nothing follows.
    return {std::move(out), !asTag, updateChecksum};
}

SetupHead PlaceHead(const Bytes& stub, const Bytes* chain, uint64_t chainSize, Placement placement,
                    uint64_t sizeLimit) {
    // ResolvePlacement throws for a stub that is not PE32+, which is why the layout below is
    // dereferenced without a check.
    placement = ResolvePlacement(stub, placement);
    std::optional<PeLayout> layout = FindPeLayout(stub.data(), stub.size());
    bool isSigned = HasCertificateTable(*layout, stub.size());
    // A signed stub refuses End and an unsigned one refuses Certificate and Tag; Automatic has
    // been resolved before this point.
    if (placement == Placement::End) {
        if (isSigned)
            throw PackError(
                "the stub is signed and data at its end would break the signature; "
                "use --placement tag or certificate");
        return HeadAtEnd(stub, *layout, chainSize, sizeLimit);
    }
    if (!isSigned)
        throw PackError(
            "the stub has no Authenticode signature to hold the container; "
            "sign it first (for example with osslsigncode) or use --placement end");
    return HeadInSignature(stub, *layout, chain, chainSize, placement == Placement::Tag, sizeLimit);
}
}  // namespace

// A stub whose walk does not reach a manifest is taken as carrying no chain and is returned
// unchanged.
Bytes StubWithoutChain(const Bytes& stub) {
    ChainWalk walk = WalkEntryChain(stub.data(), stub.size());
    if (!walk.reachedManifest) return stub;
    Bytes out(stub.begin(), stub.begin() + static_cast<ptrdiff_t>(walk.chainStart));
    while (out.size() % kSignedFileAlignment != 0 && out.back() == 0) out.pop_back();
    return out;
}

void RefuseStubSignedAfterPacking(const Bytes& stub, const std::string& stubPath) {
    uint32_t chainEnd = 0;
    // MemorySource takes a 32-bit size, so stubs of 4 GiB or more pass without this check.
    if (stub.size() > UINT32_MAX ||
        !FindSignedChainEnd(MemorySource(stub.data(), static_cast<uint32_t>(stub.size())), &chainEnd))
        return;
    throw PackError("the stub " + stubPath + " is a setup that was packed and then signed: its container lies in "
                    "the bytes its signature covers, and its launcher would always install that one, whatever is "
                    "packed into it now. Pack the unsigned stub (msistub.exe, or the setup as it was before signing) "
                    "and sign the new setup last");
}

Placement PlacementFromName(const std::string& name) {
    if (name == "end") return Placement::End;
    if (name == "certificate") return Placement::Certificate;
    if (name == "tag") return Placement::Tag;
    if (name == "auto") return Placement::Automatic;
    throw PackError("unknown placement \"" + name + "\"");
}

const char* PlacementName(Placement placement) {
    switch (placement) {
        case Placement::Automatic:
            return "auto";
        case Placement::End:
            return "end";
        case Placement::Certificate:
            return "certificate";
        case Placement::Tag:
            return "tag";
    }
    return "";
}

Placement ResolvePlacement(const Bytes& stub, Placement placement) {
    std::optional<PeLayout> layout = FindPeLayout(stub.data(), stub.size());
    if (!layout) throw PackError("the stub is not a 64-bit Windows executable (PE32+)");
    if (placement != Placement::Automatic) return placement;
    return HasCertificateTable(*layout, stub.size()) ? Placement::Tag : Placement::End;
}

Bytes PlaceContainer(const Bytes& stub, const Bytes& chain, Placement placement, uint64_t sizeLimit) {
    SetupHead head = PlaceHead(stub, &chain, chain.size(), placement, sizeLimit);
    Bytes out = std::move(head.bytes);
    if (head.chainFollows) out.insert(out.end(), chain.begin(), chain.end());
    // The layout is read again from the finished bytes, whose certificate table entry may differ
    // from the stub's, and the checksum then covers everything, the chain included.
    if (head.updateChecksum) UpdatePeChecksum(&out, *FindPeLayout(out.data(), out.size()));
    return out;
}

uint64_t WriteSetupFile(const Bytes& stub, PartialFile* chain, uint64_t chainSize, Placement placement,
                        uint64_t sizeLimit, PartialFile* out) {
    Bytes wholeChain;
    // Only a tag needs the whole chain in memory; for the other placements wholeChain stays empty,
    // and PlaceHead is given only chainSize.
    if (ResolvePlacement(stub, placement) == Placement::Tag) {
        wholeChain.reserve(static_cast<size_t>(chainSize));
        chain->ReadBack(chainSize, [&](const uint8_t* data, size_t size) {
            wholeChain.insert(wholeChain.end(), data, data + size);
        });
    }
    SetupHead head = PlaceHead(stub, &wholeChain, chainSize, placement, sizeLimit);
    const PeLayout layout = *FindPeLayout(head.bytes.data(), head.bytes.size());
    PeChecksum checksum = StartPeChecksum(layout);
    out->Write(head.bytes.data(), head.bytes.size());
    AddToPeChecksum(&checksum, head.bytes.data(), head.bytes.size());
    if (head.chainFollows)
        chain->ReadBack(chainSize, [&](const uint8_t* data, size_t size) {
            out->Write(data, size);
            AddToPeChecksum(&checksum, data, size);
        });
    if (head.updateChecksum) {
        uint8_t field[4];
        WriteU32Le(field, FinishPeChecksum(checksum));
        // Patched last because the checksum covers the chain, which is known only after it has
        // been copied.
        out->Patch(layout.checksumOffset, field, sizeof field);
    }
    return out->Position();
}
