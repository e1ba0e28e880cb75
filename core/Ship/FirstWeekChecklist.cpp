/*
 * Records which introductory steps are done, reports the moment to celebrate, and converts the
 * record to and from JSON. Marking a step adds it to a set and then checks for completion. The
 * celebrated flag is saved with the steps, so a restored checklist does not celebrate again.
 */
#include "Ship/FirstWeekChecklist.h"

#include "Platform/RecordJson.h"

namespace kelvo {

std::string_view toString(FirstWeekChecklist::Step step) {
  switch (step) {
    case FirstWeekChecklist::Step::search:
      return "search";
    case FirstWeekChecklist::Step::recentShots:
      return "recentShots";
    case FirstWeekChecklist::Step::windowSnap:
      return "windowSnap";
  }
  return "search";
}

std::optional<FirstWeekChecklist::Step> checklistStepFromString(std::string_view raw) {
  for (FirstWeekChecklist::Step step : FirstWeekChecklist::allSteps) {
    if (toString(step) == raw) return step;
  }
  return std::nullopt;
}

bool FirstWeekChecklist::mark(Step step) {
  // Repeating a step leaves the set as it is but still runs the check below, so a decoded
  // checklist with every step done and `celebrated` false returns true on its next mark.
  done.insert(step);
  if (isComplete() && !celebrated) {
    celebrated = true;
    return true;
  }
  return false;
}

std::string FirstWeekChecklist::encoded() const {
  recordjson::Out object = recordjson::Out::object();
  object["celebrated"] = celebrated;
  recordjson::Out steps = recordjson::Out::array();
  // The set iterates in enumerator order, so the output does not depend on the order in which
  // steps were marked.
  for (Step step : done) steps.push_back(std::string(toString(step)));
  object["done"] = std::move(steps);
  return recordjson::encode(object);
}

std::optional<FirstWeekChecklist> FirstWeekChecklist::decode(std::string_view text) {
  return recordjson::decode<FirstWeekChecklist>(
             text, {},
             [](const recordjson::In& document) {
               FirstWeekChecklist checklist;
               const recordjson::In& steps =
                   recordjson::requireArray(recordjson::required(document, "done"));
               for (const recordjson::In& step : steps) {
                 checklist.done.insert(recordjson::readEnum<Step>(step, checklistStepFromString));
               }
               // Read as stored, without comparing it with the steps.
               checklist.celebrated =
                   recordjson::readBool(recordjson::required(document, "celebrated"));
               return checklist;
             })
      .value;
}

}  // namespace kelvo
