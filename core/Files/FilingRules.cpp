/*
 * Supplies the built-in filing rules, lays saved ones over them and converts rules to and from
 * JSON. One object writer and one object reader serve both the single and the list form, so the
 * two forms share their keys and checks.
 */
#include "Files/FilingRules.h"

#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;
using recordjson::required;

// Small records: a rule list far beyond this size is not a list of nine rules.
const recordjson::Options ruleOptions{.maxBytes = 1u << 20};

// The keys must stay the same as those in `readFilingRule`, which requires all of them; a key
// renamed on one side alone makes stored rules unreadable.
Out ruleObject(const FilingRule& rule) {
  Out out = Out::object();
  out["kind"] = std::string(toString(rule.kind));
  out["enabled"] = rule.enabled;
  out["destination"] = rule.destination;
  out["rename"] = rule.rename;
  return out;
}

FilingRule readFilingRule(const In& value) {
  recordjson::requireObject(value);
  return FilingRule(
      recordjson::readEnum<DownloadKind>(required(value, "kind"), downloadKindFromString),
      recordjson::readBool(required(value, "enabled")),
      recordjson::requiredString(value, "destination"),
      recordjson::readBool(required(value, "rename")));
}

}  // namespace

const std::vector<FilingRule>& FilingRule::defaults() {
  // Built once on the first call, so the returned reference stays valid for later callers. The
  // order here is also the order of `merged`, and a kind missing here gets no rule there even if
  // one was saved.
  static const std::vector<FilingRule> rules = {
      FilingRule(DownloadKind::invoice, true, "~/Documents/Invoices/{client}", true),
      FilingRule(DownloadKind::receipt, true, "~/Documents/Receipts/{year}", true),
      FilingRule(DownloadKind::installer, true, "", false),
      FilingRule(DownloadKind::image, true, "~/Pictures/Downloads", false),
      FilingRule(DownloadKind::document, false, "~/Documents", false),
      FilingRule(DownloadKind::archive, false, "", false),
      FilingRule(DownloadKind::video, false, "~/Movies/Downloads", false),
      FilingRule(DownloadKind::audio, false, "~/Music/Downloads", false),
      FilingRule(DownloadKind::code, false, "", false),
  };
  return rules;
}

std::vector<FilingRule> FilingRule::merged(const std::vector<FilingRule>& saved) {
  std::vector<FilingRule> out;
  out.reserve(defaults().size());
  for (const FilingRule& fallback : defaults()) {
    // Points into the static table or into `saved`, both of which outlive the loop, so a rule is
    // copied only once it is chosen. With two saved video rules, the first enabled and the second
    // not, the seventh result is the enabled one.
    const FilingRule* chosen = &fallback;
    for (const FilingRule& rule : saved) {
      if (rule.kind == fallback.kind) {
        chosen = &rule;
        break;
      }
    }
    out.push_back(*chosen);
  }
  return out;
}

std::string FilingRule::encoded() const {
  return recordjson::encode(ruleObject(*this), ruleOptions);
}

std::optional<FilingRule> FilingRule::decode(std::string_view json) {
  return recordjson::decode<FilingRule>(json, ruleOptions, readFilingRule).value;
}

std::string FilingRule::encodeList(const std::vector<FilingRule>& rules) {
  Out out = Out::array();
  for (const FilingRule& rule : rules) out.push_back(ruleObject(rule));
  return recordjson::encode(out, ruleOptions);
}

std::optional<std::vector<FilingRule>> FilingRule::decodeList(std::string_view json) {
  return recordjson::decode<std::vector<FilingRule>>(
             json, ruleOptions,
             [](const In& document) {
               // An empty array decodes to an empty list, which is distinct from nothing; `merged`
               // turns it into the plain defaults.
               std::vector<FilingRule> rules;
               for (const In& item : recordjson::requireArray(document)) {
                 rules.push_back(readFilingRule(item));
               }
               return rules;
             })
      .value;
}

}  // namespace kelvo
