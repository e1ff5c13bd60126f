#include "tools/ical/content_lines.h"

#include <optional>
#include <string>

#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool::ical {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The property name of a content line, and where its value begins (after
// the first ':' outside a quoted parameter value).
std::string_view name_of(std::string_view line) {
  return line.substr(0, line.find_first_of(":;"));
}

std::size_t colon_at(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

std::size_t value_at(std::string_view line) {
  const std::size_t colon = colon_at(line);
  return colon == std::string_view::npos ? line.size() : colon + 1;
}

// The text with each byte that is not part of a UTF-8 sequence read as
// Latin-1 (a C1 control, which no text means, as U+FFFD).
std::string as_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    const auto bad = first_bad_utf8(text);
    if (!bad) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, *bad));
    const auto byte = static_cast<unsigned char>(text[*bad]);
    if (byte >= 0xA0) {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    text.remove_prefix(*bad + 1);
  }
  return out;
}

// "PT-2H" as "-PT2H": a sign some programs write inside a duration.
void move_duration_sign(std::string& line) {
  const std::size_t at = value_at(line);
  const std::string_view value = std::string_view(line).substr(at);
  std::size_t sign = std::string_view::npos;
  if (value.size() > 2 && value[0] == 'P' && value[1] == '-')
    sign = at + 1;
  else if (value.size() > 3 && value.substr(0, 2) == "PT" && value[2] == '-')
    sign = at + 2;
  if (sign == std::string::npos) return;
  line.erase(sign, 1);
  line.insert(at, 1, '-');
}

// A component's name: letters, digits and '-' (RFC 5545 3.1).
bool component_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

struct Physical {
  std::string text;
  int line = 0;
  bool too_long = false;
};

// The file's lines unfolded; blank lines dropped.
std::vector<Physical> unfolded(std::string_view text, int& number) {
  std::vector<Physical> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (out.empty())
        throw Failure("line " + std::to_string(number) +
                      " begins with a space, which continues the line before it, and no line "
                      "comes before it (is the file indented?)");
      Physical& last = out.back();
      if (last.text.size() + line.size() > max_line_bytes)
        last.too_long = true;
      else
        last.text.append(line.substr(1));
      continue;
    }
    out.push_back({std::string(line.substr(0, max_line_bytes)), number,
                   line.size() > max_line_bytes});
  }
  return out;
}

}  // namespace

std::string shortened(std::string_view text, std::size_t at_most) {
  if (text.size() <= at_most) return std::string(text);
  std::size_t cut = at_most - 3;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

ContentLines content_lines(std::string_view text) {
  if (text.size() > max_file_bytes)
    throw Failure("the file has " + std::to_string(text.size() >> 20) +
                  " MiB; calendars of more than " + std::to_string(max_file_bytes >> 20) +
                  " MiB are not read");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  ContentLines out;
  bool recoded = false, unbalanced = false, unnamed = false;
  std::optional<std::size_t> valueless;  // in out.notes, the note of the first
  std::vector<std::pair<std::string, int>> open;  // components: name, line of BEGIN
  std::size_t event_start = 0;                    // in out.lines, of the open VEVENT
  int skipping = 0;                               // depth inside a component left out
  int last_line = 0;
  for (Physical& physical : unfolded(text, last_line)) {
    const int line = physical.line;
    if (physical.too_long) {
      out.notes.push_back({line, "a content line of more than " +
                                     std::to_string(max_line_bytes >> 20) +
                                     " MiB; left out"});
      continue;
    }
    std::string content = std::move(physical.text);
    if (first_bad_utf8(content)) {
      if (!recoded)
        out.notes.push_back({line, "bytes that are not UTF-8 (from here on) were read as Latin-1"});
      recoded = true;
      content = as_utf8(content);
    }
    const std::string name = upper(name_of(content));
    const bool begins = name == "BEGIN", ends = name == "END";
    const std::string component =
        begins || ends ? upper(trim(std::string_view(content).substr(value_at(content)))) : "";
    if (begins || ends) {
      // The parser counts every BEGIN and END line it is given, whatever
      // follows the name; one that names no component it can read would put
      // its count out of step with this one (and an END it then takes for
      // the calendar's own would be reported on standard error). So such a
      // line is left out, and the others are handed on in one spelling.
      if (content[name.size()] != ':' || !component_name(component)) {
        if (!unnamed)
          out.notes.push_back({line, "\"" + printable(shortened(content, 40)) +
                                         "\" names no component (BEGIN:NAME or END:NAME); "
                                         "left out, as is any later such line"});
        unnamed = true;
        continue;
      }
      content = (begins ? "BEGIN:" : "END:") + component;
    }
    if (skipping > 0) {
      skipping += begins ? 1 : ends ? -1 : 0;
      continue;
    }
    if (open.empty() && !(begins && component == "VCALENDAR")) {
      if (out.lines.empty())
        throw Failure("no VCALENDAR found (line " + std::to_string(line) + " is \"" +
                      printable(shortened(content, 40)) + "\"; is this an iCalendar file?)");
      continue;  // after the calendar's end
    }
    // Any other line without a ':' has no value; the parser drops it unsaid.
    if (colon_at(content) == std::string_view::npos) {
      if (!valueless) {
        valueless = out.notes.size();
        out.notes.push_back({line, "\"" + printable(shortened(content, 40)) +
                                       "\" has no ':' before a value; left out, as is any "
                                       "later such line"});
      }
      continue;
    }
    if (begins) {
      const bool nested = (component == "VCALENDAR" && !open.empty()) ||
                          (component == "VEVENT" && open.back().first != "VCALENDAR");
      if (nested) {
        out.notes.push_back({line, "a " + printable(shortened(component, 20)) + " inside a " +
                                       open.back().first + " is not read; left out"});
        skipping = 1;
        continue;
      }
      if (component == "VEVENT") {
        out.event_lines.push_back(line);
        event_start = out.lines.size();
      }
      open.emplace_back(component, line);
    } else if (ends) {
      // An END that closes no open component is left out; one that closes
      // an outer one first closes those begun inside it.
      auto match = open.rbegin();
      while (match != open.rend() && match->first != component) ++match;
      if (match != open.rbegin() && !unbalanced) {
        out.notes.push_back({line, "END:" + printable(shortened(component, 20)) +
                                       " does not close the component begun before it"});
        unbalanced = true;
      }
      if (match == open.rend()) continue;
      while (open.back().first != component) {
        out.lines.push_back({"END:" + open.back().first, line});
        open.pop_back();
      }
      open.pop_back();
    } else if (name == "TRIGGER") {
      move_duration_sign(content);
    }
    out.lines.push_back({std::move(content), line});
  }
  if (out.lines.empty()) throw Failure("no VCALENDAR found (is this an iCalendar file?)");
  if (!open.empty()) {
    // A last line cut short is what the note below says already.
    if (valueless && out.notes[*valueless].first == last_line)
      out.notes.erase(out.notes.begin() + static_cast<std::ptrdiff_t>(*valueless));
    for (std::size_t i = 0; i < open.size(); ++i)
      if (open[i].first == "VEVENT") {
        out.cut_events.push_back(open[i].second);
        out.event_lines.pop_back();
        out.lines.resize(event_start);
        open.resize(i);
        break;
      }
    out.notes.push_back({last_line,
                         "the file ends before END:VCALENDAR (was it cut short?); what comes "
                         "before was read"});
    while (!open.empty()) {
      out.lines.push_back({"END:" + open.back().first, out.lines.back().line});
      open.pop_back();
    }
  }
  return out;
}

}  // namespace zefo::tool::ical
