/*
 * Checks ChooseCommand, which maps a command code, its parameter and a unit's device kind to the
 * message to send: nothing, an enterprise object, a VEX frame or a parameter refusal. The cases
 * cover unclassified units, codes that have no VEX frame, the parameter limit of code 10, non-zero
 * parameters selecting the second object, and codes or kinds outside the table.
 */
#include "requests/command.h"

#include <gtest/gtest.h>

#include "status/ups_status_record.h"

namespace kestra::requests {
namespace {

using Kind = CommandMessage::Kind;

constexpr std::uint8_t kUnknown = status::kKindUnknown;
constexpr std::uint8_t kVex = status::kKindVex;
constexpr std::uint8_t kCard = status::kKindEnterpriseCard;
constexpr std::uint8_t kSnmp = status::kKindUpsMibAgent;

TEST(ChooseCommandTest, UnclassifiedUnitsGetNoCommandMessage) {
  // Every code from 5 to 13 is refused for a unit of unknown kind.
  for (std::uint8_t code = 5; code <= 13; ++code) {
    EXPECT_EQ(ChooseCommand(code, 0, kUnknown).kind, Kind::kNothing) << int{code};
  }
}

TEST(ChooseCommandTest, Codes6And11HaveNoVexFrame) {
  for (std::uint8_t param : {0, 1, 255}) {
    EXPECT_EQ(ChooseCommand(6, param, kVex).kind, Kind::kNothing);
    EXPECT_EQ(ChooseCommand(11, param, kVex).kind, Kind::kNothing);
  }
}

TEST(ChooseCommandTest, Code10KnowsParameters0To2Only) {
  for (std::uint8_t kind : {kVex, kCard, kSnmp}) {
    for (std::uint8_t param : {3, 4, 255}) {
      EXPECT_EQ(ChooseCommand(10, param, kind).kind, Kind::kBadParameter);
    }
  }
}

TEST(ChooseCommandTest, AnyNonZeroParameterSelectsTheSecondObject) {
  const struct {
    std::uint8_t code;
    std::uint8_t object;
  } cases[] = {{9, 12}, {11, 17}, {12, 8}, {13, 10}};
  for (const auto& c : cases) {
    for (std::uint8_t param : {1, 2, 255}) {
      for (std::uint8_t kind : {kCard, kSnmp}) {
        // For the SNMP kinds only the object number is set; the last two fields stay empty and
        // zero.
        EXPECT_EQ(ChooseCommand(c.code, param, kind), (CommandMessage{Kind::kEnterprise, c.object, {}, 0}))
            << int{c.code} << "/" << int{param};
      }
    }
  }
  // For VEX, 255 yields the same frames as parameter 1 does in the golden images: 02 01 for code
  // 12 and 02 03 for code 13.
  EXPECT_EQ(ChooseCommand(12, 255, kVex), (CommandMessage{Kind::kVex, 0, {0x02, 0x01}, 2}));
  EXPECT_EQ(ChooseCommand(13, 255, kVex), (CommandMessage{Kind::kVex, 0, {0x02, 0x03}, 2}));
}

TEST(ChooseCommandTest, CodesOutsideTheTableAndUnknownKindsGetNothing) {
  EXPECT_EQ(ChooseCommand(4, 0, kSnmp).kind, Kind::kNothing);
  EXPECT_EQ(ChooseCommand(14, 0, kSnmp).kind, Kind::kNothing);
  // 4 is not one of the kind constants, so even code 5 gets nothing.
  EXPECT_EQ(ChooseCommand(5, 0, 4).kind, Kind::kNothing);
}

}  // namespace
}  // namespace kestra::requests
