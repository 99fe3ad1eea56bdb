/*
 * Prints the bytes of log files for `show`, each run headed by its time from the log's time index.
 * ShowLogs expands each named file into its rotated files and then the file itself. ShowOne walks
 * one file's index lines in order. One LogPrinter, shared across all files, writes either text or
 * hex rows. Bytes the index does not cover are printed with "-" as their time, but only when no
 * time filter is set.
 */
#include "service/show_command.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logging/logfile/log_rotation.h"
#include "logging/logfile/time_index.h"
#include "logging/task/failure_reason.h"
#include "logging/view/byte_text.h"
#include "service/logger_commands.h"

namespace service {

namespace fs = std::filesystem;

namespace {

// Bounds both the buffer and each read, so a long run never needs a buffer of its full length.
constexpr size_t kChunk = 64 * 1024;  // a run is read in pieces this big at most
constexpr std::string_view kNoTime = "-";

// Both bounds are inclusive, and a missing bound admits everything on that side; with neither set,
// Keeps is always true.
struct Filter {
  std::optional<WallClock::time_point> from, to;
  bool Keeps(WallClock::time_point time) const {
    return (!from || time >= *from) && (!to || time <= *to);
  }
  bool Any() const { return from || to; }
};

// Prints runs of one log, each with its time; text lines or hex rows.
class LogPrinter {
 public:
  LogPrinter(std::ostream& out, bool hex) : m_out(out), m_hex(hex) {}

  // clear() comes before seekg because an earlier read that reached end of file leaves failbit
  // set, and then every seek and read would fail. Reading stops early, without an error, when the
  // file holds fewer bytes than length.
  void Run(std::ifstream& log, uint64_t offset, uint64_t length, std::string_view time) {
    log.clear();
    log.seekg(static_cast<std::streamoff>(offset));
    std::string text;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(length, kChunk)));
    bool first = true;
    for (uint64_t done = 0; done < length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, kChunk));
      log.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(want));
      const size_t got = static_cast<size_t>(log.gcount());
      if (got == 0) break;  // the log is shorter than its index says
      text.clear();
      if (m_hex) {
        AppendRows(text, offset + done, {bytes.data(), got}, time);
      } else {
        // In text mode the time is written once, before the run's first chunk; in hex mode every
        // row carries it.
        if (first) (text += time) += "  ";
        byte_text::AppendText(text, {bytes.data(), got});
      }
      m_out << text;
      m_endsLine = !text.empty() && text.back() == '\n';
      first = false;
      done += got;
    }
    // Ends the run's line so the next run or event starts on its own line; hex rows always end
    // with a newline already.
    if (!m_hex && !m_endsLine) m_out << '\n';
    m_endsLine = true;
  }

  void Event(std::string_view time, std::string_view event) {
    m_out << time << "  -- " << event << '\n';
  }

 private:
  // Each row holds kHexRowBytes bytes, the last row fewer, and is labelled with its absolute file
  // offset, so hex output lines up with positions in the file.
  static void AppendRows(std::string& text, uint64_t offset, std::span<const uint8_t> bytes,
                         std::string_view time) {
    for (size_t row = 0; row < bytes.size(); row += byte_text::kHexRowBytes) {
      (text += time) += "  ";
      byte_text::AppendHexRow(
          text, offset + row,
          bytes.subspan(row, std::min(byte_text::kHexRowBytes, bytes.size() - row)));
      text += '\n';
    }
  }

  std::ostream& m_out;
  const bool m_hex;
  bool m_endsLine = true;
};

// Returns false only when the log itself cannot be opened or sized; a missing index is reported
// but still counts as read.
bool ShowOne(const fs::path& path, const Filter& filter, LogPrinter& printer, std::ostream& err) {
  std::ifstream log(path, std::ios::binary);
  const int openError = errno;
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  if (!log || error) {
    const int why = error ? error.value() : openError;
    err << "corvessa-logger: cannot read " << path.string() << ": "
        << FailureReason({FailedOperation::kReadFile, why}) << "\n";
    return false;
  }
  std::ifstream indexFile(path.string() + std::string(kTimeIndexSuffix));
  if (!indexFile) {
    err << "corvessa-logger: " << path.string()
        << " has no time index; its bytes are shown without times\n";
    // Without an index no byte has a time, so a time filter shows nothing of this file; without a
    // filter the whole file is printed with "-".
    if (!filter.Any()) printer.Run(log, 0, size, kNoTime);
    return true;
  }
  uint64_t shown = 0;  // bytes before this were shown (or left out by the filter)
  for (const IndexLine& line : ReadIndexLines(indexFile)) {
    const std::string time = IndexTime(line.time);
    // A run the filter drops still moves shown forward, so its bytes are not printed later as
    // untimed gap bytes.
    if (!filter.Keeps(line.time)) {
      shown = std::max(shown, line.offset + line.length);
      continue;
    }
    if (!line.event.empty()) {
      printer.Event(time, line.event);
      continue;
    }
    // Example: with runs at offset 0 length 100 and at offset 150 length 50, and no filter, bytes
    // 100 to 149 are printed with "-" before the second run.
    if (line.offset > shown && !filter.Any()) printer.Run(log, shown, line.offset - shown, kNoTime);
    printer.Run(log, line.offset, line.length, time);
    shown = std::max(shown, line.offset + line.length);
  }
  // Bytes the index does not reach yet (the run goes on, or ended without a word).
  if (shown < size && !filter.Any()) printer.Run(log, shown, size - shown, kNoTime);
  return true;
}

}  // namespace

// ShowOne is called before the && so that every file is shown even after one has failed; allRead
// only records whether any failed.
int ShowLogs(const Command& command, std::ostream& out, std::ostream& err) {
  const Filter filter{command.from, command.to};
  LogPrinter printer(out, command.hex);
  bool allRead = true;
  for (const std::string& file : command.files) {
    std::vector<fs::path> paths = log_rotation::RotatedFiles(file);
    std::error_code missing;
    // The named file follows its rotated files when it exists. It is also used when nothing was
    // found at all, so that a missing file is reported instead of silently skipped.
    if (fs::exists(file, missing) || paths.empty()) paths.emplace_back(file);
    for (const fs::path& path : paths) allRead = ShowOne(path, filter, printer, err) && allRead;
  }
  return allRead ? 0 : kExitFailure;
}

}  // namespace service
