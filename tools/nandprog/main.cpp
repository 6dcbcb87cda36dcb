#include <cstdio>

int main() {
  std::puts("nandprog: no commands yet");
  return 0;
}
