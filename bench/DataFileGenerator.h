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

// The generated folder's people, machines and printers: some of each Japanese.
inline constexpr int kUsers = 200;
inline constexpr int kComputers = 50;
inline constexpr const char* kPrinters[] = {"LBP-3500", "Color MFP C5500 PCL6", "経理部 プリンタ", "PX-105",
                                            "\\\\srv\\LBP-8100", "営業部カラー複合機", "DocuCentre-VI C2264",
                                            "MF-745Cdw", "総務 モノクロ", "EP-881A"};
inline constexpr int kFirstYear = 2025;  // 24 months: 2025 and 2026

inline std::string UserName(int n) { return n % 10 == 0 ? "山田 太郎" + std::to_string(n) : "user" + std::to_string(n); }
inline std::string ComputerName(int n) {
  return n % 5 == 0 ? "\\\\経理-PC" + std::to_string(n) : "\\\\PC-" + std::to_string(1000 + n);
}

// Writes `records` lines spread evenly over `files` files "PrintData_user<N>.dat" in
// `folder` (made when missing) and returns the files' paths. The same arguments always
// give the same bytes.
inline std::vector<std::string> GenerateDataFolder(const std::string& folder, int records, int files) {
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
      const int month = pick(0, 23);
      std::fprintf(out, "%d,%04d%02d%02d%02d%02d%02d,%s,%s,%s,%d,%d\r\r\n", i + 1, kFirstYear + month / 12,
                   month % 12 + 1, pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59), kPrinters[pick(0, 9)],
                   ComputerName(pick(0, kComputers - 1)).c_str(), UserName(pick(0, kUsers - 1)).c_str(),
                   pages * copies, pick(0, pages) * copies);
    }
    std::fclose(out);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace bench
