// A store's owner in a process of its own, stepping its upkeep only when the test says, at the
// time the test gives: what the desktop program does between its rests, while the test reads the
// store from this process as kelvo-mcp does (another process's locks are what tell that the
// store is open).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Files.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/Upkeep.h"
#include "support/FailingWrites.h"
#include "support/Subprocess.h"

namespace kelvo::test {

class SteppingProcess {
 public:
  using Step = std::function<upkeep::UpkeepStep(double now)>;
  struct Told {
    upkeep::UpkeepStep::State state = upkeep::UpkeepStep::State::idle;
    std::uint64_t need = 0;
  };
  // `open`, in the child, opens the store at `path` and gives its step. `refuseEveryGrowth`: the
  // disk then gives no file of the store's folder another byte, its log emptied first, so that
  // the store cannot write even that it rests.
  SteppingProcess(const std::string& path, const std::function<Step()>& open,
                  bool refuseEveryGrowth) {
    if (::pipe(commands_) != 0 || ::pipe(replies_) != 0) throw std::runtime_error("no pipe");
    worker_.emplace([&](const std::function<void()>& ready) {
      ::close(commands_[1]);
      ::close(replies_[0]);
      const Step step = open();
      std::optional<FailingWrites> full;
      std::uintmax_t budget = 0;
      if (refuseEveryGrowth) {
        sqlite::Connection::openStore(path)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        budget = FailingWrites::used(files::parentPath(path));
        full.emplace(ENOSPC, FailingWrites::quota(files::parentPath(path), budget));
      }
      ready();
      double now = 0;
      while (::read(commands_[0], &now, sizeof now) == sizeof now) {
        const auto made = step(now);
        const Told told{made.state, made.spaceNeeded.value_or(0)};
        if (::write(replies_[1], &told, sizeof told) != sizeof told) return 3;
      }
      return 0;
    });
    ::close(commands_[0]);
    ::close(replies_[1]);
  }
  ~SteppingProcess() {
    if (commands_[1] >= 0) ::close(commands_[1]);
    ::close(replies_[0]);
  }
  SteppingProcess(const SteppingProcess&) = delete;
  SteppingProcess& operator=(const SteppingProcess&) = delete;

  bool ready() const { return worker_->ready(); }
  // One step at `now`; waits for it however long it takes.
  Told step(double now) {
    Told told;
    if (::write(commands_[1], &now, sizeof now) != sizeof now ||
        ::read(replies_[0], &told, sizeof told) != sizeof told) {
      ADD_FAILURE() << "the stepping process is gone";
    }
    return told;
  }
  // Kelvo quits: the store closes as it does when its owner ends, and the process is gone.
  void end() {
    ::close(commands_[1]);
    commands_[1] = -1;
    Told rest;
    while (::read(replies_[0], &rest, sizeof rest) > 0) {
    }
    worker_->kill();
  }

 private:
  int commands_[2] = {-1, -1};
  int replies_[2] = {-1, -1};
  std::optional<ForkedWorker> worker_;
};

// Opens a store of type `Store` at `path` whose upkeep is shown `room` free, for the child.
template <class Store>
std::function<SteppingProcess::Step()> openedWithRoom(std::string path, std::uint64_t room) {
  return [path = std::move(path), room]() -> SteppingProcess::Step {
    auto store = std::make_shared<Store>(
        path, sqlite::FtsMergeOptions{},
        upkeep::UpkeepOptions{[room](const std::string&) { return std::optional(room); }});
    return [store](double at) { return store->upkeepStep(at); };
  };
}

}  // namespace kelvo::test
