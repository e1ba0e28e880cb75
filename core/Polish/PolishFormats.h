// Two small classifiers of the app the user is writing in: what kind of writing it expects
// (`PolishAppKind`, from the app's display name) and in which form a polished text or an
// assistant's answer is handed back to it (`PolishPasteFormat`: formatted text, Markdown
// source or plain text, from the app's key and the focused element's role).
//
// Pure functions over two constant key sets, built once; callable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Polish/PolishApps.h"

namespace kelvo {

enum class PolishAppKind { email, chat, aiPrompt, technical, docs, other };

std::string_view toString(PolishAppKind kind);
std::optional<PolishAppKind> polishAppKindFromString(std::string_view raw);

namespace PolishAppKindInfo {
// The kind of an app, by exact comparison of its display name ("Gmail" is email, "gmail" and
// "Microsoft Outlook" are other). The key is not consulted.
PolishAppKind of(const PolishAppInfo& app);
}  // namespace PolishAppKindInfo

enum class PolishPasteFormat { rich, markdown, plain };

std::string_view toString(PolishPasteFormat format);
std::optional<PolishPasteFormat> polishPasteFormatFromString(std::string_view raw);

namespace PolishPasteFormatInfo {
// App keys whose apps take Markdown (8) and plain text (14).
const std::set<std::string>& markdownKeys();
const std::set<std::string>& plainKeys();

// A single-line field's role gives plain text whatever the app; otherwise the app's key
// decides: plain, Markdown, or formatted text for every other app.
PolishPasteFormat of(const PolishAppInfo& app, const std::optional<std::string>& role);
}  // namespace PolishPasteFormatInfo

}  // namespace kelvo
