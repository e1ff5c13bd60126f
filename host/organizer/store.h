// The organizer's store writer, for tests and tools: entries are added,
// removed, listed and read back as plain host files under
// <phone_dir>/0/System/apo/app/. Like the phone's own opens, every file is
// opened beneath drive 0's folder by the kernel: a link that leads out of the
// drive is refused with a StoreError naming the path, never followed.
//
// Every change is crash-safe and all-or-nothing: the data files a change
// writes go to numbers the current index leaves clear, are made durable
// together (one syncfs, however many files), and only then is the index
// replaced atomically. An interruption at any point leaves the old store or
// the new one, never a mix. Files the index does not name (an interrupted
// write's, an entry's that was removed or rewritten) are deleted by the next
// write. One writer at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/codec.h"
#include "host/organizer/format.h"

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
  base::DateTime start;
  base::DateTime end;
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
  data_temporary_written,  // put_items: the entry's file under its temporary name
  data_in_place,           // a data file complete under its own name
  data_durable,            // every data file of the change on the disk
  index_temporary_written,
  index_in_place,
  rewritten_in_place,  // a full store: one rewritten entry renamed over its file
  leftovers_removed,   // files no entry names deleted
};

// One change of the store made as a whole.
struct StoreChange {
  std::vector<int> remove;                                 // entries that go
  std::vector<std::pair<int, std::vector<Item>>> rewrite;  // entries whose items change
  std::vector<std::vector<Item>> add;                      // new entries
};

// Where a change put the entries: a rewritten entry moves to a new number.
struct ChangeResult {
  std::vector<int> added;      // in the order of StoreChange::add
  std::vector<int> rewritten;  // in the order of StoreChange::rewrite
};

// Thrown when the cancel test says stop before the index is replaced; the
// store is as it was.
class WriteCancelled : public StoreError {
 public:
  WriteCancelled();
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

  // Removes, rewrites and adds entries in one all-or-nothing write. When the
  // numbers clear in the current index cannot hold the new and rewritten
  // entries, the removals are committed first; rewrites that still find no
  // clear number are renamed over their entry's file after the index (each
  // entry whole, but not all-or-nothing among themselves). Throws StoreFull
  // when the new entries do not fit.
  ChangeResult apply(const StoreChange& change);

  // Every entry in use, read with one pass over the index.
  std::vector<StoredEntry> read_all() const;

  // False when the entry was not in use.
  bool remove(int number);

  // Throws StoreError when there is an index file that is not an index (too
  // short, a foreign header): the refusal every writer gives, for readers
  // that must not show such a store as empty.
  void check_index() const { index_for_update(); }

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
  // Asked between data files; true stops the write (WriteCancelled).
  void set_cancel_test(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // Told after each data file: files written, files to write.
  void set_progress(std::function<void(std::size_t, std::size_t)> progress) {
    progress_ = std::move(progress);
  }

 private:
  std::vector<uint8_t> index_for_update() const;
  int lowest_free(std::span<const uint8_t> index, int from) const;
  void write_entry_file(int number, std::span<const Item> items);
  void replace_index(std::span<const uint8_t> index);
  class Drive;
  ChangeResult commit(std::vector<uint8_t> index, const StoreChange& change, std::size_t moved);
  void remove_unnamed(const Drive& drive, std::span<const uint8_t> index) const;
  std::optional<StoredEntry> read_entry(const Drive& drive, int number) const;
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
  std::function<bool()> cancelled_;
  std::function<void(std::size_t, std::size_t)> progress_;
};

// The type word the organizer shows for a type code ("Meeting" for 4...), or
// "" for a code it does not know.
std::string type_name(uint8_t code);

}  // namespace zefo::host::organizer
