// A regular file mapped read-only into memory: large read-only assets (the sentence encoder's
// weights) are shared between processes through the page cache instead of being copied into
// each one.
//
// The mapping is private and read-only; it lives as long as the object. The bytes may be read
// from any thread. A file that another process truncates while it is mapped makes reads past
// its new end fault: map only files the program owns (installed assets), never user data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::files {

class MappedFile {
 public:
  // Nothing when the path cannot be opened, is not a regular file, is empty, is larger than
  // `maxBytes`, or cannot be mapped. The size is checked before anything is mapped.
  static std::optional<MappedFile> open(const std::string& path, std::uint64_t maxBytes);

  MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kelvo::files
