/*
 * Keeps the time index beside a log: one tab-separated text line per run of bytes or event,
 * holding offset, length, a UTC time with microseconds and an optional event. Lines put before
 * Start wait in m_waiting. After Start, run lines gather in m_gathered and reach the file at 16
 * KiB, when the shared DiskFlusher calls back after 200 ms, or at once when an event arrives.
 * m_mutex guards this state against the threads that call in. Only the first failure is kept, for
 * TakeProblem, and no failure stops logging.
 */
#include "logging/logfile/time_index.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <ctime>

#include "logging/logfile/file_error.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

bool ParseNumber(std::string_view text, uint64_t& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// An event's text stays on its line and in its column.
std::string OneColumn(std::string_view text) {
  std::string column(text);
  for (char& c : column)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return column;
}

void AppendLine(std::string& lines, uint64_t offset, uint64_t length, WallClock::time_point time,
                std::string_view event = {}) {
  lines += std::to_string(offset);
  lines += '\t';
  lines += std::to_string(length);
  lines += '\t';
  lines += IndexTime(time);
  if (!event.empty()) {
    lines += '\t';
    lines += OneColumn(event);
  }
  lines += '\n';
}

// One write for this many bytes of lines, or for what gathered in this time, not one a block.
constexpr size_t kGatherBytes = 16 * 1024;
constexpr std::chrono::milliseconds kGatherTime{200};

}  // namespace

std::string IndexTime(WallClock::time_point time) {
  const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch()).count();
  // Floor division, so a time before 1970 still reads as a date with its fraction.
  int64_t seconds = sinceEpoch / 1'000'000;
  int64_t fraction = sinceEpoch % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[96];  // room for any int the compiler may imagine
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(fraction));
  return text;
}

std::optional<WallClock::time_point> ParseIndexTime(std::string_view text) {
  std::tm utc{};
  int consumed = 0;
  const std::string copy(text);
  // The copy is there because sscanf needs a terminated string, which a string_view need not be.
  // %n records how far the six fields reached.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6)
    return std::nullopt;
  std::string_view rest = text.substr(static_cast<size_t>(consumed));
  int64_t micros = 0;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      // Only six digits count and the rest are skipped; fewer digits are scaled up below, so ".5"
      // means 500000 microseconds.
      if (digits++ < 6) micros = micros * 10 + (rest.front() - '0');
      rest.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 6; ++digits) micros *= 10;
  }
  if (rest != "Z") return std::nullopt;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm reads the fields as UTC, which matches the Z that IndexTime writes.
  const std::time_t seconds = timegm(&utc);
  return WallClock::time_point(std::chrono::seconds(seconds) + microseconds(micros));
}

