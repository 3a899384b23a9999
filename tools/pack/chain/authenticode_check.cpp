/*
 * Checks a PE file's Authenticode signatures with OpenSSL. CheckAuthenticode reads the PE headers,
 * locates the certificate data and decodes its SignedData; CheckSignature then reads the digest
 * each signature signed, recomputes the image digest over the file, verifies the one signer over
 * the SpcIndirectDataContent, and recurses into nested signatures. Reports are appended primary
 * first, then nested ones depth-first. AuthenticodeHolds accepts the file only if every report
 * both matches and verifies and nothing follows the certificate table.
 */
#include "chain/authenticode_check.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>

#include "chain/authenticode_certs.h"
#include "chain/blob_locator.h"
#include "format/certificate_table.h"

namespace {
// Compared in dotted text form against each unauthenticated attribute's OID in NestedSignatures;
// only matching attributes are searched for nested SignedData.
constexpr char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";
// A signature nested in a nested one is followed no deeper: signing tools
// put every nested signature into the primary one.
constexpr int kDeepestNesting = 2;
// Caps nested signatures gathered from one message across all its signers and attributes; values
// past the sixteenth are not decoded. With depth capped at 2, one file yields at most 17 reports.
constexpr size_t kNestedSignatureLimit = 16;

// BIO_free_all frees a whole chain, which SignersVerify relies on once the digest BIOs sit on top
// of the memory BIO.
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The digest a signature signed and the bytes its signers' messageDigest
// covers: the SpcIndirectDataContent's value, without its SEQUENCE header.
struct IndirectData {
    // Stays null until the DigestInfo's algorithm is one OpenSSL knows.
    const EVP_MD* digest = nullptr;
    Bytes signedDigest;
    // Points into the PKCS7 message's own buffer, so it is valid only while that message lives.
    const uint8_t* content = nullptr;
    long contentLength = 0;
};

// Advances *cursor past the header even when it fails. Bit 0x80 of ASN1_get_object's result marks
// an error. The declared length must fit in what is left after the header: with room 10 and a
// 2-byte header, length 8 passes and length 9 fails.
bool ReadHeader(const unsigned char** cursor, long room, long* length, int expectedTag) {
    int tag = 0, objectClass = 0;
    const unsigned char* start = *cursor;
    int flags = ASN1_get_object(cursor, length, &tag, &objectClass, room);
    if ((flags & 0x80) || tag != expectedTag || objectClass != V_ASN1_UNIVERSAL) return false;
    return *length <= room - (*cursor - start);
}

bool ReadIndirectData(PKCS7* message, IndirectData* data, std::string* problem) {
    PKCS7* contents = message->d.sign ? message->d.sign->contents : nullptr;
    ASN1_TYPE* other = contents ? contents->d.other : nullptr;
    if (!other || other->type != V_ASN1_SEQUENCE || !other->value.sequence) {
        *problem = "the signature signs no image digest (no SpcIndirectDataContent)";
        return false;
    }
    // Starts at the SpcIndirectDataContent's own SEQUENCE header; the cursor is moved past it so
    // that content covers the value bytes only, which are what messageDigest hashes.
    const unsigned char* cursor = other->value.sequence->data;
    const long room = other->value.sequence->length;
    long length = 0;
    if (!ReadHeader(&cursor, room, &length, V_ASN1_SEQUENCE)) {
        *problem = "the signature's SpcIndirectDataContent cannot be read";
        return false;
    }
    data->content = cursor;
    data->contentLength = length;
    const unsigned char* end = cursor + length;
    long skipped = 0;
    // The first inner SEQUENCE is skipped whole; the second is the DigestInfo holding the
    // algorithm and the signed digest.
    const unsigned char* digestInfo = cursor;
    bool read = ReadHeader(&digestInfo, end - cursor, &skipped, V_ASN1_SEQUENCE);
    digestInfo += read ? skipped : 0;
    long infoLength = 0;
    read = read && ReadHeader(&digestInfo, end - digestInfo, &infoLength, V_ASN1_SEQUENCE);
    const unsigned char* infoEnd = digestInfo + (read ? infoLength : 0);
    // Both decodes are bounded by infoEnd, so neither can read past the DigestInfo.
    X509_ALGOR* algorithm = read ? d2i_X509_ALGOR(nullptr, &digestInfo, infoEnd - digestInfo) : nullptr;
    ASN1_OCTET_STRING* digest = algorithm ? d2i_ASN1_OCTET_STRING(nullptr, &digestInfo, infoEnd - digestInfo) : nullptr;
    if (digest) {
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        data->digest = EVP_get_digestbyobj(oid);
        data->signedDigest.assign(digest->data, digest->data + digest->length);
    }
    // The signed digest was copied out above, so both objects are freed here on every path;
    // OpenSSL's free functions accept null.
    X509_ALGOR_free(algorithm);
    ASN1_OCTET_STRING_free(digest);
    if (!digest) *problem = "the signature's image digest cannot be read";
    else if (!data->digest) *problem = "the signature's image digest uses an algorithm this tool does not know";
    return digest && data->digest;
}

// The image digest as Authenticode defines it: every byte in front of the
// certificate table but the header checksum and the table's directory
// entry, which signing changes. An entry chain inside the table is outside
// it; one in front of the table is covered.
bool ImageDigest(const ByteSource& file, const PeHeaders& headers, const EVP_MD* digest, Bytes* out) {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) return false;
    // Three ranges leave out the 4 checksum bytes and the 8-byte directory entry. With checksum at
    // 0xD8, the directory entry at 0x128 and the table at 0x3000, the hashed bytes are 0–0xD7,
    // 0xDC–0x127 and 0x130–0x2FFF. A range whose end is not above its start hashes nothing.
    const uint32_t ranges[][2] = {{0, headers.checksumOffset},
                                  {headers.checksumOffset + 4, headers.securityDirectoryOffset},
                                  {headers.securityDirectoryOffset + 8, headers.certificateTableOffset}};
    // The file is read and hashed in pieces of at most 1 MiB.
    Bytes piece(1 << 20);
    for (const auto& range : ranges) {
        for (uint32_t at = range[0]; at < range[1];) {
            uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(piece.size()), range[1] - at);
            if (!ReadSourceBytes(file, at, piece.data(), length) ||
                EVP_DigestUpdate(context.get(), piece.data(), length) != 1)
                return false;
            at += length;
        }
    }
    unsigned int length = 0;
    out->resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(context.get(), out->data(), &length) != 1) return false;
    out->resize(length);
    return true;
}

