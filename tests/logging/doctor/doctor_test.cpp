/*
 * Tests the doctor against a fake machine built in a temporary folder. FakeTree lays out sysfs,
 * /dev, /proc, udev data and rule folders for two well set-up ports, plus a user who does not own
 * the nodes but shares their group. Each DoctorCase plants one change, runs Examine on both ports,
 * and compares the findings, in number and in order, with matchers built only after the tree
 * exists. Separate tests cover an unknown port, the current user's groups, and a log folder on
 * read-only and nearly full tmpfs mounts made inside a child's private mount namespace.
 */
#include "logging/doctor/doctor.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "serial/port_holders.h"
#include "tests/support/run_in_child.h"
#include "tests/support/test_environment.h"

namespace doctor {

// Lets gtest print a finding as port, problem and fix when a match fails.
void PrintTo(const Finding& finding, std::ostream* out) {
  *out << "{" << finding.port << ": " << finding.problem << " / " << finding.fix << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Matcher;
using testing_support::ChildResult;
using testing_support::TempDir;

// Creates any missing parent folders first, so a plant can write a deep path in one call; an empty
// text makes an empty file.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Falls back to the numeric id when the group database has no entry, so the expected texts can
// still be built.
std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

// One id above this process's effective group, so it is never that group. The fake user holds it
// alongside the nodes' group, and the group cases leave the user with only this one.
const gid_t kOtherGroup = getegid() + 1;

// A machine of the test's own: an FTDI adapter on ttyUSB0 (188:0) and a built-in UART ttyS4
// (4:68), both well set up: nodes the user's group may use, autosuspend off, a 1 ms latency
// timer, no ModemManager, no brltty, nobody else on the ports, a writable log folder.
class FakeTree {
 public:
  // Every place points inside dir. The lock, proc, dev, udev data and local rules folders are
  // created up front, so even the unplanted tree has them.
  FakeTree() {
    places.machine = {{dir / "lock"}, dir / "proc", dir / "sys"};
    places.dev = dir / "dev";
    places.udevData = dir / "run/udev/data";
    places.packageRules = {dir / "usr/lib/udev/rules.d", dir / "lib/udev/rules.d"};
    places.localRules = dir / "etc/udev/rules.d";
    for (const fs::path& folder : {places.machine.lockFolders[0], places.machine.proc, places.dev,
                                   places.udevData, places.localRules})
      fs::create_directories(folder);
    // The adapter's USB device, with good values throughout: ids, power control "on" and a 1 ms
    // latency timer. The cases spoil these one at a time.
    const fs::path usb = Sys("devices/pci0000:00/usb1/1-1");
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "power/control", "on\n");
    Write(usb / "1-1:1.0/ttyUSB0/latency_timer", "1\n");
    AddTty("ttyUSB0", "188:0", usb / "1-1:1.0/ttyUSB0");
    AddTty("ttyS4", "4:68", Sys("devices/platform/serial8250/tty/ttyS4"));
    fs::create_directories(Sys("devices/platform/serial8250/tty/ttyS4"));
    // Someone other than the nodes' owner (this process), in their group.
    user = {geteuid() + 1, "alice", {kOtherGroup, getegid()}, {kOtherGroup, getegid()}};
  }

  // Paths are relative to the fake sysfs root.
  fs::path Sys(const std::string& path) const { return places.machine.sysfs / path; }
  // Wires a tty the way the doctor finds it. class/tty/NAME/dev holds the device number,
  // class/tty/NAME/device links to the device folder, and an empty /dev node gets mode 0660 and
  // the group that this process's new files take.
  void AddTty(const std::string& name, const std::string& number, const fs::path& device) {
    fs::create_directories(device);
    Write(Sys("class/tty/" + name + "/dev"), number + "\n");
    fs::create_directory_symlink(device, Sys("class/tty/" + name + "/device"));
    Write(places.dev / name, "");
    fs::permissions(places.dev / name, static_cast<fs::perms>(0660));
  }
  // Plants /proc/PID/comm with a trailing newline, in the form the kernel gives it.
  void Process(pid_t pid, const std::string& comm) {
    Write(places.machine.proc / std::to_string(pid) / "comm", comm + "\n");
  }

  // Both ports log under dir/logs. That folder is never created, yet the well set-up case still
  // expects no finding.
  std::vector<Finding> Examine(bool timesWanted = false) const {
    return doctor::Examine({{"ttyUSB0", timesWanted, (dir / "logs/ttyUSB0port.txt").string()},
                            {"ttyS4", timesWanted, (dir / "logs/ttyS4port.txt").string()}},
                           settings, user, places);
  }

  // Declared before places and settings, which are built from it, so it is constructed first.
  TempDir dir;
  DoctorPlaces places;
  User user;
  fs::path settings = dir / "config/settings.toml";
};

// The port must match exactly, while problem and fix only need to contain the given fragments; the
// expected texts are pieces of the doctor's sentences.
Matcher<Finding> Says(const std::string& port, const std::string& problem, const std::string& fix) {
  return AllOf(Field(&Finding::port, port), Field(&Finding::problem, HasSubstr(problem)),
               Field(&Finding::fix, HasSubstr(fix)));
}

// plant changes a tree that starts out well set up; timesWanted is passed to both ports.
struct DoctorCase {
  std::string description;
  std::function<void(FakeTree&)> plant;
  bool timesWanted;
  // Built once the tree is, since findings name its folders and the test's own group.
  std::function<std::vector<Matcher<Finding>>(const FakeTree&)> expected;
};

// Names each parameter by its description in gtest's output.
void PrintTo(const DoctorCase& doctorCase, std::ostream* out) { *out << doctorCase.description; }

class DoctorTest : public testing::TestWithParam<DoctorCase> {};

// ElementsAreArray requires the same count in the same order, so an extra or repeated finding
// fails the case.
TEST_P(DoctorTest, FindsWhatIsPlantedAndSaysWhatToDo) {
  FakeTree tree;
  GetParam().plant(tree);
  EXPECT_THAT(tree.Examine(GetParam().timesWanted),
              testing::ElementsAreArray(GetParam().expected(tree)));
}

// For cases whose plant is harmless or masked, where no finding is expected.
std::vector<Matcher<Finding>> Nothing(const FakeTree&) { return {}; }

// These three rule lines are what the doctor is expected to suggest; each is matched as part of a
// finding's fix.
const std::string kModemManagerRule =
    R"(ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001", ENV{ID_MM_DEVICE_IGNORE}="1")";