std::optional<IndexLine> ParseIndexLine(std::string_view line) {
  // Empty lines and lines starting with # carry no entry, so ReadIndexLines skips them.
  if (line.empty() || line.front() == '#') return std::nullopt;
  std::string_view columns[4];
  size_t count = 0;
  while (count < 4) {
    // After three tabs, the rest of the line becomes the fourth column, tabs and all.
    const size_t tab = count < 3 ? line.find('\t') : std::string_view::npos;
    columns[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  IndexLine parsed;
  if (count < 3 || !ParseNumber(columns[0], parsed.offset) ||
      !ParseNumber(columns[1], parsed.length))
    return std::nullopt;
  const auto time = ParseIndexTime(columns[2]);
  if (!time) return std::nullopt;
  parsed.time = *time;
  if (count == 4) parsed.event = columns[3];
  return parsed;
}

// Closing on destruction writes whatever has gathered and cancels any pending flusher request.
TimeIndex::~TimeIndex() { Close(); }

std::vector<IndexLine> ReadIndexLines(std::istream& index) {
  std::vector<IndexLine> lines;
  std::string line;
  while (std::getline(index, line))
    if (auto parsed = ParseIndexLine(line)) lines.push_back(std::move(*parsed));
  return lines;
}

bool TimeIndex::Open(const std::string& logPath, bool append) {
  std::lock_guard lock(m_mutex);
  // Each Open forgets the last run's waiting lines and its problem, so a new run can report a
  // problem again.
  m_started = false;
  m_waiting.clear();
  m_problem.reset();
  m_problemTold = false;
  const std::string path = logPath + std::string(kTimeIndexSuffix);
  if (!m_file.Open(path, append)) {
    Fail(IndexStepFailure{path + " cannot be opened", m_file.OpenFailure()});
    return false;
  }
  // A new or emptied file, or an empty appended one, gets the header before its first lines; an
  // appended file with content is taken to have one already.
  m_needsHeader = !append || m_file.Size() == 0;
  return true;
}

void TimeIndex::Start(uint64_t offset, WallClock::time_point time, std::string_view event) {
  std::lock_guard lock(m_mutex);
  if (!m_file.IsOpen()) return;
  // The emptying that an Open without appending deferred happens here, before the first line is
  // written.
  m_file.EmptyNow();
  std::string lines;
  AppendLine(lines, offset, 0, time, event);
  // The start line goes first, then the lines put before Start, in the order they came.
  lines += m_waiting;
  m_waiting.clear();
  m_started = true;
  Write(lines);
}

void TimeIndex::AddRuns(uint64_t offset, uint32_t length,
                        std::span<const serial::ReadArrivals::Run> runs) {
  if (length == 0 || runs.empty()) return;
  std::string lines;
  for (size_t i = 0; i < runs.size(); ++i) {
    // Each run lasts up to the next run's start, and the last one up to length: length 10 with
    // runs at 0 and 4 gives lines of 4 and 6 bytes.
    const uint32_t end = i + 1 < runs.size() ? runs[i + 1].start : length;
    AppendLine(lines, offset + runs[i].start, end - runs[i].start, runs[i].time);
  }
  Put(std::move(lines), false);
}

void TimeIndex::AddEvent(uint64_t offset, WallClock::time_point time, std::string_view event) {
  std::string line;
  AppendLine(line, offset, 0, time, event);
  // Events are written at once, together with whatever gathered before them.
  Put(std::move(line), true);
}

void TimeIndex::Put(std::string lines, bool now) {
  std::lock_guard lock(m_mutex);
  if (!m_file.IsOpen()) return;
  if (!m_started) {
    // Nothing is written before Start: the lines wait here, however many there are.
    m_waiting += lines;
    return;
  }
  const bool first = m_gathered.empty();
  m_gathered += lines;
  if (now || m_gathered.size() >= kGatherBytes) {
    WriteGathered();
  } else if (first) {
    // Only the line that starts a gathering asks the flusher, and only once; m_flushAsked lets
    // Close cancel that request.
    m_flushAsked = true;
    DiskFlusher::Shared().Due(*this, std::chrono::steady_clock::now() + kGatherTime);
  }
}

void TimeIndex::WriteGathered() {
  if (m_gathered.empty()) return;
  Write(m_gathered);
  m_gathered.clear();
}

// The lines go to the file, whose own flush the write asks for.
void TimeIndex::FlushToDisk(FlushBatch& /*batch*/) {
  std::lock_guard lock(m_mutex);
  if (m_file.IsOpen()) WriteGathered();
}

// The index is never needed to read the log: a line it cannot take is dropped, and logging
// goes on.
void TimeIndex::Write(std::string_view lines) {
  try {
    if (m_needsHeader) {
      m_file.Write(
          {reinterpret_cast<const uint8_t*>(kTimeIndexHeader.data()), kTimeIndexHeader.size()});
      m_needsHeader = false;
    }
    m_file.Write({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()});
  } catch (const FileError& error) {
    // The failed lines are dropped and the problem is kept. If the header was what failed,
    // m_needsHeader stays set, so the header is tried again before the next lines.
    Fail(error);
  }
  // A flush failure from the flusher's thread comes to light here, at the next write.
  if (std::optional<FileError> flush = m_file.TakeFlushFailure()) Fail(std::move(*flush));
}

void TimeIndex::Fail(TimeIndexProblem problem) {
  // Only the first problem is kept; later ones are dropped.
  if (!m_problem) m_problem = std::move(problem);
}

std::optional<TimeIndexProblem> TimeIndex::TakeProblem() {
  std::lock_guard lock(m_mutex);
  if (!m_problem || m_problemTold) return std::nullopt;
  // The problem is told once per Open, because m_problemTold stays set until the next Open.
  m_problemTold = true;
  return m_problem;
}

void TimeIndex::Rotate(const std::string& rotatedLog) {
  std::lock_guard lock(m_mutex);
  if (!m_file.IsOpen()) return;
  WriteGathered();  // the runs of the file that goes aside
  const std::string aside = rotatedLog + std::string(kTimeIndexSuffix);
  // Either the rename or the new file failed; the log's own rotation words it the same.
  if (const int error = m_file.MoveAsideAndRenew(aside))
    Fail(IndexStepFailure{"cannot be renamed to " + aside, {FailedOperation::kOpenFile, error}});
  else
    m_needsHeader = true;
}

void TimeIndex::FollowPath() {
  std::lock_guard lock(m_mutex);
  if (!m_file.IsOpen()) return;
  WriteGathered();
  try {
    // A replacement file at the path gets a header only when it is empty; one that already has
    // bytes is left as it is.
    if (m_file.FollowPath() && m_file.Size() == 0) m_needsHeader = true;
  } catch (const FileError& error) {
    Fail(error);
  }
}

void TimeIndex::Close() {
  bool asked;
  {
    std::lock_guard lock(m_mutex);
    asked = std::exchange(m_flushAsked, false);
  }
  // Without the lock: a flush under way needs it to end.
  if (asked) DiskFlusher::Shared().Cancel(*this);
  std::lock_guard lock(m_mutex);
  // Lines still gathered are written before the file closes, so none of them is lost.
  if (m_file.IsOpen()) WriteGathered();
  m_gathered.clear();
  m_file.Close();
  m_waiting.clear();
  m_started = false;
}
