/*
 * Names, finds and prunes the files a log is cut into. RotatedPath builds a name from the log's
 * stem, the local begin time and an optional counter, and ParseRotated reads such a name back.
 * FindRotated lists the matching files in the log's folder, sorted by stamp and then by counter.
 * NextCounter, RotatedFiles and KeepNewest all build on that list. SameLocalDay compares two times
 * by local calendar day.
 */
#include "logging/logfile/log_rotation.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "logging/logfile/time_index.h"

namespace log_rotation {

namespace fs = std::filesystem;

namespace {

constexpr size_t kStampLength = 15;  // "20261210-101319"

std::tm LocalTime(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // Local time, so both stamps and day boundaries follow the machine's time zone.
  localtime_r(&seconds, &local);
  return local;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Rotated {
  std::string stamp;
  unsigned long counter;
  fs::path path;
};

// "20261210-101319" or "20261210-101319-4" between the stem's dash and the extension.
std::optional<Rotated> ParseRotated(const fs::path& file, std::string_view stem,
                                    std::string_view extension) {
  const std::string name = file.filename().string();
  std::string_view middle = name;
  if (!middle.starts_with(stem) || !middle.ends_with(extension)) return std::nullopt;
  middle.remove_prefix(stem.size());
  middle.remove_suffix(extension.size());
  // This refuses the log itself, which has nothing between stem and extension. It also refuses
  // names of other logs whose stem merely starts the same way and has no dash after it.
  if (!middle.starts_with('-') || middle.size() < kStampLength + 1) return std::nullopt;
  middle.remove_prefix(1);
  const std::string_view stamp = middle.substr(0, kStampLength);
  if (!AllDigits(stamp.substr(0, 8)) || stamp[8] != '-' || !AllDigits(stamp.substr(9)))
    return std::nullopt;
  std::string_view counter = middle.substr(kStampLength);
  if (counter.empty()) return Rotated{std::string(stamp), 0, file};
  // At most nine digits may follow the dash, so std::stoul cannot overflow.
  if (!counter.starts_with('-') || !AllDigits(counter.substr(1)) || counter.size() > 10)
    return std::nullopt;
  return Rotated{std::string(stamp), std::stoul(std::string(counter.substr(1))), file};
}

}  // namespace

std::string RotatedPath(const std::string& logPath, WallTime begun, unsigned counter) {
  const fs::path path(logPath);
  const std::tm local = LocalTime(begun);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
  std::string name = path.stem().string() + stamp;
  // Appended part by part: GCC 12 at -O3 takes `"-" + std::string` for an overlapping copy.
  if (counter > 0) {
    name += '-';
    name += std::to_string(counter);
  }
  name += path.extension().string();
  return (path.parent_path() / name).string();
}

namespace {

// Oldest first.
std::vector<Rotated> FindRotated(const fs::path& logPath) {
  const std::string stem = logPath.stem().string();
  const std::string extension = logPath.extension().string();
  std::vector<Rotated> found;
  std::error_code error;
  const fs::path folder = logPath.has_parent_path() ? logPath.parent_path() : fs::path(".");
  // Stepped with error codes: a folder that fails to read ends the list, never the program.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (auto rotated = ParseRotated(it->path(), stem, extension))
      found.push_back(std::move(*rotated));
  }
  std::sort(found.begin(), found.end(), [](const Rotated& a, const Rotated& b) {
    // Stamps are fixed-width digits, so string order is time order. Within one second the counter
    // compares as a number, so -10 comes after -9.
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.counter < b.counter;
  });
  return found;
}

}  // namespace

unsigned NextCounter(const fs::path& logPath, WallTime begun) {
  const std::string name = fs::path(RotatedPath(logPath.string(), begun, 0)).filename().string();
  // These are the 15 stamp characters after the stem and its dash, the same part ParseRotated
  // reads from existing names.
  const std::string stamp = name.substr(logPath.stem().string().size() + 1, kStampLength);
  unsigned next = 0;
  for (const Rotated& rotated : FindRotated(logPath))
    if (rotated.stamp == stamp) next = std::max(next, static_cast<unsigned>(rotated.counter) + 1);
  return next;
}

std::vector<fs::path> RotatedFiles(const fs::path& logPath) {
  std::vector<Rotated> found = FindRotated(logPath);
  std::vector<fs::path> files;
  for (Rotated& rotated : found) files.push_back(std::move(rotated.path));
  return files;
}

void KeepNewest(const fs::path& logPath, uint32_t keep) {
  if (keep == 0) return;
  const std::vector<fs::path> files = RotatedFiles(logPath);
  if (files.size() <= keep) return;
  // The list is oldest first, so the first size minus keep entries go. With 5 files and keep 2,
  // the three oldest are removed, each with its index, and any removal failure is ignored.
  for (size_t i = 0; i < files.size() - keep; ++i) {
    std::error_code ignored;
    fs::remove(files[i], ignored);
    fs::remove(files[i].string() + std::string(kTimeIndexSuffix), ignored);
  }
}

bool SameLocalDay(WallTime a, WallTime b) {
  const std::tm first = LocalTime(a);
  const std::tm second = LocalTime(b);
  // Both year and day of year must match, so the same date in different years counts as different.
  return first.tm_year == second.tm_year && first.tm_yday == second.tm_yday;
}

}  // namespace log_rotation
