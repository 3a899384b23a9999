// Whether a file's Authenticode signature still covers the file as it is:
// the digest of its image, computed as Windows computes it, against the
// digest each signature (nested ones too) signed, and each signer's own
// signature over that digest. Which signers to trust is not decided here:
// that is the system's business on the user's machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/byte_source.h"

struct SignatureReport {
    std::string signer;       // the signer certificate's subject, one line
    std::string digestName;   // "SHA256", "SHA1"
    bool digestMatches;       // the image digest is the signed one
    bool signatureVerifies;   // the signer's signature over the signed digest, with a digest not broken (MD5)
    std::string problem;      // why either is false, or why the signature could not be read
    // Its issuer and the SHA-256 of the whole certificate (uppercase hex):
    // a subject alone is any name a self-signed look-alike chose.
    std::string issuer;
    std::string thumbprint;
};

struct AuthenticodeReport {
    bool isSigned = false;  // the file has a certificate table with a signature in it
    // Bytes behind the certificate table. Windows' check fails such a file:
    // the table must close it, so these bytes were added after signing.
    uint64_t bytesAfterTable = 0;
    std::vector<SignatureReport> signatures;  // the primary first, then the nested ones in order
};

AuthenticodeReport CheckAuthenticode(const ByteSource& file);
// "the file was changed after signing: N bytes follow the certificate table",
// or empty when nothing follows it.
std::string BytesAfterTableProblem(const AuthenticodeReport& report);
// True when the file is signed, nothing follows its certificate table and
// every signature holds.
bool AuthenticodeHolds(const AuthenticodeReport& report);
