// Whether a file's Authenticode signature still covers the file as it is:
// the digest of its image, computed as Windows computes it, against the
// digest each signature (nested ones too) signed, and each signer's own
// signature over that digest. Which signers to trust is not decided here:
// that is the system's business on the user's machine.
#pragma once

#include <string>
#include <vector>

#include "format/byte_source.h"

struct SignatureReport {
    std::string signer;       // the signer certificate's subject, one line
    std::string digestName;   // "SHA256", "SHA1"
    bool digestMatches;       // the image digest is the signed one
    bool signatureVerifies;   // the signer's signature over the signed digest
    std::string problem;      // why either is false, or why the signature could not be read
};

struct AuthenticodeReport {
    bool isSigned = false;  // the file has a certificate table with a signature in it
    std::vector<SignatureReport> signatures;  // the primary first, then the nested ones in order
};

AuthenticodeReport CheckAuthenticode(const ByteSource& file);
// True when the file is signed and every signature holds.
bool AuthenticodeHolds(const AuthenticodeReport& report);
