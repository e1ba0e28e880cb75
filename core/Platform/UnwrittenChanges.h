// The changes a store made to its list that its file does not hold yet, kept so that they can
// be made again on the file as it is now: the one way a JSON store that keeps its list in
// memory (`OrderedFile`) recovers once it could not read its file (no descriptor left for a
// moment, a file of another user given back since) or found that another process had written
// it meanwhile. Until then every save fails and memory keeps the changes; at the next change
// after the file can be read whole again, the store's list becomes what the file holds with
// every unwritten change made on top, in the order they were made, as the preference store
// puts each key it sets on the file as it finds it.
//
// Made again, a change yields, item by item, to what the other process saved since the read
// it was made on (a three-way merge): each change keeps the values it read for the items it
// touched (`ItemsOf`, the store's list seen as items by key), and on the file as it is now it
// changes an item only where the file still holds the value it read. An item the other
// process changed since keeps that process's change, one it deleted stays deleted (even where
// the change edited it), one it added under the same key stays its own, and one the change
// never saw (the other's new item, which a change of the whole list leaves out) stays; an
// item the change added under a key that neither the file nor its own read holds goes in.
// So a change of the whole list made on a list the file never gave (the starting list a
// failed read left) gives way to the file's list, item by item, and keeps its order. A store
// without items makes its changes again whole: only one whose changes add its own entries.
//
// A store calls `make` and takes its ticket under the lock that guards its list, as it takes
// an `OrderedFile` ticket, and `write` outside it; both may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/OrderedFile.h"

namespace kelvo::files {

// Makes `made`, a change made again on `file`, yield to `file` on every item that no longer
// holds what the change read.
template <class Model>
using YieldTo = std::function<void(const Model& file, Model& made)>;
// A store's list seen as items by key: what one change, from `before` to `after`, read of the
// items it touched (and which keys it saw), as the `YieldTo` of that change.
template <class Model>
using ItemsOf = std::function<YieldTo<Model>(const Model& before, const Model& after)>;

namespace unwritten {

// The items of a list by key, each key's items in list order, and the keys in the order they
// first come.
template <class Item, class Key>
struct Grouped {
  std::map<Key, std::vector<const Item*>> items;
  std::vector<Key> order;

  template <class KeyOf>
  Grouped(const std::vector<Item>& list, const KeyOf& keyOf) {
    for (const Item& item : list) {
      auto [at, added] = items.try_emplace(keyOf(item));
      if (added) order.push_back(at->first);
      at->second.push_back(&item);
    }
  }
  const std::vector<const Item*>* find(const Key& key) const {
    auto at = items.find(key);
    return at == items.end() ? nullptr : &at->second;
  }
};

// Whether a key's items (nothing: the key is not there) are the values `read` holds.
template <class Item>
bool holds(const std::vector<const Item*>* items, const std::vector<Item>& read) {
  const std::size_t count = items ? items->size() : 0;
  if (count != read.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!(*(*items)[i] == read[i])) return false;
  }
  return true;
}

// Whether two lists hold the same items under a key (nothing: the key is not there).
template <class Item>
bool same(const std::vector<const Item*>* a, const std::vector<const Item*>* b) {
  if (!a || !b) return a == b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!(*(*a)[i] == *(*b)[i])) return false;
  }
  return true;
}

// What one change read: the values of the keys it touched (none: the key was not there), and
// every key it saw.
template <class Value, class Key>
struct Read {
  std::map<Key, Value> touched;
  std::set<Key> seen;

  // Whether the change made again may give `key` its own value: `inFile` says whether the file
  // holds the key, `fileHoldsRead` whether it holds what the change read of it.
  template <class Holds>
  bool mayChange(const Key& key, bool inFile, const Holds& fileHoldsRead) const {
    auto at = touched.find(key);
    if (at == touched.end()) return !inFile && !seen.contains(key);
    return fileHoldsRead(at->second);
  }
};

}  // namespace unwritten

