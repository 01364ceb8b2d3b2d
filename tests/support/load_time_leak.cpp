// A library that loses one block while it loads: what a module state made
// by a load-time initialiser and never freed would look like. The sanitizer
// build's leak check must report it, whichever suppressions the tests use.
#include <cstdlib>

namespace {

int MakeAndLose() {
  volatile char* block = static_cast<char*>(std::malloc(777));
  block[0] = 1;
  return block[0];
}

const int kLost = MakeAndLose();

}  // namespace

extern "C" __attribute__((visibility("default"))) int LoadTimeLeakValue() {
  return kLost;
}
