/*
 * Turns the outcome of a calendar import into what the user reads: a three-line summary in words,
 * the same counts as one JSON object, one line per planned change and one line per problem. Each
 * report function reads through the ImportReport's pointers, so options, result and plan must be
 * set before a call. The read counts come from the ical result; the add, update and remove counts
 * are counted from the plan's changes, and the unchanged count is the plan's own.
 */
#include "tools/organizer/import_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/common/text.h"

namespace zefo::tool {

namespace {

using Action = Change::Action;

// Gives "YYYY-MM-DD HH:MM" with zero padding, e.g. 2026, 3, 2, 16, 0 gives "2026-03-02 16:00"; its
// first 10 characters are the date alone, which the summaries use.
std::string moment_text(const base::DateTime& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", m.year, m.month, m.day, m.hour,
                m.minute);
  return text;
}

const char* action_word(Action action) {
  switch (action) {
    case Action::add:
      return "add";
    case Action::update:
      return "update";
    case Action::remove:
      return "remove";
  }
  // Reached only for a value outside the three actions.
  return "?";
}

}  // namespace

// Only exactly 1 takes the singular: 0 gives "0 events", 2 gives "2 events"; without a plural the
// singular gets an s.
std::string counted(int n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string summary_text(const ImportReport& report) {
  const ical::Result& r = *report.result;
  const SyncPlan& plan = *report.plan;
  // First line: what the file held, with the skipped and out-of-window counts only when nonzero,
  // e.g. "a.ics: 3 events read, 1 skipped".
  std::string text = printable(report.source) + ": " + counted(r.events, "event") + " read";
  if (!r.skipped.empty()) text += ", " + std::to_string(r.skipped.size()) + " skipped";
  if (r.outside_window != 0)
    text += ", " + std::to_string(r.outside_window) + " with nothing in the window";
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + string.
  text.append("\n")
      .append(counted(report.options->days, "day"))
      .append(" from ")
      .append(moment_text(report.options->from).substr(0, 10))
      .append(" in ")
      .append(report.options->zone)
      .append(": ")
      .append(counted(static_cast<int>(r.instances.size()), "appointment"));
  if (r.excluded != 0) text += ", " + counted(r.excluded, "instance") + " excluded";
  if (r.cancelled != 0) text += ", " + counted(r.cancelled, "instance") + " cancelled";
  text += "\n";
  const int added = plan.count(Action::add), updated = plan.count(Action::update),
            removed = plan.count(Action::remove);
  // The same four counts either way; only the wording tells a plan from what was written.
  if (report.dry_run) {
    text += "dry run, nothing written: " + std::to_string(added) + " to add, " +
            std::to_string(updated) + " to update, " + std::to_string(plan.unchanged) +
            " unchanged, " + std::to_string(removed) + " to remove\n";
  } else {
    text += "store: " + std::to_string(added) + " added, " + std::to_string(updated) +
            " updated, " + std::to_string(plan.unchanged) + " unchanged, " +
            std::to_string(removed) + " removed\n";
  }
  return text;
}

std::string summary_json(const ImportReport& report) {
  const ical::Result& r = *report.result;
  const SyncPlan& plan = *report.plan;
  // ordered_json keeps keys in the order they are set here, so the output's field order is fixed.
  nlohmann::ordered_json json;
  json["file"] = report.source;
  json["zone"] = report.options->zone;
  json["from"] = moment_text(report.options->from).substr(0, 10);
  json["days"] = report.options->days;
  json["dry_run"] = report.dry_run;
  json["events"] = r.events;
  json["skipped"] = r.skipped.size();
  json["outside_window"] = r.outside_window;
  json["appointments"] = r.instances.size();
  json["excluded"] = r.excluded;
  json["cancelled"] = r.cancelled;
  json["added"] = plan.count(Action::add);
  json["updated"] = plan.count(Action::update);
  json["unchanged"] = plan.unchanged;
  json["removed"] = plan.count(Action::remove);
  json["changes"] = nlohmann::ordered_json::array();
  for (const Change& change : plan.changes) {
    nlohmann::ordered_json c;
    c["action"] = action_word(change.action);
    // A negative number gives null rather than a number.
    c["number"] =
        change.number >= 0 ? nlohmann::ordered_json(change.number) : nlohmann::ordered_json();
    c["start"] = moment_text(change.appointment.start);
    c["end"] = moment_text(change.appointment.end);
    c["text"] = change.appointment.text;
    json["changes"].push_back(std::move(c));
  }
  json["problems"] = nlohmann::ordered_json::array();
  // Skipped events first, then warnings, each flagged by the list it came from.
  for (const bool skipped : {true, false})
    for (const ical::Problem& p : skipped ? r.skipped : r.warnings)
      json["problems"].push_back(
          {{"line", p.line}, {"summary", p.summary}, {"skipped", skipped}, {"reason", p.reason}});
  // Compact, on one line; invalid UTF-8 in the strings is replaced by U+FFFD instead of throwing.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string change_lines(const SyncPlan& plan) {
  std::string text;
  for (const Change& change : plan.changes) {
    text += action_word(change.action);
    // A negative number shows the action alone, e.g. "add: ..." against "update 3: ...".
    if (change.number >= 0) text.append(" ").append(std::to_string(change.number));
    text += ": " + moment_text(change.appointment.start) + " to " +
            moment_text(change.appointment.end) + " \"" + printable(change.appointment.text) + "\"\n";
  }
  return text;
}

// Four shapes, by skipped and about_file: F:12: skipped "X": r, then F:12: skipped: r, then F:12:
// "X": r, then F:12: r.
std::string problem_lines(const ImportReport& report) {
  std::string text;
  for (const bool skipped : {true, false})
    for (const ical::Problem& p : skipped ? report.result->skipped : report.result->warnings)
      text += printable(report.source) + ":" + std::to_string(p.line) + ": " + (skipped ? "skipped" : "") +
              (p.about_file ? std::string(skipped ? ": " : "")
                            : std::string(skipped ? " " : "") + "\"" + printable(p.summary) + "\": ") +
              printable(p.reason) + "\n";
  return text;
}

}  // namespace zefo::tool
