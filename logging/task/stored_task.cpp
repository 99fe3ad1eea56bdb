/*
 * Converts between a task's TaskSettings and the named values of its table in the settings store.
 * StoredValuesOf flattens each field into a text or a 32-bit number under its stored name, and
 * TakeStoredValues walks a loaded table and sends each value, by its type, to TakeText or
 * TakeNumber, which match the name against the name tables. StoredTask holds a SettingsStore
 * reference and does the reads and writes by table name. A save adds the adapter's current kernel
 * name to the values. A load changes the settings only when a table came back.
 */
#include "logging/task/stored_task.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace {

// The stored values besides the line choices and the log options, each by its name.
constexpr std::pair<std::string_view, bool TaskSettings::*> kStoredFlags[] = {
    {"logging", &TaskSettings::logging},
    {"append", &TaskSettings::append},
};
constexpr std::string_view kStoredFile = "file";
constexpr std::pair<std::string_view, std::string TaskSettings::*> kStoredTexts[] = {
    {kStoredFile, &TaskSettings::file},
    {kStoredIdentity, &TaskSettings::identity},
};

// Each name is checked against every entry, so a name that no entry has leaves the settings
// untouched.
void TakeText(const std::string& name, const std::string& text, TaskSettings& settings) {
  for (const auto& [textName, field] : kStoredTexts)
    if (name == textName) settings.*field = text;
}

// One number may land in a flag, a line choice or a log option, whichever table has its name. Any
// nonzero number turns a flag on, so 2 reads as true.
void TakeNumber(const std::string& name, uint32_t number, TaskSettings& settings) {
  for (const auto& [flagName, field] : kStoredFlags)
    if (name == flagName) settings.*field = number != 0;
  for (const serial::LineChoice& choice : serial::kLineChoices)
    if (name == choice.storedName) settings.line.*choice.field = static_cast<int32_t>(number);
  for (const LogOption& option : kLogOptions)
    if (name == option.storedName) settings.options.*option.field = number;
}

}  // namespace

StoredValues StoredValuesOf(const TaskSettings& settings, const std::string& deviceName) {
  StoredValues values{{std::string(kStoredFile), settings.file}, {kStoredDeviceName, deviceName}};
  if (!settings.identity.empty()) values.emplace(kStoredIdentity, settings.identity);
  for (const auto& [name, field] : kStoredFlags)
    values.emplace(name, uint32_t{settings.*field ? 1u : 0u});
  for (const serial::LineChoice& choice : serial::kLineChoices)
    values.emplace(choice.storedName, static_cast<uint32_t>(settings.line.*choice.field));
  for (const LogOption& option : kLogOptions)
    values.emplace(option.storedName, settings.options.*option.field);
  return values;
}

void TakeStoredValues(const StoredValues& values, TaskSettings& settings) {
  for (const auto& [name, value] : values) {
    if (const auto* text = std::get_if<std::string>(&value))
      TakeText(name, *text, settings);
    else
      TakeNumber(name, std::get<uint32_t>(value), settings);
  }
}

bool StoredTask::Save(const std::string& entry, const TaskSettings& settings,
                      const std::string& deviceName) {
  return m_store.Save(entry, StoredValuesOf(settings, deviceName));
}

bool StoredTask::Load(const std::string& entry, TaskSettings& settings) const {
  const std::optional<StoredValues> values = m_store.Load(entry);
  // The settings are left as they were when no table came back.
  if (!values) return false;
  TakeStoredValues(*values, settings);
  return true;
}

bool StoredTask::SaveIdentity(const std::string& entry, const std::string& identity,
                              const std::string& deviceName) {
  // Only these two values are written, so the rest of the table is not passed to the store.
  return m_store.Save(entry, {{kStoredIdentity, identity}, {kStoredDeviceName, deviceName}});
}

bool StoredTask::SaveDeviceName(const std::string& entry, const std::string& deviceName) {
  return m_store.Save(entry, {{kStoredDeviceName, deviceName}});
}
