// The digest helpers that need nothing of the platform's own cryptography.
#include "platform/hashing.h"

namespace quillbox::platform {

Md5Digest Md5Of(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.Finish();
}

}  // namespace quillbox::platform
