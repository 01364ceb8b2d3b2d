// The stand-in's memory is bounded as a whole: parallel large notes are
// kept on disk as they arrive and checked from there, so its peak resident
// memory does not grow with the bodies it receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "standin_client.h"

namespace quillbox::test {
namespace {

// 50,331,648 bytes, a whole multiple of the 1 MiB piece that BodyMd5 works with. A size that is
// not would make the digest cover more bytes than are sent.
constexpr std::size_t kBodyBytes = std::size_t{48} * 1024 * 1024;
constexpr int kParallel = 10;
// Stands in the encoded message where the body belongs, and is cut out before sending. It must not
// occur anywhere earlier in the message, as the first match is taken.
constexpr char kMarker[] = "@@quillbox-body-marker@@";

// Byte i of the body of note `n`.
char BodyByte(std::size_t i, int n) {
  // Any byte can be computed from its position alone, so the digest and the sender agree without
  // either holding the body. Byte 2 of note 1 is (262 + 7) % 251 = 18. The term with n gives each
  // note other bytes and so another digest.
  return static_cast<char>((i * 131 + static_cast<std::size_t>(n) * 7) % 251);
}

// Digests the body in 48 pieces of 1 MiB and returns the 16 raw bytes, not hex text.
std::string BodyMd5(int n) {
  EVP_MD_CTX* md5 = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
  std::string piece(1 << 20, '\0');
  for (std::size_t at = 0; at < kBodyBytes; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      piece[i] = BodyByte(at + i, n);
    }
    EVP_DigestUpdate(md5, piece.data(), piece.size());
  }
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_DigestFinal_ex(md5, digest, &length);
  EVP_MD_CTX_free(md5);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

long StatusKilobytes(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Reads a line such as "VmHWM:   1234 kB". The colon keeps a longer field name from matching,
    // and strtol skips the blanks and stops before the unit. Without the process or the field the
    // result is -1.
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

TEST(StandInMemoryTest, ParallelLargeNotesDoNotGrowItsPeakMemory) {
  StandIn standIn;
  ASSERT_TRUE(standIn.Started());
  std::vector<std::thread> posts;
  // Each thread writes its own element and the vector never grows meanwhile, so no lock is needed.
  // A thread that leaves early keeps its 0, which fails the check for 200.
  std::vector<int> statuses(kParallel, 0);
  std::vector<std::string> hashes(kParallel);
  for (int n = 0; n < kParallel; ++n) {
    hashes[n] = BodyMd5(n);
  }
  const int pid = standIn.Pid();
  // VmHWM is the highest resident size so far and does not fall, so two readings catch a peak
  // between them even if the memory was given back.
  const long startPeak = StatusKilobytes(pid, "VmHWM");
  ASSERT_GT(startPeak, 0);
  for (int n = 0; n < kParallel; ++n) {
    posts.emplace_back([&, n] {
      NoteSpec note;
      note.title = "large " + std::to_string(n);
      note.content =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
          "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note><en-media "
          "type=\"application/pdf\" hash=\"" +
          HexOf(hashes[n]) + "\"/></en-note>";
      // Digest and size describe the real body while the encoder gets only the marker, so no
      // thread builds a 48 MB message.
      note.resources = {
          {.body = kMarker, .bodyHash = hashes[n], .size = static_cast<std::int32_t>(kBodyBytes)}};
      std::string message = EncodeCreateNote(kTestToken, note);
      const std::size_t at = message.find(kMarker);
      ASSERT_NE(at, std::string::npos);
      const std::uint32_t length = kBodyBytes;
      // Thrift puts a string's length in the four bytes before it, highest byte first. Here 00 00
      // 00 18, for the marker's 24 characters, becomes 03 00 00 00 for the real size.
      for (int b = 0; b < 4; ++b) {
        message[at - 4 + b] = static_cast<char>((length >> (24 - 8 * b)) & 0xff);
      }
      const std::string prefix = message.substr(0, at);
      // sizeof counts the closing zero of the literal, hence the 1 taken off.
      const std::string suffix = message.substr(at + sizeof kMarker - 1);
      const std::size_t total = prefix.size() + kBodyBytes + suffix.size();
      auto client = standIn.Client();
      client->set_write_timeout(120);
      client->set_read_timeout(120);
      const auto res = client->Post(
          "/shard/s1/notestore", total,
          [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::string piece;
            // The client calls again with the offset reached so far, and each call writes one
            // piece: the prefix whole, then the body in steps of up to 256 KiB, then the suffix.
            // Cutting the last body piece to what is left keeps it from running into the suffix.
            if (offset < prefix.size()) {
              piece = prefix;
            } else if (offset < prefix.size() + kBodyBytes) {
              const std::size_t from = offset - prefix.size();
              piece.resize(std::min<std::size_t>(256 * 1024, kBodyBytes - from));
              for (std::size_t i = 0; i < piece.size(); ++i) {
                piece[i] = BodyByte(from + i, n);
              }
            } else {
              piece = suffix;
            }
            return sink.write(piece.data(), piece.size());
          },
          "application/x-thrift");
      statuses[n] = res ? res->status : 0;
    });
  }
  for (auto& post : posts) {
    // The statuses and the second peak are read only after every thread has ended.
    post.join();
  }
  const long endPeak = StatusKilobytes(pid, "VmHWM");
  for (int n = 0; n < kParallel; ++n) {
    EXPECT_EQ(statuses[n], 200) << n;
  }
  const auto listing = standIn.Client()->Get("/_standin/notes");
  ASSERT_TRUE(listing);
  EXPECT_EQ(std::count(listing->body.begin(), listing->body.end(), '\n'), kParallel)
      << "every note was checked and stored";
  // Held whole, the bodies alone would be 480 MB; kept on disk, each
  // request holds a write buffer and one piece of its mapping.
  const long growthMb = (endPeak - startPeak) / 1024;
  std::printf(
      "stand-in peak resident memory: %ld MB at the start, %ld MB after %d parallel %zu MB "
      "notes (+%ld MB)\n",
      startPeak / 1024, endPeak / 1024, kParallel, kBodyBytes >> 20, growthMb);
  // A third of the 480 MB the bodies add up to, so holding even four of the ten whole would break
  // the limit.
  EXPECT_LT(growthMb, 160);
}

}  // namespace
}  // namespace quillbox::test
