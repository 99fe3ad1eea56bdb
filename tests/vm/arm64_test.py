"""The arm64 guest (QEMU's virt board, cortex-a72): the cross-built corvessa-logger on the
PL011, ftdi_sio and cdc_acm drivers, and the core's test programs on arm64's weaker memory
ordering. CORVESSA_ARM64_BUILD names the cross build, CORVESSA_ARM64_GUEST the folder that
scripts/fetch-arm64-guest made.
"""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from guest import arm64  # noqa: E402
from real_drivers_test import DriverTests, GuestTestCase  # noqa: E402

BUILD = Path(os.environ.get("CORVESSA_ARM64_BUILD", "build/arm64"))
ARCH = arm64(os.environ.get("CORVESSA_ARM64_GUEST", "build/arm64-guest"))
CORE_TESTS = [BUILD / "tests" / name / f"{name}_tests" for name in ["serial", "logging", "service"]]


class Arm64Drivers(DriverTests, GuestTestCase):
    programs = [BUILD / "service/corvessa-logger"]
    guest_options = dict(arch=ARCH, uarts=("uart1",), **DriverTests.usb_options)


class Arm64CoreTests(GuestTestCase):
    programs = CORE_TESTS
    guest_options = dict(arch=ARCH)

    def test_the_core_tests_pass_on_arm64(self):
        for program in CORE_TESTS:
            with self.subTest(program=program.name):
                status, output = self.guest.run(f"cd /tmp && {program.name} --gtest_brief=1",
                                                seconds=900)
                self.assertEqual(status, 0, output[-6000:])
                print(output.strip().splitlines()[-1], file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
