/*
 * Checks the texts that explain a process by its name, and the arithmetic that turns energy
 * counters into watts and an impact figure. An explanation carries a friendly name, a reason and a
 * flag for processes best left alone. Lookup tries the fixed names first; a name in the style of
 * an app's helper process then gets a text built from the app's name, and other names get nothing.
 * The first test sweeps over all the listed names for general rules, while the second compares
 * chosen results word for word. The energy functions keep no state: the caller supplies both
 * counter readings and the time between them.
 */
#include "Health/ProcessExplainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(ProcessExplainerTest, TheTableHoldsEveryNameOnce) {
  // Each name must be found exactly as spelled here. Adding a name means changing the expected
  // size below, and also the number of distinct texts if its reason is new.
  const std::vector<std::string> names{"WindowServer",
                                       "kernel_task",
                                       "corespotlightd",
                                       "mds",
                                       "mds_stores",
                                       "mdworker",
                                       "mdworker_shared",
                                       "mdsync",
                                       "mediaanalysisd",
                                       "photoanalysisd",
                                       "photolibraryd",
                                       "backupd",
                                       "cloudd",
                                       "bird",
                                       "fileproviderd",
                                       "softwareupdated",
                                       "syspolicyd",
                                       "XprotectService",
                                       "XProtect",
                                       "trustd",
                                       "nsurlsessiond",
                                       "launchd",
                                       "coreaudiod",
                                       "bluetoothd",
                                       "airportd",
                                       "wifid",
                                       "sharingd",
                                       "logd",
                                       "powerd",
                                       "ReportCrash",
                                       "spindump",
                                       "VTDecoderXPCService",
                                       "VTEncoderXPCService",
                                       "com.apple.WebKit.WebContent",
                                       "Safari Web Content",
                                       "com.apple.WebKit.GPU",
                                       "com.apple.WebKit.Networking",
                                       "suggestd",
                                       "knowledge-agent",
                                       "duetexpertd",
                                       "intelligenceplatformd",
                                       "generativeexperiencesd",
                                       "modelmanagerd",
                                       "aned",
                                       "biomesyncd",
                                       "cfprefsd",
                                       "distnoted",
                                       "mDNSResponder",
                                       "configd",
                                       "UserEventAgent",
                                       "lsd",
                                       "iconservicesagent",
                                       "AMPLibraryAgent",
                                       "ScreenTimeAgent",
                                       "symptomsd",
                                       "routined",
                                       "Dock",
                                       "Finder",
                                       "loginwindow",
                                       "SystemUIServer",
                                       "ControlCenter",
                                       "NotificationCenter",
                                       "node",
                                       "python3",
                                       "Python",
                                       "Google Chrome Helper (Renderer)",
                                       "Google Chrome Helper (GPU)",
                                       "ollama"};
  ASSERT_EQ(names.size(), 68u);
  // These are the names whose explanation does not advise leaving the process alone. The loop
  // checks both directions: a listed name must have the flag off, and each of the other 58 must
  // have it on. A name added to the list above without an entry here is therefore expected to be
  // left alone.
  const std::set<std::string> quit{"VTDecoderXPCService",
                                   "VTEncoderXPCService",
                                   "com.apple.WebKit.WebContent",
                                   "Safari Web Content",
                                   "node",
                                   "python3",
                                   "Python",
                                   "Google Chrome Helper (Renderer)",
                                   "Google Chrome Helper (GPU)",
                                   "ollama"};
  // A set keeps equal texts once, so its size shows whether two entries share a reason by accident
  // or a shared text has drifted apart.
  std::set<std::string> texts;
  for (const auto& name : names) {
    auto explanation = ProcessExplainer::explain(name);
    // This has to stop the test on a missing name, because the lines below dereference the
    // optional.
    ASSERT_TRUE(explanation) << name;
    EXPECT_FALSE(explanation->friendlyName.empty()) << name;
    // Each reason has to end as a full sentence.
    EXPECT_TRUE(explanation->why.ends_with(".")) << name;
    EXPECT_EQ(explanation->leaveAlone, !quit.contains(name)) << name;
    texts.insert(explanation->why);
  }
  // Five Spotlight names, and two each of XProtect, Wi-Fi, photo analysis, web page and
  // Python, share their texts: 68 - 4 - 5 distinct texts.
  EXPECT_EQ(texts.size(), 59u);
  // The count above looks at the reasons alone; here the whole explanations are compared, so the
  // friendly name and the flag must agree too. Two absent results would also be equal, but the
  // loop above has already shown that each of these names has an entry.
  for (const char* name : {"mds_stores", "mdworker", "mdworker_shared", "mdsync"}) {
    EXPECT_EQ(ProcessExplainer::explain(name), ProcessExplainer::explain("mds")) << name;
  }
  // Only the first pair names its type. That fixes the element type of the list, and the other
  // braces convert to it; with bare braces throughout, the compiler could not deduce a type for
  // the range. The pair holds plain character pointers, so names of different lengths fit.
  for (auto [a, b] : {std::pair{"XprotectService", "XProtect"},
                      {"airportd", "wifid"},
                      {"mediaanalysisd", "photoanalysisd"},
                      {"com.apple.WebKit.WebContent", "Safari Web Content"},
                      {"python3", "Python"}}) {
    EXPECT_EQ(ProcessExplainer::explain(a), ProcessExplainer::explain(b)) << a;
  }
}

