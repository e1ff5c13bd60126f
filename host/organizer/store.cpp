#include "host/organizer/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/runtime/wide_string.h"

namespace zefo::host::organizer {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw StoreError(what + " " + path.string() + ": " + std::strerror(errno));
}

std::vector<uint8_t> read_file(const fs::path& path, std::size_t limit = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open", path);
  std::vector<uint8_t> bytes;
  char chunk[4096];
  while (bytes.size() < limit && in) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - bytes.size())));
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  return bytes;
}

void write_all(int fd, std::span<const uint8_t> bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail("cannot write", path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open folder", folder);
  ::fsync(fd);
  ::close(fd);
}

void write_plain(const fs::path& path, std::span<const uint8_t> bytes, bool sync) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", path);
  write_all(fd, bytes, path);
  if (sync && ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("cannot sync", path);
  }
  if (::close(fd) != 0) fail("cannot close", path);
}

fs::path temporary_of(const fs::path& path) {
  fs::path temporary = path;
  temporary += ".tmp";
  return temporary;
}

constexpr uint16_t get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

StoreFull::StoreFull() : StoreError("organizer store is full: all 5000 entry numbers are in use") {}

std::string type_name(uint8_t code) {
  switch (code) {
    case type::reminder:
      return "Reminder";
    case type::voice:
      return "Voice memo";
    case type::meeting:
      return "Meeting";
    case type::holiday:
      return "Holiday";
    case type::birthday:
      return "Birthday";
    case type::call:
      return "Call";
    default:
      return "";
  }
}

std::vector<Item> appointment_items(const Appointment& appointment) {
  std::vector<Item> items;
  if (appointment.type_code) items.push_back(type_code_item(*appointment.type_code));
  if (appointment.label)
    items.push_back(text_item(tag::label, type_name(appointment.type_code.value_or(0))));
  items.push_back(text_item(tag::text, appointment.text));
  items.push_back(datetime_item(tag::start, appointment.start));
  items.push_back(datetime_item(tag::end, appointment.end));
  if (!appointment.place.empty()) items.push_back(text_item(tag::place, appointment.place));
  if (appointment.alarm_minutes) items.push_back(alarm_item(*appointment.alarm_minutes));
  return items;
}

Appointment appointment_from(std::span<const Item> items) {
  Appointment appointment;
  appointment.type_code.reset();
  appointment.label = false;
  for (const Item& item : items) {
    if (item.skip == 1) continue;
    switch (item.tag) {
      case tag::type_code:
        if (auto code = item_type_code(item)) appointment.type_code = *code;
        break;
      case tag::label:
        appointment.label = true;
        break;
      case tag::text:
        if (auto text = item_text(item)) appointment.text = utf16_to_utf8(*text);
        break;
      case tag::place:
        if (auto text = item_text(item)) appointment.place = utf16_to_utf8(*text);
        break;
      case tag::start:
        if (auto moment = item_datetime(item)) appointment.start = *moment;
        break;
      case tag::end:
        if (auto moment = item_datetime(item)) appointment.end = *moment;
        break;
      case tag::alarm:
        if (auto minutes = item_alarm(item)) appointment.alarm_minutes = *minutes;
        break;
      default:
        break;
    }
  }
  return appointment;
}

OrganizerStore::OrganizerStore(fs::path phone_dir, StoreOptions options)
    : phone_dir_(std::move(phone_dir)), options_(options) {}

void OrganizerStore::create() {
  fs::create_directories(index_path().parent_path() / "data");
  if (!fs::exists(index_path())) replace_index(empty_index());
}

int OrganizerStore::add(const Appointment& appointment) {
  const auto items = appointment_items(appointment);
  return add_items(items);
}

int OrganizerStore::add_items(std::span<const Item> items) {
  auto index = index_for_update();
  const int number = lowest_free(index, 0);
  if (number < 0) throw StoreFull();
  write_entry_file(number, items);
  set_entry_in_use(index, number, true);
  replace_index(index);
  return number;
}

std::vector<int> OrganizerStore::add_all(std::span<const Appointment> appointments) {
  auto index = index_for_update();
  std::size_t free = 0;
  for (int number = 0; number < entry_count; ++number) free += !entry_in_use(index, number);
  if (free < appointments.size()) throw StoreFull();
  std::vector<int> numbers;
  numbers.reserve(appointments.size());
  int from = 0;
  for (const Appointment& appointment : appointments) {
    const int number = lowest_free(index, from);
    write_entry_file(number, appointment_items(appointment));
    set_entry_in_use(index, number, true);
    numbers.push_back(number);
    from = number + 1;
  }
  replace_index(index);
  return numbers;
}

std::vector<int> OrganizerStore::add_all_items(std::span<const std::vector<Item>> entries) {
  auto index = index_for_update();
  std::size_t free = 0;
  for (int number = 0; number < entry_count; ++number) free += !entry_in_use(index, number);
  if (free < entries.size()) throw StoreFull();
  std::vector<int> numbers;
  numbers.reserve(entries.size());
  int from = 0;
  for (const auto& items : entries) {
    const int number = lowest_free(index, from);
    write_entry_file(number, items);
    set_entry_in_use(index, number, true);
    numbers.push_back(number);
    from = number + 1;
  }
  replace_index(index);
  return numbers;
}

