"""corvessa-logger on the kernel's own serial drivers, in a virtual machine (see guest.py).

Run alone: ctest --test-dir build/main -L vm, or from the top folder
    CORVESSA_LOGGER=build/main/service/corvessa-logger python3 -m unittest -v tests/vm/real_drivers_test.py
"""
import hashlib
import os
import statistics
import sys
import threading
import time
import unittest
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from guest import FLAKY_DISK, Guest, test_pattern  # noqa: E402

LOGGER = os.environ.get("CORVESSA_LOGGER", "build/main/service/corvessa-logger")
PATTERN = test_pattern(128 * 1024)  # the same bytes as the guest's /etc/test-pattern
OTHER = PATTERN[::-1]  # another adapter's stream: any byte of it in the wrong file shows


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class LoggerInGuest:
    """One `corvessa-logger run` in the guest, with its own settings file and status lines."""

    def __init__(self, guest, tag, config=None):
        self.guest = guest
        self.tag = tag
        self.config = config or f"/tmp/{tag}.toml"
        self.pid = None
        # A test run again in the same guest must not meet the lines and settings of its last
        # run: a wait would take an old "Logging started" for the new one.
        self.guest.check(f"rm -f /tmp/{tag}.err" + ("" if config else f" {self.config}"))

    def enable(self, port, *options):
        self.guest.check(f"corvessa-logger --config {self.config} enable {port} --flow none "
                         + " ".join(options))

    def start(self, *run_options):
        t = f"/tmp/{self.tag}"
        self.guest.check(f"rm -f {t}.pid {t}.status; setsid sh -c 'corvessa-logger --config"
                         f" {self.config} run {' '.join(run_options)} 2>>{t}.err &"
                         f" echo $! >{t}.pid; wait $!;"
                         f" echo $? >{t}.status' >/dev/null 2>&1 &")
        if not self.guest.wait_until(f"[ -s {t}.pid ]", 10):
            raise AssertionError("the logger did not start")
        self.pid = int(self.guest.check(f"cat {t}.pid"))

    def lines(self):
        return self.guest.check(f"cat /tmp/{self.tag}.err 2>/dev/null || true")

    def wait_for_line(self, text, seconds=30, times=1):
        """Waits until the logger has said TEXT (a fixed string) in TIMES status lines."""
        quoted = text.replace("'", "'\\''")
        if not self.guest.wait_until(
                f"[ $(grep -cF '{quoted}' /tmp/{self.tag}.err) -ge {times} ]", seconds):
            raise AssertionError(f"the logger never said {text!r} {times} times; it said:\n"
                                 f"{self.lines()}")

    def stop(self, seconds=20):
        """SIGTERM, and the exit status."""
        t = f"/tmp/{self.tag}"
        self.guest.check(f"kill -TERM {self.pid}")
        if not self.guest.wait_until(f"[ -s {t}.status ]", seconds):
            raise AssertionError("the logger did not end after SIGTERM")
        self.pid = None
        return int(self.guest.check(f"cat {t}.status"))

    def kill(self):
        """Ends a logger a failed test left running, and the lock files it left behind."""
        if self.pid:
            self.guest.run(f"kill -KILL {self.pid}")
            self.guest.wait_until(f"[ -s /tmp/{self.tag}.status ]", 10)
            self.guest.run(f"grep -lw {self.pid} /run/lock/LCK..* | xargs rm -f")
            self.pid = None

    def cpu_ticks(self):
        """User and system time the logger has used, in clock ticks."""
        fields = self.guest.check(f"cat /proc/{self.pid}/stat").rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])


