#pragma once
// A logging task's table in the settings store: which of its fields are kept, under which
// names and as which types. The task reads and writes them as one value, TaskSettings; the
// line choices and log options follow their tables (serial::kLineChoices, kLogOptions), so a
// new one is stored without a change here. Values of the table this program does not know
// (another version's) stay, since the store merges what is written with what is on disk.

#include <string>

#include "logging/logfile/log_options.h"
#include "logging/store/settings_store.h"
#include "serial/line_settings.h"

// The names of the values a port's table keeps about its adapter.
inline constexpr const char* kStoredIdentity = "identity";
inline constexpr const char* kStoredDeviceName = "device";

// What a task keeps in the store; each field's default is what a task has when the store
// has no value for it.
struct TaskSettings {
  bool logging = false;  // "logging": to be resumed at the next start
  bool append = false;   // "append"
  std::string file;      // "file": the log file
  serial::LineSettings line;  // by their stored names in serial::kLineChoices
  LogOptions options;         // by their stored names in kLogOptions
  std::string identity;  // "identity": the adapter the port logs; empty: none known yet

  bool operator==(const TaskSettings&) const = default;
};

// The values of a port's table for `settings`, with `deviceName`, the kernel name the
// adapter has now. An identity not known yet is left out, so an old one stays.
StoredValues StoredValuesOf(const TaskSettings& settings, const std::string& deviceName);

// Sets each field of `settings` that `values` holds under its name with its type; a value
// that is missing, of another type or unknown leaves the field as it was. A stored number
// goes into a line choice as its 32 bits, and any number but 0 is a flag that is on.
void TakeStoredValues(const StoredValues& values, TaskSettings& settings);

// The part of a task that reads and writes its table, by the table's name (`entry`).
class StoredTask {
 public:
  explicit StoredTask(SettingsStore& store) : m_store(store) {}

  // Every stored value of `settings`, and the device's name now. False when nothing could be
  // written.
  bool Save(const std::string& entry, const TaskSettings& settings,
            const std::string& deviceName);
  // The stored values into `settings` (TakeStoredValues); false, and `settings` untouched,
  // when the store has no table `entry` or cannot be read.
  bool Load(const std::string& entry, TaskSettings& settings) const;
  // A port bound to its adapter: the identity, and the name the adapter has now.
  bool SaveIdentity(const std::string& entry, const std::string& identity,
                    const std::string& deviceName);
  // The adapter came back under another kernel name.
  bool SaveDeviceName(const std::string& entry, const std::string& deviceName);

 private:
  SettingsStore& m_store;
};
