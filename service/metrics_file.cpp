/*
 * Renders the logger's ports in the text exposition format and writes that text over a file.
 * MetricsText drives one Writer, which only appends to a string: first the start time, then each
 * entry of kPortSeries with one sample per port, then the state series and the line-error series,
 * which give several labelled samples per port. The labels come from PortLabel, escaped by
 * Escaped. ReplaceFile is separate from the text: it writes any string to a temporary file beside
 * the target and renames it over the target.
 */
#include "service/metrics_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace service {

namespace {

// Order in which each port's state samples are written; each of the five values appears once, so
// every port gets exactly one sample set to 1.
constexpr PortState kStates[] = {PortState::kLogging, PortState::kWaiting, PortState::kSilent,
                                 PortState::kError, PortState::kStopped};

// A label value as the text format wants it: backslash, quote and newline escaped.
std::string Escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

struct Series {
  std::string_view name;
  std::string_view type;
  std::string_view help;
};

// Accumulates the whole text in memory; nothing reaches a file until ReplaceFile is given the
// result of Take.
class Writer {
 public:
  void Begin(const Series& series) {
    m_text += "# HELP " + std::string(series.name) + " " + std::string(series.help) + "\n";
    m_text += "# TYPE " + std::string(series.name) + " " + std::string(series.type) + "\n";
  }
  // An empty label string writes the bare name with no braces, as the start time sample does.
  void Sample(std::string_view name, const std::string& labels, std::string value) {
    m_text += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
  }
  // Moves the text out, so it is meant to be called once, after the last sample.
  std::string Take() { return std::move(m_text); }

 private:
  std::string m_text;
};

// The identity label is added only when known, so a port without one has just its port label.
std::string PortLabel(const PortSample& port) {
  std::string labels = "port=\"" + Escaped(port.port) + "\"";
  if (!port.identity.empty()) labels += ",identity=\"" + Escaped(port.identity) + "\"";
  return labels;
}

using Counter = std::function<uint64_t(const PortSample&)>;

struct PortSeries {
  Series series;
  Counter value;
};

// Each entry gives one series: its header is written once, then the lambda is called once for each
// port. The logging gauge is 1 for kSilent as well as kLogging, since a silent port is still open
// and logging.
const PortSeries kPortSeries[] = {
    {{"corvessa_port_logging", "gauge", "1 while the port logs, else 0."},
     [](const PortSample& p) -> uint64_t { return p.state == PortState::kLogging ||
                                                  p.state == PortState::kSilent; }},
    {{"corvessa_port_received_bytes_total", "counter", "Bytes received from the port."},
     [](const PortSample& p) { return p.receivedBytes; }},
    {{"corvessa_port_written_bytes_total", "counter", "Bytes written to the port's log."},
     [](const PortSample& p) { return p.writtenBytes; }},
    {{"corvessa_port_last_byte_timestamp_seconds", "gauge",
      "Unix time of the last byte received; 0 before the first."},
     [](const PortSample& p) { return static_cast<uint64_t>(p.lastByteTime); }},
    {{"corvessa_port_reconnects_total", "counter",
      "Times the port's device came back, or was reopened after a silence."},
     [](const PortSample& p) { return p.reconnects; }},
    {{"corvessa_port_file_errors_total", "counter", "Errors writing the port's log."},
     [](const PortSample& p) { return p.fileErrors; }},
    {{"corvessa_port_silence_alarms_total", "counter",
      "Times the port had no data for its silence option's time."},
     [](const PortSample& p) { return p.silenceAlarms; }},
};

// A pointer to one counter field of LineErrorCounts, so a single loop can read all five kinds by
// name.
struct LineErrorKind {
  std::string_view kind;
  uint32_t serial::LineErrorCounts::*count;
};
constexpr LineErrorKind kLineErrorKinds[] = {
    {"overrun", &serial::LineErrorCounts::overrun},
    {"buffer_overrun", &serial::LineErrorCounts::bufferOverrun},
    {"framing", &serial::LineErrorCounts::frame},
    {"parity", &serial::LineErrorCounts::parity},
    {"break", &serial::LineErrorCounts::breaks},
};

}  // namespace

// kStopped, and any value outside the enum, fall through to "stopped".
std::string_view StateName(PortState state) {
  switch (state) {
    case PortState::kLogging:
      return "logging";
    case PortState::kWaiting:
      return "waiting";
    case PortState::kSilent:
      return "silent";
    case PortState::kError:
      return "error";
    case PortState::kStopped:
      break;
  }
  return "stopped";
}

// An empty ports vector still gives every HELP and TYPE header, with only the start time sample
// under them.
std::string MetricsText(const std::vector<PortSample>& ports, int64_t startTime) {
  Writer out;
  out.Begin({"corvessa_start_time_seconds", "gauge", "Unix time the logger started."});
  out.Sample("corvessa_start_time_seconds", "", std::to_string(startTime));
  for (const PortSeries& series : kPortSeries) {
    out.Begin(series.series);
    for (const PortSample& port : ports)
      out.Sample(series.series.name, PortLabel(port), std::to_string(series.value(port)));
  }
  out.Begin({"corvessa_port_state", "gauge",
             "1 for the port's state: logging, waiting (for its device), silent, error, "
             "stopped."});
  // Five samples per port, one for each entry of kStates. Example: a waiting port gives
  // state="waiting" 1 and 0 for the other four.
  for (const PortSample& port : ports)
    for (const PortState state : kStates)
      out.Sample("corvessa_port_state",
                 PortLabel(port) + ",state=\"" + std::string(StateName(state)) + "\"",
                 state == port.state ? "1" : "0");
  out.Begin({"corvessa_port_line_errors_total", "counter",
             "Line errors the driver counted, by kind."});
  // Five samples per port, one per entry of kLineErrorKinds, each read through that entry's member
  // pointer.
  for (const PortSample& port : ports)
    for (const LineErrorKind& kind : kLineErrorKinds)
      out.Sample("corvessa_port_line_errors_total",
                 PortLabel(port) + ",kind=\"" + std::string(kind.kind) + "\"",
                 std::to_string(port.lineErrors.*kind.count));
  return out.Take();
}

std::string ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  // The pid in the temporary name keeps two processes that replace the same path from writing into
  // one temporary file.
  const std::string temporary = path.string() + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return temporary + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal before it wrote anything is simply retried.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const std::string why = temporary + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return why;
    }
    // A short write only advances the offset; the loop goes on until every byte is out.
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
  // The temporary file is in the same folder as path, so rename replaces path in one step, and a
  // reader sees either the old file or the new one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = path.string() + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return why;
  }
  // An empty string means success; every failure returns text that names the file involved.
  return {};
}

}  // namespace service