std::string NameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 order, but without escaping high-bit bytes, so UTF-8 names keep their characters.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* text = nullptr;
    long length = BIO_get_mem_data(bio.get(), &text);
    // A negative length from the memory BIO yields an empty string.
    return std::string(text, text + std::max(length, 0L));
}

std::string ThumbprintOf(const X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 over the certificate's DER, written as 64 uppercase hex characters.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return "(cannot be computed)";
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

void DescribeSigner(X509* certificate, SignatureReport* report) {
    if (!certificate) {
        report->signer = "(the signer's certificate is not in the signature)";
        return;
    }
    report->signer = NameText(X509_get_subject_name(certificate));
    report->issuer = NameText(X509_get_issuer_name(certificate));
    report->thumbprint = ThumbprintOf(certificate);
}

// Each signer's signature over the signed attributes, whose messageDigest
// must be the digest of the SpcIndirectDataContent.
bool SignersVerify(PKCS7* message, const IndirectData& data, SignatureReport* report, std::string* problem) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(message);
    // Zero signers fail here just as two do, and the message gives the count.
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
        *problem = "the signature has " + std::to_string(sk_PKCS7_SIGNER_INFO_num(infos)) + " signers, not one";
        return false;
    }
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    X509* certificate = nullptr;
    // Finds the signer's certificate among those the message carries. The stack is freed below,
    // but the certificates are not, because they stay owned by the message.
    STACK_OF(X509)* signers = PKCS7_get0_signers(message, nullptr, 0);
    if (signers && sk_X509_num(signers) == 1) certificate = sk_X509_value(signers, 0);
    DescribeSigner(certificate, report);
    bool verifies = false;
    if (certificate) {
        BioPtr content(BIO_new_mem_buf(data.content, static_cast<int>(data.contentLength)));
        BIO* chain = content ? PKCS7_dataInit(message, content.get()) : nullptr;
        if (chain) {
            // From here the digest chain owns the memory BIO, so the unique_ptr gives it up to
            // avoid a double free.
            content.release();
            BioPtr digests(chain);
            char buffer[4096];
            // Reading all the content through the chain feeds the digest BIOs; the bytes
            // themselves are thrown away.
            while (BIO_read(digests.get(), buffer, sizeof buffer) > 0) {
            }
            // Checks the signed messageDigest attribute against the digest just computed, then the
            // signer's signature over the attributes.
            verifies = PKCS7_signatureVerify(digests.get(), message, info, certificate) == 1;
        }
    }
    sk_X509_free(signers);
    if (!verifies) *problem = "the signer's signature over the image digest does not verify";
    return verifies;
}