class GuestTestCase(unittest.TestCase):
    """Tests that share one guest; each starts and ends its own loggers."""
    programs = [LOGGER]
    guest_options = {}

    @classmethod
    def setUpClass(cls):
        cls.guest = Guest(cls.programs, **cls.guest_options).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.guest.__exit__(None, None, None)

    def setUp(self):
        self.loggers = []

    def tearDown(self):
        for logger in self.loggers:
            logger.kill()

    def logger(self, tag, config=None):
        logger = LoggerInGuest(self.guest, tag, config)
        self.loggers.append(logger)
        return logger

    def logging(self, tag, port, *options):
        """A logger that has started logging PORT into /tmp/TAG.log."""
        logger = self.logger(tag)
        logger.enable(port, f"--file /tmp/{tag}.log", *options)
        logger.start()
        logger.wait_for_line(f"{port}: Logging started")
        return logger

    def file_size(self, path):
        status, output = self.guest.run(f"stat -c %s {path}")
        return int(output) if status == 0 else -1

    def wait_for_size(self, path, size, seconds=120):
        if not self.guest.wait_until(f"[ \"$(stat -c %s {path} 2>/dev/null)\" -ge {size} ]",
                                     seconds):
            raise AssertionError(f"{path} has {self.file_size(path)} bytes, not {size}")

    def file_hash(self, path):
        return self.guest.check(f"sha256sum {path}").split()[0]

    def file_bytes(self, path):
        return bytes.fromhex("".join(self.guest.check(f"od -An -v -tx1 {path}").split()))

    def assert_prefix(self, path, stream, logged=None):
        """The file (or LOGGED, read from it) is the stream's beginning; where it is not, says
        where it parts from it."""
        logged = self.file_bytes(path) if logged is None else logged
        if logged != stream[:len(logged)]:
            parted = next(i for i, (a, b) in enumerate(zip(logged, stream)) if a != b)
            self.fail(f"{path} ({len(logged)} bytes) parts from the stream at {parted}: "
                      f"{logged[parted:parted + 16].hex()} for {stream[parted:parted + 16].hex()}")

    def drain(self, port, sender):
        """Reads away what is left of a stream, so that later tests start on a quiet line."""
        self.guest.check(f"stty -F /dev/{port} raw -echo; cat /dev/{port} >/tmp/drained &"
                         " echo $! >/tmp/drain.pid")
        sender.join(180)
        self.assertFalse(sender.is_alive(), "the rest of the stream was not taken")
        self.assertTrue(self.guest.wait_until(
            "a=$(stat -c %s /tmp/drained); sleep 1; [ $(stat -c %s /tmp/drained) = $a ]"))
        self.guest.check("kill $(cat /tmp/drain.pid)")


def send_in_background(guest, name, data, paced=False):
    """Sends bytes into a line from a thread, as a device would while the test goes on; PACED
    at the rate of a 115200-baud line, else as fast as the line takes them."""
    failure = []

    def send():
        try:
            if paced:
                send_paced(guest, name, data, 0.1)
            else:
                guest.send(name, data)
        except Exception as error:  # pylint: disable=broad-except
            failure.append(error)

    thread = threading.Thread(target=send, daemon=True)
    thread.start()
    return thread, failure


def send_paced(guest, name, data, step, bytes_per_second=11520):
    """Sends DATA into a line at a pace, what is due written at once every STEP seconds."""
    piece = int(bytes_per_second * step)
    start = time.monotonic()
    for i, offset in enumerate(range(0, len(data), piece)):
        time.sleep(max(0.0, start + i * step - time.monotonic()))
        guest.send(name, data[offset:offset + piece])


