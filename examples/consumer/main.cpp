// A host program that knows only the installed header and library: it checks the version export
// against the version its build was given, and converts a small NV21 frame with padded rows to
// RGBA. Built with:
//   g++ main.cpp $(pkg-config --cflags --libs vantoril) -DVANTORIL_EXPECTED_VERSION="\"x.y.z\""
// or through find_package(vantoril) (CMakeLists.txt beside it).
#include <vantoril.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef VANTORIL_EXPECTED_VERSION
#error "Define VANTORIL_EXPECTED_VERSION to the package's version, for example \"2.8.6\""
#endif

namespace {

bool versionMatches() {
  const std::string version = vqcommon_jtQq0GW21f();
  const std::string suffix = std::string("-") + VANTORIL_EXPECTED_VERSION;
  if (version.size() > suffix.size() &&
      version.compare(version.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return true;
  }
  std::fprintf(stderr, "version export \"%s\", package version %s\n", version.c_str(),
               VANTORIL_EXPECTED_VERSION);
  return false;
}

// With neutral chroma every output pixel is (Y, Y, Y, 255); the padding after each RGBA row
// belongs to the host and must come back untouched.
bool convertsNeutralFrame() {
  constexpr unsigned width = 6, height = 4;
  constexpr unsigned strideY = width + 2, strideUV = width + 4, strideRGBA = 4 * width + 8;
  constexpr unsigned char pad = 0xA5;
  std::vector<unsigned char> y(strideY * height, pad), vu(strideUV * height / 2, pad);
  std::vector<unsigned char> rgba(strideRGBA * height, pad);
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned col = 0; col < width; ++col) {
      y[row * strideY + col] = static_cast<unsigned char>(20 + 9 * (row * width + col));
    }
  }
  for (unsigned row = 0; row < height / 2; ++row) {
    for (unsigned col = 0; col < width; ++col) vu[row * strideUV + col] = 128;
  }

  if (vqcommon_OXEGJHWLJa(y.data(), vu.data(), width, height, strideY, strideUV, rgba.data(),
                          strideRGBA) != 1) {
    std::fprintf(stderr, "NV21 to RGBA did not return 1\n");
    return false;
  }
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned byte = 0; byte < strideRGBA; ++byte) {
      const bool padding = byte >= 4 * width;
      const unsigned char expected =
          padding ? pad : byte % 4 == 3 ? 255 : y[row * strideY + byte / 4];
      const unsigned char got = rgba[row * strideRGBA + byte];
      if (got != expected) {
        std::fprintf(stderr, "RGBA row %u byte %u: %u, expected %u\n", row, byte, got, expected);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  if (!versionMatches() || !convertsNeutralFrame()) return 1;
  std::printf("%s: NV21 to RGBA as expected\n", vqcommon_jtQq0GW21f());
  return 0;
}
