// The organizer's store writer, for tests and tools: entries are added,
// removed, listed and read back as plain host files under
// <phone_dir>/0/System/apo/app/. Like the phone's own opens, every file is
// opened beneath drive 0's folder by the kernel: a link that leads out of the
// drive is refused with a StoreError naming the path, never followed.
//
// Every change is crash-safe. A data file is written whole under a temporary
// name and renamed into place before its bit is set; the index is replaced the
// same way. An interruption at any point leaves either the old index (a data
// file without a bit is ignored by every reader and overwritten by the next
// add) or the new one with complete data files behind every set bit. Removing
// clears the bit first and deletes the data file after. One writer at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/organizer/codec.h"
#include "host/organizer/format.h"
#include "host/runtime/clock.h"

namespace zefo::host::organizer {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// All 5000 entry numbers are in use.
class StoreFull : public StoreError {
 public:
  StoreFull();
};

// An appointment as the organizer's own screens enter it.
struct Appointment {
  DateTime start;
  DateTime end;
  std::string text;  // UTF-8
  std::optional<uint8_t> type_code = type::meeting;
  bool label = true;                      // a label item naming the type
  std::string place;                      // UTF-8; empty: no place item
  std::optional<uint16_t> alarm_minutes;  // minutes before the start
  bool operator==(const Appointment&) const = default;
};

// The items the organizer writes for an appointment, in its own order: type
// code, label, text, start, end, place, alarm.
std::vector<Item> appointment_items(const Appointment& appointment);
// The appointment that items describe, read as the applet reads them: items
// whose skip flag is 1 are passed over and a later item overrides an earlier
// one of the same tag.
Appointment appointment_from(std::span<const Item> items);

// One entry read back from its data file.
struct StoredEntry {
  int number = -1;
  std::vector<Item> items;
  // Empty for a sound entry; otherwise what is wrong (no data file, a foreign
  // header, a payload size that disagrees with the file, a malformed item...).
  // `items` then holds what could be decoded.
  std::string problem;
  // The data file's bytes as read, header included; empty when there is none.
  std::vector<uint8_t> file;
  Appointment appointment() const { return appointment_from(items); }
};

// Points at which a write can be interrupted; a test hook that throws there
// plays a crash (nothing is cleaned up after it).
enum class WriteStep {
  data_temporary_written,
  data_in_place,
  index_temporary_written,
  index_in_place,
};

struct StoreOptions {
  // fsync files and folders before and after each rename, so a power cut
  // keeps the promise too. Tests on a temporary folder may switch it off.
  bool sync = true;
};

class OrganizerStore {
 public:
  explicit OrganizerStore(std::filesystem::path phone_dir, StoreOptions options = {});

  const std::filesystem::path& phone_dir() const { return phone_dir_; }
  std::filesystem::path index_path() const { return index_file(phone_dir_); }
  std::filesystem::path data_path(int number) const { return data_file(phone_dir_, number); }

  // Creates the folders and an empty index when they are missing.
  void create();

  // Adds an entry at the lowest free number and returns that number. Throws
  // StoreFull when every number is in use, StoreError when the index is not
  // ours or a file cannot be written, std::invalid_argument or
  // std::length_error for an entry the format cannot hold.
  int add(const Appointment& appointment);
  // Any items in any order, as given (tests: skip flags, unknown tags,
  // missing or repeated items).
  int add_items(std::span<const Item> items);
  // Adds several entries with a single index replacement.
  std::vector<int> add_all(std::span<const Appointment> appointments);
  // The same for entries of any items (an import's, with their identity).
  std::vector<int> add_all_items(std::span<const std::vector<Item>> entries);
  // Writes an entry at a given number (0 to 4999), replacing what is there.
  void put_items(int number, std::span<const Item> items);

  // False when the entry was not in use.
  bool remove(int number);

  // Entry numbers whose bit is set, ascending.
  std::vector<int> list() const;
  bool in_use(int number) const;
  // The entry's items; nothing when its bit is clear.
  std::optional<StoredEntry> read(int number) const;

  // The index's 631 bytes as readers see them (missing bytes read as zero),
  // or nothing when there is no index file.
  std::optional<std::vector<uint8_t>> index_bytes() const;

  // Raw writes for tests of damaged stores: the bytes as given, whatever they
  // hold and however long. write_data_bytes writes the whole file, header
  // included (see data_file_bytes), and leaves the index alone.
  void write_index_bytes(std::span<const uint8_t> bytes);
  void write_data_bytes(int number, std::span<const uint8_t> bytes);

  void set_step_hook(std::function<void(WriteStep)> hook) { hook_ = std::move(hook); }

 private:
  std::vector<uint8_t> index_for_update() const;
  int lowest_free(std::span<const uint8_t> index, int from) const;
  void write_entry_file(int number, std::span<const Item> items);
  void replace_index(std::span<const uint8_t> index);
  class Drive;
  void write_atomically(const std::string& target, std::span<const uint8_t> bytes,
                        WriteStep written, WriteStep in_place) const;
  void write_plain(const std::string& relative, std::span<const uint8_t> bytes) const;
  // Paths beneath drive 0's folder.
  static std::string index_relative();
  static std::string data_relative(int number);
  void step(WriteStep at) const;

  std::filesystem::path phone_dir_;
  StoreOptions options_;
  std::function<void(WriteStep)> hook_;
};

// The type word the organizer shows for a type code ("Meeting" for 4...), or
// "" for a code it does not know.
std::string type_name(uint8_t code);

}  // namespace zefo::host::organizer
