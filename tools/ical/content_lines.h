// An iCalendar file's text as the content lines the parser is fed, one at a
// time so that parsing stays linear in the file's size: lines unfolded,
// bytes that are not UTF-8 read as Latin-1, a duration written with its sign
// inside ("PT-2H") given the sign in front, components the import does not
// read (a VEVENT inside a VEVENT, a VCALENDAR inside a VCALENDAR) and an
// event the file ends inside of left out, each with a note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zefo::tool::ical {

// One unfolded content line and the line of the file it begins on.
struct ContentLine {
  std::string text;
  int line = 0;
};

struct ContentLines {
  std::vector<ContentLine> lines;
  std::vector<int> event_lines;  // of each VEVENT fed, in order
  // Notes on what was changed or left out: the line it concerns and why.
  std::vector<std::pair<int, std::string>> notes;
  // Events the file ends inside of: the line of their BEGIN:VEVENT.
  std::vector<int> cut_events;
};

// The largest file and content line read.
constexpr std::size_t max_file_bytes = 64u << 20;
constexpr std::size_t max_line_bytes = 1u << 20;

// Throws Failure for text that is no calendar, with what is wrong and where.
ContentLines content_lines(std::string_view text);

// The text cut to a readable length, with "..." where it was cut.
std::string shortened(std::string_view text, std::size_t at_most = 80);

}  // namespace zefo::tool::ical