// The items of the list `get(model)` gives (a `std::vector`; `get` takes a const and a mutable
// model alike, as a generic lambda returning `auto&` does), by `keyOf(item)`. Items the change
// made again puts in place of the file's come where the change put them; the file's items it
// left out but may not drop stay after the item they followed in the file.
template <class Model, class Get, class KeyOf>
ItemsOf<Model> listItems(Get get, KeyOf keyOf) {
  return [get, keyOf](const Model& before, const Model& after) -> YieldTo<Model> {
    using Item = typename std::decay_t<decltype(get(before))>::value_type;
    using Key = std::decay_t<decltype(keyOf(std::declval<const Item&>()))>;
    using Grouped = unwritten::Grouped<Item, Key>;
    unwritten::Read<std::vector<Item>, Key> read;
    {
      const Grouped was(get(before), keyOf), is(get(after), keyOf);
      auto look = [&](const Key& key) {
        const auto* old = was.find(key);
        if (unwritten::same(old, is.find(key))) return;
        std::vector<Item>& values = read.touched[key];
        if (old) {
          for (const Item* item : *old) values.push_back(*item);
        }
      };
      for (const Key& key : was.order) {
        read.seen.insert(key);
        look(key);
      }
      for (const Key& key : is.order) {
        if (!was.find(key)) look(key);
      }
    }
    return [get, keyOf, read = std::move(read)](const Model& file, Model& made) {
      const Grouped inFile(get(file), keyOf), inMade(get(made), keyOf);
      // Whether `key` keeps what the change made again gave it, rather than the file's items.
      auto takesMade = [&](const Key& key) {
        const auto* fileItems = inFile.find(key);
        if (unwritten::same(fileItems, inMade.find(key))) return true;
        return read.mayChange(key, fileItems != nullptr, [&](const std::vector<Item>& values) {
          return unwritten::holds(fileItems, values);
        });
      };
      // The file's items the change left out and may not drop, after the key they followed.
      std::map<std::optional<Key>, std::vector<const std::vector<const Item*>*>> kept;
      std::optional<Key> anchor;
      for (const Key& key : inFile.order) {
        if (inMade.find(key)) {
          anchor = key;
        } else if (!takesMade(key)) {
          kept[anchor].push_back(inFile.find(key));
        }
      }
      std::vector<Item> merged;
      auto put = [&](const std::vector<const Item*>* items) {
        if (items) {
          for (const Item* item : *items) merged.push_back(*item);
        }
      };
      auto putKept = [&](const std::optional<Key>& after) {
        if (auto at = kept.find(after); at != kept.end()) {
          for (const auto* items : at->second) put(items);
        }
      };
      putKept(std::nullopt);
      for (const Key& key : inMade.order) {
        put(takesMade(key) ? inMade.find(key) : inFile.find(key));
        putKept(key);
      }
      get(made) = std::move(merged);
    };
  };
}

// The items of the map `get(model)` gives (a `std::map`, read as `listItems` reads a list), by
// their keys.
template <class Model, class Get>
ItemsOf<Model> mapItems(Get get) {
  return [get](const Model& before, const Model& after) -> YieldTo<Model> {
    using Map = std::decay_t<decltype(get(before))>;
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    unwritten::Read<std::optional<Value>, Key> read;
    const Map& was = get(before);
    const Map& is = get(after);
    for (const auto& [key, value] : was) {
      read.seen.insert(key);
      auto now = is.find(key);
      if (now == is.end() || !(now->second == value)) read.touched[key] = value;
    }
    for (const auto& [key, value] : is) {
      if (!was.contains(key)) read.touched[key] = std::nullopt;
    }
    return [get, read = std::move(read)](const Model& file, Model& made) {
      const Map& inFile = get(file);
      Map& inMade = get(made);
      std::set<Key> keys;
      for (const auto& entry : inFile) keys.insert(entry.first);
      for (const auto& entry : inMade) keys.insert(entry.first);
      for (const Key& key : keys) {
        auto fileValue = inFile.find(key);
        auto madeValue = inMade.find(key);
        const bool inBoth = fileValue != inFile.end() && madeValue != inMade.end();
        if (inBoth ? fileValue->second == madeValue->second
                   : (fileValue == inFile.end()) == (madeValue == inMade.end())) {
          continue;
        }
        const bool mayChange =
            read.mayChange(key, fileValue != inFile.end(), [&](const std::optional<Value>& was) {
              return was ? fileValue != inFile.end() && fileValue->second == *was
                         : fileValue == inFile.end();
            });
        if (mayChange) continue;
        if (fileValue == inFile.end()) {
          inMade.erase(key);
        } else {
          inMade.insert_or_assign(key, fileValue->second);
        }
      }
    };
  };
}

