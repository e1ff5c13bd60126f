// An iCalendar import as a synchronisation of the organizer store by event
// identity. Entries an import writes carry an identity item (the event's UID
// and the instance); an import
//   - writes each instance it read into the entry holding that identity, or a
//     new entry, leaving an entry that already holds exactly that alone;
//   - removes the entries of the events it read whole whose instance lies in
//     the window but is no longer among the instances (moved, excluded,
//     cancelled, deleted from the series);
//   - never touches an entry without an identity item (made by hand), nor one
//     of an event the file no longer holds or the import skipped.
// With `replace`, every entry an import made that this one does not write is
// removed, wherever it lies.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tools/ical/ical_import.h"

namespace zefo::tool {

struct Change {
  enum class Action { add, update, remove };
  Action action = Action::add;
  int number = -1;                           // update, remove: the entry
  host::organizer::Appointment appointment;  // add, update: the new one; remove: the old one
  std::vector<host::organizer::Item> items;  // add, update: what is written
};

struct SyncPlan {
  std::vector<Change> changes;  // removals, then updates, then additions
  int unchanged = 0;
  int count(Change::Action action) const;
};

// The window's first moment and the moment after it, on the phone's clock.
struct SyncWindow {
  base::DateTime first, end;
};

// The identity of the entry these items make, from its last identity item
// that readers do not skip.
std::optional<host::organizer::EntryIdentity> entry_identity(
    std::span<const host::organizer::Item> items);
// The items an import writes for an instance: the appointment's, then its identity.
std::vector<host::organizer::Item> instance_items(const ical::Instance& instance);

SyncPlan plan_sync(std::span<const host::organizer::StoredEntry> stored,
                   const ical::Result& imported, const SyncWindow& window, bool replace);

// Carries the plan out as one all-or-nothing write of the store: after an
// interruption the store holds everything it held before, or the whole
// import. A rewritten entry moves to a new number.
void apply_sync(host::organizer::OrganizerStore& store, const SyncPlan& plan);

}  // namespace zefo::tool
