#include "Audio/MeetingMode.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(MeetingRecords, InitialValues) {
  MeetingConfig config;
  EXPECT_FALSE(config.autoStartFromCalendar);
  EXPECT_EQ(config.leadTime, 60.0);
  EXPECT_TRUE(config.openLink);
  EXPECT_TRUE(config.lockDevices);
  EXPECT_TRUE(config.turnOnFocus);
  EXPECT_TRUE(config.enableMuteKey);
  EXPECT_FALSE(config.startMuted);

  MeetingSession session("Standup", 1000, MeetingSession::Source::calendar,
                         {{MeetingEffect::Focus{true}}});
  EXPECT_EQ(session.title, "Standup");
  EXPECT_EQ(session.startedAt, 1000);
  EXPECT_EQ(session.source, MeetingSession::Source::calendar);
  EXPECT_EQ(session.link, std::nullopt);
  EXPECT_EQ(session.endsAt, std::nullopt);
  EXPECT_EQ(session.eventKey, std::nullopt);
  EXPECT_EQ(session.applied.size(), 1u);

  MeetingConfig custom;
  custom.startMuted = true;
  MeetingMode mode(custom);
  EXPECT_EQ(mode.state(), MeetingState::idle());
  EXPECT_EQ(mode.state().session(), std::nullopt);
  EXPECT_FALSE(mode.isActive());
  EXPECT_TRUE(mode.handled().empty());
  EXPECT_EQ(mode.config, custom);
  EXPECT_EQ(MeetingState::active(session).session(), session);
}

}  // namespace
}  // namespace kelvo
