/*
 * Checks how a draft and its context become a prompt, through both PolishPrompt::build and
 * PolishPrompt::buildOnDevice. The helpers at the top make a bare or a filled context, the tests
 * then set the fields they care about, and the finished prompt is compared either whole with a
 * fixture file or piece by piece with expected strings. One test follows placeholders back to the
 * real values, and another has python3 parse the JSON body, so that interpreter must be on the
 * path. The layout that render writes is part of every stored fixture, so changing it means
 * writing them all again.
 */
#include "Polish/PolishPrompt.h"

#include "Platform/Files.h"
#include "Polish/PolishBudget.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The third value is the tone a prompt uses when the context gives none. The last value tells
// whether the app can show lists; kMessages is the one entry with false, and the cases for apps
// without lists depend on it.
const PolishAppInfo kSlack{"com.tinyspeck.slackmacgap", "Slack", PolishTone::casual, true};
const PolishAppInfo kGitHub{"com.github.GitHubClient", "GitHub", PolishTone::technical, true};
const PolishAppInfo kCode{"com.microsoft.VSCode", "Code", PolishTone::neutral, true};
const PolishAppInfo kGmail{"web:gmail", "Gmail", PolishTone::polished, true};
const PolishAppInfo kMessages{"com.apple.MobileSMS", "Messages", PolishTone::casual, false};

// Fills the fifteen constructor arguments by position, and only the app and the variant carry
// content. A change to that constructor must be matched here in the same place: nullopt and {}
// convert to many types, so a shifted argument may still compile.
PolishContext context(const PolishAppInfo& app, PolishVariant variant = PolishVariant::polish) {
  return PolishContext(app, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       {}, {}, {}, std::nullopt, {}, std::nullopt, std::nullopt, variant,
                       std::nullopt);
}

// The id is random on each call, so the exact fixture comparison holds only as long as the id
// stays out of the prompt text.
PolishExample example(std::string before, std::string after) {
  return PolishExample{uuid::Uuid::random(), "com.tinyspeck.slackmacgap",
                       std::move(before),    "polished",
                       std::move(after),     0};
}

// The whole prompt as one text, for comparing with a file.
std::string render(const PolishPrompt& p) {
  // The cache flag, token limit and rewrite flag are written next to the texts, so a change in any
  // of them shows in a fixture diff just as a change of wording does.
  std::string out;
  for (const PolishPrompt::SystemBlock& block : p.systemBlocks) {
    out += std::string("=== system block, cache ") + (block.cache ? "on" : "off") + " ===\n";
    out += block.text + "\n";
  }
  out += "=== user ===\n" + p.user + "\n";
  out += "=== sent draft ===\n" + p.sentDraft + "\n";
  out += "=== max tokens " + std::to_string(p.maxTokens) + ", rewrite " +
         (p.rewrite ? "yes" : "no") + " ===\n";
  return out;
}

// Compares with tests/Polish/fixtures/<name>; KELVO_WRITE_GOLDEN=1 writes the file instead.
void expectGolden(const PolishPrompt& prompt, const std::string& name) {
  const std::string path = std::string(KELVO_SOURCE_DIR) + "/tests/Polish/fixtures/" + name;
  const std::string actual = render(prompt);
  // Only the presence of the variable counts, so an empty value or 0 also writes the fixtures.
  if (std::getenv("KELVO_WRITE_GOLDEN") != nullptr) {
    // A failed ASSERT leaves this helper but not the calling test, so the golden prompts after it
    // are still handled.
    ASSERT_TRUE(files::writeFileAtomically(path, actual, 0644));
  }
  // In write mode this reads back the file just written. A file that gives no value is replaced by
  // the text (missing), so the comparison fails and prints the whole actual prompt.
  EXPECT_EQ(actual, files::readFile(path, 1 << 22).value_or("(missing)")) << name;
}

// Starts from the bare context and fills the fields that add lines or sections. The tone, both
// guides and the paste format stay unset.
PolishContext fullContext(const PolishAppInfo& app) {
  PolishContext c = context(app);
  c.place = "Slack, #launch channel";
  c.thread = "Ben: did the build pass?\nAnna: checking";
  c.project = "Zentrix";
  c.mode = "reviewing a release";
  c.dictionary = {"Quillo", "Zentrix", "K8S"};
  // The padded rule and the empty one pass through the same trimming and skipping that
  // ContextLines checks.
  c.styleRules = {" No em dashes. ", "", "Short words."};
  c.recipients = {"Ben", "Anna"};
  c.subject = "Release 2.1";
  c.examples = {example("um the build is green", "The build is green.")};
  return c;
}

