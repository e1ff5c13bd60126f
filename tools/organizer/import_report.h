// What `zefo organizer import` tells: a summary that counts only what falls
// in the window, as words or as one JSON object, the planned changes of a dry
// run, and each skipped event or dropped detail with its line and reason.
#pragma once

#include <string>

#include "tools/ical/ical_import.h"
#include "tools/organizer/sync.h"

namespace zefo::tool {

struct ImportReport {
  std::string source;  // the file's name, or "standard input"
  const ical::Options* options = nullptr;
  const ical::Result* result = nullptr;
  const SyncPlan* plan = nullptr;
  bool dry_run = false;
};

// "1 event", "2 events".
std::string counted(int n, const std::string& singular, const std::string& plural = "");

// The summary in words: what was read, then what the store gets.
std::string summary_text(const ImportReport& report);
// The same as one JSON object, with every change and problem.
std::string summary_json(const ImportReport& report);
// One line a change: "add 2026-03-02 16:00 to 2026-03-02 17:00 \"Weekly sync\"".
std::string change_lines(const SyncPlan& plan);
// One line a problem, as compilers name places: "FILE:12: skipped \"X\": no DTSTART".
std::string problem_lines(const ImportReport& report);

}  // namespace zefo::tool
