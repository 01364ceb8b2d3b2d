/*
 * Builds a P-256 key and a certificate signed with that same key, all in the constructor, and
 * writes the certificate out as PEM on request. OpenSSL results go through a check that turns a
 * failure into an exception, so an object that exists holds both parts complete. The steps depend
 * on their order: the subject name and public key are set before what is derived from them, and
 * the signature comes last because it covers the rest.
 */
#include "standin/tls.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <stdexcept>

namespace quillbox::standin {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("TLS certificate: ") + what + " failed");
  }
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as issuer and as subject, because it signs itself; the key
  // identifiers are worked out from it.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "making an extension");
  const int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is freed here, and before the check, so that a throw
  // does not leak it.
  X509_EXTENSION_free(extension);
  Check(added == 1, "adding an extension");
}

}  // namespace

SelfSignedCertificate::SelfSignedCertificate() {
  // P-256: made in a blink, and every TLS stack the clients use takes it.
  key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key_ != nullptr, "key generation");
  certificate_.reset(X509_new());
  X509* cert = certificate_.get();
  Check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  Check(X509_set_version(cert, 2) == 1, "setting the version");

  std::uint64_t serial = 0;
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
  serial &= 0x7fffffffffffffffULL;  // positive
  Check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial) == 1, "setting the serial");
  // Starting an hour back lets a client whose clock is slightly behind accept the certificate at
  // once.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity start");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600) != nullptr, "validity end");
  Check(X509_set_pubkey(cert, key_.get()) == 1, "setting the key");

  X509_NAME* name = X509_get_subject_name(cert);
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quillbox"), -1, -1,
                                   0) == 1,
        "naming");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                   0) == 1,
        "naming");
  Check(X509_set_issuer_name(cert, name) == 1, "setting the issuer");

  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert, NID_ext_key_usage, "serverAuth");
  AddExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  // This must come before the authority identifier, which copies the key identifier found in the
  // issuer, here the same certificate.
  AddExtension(cert, NID_subject_key_identifier, "hash");
  AddExtension(cert, NID_authority_key_identifier, "keyid:always");

  Check(X509_sign(cert, key_.get(), EVP_sha256()) > 0, "signing");
}

std::string SelfSignedCertificate::Pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  Check(bio != nullptr, "BIO_new");
  Check(PEM_write_bio_X509(bio.get(), certificate_.get()) == 1, "writing PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // A memory BIO does not end its data with a null, so the length is needed; the copy is made
  // before the BIO frees its buffer.
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace quillbox::standin
