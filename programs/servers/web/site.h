// What kestra-web answers, as a plain function of the request path and the
// latest snapshot of the folders: the HTTP server (main.cpp) only carries
// requests and replies. Read-only: nothing here writes a file.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "servers/web/metrics.h"
#include "servers/web/served_folders.h"

namespace kestra::web {

// The latest events of each folder and data root that the pages and the API show.
inline constexpr std::size_t kEventLines = 20;

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

class Site {
 public:
  // `chartScript`: the charting library's script file, served as
  // /static/chart.min.js. Takes the first snapshot of `folders`.
  Site(std::vector<ServedFolder> folders, const platform::Clock& clock, std::string chartScript);

  // Takes a new snapshot of the folders, which the replies use from then
  // on; kestra-web's timer calls it each second, on a thread of its own.
  // One caller at a time.
  void Refresh();

  // The reply to a GET of `path` (decoded, without the query): 404 for
  // anything that names no served page, folder, listed unit or stored day.
  // Made from one snapshot; reads no table, list or event log.
  HttpReply Get(std::string_view path) const;

 private:
  HttpReply StatusPage(const FoldersSnapshot& snapshot) const;
  HttpReply UnitPage(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const;
  HttpReply UnitsFragment(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const;
  HttpReply UnitApi(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const;
  HttpReply ChartScript() const;
  std::string MetricsText(const FoldersSnapshot& snapshot) const;
  double Now() const;

  std::vector<ServedFolder> folders_;
  const platform::Clock& clock_;
  std::string chartScript_;
  std::atomic<std::shared_ptr<const FoldersSnapshot>> latest_;
  // What one scrape leaves for the next; scrapes take turns.
  mutable std::mutex metricsTurn_;
  mutable MetricsExposition metrics_;
};

// The page of a unit with its name, folder and index escaped into it, and
// its row as UnitNowHtml gives it.
std::string UnitPageHtml(std::string_view folder, std::size_t index, std::string_view name,
                         const std::string& unitNowHtml = "");

}  // namespace kestra::web
