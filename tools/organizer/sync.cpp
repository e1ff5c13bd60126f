/*
 * Turns the stored organizer entries and an iCalendar import into a plan of removals, updates and
 * additions keyed by entry identity, then hands that plan to the store as one change. plan_sync
 * reads each stored entry's identity with entry_identity and compares the entry against the items
 * instance_items would write for the matching instance, counting the entries it can leave alone.
 * apply_sync only sorts the planned changes into the store's remove, rewrite and add lists. The
 * plan names entries by their stored numbers, so it has to be applied to the same store contents
 * it was planned from.
 */
#include "tools/organizer/sync.h"

#include <algorithm>
#include <map>

namespace zefo::tool {

namespace org = host::organizer;

int SyncPlan::count(Change::Action action) const {
  return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                        [action](const Change& c) { return c.action == action; }));
}

std::optional<org::EntryIdentity> entry_identity(std::span<const org::Item> items) {
  std::optional<org::EntryIdentity> identity;
  // A later identity item replaces an earlier one, so the last readable, non-skipped item wins; an
  // identity item that item_identity cannot read leaves the earlier result in place.
  for (const org::Item& item : items)
    if (item.tag == org::tag::identity && item.skip != 1)
      if (auto found = org::item_identity(item)) identity = std::move(found);
  return identity;
}

std::vector<org::Item> instance_items(const ical::Instance& instance) {
  auto items = org::appointment_items(instance.appointment);
  // The identity item goes last, so comparing these items with a stored entry's items (vector
  // equality, which depends on order) catches any change to the appointment or to where the
  // identity sits.
  items.push_back(org::identity_item(instance.identity));
  return items;
}

namespace {

// The same test the import applies to an instance: it starts before the
// window ends, and ends after the window starts or is a moment at its start.
bool meets(const org::Appointment& a, const SyncWindow& window) {
  // Example with a window from 09:00 to 10:00: an appointment from 09:00 to 09:00 ends at the
  // window's first moment but starts at it, so it meets; one from 08:00 to 09:00 does not.
  return a.start < window.end && (a.end > window.first || a.start >= window.first);
}

}  // namespace

SyncPlan plan_sync(std::span<const org::StoredEntry> stored, const ical::Result& imported,
                   const SyncWindow& window, bool replace) {
  // For a repeated identity in the import, emplace keeps the first instance.
  std::map<org::EntryIdentity, const ical::Instance*> wanted;
  for (const ical::Instance& instance : imported.instances)
    wanted.emplace(instance.identity, &instance);

  SyncPlan plan;
  std::vector<Change> updates;
  std::map<org::EntryIdentity, int> held;  // identity -> the entry that keeps it
  for (const org::StoredEntry& entry : stored) {
    const auto identity = entry_identity(entry.items);
    if (!identity) continue;
    const auto found = wanted.find(*identity);
    // Only the first stored entry with a wanted identity is held and compared; any later entry
    // with that identity falls through, and because found is set it is always removed.
    if (found != wanted.end() && held.emplace(*identity, entry.number).second) {
      auto items = instance_items(*found->second);
      // An entry with a recorded problem is rewritten even when its items compare equal.
      if (items == entry.items && entry.problem.empty()) {
        ++plan.unchanged;
      } else {
        updates.push_back(
            {Change::Action::update, entry.number, found->second->appointment, std::move(items)});
      }
      continue;
    }
    // Not wanted, or a second entry of a wanted instance.
    const org::Appointment old = entry.appointment();
    // Without replace, an entry is removed only when its event's UID is among the complete UIDs
    // and its old appointment meets the window. Entries of other events are kept.
    const bool gone = found != wanted.end() || replace ||
                      (imported.complete_uids.count(identity->uid) != 0 && meets(old, window));
    if (gone) plan.changes.push_back({Change::Action::remove, entry.number, old, {}});
  }
  // Updates go after every removal, so the plan keeps the order SyncPlan documents: removals, then
  // updates, then additions.
  for (Change& update : updates) plan.changes.push_back(std::move(update));
  // Any instance whose identity no stored entry held becomes an addition, numbered -1, in import
  // order.
  for (const ical::Instance& instance : imported.instances)
    if (held.count(instance.identity) == 0)
      plan.changes.push_back(
          {Change::Action::add, -1, instance.appointment, instance_items(instance)});
  return plan;
}

void apply_sync(org::OrganizerStore& store, const SyncPlan& plan) {
  org::StoreChange change;
  for (const Change& c : plan.changes) {
    switch (c.action) {
      case Change::Action::remove:
        change.remove.push_back(c.number);
        break;
      case Change::Action::update:
        change.rewrite.emplace_back(c.number, c.items);
        break;
      case Change::Action::add:
        change.add.push_back(c.items);
        break;
    }
  }
  // A plan with nothing in it never calls store.apply.
  if (!change.remove.empty() || !change.rewrite.empty() || !change.add.empty()) store.apply(change);
}

}  // namespace zefo::tool
