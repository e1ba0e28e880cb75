#include "AI/MCPTransport.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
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

struct Loop {
  const MCPServer& server;
  StdoutWriter& writer;
  BoundedDispatcher& dispatcher;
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
      // Blocks while the dispatcher's queue is full: back-pressure on the reader.
      dispatcher.submit([&server = server, &writer = writer, line = std::move(item.text)] {
        if (auto reply = server.handle(line)) writer.write(*reply);
      });
    }
  }
};

void drain(BoundedDispatcher& dispatcher, std::chrono::milliseconds grace) {
  // Every line already read is started before the grace time begins; the grace time ends
  // early when nothing is left running.
  dispatcher.waitUntilAllStarted();
  dispatcher.waitUntilIdleFor(grace);
}

std::size_t workersFor(const MCPTransportOptions& options) {
  return options.workers > 0 ? options.workers : BoundedDispatcher::defaultWorkers();
}

}  // namespace

void MCPServer::run(int inputFd, int outputFd, const MCPTransportOptions& options) const {
  StdoutWriter writer(outputFd);
  {
    BoundedDispatcher dispatcher(workersFor(options), options.maxWaiting, options.threads);
    Loop{*this, writer, dispatcher, options.maxLineBytes}.readAll(inputFd);
    drain(dispatcher, options.drain);
    writer.close();  // replies later than the grace time are dropped, as in the process
  }                  // the dispatcher waits for its running tasks here: none outlives this call
}

void MCPServer::runStdio() const {
  ::signal(SIGPIPE, SIG_IGN);
  // Never destroyed: tasks still running after the grace time keep using it until the
  // caller ends the process with exitProcess().
  auto* dispatcher = new BoundedDispatcher(BoundedDispatcher::defaultWorkers(),
                                           BoundedDispatcher::defaultMaxWaiting);
  Loop{*this, StdoutWriter::standardOutput(), *dispatcher, maxLineBytes}.readAll(STDIN_FILENO);
  drain(*dispatcher, std::chrono::milliseconds(200));
}

}  // namespace kelvo