TEST(ProcessExplainerTest, Explanations) {
  using E = ProcessExplanation;
  // The expected value is optional so that one table can cover names with an explanation and names
  // without one.
  struct Case {
    const char* name;
    std::optional<E> expected;
  };
  // Fixed entries win over the helper rule: Google Chrome Helper (Renderer) has its own text,
  // while the (Plugin) variant falls through to the built one. That rule needs an app name, a
  // space and a capitalised Helper, with an optional suffix in parentheses that is dropped. So
  // Slack Helper (Renderer) becomes Slack helper, but Helper, MyHelper and Code helper give
  // nothing. Fixed names are matched with case, as windowserver shows. The Chrome text is split
  // before Esc because the E would otherwise be read as one more digit of the hex escape.
  const Case cases[] = {
      {"WindowServer",
       E{"Screen drawing",
         "Draws every window and animation. More displays, transparency and open windows cost "
         "more.",
         true}},
      {"kernel_task",
       E{"Heat management",
         "macOS holding back the CPU to cool down. High numbers mean the Mac is hot, not that "
         "something is wrong with kernel_task.",
         true}},
      {"mdworker_shared",
       E{"Spotlight",
         "Indexing your files so search can find them. Busy after big copies or updates, then it "
         "settles.",
         true}},
      {"corespotlightd",
       E{"Spotlight (app content)",
         "Indexing what's inside apps (mail, notes, messages) for search.", true}},
      {"launchd", E{"launchd", "Starts and supervises every other process.", true}},
      {"loginwindow", E{"Login session", "Your login session. Quitting it logs you out.", true}},
      {"Safari Web Content",
       E{"Web page",
         "A Safari tab or an app's web view. The heaviest one is usually a busy tab; closing it "
         "frees this.",
         false}},
      {"VTEncoderXPCService",
       E{"Video encoding", "Encoding video, for a call or screen recording.", false}},
      {"node",
       E{"Node.js", "A JavaScript program: a dev server, build tool or an app's helper.", false}},
      {"Python", E{"Python", "A Python script or tool.", false}},
      {"Google Chrome Helper (Renderer)",
       E{"Chrome tab",
         "A Chrome tab or extension. Chrome's Task Manager (\xE2\x87\xA7"
         "Esc) shows which.",
         false}},
      {"ollama",
       E{"Ollama", "A local AI model server. Uses a lot of memory while a model is loaded.",
         false}},
      {"Google Chrome Helper (Plugin)",
       E{"Google Chrome helper", "Part of Google Chrome. Its windows, tabs or extensions run here.",
         false}},
      {"Slack Helper (Renderer)",
       E{"Slack helper", "Part of Slack. Its windows, tabs or extensions run here.", false}},
      {"Code Helper",
       E{"Code helper", "Part of Code. Its windows, tabs or extensions run here.", false}},
      {"windowserver", std::nullopt},
      {"Helper", std::nullopt},
      {"MyHelper", std::nullopt},
      {"Code helper", std::nullopt},
      {"", std::nullopt},
  };
  // The texts are compared in full, so rewording an explanation means changing it in the table
  // above as well.
  for (const auto& c : cases) EXPECT_EQ(ProcessExplainer::explain(c.name), c.expected) << c.name;
}

TEST(ProcessExplainerTest, EnergyMath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint64_t now, before;
    double seconds, expected;
  };
  // The counter difference is divided by a billion and then by the seconds: 3000000000 over 2 s
  // gives 1.5. A counter that went down gives 0, since an unsigned subtraction would wrap to a
  // huge figure. An interval that is zero, negative or NaN gives 0 too, which keeps infinities and
  // NaN out of the result. The last case runs the full 64-bit range through the division.
  const Case cases[] = {
      {5000000000, 2000000000, 2, 1.5},       {2000000000, 5000000000, 2, 0},
      {5000000000, 2000000000, 0, 0},         {5000000000, 2000000000, -1, 0},
      {5000000000, 2000000000, nan, 0},       {7, 7, 1, 0},
      {UINT64_MAX, 0, 1, 18446744073.709553},
  };
  for (const auto& c : cases) {
    // The comparison allows a few units in the last place, because the divisions are rounded.
    EXPECT_DOUBLE_EQ(EnergyMath::watts(c.now, c.before, c.seconds), c.expected) << c.seconds;
  }
  // The impact is ten times the watts here, and zero stays zero.
  EXPECT_EQ(EnergyMath::impact(1.5), 15);
  EXPECT_EQ(EnergyMath::impact(0), 0);
}

}  // namespace
}  // namespace kelvo
