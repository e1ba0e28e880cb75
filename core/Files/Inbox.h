// The inbox: the pile of recent screenshots, downloads and copies shown at one side of the
// screen. `InboxAging` says which entries are still shown and how faded each is drawn;
// `InboxBuilder` gathers the shown entries into stacks, one per client or project that several
// entries share (or one per kind of item), newest first.
//
// Days are the days of the calendar in `zone` (the user's, passed in): an entry from any time
// yesterday is one day old, whatever the hour, and a day across a daylight-saving change still
// counts as one day. Nothing here reads the clock; plain values and pure functions, safe from
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

enum class InboxSource { screenshot, download, copy };

inline constexpr std::array<InboxSource, 3> allInboxSources = {
    InboxSource::screenshot, InboxSource::download, InboxSource::copy};

// The stored name, "screenshot", "download" or "copy".
std::string_view toString(InboxSource source);
// The source of an exact stored name; nothing for any other text ("Screenshot" is none).
std::optional<InboxSource> inboxSourceFromString(std::string_view raw);
// The title of a stack of that kind: "Screenshots", "Downloads", "Copies".
std::string_view plural(InboxSource source);
// The name of the symbol image drawn for the kind.
std::string_view symbol(InboxSource source);

enum class InboxGrouping { client, type };

inline constexpr std::array<InboxGrouping, 2> allInboxGroupings = {InboxGrouping::client,
                                                                   InboxGrouping::type};

// "client" or "type".
std::string_view toString(InboxGrouping grouping);
std::optional<InboxGrouping> inboxGroupingFromString(std::string_view raw);
// The choice as the user sees it: "Client or project", "Type".
std::string_view title(InboxGrouping grouping);

struct InboxEntry {
  std::string id;  // also the tie-break between entries of the same date
  InboxSource source = InboxSource::screenshot;
  Date date = 0;
  std::optional<std::string> client;
  std::optional<std::string> project;

  InboxEntry() = default;
  InboxEntry(std::string id, InboxSource source, Date date,
             std::optional<std::string> client = std::nullopt,
             std::optional<std::string> project = std::nullopt)
      : id(std::move(id)),
        source(source),
        date(date),
        client(std::move(client)),
        project(std::move(project)) {}

  bool operator==(const InboxEntry&) const = default;
};

struct InboxStack {
  // What a stack gathers: the entries of one client, of one project (names lower-cased by the
  // builder), or of one kind that belong to no client or project stack.
  struct Client {
    std::string name;
    bool operator==(const Client&) const = default;
  };
  struct Project {
    std::string name;
    bool operator==(const Project&) const = default;
  };
  struct Source {
    InboxSource source = InboxSource::screenshot;
    bool operator==(const Source&) const = default;
  };
  using Key = std::variant<Client, Project, Source>;

  Key key;
  std::string title;
  std::vector<InboxEntry> entries;  // newest first

  // "client:acme", "project:site" (the name lower-cased again here) or "source:download".
  std::string id() const;
  // The date of the first entry; `distantPast` for a stack without entries.
  Date newest() const;
  std::size_t count() const { return entries.size(); }

  bool operator==(const InboxStack&) const = default;
};

namespace InboxAging {

// The age in days of an entry dated `of` at `now`: the calendar days from the start of its day
// to the start of today (1 for any time yesterday, negative for a later day). Nothing when the
// calendar cannot place either day.
std::optional<std::int64_t> ageInDays(Date of, Date now, const calendar::TimeZone& zone);

// The opacity an entry dated `of` is drawn at, at `now`: 1.0 for today's (and later) entries,
// falling by 0.6 × age ÷ `fadeDays` to 0.4 on the last day it is shown; nothing once it is
// more than `fadeDays` days old, or older than today when `fadeDays` is below 1. An entry
// whose day the calendar cannot place counts as today's.
std::optional<double> opacity(Date of, Date now, std::int64_t fadeDays,
                              const calendar::TimeZone& zone);

// The start of the oldest day whose entries are still shown: the start of today moved back by
// `fadeDays` days (none when negative). The start of today when the calendar cannot form that
// day, and `now` itself when it cannot place today either.
Date cutoff(Date now, std::int64_t fadeDays, const calendar::TimeZone& zone);

}  // namespace InboxAging

namespace InboxBuilder {

// The stacks to show, newest first (ties by id), at most `limit` of them (none for a
// negative limit). Only entries `InboxAging::opacity` shows take part. Grouping by client
// gives a stack to every client or project label (trimmed, compared lower-cased, one count for
// clients and projects together) that two or more shown entries bear; the project is looked at
// only when the client is missing or blank. Every other entry goes to the stack of its kind.
// Entries in a stack are newest first, ties by id; ids are ordered by the code points of their
// composed (NFC) form. A stack is titled by the label, as written, of its newest entry.
std::vector<InboxStack> stacks(const std::vector<InboxEntry>& entries, InboxGrouping grouping,
                               Date now, std::int64_t fadeDays, std::int64_t limit,
                               const calendar::TimeZone& zone);

}  // namespace InboxBuilder

}  // namespace kelvo

// Entries hash by all their fields, stack keys by their case and then their name or source, so
// both can key sets and maps.
template <>
struct std::hash<kelvo::InboxEntry> {
  std::size_t operator()(const kelvo::InboxEntry& entry) const noexcept;
};

template <>
struct std::hash<kelvo::InboxStack::Key> {
  std::size_t operator()(const kelvo::InboxStack::Key& key) const noexcept;
};
