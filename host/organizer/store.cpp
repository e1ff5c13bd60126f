#include "host/organizer/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/runtime/beneath.h"
#include "host/runtime/drive_folders.h"
#include "host/runtime/wide_string.h"

namespace zefo::host::organizer {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
  throw StoreError(what + " " + path.string() + ": " + describe_open_error(error));
}

// A path beneath the drive's folder from the phone's own name for it.
std::string beneath_drive(std::string_view phone_path) {
  std::string relative(phone_path.substr(3));  // after "0:\"
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

constexpr std::string_view app_folder = "System/apo/app";

std::pair<std::string, std::string> folder_and_name(const std::string& relative) {
  const std::size_t cut = relative.rfind('/');
  return {relative.substr(0, cut), relative.substr(cut + 1)};
}

void write_all(int fd, std::span<const uint8_t> bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

}  // namespace

// Drive 0 of the phone folder, opened for one operation of the store. Every
// file is opened beneath it by the kernel, and written as a new file in the
// handle of its folder: whatever a phone folder holds, no link in it leads a
// read or a write out of the drive.
class OrganizerStore::Drive {
 public:
  Drive(const fs::path& phone_dir, bool create) : folders_(phone_dir), host_(phone_dir / "0") {
    root_ = folders_.drive(0, create);
    if (root_ < 0 && (root_ != -ENOENT || create))
      fail("cannot open the drive folder", host_, -root_);
  }

  fs::path host(std::string_view relative) const { return host_ / relative; }

  // The file's bytes (at most `limit`), or nothing when there is no file.
  std::optional<std::vector<uint8_t>> read(const std::string& relative,
                                           std::size_t limit = SIZE_MAX) const {
    if (root_ < 0) return std::nullopt;
    const int fd = open_file_beneath(root_, relative.c_str(), O_RDONLY);
    if (fd == -ENOENT) return std::nullopt;
    if (fd < 0) fail("cannot open", host(relative), -fd);
    const Fd file(fd);
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < limit) {
      const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("cannot read", host(relative));
      if (got == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }

  bool has_file(const std::string& relative) const {
    if (root_ < 0) return false;
    const int fd = open_file_beneath(root_, relative.c_str(), O_RDONLY);
    if (fd == -ENOENT) return false;
    if (fd < 0) fail("cannot open", host(relative), -fd);
    ::close(fd);
    return true;
  }

  // The folder's handle, made with its parents when asked.
  Fd folder(std::string_view relative, bool create) const {
    if (root_ < 0) fail("cannot open folder", host(relative), ENOENT);
    const int fd = open_folder_beneath(root_, relative, create);
    if (fd < 0) fail(create ? "cannot create folder" : "cannot open folder", host(relative), -fd);
    return Fd(fd);
  }

  // Writes `name` in `folder` as a new file: whatever was there under that
  // name (a leftover, a link) is removed first, and O_EXCL never follows a
  // link.
  void write_new(const Fd& folder, const std::string& name, std::span<const uint8_t> bytes,
                 bool sync, const fs::path& path) const {
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      fail("cannot replace", path);
    const int fd = ::openat(folder.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", path);
    Fd file(fd);
    write_all(fd, bytes, path);
    if (sync && ::fsync(fd) != 0) fail("cannot sync", path);
    if (::close(file.release()) != 0) fail("cannot close", path);
  }

  // Removes a file when it is there; a file left behind shows nowhere, as
  // its bit is clear.
  void remove(const std::string& relative) const {
    if (root_ < 0) return;
    const auto [folder, name] = folder_and_name(relative);
    const Fd handle(open_folder_beneath(root_, folder, false));
    if (handle) ::unlinkat(handle.get(), name.c_str(), 0);
  }

 private:
  DriveFolders folders_;
  fs::path host_;
  int root_ = -1;
};

namespace {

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
  const Drive drive(phone_dir_, true);
  drive.folder(std::string(app_folder) + "/data", true);
  if (!drive.has_file(index_relative())) replace_index(empty_index());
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
  if (number < 0 || number >= entry_count || !index_bytes()) return false;
  auto index = index_for_update();
  if (!entry_in_use(index, number)) return false;
  set_entry_in_use(index, number, false);
  replace_index(index);
  Drive(phone_dir_, false).remove(data_relative(number));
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
  const Drive drive(phone_dir_, false);
  std::optional<std::vector<uint8_t>> read;
  try {
    read = drive.read(data_relative(number));
  } catch (const StoreError& error) {
    entry.problem = error.what();
    return entry;
  }
  if (!read) {
    entry.problem = "no data file " + data_path(number).string();
    return entry;
  }
  const auto& bytes = *read;
  entry.file = bytes;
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
  auto bytes = Drive(phone_dir_, false).read(index_relative(), index_size);
  if (bytes) bytes->resize(index_size, 0);
  return bytes;
}

void OrganizerStore::write_index_bytes(std::span<const uint8_t> bytes) {
  write_plain(index_relative(), bytes);
}

void OrganizerStore::write_data_bytes(int number, std::span<const uint8_t> bytes) {
  if (number < 0 || number >= entry_count)
    throw std::invalid_argument("entry number " + std::to_string(number) + " outside 0 to 4999");
  write_plain(data_relative(number), bytes);
}

void OrganizerStore::write_plain(const std::string& relative,
                                 std::span<const uint8_t> bytes) const {
  const Drive drive(phone_dir_, true);
  const auto [folder, name] = folder_and_name(relative);
  drive.write_new(drive.folder(folder, true), name, bytes, false, drive.host(relative));
}

std::vector<uint8_t> OrganizerStore::index_for_update() const {
  const fs::path path = index_path();
  auto read = Drive(phone_dir_, false).read(index_relative(), index_size);
  if (!read) {
    const auto fresh = empty_index();
    return {fresh.begin(), fresh.end()};
  }
  auto& bytes = *read;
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
  write_atomically(data_relative(number), data_file_bytes(payload),
                   WriteStep::data_temporary_written, WriteStep::data_in_place);
}

void OrganizerStore::replace_index(std::span<const uint8_t> index) {
  Drive(phone_dir_, true).folder(std::string(app_folder) + "/data", true);
  write_atomically(index_relative(), index.first(std::min(index.size(), index_size)),
                   WriteStep::index_temporary_written, WriteStep::index_in_place);
}

// The bytes go to a temporary file in the target's folder, which is then
// renamed over the target: a reader sees the old file or the new one, never a
// part of either.
void OrganizerStore::write_atomically(const std::string& target, std::span<const uint8_t> bytes,
                                      WriteStep written, WriteStep in_place) const {
  const Drive drive(phone_dir_, true);
  const auto [folder_path, name] = folder_and_name(target);
  const Fd folder = drive.folder(folder_path, true);
  const std::string temporary = name + ".tmp";
  drive.write_new(folder, temporary, bytes, options_.sync, drive.host(target + ".tmp"));
  step(written);
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
    fail("cannot rename into", drive.host(target));
  if (options_.sync && ::fsync(folder.get()) != 0)
    fail("cannot sync folder", drive.host(folder_path));
  step(in_place);
}

std::string OrganizerStore::index_relative() {
  return beneath_drive(phone_index_path);
}
std::string OrganizerStore::data_relative(int number) {
  return beneath_drive(phone_data_path(number));
}

}  // namespace zefo::host::organizer