TEST(PolishPrompt, GoldenPrompts) {
  // App and tone only: the tone is the app's, and the plain rules with the rich format line.
  expectGolden(PolishPrompt::build("um so can u check the deploy", context(kSlack)),
               "app-and-tone.txt");

  // The plain path in each paste format, with every context line.
  expectGolden(PolishPrompt::build("the zentrix build is green, ship it", fullContext(kSlack)),
               "plain-rich.txt");
  // Only the app changes between this call and its two neighbours, so the three fixtures differ
  // through the app's own name, tone and paste format.
  expectGolden(PolishPrompt::build("the zentrix build is green, ship it", fullContext(kGitHub)),
               "plain-markdown.txt");
  expectGolden(PolishPrompt::build("the zentrix build is green, ship it", fullContext(kCode)),
               "plain-plain.txt");

  // The guided path: the address in guide and draft is one placeholder; the draft's new phone
  // number counts on from the guide's.
  PolishContext guided = context(kGmail);
  guided.guide = PolishGuide(
      "# Me\nWarm and short. Sign off with a greeting.\nMy line: (555) 987-6543, "
      "anna@example.com",
      100);
  guided.recipients = {"Tove"};
  expectGolden(
      PolishPrompt::build("hi tove pls write to anna@example.com or call (555) 123-4567", guided),
      "guided.txt");

  // A rewrite with a voice guide and a formatting guide: three blocks, the two guides cached.
  PolishContext rewrite = context(kSlack, PolishVariant::rewrite);
  // Numbering runs through the voice guide, then the formatting guide, then the draft. Here anna
  // is [EMAIL_1], bo is [EMAIL_2] and cy is [EMAIL_3], so the draft goes out as "first ask
  // [EMAIL_2] then [EMAIL_1] then ping [EMAIL_3]".
  rewrite.guide = PolishGuide("I write short, warm notes. Reach me at anna@example.com.", 100);
  rewrite.formatGuide =
      PolishGuide("Numbered steps for sequences. Questions to bo@example.org.", 200);
  expectGolden(PolishPrompt::build("first ask bo@example.org then anna@example.com then "
                                   "ping cy@example.net",
                                   rewrite),
               "rewrite.txt");

  // On the device: the list line and the list example, two of three learned examples, the
  // guide's rules and the dictionary.
  PolishContext onDevice = context(kSlack);
  onDevice.tone = PolishTone::polished;
  onDevice.dictionary = {"Tove", "Zentrix"};
  onDevice.guide = PolishGuide("Never use dashes. Keep it brief.", 0);
  onDevice.examples = {example("teh deploy is done", "The deploy is done."),
                       example("pls review my pr", "Please review my PR."),
                       example("third one", "Third one.")};
  onDevice.thread = "Tove: hi";
  // Asking for a rewrite has no effect on this path: the OnDevice test confirms that buildOnDevice
  // reports rewrite as false.
  onDevice.variant = PolishVariant::rewrite;
  expectGolden(PolishPrompt::buildOnDevice("ask tove abt zentrix anna@example.com", onDevice),
               "on-device.txt");
}

// Values are numbered per kind, the guide's before the draft's. The guide takes [PHONE_1] for
// (555) 987-6543, so the draft's (555) 123-4567 becomes [PHONE_2] even though it stands first in
// the draft. A reply may change the words around the placeholders, and restore must still put the
// right value in each place.
TEST(PolishPrompt, RestoreOfAReplyGivesTheRealValues) {
  PolishContext c = context(kGmail);
  c.guide = PolishGuide("Sign off warmly. Reach me on (555) 987-6543 or anna@example.com.", 0);
  const PolishPrompt p =
      PolishPrompt::build("tell anna@example.com to call (555) 123-4567 not (555) 987-6543", c);
  EXPECT_EQ(p.sentDraft, "tell [EMAIL_1] to call [PHONE_2] not [PHONE_1]");
  EXPECT_EQ(p.redaction.restore("Please tell [EMAIL_1] to call [PHONE_2], not [PHONE_1]."),
            "Please tell anna@example.com to call (555) 123-4567, not (555) 987-6543.");

  // In a rewrite the formatting guide's values are in the map too, numbered after the voice
  // guide's: no placeholder stands for two values.
  PolishContext r = context(kSlack, PolishVariant::rewrite);
  r.guide = PolishGuide("Warm. Mail anna@example.com.", 0);
  r.formatGuide = PolishGuide("Steps. Mail bo@example.org.", 0);
  const PolishPrompt rp = PolishPrompt::build("ask cy@example.net", r);
  EXPECT_EQ(rp.systemBlocks.size(), 3u);
  // Block order and numbering order differ. The formatting guide is the first block but is
  // numbered second, while the voice guide is the second block and holds [EMAIL_1].
  EXPECT_NE(rp.systemBlocks[0].text.find("Mail [EMAIL_2]."), std::string::npos);
  EXPECT_NE(rp.systemBlocks[1].text.find("Mail [EMAIL_1]."), std::string::npos);
  EXPECT_EQ(rp.sentDraft, "ask [EMAIL_3]");
  EXPECT_EQ(rp.redaction.restore("[EMAIL_1] [EMAIL_2] [EMAIL_3]"),
            "anna@example.com bo@example.org cy@example.net");
}

