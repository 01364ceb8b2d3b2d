// The piece loop behind the system calls with narrow length parameters:
// every byte handed over once, in order, no piece past the limit, and the
// first refusal ends it.
#include "platform/in_pieces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace quillbox::platform {
namespace {

TEST(InPieces, CoversTheBufferInPiecesNoLongerThanTheLimit) {
  const struct {
    std::size_t length;
    std::size_t maxPiece;
    std::vector<std::size_t> pieces;
  } kCases[] = {
      {0, 4, {}}, {1, 4, {1}}, {4, 4, {4}}, {8, 4, {4, 4}}, {9, 4, {4, 4, 1}}, {3, 1, {1, 1, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, at most " << c.maxPiece);
    std::vector<unsigned char> buffer(c.length);
    std::vector<std::size_t> pieces;
    std::size_t offset = 0;
    EXPECT_TRUE(InPieces(buffer.data(), buffer.size(), c.maxPiece,
                         [&](unsigned char* bytes, std::size_t piece) {
                           EXPECT_EQ(bytes, buffer.data() + offset);
                           offset += piece;
                           pieces.push_back(piece);
                           return true;
                         }));
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(InPieces, TheFirstRefusalEndsItAndGivesFalse) {
  unsigned char buffer[10] = {};
  int calls = 0;
  EXPECT_FALSE(
      InPieces(buffer, sizeof buffer, 3, [&](unsigned char*, std::size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quillbox::platform
