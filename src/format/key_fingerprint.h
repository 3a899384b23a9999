// The verification key's fingerprint as the packing tool prints it: the
// SHA-256 of the key's DER SubjectPublicKeyInfo, "SHA256:" and 64 hex
// digits. An administrator compares the launcher's log with what
// `msistub-pack verify` says of the setup.
#pragma once

#include <cstdint>

#include "format/verification_key.h"

constexpr uint32_t kKeyFingerprintSize = 7 + 64 + 1;

// False, with `out` empty, when the blob is no RSA-2048 PUBLICKEYBLOB.
bool KeyBlobFingerprint(const uint8_t blob[kVerificationKeySize], char out[kKeyFingerprintSize]);

// The fingerprint of the key the launcher verifies with; false when it has
// none of the right layout.
bool VerificationKeyFingerprint(char out[kKeyFingerprintSize]);
