// The main window's start: the machine's ports become tasks and rows, with their stored or
// default settings, and those that were logging resume by themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/other_program.h"
#include "tests/support/pty_pair.h"
#include "tests/ui/redirect_dlg_fixture.h"
#include "ui/redirect_dlg_rules.h"

namespace ui_testing {
namespace {

using namespace ui;

// Accessors for the rows and panel controls. DefaultFile gives the expected default log path under
// the test directory's documents subfolder, named as the port plus "port.txt"; ttyFAKE1 gives
// ttyFAKE1port.txt.
class StartUpTest : public RedirectDlgFixture {
 protected:
  QString Row(int row, int column) const { return dlg->m_lstPorts->GetItemText(row, column); }
  QString ListText(int id) const { return Item<QComboBox>(id)->currentText(); }
  QString LabelText(int id) const { return Item<QLabel>(id)->text(); }
  QString FieldText() const { return Item<QLineEdit>(IDC_LOGFILE)->text(); }
  std::string DefaultFile(const std::string& port) const {
    return (dir / "Documents/Corvessa" / (port + "port.txt")).string();
  }
};

// Two listed ports give two grey "[Stopped]" rows in listing order. Each task's m_nIndex equals
// its row and only task 0 is current. The log folder is created, yet no port is opened.
TEST_F(StartUpTest, FirstStartWithTwoPortsShowsThemIdleWithTheirDefaults) {
  ListPort("ttyFAKE0");
  ListPort("ttyFAKE1");
  OpenWindow();
  ASSERT_EQ(dlg->m_lstPorts->GetItemCount(), 2);
  for (int row : {0, 1}) {
    EXPECT_EQ(Row(row, 0), QString("ttyFAKE%1").arg(row));
    EXPECT_EQ(Row(row, 1), "[Stopped]");
    EXPECT_EQ(dlg->m_lstPorts->TextColourOf(row), kIdleGrey);
    EXPECT_EQ(Task(row).m_nIndex, row);
    EXPECT_EQ(Task(row).m_bCurrent, row == 0);
  }
  EXPECT_EQ(Task(1).m_strFile, DefaultFile("ttyFAKE1"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Documents/Corvessa"));
  // Task 0 is current, yet no row is selected; the list has the focus.
  EXPECT_EQ(dlg->m_nCurrent, 0);
  EXPECT_TRUE(dlg->m_lstPorts->selectedItems().isEmpty());
  EXPECT_TRUE(dlg->m_lstPorts->hasFocus());

  // The panel shows task 0's default path and the default line settings: 9600, 8, None, 1 and
  // Hardware.
  EXPECT_EQ(FieldText().toStdString(), DefaultFile("ttyFAKE0"));
  EXPECT_EQ(LabelText(IDC_STATUS), "Ready to start");
  EXPECT_EQ(LabelText(IDC_RECEIVED), "0 bytes");
  EXPECT_EQ(LabelText(IDC_FILEBYTES), "0 bytes");
  EXPECT_EQ(Item<QPushButton>(IDC_STARTSTOP)->text(), "Start logging");
  EXPECT_TRUE(Item<QPushButton>(IDC_STARTSTOP)->isEnabled());
  EXPECT_EQ(ListText(IDC_BAUDRATE), "9600");
  EXPECT_EQ(ListText(IDC_DATABITS), "8");
  EXPECT_EQ(ListText(IDC_PARITY), "None");
  EXPECT_EQ(ListText(IDC_STOPBITS), "1");
  EXPECT_EQ(ListText(IDC_FLOWCTRL), "Hardware");
  EXPECT_EQ(opener.Opens(), 0);
}

// With no ports there are no rows or tasks, the field and status are empty, and Start is disabled.
// The lists are still filled (15 rates) at their defaults, and no log folder is created.
TEST_F(StartUpTest, WithoutPortsTheWindowIsEmptyButTheListsStartAtTheirDefaults) {
  OpenWindow();
  EXPECT_EQ(dlg->m_lstPorts->GetItemCount(), 0);
  EXPECT_TRUE(dlg->m_tasks.empty());
  EXPECT_EQ(FieldText(), "");
  EXPECT_EQ(LabelText(IDC_STATUS), "");
  EXPECT_FALSE(Item<QPushButton>(IDC_STARTSTOP)->isEnabled());
  EXPECT_EQ(Item<QComboBox>(IDC_BAUDRATE)->count(), 15);
  EXPECT_EQ(ListText(IDC_BAUDRATE), "9600");
  EXPECT_EQ(ListText(IDC_FLOWCTRL), "Hardware");
  EXPECT_FALSE(std::filesystem::exists(dir / "Documents/Corvessa"));
}

TEST_F(StartUpTest, WithoutADocumentsFolderTheLogFilesGoToTheHomeFolder) {
  ListPort("ttyFAKE0");
  // Without the documents location the default path falls back to the home folder with the same
  // file name, and nothing is created under the test directory.
  documents.reset();
  OpenWindow();
  EXPECT_EQ(QString::fromStdString(Task(0).m_strFile), QDir::homePath() + "/ttyFAKE0port.txt");
  EXPECT_FALSE(std::filesystem::exists(dir / "Documents/Corvessa"));
}

// A stored-path case: whether a record is stored, the path in it, and whether the default path is
// expected instead.
struct StoredFileCase {
  const char* name;
  bool stored;
  std::string file;  // empty with `stored`: an empty path was stored
  bool isDefault;
};

class StoredFileTest : public StartUpTest, public testing::WithParamInterface<StoredFileCase> {};

// A stored path is used as is. An empty stored path gives the same default as no record at all, in
// the task and in the field.
TEST_P(StoredFileTest, AStoredPathWinsAndAnEmptyOneGivesTheDefault) {
  ListPort("ttyFAKE0");
  if (GetParam().stored) Store({.port = "ttyFAKE0", .file = GetParam().file});
  OpenWindow();
  const std::string expected = GetParam().isDefault ? DefaultFile("ttyFAKE0") : GetParam().file;
  EXPECT_EQ(Task(0).m_strFile, expected);
  EXPECT_EQ(FieldText().toStdString(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredFileTest,
    testing::Values(StoredFileCase{"NothingStored", false, "", true},
                    StoredFileCase{"EmptyPathStored", true, "", true},
                    StoredFileCase{"PathStored", true, "/var/log/serial/modem.txt", false}),
    [](const testing::TestParamInfo<StoredFileCase>& c) { return std::string(c.param.name); });

// From the start the lists show task 0's own choices, never settings its port does not use.
TEST_F(StartUpTest, TheListsShowTaskZerosOwnChoicesFromTheStart) {
  // Task 0's stored choices are 115200, 7 data bits (stored 2), Even (2), two stop bits and
  // Xon\Xoff (1), and it is marked logging, so its port opens at start. The rate list keeps 15
  // entries: showing a stored rate adds none.
  ListPort("ttyFAKE0");
  ListPort("ttyFAKE1");
  Store({.port = "ttyFAKE0", .baudRate = 115200, .dataBits = 2, .parity = 2, .stopBits = 2,
         .flowCtrl = 1, .logging = true});
  OpenWindow();
  ASSERT_TRUE(Task(0).IsOpen());
  EXPECT_EQ(ListText(IDC_BAUDRATE), "115200");
  EXPECT_EQ(ListText(IDC_DATABITS), "7");
  EXPECT_EQ(ListText(IDC_PARITY), "Even");
  EXPECT_EQ(ListText(IDC_STOPBITS), "2");
  EXPECT_EQ(ListText(IDC_FLOWCTRL), "Xon\\Xoff");
  EXPECT_EQ(Item<QComboBox>(IDC_BAUDRATE)->count(), 15);
}

// An adapter plugged in after the start gets a row at the end, with a task as at the start;
// a row whose device went away stays.
TEST_F(StartUpTest, APortThatAppearsLaterIsAddedAtTheEndAndResumes) {
  // Only ttyPTY1 exists at start. ttyPTY0 is stored as logging and linked afterwards, and
  // WaitUntil gives the window time to notice the new port.
  testing_support::PtyPair first, later;
  LinkPort("ttyPTY1", first.devicePath());
  OpenWindow();
  ASSERT_EQ(dlg->m_lstPorts->GetItemCount(), 1);
  Store({.port = "ttyPTY0", .file = (dir / "later.txt").string(), .logging = true});
  LinkPort("ttyPTY0", later.devicePath());  // sorts first, yet comes last
  ASSERT_TRUE(WaitUntil([&] { return dlg->m_lstPorts->GetItemCount() == 2; }));
  EXPECT_EQ(Row(0, 0), "ttyPTY1");
  EXPECT_EQ(Row(1, 0), "ttyPTY0");
  // The late port gets the next index, is not current and resumes at once. Data sent into its pty
  // arrives in later.txt.
  EXPECT_EQ(Row(1, 1), "[Started]");
  EXPECT_EQ(Task(1).m_nIndex, 1);
  EXPECT_FALSE(Task(1).m_bCurrent);
  later.Send("plugged in later");
  EXPECT_TRUE(WaitUntil([&] { return FileContents(dir / "later.txt") == "plugged in later"; }));

  // ttyPTY1's node and its tty entry are removed, then ttyPTY2 is added. The count reaching 3 with
  // ttyPTY1 still in row 0 shows that the vanished port's row was kept.
  std::filesystem::remove(dir / "dev/ttyPTY1");
  std::filesystem::remove_all(dir / "sys/class/tty/ttyPTY1");
  testing_support::PtyPair third;
  LinkPort("ttyPTY2", third.devicePath());
  ASSERT_TRUE(WaitUntil([&] { return dlg->m_lstPorts->GetItemCount() == 3; }));
  EXPECT_EQ(Row(0, 0), "ttyPTY1");
  EXPECT_EQ(Row(2, 0), "ttyPTY2");
}

// udev makes a node before it gives it its group: a resume refused at first is tried again
// when the node changes.
TEST_F(StartUpTest, AResumeThatFailedIsTriedAgainWhenItsNodeChanges) {
  testing_support::PtyPair pty;
  // The link first points at an ordinary empty file that cannot be opened as the port, so the
  // resume ends in "[Error]". Relinking the node to the pty is the change that triggers the retry.
  std::ofstream(dir / "not-yet") << "";
  LinkPort("ttyPTY0", (dir / "not-yet").string());
  Store({.port = "ttyPTY0", .file = (dir / "log.txt").string(), .logging = true});
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 1) == "[Error]"; }));
  std::filesystem::remove(dir / "dev/ttyPTY0");
  std::filesystem::create_symlink(pty.devicePath(), dir / "dev/ttyPTY0");
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 1) == "[Started]"; }));
  pty.Send("at last");
  EXPECT_TRUE(WaitUntil([&] { return FileContents(dir / "log.txt") == "at last"; }));
}

