// The stand-in over HTTPS: its certificate, written where clients can
// trust it, and the services behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "standin_client.h"

namespace quillbox::test {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// A file that cannot be opened and one without a readable PEM certificate both come back as a null
// pointer, so callers need only one check.
X509Ptr LoadCertificate(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return X509Ptr(nullptr, &X509_free);
  }
  X509Ptr certificate(PEM_read_X509(file, nullptr, nullptr, nullptr), &X509_free);
  std::fclose(file);
  return certificate;
}

TEST(TlsTest, ServesHttpsThatVerifiesWithItsOwnCertificate) {
  StandIn standIn({"--tls"});
  ASSERT_TRUE(standIn.Started());
  // The regex has to match the whole string, so the address ends at the port and paths can be
  // appended to it directly below.
  EXPECT_THAT(standIn.BaseUrl(), ::testing::MatchesRegex("https://127\\.0\\.0\\.1:[0-9]+"));

  // The certificate names both loopback forms, and no other host.
  const X509Ptr certificate = LoadCertificate(standIn.DataDir() / "cert.pem");
  ASSERT_NE(certificate, nullptr);
  // These checks give 1 for a match, 0 for none and a negative value on error, so the results are
  // compared with 1 and not taken as true or false.
  EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(certificate.get(), "www.evernote.com", 0, 0, nullptr), 1);
  // It chains to itself as its own trust anchor.
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  // The store takes its own reference, so the certificate is still released by its own pointer.
  X509_STORE_add_cert(store.get(), certificate.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  // The context only borrows the store and the certificate; being declared last, it is freed
  // first. The purpose is set after this call because initialising resets the context.
  X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr);
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  EXPECT_EQ(X509_verify_cert(context.get()), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));

  // A client that trusts that file, with host checks on, gets through.
  auto client = standIn.Client();
  const auto page = client->Get("/Home.action");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  // A missing result becomes an empty string here, so an exception reply shows up as a mismatch
  // instead of an access to an empty optional.
  const auto reply =
      PostThrift(*client, "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken));
  EXPECT_EQ(reply.stringResult.value_or(""), standIn.BaseUrl() + "/shard/s1/notestore");

  // Signatures cover the https address.
  auto parameters = FreshOAuthParameters();
  // The callback has to be in the list before SignedQuery runs, since the signature covers every
  // parameter. Its own '?' and '=' are encoded there.
  parameters.emplace_back("oauth_callback",
                          standIn.BaseUrl() + "/Home.action?action=oauthCallback");
  const auto temporary = client->Get(
      "/oauth?" + SignedQuery(standIn.BaseUrl() + "/oauth", parameters, kConsumerSecret, ""));
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->status, 200);

  // A client that trusts only the system's store refuses it.
  httplib::Client untrusting(standIn.BaseUrl());
  untrusting.set_connection_timeout(5);
  untrusting.set_read_timeout(10);
  untrusting.enable_server_certificate_verification(true);
  // The result converts to false only when no response arrived, as after a failed handshake; a
  // reply with an HTTP error status would still convert to true.
  EXPECT_FALSE(untrusting.Get("/Home.action"));

  EXPECT_EQ(standIn.Stop(), 0);
}

// With --cert-out the file appears only at the given path, not in the data folder as well. The
// client check then shows that the service still works with it.
TEST(TlsTest, WritesTheCertificateWhereItIsTold) {
  TempDir elsewhere;
  const std::string certOut = (elsewhere.Path() / "ca.pem").string();
  StandIn standIn({"--tls", "--cert-out", certOut});
  ASSERT_TRUE(standIn.Started());
  EXPECT_NE(LoadCertificate(certOut), nullptr);
  EXPECT_FALSE(std::filesystem::exists(standIn.DataDir() / "cert.pem"));
  auto client = standIn.Client();
  const auto page = client->Get("/Home.action");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

}  // namespace
}  // namespace quillbox::test
