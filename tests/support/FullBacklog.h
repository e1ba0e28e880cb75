// A listener whose backlog is full: a new connection to it waits and never completes, so a
// client that gives up has sent nothing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/UnixSocket.h"

namespace kelvo::test {

struct FullBacklog {
  // Listens at `path` with no backlog and fills it with connections of its own, never
  // accepted; a failure to do so fails the test.
  explicit FullBacklog(const std::string& path) {
    auto bound = unixsocket::Listener::bind(path);
    EXPECT_TRUE(bound.ok());
    if (!bound.ok()) return;
    listener = std::move(bound.value());
    EXPECT_FALSE(listener.listen(0));
    for (int i = 0; i < 64; ++i) {
      auto s = unixsocket::connect(path, std::chrono::milliseconds(50));
      if (!s.ok()) break;
      queued.push_back(std::move(s.value()));
    }
    EXPECT_LT(queued.size(), 64u) << "the backlog never filled up";
  }

  unixsocket::Listener listener;
  std::vector<unixsocket::Stream> queued;
};

}  // namespace kelvo::test
