#include "host/organizer/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

#include "base/beneath.h"
#include "base/drive_folders.h"
#include "base/utf.h"

namespace zefo::host::organizer {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
  throw StoreError(what + " " + path.string() + ": " + base::describe_open_error(error));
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
  int root() const { return root_; }

  // The file's bytes (at most `limit`), or nothing when there is no file.
  std::optional<std::vector<uint8_t>> read(const std::string& relative,
                                           std::size_t limit = SIZE_MAX) const {
    if (root_ < 0) return std::nullopt;
    const int fd = base::open_file_beneath(root_, relative.c_str(), O_RDONLY);
    if (fd == -ENOENT) return std::nullopt;
    if (fd < 0) fail("cannot open", host(relative), -fd);
    const base::Fd file(fd);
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
    const int fd = base::open_file_beneath(root_, relative.c_str(), O_RDONLY);
    if (fd == -ENOENT) return false;
    if (fd < 0) fail("cannot open", host(relative), -fd);
    ::close(fd);
    return true;
  }

  // The folder's handle, made with its parents when asked.
  base::Fd folder(std::string_view relative, bool create) const {
    if (root_ < 0) fail("cannot open folder", host(relative), ENOENT);
    const int fd = base::open_folder_beneath(root_, relative, create);
    if (fd < 0) fail(create ? "cannot create folder" : "cannot open folder", host(relative), -fd);
    return base::Fd(fd);
  }

