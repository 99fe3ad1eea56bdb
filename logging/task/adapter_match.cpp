/*
 * Decides which stored port a device that is present belongs to. StoredPorts reads every store
 * entry into a StoredPort. ClaimOf matches one FoundPort against that list: it tries identity
 * first, prefers the entry that last had the same kernel name, and skips entries that already have
 * a task. It falls back to the kernel name only for entries without an identity. When nothing
 * fits, a fresh entry name is made from the kernel name, and UnsureText and AdapterName put a
 * claim or a port into a person's words.
 */
#include "logging/task/adapter_match.h"

#include <algorithm>
#include <functional>
#include <variant>

#include "logging/task/stored_task.h"
#include "serial/device_identity.h"

namespace {

std::optional<std::string> TextOf(const StoredValues& values, const char* name) {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&found->second);
  // A missing value, a value that is not a string and an empty string all count as absent, so
  // callers can default with value_or.
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

const StoredPort* Find(const std::vector<StoredPort>& stored,
                       const std::function<bool(const StoredPort&)>& fits) {
  const auto found = std::find_if(stored.begin(), stored.end(), fits);
  return found == stored.end() ? nullptr : &*found;
}

// Two stored adapters of one kind without serial numbers: which is which is known only by the
// USB ports they were in.
bool AreTwins(const StoredPort& a, const StoredPort& b) {
  return a.identity && b.identity && serial::IsPlaceIdentity(*a.identity) &&
         serial::IsPlaceIdentity(*b.identity) &&
         serial::AdapterKind(*a.identity) == serial::AdapterKind(*b.identity);
}

// The name for a new stored port: the kernel name, unless another adapter's port has it.
std::string FreeEntryName(const std::string& name, const std::vector<StoredPort>& stored) {
  const auto taken = [&](const std::string& entry) {
    return Find(stored, [&](const StoredPort& s) { return s.entry == entry; }) != nullptr;
  };
  std::string entry = name;
  // Tries the name itself, then name-2, name-3, and so on; with ttyUSB0 and ttyUSB0-2 both taken,
  // ttyUSB0-3 is returned.
  for (int n = 2; taken(entry); ++n) entry = name + "-" + std::to_string(n);
  return entry;
}

}  // namespace

std::vector<StoredPort> StoredPorts(const SettingsStore& store) {
  std::vector<StoredPort> ports;
  // An entry stored without a device name uses its own entry name as lastName.
  for (const auto& [entry, values] : store.LoadAll())
    ports.push_back({entry, TextOf(values, kStoredIdentity),
                     TextOf(values, kStoredDeviceName).value_or(entry)});
  return ports;
}

AdapterClaim ClaimOf(const FoundPort& port, const std::vector<StoredPort>& stored,
                     const std::set<std::string>& tasked) {
  using Kind = AdapterClaim::Kind;
  const auto free = [&](const StoredPort& s) { return !tasked.contains(s.entry); };
  const StoredPort* byName = Find(stored, [&](const StoredPort& s) {
    return s.lastName == port.name && free(s);
  });
  // Without an identity only the kernel name can match. A same-named free entry that also lacks an
  // identity is taken. One that knows an identity gives kNotYet, so it is not handed a device that
  // may be another adapter.
  if (!port.identity) {
    if (byName == nullptr) return {Kind::kNew, FreeEntryName(port.name, stored), {}};
    if (byName->identity) return {Kind::kNotYet, byName->entry, {}};
    return {Kind::kStored, byName->entry, {}};
  }
  // port.identity is set here, so an entry with no identity never compares equal.
  const auto same = [&](const StoredPort& s) { return s.identity == port.identity; };
  // Where two stored ports have this identity, the one that had this name.
  const StoredPort* byIdentity = Find(stored, [&](const StoredPort& s) {
    return same(s) && free(s) && s.lastName == port.name;
  });
  if (byIdentity == nullptr)
    byIdentity = Find(stored, [&](const StoredPort& s) { return same(s) && free(s); });
  if (byIdentity != nullptr) {
    // Also where the name's port already has its task: the twins claim each other's devices.
    const StoredPort* named =
        Find(stored, [&](const StoredPort& s) { return s.lastName == port.name; });
    if (named != nullptr && named != byIdentity && AreTwins(*named, *byIdentity))
      return {Kind::kUnsure, byIdentity->entry, named->entry};
    return {Kind::kStored, byIdentity->entry, {}};
  }
  // Here every entry with this identity already has a task, since no free one was found above, so
  // that task follows the device.
  if (const StoredPort* followed = Find(stored, same)) return {Kind::kFollowed, followed->entry, {}};
  // Reached only when no entry has this identity: a free same-named entry from a file without
  // identities takes the device.
  if (byName != nullptr && !byName->identity) return {Kind::kStored, byName->entry, {}};
  return {Kind::kNew, FreeEntryName(port.name, stored), {}};
}

std::string UnsureText(const std::string& name, const AdapterClaim& claim) {
  return "Cannot tell which adapter is " + name + ": by its USB port it is " + claim.entry +
         "'s, by its name " + claim.rival +
         "'s (two adapters of one kind without serial numbers that changed places?); "
         "not logged until one is started by hand";
}

std::string AdapterName(const std::string& port, const std::string& identity,
                        const serial::PortOpener& opener) {
  const std::optional<serial::DeviceFacts> facts = opener.FactsOf(port);
  // The device's own name is used only while the identity the opener reports at the port matches
  // the stored one, or when none is stored. Otherwise the stored identity is put into words, and
  // with neither the result is empty.
  if (facts && (identity.empty() || facts->identity == identity)) return facts->name;
  return identity.empty() ? std::string() : serial::IdentityWords(identity);
}
