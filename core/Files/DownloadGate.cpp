#include "Files/DownloadGate.h"

#include "Files/DownloadFiles.h"
#include "Platform/Text.h"

namespace kelvo::DownloadGate {

namespace {

// A browser still writing the same file under a partial name beside it ("report.pdf" beside
// "report.pdf.crdownload"): the name unchanged, the extension in lower case, compared exactly.
bool hasPartialTwin(const std::string& name, const std::set<std::string>& siblings) {
  for (std::string_view extension : DownloadFiles::partialExtensions()) {
    std::string twin = name;
    twin += '.';
    twin += extension;
    if (siblings.contains(twin)) return true;
  }
  return false;
}

}  // namespace

Verdict decide(const Facts& facts, Date enabledAt) {
  const std::string name = text::repairUTF8(facts.name);
  if (DownloadFiles::isHidden(name)) return Skip{"Hidden file"};
  if (facts.handled) return Skip{"Already handled"};
  if (DownloadFiles::isPartial(name)) return Wait{};
  if (facts.isDirectory) return Skip{facts.isPackage ? "An app or bundle" : "A folder"};
  if (facts.isPackage) return Skip{"An app or bundle"};
  // Written so that a creation date that is not a number counts as old: an item whose age is
  // unknown is left alone rather than filed.
  if (!(facts.created >= enabledAt)) return Skip{"From before sorting was on"};
  if (DownloadFiles::isSecret(name)) return Skip{"Looks like keys or passwords"};
  if (facts.downloaderLeftAlone) return Skip{"Downloaded by an app Kelvo leaves alone"};
  if (facts.showsProgress) return Wait{};
  if (!facts.siblings.empty()) {
    // The twin of a name that is not UTF-8 carries the same raw bytes; a desktop program
    // that repaired the sibling names is met by the repaired form.
    if (hasPartialTwin(facts.name, facts.siblings)) return Wait{};
    if (name != facts.name && hasPartialTwin(name, facts.siblings)) return Wait{};
  }
  return Process{};
}

}  // namespace kelvo::DownloadGate
