// The waiting places of the login checks, shared by client.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "servers/web/fair_queue.h"

namespace kestra::web {
namespace {

// Items are "client:n"; a client is the text before the ':'.
void Push(FairQueue<std::string>& queue, const std::string& item, bool expectPlace,
          const std::optional<std::string>& expectDisplaced = std::nullopt) {
  std::string pushed = item;
  std::optional<std::string> displaced;
  EXPECT_EQ(queue.Push(item.substr(0, item.find(':')), std::move(pushed), displaced), expectPlace) << item;
  EXPECT_EQ(displaced, expectDisplaced) << item;
  if (!expectPlace) {
    EXPECT_EQ(pushed, item) << "an item without a place is left to its caller";
  }
}

std::vector<std::string> PopAll(FairQueue<std::string>& queue) {
  std::vector<std::string> order;
  while (const std::optional<std::string> item = queue.Pop()) order.push_back(*item);
  return order;
}

TEST(FairQueue, ClientsTakeTurnsEachInTheOrderItAsked) {
  FairQueue<std::string> queue(8);
  for (const char* item : {"a:1", "a:2", "a:3", "b:1", "a:4", "c:1", "c:2"}) Push(queue, item, true);
  EXPECT_EQ(queue.size(), 7u);
  EXPECT_EQ(PopAll(queue), (std::vector<std::string>{"a:1", "b:1", "c:1", "a:2", "c:2", "a:3", "a:4"}));
  EXPECT_EQ(queue.size(), 0u);
}

// Full: a newcomer takes the newest place of the client holding the most,
// as long as it then holds fewer than that one held.
TEST(FairQueue, WhenFullTheGreediestClientGivesUpItsNewestPlace) {
  FairQueue<std::string> queue(4);
  for (const char* item : {"a:1", "a:2", "a:3", "a:4"}) Push(queue, item, true);
  Push(queue, "a:5", false);
  Push(queue, "b:1", true, "a:4");
  Push(queue, "b:2", true, "a:3");
  Push(queue, "b:3", false);  // b would hold more than a had left
  Push(queue, "c:1", true, "a:2");
  Push(queue, "d:1", true, "b:2");
  Push(queue, "e:1", false);  // each holds one: nobody's place to take
  EXPECT_EQ(queue.size(), 4u);
  EXPECT_EQ(PopAll(queue), (std::vector<std::string>{"a:1", "b:1", "c:1", "d:1"}));
}

TEST(FairQueue, TakeAllEmptiesItOldestLineFirst) {
  FairQueue<std::string> queue(8);
  for (const char* item : {"a:1", "b:1", "a:2"}) Push(queue, item, true);
  EXPECT_EQ(queue.TakeAll(), (std::deque<std::string>{"a:1", "a:2", "b:1"}));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.Pop(), std::nullopt);
  Push(queue, "c:1", true);
  EXPECT_EQ(PopAll(queue), std::vector<std::string>{"c:1"});
}

}  // namespace
}  // namespace kestra::web
