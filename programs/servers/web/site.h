// What kestra-web answers, as a plain function of the request path: the
// HTTP server (main.cpp) only carries requests and replies. Read-only:
// nothing here writes a file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "servers/web/metrics.h"
#include "servers/web/served_folders.h"

namespace kestra::web {

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

class Site {
 public:
  // `chartScript`: the charting library's script file, served as
  // /static/chart.min.js.
  Site(std::vector<ServedFolder> folders, const platform::Clock& clock, std::string chartScript);

  // The reply to a GET of `path` (decoded, without the query): 404 for
  // anything that names no served page, folder, listed unit or stored day.
  HttpReply Get(std::string_view path) const;

 private:
  HttpReply StatusPage() const;
  HttpReply UnitPage(const std::vector<std::string_view>& parts) const;
  HttpReply UnitsFragment(const std::vector<std::string_view>& parts) const;
  HttpReply UnitApi(const std::vector<std::string_view>& parts) const;
  HttpReply ChartScript() const;
  std::string MetricsText() const;
  double Now() const;

  std::vector<ServedFolder> folders_;
  const platform::Clock& clock_;
  std::string chartScript_;
  // What one scrape leaves for the next; scrapes take turns.
  mutable std::mutex metricsTurn_;
  mutable MetricsExposition metrics_;
};

// The page of a unit with its name, folder and index escaped into it, and
// its row as UnitNowHtml gives it.
std::string UnitPageHtml(std::string_view folder, std::size_t index, std::string_view name,
                         const std::string& unitNowHtml = "");

}  // namespace kestra::web