std::vector<Pkcs7Ptr> NestedSignatures(PKCS7* message) {
    std::vector<Pkcs7Ptr> nested;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(message);
    for (int s = 0; s < sk_PKCS7_SIGNER_INFO_num(infos); ++s) {
        STACK_OF(X509_ATTRIBUTE)* attributes = sk_PKCS7_SIGNER_INFO_value(infos, s)->unauth_attr;
        for (int a = 0; a < sk_X509_ATTRIBUTE_num(attributes); ++a) {
            X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, a);
            char oid[64];
            OBJ_obj2txt(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attribute), 1);
            if (std::strcmp(oid, kNestedSignatureOid) != 0) continue;
            for (int v = 0; v < X509_ATTRIBUTE_count(attribute) && nested.size() < kNestedSignatureLimit; ++v) {
                ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
                // Values that are not SEQUENCEs, and those DecodeSignedData rejects, are skipped
                // without a report.
                if (!value || value->type != V_ASN1_SEQUENCE) continue;
                size_t derLength = 0;
                Pkcs7Ptr signature = DecodeSignedData(value->value.sequence->data,
                                                      static_cast<size_t>(value->value.sequence->length), &derLength);
                if (signature) nested.push_back(std::move(signature));
            }
        }
    }
    return nested;
}

void CheckSignature(const ByteSource& file, const PeHeaders& headers, PKCS7* message, int depth,
                    std::vector<SignatureReport>* reports) {
    // Positional fields; the order must follow SignatureReport's declaration.
    SignatureReport report{"", "", false, false, "", "", ""};
    IndirectData data;
    if (ReadIndirectData(message, &data, &report.problem)) {
        report.digestName = OBJ_nid2sn(EVP_MD_type(data.digest));
        Bytes image;
        // On a read failure the image stays empty, so digestMatches below is false and the read
        // problem is kept.
        if (!ImageDigest(file, headers, data.digest, &image)) report.problem = "the file cannot be read";
        report.digestMatches = !image.empty() && image == data.signedDigest;
        // The first problem found wins: an unreadable digest, then a changed file, then the
        // signer's problem.
        if (!report.digestMatches && report.problem.empty())
            report.problem = "the file was changed after signing: its " + report.digestName +
                             " image digest is not the one the signature signed";
        std::string signerProblem;
        report.signatureVerifies = SignersVerify(message, data, &report, &signerProblem);
        // Anyone can make another file with the same MD5 digest, so a
        // signature over one signs no file in particular.
        if (EVP_MD_type(data.digest) == NID_md5) {
            report.signatureVerifies = false;
            signerProblem = "the signature signs an MD5 image digest, which does not protect the file; sign with "
                            "SHA-256";
        }
        if (report.problem.empty()) report.problem = signerProblem;
    }
    reports->push_back(report);
    // The primary is checked at depth 1, so nested signatures at depth 2 are reported but not
    // searched further.
    if (depth >= kDeepestNesting) return;
    for (const Pkcs7Ptr& nested : NestedSignatures(message))
        CheckSignature(file, headers, nested.get(), depth + 1, reports);
}
}  // namespace

AuthenticodeReport CheckAuthenticode(const ByteSource& file) {
    AuthenticodeReport report;
    PeHeaders headers;
    uint32_t dataOffset = 0, dataLength = 0;
    // An unsigned file, or one whose headers cannot be read, gives isSigned false and no signature
    // reports.
    if (!ReadPeHeaders(file, &headers) || !LocateCertificateData(file, &dataOffset, &dataLength)) return report;
    report.isSigned = true;
    // File size minus the table's end; a 1000-byte file whose table starts at 900 with size 100
    // gives 0.
    report.bytesAfterTable = file.size - (uint64_t{headers.certificateTableOffset} + headers.certificateTableSize);
    Bytes message(SignedMessageLength(file, dataOffset, dataLength));
    size_t derLength = 0;
    Pkcs7Ptr signature;
    if (ReadSourceBytes(file, dataOffset, message.data(), static_cast<uint32_t>(message.size())))
        signature = DecodeSignedData(message.data(), message.size(), &derLength);
    // An undecodable signature still yields one report, so AuthenticodeHolds fails on it rather
    // than on an empty list.
    if (!signature) {
        report.signatures.push_back({"", "", false, false, "the Authenticode signature cannot be decoded", "", ""});
        return report;
    }
    CheckSignature(file, headers, signature.get(), 1, &report.signatures);
    return report;
}

std::string BytesAfterTableProblem(const AuthenticodeReport& report) {
    // An empty string means nothing follows the table.
    if (report.bytesAfterTable == 0) return "";
    return "the file was changed after signing: " + std::to_string(report.bytesAfterTable) +
           " bytes follow the certificate table";
}

bool AuthenticodeHolds(const AuthenticodeReport& report) {
    // Nested signatures count as well: any one of them that fails makes the whole file fail.
    if (!report.isSigned || report.signatures.empty() || report.bytesAfterTable != 0) return false;
    for (const SignatureReport& signature : report.signatures)
        if (!signature.digestMatches || !signature.signatureVerifies) return false;
    return true;
}