// As the logger does: a port marked logging that another program holds (a modem manager
// probing a new adapter at boot) is tried again every few seconds, with no node changing.
TEST_F(StartUpTest, AResumeAnotherProgramRefusedIsTriedAgainAfterAWhile) {
  testing_support::PtyPair pty;
  LinkPort("ttyPTY0", pty.devicePath());
  Store({.port = "ttyPTY0", .file = (dir / "log.txt").string(), .logging = true});
  // Another program holds the pty's device during the start, and the status names it as the user.
  // After its release no node changes, so only the timed retry can open the port. The wait allows
  // the retry interval plus three seconds.
  auto other = std::make_unique<testing_support::OtherProgram>(pty.devicePath());
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 1) == "[Error]"; }));
  EXPECT_TRUE(LabelText(IDC_STATUS).startsWith("Unable open port: in use by"));
  other.reset();
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 1) == "[Started]"; },
                        PortTasks::kRetryInterval + std::chrono::seconds(3)));
  pty.Send("after all");
  EXPECT_TRUE(WaitUntil([&] { return FileContents(dir / "log.txt") == "after all"; }));
}

TEST_F(StartUpTest, APortThatWasLoggingResumesAndLogsWithoutAnyAction) {
  testing_support::PtyPair pty;
  LinkPort("ttyPTY0", pty.devicePath());
  // ttyPTY1 points at a missing device but was not logging, so it stays "[Stopped]" with no error.
  LinkPort("ttyPTY1", (dir / "no-such-device").string());
  const std::filesystem::path log = dir / "resumed.txt";
  Store({.port = "ttyPTY0", .file = log.string(), .logging = true});
  OpenWindow();
  EXPECT_EQ(Row(0, 1), "[Started]");
  EXPECT_EQ(Row(1, 1), "[Stopped]");
  EXPECT_EQ(dlg->m_lstPorts->TextColourOf(0), std::nullopt);
  EXPECT_EQ(Item<QPushButton>(IDC_STARTSTOP)->text(), "Stop logging");
  EXPECT_FALSE(Item<QLineEdit>(IDC_LOGFILE)->isEnabled());
  // The bytes, including 0x01, 0xff, CR and LF, reach the file unchanged. The counter reaches 12:
  // eight for "resumed " plus four.
  pty.Send("resumed \x01\xff\r\n");
  EXPECT_TRUE(WaitUntil([&] { return FileContents(log) == "resumed \x01\xff\r\n"; }));
  EXPECT_TRUE(WaitUntil([&] { return LabelText(IDC_RECEIVED) == "12 bytes"; }));
  EXPECT_EQ(LabelText(IDC_STATUS), "Logging started");
}

