// Reading property lists, binary and XML, at 64 KB, 1 MB and 8 MB: the time per MB should stay
// the same at every size (arrays walked with an iterator, XML read by expat, so an XML list
// dense with "&amp;" is no slower per MB than a small one). An XML dictionary with a byte
// that is not UTF-8 in every key is repaired and read by the same reader: its time per MB
// should stay within twice that of its clean twin (shape 3) at 1 MB and 8 MB. Setting a key in
// an XML dictionary is timed the same way.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/PropertyList.h"

namespace {

enum class ListShape {
  binaryArray,
  binaryDictionary,
  xmlArray,
  xmlDictionary,
  xmlEntities,
  xmlDictionaryNotUtf8
};

// About `bytes` bytes of a list of the shape; plain strings keep a binary list under the
// reader's object cap at 8 MB.
std::string propertyListOfSize(ListShape shape, std::size_t bytes) {
  if (shape == ListShape::xmlEntities) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>";
    while (text.size() < bytes) text += "&amp;";
    return text + "</string></array></plist>";
  }
  if (shape == ListShape::xmlDictionaryNotUtf8) {
    // The clean twin with a Latin-1 "\xe9" in place of each key's "-": the same size.
    std::string list = propertyListOfSize(ListShape::xmlDictionary, bytes);
    for (std::size_t at = list.find("<key>key-"); at != std::string::npos;
         at = list.find("<key>key-", at)) {
      list[at + 8] = '\xe9';
      at += 9;
    }
    return list;
  }
  const bool dictionary = shape == ListShape::binaryDictionary || shape == ListShape::xmlDictionary;
  const bool binary = shape == ListShape::binaryArray || shape == ListShape::binaryDictionary;
  auto listOf = [&](std::size_t count) {
    plist_t root = dictionary ? plist_new_dict() : plist_new_array();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string value = "value-" + std::to_string(i) + "-abcdefghij";
      if (dictionary) {
        plist_dict_set_item(root, ("key-" + std::to_string(i)).c_str(),
                            plist_new_string(value.c_str()));
      } else {
        plist_array_append_item(root, plist_new_string(value.c_str()));
      }
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (binary) {
      plist_to_bin(root, &out, &length);
    } else {
      plist_to_xml(root, &out, &length);
    }
    std::string list(out, length);
    std::free(out);
    plist_free(root);
    return list;
  };
  // A first list of a thousand entries tells the size of one; entries of a long list take a
  // little more (longer numbers, wider references), so a list past the size is made again
  // with as many fewer entries.
  const std::size_t sample = 1000;
  const std::size_t count = bytes / (listOf(sample).size() / sample + 1);
  std::string list = listOf(count);
  if (list.size() > bytes) list = listOf(count * bytes / list.size() * 99 / 100);
  return list;
}

// The list's size, and milliseconds per MB of list (shown with the unit "s" by the library),
// the figure that must not grow with the size.
void reportPerMegabyte(benchmark::State& state, std::size_t bytes) {
  const double megabytes = static_cast<double>(bytes) / (1 << 20);
  state.counters["list_MB"] = megabytes;
  state.counters["ms_per_MB"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * megabytes / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PropertyListRead(benchmark::State& state) {
  const auto shape = static_cast<ListShape>(state.range(0));
  const std::string list = propertyListOfSize(shape, static_cast<std::size_t>(state.range(1)));
  if (!kelvo::plist::parse(list)) {
    state.SkipWithError("the list does not read");
    return;
  }
  for (auto _ : state) {
    auto value = kelvo::plist::parse(list);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
  reportPerMegabyte(state, list.size());
}
BENCHMARK(BM_PropertyListRead)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {64 << 10, 1 << 20, 8'000'000}})
    ->Unit(benchmark::kMillisecond);

// Setting one key of an XML dictionary (`withData`): read, rebuilt, written and read again to
// check that every other key comes back as read. The reading and the check are linear; what
// libplist spends building a dictionary node grows a little with its key count (about 1.5
// times the time per MB at 8 MB as at 1 MB, measured on a loaded machine), and a text dense
// with "&amp;" costs the same per MB at every size.
void BM_PropertyListRewrite(benchmark::State& state) {
  const auto shape = static_cast<ListShape>(state.range(0));
  std::string list = propertyListOfSize(shape, static_cast<std::size_t>(state.range(1)));
  if (shape == ListShape::xmlEntities) {
    // The same text as the member of a dictionary, so that a key can be set beside it.
    list = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>text</key>" +
           list.substr(list.find("<string>"), list.find("</array>") - list.find("<string>")) +
           "</dict></plist>";
  }
  if (kelvo::plist::withData(list, "set", "bytes").index() != 0) {
    state.SkipWithError("the list is not rewritten");
    return;
  }
  for (auto _ : state) {
    auto written = kelvo::plist::withData(list, "set", "bytes");
    benchmark::DoNotOptimize(written);
  }
  reportPerMegabyte(state, list.size());
}
BENCHMARK(BM_PropertyListRewrite)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{3, 4}, {64 << 10, 1 << 20, 8'000'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