class DriverTests:
    """Mixed into a GuestTestCase: what every architecture's guest must show: its first UART (fed from the socket
    "uart1"), an FTDI adapter (ttyUSB0) with a second socket for a stranger, and a CDC-ACM
    gadget (ttyACM0)."""
    adapter = ("ftdi1", "ftdi1", "FT0001")
    usb_options = dict(usb_chardevs=("ftdi1", "ftdi2"), adapters=[adapter])

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.uart = cls.guest.arch.uarts[0]
        cls.guest.acm("make", "ACM0001")

    def tearDown(self):
        super().tearDown()
        # Each test starts with the devices as they were at boot, whatever the last one did.
        self.guest.plug_only([self.adapter])
        if not self.guest.wait_for_adapter("ttyUSB0", self.adapter[2], 2):
            # Renamed by a swap: put back alone, it takes the freed ttyUSB0 again.
            self.guest.unplug(self.adapter[0])
            self.guest.plug(*self.adapter)
            self.assertTrue(self.guest.wait_for_adapter("ttyUSB0", self.adapter[2]))
        self.guest.acm("plug", "ACM0001")

    def acm_send(self, size):
        """The gadget, as a CDC-ACM device, sends the first SIZE bytes of the pattern."""
        self.guest.check(f"head -c {size} /etc/test-pattern >/dev/ttyGS0")

    def test_list_shows_the_ports_with_their_identity(self):
        self.listed_ports()

    def listed_ports(self):
        """The rows of `list`, checked for the ports every guest has."""
        # Run first in a fresh guest, the adapter may still be enumerating.
        self.assertTrue(self.guest.wait_for_adapter("ttyUSB0", self.adapter[2]))
        listing = self.guest.check("corvessa-logger --config /tmp/list.toml list")
        rows = {line.split("\t")[0]: line for line in listing.splitlines()}
        for uart in self.guest.arch.uarts:
            self.assertIn(uart, rows)
        self.assertIn("0403:6001 serial FT0001", rows.get("ttyUSB0", ""))
        self.assertIn("1d6b:0104 serial ACM0001", rows.get("ttyACM0", ""))
        # As the adapter names itself: QEMU's emulated FTDI chip, and the gadget's own strings.
        self.assertIn("\tQEMU USB SERIAL, serial FT0001\t", rows.get("ttyUSB0", ""))
        self.assertIn("\tCorvessa Test ACM, serial ACM0001\t", rows.get("ttyACM0", ""))
        return rows

    def test_bytes_pass_unchanged_through_each_driver_and_sigterm_ends_cleanly(self):
        logger = self.logger("bytes")
        for port in [self.uart, "ttyUSB0", "ttyACM0"]:
            logger.enable(port, f"--file /tmp/bytes-{port}.log", "--baud 115200")
        logger.start()
        for port in [self.uart, "ttyUSB0", "ttyACM0"]:
            logger.wait_for_line(f"{port}: Logging started")
        senders = [send_in_background(self.guest, "uart1", PATTERN),
                   send_in_background(self.guest, "ftdi1", PATTERN)]
        self.acm_send(len(PATTERN))
        for thread, failure in senders:
            thread.join(180)
            self.assertFalse(thread.is_alive() or failure, f"sending failed: {failure}")
        for port in [self.uart, "ttyUSB0", "ttyACM0"]:
            self.wait_for_size(f"/tmp/bytes-{port}.log", len(PATTERN))
        self.assertEqual(logger.stop(), 0)
        for port in [self.uart, "ttyUSB0", "ttyACM0"]:
            with self.subTest(port=port):
                self.assertEqual(self.file_hash(f"/tmp/bytes-{port}.log"), sha256(PATTERN))

    def test_sigterm_while_bytes_flow_writes_every_byte_read(self):
        logger = self.logging("term", "ttyUSB0")
        stream = PATTERN * 4
        thread, _ = send_in_background(self.guest, "ftdi1", stream)
        self.wait_for_size("/tmp/term.log", 40000)
        self.assertEqual(logger.stop(), 0)
        # Bytes still on their way stay in QEMU; what the logger took must all be in the file.
        self.assert_prefix("/tmp/term.log", stream)
        self.drain("ttyUSB0", thread)

    def test_ftdi_pulled_and_put_back_goes_on_in_the_same_file_and_a_stranger_does_not(self):
        logger = self.logging("ftdi", "ttyUSB0")
        part = len(PATTERN) // 4
        self.guest.send("ftdi1", PATTERN[:part])
        self.wait_for_size("/tmp/ftdi.log", part)

        self.guest.unplug("ftdi1")
        logger.wait_for_line("ttyUSB0: Port lost, waiting for it to return")
        # What the unplug itself sets off (the node's removal, the ports looked at again) is
        # done once; the wait that follows must cost nothing.
        time.sleep(1)
        before = logger.cpu_ticks()
        time.sleep(3)
        self.assertLessEqual(logger.cpu_ticks() - before, 1, "the wait for the adapter costs CPU")
        self.guest.plug("ftdi1", "ftdi1", "FT0001")
        logger.wait_for_line("ttyUSB0: Logging resumed")
        self.guest.send("ftdi1", PATTERN[part:2 * part])
        self.wait_for_size("/tmp/ftdi.log", 2 * part)

        self.guest.unplug("ftdi1")
        # Only a released name goes to the next adapter: until then the kernel gives another.
        logger.wait_for_line("ttyUSB0: Port lost, waiting for it to return", times=2)
        self.guest.plug("stranger", "ftdi2", "FT0099")
        logger.wait_for_line("ttyUSB0: A different device appeared as ttyUSB0")
        self.guest.send("ftdi2", b"not for this file" * 10)
        time.sleep(2)
        self.assertEqual(self.file_size("/tmp/ftdi.log"), 2 * part)
        self.guest.unplug("stranger")
        self.guest.plug("ftdi1", "ftdi1", "FT0001")
        # The driver resets the adapter's buffers as the port opens: send only after that.
        logger.wait_for_line("ttyUSB0: Logging resumed", times=2)
        self.guest.send("ftdi1", PATTERN[2 * part:])
        self.wait_for_size("/tmp/ftdi.log", len(PATTERN))
        self.assertEqual(logger.stop(), 0)
        self.assertEqual(self.file_hash("/tmp/ftdi.log"), sha256(PATTERN))

    def test_acm_unbound_and_bound_again_goes_on_in_the_same_file_and_a_stranger_does_not(self):
        logger = self.logging("acm", "ttyACM0")
        self.acm_send(4096)
        self.wait_for_size("/tmp/acm.log", 4096)

        self.guest.acm("unplug")
        logger.wait_for_line("ttyACM0: Port lost, waiting for it to return")
        # What the unplug itself sets off (the node's removal, the ports looked at again) is
        # done once; the wait that follows must cost nothing.
        time.sleep(1)
        before = logger.cpu_ticks()
        time.sleep(3)
        self.assertLessEqual(logger.cpu_ticks() - before, 1, "the wait for the device costs CPU")
        self.guest.acm("plug", "ACM0001")
        logger.wait_for_line("ttyACM0: Logging resumed")
        self.guest.check("head -c 8192 /etc/test-pattern | tail -c 4096 >/dev/ttyGS0")
        self.wait_for_size("/tmp/acm.log", 8192)

        self.guest.acm("unplug")
        logger.wait_for_line("ttyACM0: Port lost, waiting for it to return", times=2)
        self.guest.acm("plug", "ACM0099")
        logger.wait_for_line("ttyACM0: A different device appeared as ttyACM0")
        self.guest.acm("plug", "ACM0001")
        logger.wait_for_line("ttyACM0: Logging resumed", times=2)
        self.guest.check("head -c 12288 /etc/test-pattern | tail -c 4096 >/dev/ttyGS0")
        self.wait_for_size("/tmp/acm.log", 12288)
        self.assertEqual(logger.stop(), 0)
        self.assertEqual(self.file_hash("/tmp/acm.log"), sha256(PATTERN[:12288]))