// A list made of several parts, each seen as items of its own.
template <class Model>
ItemsOf<Model> partsItems(std::vector<ItemsOf<Model>> parts) {
  return [parts = std::move(parts)](const Model& before, const Model& after) -> YieldTo<Model> {
    std::vector<YieldTo<Model>> yields;
    for (const auto& part : parts) yields.push_back(part(before, after));
    return [yields = std::move(yields)](const Model& file, Model& made) {
      for (const auto& yield : yields) yield(file, made);
    };
  };
}

template <class Model>
class UnwrittenChanges {
 public:
  // A change, made the same way on whichever list it is given.
  using Change = std::function<void(Model&)>;
  // The store's list read from its file: what a missing, unreadable or undecodable file gives
  // (the store's starting list) when the file cannot be used.
  using Read = std::function<Model(OrderedFile&)>;

  explicit UnwrittenChanges(Read read, ItemsOf<Model> items = {})
      : read_(std::move(read)), items_(std::move(items)) {}

  // The list as the file holds it; for the store's start.
  Model load(OrderedFile& file) const { return read_(file); }

  // The change from `before`, the list a caller was shown, to `after`, the whole list it
  // gives back: on `before` it gives `after`, and on any other list (the file's, taken in
  // since the caller was shown its list) it is made item by item, yielding as a change made
  // again does. Without items, it gives `after` on any list.
  Change replacing(const Model& before, Model after) const {
    if (!items_) return [after = std::move(after)](Model& list) { list = after; };
    return [after = std::move(after), yield = items_(before, after)](Model& list) {
      Model made = after;
      yield(list, made);
      list = std::move(made);
    };
  }

  // Makes `change` on the store's `model` and returns the ticket its write takes. First, when
  // the model no longer stands for the file and the file can now be read whole, the model
  // becomes what it holds with every unwritten change made again on it, each yielding to what
  // another process saved since its read. An empty change only reads again (a save of the
  // list as it is).
  std::uint64_t make(OrderedFile& file, Model& model, Change change) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file.mustLoadAgain()) {
      Model fresh = read_(file);
      if (!file.mustLoadAgain()) {
        for (const Kept& kept : kept_) {
          if (!kept.yield) {
            kept.change(fresh);
            continue;
          }
          Model made = fresh;
          kept.change(made);
          kept.yield(fresh, made);
          fresh = std::move(made);
        }
        model = std::move(fresh);
      }
    }
    // A store without a file writes nothing, and has nothing to make again.
    const bool keeps = change && file.path();
    YieldTo<Model> yield;
    if (keeps && items_) {
      const Model before = model;
      change(model);
      yield = items_(before, model);
    } else if (change) {
      change(model);
    }
    const std::uint64_t ticket = file.ticket();
    if (keeps) kept_.push_back(Kept{ticket, std::move(change), std::move(yield)});
    return ticket;
  }

  // Writes `bytes` for `ticket` (`OrderedFile::write`); once the file holds them, the changes
  // up to the ticket are no longer kept.
  bool write(OrderedFile& file, std::uint64_t ticket, std::string_view bytes,
             std::optional<double> now = std::nullopt) {
    const bool wrote = now ? file.write(ticket, bytes, *now) : file.write(ticket, bytes);
    if (wrote) {
      std::lock_guard<std::mutex> guard(lock_);
      std::erase_if(kept_, [ticket](const Kept& kept) { return kept.ticket <= ticket; });
    }
    return wrote;
  }

 private:
  struct Kept {
    std::uint64_t ticket = 0;
    Change change;
    YieldTo<Model> yield;  // nothing: made again whole
  };

  const Read read_;
  const ItemsOf<Model> items_;
  std::mutex lock_;
  std::vector<Kept> kept_;
};

}  // namespace kelvo::files