const std::string kAutosuspendRule = R"(ACTION=="add", SUBSYSTEM=="usb", ATTR{idVendor}=="0403", )"
                                     R"(ATTR{idProduct}=="6001", ATTR{power/control}="on")";
const std::string kLatencyRule =
    R"(ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1")";

INSTANTIATE_TEST_SUITE_P(
    Findings, DoctorTest,
    testing::Values(
        DoctorCase{"a well set-up machine", [](FakeTree&) {}, true, Nothing},
        DoctorCase{"in the node's group only from the next login",
                   [](FakeTree& tree) { tree.user.groupsNow = {kOtherGroup}; }, false,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     // groupsNow lacks the nodes' group while groupsAtLogin still holds it, so
                     // access comes only with the next login. The two ports are expected to get
                     // different fixes, as written below.
                     const std::string group = GroupName(getegid());
                     return {Says("ttyUSB0",
                                  "you (alice) may open /dev/ttyUSB0 as a member of group '" +
                                      group + "' only from the next login",
                                  "newgrp " + group),
                             Says("ttyS4", "only from the next login", "log out and in again")};
                   }},
        DoctorCase{
            "not in the node's group",
            [](FakeTree& tree) { tree.user.groupsNow = tree.user.groupsAtLogin = {kOtherGroup}; },
            false,
            [](const FakeTree&) -> std::vector<Matcher<Finding>> {
              // Both group lists now lack the nodes' group, so both ports get the fix of adding
              // the user to it.
              const std::string group = GroupName(getegid());
              return {Says("ttyUSB0",
                           "may not open /dev/ttyUSB0: it is for group '" + group + "' (mode 0660)",
                           "sudo usermod -aG " + group + " alice, then log out and in again"),
                      Says("ttyS4", "it is for group", "usermod")};
            }},
        DoctorCase{"a node only its owner may open",
                   [](FakeTree& tree) {
                     // Mode 0600 gives group members nothing, so the fix is a udev rule that sets
                     // both the group and the mode.
                     fs::permissions(tree.places.dev / "ttyS4", static_cast<fs::perms>(0600));
                   },
                   false,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     return {Says("ttyS4", "only its owner may (mode 0600)",
                                  R"(KERNEL=="ttyS4", GROUP="dialout", MODE="0660")")};
                   }},
        DoctorCase{"no node", [](FakeTree& tree) { fs::remove(tree.places.dev / "ttyS4"); }, false,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     // Only ttyS4 loses its node, and ttyUSB0 still yields nothing.
                     return {Says("ttyS4", "/dev/ttyS4 does not exist", "udevadm info")};
                   }},
        DoctorCase{
            "ModemManager runs and the adapter is not marked to be left alone",
            [](FakeTree& tree) {
              // Only a /proc comm is planted; the doctor must find the process by that name.
              tree.Process(4321, "ModemManager");
              // The adapter's udev record, named by c and the node's 188:0 number, carries no
              // ignore mark. Only ttyUSB0 is expected to get a finding.
              Write(tree.places.udevData / "c188:0", "E:ID_VENDOR_ID=0403\n");
            },
            false,
            [](const FakeTree&) -> std::vector<Matcher<Finding>> {
              // The built-in UART is none of ModemManager's business.
              return {Says(
                  "ttyUSB0",
                  "ModemManager runs and may send AT commands to this adapter (0403:6001)",
                  "/etc/udev/rules.d/70-corvessa.rules, then run `sudo udevadm control --reload` "
                  "and plug the adapter in again:\n  " +
                      kModemManagerRule)};
            }},
        DoctorCase{"ModemManager runs and the adapter is marked to be left alone",
                   [](FakeTree& tree) {
                     tree.Process(4321, "ModemManager");
                     // The same process runs, but the udev record carries the ignore mark, so no
                     // finding is expected.
                     Write(tree.places.udevData / "c188:0", "E:ID_MM_DEVICE_IGNORE=1\n");
                   },
                   false, Nothing},
        DoctorCase{"a process whose name only begins like ModemManager's",
                   [](FakeTree& tree) { tree.Process(4321, "ModemManagerX"); }, false, Nothing},
        DoctorCase{"brltty's rules installed (seen in /lib and /usr/lib alike)",
                   [](FakeTree& tree) {
                     // The same rules file in both package folders yields a single finding, and
                     // that finding names the copy in the first folder.
                     Write(tree.places.packageRules[0] / "85-brltty.rules", "ACTION...\n");
                     Write(tree.places.packageRules[1] / "85-brltty.rules", "ACTION...\n");
                   },
                   false,
                   [](const FakeTree& tree) -> std::vector<Matcher<Finding>> {
                     return {Says("",
                                  "brltty's udev rules (" +
                                      (tree.places.packageRules[0] / "85-brltty.rules").string() +
                                      ") claim USB-serial adapters",
                                  "`sudo apt remove brltty`; or mask the rules: `sudo ln -s "
                                  "/dev/null /etc/udev/rules.d/85-brltty.rules`")};
                   }},
        DoctorCase{"brltty's rules masked by a link to /dev/null",
                   [](FakeTree& tree) {
                     Write(tree.places.packageRules[0] / "85-brltty.rules", "ACTION...\n");
                     // A local rules file of the same name that links to /dev/null masks the
                     // package copy.
                     fs::create_symlink("/dev/null", tree.places.localRules / "85-brltty.rules");
                   },
                   false, Nothing},
        DoctorCase{"brltty's rules masked by an empty file",
                   [](FakeTree& tree) {
                     Write(tree.places.packageRules[1] / "85-brltty.rules", "ACTION...\n");
                     // An empty local file of the same name masks it as well.
                     Write(tree.places.localRules / "85-brltty.rules", "");
                   },
                   false, Nothing},
        DoctorCase{"USB autosuspend on the adapter",
                   [](FakeTree& tree) {
                     // Power control "auto" triggers the autosuspend finding; the expected fix is
                     // the rule that sets it to "on".
                     Write(tree.Sys("devices/pci0000:00/usb1/1-1/power/control"), "auto\n");
                   },
                   false,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     return {Says("ttyUSB0", "USB autosuspend is on for this adapter (0403:6001)",
                                  kAutosuspendRule)};
                   }},
        DoctorCase{"a 16 ms latency timer with the time index on",
                   [](FakeTree& tree) {
                     // With times wanted, a 16 ms timer is a finding on the adapter's port.
                     Write(tree.Sys("devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer"),
                           "16\n");
                   },
                   true,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     return {Says("ttyUSB0",
                                  "latency timer is 16 ms: its driver passes bytes on in batches "
                                  "up to 16 ms apart. Corvessa sets it to 1 ms itself while it "
                                  "logs this port with times, where the driver lets it",
                                  kLatencyRule)};
                   }},
        DoctorCase{"a 16 ms latency timer with the time index off",
                   [](FakeTree& tree) {
                     // Without times, the same timer yields no finding.
                     Write(tree.Sys("devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer"),
                           "16\n");
                   },
                   false, Nothing},
        DoctorCase{"another live program's lock file",
                   [](FakeTree& tree) {
                     // The lock file names this test's parent process, which is alive while the
                     // test runs. Its comm is planted in the fake /proc so the finding can name
                     // the program.
                     Write(tree.places.machine.lockFolders[0] / serial::LockFileName("ttyS4"),
                           std::to_string(getppid()) + "\n");
                     tree.Process(getppid(), "minicom");
                   },
                   false,
                   [](const FakeTree&) -> std::vector<Matcher<Finding>> {
                     return {Says("ttyS4",
                                  "in use by minicom (pid " + std::to_string(getppid()) + ")",
                                  "end that program")};
                   }},
        DoctorCase{"a lock file of a program that is gone",
                   [](FakeTree& tree) {
                     // A lock file naming a program the case treats as gone yields no finding.
                     Write(tree.places.machine.lockFolders[0] / serial::LockFileName("ttyS4"),
                           "2147483646\n");
                   },
                   false, Nothing},
        DoctorCase{"the log folder under a file",
                   [](FakeTree& tree) { Write(tree.dir / "logs", "a file, not a folder"); }, false,
                   [](const FakeTree& tree) -> std::vector<Matcher<Finding>> {
                     // A file at dir/logs stands where the log folder should be. Both ports log
                     // under it, yet exactly one finding with an empty port is expected.
                     return {Says("",
                                  "the log folder " + (tree.dir / "logs").string() +
                                      " cannot be written: " + (tree.dir / "logs").string() +
                                      " is no folder",
                                  "corvessa-logger enable PORT --file PATH")};
                   }},
        DoctorCase{
            "the settings folder under a file",
            [](FakeTree& tree) { Write(tree.dir / "config", "a file, not a folder"); }, false,
            [](const FakeTree& tree) -> std::vector<Matcher<Finding>> {
              // A file at dir/config blocks the folder of the settings file, and the fix points at
              // --config.
              return {Says("", "the settings file " + tree.settings.string() + " cannot be written",
                           "--config")};
            }}));

