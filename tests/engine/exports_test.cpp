#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Demangled names of the dynamic symbols the shared library itself defines, without parameters.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  FILE* pipe = popen(("nm -DC --defined-only '" + library + "'").c_str(), "r");
  if (pipe == nullptr) return names;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    // "address type name": the name starts after the second space.
    const size_t typeEnd = line.find(' ', line.find(' ') + 1);
    if (typeEnd == std::string::npos) continue;
    std::string name = line.substr(typeEnd + 1);
    name = name.substr(0, name.find_first_of("(\n"));
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(Exports, AreExactlyTheSpecifiedSymbols) {
  const std::set<std::string> expected = {
      "kvrn::VantorilProcess::_6e9YUjdsEf",  // init
      "kvrn::VantorilProcess::_w992DfTESf",  // process
      "kvrn::VantorilProcess::_n3CLqZqB74",  // deinit
      "kvrn::VantorilProcess::Impl::Impl",   // both constructor variants demangle alike
      "kvrn::VantorilProcess::Impl::process",
      "vantoril_Uj9y4IUePe",
      "vqcommon_jtQq0GW21f",
      "vqcommon_xqO2U0T3wU",
      "vqcommon_OXEGJHWLJa",
      "vqcommon_3QHx3Ewwnl",
  };
  EXPECT_EQ(definedDynamicSymbols(VQ_SHARED_LIBRARY_PATH), expected);
}

}  // namespace