// The context block of a prompt's user message.
std::string contextBlock(const PolishPrompt& p) {
  // Relies on the message beginning with the opening context tag: those 10 characters are skipped
  // without a check. The result has neither tag nor the newlines next to them.
  const std::size_t end = p.user.find("\n</context>\n");
  return p.user.substr(std::string("<context>\n").size(), end - std::string("<context>\n").size());
}

// Each case edits a fresh Slack context, so no case affects the next. The whole block is compared,
// so a line that should be absent fails the test as surely as a wrong one.
TEST(PolishPrompt, ContextLines) {
  const std::string app =
      "App: Slack. Tone: " + std::string(PolishToneInfo::instruction(PolishTone::casual));
  struct Case {
    std::string name;
    std::function<void(PolishContext&)> edit;
    std::string lines;
  };
  const std::string subject200 = std::string(200, 's');
  // Six recipients give the first four, and a 200-character subject gives 120. The cut moves back
  // when it would split a detected value: 110 x's and a space put the 16-character address at
  // positions 112 to 127, so only the first 111 characters stay, the trailing space included.
  const std::vector<Case> cases = {
      {"app and tone only", [](PolishContext&) {}, app},
      {"tone given", [](PolishContext& c) { c.tone = PolishTone::neutral; },
       "App: Slack. Tone: General writing. Natural and clear."},
      {"subject inside the place",
       [](PolishContext& c) {
         // A subject that the place already contains gets no line of its own. The next case shows
         // that this match respects letter case.
         c.place = "Email, subject: Lunch plans";
         c.subject = "Lunch plans";
       },
       app + "\nWhere: Email, subject: Lunch plans"},
      {"subject in other letter case",
       [](PolishContext& c) {
         c.place = "Email, subject: Lunch plans";
         c.subject = "LUNCH plans";
       },
       app + "\nWhere: Email, subject: Lunch plans\nSubject: LUNCH plans"},
      {"six recipients", [](PolishContext& c) { c.recipients = {"A", "B", "C", "D", "E", "F"}; },
       app + "\nTo: A, B, C, D"},
      {"subject cut to 120", [&](PolishContext& c) { c.subject = subject200; },
       app + "\nSubject: " + std::string(120, 's')},
      {"subject cut before a value it would split",
       [](PolishContext& c) { c.subject = std::string(110, 'x') + " anna@example.com"; },
       app + "\nSubject: " + std::string(110, 'x') + " "},
      {"empty texts are absent",
       [](PolishContext& c) {
         // An empty string counts like an unset field, so no label appears without a value.
         c.place = "";
         c.subject = "";
         c.project = "";
         c.mode = "";
       },
       app},
      {"mode alone", [](PolishContext& c) { c.mode = "in a call"; },
       app + "\nThe writer is working on: in a call"},
      {"style rules: twelve non-blank, trimmed",
       [](PolishContext& c) {
         // Fourteen entries, two of them blank, must give all twelve rules, so blanks may not use
         // up places in a limit. The newline after r2 has to go because the rules share one line.
         c.styleRules = {"r1", " ",  "r2\n", "r3", "r4",  "",    "r5",
                         "r6", "r7", "r8",   "r9", "r10", "r11", "r12"};
       },
       app + "\nWriter's style: r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11 r12"},
  };
  for (const Case& c : cases) {
    PolishContext ctx = context(kSlack);
    c.edit(ctx);
    EXPECT_EQ(contextBlock(PolishPrompt::build("draft", ctx)), c.lines) << c.name;
  }
}