// A port missing from the fake sysfs gets only the not-found finding, even though its log path is
// empty and timesWanted is true.
TEST(DoctorTest, APortThatIsNotFoundIsSaidAndNothingElseIsCheckedOfIt) {
  FakeTree tree;
  const std::vector<Finding> findings =
      Examine({{"ttyUSB7", true, ""}}, tree.settings, tree.user, tree.places);
  EXPECT_THAT(findings,
              ElementsAre(Says("ttyUSB7", "no such port is found", "corvessa-logger list")));
}

// Uses the real process and the group database, not the fake tree.
TEST(DoctorTest, TheUsersGroupsAreThoseOfThisProcessAndOfTheGroupDatabase) {
  const User user = CurrentUser();
  EXPECT_EQ(user.uid, geteuid());
  EXPECT_THAT(user.groupsNow, testing::Contains(getegid()));
  EXPECT_FALSE(user.name.empty()) << "the test runs as a user the password database knows";
  EXPECT_FALSE(user.groupsAtLogin.empty());
}

// A log folder on a file system of its own, in a private mount namespace: read-only, then
// nearly full, then the folder as it was.
void ExpectFindingsOnTmpfs(const FakeTree& tree, const fs::path& folder) {
  // One port, with its log inside the folder the mounts cover.
  const std::vector<PortToCheck> port = {{"ttyS4", false, (folder / "ttyS4port.txt").string()}};
  const auto examine = [&] { return Examine(port, tree.settings, tree.user, tree.places); };
  // A read-only tmpfs over the folder makes the doctor's write check fail with the read-only error
  // text.
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64m"), 0)
      << std::strerror(errno);
  EXPECT_THAT(examine(), ElementsAre(Says("",
                                          "the log folder " + folder.string() +
                                              " cannot be written: Read-only file system",
                                          "--file")));
  // Unmounted before the next mount, so mounts never stack on the folder.
  ASSERT_EQ(umount(folder.c_str()), 0);
  // A writable 1 MiB tmpfs: writing works, but the free space is what the doctor reports.
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  EXPECT_THAT(examine(), ElementsAre(Says("",
                                          "the file system of the log folder " + folder.string() +
                                              " has only 1 MiB free",
                                          "make room")));
  // With the last mount gone, the folder is the plain one again and no finding remains.
  ASSERT_EQ(umount(folder.c_str()), 0);
  EXPECT_THAT(examine(), IsEmpty());
}

TEST(DoctorTest, ALogFolderOnAReadOnlyOrNearlyFullFileSystemIsSaid) {
  // The folders belong to this process, so they go when the test ends, mounted over or not.
  const FakeTree tree;
  // The mount point must exist before the child mounts on it.
  fs::create_directory(tree.dir / "disk");
  // The mounts are made in a child process so they stay out of the test runner's own mount
  // namespace.
  switch (testing_support::RunInChild([&] {
    // unshare gives the child its own mount namespace. Marking / as recursively private keeps the
    // tmpfs mounts from spreading back to the parent's namespace. If either step fails, which
    // needs root to succeed, the child returns false.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      std::fprintf(stderr, "no private mount namespace here (%s); needs root\n",
                   std::strerror(errno));
      return false;
    }
    ExpectFindingsOnTmpfs(tree, tree.dir / "disk");
    return true;
  })) {
    // kFailed refers to failures the child already printed; kCannotRun turns into a skip.
    case ChildResult::kPassed:
      break;
    case ChildResult::kFailed:
      FAIL() << "see the child's failures above";
    case ChildResult::kCannotRun:
      GTEST_SKIP() << "needs a private mount namespace with a tmpfs, so root";
  }
}

}  // namespace
}  // namespace doctor
