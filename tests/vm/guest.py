#!/usr/bin/env python3
"""A small virtual machine with real serial drivers, for tests and for trying by hand.

QEMU (TCG, no network) boots Debian's own kernel with an initramfs made here: busybox, the
modules of the drivers, and the programs under test with their libraries. The guest has
  - UARTs, each fed from a socket of the host's: on x86-64 16550As on the 8250 driver (ttyS1,
    ttyS2; ttyS0 is the kernel's console, ttyS3 an empty 8250 slot), on arm64 the PL011
    (ttyAMA0) of QEMU's virt board;
  - FTDI FT232 adapters on ftdi_sio (QEMU's usb-serial), plugged and pulled through QMP;
  - a CDC-ACM device on cdc_acm, made by a USB gadget on dummy_hcd inside the guest;
  - optionally an ext4 disk, which outlives a power cut (QMP system_reset), and a second one
    whose flushes can be made to fail (QEMU's blkdebug, put in under it while it runs).
Commands reach the guest's shell over a virtio serial port.

    python3 tests/vm/guest.py [--arm64 FOLDER] PROGRAM...
        boots the same guest with a shell on this terminal; FOLDER holds the arm64 kernel,
        modules and busybox (scripts/fetch-arm64-guest makes it)
"""
import json
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
FLAKY_DISK = "flaky"  # the disk whose flushes fail_flushes() makes fail: its nodes and serial
BOOT_SECONDS = 120  # a TCG boot takes 5 to 15 s; a loaded machine may take several times that

# Modules of the drivers every guest needs; what they depend on comes from modules.dep.
MODULES = ["virtio_pci", "virtio_console", "virtio_blk", "crc32c_generic", "ext4",
           "ftdi_sio", "cdc-acm", "configfs", "dummy_hcd", "usb_f_acm"]


@dataclass(frozen=True)
class Arch:
    """What differs between the guests of two architectures."""
    machine: list        # the emulator and its board
    root: Path           # where boot/vmlinuz-*, lib/modules/ and bin/busybox are
    triplet: str         # the multiarch folder of its libraries
    uarts: list          # the kernel's names of the UARTs fed from sockets, in order
    console: str         # the kernel's console
    console_on_uart: bool  # the console takes the first UART (else a virtio console)
    usb_controller: list  # QEMU's USB host controller
    usb_bus: str         # the bus a usb-serial device is plugged on ("" for the default)
    usb_module: str      # the controller's driver


X86_64 = Arch(machine=["qemu-system-x86_64", "-machine", "pc", "-cpu", "max"], root=Path("/"),
              triplet="x86_64-linux-gnu", uarts=["ttyS1", "ttyS2"],
              console="console=ttyS0 8250.nr_uarts=4", console_on_uart=True,
              usb_controller=["-usb"], usb_bus="",
              usb_module="uhci-hcd")


def arm64(root):
    return Arch(machine=["qemu-system-aarch64", "-machine", "virt", "-cpu", "cortex-a72"],
                root=Path(root), triplet="aarch64-linux-gnu", uarts=["ttyAMA0"],
                console="console=hvc0", console_on_uart=False,
                usb_controller=["-device", "qemu-xhci,id=xhci"], usb_bus="xhci.0",
                usb_module="xhci_pci")


def kernel_version(arch):
    """The newest kernel under the architecture's root that has its modules."""
    modules = arch.root / "lib/modules"
    versions = sorted(p.name[len("vmlinuz-"):] for p in (arch.root / "boot").glob("vmlinuz-*")
                      if (modules / p.name[len("vmlinuz-"):] / "modules.dep").exists())
    if not versions:
        raise RuntimeError(f"no kernel with modules under {arch.root}/boot: install "
                           "linux-image-amd64, or run scripts/fetch-arm64-guest")
    return versions[-1]


def module_order(modules_folder, names):
    """The module files to load, each after those it depends on."""
    depends = {}
    for line in (modules_folder / "modules.dep").read_text().splitlines():
        module, _, needs = line.partition(":")
        depends[module] = needs.split()
    by_name = {Path(m).name.split(".ko")[0].replace("-", "_"): m for m in depends}
    order = []

    def visit(module):
        if module in order:
            return
        for need in depends[module]:
            visit(need)
        order.append(module)

    for name in names:
        module = by_name.get(name.replace("-", "_"))
        if module is None:
            raise RuntimeError(f"{modules_folder} has no module {name}")
        visit(module)
    return order


