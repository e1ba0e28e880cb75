// The update checks' readers: a long appcast with years of release notes, and the version
// comparisons and readings done once per installed app or release.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "Health/AppUpdates.h"
#include "Ship/SemanticVersion.h"

namespace kelvo {
namespace {

// About `megabytes` MB of feed: one item a week, each with escaped HTML release notes (read and
// dropped) and CDATA notes (skipped), the way long-lived apps' feeds grow.
std::string longFeed(std::size_t megabytes) {
  std::string notes;
  for (int i = 0; i < 12; ++i) {
    notes +=
        "&lt;li&gt;Fixed a crash when opening very large documents from network volumes &amp; "
        "improved the speed of search in folders with many files.&lt;/li&gt;\n";
  }
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n<channel>\n";
  for (int n = 0; feed.size() < megabytes * 1'000'000; ++n) {
    const std::string version =
        std::to_string(n / 100) + "." + std::to_string(n / 10 % 10) + "." + std::to_string(n % 10);
    feed += "<item><title>Version " + version +
            "</title>\n<pubDate>Mon, 06 Jan 2020 10:00:00 "
            "+0000</pubDate>\n<description>&lt;ul&gt;" +
            notes +
            "&lt;/ul&gt;</description>\n"
            "<sparkle:releaseNotesLink>https://example.com/notes/" +
            version + ".html</sparkle:releaseNotesLink>\n<content:encoded><![CDATA[<ul>" + notes +
            "</ul>]]></content:encoded>\n<sparkle:minimumSystemVersion>10.15"
            "</sparkle:minimumSystemVersion>\n<enclosure url=\"https://example.com/App-" +
            version + ".zip\" sparkle:version=\"" + std::to_string(1000 + n) +
            "\" sparkle:shortVersionString=\"" + version +
            "\" length=\"12345678\" type=\"application/octet-stream\" sparkle:edSignature=\""
            "WVyVJpOx+a5+vNWJVY79TRjFKveNk+VhGJf2iurGd5s8E6SPYzmYAaxb/"
            "KQYwBdRRTAQ5Cm9uSKCBmFNuJfwAQ==\"/>"
            "\n</item>\n";
  }
  return feed + "</channel>\n</rss>\n";
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// How far the resident set grows while `work` runs, in KiB. It runs in a child that never
// hands memory back to the system, so that its resident set at the end is its peak; freed heap
// pages are handed back before, so that what `work` allocates shows.
long peakGrowthKiB(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::malloc_trim(0);
    const long before = residentKiB();
    work();
    const long growth = residentKiB() - before;
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  long growth = -1;
  if (child > 0) {
    if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::waitpid(child, nullptr, 0);
  }
  ::close(fds[0]);
  return growth;
}

// The goal: a 5 MB feed in under 100 ms, with the memory beyond the input the same for 1 MB
// and 5 MB (the counter "peakGrowthKiB").
void BM_AppcastLatest(benchmark::State& state) {
  const std::string feed = longFeed(static_cast<std::size_t>(state.range(0)));
  const std::set<std::string> channels;
  for (auto _ : state) {
    auto latest = AppcastParser::latest(feed, channels);
    benchmark::DoNotOptimize(latest);
  }
  state.counters["peakGrowthKiB"] = static_cast<double>(
      peakGrowthKiB([&] { benchmark::DoNotOptimize(AppcastParser::latest(feed, channels)); }));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_AppcastLatest)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// For contrast: every item kept, so the memory grows with the number of releases.
void BM_AppcastParseAll(benchmark::State& state) {
  const std::string feed = longFeed(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto items = AppcastParser::parse(feed);
    benchmark::DoNotOptimize(items);
  }
  state.counters["peakGrowthKiB"] = static_cast<double>(
      peakGrowthKiB([&] { benchmark::DoNotOptimize(AppcastParser::parse(feed)); }));
}
BENCHMARK(BM_AppcastParseAll)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_VersionCompareIsNewer(benchmark::State& state) {
  const char* pairs[][2] = {
      {"1.10", "1.9"}, {"2.0 (45)", "2.0"}, {"1.2b2", "1.2b1"}, {"v14.2.1", "14.2.0"}};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % 4];
    benchmark::DoNotOptimize(VersionCompare::isNewer(p[0], p[1]));
  }
}
BENCHMARK(BM_VersionCompareIsNewer);

void BM_SemanticVersionParse(benchmark::State& state) {
  const char* texts[] = {"v1.2.3", "2.0.0-rc.1+build.5", "1.0.0-alpha.beta.11", "10.20.30"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SemanticVersion::parse(texts[i++ % 4]));
}
BENCHMARK(BM_SemanticVersionParse);

}  // namespace
}  // namespace kelvo
