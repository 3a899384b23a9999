// Finding the container blobs of a setup file with the launcher's own
// placement decision (DecideChainPlacement): a chain in front of the
// certificate table (a setup signed after packing, whatever follows the
// table), else one blob per tag extension in the certificates of the file's
// signature, else the whole file, whose chain ends at its last byte.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/byte_files.h"
#include "format/byte_source.h"

enum class BlobSite {
    TagCertificate,
    CertificateTable,  // whole file; its chain lies inside the signature's WIN_CERTIFICATE entry
    EndOfFile,         // whole file; its chain follows the executable image
    BeforeCertificateTable,  // the file up to its certificate table, appended by signing after packing
};

struct LocatedBlob {
    BlobSite site;
    int certificateNumber;  // for a tag: 1-based position in the certificate set
    // A whole-file site's blob is the file's first bytes, read where they
    // stand; a tag's was decoded out of the signature and is held here.
    ByteSource bytes;
    std::shared_ptr<const Bytes> tagValue;
};

// Throws PackError when the file carries a signature that cannot be decoded,
// since the launcher stops there too. The blobs read from `file`, which must
// outlive them.
std::vector<LocatedBlob> LocateBlobs(const ByteSource& file);
// The same for a file held in memory; one of 4 GiB or more is refused.
std::vector<LocatedBlob> LocateBlobs(const Bytes& file);

// How many of the certificate data's bytes (`dataLength` at `dataOffset`)
// the signed message takes, as its DER header says: a chain packed into the
// certificate table follows it there and need not be read to decode the
// signature. All of them when the header gives no definite length, so the
// decoder sees what it always saw.
uint32_t SignedMessageLength(const ByteSource& file, uint32_t dataOffset, uint32_t dataLength);

// "tag certificate 2", "certificate table", "end of file", "in front of the certificate table"
std::string DescribeSite(const LocatedBlob& blob);

// True when the file carries an Authenticode signature but no container in
// any of the four places: most likely a signing after packing replaced it.
bool SignedWithoutContainer(const ByteSource& file, const std::vector<LocatedBlob>& blobs);
