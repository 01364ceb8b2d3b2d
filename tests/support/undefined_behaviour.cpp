// Overflows a signed addition, then carries on and exits 0. Built with the
// sanitizer build's flags, UBSan must stop it at the report instead, so a
// test that meets undefined behaviour fails.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  const int big = INT_MAX - 1 + (argc > 0 ? 1 : 0);
  const int sum = big + argc;  // INT_MAX + 1 when run without arguments
  std::printf("carried on after %d\n", sum);
  return 0;
}
