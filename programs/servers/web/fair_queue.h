// Work waiting for one worker, shared fairly among the clients that ask for
// it: each client's items wait in a line of their own, the lines take turns,
// and the places are few in all. When every place is taken, a client that
// holds fewer than the greediest one takes the greediest one's newest place,
// so one client's steady stream holds up no other client for longer than a
// turn, whatever it sends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <utility>

namespace kestra::web {

template <typename Item>
class FairQueue {
 public:
  explicit FairQueue(std::size_t places) : places_(places) {}

  // Queues `item` for `client` when it gets a place (taking it over; left
  // alone otherwise). `displaced`: the item whose place it took, which now
  // waits no more.
  bool Push(const std::string& client, Item&& item, std::optional<Item>& displaced) {
    auto line = LineOf(client);
    const std::size_t held = line == lines_.end() ? 0 : line->items.size();
    if (size_ == places_) {
      const auto greediest = std::max_element(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
        return a.items.size() < b.items.size();
      });
      if (greediest == lines_.end() || held + 1 >= greediest->items.size()) return false;
      displaced.emplace(std::move(greediest->items.back()));
      greediest->items.pop_back();
      --size_;
    }
    if (line == lines_.end()) line = lines_.insert(lines_.end(), Line{client, {}});
    line->items.push_back(std::move(item));
    ++size_;
    return true;
  }

  // The oldest item of the line whose turn it is; that line then waits for
  // every other one.
  std::optional<Item> Pop() {
    if (lines_.empty()) return std::nullopt;
    Item item = std::move(lines_.front().items.front());
    lines_.front().items.pop_front();
    --size_;
    if (lines_.front().items.empty()) {
      lines_.pop_front();
    } else {
      lines_.splice(lines_.end(), lines_, lines_.begin());
    }
    return item;
  }

  // Every waiting item, oldest line first; the queue is then empty.
  std::deque<Item> TakeAll() {
    std::deque<Item> all;
    for (Line& line : lines_) std::move(line.items.begin(), line.items.end(), std::back_inserter(all));
    lines_.clear();
    size_ = 0;
    return all;
  }

  std::size_t size() const { return size_; }

 private:
  struct Line {
    std::string client;
    std::deque<Item> items;
  };

  auto LineOf(const std::string& client) {
    return std::find_if(lines_.begin(), lines_.end(), [&client](const Line& line) { return line.client == client; });
  }

  const std::size_t places_;
  std::list<Line> lines_;  // in turn, the next first; none empty
  std::size_t size_ = 0;
};

}  // namespace kestra::web
