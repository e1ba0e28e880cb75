/*
 * Checks how keyboard remappings are read from the system's text form, written as JSON, and shared
 * with mappings that others have set. The ledger is at the centre: reconcile takes the system's
 * current list and the mappings we want, returns the full list to write, and updates its own
 * record. owned holds what we wrote by source key, and displaced holds the foreign destinations we
 * replaced. Both must survive from one call to the next, or a foreign mapping couldn't be given
 * back.
 */
#include "Input/HIDRemapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Map = std::vector<HIDKeyMapping>;

// The shape the system prints the property in, one block per case worth reading.
const char* const kFixture = R"((
        {
        HIDKeyboardModifierMappingDst = 30064771113;
        HIDKeyboardModifierMappingSrc = 30064771129;
    },
        {
        HIDKeyboardModifierMappingSrc = 30064771302;
    },
        {
        HIDKeyboardModifierMappingSrc = word;
        HIDKeyboardModifierMappingDst = 30064771113;
    },
        {
        HIDKeyboardModifierMappingSrc = -5;
        HIDKeyboardModifierMappingDst = 30064771113;
    },
        {
        HIDKeyboardModifierMappingSrc = 30064771303;
        HIDKeyboardModifierMappingDst = - 7;
    },
        {
        HIDKeyboardModifierMappingSrc = ٣;
        HIDKeyboardModifierMappingDst = 30064771113;
    },
        {
        HIDKeyboardModifierMappingSrc = 18446744073709551616;
        HIDKeyboardModifierMappingDst = 30064771113;
    },
        {
        HIDKeyboardModifierMappingSrc = 18446744073709551615;
        HIDKeyboardModifierMappingDst = 0;
    },
        {
        HIDKeyboardModifierMappingSrc = 30064771129;
        HIDKeyboardModifierMappingDst = 30064771181;
    }
))";

// "= -5;" used to read as 5, writing a different mapping into the system-wide key map.
TEST(HIDMappingText, ParsesTheSystemTextForm) {
  // Four of the nine blocks survive. The order of Src and Dst doesn't matter, but both must be
  // there. A word, -5, a non-ASCII digit and 2^64 each drop their block, while 2^64 - 1 still
  // fits. In "- 7" the space separates the sign from the digit, and 7 is read. Two mappings for
  // the same source are both kept.
  EXPECT_EQ(HIDMappingText::parse(kFixture), (Map{{HIDUsage::capsLock, HIDUsage::escape},
                                                  {HIDUsage::rightCommand, 7},
                                                  {18446744073709551615ull, 0},
                                                  {HIDUsage::capsLock, HIDUsage::f18}}));
  EXPECT_EQ(HIDMappingText::parse("no braces"), Map{});
  // A number ends at the first character that isn't a digit, so 1-2 reads as 1.
  EXPECT_EQ(HIDMappingText::parse("{HIDKeyboardModifierMappingSrc=1-2;"
                                  "HIDKeyboardModifierMappingDst=3}"),
            (Map{{1, 3}}));
  EXPECT_EQ(HIDMappingText::json({}), R"({"UserKeyMapping":[]})");
}

// python3 checks each constant as page << 32 | usage, and reads our JSON with exact integers
// (jq 1.6 would round those above 2^53).
TEST(HIDMappingText, JsonAndConstantsAsPythonSeesThem) {
  // Includes 0 and 2^64 - 1, the two ends of the range.
  const Map mappings = {{0, HIDUsage::capsLock},
                        {HIDUsage::capsLock, 18446744073709551615ull},
                        {HIDUsage::acSearch, HIDUsage::escape}};
  std::string input = HIDMappingText::json(mappings) + "\n";
  // The order must match the expected list in the script, which compares by position.
  for (std::uint64_t usage :
       {HIDUsage::acSearch, HIDUsage::capsLock, HIDUsage::rightCommand, HIDUsage::rightOption,
        HIDUsage::escape, HIDUsage::f18, HIDUsage::f19, HIDUsage::f20}) {
    input += std::to_string(usage) + " ";
  }
  // The script reads two lines: the JSON, then the constants. It checks key order as well, Src
  // before Dst. As an example, 7 << 32 | 0x39 is 30064771129, caps lock.
  const std::string script = R"PY(
import json, sys
doc = json.loads(sys.stdin.readline())
want = [(0, 30064771129), (30064771129, 18446744073709551615), (51539608097, 30064771113)]
got = [(m["HIDKeyboardModifierMappingSrc"], m["HIDKeyboardModifierMappingDst"])
       for m in doc["UserKeyMapping"]]
assert list(doc.keys()) == ["UserKeyMapping"], doc
assert all(list(m.keys()) == ["HIDKeyboardModifierMappingSrc", "HIDKeyboardModifierMappingDst"]
           for m in doc["UserKeyMapping"])
assert got == want, got
expected = [0x0C << 32 | 0x221, 7 << 32 | 0x39, 7 << 32 | 0xE7, 7 << 32 | 0xE6,
            7 << 32 | 0x29, 7 << 32 | 0x6D, 7 << 32 | 0x6E, 7 << 32 | 0x6F]
assert [int(x) for x in sys.stdin.readline().split()] == expected
print("ok")
)PY";
  test::RunOptions options;
  options.input = input + "\n";
  auto result = test::run({"/usr/bin/python3", "-c", script}, options);
  // A failed assert makes python3 exit with a nonzero status and leaves its message in err.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ok\n");
}

