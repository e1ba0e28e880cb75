// The sender's side of sharing: the user's own things turned into share items with every
// copied text cleaned, gathered into a document, and checked by the same validator an import
// uses, so nothing is offered that a receiver would refuse.
//
// Texts are not passed through the redactor: they are the snippets, prompts and scripts the
// user chose to send, and redaction would change them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Launcher/ScriptCommand.h"
#include "Platform/Calendar.h"
#include "Sharing/ShareModel.h"
#include "Sharing/SharedAction.h"
#include "Snippets.h"
#include "WindowLayoutExtras/CustomLayout.h"
#include "Workspaces/Workspace.h"

namespace kelvo::ShareExport {

// `text` without the characters a share document refuses; a single line has tabs and line
// breaks turned to spaces and is trimmed.
std::string clean(std::string_view text, bool multiline);

ShareItem item(const SharedAction& action);
SharedSnippet shared(const Snippet& snippet);
ShareItem item(const Snippet& snippet);
// The first 200 snippets, in order.
ShareItem item(std::string_view pack, const std::vector<Snippet>& snippets,
               const std::optional<std::string>& notes);
ShareItem item(const CustomLayout& layout);
ShareItem item(const Workspace& workspace);
// Reads the script at the command's path (links followed: it is the user's own), at most
// 16,384 bytes; throws `tooLarge("This script")`, or `notAnKelvoFile` when it cannot be read
// or is not UTF-8.
ShareItem item(const ScriptCommand& script);

ShareDocument document(std::vector<ShareItem> items, const std::optional<std::string>& title,
                       const std::optional<std::string>& author, Date now);
// The document as the validator reads it back from its compact JSON; throws its ShareError.
ShareDocument checked(const ShareDocument& document);

}  // namespace kelvo::ShareExport
