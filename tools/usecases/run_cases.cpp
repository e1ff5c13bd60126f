/*
 * Reads --family, --cpu and --now into a PhoneStart, in that order, so the first bad option is the
 * one reported.
 */
#include "tools/usecases/run_cases.h"

#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool::usecases {

PhoneStart read_phone_start(std::string_view command, const std::string& family,
                            const std::string& cpu, const std::string& now) {
  const std::string name(command);
  PhoneStart start;
  const auto read_family = host::parse_family(family);
  if (!read_family) throw UsageError(name + ": --family: \"" + family + "\" is not nsg or el");
  start.family = *read_family;
  const auto read_cpu = parse_cpu(cpu);
  if (!read_cpu) throw UsageError(name + ": --cpu: \"" + cpu + "\" is not host or arm");
  start.cpu = *read_cpu;
  // Empty --now means the local clock; otherwise parse_moment reads it and prefixes its errors
  // with the command and option.
  start.start = now.empty() ? base::local_now() : parse_moment(now, name + ": --now");
  return start;
}

}  // namespace zefo::tool::usecases