TEST(HIDMappingLedger, CapsLockLifecycle) {
  const HIDKeyMapping foreign{HIDUsage::capsLock, HIDUsage::f18};
  const HIDKeyMapping mine{HIDUsage::capsLock, HIDUsage::escape};
  HIDMappingLedger ledger;
  // Ours replaces the foreign mapping for the same key, whose destination goes into displaced. The
  // cases below start from copies of this state.
  Map written = ledger.reconcile({foreign}, {mine});
  EXPECT_EQ(written, Map{mine});
  EXPECT_EQ(ledger.owned, (std::map<std::uint64_t, std::uint64_t>{{mine.src, mine.dst}}));
  EXPECT_EQ(ledger.displaced, (std::map<std::uint64_t, std::uint64_t>{{foreign.src, foreign.dst}}));

  // Changing our destination keeps the record of the foreign one.
  HIDMappingLedger changed = ledger;
  // The current entry matches owned, so it is recognised as ours and not recorded as a foreign
  // one.
  EXPECT_EQ(changed.reconcile(written, {{HIDUsage::capsLock, HIDUsage::f19}}),
            (Map{{HIDUsage::capsLock, HIDUsage::f19}}));
  EXPECT_EQ(changed.displaced, ledger.displaced);

  HIDMappingLedger released = ledger;
  // With nothing wanted any more, our mapping goes, the displaced one returns, and both records
  // are cleared.
  EXPECT_EQ(released.reconcile(written, {}), Map{foreign});
  EXPECT_TRUE(released.owned.empty());
  EXPECT_TRUE(released.displaced.empty());

  // The user edited our key meanwhile: their mapping stays and nothing comes back.
  HIDMappingLedger edited = ledger;
  const HIDKeyMapping theirs{HIDUsage::capsLock, HIDUsage::f20};
  // owned says escape but the system says f20, so the entry is no longer ours to remove.
  EXPECT_EQ(edited.reconcile({theirs}, {}), Map{theirs});
  EXPECT_TRUE(edited.owned.empty());
  EXPECT_TRUE(edited.displaced.empty());

  // The user mapped our key elsewhere and we still want it: theirs is the mapping to give back
  // when we let the key go, not the one ours replaced at first.
  HIDMappingLedger overridden = ledger;
  EXPECT_EQ(overridden.reconcile({theirs}, {mine}), Map{mine});
  EXPECT_EQ(overridden.displaced,
            (std::map<std::uint64_t, std::uint64_t>{{theirs.src, theirs.dst}}));
  EXPECT_EQ(overridden.reconcile({mine}, {}), Map{theirs});
  EXPECT_TRUE(overridden.displaced.empty());

  // After a restart the system's list may be empty: the foreign mapping is still given back.
  HIDMappingLedger restarted = ledger;
  EXPECT_EQ(restarted.reconcile({}, {}), Map{foreign});

  HIDMappingLedger already;
  // The system already held exactly what we want: it becomes owned, but nothing was displaced.
  EXPECT_EQ(already.reconcile({mine}, {mine}), Map{mine});
  EXPECT_TRUE(already.displaced.empty());
  EXPECT_EQ(already.owned.size(), 1u);

  HIDMappingLedger twice;
  // Foreign entries come first in their old order, then ours by source. Source 5 is wanted twice
  // and the later destination, 7, counts.
  EXPECT_EQ(twice.reconcile({{1, 1}, {5, 5}, {2, 2}}, {{5, 6}, {9, 9}, {5, 7}}),
            (Map{{1, 1}, {2, 2}, {5, 7}, {9, 9}}));
}

TEST(HIDMappingLedger, Json) {
  HIDMappingLedger ledger;
  ledger.owned = {{18446744073709551615ull, 0}, {3, 4}};
  // Each map is written as a flat array of alternating source and destination, sorted by source.
  ledger.displaced = {{3, 30064771129}};
  EXPECT_EQ(toJSON(ledger),
            R"({"owned":[3,4,18446744073709551615,0],"displaced":[3,30064771129]})");
  auto back = hidMappingLedgerFromJSON(toJSON(ledger));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back.value, ledger);
  // In order: an odd number of items, a missing member, a fraction and a negative number.
  for (const char* bad :
       {R"({"owned":[1,2,3],"displaced":[]})", R"({"owned":[]})",
        R"({"owned":[1.5,2],"displaced":[]})", R"({"owned":[-1,2],"displaced":[]})"}) {
    EXPECT_FALSE(hidMappingLedgerFromJSON(bad)) << bad;
  }
  EXPECT_FALSE(hidKeyMappingFromJSON(R"({"src": 1})"));
  // 2.0 has no fractional part and reads as 2, unlike the 1.5 above.
  auto m = hidKeyMappingFromJSON(R"({"src": 18446744073709551615, "dst": 2.0})");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m.value, (HIDKeyMapping{18446744073709551615ull, 2}));
}

}  // namespace
}  // namespace kelvo
