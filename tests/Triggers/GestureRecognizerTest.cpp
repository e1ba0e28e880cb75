#include "Triggers/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvo {
namespace {

std::string describe(const std::vector<GestureShape>& shapes) {
  std::string out = "[";
  for (const GestureShape& s : shapes) out += (out.size() > 1 ? ", " : "") + s.title();
  return out + "]";
}

// Each case of tests/Triggers/gesture-frames.json is one script with the default tuning: a
// frame {"t", "touches": [[id, x, y], ...]} with the shapes it must report ("expect", none
// when absent) and optionally whether a session is then in progress ("tracking"); a step
// {"reset": true} drops the session.
TEST(GestureRecognizer, FrameScripts) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Triggers/gesture-frames.json");
  ASSERT_TRUE(file) << "gesture-frames.json is missing";
  const nlohmann::json scripts = nlohmann::json::parse(file);
  ASSERT_GE(scripts.size(), 20u);
  for (const auto& script : scripts) {
    const std::string name = script.at("name");
    GestureRecognizer recognizer;
    int step = 0;
    for (const auto& frame : script.at("frames")) {
      SCOPED_TRACE(name + ", step " + std::to_string(step++));
      if (frame.value("reset", false)) {
        recognizer.reset();
      } else {
        TouchFrame touchFrame{frame.at("t").get<double>(), {}};
        for (const auto& t : frame.at("touches")) {
          touchFrame.touches.push_back(
              {t[0].get<std::int64_t>(), t[1].get<double>(), t[2].get<double>()});
        }
        std::vector<GestureShape> expected;
        for (const auto& shape : frame.value("expect", nlohmann::json::array())) {
          auto read = gestureShapeFromJSON(shape.dump());
          ASSERT_TRUE(read) << shape.dump();
          expected.push_back(*read.value);
        }
        const std::vector<GestureShape> got = recognizer.feed(touchFrame).toVector();
        EXPECT_EQ(got, expected) << describe(got) << " instead of " << describe(expected);
      }
      if (frame.contains("tracking")) {
        EXPECT_EQ(recognizer.isTracking(), frame.at("tracking").get<bool>());
      }
    }
  }
}

TEST(GestureRecognizer, RepeatedIdsCountOnceAndTuningTakesEffectAtTheNextFrame) {
  GestureRecognizer recognizer;
  // The second entry of id 1 would be a travel of 0.4; only the first counts.
  recognizer.feed({0, {{1, 0.3, 0.5}, {2, 0.4, 0.5}, {1, 0.7, 0.5}}});
  EXPECT_EQ(recognizer.feed({0.1, {}}).toVector(), std::vector{GestureShape::tap(2)});

  recognizer.feed({1, {{1, 0.3, 0.5}, {2, 0.4, 0.5}, {3, 0.5, 0.5}}});
  recognizer.tuning = GestureTuning(0.24, 0.5, 0.32, 0.12);  // a swipe now needs 0.5
  EXPECT_TRUE(recognizer.feed({1.05, {{1, 0.5, 0.5}, {2, 0.6, 0.5}, {3, 0.7, 0.5}}}).empty());
}

// Random streams of frames, sessions of 0 to 6 fingers that land, wander and lift: whatever
// the movement, a session reports at most one swipe or pinch, and a tap only when nothing
// else was reported in it.
TEST(GestureRecognizer, RandomStreamsKeepTheSessionRules) {
  std::mt19937_64 random(52);
  std::uniform_real_distribution<double> unit(0, 1);
  GestureRecognizer recognizer;
  int swipesOrPinches = 0;
  int others = 0;
  int taps = 0;
  int tipTaps = 0;
  int totalSwipesOrPinches = 0;
  double t = 0;
  for (int session = 0; session < 3000; ++session) {
    std::vector<TouchPoint> down;
    std::int64_t nextID = 1;
    const int frames = 1 + static_cast<int>(unit(random) * 12);
    const double step = unit(random) < 0.5 ? 0.01 : 0.08;
    // A shared drift and a growing or shrinking spread make swipes and pinches happen.
    const double driftX = (unit(random) - 0.5) * 0.1;
    const double driftY = (unit(random) - 0.5) * 0.1;
    const double scale = 0.85 + unit(random) * 0.3;
    for (int f = 0; f < frames; ++f) {
      t += 0.005 + unit(random) * 0.1;
      const double roll = unit(random);
      if (roll < 0.25 && down.size() < 6) {
        down.push_back({nextID++, unit(random), unit(random)});
      } else if (roll < 0.35 && !down.empty()) {
        down.erase(down.begin() +
                   static_cast<long>(unit(random) * static_cast<double>(down.size())));
      }
      for (TouchPoint& p : down) {
        p.x = 0.5 + (p.x - 0.5) * scale + driftX + (unit(random) - 0.5) * step;
        p.y = 0.5 + (p.y - 0.5) * scale + driftY + (unit(random) - 0.5) * step;
      }
      for (const GestureShape& shape : recognizer.feed({t, down})) {
        if (std::holds_alternative<GestureShape::Swipe>(shape.value) ||
            std::holds_alternative<GestureShape::Pinch>(shape.value)) {
          ++swipesOrPinches;
          ++totalSwipesOrPinches;
          EXPECT_LE(swipesOrPinches, 1) << "session " << session;
        } else if (std::holds_alternative<GestureShape::TipTap>(shape.value)) {
          ++others;
          ++tipTaps;
        }
      }
    }
    t += 0.01;
    const RecognizedShapes last = recognizer.feed({t, {}});
    for (const GestureShape& shape : last) {
      ASSERT_TRUE(std::holds_alternative<GestureShape::Tap>(shape.value)) << shape.title();
      EXPECT_EQ(swipesOrPinches + others, 0) << "session " << session;
      ++taps;
    }
    EXPECT_FALSE(recognizer.isTracking());
    swipesOrPinches = 0;
    others = 0;
  }
  // The streams must reach the rules they test.
  EXPECT_GT(taps, 10);
  EXPECT_GT(tipTaps, 0);
  EXPECT_GT(totalSwipesOrPinches, 10);
}

}  // namespace
}  // namespace kelvo