TEST(PolishPrompt, UserMessageParts) {
  PolishContext c = context(kSlack);
  const std::string app =
      "App: Slack. Tone: " + std::string(PolishToneInfo::instruction(PolishTone::casual));
  // An empty draft still gets its section, with an empty line between the tags.
  EXPECT_EQ(PolishPrompt::build("", c).user,
            "<context>\n" + app + "\n</context>\n<draft>\n\n</draft>");
  EXPECT_EQ(PolishPrompt::build("", c).sentDraft, "");

  c.thread = "";
  EXPECT_EQ(PolishPrompt::build("d", c).user.find("<thread>"), std::string::npos);

  // Five examples: the first three, each side cut to 400 characters; a phone number across
  // the cut goes whole.
  const std::string side(500, 'b');
  const std::string phoneSide = std::string(390, 'p') + " (555) 123-4567";
  // The second side of the first pair has 390 + 1 + 14 = 405 characters, so a cut at 400 would
  // fall inside the phone number. The number is dropped and the space before it stays. The
  // expected text closes the examples right after b3, which also shows that b4 and b5 are left
  // out.
  c.examples = {example(side, phoneSide), example("b2", "a2"), example("b3", "a3"),
                example("b4", "a4"), example("b5", "a5")};
  const std::string user = PolishPrompt::build("d", c).user;
  EXPECT_NE(user.find("<examples>\n<before>" + std::string(400, 'b') + "</before>\n<after>" +
                      std::string(390, 'p') +
                      " </after>\n<before>b2</before>\n<after>a2</after>\n"
                      "<before>b3</before>\n<after>a3</after>\n</examples>\n<draft>\nd\n</draft>"),
            std::string::npos);

  // The opening marker is searched from the end.
  EXPECT_EQ(PolishPrompt::build("x <draft>\ninner", context(kSlack)).sentDraft, "inner");
}

// The passages in holds must appear in the last system block. The block count is one on the plain
// path, one more with a usable voice guide and one more with a usable formatting guide in a
// rewrite. Each Case keeps its own copy of the context, so c can be changed after a push_back.
TEST(PolishPrompt, RulesByPath) {
  struct Case {
    std::string name;
    PolishContext context;
    std::vector<std::string> holds;
    bool rewrite;
    std::size_t blocks;
  };
  const PolishGuide usable("Write warmly.", 0);
  // A heading with no text below it does not count as a guide.
  const PolishGuide unusable("# Only a heading", 0);
  std::vector<Case> cases;
  {
    PolishContext c = context(kSlack);
    c.tone = PolishTone::literal;
    cases.push_back(
        {"literal, plain path", c, {"\nNever add bullets, headings or markdown.\n"}, false, 1});
    // The literal tone holds against the guide: the guide adds its block, but the rules still
    // forbid changes to wording and order.
    c.guide = usable;
    cases.push_back(
        {"literal, guided path",
         c,
         {"\n- Never add bullets, headings or Markdown here; keep the wording and order "
          "and only fix the text.\n"},
         false,
         2});
  }
  {
    // A rewrite needs a usable voice guide. Without one the prompt falls back to the plain path,
    // with rewrite false and the token limit of an unguided polish.
    PolishContext c = context(kSlack, PolishVariant::rewrite);
    c.guide = unusable;
    cases.push_back({"rewrite without a usable guide runs as a polish",
                     c,
                     {"You clean up a draft the writer dictated"},
                     false,
                     1});
  }
  {
    PolishContext c = context(kMessages, PolishVariant::rewrite);
    c.guide = usable;
    c.formatGuide = PolishGuide("Steps.", 0);
    cases.push_back(
        {"rewrite in an app without lists",
         c,
         {"\n- Never add bullets, headings or Markdown here.\n- This is a chat message"},
         true,
         3});
    // Only the formatting guide is lost here. The voice guide still makes this a rewrite, with two
    // blocks instead of three.
    c.formatGuide = unusable;
    cases.push_back({"unusable formatting guide is left out",
                     c,
                     {"Kelvo's rules. They come after "
                      "the guides"},
                     true,
                     2});
  }
  {
    PolishContext c = context(kGmail, PolishVariant::rewrite);
    // With no formatting guide, the rules hand the layout to the voice guide, and Gmail adds the
    // passage about email bodies.
    c.guide = usable;
    cases.push_back({"rewrite laid out by the voice",
                     c,
                     {"\n- Lay it out the way the guide's voice would: paragraphs, lists or steps "
                      "as it describes.\n- This app shows formatting",
                      "\n- This is the body of an email: a greeting and a closing as the guide's "
                      "voice would write them. Never add a subject line.\n- As long as that "
                      "person would make it: a two-line note stays a short note."},
                     true,
                     2});
  }
  {
    PolishContext c = context(kCode);
    c.guide = usable;
    cases.push_back({"guided plain format",
                     c,
                     {"\n- You may restructure as the guide asks: plain \"- \" or \"1. \" lists, "
                      "joined or split sentences, and drop filler.\n- Plain text only"},
                     false,
                     2});
  }
  for (const Case& c : cases) {
    const PolishPrompt p = PolishPrompt::build("a draft", c.context);
    for (const std::string& part : c.holds) {
      EXPECT_NE(p.systemBlocks.back().text.find(part), std::string::npos) << c.name << ": " << part;
    }
    EXPECT_EQ(p.rewrite, c.rewrite) << c.name;
    EXPECT_EQ(p.systemBlocks.size(), c.blocks) << c.name;
    EXPECT_EQ(p.usesGuide(), c.blocks > 1) << c.name;
    // Every block but the last is marked for caching: three blocks give true, true, false, and a
    // single block gives false.
    for (std::size_t i = 0; i < p.systemBlocks.size(); ++i) {
      EXPECT_EQ(p.systemBlocks[i].cache, i + 1 < p.systemBlocks.size()) << c.name;
    }
    // The limit follows the path taken, not the variant asked for, so the rewrite that falls back
    // to a polish expects maxTokens here.
    const std::int64_t expected = c.rewrite ? PolishBudget::maxTokensRewriting("a draft")
                                            : PolishBudget::maxTokens("a draft", c.blocks > 1);
    EXPECT_EQ(p.maxTokens, expected) << c.name;
  }
}