class RealDrivers(DriverTests, GuestTestCase):
    """The x86-64 guest: 16550A UARTs (ttyS1, and ttyS2 behind the break multiplexer)."""
    guest_options = dict(uarts=("uart1", "uart2"), breakable=("uart2",),
                         **DriverTests.usb_options)
    second = ("second", "ftdi2", "FT0002")  # a second FTDI adapter, on the stranger's socket

    def two_adapters_logging(self, tag, *options):
        """A logger with the boot's adapter (ttyUSB0) and a second one (ttyUSB1), each enabled
        into a file of its own, named after its serial number: /tmp/TAG-FT0001.log, ..."""
        self.guest.plug(*self.second)
        self.assert_adapter_at("ttyUSB1", self.second[2])
        self.guest.check(f"rm -f /tmp/{tag}-*.log")  # the files of an earlier run in this guest
        logger = self.logger(tag)
        for port, (_, _, serial) in [("ttyUSB0", self.adapter), ("ttyUSB1", self.second)]:
            logger.enable(port, f"--file /tmp/{tag}-{serial}.log", *options)
        logger.start()
        for port in ["ttyUSB0", "ttyUSB1"]:
            logger.wait_for_line(f"{port}: Logging started")
        return logger

    def unplug_both(self):
        for adapter_id in [self.adapter[0], self.second[0]]:
            self.guest.unplug(adapter_id)

    def plug_swapped(self):
        """Puts both adapters back in the other order, as a hub that lost power may enumerate
        them: the second takes ttyUSB0, the boot's adapter ttyUSB1."""
        self.guest.plug(*self.second)
        self.assert_adapter_at("ttyUSB0", self.second[2])
        self.guest.plug(*self.adapter)
        self.assert_adapter_at("ttyUSB1", self.adapter[2])

    def assert_adapter_at(self, port, serial):
        if not self.guest.wait_for_adapter(port, serial):
            names = self.guest.check("cd /sys/class/tty && for n in ttyUSB*; do"
                                     " echo $n $(cat $n/device/../../serial); done")
            self.fail(f"the adapter {serial} did not become {port}; there are: {names}")

    def send_to_both(self, tag, streams, start, end):
        """Bytes START to END of each adapter's stream through it, until its file has them."""
        for (socket_name, _), stream in zip(self.both(tag), streams):
            self.guest.send(socket_name, stream[start:end])
        for (_, log), stream in zip(self.both(tag), streams):
            self.wait_for_size(log, end)

    def both(self, tag):
        """Each adapter's host socket and its log file."""
        return [(name, f"/tmp/{tag}-{serial}.log")
                for _, name, serial in [self.adapter, self.second]]

    def assert_each_in_its_own_file(self, tag, streams):
        for (_, log), stream in zip(self.both(tag), streams):
            with self.subTest(log=log):
                self.assertEqual(self.file_hash(log), sha256(stream),
                                 "bytes were lost, or logged into the other adapter's file")

    def test_two_ftdi_adapters_swapped_at_replug_are_each_followed_into_their_own_file(self):
        logger = self.two_adapters_logging("replug")
        part = 16 * 1024
        streams = [PATTERN[:2 * part], OTHER[:2 * part]]
        self.send_to_both("replug", streams, 0, part)

        self.unplug_both()
        # A name is free for another adapter only once the logger let go of the lost device.
        for old in ["ttyUSB0", "ttyUSB1"]:
            logger.wait_for_line(f"{old}: Port lost, waiting for it to return")
        # Said only once the lost device is let go of, so at once, not eventually.
        self.assertEqual(self.guest.run(f"ls -l /proc/{logger.pid}/fd | grep ttyUSB")[0], 1,
                         "the logger still holds a lost adapter")
        self.plug_swapped()
        for old, new in [("ttyUSB0", "ttyUSB1"), ("ttyUSB1", "ttyUSB0")]:
            logger.wait_for_line(f"{old} is now {new}")
            # The driver resets the adapter's buffers as the port opens: send only after that.
            logger.wait_for_line(f"Logging resumed on {new}")
        self.send_to_both("replug", streams, part, 2 * part)
        self.assertEqual(logger.stop(), 0)
        self.assert_each_in_its_own_file("replug", streams)

    def test_two_ftdi_adapters_swapped_before_the_start_each_log_into_their_own_file(self):
        logger = self.two_adapters_logging("start", "--append")
        part = 16 * 1024
        streams = [PATTERN[:2 * part], OTHER[:2 * part]]
        self.send_to_both("start", streams, 0, part)
        self.assertEqual(logger.stop(), 0)

        self.unplug_both()
        self.plug_swapped()
        logger.start()
        # Each stored port starts on its own adapter, under the name that adapter has now.
        logger.wait_for_line("ttyUSB1: Logging started (/tmp/start-FT0001.log")
        logger.wait_for_line("ttyUSB0: Logging started (/tmp/start-FT0002.log")
        self.send_to_both("start", streams, part, 2 * part)
        self.assertEqual(logger.stop(), 0)
        self.assert_each_in_its_own_file("start", streams)

    def test_list_shows_the_ports_with_their_identity(self):
        rows = self.listed_ports()
        self.assertNotIn("ttyS3", rows, "the empty 8250 slot was listed")

    def test_processor_time_against_cat_on_the_8250_and_ftdi_sio(self):
        """Prints the logger's processor time against cat's in the guest, for bytes at 115200
        baud's pace every 10 ms and every 100 ms. Emulated figures mean little; the ratio is
        printed, not asserted. Every byte must still land."""
        stream = (PATTERN * 2)[:11520 * 5]
        for port, line in [("ttyS1", "uart1"), ("ttyUSB0", "ftdi1")]:
            for step in (0.01, 0.1):
                with self.subTest(port=port, step=step):
                    tag = f"pace-{port}-{int(step * 1000)}"
                    logger = self.logging(tag, port, "--baud 115200")
                    logged = self.cpu_while_paced(logger.pid, line, stream, step, f"/tmp/{tag}.log")
                    self.assertEqual(logger.stop(), 0)
                    self.assertEqual(self.file_hash(f"/tmp/{tag}.log"), sha256(stream))
                    self.guest.check(f"stty -F /dev/{port} 115200 raw -echo; cat /dev/{port}"
                                     " >/tmp/pace-cat.log & echo $! >/tmp/pace-cat.pid")
                    cat = int(self.guest.check("cat /tmp/pace-cat.pid"))
                    try:
                        by_cat = self.cpu_while_paced(cat, line, stream, step, "/tmp/pace-cat.log")
                    finally:
                        self.guest.check(f"kill {cat}")
                    ratio = f"{logged / by_cat:.2f}" if by_cat else "n/a"
                    print(f"\n{port}, bytes every {int(step * 1000)} ms: corvessa-logger {logged} ns,"
                          f" cat {by_cat} ns of processor time, ratio {ratio}", file=sys.stderr)

    def cpu_while_paced(self, pid, line, stream, step, log):
        """Nanoseconds on a processor of PID's threads while STREAM goes to LINE and into LOG."""
        def cpu():
            return int(self.guest.check(f"cat /proc/{pid}/task/*/schedstat 2>/dev/null |"
                                        " awk '{s += $1} END {print s + 0}'"))
        before = cpu()
        send_paced(self.guest, line, stream, step)
        self.wait_for_size(log, len(stream))
        return cpu() - before

    LATENCY_TIMER = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"

    def latency_timer(self):
        """The adapter's, once the kernel has made it (just after boot it may not have yet)."""
        self.assertTrue(self.guest.wait_until(f"[ -e {self.LATENCY_TIMER} ]"), "no ttyUSB0")
        return self.guest.check(f"cat {self.LATENCY_TIMER}").strip()

    def test_times_on_set_the_ftdi_latency_timer_to_1_ms_while_logging(self):
        # A real FT232's own 16 ms; QEMU's adapter starts at 0.
        self.latency_timer()
        self.guest.check(f"echo 16 >{self.LATENCY_TIMER}")
        self.assertEqual(self.latency_timer(), "16")
        logger = self.logging("lowlat", "ttyUSB0", "--timestamps on")
        self.assertEqual(self.latency_timer(), "1")
        # Only after "Logging started": ftdi_sio empties the adapter's buffer at the open.
        self.guest.send("ftdi1", PATTERN[:1000])
        self.wait_for_size("/tmp/lowlat.log", 1000)
        self.assertEqual(logger.stop(), 0)
        self.assertEqual(self.latency_timer(), "16")
        self.assertEqual(self.file_hash("/tmp/lowlat.log"), sha256(PATTERN[:1000]))

    def test_time_index_accuracy_for_bursts_on_ftdi_sio(self):
        """Prints how far the index's times of bursts sent at known moments lie from those
        moments, less the smallest such delay (the clocks' offset): the median and the worst.
        Emulated figures, printed, not asserted; every byte must still land."""
        bursts, size, step = 60, 16, 0.1
        logger = self.logging("bursts", "ttyUSB0", "--timestamps on")
        timer = self.latency_timer()
        sent = []
        start = time.monotonic()
        for i in range(bursts):
            time.sleep(max(0.0, start + i * step - time.monotonic()))
            sent.append(time.time())
            self.guest.send("ftdi1", PATTERN[i * size:(i + 1) * size])
        self.wait_for_size("/tmp/bursts.log", bursts * size)
        self.assertEqual(logger.stop(), 0)
        self.assertEqual(self.file_hash("/tmp/bursts.log"), sha256(PATTERN[:bursts * size]))
        delays = []
        for line in self.guest.check("cat /tmp/bursts.log.times").splitlines():
            offset, length, stamp = (line.split("\t") + [""] * 3)[:3]
            # A run that begins a burst; one that a burst ran into has no moment of its own.
            if line.startswith("#") or length == "0" or int(offset) % size != 0:
                continue
            when = datetime.fromisoformat(stamp.rstrip("Z")).replace(tzinfo=timezone.utc)
            delays.append(when.timestamp() - sent[int(offset) // size])
        self.assertTrue(delays, "no burst began a run of the index")
        errors = sorted((delay - min(delays)) * 1000 for delay in delays)
        print(f"\nftdi_sio, latency timer {timer} ms while logging: {len(delays)} of {bursts}"
              f" bursts timed, error median {statistics.median(errors):.2f} ms,"
              f" worst {errors[-1]:.2f} ms", file=sys.stderr)

    # The adapter's USB device, above its interface, above the tty.
    ADAPTER_USB = "/sys/class/tty/ttyUSB0/device/../.."
    # Of the kind brltty's package installs: it claims a USB-serial chip as a braille display.
    BRLTTY_RULE = ('ENV{PRODUCT}=="403/6001/*", ENV{BRLTTY_BRAILLE_DRIVER}="ht",'
                   ' GOTO="brltty_usb_run"')

    def doctor(self, config):
        """`doctor ttyUSB0` in the guest: its exit status, and its findings as {problem: fix}."""
        status, said = self.guest.run(f"corvessa-logger --config {config} doctor ttyUSB0")
        findings, problem = {}, None
        # A problem on a line of its own, what to do indented below it, and a count at the end.
        for line in said.splitlines()[:-1]:
            if line.startswith("  ") and problem is not None:
                findings[problem] += line.strip() + "\n"
            else:
                problem = line
                findings[problem] = ""
        return status, findings, said

    def test_doctor_finds_what_is_planted_around_the_adapter_and_nothing_once_it_is_gone(self):
        logger = self.logger("doctor")
        logger.enable("ttyUSB0", "--file /tmp/doctor.log", "--timestamps on")
        timer = self.latency_timer()
        power = self.guest.check(f"cat {self.ADAPTER_USB}/power/control").strip()
        rules = "/lib/udev/rules.d/85-brltty.rules"
        # Named as the doctor reads process names (/proc/PID/comm, the program file's name);
        # busybox picks its applet by the argument list's first word.
        self.guest.check("cp /bin/busybox /tmp/ModemManager")
        modem_manager = int(self.guest.check(
            "(exec -a sleep /tmp/ModemManager 600) >/dev/null 2>&1 & echo $!"))
        try:
            self.assertEqual(self.guest.check(f"cat /proc/{modem_manager}/comm").strip(),
                             "ModemManager")
            self.guest.check(f"mkdir -p {rules.rsplit('/', 1)[0]} &&"
                             f" echo '{self.BRLTTY_RULE}' >{rules}")
            # The timer first: ftdi_sio sets it on the adapter, which may be asleep once
            # autosuspend is on.
            self.guest.check(f"echo 16 >{self.LATENCY_TIMER}")
            self.guest.check(f"echo auto >{self.ADAPTER_USB}/power/control")
            status, findings, said = self.doctor(logger.config)
            self.assertEqual(status, 1, said)
            # Each problem, and what its fix must say: a udev rule names the file it goes to.
            rule_file = "/etc/udev/rules.d/70-corvessa.rules"
            expected = {
                "ttyUSB0: ModemManager runs and may send AT commands to this adapter (0403:6001)":
                    [rule_file, 'ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001",'
                                ' ENV{ID_MM_DEVICE_IGNORE}="1"'],
                "ttyUSB0: USB autosuspend is on for this adapter (0403:6001)":
                    [rule_file, 'ACTION=="add", SUBSYSTEM=="usb", ATTR{idVendor}=="0403",'
                                ' ATTR{idProduct}=="6001", ATTR{power/control}="on"'],
                "ttyUSB0: the adapter's latency timer is 16 ms":
                    [rule_file, 'ATTR{latency_timer}="1"'],
                f"brltty's udev rules ({rules}) claim USB-serial adapters":
                    ["sudo apt remove brltty", f"/dev/null /etc/udev/rules.d/{rules.split('/')[-1]}"],
            }
            for problem, fix in expected.items():
                with self.subTest(problem=problem):
                    found = [p for p in findings if p.startswith(problem)]
                    self.assertEqual(len(found), 1, f"not said once:\n{said}")
                    for part in fix:
                        self.assertIn(part, findings[found[0]], said)
            self.assertEqual(len(findings), len(expected), said)
            self.assertTrue(said.rstrip().endswith(f"\n{len(expected)} findings."), said)
        finally:
            self.guest.check(f"echo on >{self.ADAPTER_USB}/power/control")
            self.guest.check(f"echo 1 >{self.LATENCY_TIMER}; rm -f {rules}")
            self.guest.check(f"kill {modem_manager}")
        self.assertTrue(self.guest.wait_until(f"[ ! -e /proc/{modem_manager} ]"))
        status, findings, said = self.doctor(logger.config)
        self.assertEqual((status, findings), (0, {}), said)
        self.assertIn("Nothing found that could take the ports from the logger", said)
        self.guest.check(f"echo {timer} >{self.LATENCY_TIMER};"
                         f" echo {power} >{self.ADAPTER_USB}/power/control")

    def test_a_rate_the_uart_cannot_make_is_refused_with_the_reason(self):
        logger = self.logger("rate")
        logger.enable("ttyS1", "--file /tmp/rate.log", "--baud 3000000")
        logger.start()
        logger.wait_for_line("ttyS1: Unable open port: the device refused these settings")
        self.assertEqual(logger.stop(), 0)

    def test_a_break_is_counted_and_said(self):
        logger = self.logging("break", "ttyS2")
        self.guest.send("uart2", b"before the break\n")
        self.wait_for_size("/tmp/break.log", 17)
        self.guest.send_break("uart2")
        self.assertTrue(self.guest.wait_until("grep '^2:' /proc/tty/driver/serial | grep -q brk:1"),
                        "the driver counted no break")
        # A break is no byte of the log; the counters are looked at when bytes come again.
        self.guest.send("uart2", b"after\n")
        self.wait_for_size("/tmp/break.log", 23)
        logger.wait_for_line("line errors: 1 break", 10)
        self.assertEqual(logger.stop(), 0)

    def test_a_silent_uart_is_said_and_its_metrics_count_its_bytes(self):
        logger = self.logger("silence")
        logger.enable("ttyS1", "--file /tmp/silence.log", "--silence 3s")
        logger.start("--metrics-file /tmp/silence.prom")
        logger.wait_for_line("ttyS1: Logging started")
        first, second = PATTERN[:1000], PATTERN[1000:3000]
        self.guest.send("uart1", first)
        self.wait_for_size("/tmp/silence.log", len(first))
        logger.wait_for_line("ttyS1: No data for 3 seconds", 15)
        self.guest.send("uart1", second)
        logger.wait_for_line("ttyS1: Data again after ", 15)
        self.wait_for_size("/tmp/silence.log", len(first) + len(second))
        # The bytes are no status change: the metrics show them at the next 10-second write.
        sent = len(first) + len(second)
        labels = 'port="ttyS1",identity="tty ttyS1"'
        for series in ("received", "written"):
            line = f"corvessa_port_{series}_bytes_total{{{labels}}} {sent}"
            self.assertTrue(self.guest.wait_until(f"grep -qxF '{line}' /tmp/silence.prom", 20),
                            f"no {line!r} in:\n" + self.guest.check("cat /tmp/silence.prom"))
        metrics = self.guest.check("cat /tmp/silence.prom")
        self.assertRegex(metrics, r'corvessa_port_silence_alarms_total\{' + labels + r'\} [1-9]')
        self.assertEqual(logger.stop(), 0)
        self.assertEqual(self.file_hash("/tmp/silence.log"), sha256(first + second))

    def test_other_programs_and_the_lock_file(self):
        logger = self.logging("lock", "ttyS1")
        status, said = self.guest.run("microcom -t 500 /dev/ttyS1 </dev/null")
        self.assertNotEqual(status, 0, f"microcom opened a port the logger holds: {said}")
        self.assertIn("LCK..ttyS1", said, "microcom refused for another reason than the lock")
        self.assertEqual(logger.stop(), 0)

        self.guest.check("setsid sh -c 'sleep 600 | microcom /dev/ttyS2' >/dev/null 2>&1 &"
                         " sleep 1; pidof microcom >/tmp/microcom.pid")
        holder = int(self.guest.check("cat /tmp/microcom.pid"))
        try:
            other = self.logger("held")
            other.enable("ttyS2", "--file /tmp/held.log")
            other.start()
            other.wait_for_line(f"ttyS2: Unable open port: in use by microcom (pid {holder})")
            self.assertEqual(other.stop(), 0)
        finally:
            self.guest.run(f"kill {holder}; pkill -f 'sleep 600'")


class PowerCut(GuestTestCase):
    """Two UARTs logging onto an ext4 disk when the machine loses power, and a UART logging
    onto a disk that fails."""
    guest_options = dict(uarts=("uart1", "uart2"), disk_mb=64, flaky_disk_mb=16)
    ports = {"ttyS1": "uart1", "ttyS2": "uart2"}

    def test_a_flush_the_disk_fails_is_said_with_its_reason_and_the_run_ends_with_status_1(self):
        disk = self.guest.check(f"grep -lx {FLAKY_DISK} /sys/block/vd*/serial").split("/")[3]
        self.guest.check(f"mkdir -p /flaky && mount -t ext4 /dev/{disk} /flaky")
        try:
            logger = self.logger("flush")
            logger.enable("ttyS1", "--file /flaky/flush.log")
            logger.start()
            logger.wait_for_line("ttyS1: Logging started")
            self.guest.send("uart1", PATTERN[:4096])
            self.wait_for_size("/flaky/flush.log", 4096)
            self.guest.fail_flushes()
            # A failed flush is said with the next block; blocks come until it is.
            said = "ttyS1: Encountered a hardware I/O error while accessing /flaky/flush.log." \
                   " (the disk could not store what was written)"
            sent = 4096
            while said not in logger.lines() and sent < len(PATTERN):
                self.guest.send("uart1", PATTERN[sent:sent + 1024])
                sent += 1024
                time.sleep(0.25)
            self.assertIn(said, logger.lines())
            # Logging went on, and the end does not claim that all is on the disk.
            self.wait_for_size("/flaky/flush.log", sent)
            self.assertEqual(logger.stop(), 1)
            self.assertIn("corvessa-logger: not every byte read is on the disk: ttyS1",
                          logger.lines())
            self.assertEqual(self.file_hash("/flaky/flush.log"), sha256(PATTERN[:sent]))
        finally:
            self.guest.run("umount /flaky")

    def sizes(self):
        return {port: self.file_size(f"/data/{port}.log") for port in self.ports}

    def test_a_power_cut_loses_at_most_the_last_second_and_the_logger_resumes(self):
        logger = self.logger("before", "/data/settings.toml")
        for port in self.ports:
            logger.enable(port, f"--file /data/{port}.log", "--append", "--baud 115200")
        logger.start()
        for port in self.ports:
            logger.wait_for_line(f"{port}: Logging started")
        # Paced as a real line would be, so that much of the stream is still to come at the cut
        # (the emulated UART delivers as fast as it is read).
        stream = PATTERN
        senders = [send_in_background(self.guest, name, stream, paced=True)
                   for name in self.ports.values()]
        for port in self.ports:
            self.wait_for_size(f"/data/{port}.log", 64 * 1024)
        earlier, started = self.sizes(), time.monotonic()
        time.sleep(1)
        arrived = self.sizes()
        rates = {port: (arrived[port] - earlier[port]) / (time.monotonic() - started)
                 for port in self.ports}
        self.guest.power_cut()
        logger.pid = None  # gone with the machine

        self.guest.check("grep -q ' /data ext4 ' /proc/mounts")
        # ext4 may commit a file's length before the data of its last block: the part of that
        # block written after the last flush then reads as zeros, which the next start cuts off.
        # The stream never has two zeros in a row, so any such run in a log is one of those.
        kept = {}
        for port in self.ports:
            with self.subTest(port=port):
                logged = self.file_bytes(f"/data/{port}.log").rstrip(b"\0")
                kept[port] = len(logged)
                self.assert_prefix(f"/data/{port}.log", stream, logged)
                lost = arrived[port] - kept[port]
                # fdatasync about once a second, plus the block being written
                self.assertLessEqual(lost, 1.5 * rates[port] + 4096,
                                     f"{lost} bytes lost at {rates[port]:.0f} bytes/s")
        listing = self.guest.check("corvessa-logger --config /data/settings.toml list")
        for port in self.ports:
            self.assertRegex(listing, f"(?m)^{port}\t.*\tlogging$", "the settings file lost a port")

        again = self.logger("after", "/data/settings.toml")
        again.start()
        for port in self.ports:
            again.wait_for_line(f"{port}: Logging started")
        for thread, failure in senders:  # the rest of each stream, through the resumed logger
            thread.join(180)
            self.assertFalse(thread.is_alive() or failure, f"sending failed: {failure}")
        for port in self.ports:
            self.wait_for_size(f"/data/{port}.log", kept[port] + 1, 30)
        self.assertEqual(again.stop(), 0)
        for port in self.ports:
            with self.subTest(port=port):
                resumed = self.file_bytes(f"/data/{port}.log")
                self.assertEqual(sha256(resumed[:kept[port]]), sha256(stream[:kept[port]]),
                                 "the resumed log lost its start")
                self.assertNotIn(b"\0\0", resumed, "the resumed log keeps the power cut's zeros")

if __name__ == "__main__":
    unittest.main()
