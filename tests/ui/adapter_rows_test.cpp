// A row is its adapter's: it says which adapter it is beside the kernel name, and when the
// kernel gives the adapter another name the row takes it, where it is, and goes on logging.
#include <QLabel>
#include <filesystem>
#include <memory>

#include "tests/support/fake_sysfs.h"
#include "tests/support/pty_pair.h"
#include "tests/ui/redirect_dlg_fixture.h"

namespace {

using namespace ui_testing;

class AdapterRowsTest : public RedirectDlgFixture {
 protected:
  AdapterRowsTest() { adapter.serialNumber = "A50285BI"; }

  void Plug(const std::string& name) {
    line = std::make_unique<testing_support::PtyPair>();
    LinkPort(name, line->devicePath());
    sysfs.DescribeUsb(line->devicePath(), adapter, name);
  }

  void Unplug(const std::string& name) {
    line->CloseMaster();
    std::filesystem::remove(dir / "dev" / name);
    sysfs.Forget(name);
  }

  QString Row(int row, int column) const { return dlg->m_lstPorts->GetItemText(row, column); }
  QString Status() const { return Item<QLabel>(ui::IDC_STATUS)->text(); }
  QString Identity() const { return Item<QLabel>(ui::IDC_IDENTITY)->text(); }

  testing_support::FakeSysfs sysfs{dir / "sys"};
  testing_support::UsbAdapter adapter;
  std::unique_ptr<testing_support::PtyPair> line;
};

TEST_F(AdapterRowsTest, TheRowSaysWhichAdapterItIsAndFollowsItAcrossARename) {
  Plug("ttyUSB0");
  Store({.port = "ttyUSB0", .file = (dir / "a.log").string(), .logging = true});
  OpenWindow();
  ASSERT_EQ(dlg->m_lstPorts->GetItemCount(), 1);
  EXPECT_EQ(Row(0, 0), "ttyUSB0  (FTDI FT232R USB UART, serial A50285BI)");
  EXPECT_EQ(Row(0, 1), "[Started]");
  line->Send("before ");
  ASSERT_TRUE(WaitUntil([&] { return FileContents(dir / "a.log") == "before "; }));

  Unplug("ttyUSB0");
  ASSERT_TRUE(WaitUntil([&] { return Task(0).Status() == "Port lost, waiting for it to return"; }));
  Plug("ttyUSB1");
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 0) == "ttyUSB1  (FTDI FT232R USB UART, serial A50285BI)"; }));
  EXPECT_EQ(dlg->m_lstPorts->GetItemCount(), 1) << "the row moved with its adapter";
  EXPECT_EQ(Identity(), "FTDI FT232R USB UART, serial A50285BI");
  EXPECT_EQ(Task(0).m_strPort, "ttyUSB1");
  line->Send("after");
  EXPECT_TRUE(WaitUntil([&] { return FileContents(dir / "a.log") == "before after"; }));
  EXPECT_TRUE(WaitUntil([&] { return Status() == "Logging resumed on ttyUSB1"; }));
}

// The settings panel says which adapter the selected port is; of a port whose device the
// kernel tells nothing about (here a bare pseudo-terminal), it says nothing.
TEST_F(AdapterRowsTest, ThePanelShowsTheSelectedPortsIdentityAndNothingWhereItIsUnknown) {
  Plug("ttyUSB0");
  testing_support::PtyPair bare;
  LinkPort("ttyUSB1", bare.devicePath());
  OpenWindow();
  ASSERT_EQ(dlg->m_lstPorts->GetItemCount(), 2);
  EXPECT_TRUE(Item<QLabel>(ui::IDC_IDENTITY)->isVisible());
  EXPECT_EQ(Identity(), "FTDI FT232R USB UART, serial A50285BI");

  ClickRow(1);
  ASSERT_TRUE(WaitUntil([&] { return dlg->m_nCurrent == 1; }));
  EXPECT_EQ(Identity(), "");
  ClickRow(0);
  ASSERT_TRUE(WaitUntil([&] { return dlg->m_nCurrent == 0; }));
  EXPECT_EQ(Identity(), "FTDI FT232R USB UART, serial A50285BI");
}

}  // namespace