def elf_needs(path):
    """The program interpreter and the shared libraries an ELF file names (any architecture)."""
    headers = subprocess.run(["readelf", "-d", "-l", "-W", str(path)], check=True,
                             capture_output=True, text=True).stdout
    interpreter = [line.split(":", 1)[1].strip(" ]") for line in headers.splitlines()
                   if "Requesting program interpreter" in line]
    libraries = [line.rsplit("[", 1)[1].rstrip("]") for line in headers.splitlines()
                 if "(NEEDED)" in line]
    return interpreter, libraries


def libraries_of(program, triplet):
    """Every shared library a program needs, and its loader, as files of this machine."""
    folders = [Path("/lib") / triplet, Path("/usr/lib") / triplet]
    found, todo = [], [Path(program)]
    while todo:
        interpreter, names = elf_needs(todo.pop())
        for name in names:
            path = next((f / name for f in folders if (f / name).exists()), None)
            if path is None:
                raise RuntimeError(f"{program} needs {name}, which is not in {folders}")
            if path not in found:
                found.append(path)
                todo.append(path)
        for loader in interpreter:
            if Path(loader) not in found:
                found.append(Path(loader))
    return found


def test_pattern(size):
    """Every byte value, in an order that is not a simple count, repeated to SIZE bytes."""
    values = bytearray(range(256))
    state = 12345
    for i in range(255, 0, -1):  # a fixed shuffle: the same bytes in every run
        state = (state * 1103515245 + 12345) % 2**31
        j = state % (i + 1)
        values[i], values[j] = values[j], values[i]
    return (bytes(values) * (size // 256 + 1))[:size]


def build_initramfs(folder, arch, version, programs):
    """An initramfs (newc cpio) with busybox, the modules, PROGRAMS and their libraries."""
    root = folder / "root"
    for sub in ["bin", "dev", "etc", "proc", "sys", "tmp", "run", "var", "mnt", "usr/bin"]:
        (root / sub).mkdir(parents=True, exist_ok=True)
    shutil.copy2(arch.root / "bin/busybox", root / "bin/busybox")
    shutil.copy2(HERE / "guest-init", root / "init")
    shutil.copy2(HERE / "acm-gadget", root / "bin/acm-gadget")
    (root / "etc/passwd").write_text("root:x:0:0:root:/root:/bin/sh\n")
    (root / "etc/group").write_text("root:x:0:\ntty:x:5:\ndialout:x:20:\n")
    (root / "etc/test-pattern").write_bytes(test_pattern(128 * 1024))
    modules_folder = arch.root / "lib/modules" / version
    modules = module_order(modules_folder, MODULES + [arch.usb_module])
    for module in modules:
        target = root / "lib/modules" / module
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(modules_folder / module, target)
    (root / "etc/modules.order").write_text("".join(m + "\n" for m in modules))
    for program in programs:
        shutil.copy2(program, root / "usr/bin" / Path(program).name)
        for library in libraries_of(program, arch.triplet):
            target = root / str(library).lstrip("/")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(library, target)  # follows links: the guest gets the files themselves
    image = folder / "initramfs.cpio"
    with open(image, "wb") as out:
        files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc"], cwd=root, input=files,
                       stdout=out, check=True)
    return image


class Qmp:
    """QEMU's machine protocol: commands, and the events that come between their answers."""

    def __init__(self, sock):
        self.sock = sock
        self.file = self.sock.makefile("rwb")
        self.events = []
        self._read()  # the greeting
        self.execute("qmp_capabilities")

    def _read(self):
        line = self.file.readline()
        if not line:
            raise RuntimeError("QEMU closed its machine protocol")
        return json.loads(line)

    def execute(self, command, **arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        while True:
            message = self._read()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise RuntimeError(f"{command}: {message['error']['desc']}")
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, device=None, seconds=30):
        """Waits for an event, such as DEVICE_DELETED, that QEMU sends after its answer."""
        deadline = time.monotonic() + seconds
        while True:
            for event in self.events:
                if event["event"] == name and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {name} for {device}")
            self.sock.settimeout(left)
            try:
                self.events.append(self._read())
            finally:
                self.sock.settimeout(None)

    def close(self):
        self.file.close()
        self.sock.close()


class Guest:
    """A booted guest. Use as a context manager: leaving it ends QEMU and removes its files.

    arch: X86_64, or arm64(folder).
    uarts: names of the host sockets that feed the architecture's UARTs, in order; a name in
    `breakable` goes through QEMU's multiplexer, so that send_break() can send a break.
    usb_chardevs: names of the host sockets that FTDI adapters can be plugged on.
    adapters: FTDI adapters plugged at boot, as (id, socket name, USB serial number).
    disk_mb: the ext4 disk the guest mounts on /data. flaky_disk_mb: an ext4 disk without a
    journal, left for the test to mount, whose virtio serial number is FLAKY_DISK.
    """

    def __init__(self, programs, arch=X86_64, uarts=("uart1",), breakable=(), usb_chardevs=(),
                 adapters=(), disk_mb=0, flaky_disk_mb=0, by_hand=False):
        if len(uarts) > len(arch.uarts):
            raise ValueError(f"this guest has only {len(arch.uarts)} UARTs for data")
        self.arch = arch
        self.programs = [str(Path(p).resolve()) for p in programs]
        self.uart_names = list(uarts)
        self.breakable = set(breakable)
        self.usb_chardevs = list(usb_chardevs)
        self.adapters = list(adapters)
        self.plugged = {adapter_id: (name, serial) for adapter_id, name, serial in adapters}
        self.disk_mb = disk_mb
        self.flaky_disk_mb = flaky_disk_mb
        self.by_hand = by_hand
        self.folder = None
        self.qemu = None
        self.qmp = None
        self.commands = None
        self.sockets = {}
        self._token = 0

    # --- starting and ending ------------------------------------------------------------
    def __enter__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="corvessa-vm."))
        try:
            self._boot()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        for sock in self.sockets.values():
            sock.close()
        self.sockets.clear()
        if self.commands:
            self.commands.close()
            self.commands = None
        if self.qmp:
            self.qmp.close()
            self.qmp = None
        if self.qemu and self.qemu.poll() is None:
            self.qemu.kill()
        if self.qemu:
            self.qemu.wait()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def _chardev(self, name, mux=False):
        path = self.folder / f"{name}.sock"
        return f"socket,id={name},path={path},server=on,wait=off" + (",mux=on" if mux else "")

    def _console(self):
        """Where the kernel's console goes: a file, or this terminal when booted by hand."""
        if self.arch.console_on_uart:
            where = "mon:stdio" if self.by_hand else f"file:{self.folder / 'console.log'}"
            return ["-serial", where]  # the first UART
        backend = ("stdio,id=console,signal=off" if self.by_hand else
                   f"file,id=console,path={self.folder / 'console.log'}")
        return ["-chardev", backend, "-device", "virtconsole,chardev=console"]

    def _command_line(self, version, image):
        append = self.arch.console + " quiet" + (" corvessa.by_hand" if self.by_hand else "")
        args = [*self.arch.machine, "-accel", "tcg", "-m", "1024", "-smp", "1", "-nodefaults",
                "-no-user-config", "-nographic", "-net", "none",
                "-kernel", str(self.arch.root / f"boot/vmlinuz-{version}"), "-initrd", str(image),
                "-qmp", f"unix:{self.folder / 'qmp.sock'},server=on,wait=off",
                "-device", "virtio-serial-pci", *self._console()]
        if not self.by_hand:
            args += ["-chardev", self._chardev("commands"),
                     "-device", "virtserialport,chardev=commands,name=commands"]
        for name in self.uart_names:
            args += ["-chardev", self._chardev(name, mux=name in self.breakable),
                     "-serial", f"chardev:{name}"]
        args += self.arch.usb_controller
        for name in self.usb_chardevs:
            args += ["-chardev", self._chardev(name)]
        for adapter_id, name, serial in self.adapters:
            args += ["-device", f"usb-serial,chardev={name},id={adapter_id},serial={serial}"
                                + (f",bus={self.arch.usb_bus}" if self.arch.usb_bus else "")]
        if self.disk_mb:
            disk = self._ext4_image("disk.img", self.disk_mb)
            # Known in the guest by its serial number: the disks' names follow the order
            # QEMU makes them in.
            args += ["-drive", f"file={disk},format=raw,if=none,id=data,cache=writeback",
                     "-device", "virtio-blk-pci,drive=data,serial=data"]
        if self.flaky_disk_mb:
            # Without a journal a failed flush is only the flushing call's error. With one, the
            # first failed flush aborts the journal and the file system turns read-only, and a
            # commit of the kernel's own (every 5 s) may meet the failure before fdatasync does.
            disk = self._ext4_image("flaky.img", self.flaky_disk_mb, "-O", "^has_journal")
            # Named nodes, so that a filter can be put in between while the guest runs; a write
            # cache, so that the guest flushes it.
            args += ["-blockdev", f"driver=file,filename={disk},node-name={FLAKY_DISK}-file",
                     "-blockdev", f"driver=raw,file={FLAKY_DISK}-file,node-name={FLAKY_DISK}",
                     "-device", f"virtio-blk-pci,drive={FLAKY_DISK},serial={FLAKY_DISK},"
                                "write-cache=on"]
        return args + ["-append", append]

    def _ext4_image(self, name, size_mb, *mkfs_options):
        disk = self.folder / name
        with open(disk, "wb") as out:
            out.truncate(size_mb * 1024 * 1024)
        subprocess.run(["mkfs.ext4", "-q", "-F", *mkfs_options, str(disk)], check=True)
        return disk

    def _boot(self):
        version = kernel_version(self.arch)
        image = build_initramfs(self.folder, self.arch, version, self.programs)
        args = self._command_line(version, image)
        if self.by_hand:
            self.qemu = subprocess.Popen(args)
            return
        self.qemu = subprocess.Popen(args, stdin=subprocess.DEVNULL)
        self.qmp = Qmp(self._connect("qmp"))
        for name in self.uart_names + self.usb_chardevs:
            self.sockets[name] = self._connect(name)
            # Little in flight: a send ends about when QEMU has taken the bytes.
            self.sockets[name].setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        self._connect_commands()

    def _connect(self, name):
        """Connects to one of QEMU's sockets once it listens there."""
        path = self.folder / f"{name}.sock"
        deadline = time.monotonic() + 30
        while True:
            sock = socket.socket(socket.AF_UNIX)
            try:
                sock.connect(str(path))
                return sock
            except (FileNotFoundError, ConnectionRefusedError):
                sock.close()
            if self.qemu.poll() is not None:
                raise RuntimeError(f"QEMU ended with {self.qemu.returncode}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"QEMU does not listen on {path}")
            time.sleep(0.05)

    def _connect_commands(self):
        self.commands = self._connect("commands")
        self.commands_in = self.commands.makefile("rb")
        self.run("true", seconds=BOOT_SECONDS)

    def console(self):
        """What the kernel printed on its console, for a failure's message."""
        log = self.folder / "console.log"
        return log.read_text(errors="replace") if log.exists() else ""

    # --- commands in the guest ----------------------------------------------------------
    def run(self, command, seconds=60):
        """Runs a shell command in the guest: (exit status, output)."""
        if "\n" in command:
            raise ValueError("a guest command is one line")
        self._token += 1
        token = f"@@done{self._token}"
        self.commands.sendall(f"{token} {command}\n".encode())
        self.commands.settimeout(seconds)
        output = []
        try:
            while True:
                line = self.commands_in.readline()
                if not line:
                    raise RuntimeError("the guest closed its command port\n" + self.console())
                text = line.decode(errors="replace")
                if text.startswith(token + " "):
                    status = int(text.split()[1])
                    return status, "".join(output)[:-1]  # the newline before the token is ours
                output.append(text)
        except socket.timeout:
            raise TimeoutError(f"guest command took over {seconds} s: {command}") from None
        finally:
            self.commands.settimeout(None)

    def check(self, command, seconds=60):
        """Runs a command that must succeed; its output."""
        status, output = self.run(command, seconds)
        if status != 0:
            raise AssertionError(f"guest command failed ({status}): {command}\n{output}")
        return output

    def wait_until(self, command, seconds=30):
        """True once a guest command succeeds, tried every 0.2 s; False when time is up."""
        return self.run(f"i=0; until {command}; do i=$((i+1)); [ $i -ge {seconds * 5} ] && exit 1;"
                        f" sleep 0.2; done", seconds + 30)[0] == 0

    # --- the host's side of the lines ----------------------------------------------------
    def send(self, name, data, seconds=120):
        """Sends bytes into a UART or adapter; QEMU takes them as fast as the guest reads."""
        sock = self.sockets[name]
        if name in self.breakable:
            data = data.replace(b"\x01", b"\x01\x01")  # the multiplexer's escape, escaped
        sock.settimeout(seconds)
        try:
            sock.sendall(data)
        finally:
            sock.settimeout(None)

    def send_break(self, name):
        """A break on a UART line, through the multiplexer's escape Ctrl-A b."""
        assert name in self.breakable, f"{name} is not behind the multiplexer"
        self.sockets[name].sendall(b"\x01b")

    # --- USB adapters ----------------------------------------------------------------------
    def unplug(self, adapter_id):
        self.qmp.execute("device_del", id=adapter_id)
        # The chardev is free for another adapter only once the device is gone.
        self.qmp.wait_event("DEVICE_DELETED", adapter_id)
        del self.plugged[adapter_id]

    def plug(self, adapter_id, name, serial):
        bus = {"bus": self.arch.usb_bus} if self.arch.usb_bus else {}
        self.qmp.execute("device_add", driver="usb-serial", id=adapter_id, chardev=name,
                         serial=serial, **bus)
        self.plugged[adapter_id] = (name, serial)

    def wait_for_adapter(self, port, serial, seconds=30):
        """True once the adapter with this USB serial number is the guest's PORT (ttyUSB0)."""
        # The tty sits below its USB interface, and that below the device, which has the number.
        return self.wait_until(f"grep -qxF {serial} /sys/class/tty/{port}/device/../../serial"
                               " 2>/dev/null", seconds)

    def plug_only(self, adapters):
        """Makes the adapters (id, socket name, serial number) the only ones plugged."""
        for adapter_id, plugged in list(self.plugged.items()):
            if (adapter_id, *plugged) not in adapters:
                self.unplug(adapter_id)
        for adapter_id, name, serial in adapters:
            if adapter_id not in self.plugged:
                self.plug(adapter_id, name, serial)

    def acm(self, *arguments):
        """The CDC-ACM gadget: make SERIAL, plug SERIAL or unplug (see acm-gadget)."""
        self.check("acm-gadget " + " ".join(arguments))

    # --- the flaky disk ------------------------------------------------------------------------
    def fail_flushes(self):
        """From now on every flush of the flaky disk fails with EIO, as a disk's write-back
        does when the disk is failing; reads and writes go on. For good: QEMU flushes a disk
        before it changes its nodes, so the filter cannot be taken out again."""
        self.qmp.execute("blockdev-add", driver="blkdebug", image=f"{FLAKY_DISK}-file",
                         **{"node-name": f"{FLAKY_DISK}-failing",
                            "inject-error": [{"event": "flush_to_disk", "iotype": "flush",
                                              "errno": 5, "once": False}]})
        self.qmp.execute("blockdev-reopen", options=[{"driver": "raw", "node-name": FLAKY_DISK,
                                                      "file": f"{FLAKY_DISK}-failing"}])

    # --- power ------------------------------------------------------------------------------
    def power_cut(self):
        """Resets the machine at once, as a power cut does, and waits for it to boot again."""
        boot = self.check("cat /proc/sys/kernel/random/boot_id")
        self.qmp.execute("system_reset")
        self.qmp.wait_event("RESET")
        # The host's end of the command port outlives the reset; the new guest answers on it.
        if self.check("cat /proc/sys/kernel/random/boot_id", BOOT_SECONDS) == boot:
            raise AssertionError("the guest did not boot again")


def main():
    arguments = sys.argv[1:]
    arch = X86_64
    if arguments[:1] == ["--arm64"] and len(arguments) > 1:
        arch, arguments = arm64(arguments[1]), arguments[2:]
    if not arguments:
        print(__doc__.strip())
        return 2
    with Guest(arguments, arch=arch, uarts=("uart1", "uart2")[:len(arch.uarts)],
               usb_chardevs=("ftdi1",), adapters=[("ftdi1", "ftdi1", "FT0001")],
               by_hand=True) as guest:
        print(f"UART sockets and the QMP socket are in {guest.folder}", file=sys.stderr)
        return guest.qemu.wait()


if __name__ == "__main__":
    sys.exit(main())
