// The stand-in's TLS identity: a key pair and a self-signed certificate
// for localhost and 127.0.0.1, made fresh at every start with OpenSSL, so
// clients can trust exactly this run through its PEM file.
// Thread rules: made once on the main thread, then only read.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace quillbox::standin {

class SelfSignedCertificate {
 public:
  // Throws std::runtime_error when OpenSSL fails.
  SelfSignedCertificate();

  X509* Certificate() const { return certificate_.get(); }
  EVP_PKEY* Key() const { return key_.get(); }
  // The certificate (not the key) in PEM form.
  std::string Pem() const;

 private:
  struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  std::unique_ptr<EVP_PKEY, FreeKey> key_;
  std::unique_ptr<X509, FreeCertificate> certificate_;
};

}  // namespace quillbox::standin
