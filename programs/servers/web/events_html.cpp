/*
 * Renders the newest events of all served folders as one HTML table. Pointers to every event are
 * gathered, ordered newest first by their time text, cut to `count`, and written as rows of
 * escaped UTF-8 cells.
 */
#include "servers/web/events_html.h"

#include <algorithm>

#include "servers/web/web_text.h"

namespace kestra::web {
namespace {

// Points into `readings`, so nothing is copied before the list is cut.
struct FolderEvent {
  const std::string* folder;
  const working_folder::EventLine* event;
};

std::string TextCell(const std::string& text) { return Element("td", "text", HtmlEscaped(Utf8Text(text))); }

}  // namespace

std::string EventsHtml(const std::vector<FolderReading>& readings, std::size_t count) {
  std::vector<FolderEvent> events;
  for (const FolderReading& reading : readings) {
    const auto& lines = reading.status.events;  // oldest first
    // Walked backwards so each folder's events go in newest first, an order stable_sort keeps
    // among equal times.
    for (auto event = lines.rbegin(); event != lines.rend(); ++event) events.push_back({&reading.folder.name, &*event});
  }
  if (events.empty()) return Element("p", "quiet", "No events yet.") + "\n";
  // "yyyy-mm-dd hh:nn:ss" sorts as the time does; a folder's own order stands for equal times.
  std::stable_sort(events.begin(), events.end(),
                   [](const FolderEvent& a, const FolderEvent& b) { return a.event->time > b.event->time; });
  // A `count` of 0 leaves only the header with an empty body.
  events.resize(std::min(events.size(), count));
  // The Folder column appears only when more than one folder is served, in the header and in every
  // row alike.
  const bool folders = readings.size() > 1;
  std::string head = Element("th", "text", "Time") + (folders ? Element("th", "text", "Folder") : "") +
                     Element("th", "text", "Unit") + Element("th", "text", "Event");
  std::string rows;
  for (const FolderEvent& e : events) {
    rows += "<tr>" + TextCell(e.event->time) + (folders ? TextCell(*e.folder) : "") + TextCell(e.event->unit) +
            TextCell(e.event->message) + "</tr>\n";
  }
  return "<div class=\"table-wrap\"><table class=\"events\"><thead><tr>" + head + "</tr></thead>\n<tbody>\n" + rows +
         "</tbody></table></div>\n";
}

}  // namespace kestra::web
