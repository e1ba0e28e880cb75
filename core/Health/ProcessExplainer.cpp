/*
 * Answers two separate questions about a process: what its name means in plain words, and how much
 * power it draws. For names, a constant array of rows is copied once into a hash map, which
 * `explain` searches for the exact name before it falls back to reading the app out of a " Helper"
 * name. The map is the one piece of shared state and does not change after it is built. The energy
 * functions keep nothing between calls: the caller holds the earlier counter reading, passes both
 * to `watts` and may feed the result to `impact`.
 */
#include "Health/ProcessExplainer.h"

#include <unordered_map>

namespace kelvo {

namespace {

// Holds bare pointers to string literals so that the array of rows can be constexpr; `table` turns
// each row into a `ProcessExplanation`, which owns its strings.
struct Row {
  const char* name;
  const char* friendlyName;
  const char* why;
  // Advice for display, separate from `ProcessTable::isProtected`. "Dock" is true here, for
  // example, yet it is not a protected name, so setting this flag does not stop `canKill` from
  // allowing the process.
  bool leaveAlone;
};

// Shared by the five rows labelled "Spotlight", so an edit here changes them all; "corespotlightd"
// has its own text.
constexpr const char* kSpotlight =
    "Indexing your files so search can find them. Busy after big copies or updates, then it "
    "settles.";
constexpr const char* kPhotoAnalysis =
    "Finding faces, objects and scenes in your photos and videos. Runs while the Mac is idle, "
    "then stops.";
constexpr const char* kXProtect =
    "Checks apps and files for known malware. Busy after new downloads or an update of its "
    "definitions.";
constexpr const char* kWiFi =
    "Manages the Wi-Fi connection. Busy while it scans for networks or the signal is weak.";
// Both web page rows use this text and leave `leaveAlone` false, since closing a heavy tab is a
// reasonable step; the graphics and networking rows serve all pages and are marked true.
constexpr const char* kWebPage =
    "A Safari tab or an app's web view. The heaviest one is usually a busy tab; closing it frees "
    "this.";

// Names are matched whole and case-sensitively, which is why variants such as "python3" and
// "Python" each need a row. Order matters only for a repeated name, where the first row wins. An
// app's helper needs a row only when the general helper text is too vague: without its own row,
// "Google Chrome Helper (GPU)" would come out as "Google Chrome helper".
constexpr Row kRows[] = {
    {"WindowServer", "Screen drawing",
     "Draws every window and animation. More displays, transparency and open windows cost more.",
     true},
    {"kernel_task", "Heat management",
     "macOS holding back the CPU to cool down. High numbers mean the Mac is hot, not that "
     "something is wrong with kernel_task.",
     true},
    {"corespotlightd", "Spotlight (app content)",
     "Indexing what's inside apps (mail, notes, messages) for search.", true},
    {"mds", "Spotlight", kSpotlight, true},
    {"mds_stores", "Spotlight", kSpotlight, true},
    {"mdworker", "Spotlight", kSpotlight, true},
    {"mdworker_shared", "Spotlight", kSpotlight, true},
    {"mdsync", "Spotlight", kSpotlight, true},
    {"mediaanalysisd", "Photo analysis", kPhotoAnalysis, true},
    {"photoanalysisd", "Photo analysis", kPhotoAnalysis, true},
    {"photolibraryd", "Photos library",
     "Keeps the Photos library and its iCloud sync up to date. Busy after importing many photos.",
     true},
    {"backupd", "Time Machine",
     "Backing up your files with Time Machine. Busy during a backup, quiet in between.", true},
    {"cloudd", "iCloud sync",
     "Syncs app data with iCloud. Busy after many changes or right after signing in.", true},
    {"bird", "iCloud Drive",
     "Keeps iCloud Drive in sync. Busy while many files upload or download.", true},
    {"fileproviderd", "Cloud files",
     "Manages files of iCloud Drive and other cloud storage apps. Busy while they sync.", true},
    {"softwareupdated", "Software Update",
     "Checks for, downloads and prepares macOS updates. Busy while an update downloads.", true},
    {"syspolicyd", "App security checks",
     "Checks that apps are signed and safe before they open. Busy the first time new apps run.",
     true},
    {"XprotectService", "Malware protection", kXProtect, true},
    {"XProtect", "Malware protection", kXProtect, true},
    {"trustd", "Certificate checks",
     "Checks the security certificates of websites, apps and mail. Short bursts are normal.", true},
    {"nsurlsessiond", "Background downloads",
     "Runs downloads and uploads for apps in the background, iCloud and updates among them.", true},
    {"launchd", "launchd", "Starts and supervises every other process.", true},
    {"coreaudiod", "Sound",
     "Plays and records all sound. Busy while audio plays, during calls or with many audio apps.",
     true},
    {"bluetoothd", "Bluetooth",
     "Talks to your Bluetooth keyboard, mouse, headphones and other devices.", true},
    {"airportd", "Wi-Fi", kWiFi, true},
    {"wifid", "Wi-Fi", kWiFi, true},
    {"sharingd", "AirDrop and Handoff",
     "Handles AirDrop, Handoff and sharing between your Apple devices.", true},
    {"logd", "System log", "Collects the log messages of every app. A chatty app can keep it busy.",
     true},
    {"powerd", "Power management",
     "Decides when the Mac sleeps and wakes, and keeps track of the battery.", true},
    {"ReportCrash", "Crash reports",
     "Writes a report after an app crashes. Busy right after a crash, then it quits.", true},
    {"spindump", "Hang reports",
     "Records what an app was doing when it hung or the system slowed down.", true},
    {"VTDecoderXPCService", "Video decoding", "Decoding video, for playback in a browser or app.",
     false},
    {"VTEncoderXPCService", "Video encoding", "Encoding video, for a call or screen recording.",
     false},
    {"com.apple.WebKit.WebContent", "Web page", kWebPage, false},
    {"Safari Web Content", "Web page", kWebPage, false},
    {"com.apple.WebKit.GPU", "Web graphics",
     "Draws web pages and video for Safari and apps that show web content.", true},
    {"com.apple.WebKit.Networking", "Web networking",
     "Loads web pages and their files for Safari and apps that show web content.", true},
    {"suggestd", "Siri Suggestions",
     "Learns from your mail, messages and apps to offer suggestions. Busy after a lot of new "
     "mail.",
     true},
    {"knowledge-agent", "Usage learning",
     "Notes how you use apps so that the system can make suggestions. Usually light.", true},
    {"duetexpertd", "App predictions",
     "Predicts which apps and contacts you will want next, for suggestions and search.", true},
    {"intelligenceplatformd", "Apple Intelligence index",
     "Builds the on-device index that Apple Intelligence uses. Busy after setup or big changes.",
     true},
    {"generativeexperiencesd", "Apple Intelligence",
     "Runs Writing Tools, summaries and the other Apple Intelligence features.", true},
    {"modelmanagerd", "On-device models",
     "Loads and manages the on-device AI models. Uses memory while a model is loaded.", true},
    {"aned", "Neural Engine",
     "Runs machine-learning work on the Neural Engine, for photos, dictation and more.", true},
    {"biomesyncd", "Usage sync",
     "Syncs usage and suggestion data between your devices through iCloud.", true},
    {"cfprefsd", "Settings",
     "Reads and writes the settings of every app. An app that saves settings very often keeps it "
     "busy.",
     true},
    {"distnoted", "System messages",
     "Passes messages between apps and system services. An app that sends many keeps it busy.",
     true},
    {"mDNSResponder", "Network names",
     "Looks up web addresses and finds printers and other devices on your network.", true},
    {"configd", "Network settings",
     "Keeps track of network and system settings and tells apps when they change.", true},
    {"UserEventAgent", "System events",
     "Reacts to system events, such as a device plugged in or the network changing.", true},
    {"lsd", "App registry",
     "Keeps track of installed apps and which app opens which file. Busy after installing apps.",
     true},
    {"iconservicesagent", "Icons",
     "Draws and caches the icons of apps and files. Busy after installing apps or opening big "
     "folders.",
     true},
    {"AMPLibraryAgent", "Music and TV library",
     "Keeps the Music and TV libraries up to date. Busy after adding or syncing media.", true},
    {"ScreenTimeAgent", "Screen Time", "Records how long you use apps and websites.", true},
    {"symptomsd", "Network diagnostics",
     "Watches network quality and use to spot problems. Usually light.", true},
    {"routined", "Significant locations",
     "Learns the places you visit often, for suggestions and Maps. Usually light.", true},
    {"Dock", "Dock", "Draws the Dock, Launchpad and Mission Control.", true},
    {"Finder", "Finder",
     "Shows your files, folders and desktop. Busy while copying files or opening big folders.",
     true},
    {"loginwindow", "Login session", "Your login session. Quitting it logs you out.", true},
    {"SystemUIServer", "Menu bar items", "Draws some of the status items of the menu bar.", true},
    {"ControlCenter", "Control Center",
     "Draws Control Center and the status items of the menu bar.", true},
    {"NotificationCenter", "Notifications", "Shows notifications and widgets.", true},
    {"node", "Node.js", "A JavaScript program: a dev server, build tool or an app's helper.",
     false},
    {"python3", "Python", "A Python script or tool.", false},
    {"Python", "Python", "A Python script or tool.", false},
    {"Google Chrome Helper (Renderer)", "Chrome tab",
     "A Chrome tab or extension. Chrome's Task Manager (\u21e7Esc) shows which.", false},
    {"Google Chrome Helper (GPU)", "Chrome graphics",
     "Draws Chrome's pages and video. Busy with video, animations or many open tabs.", false},
    {"ollama", "Ollama", "A local AI model server. Uses a lot of memory while a model is loaded.",
     false},
};

// The returned reference stays valid until the program's static objects are destroyed. Callers
// only read the map, so lookups need no lock.
const std::unordered_map<std::string_view, ProcessExplanation>& table() {
  // Initialising a function-local static runs the lambda exactly once, even when several threads
  // make the first call together.
  static const auto rows = [] {
    std::unordered_map<std::string_view, ProcessExplanation> out;
    // The keys are views of the literals in `kRows`, which live as long as the program, so they
    // cannot dangle. A key built from a temporary string would. `emplace` does nothing when the
    // name is already present, so a duplicate row is dropped silently.
    for (const auto& row : kRows)
      out.emplace(row.name, ProcessExplanation{row.friendlyName, row.why, row.leaveAlone});
    return out;
  }();
  return rows;
}

}  // namespace

// The result is a copy that owns its text, so it may outlive both `name` and the caller's buffer.
std::optional<ProcessExplanation> ProcessExplainer::explain(std::string_view name) {
  const auto& rows = table();
  // The exact match has to come first: the Chrome rows also contain " Helper" and would otherwise
  // never be reached.
  if (auto hit = rows.find(name); hit != rows.end()) return hit->second;
  // The leading space is part of the pattern, so "FooHelper" gets no explanation. The first
  // occurrence counts and everything from there on is dropped: "Foo Helper (Renderer)" gives the
  // app "Foo" and the label "Foo helper".
  const std::size_t helper = name.find(" Helper");
  if (helper == std::string_view::npos) return std::nullopt;
  const std::string app(name.substr(0, helper));
  return ProcessExplanation{
      app + " helper", "Part of " + app + ". Its windows, tabs or extensions run here.", false};
}

// Average power over the interval: readings of 3,000,000,000 and 8,000,000,000 nanojoules taken 2
// seconds apart differ by 5 joules, which gives 2.5 watts.
double EnergyMath::watts(std::uint64_t energyNow, std::uint64_t energyBefore, double seconds) {
  // Written as a negated comparison because every comparison with NaN is false, so `seconds <= 0`
  // would let NaN through. The counter check must come before the subtraction, which is unsigned
  // and would wrap to a huge value if the counter had gone back.
  if (!(seconds > 0) || energyNow < energyBefore) return 0;
  // Subtracting as integers first keeps the difference exact. A double holds whole numbers exactly
  // only up to 2^53, so converting two large readings beforehand could lose a small difference
  // between them.
  return static_cast<double>(energyNow - energyBefore) / 1e9 / seconds;
}

// A plain linear scale with no clamping: 2.5 watts becomes 25, and a negative or NaN input passes
// through.
double EnergyMath::impact(double watts) {
  return watts * 10;
}

}  // namespace kelvo
