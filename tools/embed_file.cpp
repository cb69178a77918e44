// Build-time tool: writes a C++ source holding one file's bytes as a span.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage; 1 means an unreadable input or a failed write.
  if (argc != 4) {
    std::cerr << "usage: embed_file <symbol> <input> <output.cpp>\n";
    return 2;
  }
  const std::string symbol = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "embed_file: cannot read " << argv[2] << "\n";
    return 1;
  }
  // Reads the whole file; binary mode keeps every byte, including line ends, unchanged.
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "#include <cstdint>\n#include <span>\nnamespace embedded {\n"
      << "alignas(8) static const std::uint8_t " << symbol << "_bytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Writes sixteen values per line.
    if (i % 16 == 0) out << "\n";
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  // An empty input still gets one element, because C++ forbids zero-length arrays; the span size
  // written below stays 0.
  if (bytes.empty()) out << "0";
  // The extern declaration gives the const span external linkage, which a const at namespace scope
  // otherwise lacks.
  out << "\n};\nextern const std::span<const std::uint8_t> " << symbol << ";\n"
      << "const std::span<const std::uint8_t> " << symbol << "{" << symbol << "_bytes, " << bytes.size()
      << "u};\n}\n";
  // The stream tests false if any write failed.
  return out ? 0 : 1;
}
