#include "format/key_fingerprint.h"

#include <cstring>

// The block functions, not the one-shot SHA256(): in OpenSSL 3 that goes
// through the provider machinery and would bring most of libcrypto (and its
// socket imports) into the launcher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "format/entry_format.h"
#include "format/verification_key_writer.h"

namespace {

constexpr uint32_t kModulusOffset = 20;
constexpr uint32_t kModulusSize = 256;
// A DER SubjectPublicKeyInfo of an RSA-2048 key is under 300 bytes.
constexpr uint32_t kDerRoom = 320;

struct DerWriter {
    uint8_t bytes[kDerRoom];
    uint32_t used;
};

void PutByte(DerWriter& der, uint8_t byte) {
    if (der.used < kDerRoom) der.bytes[der.used++] = byte;
}

void PutLength(DerWriter& der, uint32_t length) {
    if (length < 0x80) {
        PutByte(der, static_cast<uint8_t>(length));
    } else if (length < 0x100) {
        PutByte(der, 0x81);
        PutByte(der, static_cast<uint8_t>(length));
    } else {
        PutByte(der, 0x82);
        PutByte(der, static_cast<uint8_t>(length >> 8));
        PutByte(der, static_cast<uint8_t>(length));
    }
}

// An unsigned big-endian number as DER INTEGER content: no leading zero
// bytes, and one zero byte in front when the top bit is set.
uint32_t IntegerContent(const uint8_t* bigEndian, uint32_t size, uint8_t* out) {
    uint32_t skip = 0;
    while (skip + 1 < size && bigEndian[skip] == 0) ++skip;
    uint32_t length = 0;
    if (bigEndian[skip] & 0x80) out[length++] = 0;
    std::memcpy(out + length, bigEndian + skip, size - skip);
    return length + size - skip;
}

void PutTagged(DerWriter& der, uint8_t tag, const uint8_t* content, uint32_t length) {
    PutByte(der, tag);
    PutLength(der, length);
    for (uint32_t i = 0; i < length; ++i) PutByte(der, content[i]);
}

// The blob holds the modulus and the exponent little-endian.
uint32_t PublicKeyDer(const uint8_t* blob, uint8_t* out) {
    uint8_t modulus[kModulusSize];
    for (uint32_t i = 0; i < kModulusSize; ++i) modulus[i] = blob[kModulusOffset + kModulusSize - 1 - i];
    uint32_t exponentValue = ReadU32Le(blob + 16);
    uint8_t exponent[4] = {static_cast<uint8_t>(exponentValue >> 24), static_cast<uint8_t>(exponentValue >> 16),
                           static_cast<uint8_t>(exponentValue >> 8), static_cast<uint8_t>(exponentValue)};
    uint8_t n[kModulusSize + 1];
    uint8_t e[5];
    uint32_t nLength = IntegerContent(modulus, kModulusSize, n);
    uint32_t eLength = IntegerContent(exponent, 4, e);

    DerWriter key = {};
    PutTagged(key, 0x02, n, nLength);
    PutTagged(key, 0x02, e, eLength);
    DerWriter sequence = {};
    PutTagged(sequence, 0x30, key.bytes, key.used);
    uint8_t bitString[kDerRoom];
    bitString[0] = 0;  // no unused bits
    std::memcpy(bitString + 1, sequence.bytes, sequence.used);

    static const uint8_t kAlgorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                         0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
    DerWriter body = {};
    for (uint8_t byte : kAlgorithm) PutByte(body, byte);
    PutTagged(body, 0x03, bitString, sequence.used + 1);
    DerWriter info = {};
    PutTagged(info, 0x30, body.bytes, body.used);
    std::memcpy(out, info.bytes, info.used);
    return info.used;
}

}  // namespace

bool KeyBlobFingerprint(const uint8_t blob[kVerificationKeySize], char out[kKeyFingerprintSize]) {
    out[0] = 0;
    if (!VerificationKeyLayoutHolds(blob, kVerificationKeySize)) return false;
    uint8_t der[kDerRoom];
    uint32_t length = PublicKeyDer(blob, der);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, der, length);
    SHA256_Final(digest, &context);
    static const char kHex[] = "0123456789abcdef";
    std::memcpy(out, "SHA256:", 7);
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        out[7 + 2 * i] = kHex[digest[i] >> 4];
        out[8 + 2 * i] = kHex[digest[i] & 15];
    }
    out[kKeyFingerprintSize - 1] = 0;
    return true;
}

bool VerificationKeyFingerprint(char out[kKeyFingerprintSize]) {
    uint8_t key[kVerificationKeySize];
    out[0] = 0;
    return g_verificationKeyWriter(key) && KeyBlobFingerprint(key, out);
}
