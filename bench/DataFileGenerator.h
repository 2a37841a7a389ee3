#pragma once
// Generated data folders for the benchmarks: files in the data-file line format, with the
// CR CR LF line ends the monitor's writer leaves on disk.
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Writes `records` lines spread evenly over `files` files "PrintData_user<N>.dat" in
// `folder` (made when missing) and returns the files' paths. The same arguments always
// give the same bytes.
inline std::vector<std::string> GenerateDataFolder(const std::string& folder, int records, int files) {
  static const char* const kPrinters[] = {"LBP-3500", "Color MFP C5500 PCL6", "経理部 プリンタ", "PX-105"};
  std::filesystem::create_directories(folder);
  std::mt19937 random(20060305);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

  std::vector<std::string> paths;
  for (int f = 0; f < files; ++f) {
    const std::string path = folder + "/PrintData_user" + std::to_string(f) + ".dat";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    const int lines = records / files + (f < records % files ? 1 : 0);
    for (int i = 0; i < lines; ++i) {
      const int copies = pick(1, 3);
      const int pages = pick(1, 60);
      std::fprintf(out, "%d,%04d%02d%02d%02d%02d%02d,%s,\\\\PC-%03d,user%d,%d,%d\r\r\n", i + 1, pick(2006, 2026),
                   pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59), kPrinters[pick(0, 3)],
                   pick(1, 120), f, pages * copies, pick(0, pages) * copies);
    }
    std::fclose(out);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace bench