// Reads a body with python3's json module and prints what the checks need.
std::string readByPython(const JSONValue& body) {
  // Sorting the keys makes the first output line independent of their order in the body, and the
  // type name tells an int limit from a float. An absent thinking or cache_control prints None or
  // False, while an absent model or output_config raises an error and gives a non-zero exit
  // status.
  const std::string script =
      "import json, sys\n"
      "b = json.loads(sys.stdin.read())\n"
      "print(sorted(b.keys()))\n"
      "print(b['model'], type(b['max_tokens']).__name__, b['max_tokens'])\n"
      "print(b.get('thinking'), b['output_config'])\n"
      "print([(s['type'], 'cache_control' in s and s['cache_control']) for s in b['system']])\n"
      "print([(m['role'], m['content']) for m in b['messages']])\n";
  test::RunOptions options;
  options.input = body.encoded();
  const test::RunResult r = test::run({"python3", "-c", script}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(PolishPrompt, BodyReadByPython) {
  PolishContext c = context(kSlack);
  c.guide = PolishGuide("Write warmly.", 0);
  const PolishPrompt polish = PolishPrompt::build("hi", c);
  // The expected text is Python's own notation, so a newline inside the message shows as a
  // backslash and an n. The guide's block carries the cache setting, and the rules block after it
  // prints False.
  EXPECT_EQ(
      readByPython(polish.body("claude-haiku-5-5")),
      "['max_tokens', 'messages', 'model', 'output_config', 'system', 'thinking']\n"
      "claude-haiku-5-5 int 128\n"
      "{'type': 'disabled'} {'effort': 'low'}\n"
      "[('text', {'ttl': '1h', 'type': 'ephemeral'}), ('text', False)]\n"
      "[('user', " +
          std::string(
              "'<context>\\nApp: Slack. Tone: Casual chat. Keep it "
              "relaxed and short. Contractions are fine; keep lowercase if the writer writes that "
              "way.\\n</context>\\n<draft>\\nhi\\n</draft>')]\n"));
  // The thinking setting depends on the model: the same prompt gives disabled for the first model
  // and between_tools for this one.
  EXPECT_NE(readByPython(polish.body("claude-sonnet-5-5")).find("{'type': 'between_tools'}"),
            std::string::npos);

  // A rewrite sends no thinking key at all, which get prints as None, and its effort is high where
  // the polish had low.
  c.variant = PolishVariant::rewrite;
  const std::string rewrite = readByPython(PolishPrompt::build("hi", c).body("claude-sonnet-5-5"));
  EXPECT_EQ(rewrite.substr(0, rewrite.find('\n')),
            "['max_tokens', 'messages', 'model', 'output_config', 'system']");
  EXPECT_NE(rewrite.find("None {'effort': 'high'}"), std::string::npos);
  EXPECT_NE(rewrite.find("claude-sonnet-5-5 int 4003"), std::string::npos);

  // The exact texts of the blocks reach the body.
  const JSONValue body = polish.body("m");
  const JSONValue::Array& system = *body["system"]->arrayValue();
  // Stops on a wrong count, because the next lines index both entries.
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(*system[0]["text"]->stringValue(), polish.systemBlocks[0].text);
  EXPECT_EQ(*system[1]["text"]->stringValue(), polish.systemBlocks[1].text);
}

TEST(PolishPrompt, OnDevice) {
  struct Case {
    std::string name;
    PolishAppInfo app;
    std::optional<PolishTone> tone;
    std::optional<PolishPasteFormat> format;
    // One flag covers two things that must appear together: the formatting line in the system text
    // and the list example in the user message. Of these cases, only the one with lists, rich
    // format and the polished tone has them.
    bool listExample;
  };
  const std::vector<Case> cases = {
      {"no lists in the app", kMessages, std::nullopt, std::nullopt, false},
      {"rich, lists, polished", kSlack, PolishTone::polished, std::nullopt, true},
      {"literal", kSlack, PolishTone::literal, std::nullopt, false},
      {"markdown", kGitHub, std::nullopt, std::nullopt, false},
      {"plain", kSlack, std::nullopt, PolishPasteFormat::plain, false},
  };
  for (const Case& c : cases) {
    // The rewrite variant is passed in each case, yet the result stays a polish with one system
    // block. The address in the draft goes through unchanged, with no placeholder and an empty
    // redaction.
    PolishContext ctx = context(c.app, PolishVariant::rewrite);
    if (c.tone) ctx.tone = *c.tone;
    ctx.pasteFormat = c.format;
    const PolishPrompt p = PolishPrompt::buildOnDevice("mail anna@example.com", ctx);
    EXPECT_EQ(p.systemBlocks.size(), 1u) << c.name;
    EXPECT_EQ(p.systemBlocks[0].text.find("\nThis app shows formatting") != std::string::npos,
              c.listExample)
        << c.name;
    EXPECT_EQ(p.user.find("Draft: first send the invoice") != std::string::npos, c.listExample)
        << c.name;
    EXPECT_FALSE(p.rewrite) << c.name;
    EXPECT_EQ(p.sentDraft, "mail anna@example.com") << c.name;
    EXPECT_TRUE(p.redaction.values().empty()) << c.name;
    EXPECT_EQ(p.redaction.text(), "") << c.name;
    EXPECT_EQ(p.maxTokens, PolishBudget::maxTokens("mail anna@example.com", false)) << c.name;
  }

  // The instruction alone, and the three pairs and the open slot.
  const PolishPrompt bare = PolishPrompt::buildOnDevice("d", context(kMessages));
  // No newline means that the instruction is the only line: this context has no dictionary or
  // guide, and the app has no lists.
  EXPECT_EQ(bare.system().find('\n'), std::string::npos);
  // The message stops right after the last label, so the text a model continues with is the
  // corrected draft, in the form the three pairs have set.
  EXPECT_EQ(bare.user,
            "Draft: can u send me teh doc wen you get a sec\nCorrected: Can you send me the doc "
            "when you get a sec?\n\nDraft: um hey so whats the the status on the invoice\n"
            "Corrected: Hey, what's the status on the invoice?\n\nDraft: yo can you pls look over "
            "my pr and lmk if anythign looks off\nCorrected: Yo, can you please look over my PR "
            "and let me know if anything looks off?\n\nDraft: d\nCorrected:");

  // Twenty terms give at most twelve; a 500-character side is cut to 300.
  PolishContext many = context(kMessages);
  for (int i = 0; i < 20; ++i) many.dictionary.push_back("Term" + std::to_string(i));
  many.examples = {example(std::string(500, 'b'), "a")};
  const PolishPrompt cut = PolishPrompt::buildOnDevice("d", many);
  EXPECT_NE(cut.system().find("\nSpell these names exactly: Term0, Term1, Term2, Term3, Term4, "
                              "Term5, Term6, Term7, Term8, Term9, Term10, Term11"),
            std::string::npos);
  EXPECT_EQ(cut.system().find("Term12"), std::string::npos);
  // The label before the b's and the newline after them fix the length at exactly 300, where build
  // keeps 400.
  EXPECT_NE(cut.user.find("\n\nDraft: " + std::string(300, 'b') + "\nCorrected: a\n\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvo
