/*
 * Keeps a window list ordered by recent use, turns it into JSON text and back, and maps keys
 * pressed in the switcher panel to commands. A touch takes the id out before putting it in front
 * and cuts the tail afterwards, so the oldest entries are the ones lost. Encoding writes the ids
 * and the limit as they stand, and decoding restores them without applying the limit or dropping
 * repeats. The key mapping holds no state: the caller says whether a query is being typed.
 */
#include "Switcher/SwitcherModel.h"

#include <algorithm>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

std::string SwitcherWindow::displayTitle() const {
  return text::trimWhitespace(title).empty() ? appName : title;
}

void WindowMRU::touch(std::uint32_t id) {
  // Removing first makes this a move: with limit 3, touching 7 in 5, 7, 9 leaves 5, 9 and then
  // gives 7, 5, 9. Without it 7 would stand twice and push 9 out.
  forget(id);
  ids.insert(ids.begin(), id);
  // A negative limit would ask to keep fewer than no ids: it keeps none.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  if (ids.size() > keep) ids.resize(keep);
}

void WindowMRU::forget(std::uint32_t id) {
  std::erase(ids, id);
}

void WindowMRU::prune(const std::set<std::uint32_t>& alive) {
  std::erase_if(ids, [&](std::uint32_t id) { return !alive.contains(id); });
}

std::string encodeWindowMRU(const WindowMRU& mru) {
  recordjson::Out out = recordjson::Out::object();
  out["ids"] = mru.ids;
  out["limit"] = mru.limit;
  return recordjson::encode(out);
}

std::optional<WindowMRU> decodeWindowMRU(std::string_view text) {
  auto decoded = recordjson::decode<WindowMRU>(text, {}, [](const recordjson::In& document) {
    WindowMRU mru;
    const recordjson::In& ids = recordjson::requireArray(recordjson::required(document, "ids"));
    mru.ids.reserve(ids.size());
    for (const auto& id : ids) mru.ids.push_back(recordjson::readInteger<std::uint32_t>(id));
    mru.limit = recordjson::readInt64(recordjson::required(document, "limit"));
    return mru;
  });
  return decoded.value;
}

std::string_view toString(SwitcherCommand command) {
  switch (command) {
    case SwitcherCommand::next:
      return "next";
    case SwitcherCommand::previous:
      return "previous";
    case SwitcherCommand::choose:
      return "choose";
    case SwitcherCommand::cancel:
      return "cancel";
    case SwitcherCommand::close:
      return "close";
    case SwitcherCommand::quit:
      return "quit";
    case SwitcherCommand::minimize:
      return "minimize";
    case SwitcherCommand::hide:
      return "hide";
    case SwitcherCommand::search:
      return "search";
    case SwitcherCommand::nextInApp:
      return "nextInApp";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "next";
}

namespace SwitcherKeys {

std::optional<SwitcherCommand> command(std::uint16_t keyCode, bool shift, bool searching) {
  // Navigation keys are settled before the search test, so Tab, the arrows, Return, Enter and
  // Escape keep working while a query is typed.
  switch (keyCode) {
    case 48:
      return shift ? SwitcherCommand::previous : SwitcherCommand::next;  // Tab
    case 123:                                                            // Left arrow
    case 126:
      return SwitcherCommand::previous;  // Up arrow
    case 124:                            // Right arrow
    case 125:
      return SwitcherCommand::next;  // Down arrow
    case 36:                         // Return
    case 76:
      return SwitcherCommand::choose;  // keypad Enter
    case 53:
      return SwitcherCommand::cancel;  // Escape
    default:
      break;
  }
  // While a query is typed these keys are letters of it.
  if (searching) return std::nullopt;
  switch (keyCode) {
    case 13:
      return SwitcherCommand::close;  // W
    case 12:
      return SwitcherCommand::quit;  // Q
    case 46:
      return SwitcherCommand::minimize;  // M
    case 4:
      return SwitcherCommand::hide;  // H
    case 49:                         // Space
    case 44:
      return SwitcherCommand::search;  // slash
    case 50:
      return SwitcherCommand::nextInApp;  // the key left of 1
    default:
      return std::nullopt;
  }
}

}  // namespace SwitcherKeys

}  // namespace kelvo
