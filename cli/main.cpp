// kelvo-mcp: the command-line door through which AI coding tools reach the assistant.
#include <cstdio>

int main() {
  std::fputs("kelvo-mcp 0.2.0\n", stdout);
  return 0;
}
