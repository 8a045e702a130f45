// The window's command bus on a real form: what every listener hears of a command, in which
// order, what a failing command still does, and a replay that moves the figure and tells nobody.
#include "model/CommandBus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <limits>
#include <string>
#include <vector>

#include "AppTest.h"
#include "FormTest.h"
#include "Motors/MotorDispatch.h"
#include "Platform/FileFolder.h"

namespace {

// What the listeners of a bus heard, one line each, in order.
struct THeard {
  std::vector<std::string> Lines;

  explicit THeard(TCommandBus& bus) {
    bus.AddCommandListener([this](std::int32_t motor, std::int32_t value) {
      Lines.push_back("command " + std::to_string(motor) + " " + std::to_string(value));
    });
    bus.AddValueListener([this](std::int32_t motor, double value, std::int64_t milliseconds) {
      char text[64];
      std::snprintf(text, sizeof text, "value %d %.17g %lld", motor, value, static_cast<long long>(milliseconds));
      Lines.emplace_back(text);
    });
    bus.OnCommandHandled = [this](std::int64_t count) { Lines.push_back("handled " + std::to_string(count)); };
  }
};

}  // namespace

TEST(CommandBus, ListenersHearTheNearestWholeValueAndTheExactOneInOrder) {
  TOLVAY_REQUIRE_X_DISPLAY();
  TFormQMTR001 form(NoChannel);
  TCommandBus& bus = form.CommandBus();
  THeard heard(bus);
  struct TRow {
    double Value;
    std::int64_t Milliseconds;
    std::int32_t Whole;
  };
  // Ties go to the even value; past the 32-bit range (or not a number) the nearest end is told.
  const std::vector<TRow> rows = {
      {191, -1, 191},
      {100.5, 7, 100},
      {101.5, 8, 102},
      {-3.25, -1, -3},
      {1e12, -1, std::numeric_limits<std::int32_t>::max()},
      {-1e12, -1, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), -1, std::numeric_limits<std::int32_t>::min()},
  };
  std::int64_t count = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Value);
    heard.Lines.clear();
    bus.ApplyMotorValue(3, row.Value, row.Milliseconds);  // motor 3 moves nothing
    ++count;
    char value[64];
    std::snprintf(value, sizeof value, "value 3 %.17g %lld", row.Value, static_cast<long long>(row.Milliseconds));
    EXPECT_EQ(heard.Lines, (std::vector<std::string>{"command 3 " + std::to_string(row.Whole), value,
                                                     "handled " + std::to_string(count)}));
  }
  EXPECT_EQ(bus.CommandsReceived(), count);
  EXPECT_EQ(form.CommandsReceived(), count);
}

TEST(CommandBus, AFailedCommandIsShownAndStillCountedAndTold) {
  TOLVAY_REQUIRE_X_DISPLAY();
  TFormQMTR001 form(NoChannel);
  TCommandBus& bus = form.CommandBus();
  THeard heard(bus);
  std::vector<std::string> shown;
  const TCommandBus::TErrorHandler before =
      bus.ExchangeErrorHandler([&shown](const std::exception& error) { shown.emplace_back(error.what()); });
  {
    // No face pictures here: the mouth cannot be composed.
    const QTemporaryDir empty;
    const TFileFolderScope pictures(empty.path().toStdString());
    bus.ApplyMotorCommand(25, 255);
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("tolvay102"), std::string::npos) << shown[0];
  EXPECT_EQ(heard.Lines, (std::vector<std::string>{"command 25 255", "value 25 255 -1", "handled 1"}));
  // Handed back, the handler that was there returns what took its place.
  const TCommandBus::TErrorHandler ours = bus.ExchangeErrorHandler(before);
  ASSERT_TRUE(ours);
  ours(std::runtime_error("x"));
  EXPECT_EQ(shown.back(), "x");
}

TEST(CommandBus, AReplayMovesTheFigureWithoutCountingOrTellingAnyone) {
  TOLVAY_REQUIRE_X_DISPLAY();
  TFormQMTR001 form(NoChannel);
  TCommandBus& bus = form.CommandBus();
  THeard heard(bus);
  const std::vector<std::uint32_t> rest = PoseBits(form);
  bus.Replay(FigureTableMap(), 1, 191);
  EXPECT_NE(PoseBits(form), rest);
  EXPECT_TRUE(heard.Lines.empty());
  EXPECT_EQ(bus.CommandsReceived(), 0);

  // The same value as a command: the same pose, counted and told.
  TFormQMTR001 commanded(NoChannel);
  commanded.CommandBus().ApplyMotorCommand(1, 191);
  EXPECT_EQ(PoseBits(commanded), PoseBits(form));
  EXPECT_EQ(commanded.CommandsReceived(), 1);
}
