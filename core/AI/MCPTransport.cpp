#include "AI/MCPTransport.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AI/MCPServer.h"
#include "Platform/Concurrency.h"
#include "Platform/Text.h"

namespace kelvo {

// ---- LineSplitter ----------------------------------------------------------------------

StdinLines::Item LineSplitter::makeLine(std::string_view tail) {
  pending_.append(tail);
  std::string_view line = pending_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto item =
      StdinLines::Item::line(text::isValidUTF8(line) ? std::string(line) : text::repairUTF8(line));
  pending_.clear();
  return item;
}

std::vector<StdinLines::Item> LineSplitter::feed(std::string_view bytes) {
  std::vector<StdinLines::Item> items;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      if (skipping_) return items;
      if (pending_.size() + bytes.size() > maxBytes_) {
        items.push_back(StdinLines::Item::tooLong());
        skipping_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      } else {
        pending_.append(bytes);
      }
      return items;
    }
    std::string_view segment = bytes.substr(0, lf);
    bytes.remove_prefix(lf + 1);
    if (skipping_) {
      skipping_ = false;
    } else if (pending_.size() + segment.size() > maxBytes_) {
      items.push_back(StdinLines::Item::tooLong());
    } else {
      items.push_back(makeLine(segment));
    }
    pending_.clear();
  }
  return items;
}

std::vector<StdinLines::Item> LineSplitter::finish() {
  std::vector<StdinLines::Item> items;
  if (!skipping_ && !pending_.empty()) items.push_back(makeLine({}));
  skipping_ = false;
  pending_.clear();
  return items;
}

// ---- the serving loop --------------------------------------------------------------------

namespace {

// Hands tool calls to the dispatcher with at most `perLane` calls of one lane running at once.
// A call whose lane is full waits in that lane's own queue, not on a worker, and the worker
// that ends a call of the lane goes on with the next one waiting; so calls stuck on one slow
// store hold at most `perLane` workers and the other tools still find one free. Their wait
// counts against their deadline, which runs from when the line was read. Calls without a
// lane go straight to the dispatcher.
class LaneGate {
 public:
  LaneGate(std::size_t perLane, std::size_t maxWaiting)
      : perLane_(std::max<std::size_t>(perLane, 1)), maxWaiting_(maxWaiting) {}

  // Blocks while the lane is full and `maxWaiting` calls already wait in lanes: back-pressure
  // on the reader, as the dispatcher's own queue gives.
  void submit(BoundedDispatcher& dispatcher, const std::string& lane, std::function<void()> task) {
    if (lane.empty()) {
      dispatcher.submit(std::move(task));
      return;
    }
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        Lane& l = lanes_[lane];
        if (l.running < perLane_) {
          ++l.running;
          break;
        }
        if (waiting_ < maxWaiting_) {
          l.waiting.push_back(std::move(task));
          ++waiting_;
          return;
        }
        changed_.wait(lock);
      }
    }
    dispatcher.submit(
        [this, lane, task = std::move(task)]() mutable { run(lane, std::move(task)); });
  }

  // Returns once no call waits in a lane.
  void waitUntilAllStarted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  struct Lane {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  void run(const std::string& lane, std::function<void()> task) {
    for (;;) {
      task();
      std::lock_guard lock(mutex_);
      Lane& l = lanes_[lane];
      if (l.waiting.empty()) {
        --l.running;
        changed_.notify_all();
        return;
      }
      task = std::move(l.waiting.front());
      l.waiting.pop_front();
      --waiting_;
      changed_.notify_all();
    }
  }

  const std::size_t perLane_;
  const std::size_t maxWaiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Lane> lanes_;
  std::size_t waiting_ = 0;
};

struct Loop {
  const MCPServer& server;
  StdoutWriter& writer;
  BoundedDispatcher& dispatcher;
  LaneGate& lanes;
  std::size_t maxLineBytes;

  // Reads `fd` to its end (or a read error), handing every line to a task of its own.
  void readAll(int fd) {
    LineSplitter splitter(maxLineBytes);
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
      ssize_t n = ::read(fd, buffer.get(), 65536);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      deliver(splitter.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n))));
    }
    deliver(splitter.finish());
  }

  void deliver(std::vector<StdinLines::Item> items) {
    const auto received = MCPTool::Clock::now();
    for (auto& item : items) {
      if (item.kind == StdinLines::Item::Kind::tooLong) {
        writer.write(MCPServer::error(JSONValue(), -32600, "Request too large").encoded());
        continue;
      }
      // Only a line that runs a tool may wait: everything else (ping, initialize,
      // tools/list, errors) is answered here at once, even while every worker is stuck in a
      // slow tool. The line itself goes to the worker, not its parsed form, so a full queue
      // holds no more than its lines' bytes.
      auto triage = server.triage(item.text);
      if (!triage.runsTool) {
        if (triage.reply) writer.write(*triage.reply);
        continue;
      }
      // Blocks while the dispatcher's queue or the lane's is full: back-pressure on the
      // reader.
      lanes.submit(dispatcher, triage.lane,
                   [&server = server, &writer = writer, line = std::move(item.text), received] {
                     if (auto reply = server.handle(line, received)) writer.write(*reply);
                   });
    }
  }
};

void drain(BoundedDispatcher& dispatcher, LaneGate& lanes, std::chrono::milliseconds grace) {
  // Every line already read is started before the grace time begins; the grace time ends
  // early when nothing is left running.
  lanes.waitUntilAllStarted();
  dispatcher.waitUntilAllStarted();
  dispatcher.waitUntilIdleFor(grace);
}

std::size_t workersFor(const MCPTransportOptions& options) {
  return options.workers > 0 ? options.workers : BoundedDispatcher::defaultWorkers();
}

// Three stores fill at most three quarters of the workers.
std::size_t perLaneFor(std::size_t workers) {
  return std::max<std::size_t>(1, workers / 4);
}

}  // namespace

void MCPServer::run(int inputFd, int outputFd, const MCPTransportOptions& options) const {
  StdoutWriter writer(outputFd);
  const std::size_t workers = workersFor(options);
  // Declared before the dispatcher: its running tasks use the gate until the dispatcher ends.
  LaneGate lanes(options.maxPerLane > 0 ? options.maxPerLane : perLaneFor(workers),
                 options.maxWaiting);
  {
    BoundedDispatcher dispatcher(workers, options.maxWaiting, options.threads);
    Loop{*this, writer, dispatcher, lanes, options.maxLineBytes}.readAll(inputFd);
    drain(dispatcher, lanes, options.drain);
    writer.close();  // replies later than the grace time are dropped, as in the process
  }                  // the dispatcher waits for its running tasks here: none outlives this call
}

void MCPServer::runStdio() const {
  ::signal(SIGPIPE, SIG_IGN);
  // Never destroyed: tasks still running after the grace time keep using it until the
  // caller ends the process with exitProcess().
  const std::size_t workers = BoundedDispatcher::defaultWorkers();
  auto* dispatcher = new BoundedDispatcher(workers, BoundedDispatcher::defaultMaxWaiting);
  auto* lanes = new LaneGate(perLaneFor(workers), BoundedDispatcher::defaultMaxWaiting);
  Loop{*this, StdoutWriter::standardOutput(), *dispatcher, *lanes, maxLineBytes}.readAll(
      STDIN_FILENO);
  drain(*dispatcher, *lanes, std::chrono::milliseconds(200));
}

}  // namespace kelvo