  // Writes `name` in `folder` as a new file: whatever was there under that
  // name (a leftover, a link) is removed, and O_EXCL never follows a link.
  // The removal is tried only when the name is taken: in a new store that
  // saves a failed system call per file. `path` is the file the user knows,
  // named in a failure even when `name` is its temporary.
  void write_new(const base::Fd& folder, const std::string& name, std::span<const uint8_t> bytes,
                 bool sync, const fs::path& path) const {
    const auto create = [&] {
      return ::openat(folder.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST) {
      if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot replace", path);
      fd = create();
    }
    if (fd < 0) fail("cannot create", path);
    base::Fd file(fd);
    write_all(fd, bytes, path);
    if (sync && ::fsync(fd) != 0) fail("cannot sync", path);
    if (::close(file.release()) != 0) fail("cannot close", path);
  }

  // Removes a file when it is there; a file left behind shows nowhere, as
  // its bit is clear.
  void remove(const std::string& relative) const {
    if (root_ < 0) return;
    const auto [folder, name] = folder_and_name(relative);
    const base::Fd handle(base::open_folder_beneath(root_, folder, false));
    if (handle) ::unlinkat(handle.get(), name.c_str(), 0);
  }

 private:
  base::DriveFolders folders_;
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
        if (auto text = item_text(item)) appointment.text = base::utf16_to_utf8(*text);
        break;
      case tag::place:
        if (auto text = item_text(item)) appointment.place = base::utf16_to_utf8(*text);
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
  StoreChange change;
  change.add.emplace_back(items.begin(), items.end());
  return apply(change).added.front();
}

std::vector<int> OrganizerStore::add_all(std::span<const Appointment> appointments) {
  StoreChange change;
  for (const Appointment& appointment : appointments)
    change.add.push_back(appointment_items(appointment));
  return apply(change).added;
}

std::vector<int> OrganizerStore::add_all_items(std::span<const std::vector<Item>> entries) {
  StoreChange change;
  change.add.assign(entries.begin(), entries.end());
  return apply(change).added;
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
  if (!entry_in_use(index_for_update(), number)) return false;
  StoreChange change;
  change.remove.push_back(number);
  apply(change);
  return true;
}

WriteCancelled::WriteCancelled() : StoreError("interrupted; the store was left as it was") {}

namespace {

std::size_t clear_count(std::span<const uint8_t> index) {
  std::size_t clear = 0;
  for (int number = 0; number < entry_count; ++number) clear += !entry_in_use(index, number);
  return clear;
}

}  // namespace

ChangeResult OrganizerStore::apply(const StoreChange& change) {
  auto index = index_for_update();
  for (const auto& [number, items] : change.rewrite)
    if (number < 0 || number >= entry_count || !entry_in_use(index, number))
      throw std::invalid_argument("entry " + std::to_string(number) + " is not in use");
  const std::size_t wanted = change.rewrite.size() + change.add.size();
  const StoreChange* rest = &change;
  StoreChange without_removals;
  if (clear_count(index) < wanted && !change.remove.empty()) {
    // The removals free numbers only once an index without them is in place.
    StoreChange removals;
    removals.remove = change.remove;
    commit(index, removals, 0);
    index = index_for_update();
    without_removals = change;
    without_removals.remove.clear();
    rest = &without_removals;
  }
  const std::size_t clear = clear_count(index);
  if (clear < rest->add.size()) throw StoreFull();
  return commit(std::move(index), *rest, std::min(rest->rewrite.size(), clear - rest->add.size()));
}

// The order of a change, and why it is safe:
//   1. files no entry of the current index names are deleted (leftovers);
//   2. every new data file is written at a number the current index leaves
//      clear, so no file a reader may open changes;
//   3. one syncfs makes them all durable with their folders;
//   4. the new index is written, synced and renamed over the old one: the
//      one step that switches readers from the old store to the new one;
//   5. the data files the new index no longer names are deleted.
// The first `moved` rewrites go to new numbers. When the store has no room
// for the others, they are written as "NN.tmp" beside their entry's file in
// step 2 and renamed over it after step 4, then synced once more: each entry
// is then whole, old or new, but a crash among those renames can leave some
// of them old.
ChangeResult OrganizerStore::commit(std::vector<uint8_t> index, const StoreChange& change,
                                    std::size_t moved) {
  // Encode first: an entry the format cannot hold fails before any write.
  std::vector<std::vector<uint8_t>> files;
  files.reserve(change.rewrite.size() + change.add.size());
  auto encode = [&](std::span<const Item> items) {
    const auto payload = encode_entry(items);
    if (payload.size() > max_payload_size)
      throw std::length_error("encoded entry of " + std::to_string(payload.size()) +
                              " bytes; a data file holds " + std::to_string(max_payload_size));
    files.push_back(data_file_bytes(payload));
  };
  for (const auto& [number, items] : change.rewrite) encode(items);
  for (const auto& items : change.add) encode(items);

  const Drive drive(phone_dir_, true);
  const base::Fd app = drive.folder(app_folder, true);
  drive.folder(std::string(app_folder) + "/data", true);
  remove_unnamed(drive, index);

  std::vector<uint8_t> next = index;
  for (const int number : change.remove)
    if (number >= 0 && number < entry_count) set_entry_in_use(next, number, false);
  for (std::size_t i = 0; i < moved; ++i) set_entry_in_use(next, change.rewrite[i].first, false);

  ChangeResult result;
  std::vector<std::pair<const base::Fd*, std::string>> in_place;  // folder, path beneath the drive
  std::vector<int> written;
  std::map<std::string, base::Fd> folders;
  auto forget_written = [&] {
    for (const int number : written) drive.remove(data_relative(number));
    for (const auto& [folder, relative] : in_place)
      ::unlinkat(folder->get(), (folder_and_name(relative).second + ".tmp").c_str(), 0);
  };
  int from = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (cancelled_ && cancelled_()) {
      forget_written();
      throw WriteCancelled();
    }
    const bool stays = i >= moved && i < change.rewrite.size();
    int number = 0;
    if (stays) {
      number = change.rewrite[i].first;
    } else {
      number = lowest_free(index, from);  // clear in the index readers see now
      from = number + 1;
    }
    const std::string relative = data_relative(number);
    const auto [folder_path, name] = folder_and_name(relative);
    auto folder = folders.find(folder_path);
    if (folder == folders.end())
      folder = folders.emplace(folder_path, drive.folder(folder_path, true)).first;
    if (stays) {
      drive.write_new(folder->second, name + ".tmp", files[i], false, drive.host(relative));
      in_place.emplace_back(&folder->second, relative);
    } else {
      drive.write_new(folder->second, name, files[i], false, drive.host(relative));
      written.push_back(number);
      set_entry_in_use(next, number, true);
    }
    (i < change.rewrite.size() ? result.rewritten : result.added).push_back(number);
    step(WriteStep::data_in_place);
    if (progress_) progress_(i + 1, files.size());
  }
  if (cancelled_ && cancelled_()) {
    forget_written();
    throw WriteCancelled();
  }
  if (!files.empty() && options_.sync && ::syncfs(drive.root()) != 0)
    fail("cannot sync the drive of", drive.host(app_folder));
  step(WriteStep::data_durable);

