// Loads libvantoril and shows what it does, through the public header only.
#include <cstdio>

#include "vantoril.h"

int main() {
  std::printf("libvantoril %s\n", vqcommon_jtQq0GW21f());
  return 0;
}