enum class Unavailable { NoDevice, HeldByAnotherProgram };

class FailedResumeTest : public StartUpTest, public testing::WithParamInterface<Unavailable> {};

TEST_P(FailedResumeTest, ShowsStoppedThenErrorAndStillCountsAsLogging) {
  testing_support::PtyPair pty;
  const bool held = GetParam() == Unavailable::HeldByAnotherProgram;
  LinkPort("ttyPTY0", held ? pty.devicePath() : (dir / "no-such-device").string());
  // HeldDevice opens the device inside this process, so the resume finds it busy.
  std::optional<HeldDevice> other;
  if (held) {
    other.emplace(pty.devicePath());
    ASSERT_TRUE(other->held());
  }
  Store(
      {.port = "ttyPTY0", .file = (dir / "log.txt").string(), .baudRate = 19200, .logging = true});
  // The window is made before it is shown so the row can be read in between: it is "[Stopped]"
  // until showing starts the resume, which then ends in "[Error]".
  MakeWindow();
  EXPECT_EQ(Row(0, 1), "[Stopped]");
  ShowWindow();
  EXPECT_TRUE(WaitUntil([&] { return Row(0, 1) == "[Error]"; }));
  // Held by this very process, so no other program can be named.
  EXPECT_EQ(LabelText(IDC_STATUS), held ? "Unable open port: Device or resource busy"
                                        : "Unable open port: no such device");
  // A failed resume still counts as logging, so the row is not grey and the button reads Stop.
  EXPECT_TRUE(Task(0).m_bLogging);
  EXPECT_EQ(dlg->m_lstPorts->TextColourOf(0), std::nullopt);
  EXPECT_EQ(Item<QPushButton>(IDC_STARTSTOP)->text(), "Stop logging");

  // answerYes answers the close question and questions counts how often one is asked. Closing asks
  // once and saves logging 1 with the task's rate of 19200.
  answerYes = true;
  dlg->close();
  EXPECT_EQ(questions, 1);
  const auto saved = store.Load("ttyPTY0");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("logging"), StoredValue(uint32_t{1}));
  EXPECT_EQ(saved->at("baudrate"), StoredValue(uint32_t{19200}));
}

INSTANTIATE_TEST_SUITE_P(Ports, FailedResumeTest,
                         testing::Values(Unavailable::NoDevice, Unavailable::HeldByAnotherProgram),
                         [](const testing::TestParamInfo<Unavailable>& c) {
                           return c.param == Unavailable::NoDevice ? "NoDevice"
                                                                   : "HeldByAnotherProgram";
                         });

// Both columns take PortColumnWidth of the list's contents width, and the header is hidden. The
// ASSERT_GT first checks that the list has been laid out to a real width.
TEST_F(StartUpTest, BothColumnsTakeTheirShareOfTheListsClientWidth) {
  ListPort("ttyFAKE0");
  OpenWindow();
  const int clientWidth = dlg->m_lstPorts->contentsRect().width();
  ASSERT_GT(clientWidth, 100);
  EXPECT_EQ(dlg->m_lstPorts->columnWidth(0), PortColumnWidth(clientWidth));
  EXPECT_EQ(dlg->m_lstPorts->columnWidth(1), PortColumnWidth(clientWidth));
  EXPECT_TRUE(dlg->m_lstPorts->header()->isHidden());
}

}  // namespace
}  // namespace ui_testing