  const std::string main_name = folder_and_name(index_relative()).second;
  const std::string temporary = main_name + ".tmp";
  drive.write_new(app, temporary, std::span(next).first(index_size), options_.sync,
                  drive.host(index_relative()));
  step(WriteStep::index_temporary_written);
  if (::renameat(app.get(), temporary.c_str(), app.get(), main_name.c_str()) != 0)
    fail("cannot rename into", drive.host(index_relative()));
  if (options_.sync && ::fsync(app.get()) != 0) fail("cannot sync folder", drive.host(app_folder));
  step(WriteStep::index_in_place);

  for (const auto& [folder, relative] : in_place) {
    const std::string name = folder_and_name(relative).second;
    if (::renameat(folder->get(), (name + ".tmp").c_str(), folder->get(), name.c_str()) != 0)
      fail("cannot rename into", drive.host(relative));
    step(WriteStep::rewritten_in_place);
  }
  if (!in_place.empty() && options_.sync && ::syncfs(drive.root()) != 0)
    fail("cannot sync the drive of", drive.host(app_folder));

  for (int number = 0; number < entry_count; ++number)
    if (entry_in_use(index, number) && !entry_in_use(next, number))
      drive.remove(data_relative(number));
  step(WriteStep::leftovers_removed);
  return result;
}

// Deletes the data files and temporary files beneath the store's folder
// that no entry of `index` names. Only names of the store's own pattern are
// touched ("NN" folders and "NN" or "NN.tmp" files).
void OrganizerStore::remove_unnamed(const Drive& drive, std::span<const uint8_t> index) const {
  const auto two_digits = [](std::string_view name) -> int {
    if (name.size() < 2 || name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9')
      return -1;
    return (name[0] - '0') * 10 + (name[1] - '0');
  };
  // The names in a folder handle (read through a copy, which closedir closes).
  const auto names = [](const base::Fd& folder) {
    std::vector<std::string> out;
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return out;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      ::close(copy);
      return out;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) out.emplace_back(entry->d_name);
    ::closedir(dir);
    return out;
  };
  const base::Fd app(base::open_folder_beneath(drive.root(), app_folder, false));
  if (!app) return;
  ::unlinkat(app.get(), "main.tmp", 0);
  const base::Fd data(base::open_folder_beneath(drive.root(), std::string(app_folder) + "/data", false));
  if (!data) return;
  for (const std::string& first : names(data)) {
    const int a = two_digits(first);
    if (a < 0 || first.size() != 2) continue;
    const base::Fd first_folder(
        ::openat(data.get(), first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!first_folder) continue;
    for (const std::string& second : names(first_folder)) {
      const int b = two_digits(second);
      if (b < 0 || second.size() != 2) continue;
      const base::Fd second_folder(::openat(first_folder.get(), second.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!second_folder) continue;
      for (const std::string& file : names(second_folder)) {
        const int c = two_digits(file);
        const bool temporary = file.size() == 6 && file.compare(2, 4, ".tmp") == 0;
        if (c < 0 || (file.size() != 2 && !temporary)) continue;
        const int number = a * 1681 + b * 41 + c;
        const bool named =
            !temporary && b < 41 && c < 41 && number < entry_count && entry_in_use(index, number);
        if (!named) ::unlinkat(second_folder.get(), file.c_str(), 0);
      }
    }
  }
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
  return read_entry(Drive(phone_dir_, false), number);
}

std::vector<StoredEntry> OrganizerStore::read_all() const {
  std::vector<StoredEntry> entries;
  const auto index = index_bytes();
  if (!index) return entries;
  const Drive drive(phone_dir_, false);
  for (int number = 0; number < entry_count; ++number)
    if (entry_in_use(*index, number)) entries.push_back(*read_entry(drive, number));
  return entries;
}

std::optional<StoredEntry> OrganizerStore::read_entry(const Drive& drive, int number) const {
  StoredEntry entry;
  entry.number = number;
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
  const base::Fd folder = drive.folder(folder_path, true);
  const std::string temporary = name + ".tmp";
  drive.write_new(folder, temporary, bytes, options_.sync, drive.host(target));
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