void OrganizerStore::put_items(int number, std::span<const Item> items) {
  if (number < 0 || number >= entry_count)
    throw std::invalid_argument("entry number " + std::to_string(number) + " outside 0 to 4999");
  auto index = index_for_update();
  write_entry_file(number, items);
  set_entry_in_use(index, number, true);
  replace_index(index);
}

bool OrganizerStore::remove(int number) {
  if (number < 0 || number >= entry_count || !fs::exists(index_path())) return false;
  auto index = index_for_update();
  if (!entry_in_use(index, number)) return false;
  set_entry_in_use(index, number, false);
  replace_index(index);
  std::error_code ignored;
  fs::remove(data_path(number), ignored);
  return true;
}

std::vector<int> OrganizerStore::list() const {
  std::vector<int> numbers;
  const auto index = index_bytes();
  if (!index) return numbers;
  for (int number = 0; number < entry_count; ++number)
    if (entry_in_use(*index, number)) numbers.push_back(number);
  return numbers;
}

bool OrganizerStore::in_use(int number) const {
  const auto index = index_bytes();
  return index && entry_in_use(*index, number);
}

std::optional<StoredEntry> OrganizerStore::read(int number) const {
  if (!in_use(number)) return std::nullopt;
  StoredEntry entry;
  entry.number = number;
  const fs::path path = data_path(number);
  if (!fs::is_regular_file(path)) {
    entry.problem = "no data file " + path.string();
    return entry;
  }
  const auto bytes = read_file(path);
  if (bytes.size() < data_header_size) {
    entry.problem = "data file shorter than its 8-byte header";
    return entry;
  }
  if (!std::equal(data_magic.begin(), data_magic.end(), bytes.begin())) {
    entry.problem = "data file without the organizer's magic";
    return entry;
  }
  if (get16(&bytes[4]) != data_version) {
    entry.problem = "data file of version " + std::to_string(get16(&bytes[4]));
    return entry;
  }
  const std::size_t declared = get16(&bytes[6]);
  const std::size_t present = bytes.size() - data_header_size;
  if (declared != present) {
    entry.problem = "header gives " + std::to_string(declared) + " payload bytes, the file holds " +
                    std::to_string(present);
  }
  auto decoded =
      decode_items(std::span(bytes).subspan(data_header_size, std::min(declared, present)));
  entry.items = std::move(decoded.items);
  if (decoded.fault != Fault::none && entry.problem.empty())
    entry.problem = describe(decoded.fault);
  return entry;
}

std::optional<std::vector<uint8_t>> OrganizerStore::index_bytes() const {
  if (!fs::is_regular_file(index_path())) return std::nullopt;
  auto bytes = read_file(index_path(), index_size);
  bytes.resize(index_size, 0);
  return bytes;
}

void OrganizerStore::write_index_bytes(std::span<const uint8_t> bytes) {
  write_plain(index_path(), bytes, false);
}

void OrganizerStore::write_data_bytes(int number, std::span<const uint8_t> bytes) {
  if (number < 0 || number >= entry_count)
    throw std::invalid_argument("entry number " + std::to_string(number) + " outside 0 to 4999");
  write_plain(data_path(number), bytes, false);
}

std::vector<uint8_t> OrganizerStore::index_for_update() const {
  const fs::path path = index_path();
  if (!fs::exists(path)) {
    const auto fresh = empty_index();
    return {fresh.begin(), fresh.end()};
  }
  auto bytes = read_file(path, index_size);
  if (bytes.size() < index_size || !has_index_header(bytes))
    throw StoreError(path.string() + " is not an organizer index (" +
                     (bytes.size() < index_size ? std::to_string(bytes.size()) + " bytes"
                                                : std::string("foreign header")) +
                     "); not changing it");
  return bytes;
}

int OrganizerStore::lowest_free(std::span<const uint8_t> index, int from) const {
  for (int number = from; number < entry_count; ++number)
    if (!entry_in_use(index, number)) return number;
  return -1;
}

void OrganizerStore::step(WriteStep at) const {
  if (hook_) hook_(at);
}

void OrganizerStore::write_entry_file(int number, std::span<const Item> items) {
  const auto payload = encode_entry(items);
  if (payload.size() > max_payload_size)
    throw std::length_error("encoded entry of " + std::to_string(payload.size()) +
                            " bytes; a data file holds " + std::to_string(max_payload_size));
  write_atomically(data_path(number), data_file_bytes(payload), WriteStep::data_temporary_written,
                   WriteStep::data_in_place);
}

void OrganizerStore::replace_index(std::span<const uint8_t> index) {
  fs::create_directories(index_path().parent_path() / "data");
  write_atomically(index_path(), index.first(std::min(index.size(), index_size)),
                   WriteStep::index_temporary_written, WriteStep::index_in_place);
}

// The bytes go to a temporary file in the target's folder, which is then
// renamed over the target: a reader sees the old file or the new one, never a
// part of either.
void OrganizerStore::write_atomically(const fs::path& target, std::span<const uint8_t> bytes,
                                      WriteStep written, WriteStep in_place) const {
  const fs::path temporary = temporary_of(target);
  write_plain(temporary, bytes, options_.sync);
  step(written);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot rename into", target);
  if (options_.sync) sync_folder(target.parent_path());
  step(in_place);
}

}  // namespace zefo::host::organizer
