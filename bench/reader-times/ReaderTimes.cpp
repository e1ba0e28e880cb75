// The reader's screenshot searches of BM_ReaderSearch (one word, a prefix, two words; limit 10)
// over a data folder, timed for several fresh readers, each warmed up first; prints the median
// per search, the rows found and how many searches were timed per reader. Built against any tree by
// compare.sh, so two builds are timed side by side. CASE names one case to run alone (for an
// instruction count of that case's answers).
// Usage: reader-times DATA_FOLDER READERS SEARCHES [CASE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AI/KelvoDataReader.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER READERS SEARCHES [CASE]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int readers = std::max(1, std::atoi(argv[2]));
  const int searches = std::max(10, std::atoi(argv[3]));
  const std::string only = argc == 5 ? argv[4] : "";
  struct Case {
    const char* name;
    const char* text;
    int share;  // of `searches`: two words cost ten times as much
  };
  const Case cases[] = {
      {"common word", "invoice", 1}, {"prefix", "inv", 1}, {"two words", "invoice ref1", 10}};
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const int n = searches / c.share;
    std::vector<double> each;
    std::size_t rows = 0;
    for (int r = 0; r < readers; ++r) {
      kelvo::KelvoDataReader reader(folder);
      auto search = [&] { return reader.searchScreenshots(c.text, {}, {}, {}, {}, 10).size(); };
      for (int i = 0; i < 50; ++i) rows = search();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < n; ++i) rows = search();
      each.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count() /
          n);
    }
    std::sort(each.begin(), each.end());
    std::printf("%s\t%.4f\t%zu\t%d\n", c.name, each[each.size() / 2], rows, n);
  }
}
