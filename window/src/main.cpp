#include <cstdio>

int main() {
  std::fputs("quarv: this build has no window or console modes yet\n", stderr);
  return 1;
}
