// The log options of the current port, through the panel's Options... button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>

#include "tests/ui/redirect_dlg_fixture.h"
#include "ui/log_options_dialog.h"
#include "ui/port_check_dialog.h"

namespace ui_testing {
namespace {

using namespace ui;

class LogOptionsTest : public RedirectDlgFixture {
 protected:
  // Returns null if no visible LogOptionsDialog has appeared by the deadline, so every test
  // asserts on the result.
  LogOptionsDialog* OpenOptions() { return OpenBy<LogOptionsDialog>(IDC_OPTIONS); }
  static void Type(LogOptionsDialog* dialog, const char* name, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(name);
    // A failed ASSERT here only ends Type itself, and the calling test goes on.
    ASSERT_NE(field, nullptr) << name;
    field->setText(text);
  }
  // Clicks Ok the way a user would, so the dialog's own checks run rather than a direct accept.
  static void Ok(LogOptionsDialog* dialog) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  }
};

TEST_F(LogOptionsTest, TheDialogShowsTheTasksOptionsAndOkSavesWhatItHolds) {
  GiveTasks({{.port = "fake0", .file = (dir / "zero.txt").string()},
             {.port = "fake1", .file = (dir / "one.txt").string()}});
  // Set on the task after start-up and never stored, so a "5" in the dialog shows that it reads
  // the task's options.
  Task(0).m_options.rotateKeep = 5;
  LogOptionsDialog* dialog = OpenOptions();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Log options of fake0");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("rotatekeep")->text(), "5");
  EXPECT_FALSE(dialog->findChild<QCheckBox*>("timestamps")->isChecked());

  EXPECT_EQ(dialog->findChild<QLineEdit*>("silence")->text(), "off");

  dialog->findChild<QCheckBox*>("timestamps")->setChecked(true);
  Type(dialog, "rotatesize", "10M");
  Type(dialog, "silence", "10m");
  dialog->findChild<QCheckBox*>("reopen")->setChecked(true);
  Ok(dialog);
  // The dialog counts as closed once the window has no LogOptionsDialog child left.
  ASSERT_TRUE(WaitUntil([&] { return dlg->findChild<LogOptionsDialog*>() == nullptr; }));

  // "10M" gives 10 << 20 = 10485760 bytes and "10m" gives 600 seconds; rotateKeep keeps the 5 set
  // before, because that field was not touched.
  const LogOptions wanted{.timestamps = 1, .rotateSize = 10u << 20, .rotateKeep = 5,
                          .silence = 600, .reopenOnSilence = 1};
  EXPECT_EQ(Task(0).m_options, wanted);
  // Only the current port, task 0, changes; task 1 keeps the default options.
  EXPECT_EQ(Task(1).m_options, LogOptions{});
  // The new values reach the store as soon as Ok is pressed, without waiting for a quit.
  EXPECT_EQ(store.Load("fake0")->at("rotatesize"), StoredValue(10u << 20));
  EXPECT_EQ(store.Load("fake0")->at("timestamps"), StoredValue(1u));
  EXPECT_EQ(store.Load("fake0")->at("silence"), StoredValue(600u));
  EXPECT_EQ(store.Load("fake0")->at("reopen"), StoredValue(1u));
}

TEST_F(LogOptionsTest, ASilenceThatIsNoTimeKeepsTheDialogOpenAndSaysWhy) {
  GiveTasks({{.port = "fake0", .file = (dir / "zero.txt").string()}});
  Task(0).m_options.silence = 90;
  LogOptionsDialog* dialog = OpenOptions();
  ASSERT_NE(dialog, nullptr);
  // A silence of 90 seconds is shown with the unit written out as "90s".
  EXPECT_EQ(dialog->findChild<QLineEdit*>("silence")->text(), "90s");
  // With a space between number and unit the text is rejected, and the problem label lists the
  // forms that are accepted.
  Type(dialog, "silence", "10 min");
  Ok(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->findChild<QLabel*>("problem")->text().contains("90s, 10m or 2h"));
  dialog->reject();
  // Rejecting after a failed Ok leaves the task's silence as it was.
  EXPECT_EQ(Task(0).m_options.silence, 90u);
}

TEST_F(LogOptionsTest, ACountThatIsNoNumberKeepsTheDialogOpenAndSaysWhy) {
  GiveTasks({{.port = "fake0", .file = (dir / "zero.txt").string()}});
  LogOptionsDialog* dialog = OpenOptions();
  ASSERT_NE(dialog, nullptr);
  Type(dialog, "rotatekeep", "many");
  Ok(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->findChild<QLabel*>("problem")->isVisible());
  EXPECT_TRUE(dialog->findChild<QLabel*>("problem")->text().startsWith("Keep this many"));
  dialog->reject();
  // Because the invalid count was never applied, every option stays at its default.
  EXPECT_EQ(Task(0).m_options, LogOptions{});
}

TEST_F(LogOptionsTest, CheckThisPortShowsTheCoresFindingsForTheCurrentPort) {
  GiveTasks({{.port = "fake0", .file = (dir / "zero.txt").string()},
             {.port = "fake1", .file = (dir / "one.txt").string()}});
  // Environment lists dir/udev-rules as the package rules folder, so this planted file gives a
  // finding about the whole machine.
  std::filesystem::create_directories(dir / "udev-rules");
  std::ofstream(dir / "udev-rules/85-brltty.rules") << "ACTION...\n";
  LogOptionsDialog* options = OpenOptions();
  ASSERT_NE(options, nullptr);
  QTest::mouseClick(options->findChild<QPushButton*>("checkPort"), Qt::LeftButton);
  PortCheckDialog* check = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    check = options->findChild<PortCheckDialog*>();
    return check != nullptr && check->isVisible();
  }));
  EXPECT_EQ(check->windowTitle(), "Check of fake0");
  const QString text = check->findChild<QPlainTextEdit*>("findings")->toPlainText();
  // Only the current port, and the machine as a whole; the same words as the logger's.
  EXPECT_TRUE(text.startsWith(
      "brltty's udev rules (" +
      QString::fromStdString((dir / "udev-rules/85-brltty.rules").string()) + ") claim"))
      << text.toStdString();
  // fake0 has no node in the test's dev folder, so the check reports that its /dev path does not
  // exist.
  EXPECT_TRUE(text.contains("\nfake0: /dev/fake0 does not exist\n  udev makes it"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("fake1")) << text.toStdString();
  check->reject();
  options->reject();
}

TEST_F(LogOptionsTest, TheButtonIsOffWhileThePortLogs) {
  GiveTasks({{.port = "fake0", .file = (dir / "zero.txt").string()}});
  QTest::mouseClick(Item<QPushButton>(IDC_STARTSTOP), Qt::LeftButton);
  // Opening happens asynchronously after the click, so the test waits for it before checking the
  // button.
  ASSERT_TRUE(WaitUntil([&] { return Task(0).IsOpen(); }));
  EXPECT_FALSE(Item<QPushButton>(IDC_OPTIONS)->isEnabled());
  QTest::mouseClick(Item<QPushButton>(IDC_STARTSTOP), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !Task(0).IsOpen(); }));
  EXPECT_TRUE(Item<QPushButton>(IDC_OPTIONS)->isEnabled());
}

}  // namespace
}  // namespace ui_testing
