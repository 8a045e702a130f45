#!/usr/bin/env python3
"""Controllers for tolvay --servo-port, one per protocol, written from the boards' manuals as a
robot program would use them (pyserial). Each drives motor 1 (the right arm, upper, about z)
through a timed move and checks every reply it reads; it exits 0 when all hold.

Usage: servo_controllers.py maestro|ssc32|firmata PATH
       servo_controllers.py at-once PATH N     N opens, each querying at once
       servo_controllers.py after-wait PATH    a query a second after the open
       servo_controllers.py announcement PATH  waits for a Firmata board's announcement
       servo_controllers.py spoken-then-announcement PATH  asks the Firmata version at once and
                                               closes; the next host is announced to again
       servo_controllers.py silence PATH       waits and reads nothing
       servo_controllers.py killed-halfway PATH ROUNDS  controllers killed in mid-command
       servo_controllers.py flush-each PATH N  N commands, a tcflush before each
       servo_controllers.py terminal PATH      SSC-32 lines typed at picocom
"""
import sys
import time

import serial


def open_port(path):
    # dsrdtr/rtscts off and no dtr/rts assignment: a pseudo-terminal has no modem lines
    return serial.Serial(path, baudrate=115200, timeout=10, dsrdtr=False, rtscts=False)


def read_exactly(port, count):
    data = port.read(count)
    assert len(data) == count, f"expected {count} reply bytes, got {data!r}"
    return data


def maestro(path):
    port = open_port(path)

    def send(*data):
        port.write(bytes(data))

    def set_target(channel, quarter_us):
        send(0x84, channel, quarter_us & 0x7F, quarter_us >> 7)

    def position(channel):
        send(0x90, channel)
        low, high = read_exactly(port, 2)
        return low | high << 8

    def moving():
        send(0x93)
        return read_exactly(port, 1)[0]

    def errors():
        send(0xA1)
        low, high = read_exactly(port, 2)
        return low | high << 8

    assert errors() == 0
    # script commands, as a sequence-playing host sends them: no script ever runs here
    send(0xA7, 0)  # restart script at subroutine 0
    send(0xAE)  # get script status: 1, stopped
    assert read_exactly(port, 1) == b"\x01"
    send(0xA8, 0, 10, 0, 0xA4, 0x8A, 0x31, 0x20, 0x31, 0x20)  # with a parameter; stop; set PWM
    send(0xAA, 12, 0x2E)
    assert read_exactly(port, 1) == b"\x01"
    assert errors() == 0
    send(0x87, 1, 0, 0, 0x89, 1, 0, 0)  # no speed or acceleration limit
    set_target(1, 6000)  # at once: no limit, or the first move after start-up
    assert position(1) == 6000 and moving() == 0
    send(0x87, 1, 40, 0)  # speed 40: 10 us per 10 ms
    set_target(1, 8000)  # 500 us: 50 steps, half a second
    started = time.monotonic()
    seen = []
    while moving():
        seen.append(position(1))
        time.sleep(0.02)
    elapsed = time.monotonic() - started
    assert position(1) == 8000
    assert elapsed >= 0.45, f"the move took {elapsed:.3f} s"
    # The move may end between the answer "moving" and the position read after it: only the
    # last reading may be the target.
    assert len(seen) >= 5 and all(6000 <= p < 8000 and p % 40 == 0 for p in seen[:-1]), seen
    assert seen[-1] % 40 == 0 and seen[-2] <= seen[-1] <= 8000, seen
    assert seen == sorted(seen), seen
    # Pololu protocol, device 12; device 13's query is not for this board
    send(0xAA, 13, 0x10, 1, 0xAA, 12, 0x10, 1)
    low, high = read_exactly(port, 2)
    assert low | high << 8 == 8000
    # a command cut short sets the serial-protocol error bit, cleared once read
    send(0x84, 1, 0x10)
    assert moving() == 0
    assert errors() == 0x0010 and errors() == 0
    send(0xA2)  # go home: back to 1500 us at the same speed
    assert moving() == 1
    while moving():
        time.sleep(0.02)
    assert position(1) == 6000
    port.close()


def ssc32(path):
    port = open_port(path)

    def query(command, count):
        port.write(command)
        return read_exactly(port, count)

    port.write(b"#1P1500 #2P1500\r")  # the first move is immediate
    done = query(b"Q\r", 1)
    assert done == b".", done
    start = query(b"QP1\r", 1)[0]
    assert start == 150, start
    port.write(b"#1 P2000 T1000\r")  # 500 us in one second
    started = time.monotonic()
    assert query(b"Q\r", 1) == b"+"
    time.sleep(0.5)
    halfway = query(b"QP1\r", 1)[0]
    # A loaded machine may sleep past the move's end; only an answer within it is checked.
    if time.monotonic() - started < 0.9:
        assert 152 <= halfway <= 198, halfway
    while query(b"q\r", 1) == b"+":
        time.sleep(0.02)
    elapsed = time.monotonic() - started
    assert elapsed >= 0.95, f"the move took {elapsed:.3f} s"
    assert query(b"QP1\r", 1)[0] == 200
    # a group at speed: 500 us at 1000 us per second, the other channel in the same time
    port.write(b"#1P1500S1000#2P1750\n")
    started = time.monotonic()
    assert query(b"Q\r", 1) == b"+"
    time.sleep(0.25)
    first, second = query(b"QP1QP2\r", 2)
    if time.monotonic() - started < 0.45:
        assert 151 <= first <= 199 and 150 <= second <= 174, (first, second)
    port.write(b"STOP1\r")
    stopped = query(b"QP1\r", 1)[0]
    time.sleep(0.1)
    assert query(b"QP1\r", 1)[0] == stopped
    # inputs with nothing connected: digital high, never latched low; analog 0 V
    assert query(b"A B C D AL BL CL DL\r", 8) == b"11111111"
    assert query(b"VA VB VC VD VE VF VG VH\r", 8) == bytes(8)
    port.write(b"#1PO50\x1b#1PO-50\r")  # ESC cancels the first offset
    assert query(b"QP1\r", 1)[0] == stopped - 5
    port.write(b"VER\r")
    assert port.read_until(b"\r").startswith(b"SSC32"), "no version line"
    port.close()


def firmata(path):
    port = open_port(path)

    def sysex_reply():
        reply = port.read_until(b"\xf7")
        assert reply.endswith(b"\xf7"), reply
        return reply

    port.write(bytes([0xF9]))  # REPORT_VERSION: protocol 2.5
    assert read_exactly(port, 3) == bytes([0xF9, 2, 5])
    port.write(bytes([0xF0, 0x79, 0xF7]))
    firmware = sysex_reply()
    assert firmware[:4] == bytes([0xF0, 0x79, 2, 5]), firmware
    port.write(bytes([0xF0, 0x6B, 0xF7]))  # CAPABILITY_QUERY
    capabilities = sysex_reply()
    pins = capabilities[2:-1].split(b"\x7f")[:-1]
    assert len(pins) == 32 and all(pin == bytes([4, 14]) for pin in pins), capabilities
    port.write(bytes([0xF0, 0x69, 0xF7]))  # ANALOG_MAPPING_QUERY
    assert sysex_reply() == bytes([0xF0, 0x6A]) + bytes([0x7F] * 32) + bytes([0xF7])
    # what a host sends at start-up and the board ignores
    port.write(bytes([0xF0, 0x7A, 0x13, 0x00, 0xF7, 0xC0, 1, 0xD0, 1]))
    port.write(bytes([0xF4, 1, 4]))  # SET_PIN_MODE servo
    port.write(bytes([0xF0, 0x70, 1, 544 & 0x7F, 544 >> 7, 2400 & 0x7F, 2400 >> 7, 0xF7]))  # SERVO_CONFIG
    port.write(bytes([0xE1, 90, 0]))  # 90 degrees: the neutral
    port.write(bytes([0xF0, 0x6D, 1, 0xF7]))  # PIN_STATE_QUERY
    assert sysex_reply() == bytes([0xF0, 0x6E, 1, 4, 90, 0xF7])
    port.write(b"QP1\r")  # the SSC-32 query on the same port reads the position
    assert read_exactly(port, 1)[0] == 150
    port.write(bytes([0xE1, 2000 & 0x7F, 2000 >> 7]))  # microseconds
    port.write(b"QP1\r")
    assert read_exactly(port, 1)[0] == 200
    port.write(bytes([0xF0, 0x6F, 1, 180 & 0x7F, 180 >> 7, 0xF7]))  # EXTENDED_ANALOG: 180 degrees
    port.write(b"QP1\r")
    assert read_exactly(port, 1)[0] == 198  # the whole travel: motor value 255, 1500 + 128 x 3.75 us
    port.close()


def nothing_more(port):
    """Nothing else arrives: no byte the host did not ask for."""
    port.timeout = 0.2
    extra = port.read(16)
    assert extra == b"", f"unasked bytes {extra!r}"
    port.timeout = 10


def queries(port):
    """A Maestro, an SSC-32 and a Firmata query, each with its exact reply; each write is
    followed by pyserial's flush (tcdrain), as many controllers do."""
    for query, reply in ((bytes([0xA1]), b"\x00\x00"),  # Maestro: get errors
                         (b"Q\r", b"."),  # SSC-32: is a move running?
                         (bytes([0xF9]), bytes([0xF9, 2, 5]))):  # Firmata: REPORT_VERSION
        port.write(query)
        port.flush()
        assert read_exactly(port, len(reply)) == reply


def at_once(path, count):
    for _ in range(int(count)):
        port = open_port(path)
        queries(port)
        port.close()
    nothing_more(open_port(path))


def after_wait(path):
    port = open_port(path)
    time.sleep(1)
    queries(port)
    nothing_more(port)


def announcement(path):
    port = open_port(path)
    firmware = bytes([0xF0, 0x79, 2, 5]) + b"".join(bytes([c, 0]) for c in b"tolvay") + b"\xf7"
    expected = bytes([0xF9, 2, 5]) + firmware
    got = port.read(len(expected))
    assert got == expected, got
    nothing_more(port)


def spoken_then_announcement(path):
    port = open_port(path)
    port.write(bytes([0xF9]))  # REPORT_VERSION at once: this host is not waiting for the announcement
    port.flush()
    assert read_exactly(port, 3) == bytes([0xF9, 2, 5])
    port.timeout = 0.5  # longer than the board's start-up before it announces itself
    extra = port.read(16)
    assert extra == b"", f"announced to a host that had spoken: {extra!r}"
    port.close()
    announcement(path)


def silence(path):
    port = open_port(path)
    port.timeout = 1.5
    extra = port.read(1)
    assert extra == b"", f"unasked bytes {extra!r}"


def killed_halfway(path, rounds):
    """Each round a controller writes a frame (motor 3 to 2) and half a frame, and is killed; the
    next one writes a Maestro target for motor 3 20 ms later. Prints the values the targets stand
    for, in order. Meanwhile channel 5 moves slowly, so the viewer draws frames all along."""
    import os
    import signal

    mover = os.open(path, os.O_WRONLY | os.O_NOCTTY)
    os.write(mover, bytes([0x84, 5, 0x70, 0x2E, 0x87, 5, 1, 0, 0x84, 5, 0x40, 0x3E]))  # 1500 to 2000 us, slowly
    os.close(mover)
    values = []
    for i in range(int(rounds)):
        ready_read, ready_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(ready_read)
            fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
            os.write(fd, bytes([0xFF, 3, 2, 0xFF, 3]))
            os.write(ready_write, b"x")
            time.sleep(60)
            os._exit(0)
        os.close(ready_write)
        assert os.read(ready_read, 1) == b"x"
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(ready_read)
        time.sleep(0.02)  # the next controller 20 ms later, as a supervisor restarts one
        value = 60 + i % 130  # 1500 us + (value - 127) x 3.75 us, whole quarter-microseconds
        quarter_us = 6000 + (value - 127) * 15
        fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
        os.write(fd, bytes([0x84, 3, quarter_us & 0x7F, quarter_us >> 7]))
        os.close(fd)
        values.append(value)
    print(" ".join(map(str, values)))


def flush_each(path, count):
    """As a C++ SSC-32 driver does: tcflush(TCIOFLUSH) before every write. Each command moves
    every channel of a 32-channel group (motor 3 between 1500 and 1740 us, so that each one
    shows as a probe), a millisecond apart."""
    import os
    import termios

    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    for i in range(int(count)):
        pulse = 1740 if i % 2 else 1500
        others = "".join(f"#{channel}P{1000 + (i * 7 + channel) % 1000}" for channel in range(32) if channel != 3)
        termios.tcflush(fd, termios.TCIOFLUSH)
        os.write(fd, f"#3P{pulse}{others}\r".encode())
        time.sleep(0.001)
    os.close(fd)


def terminal(path):
    """A person at picocom: types SSC-32 commands, each ended with Enter, and reads the board's
    answers on the screen (bytes outside printable ASCII shown in hex, as [c8])."""
    import os
    import pty
    import select

    pid, screen = pty.fork()
    if pid == 0:
        os.execvp("picocom", ["picocom", "--quiet", "--baud", "115200", "--imap", "8bithex,spchex", path])
    shown = b""

    def wait_for(text, seconds=10):
        nonlocal shown
        deadline = time.monotonic() + seconds
        while text not in shown:
            left = deadline - time.monotonic()
            assert left > 0, f"no {text!r} on the screen: {shown!r}"
            if select.select([screen], [], [], left)[0]:
                shown += os.read(screen, 4096)

    def type_line(text):
        for key in text:
            os.write(screen, key.encode())
            time.sleep(0.01)
        os.write(screen, b"\r")  # Enter

    time.sleep(0.5)  # picocom has opened the port
    type_line("#1P2000")
    type_line("QP1")
    wait_for(b"[c8]")  # 200: 2000 us
    type_line("VER")
    wait_for(b"SSC32-V2.50-tolvay")
    time.sleep(0.3)
    unasked = shown.replace(b"[c8]", b"").replace(b"SSC32-V2.50-tolvay", b"").replace(b"[0d]", b"")
    assert unasked.strip() == b"", f"unasked bytes on the screen: {shown!r}"
    os.write(screen, b"\x01\x18")  # C-a C-x: leave
    os.waitpid(pid, 0)


if __name__ == "__main__":
    hosts = {"maestro": maestro, "ssc32": ssc32, "firmata": firmata, "at-once": at_once, "after-wait": after_wait,
             "announcement": announcement, "spoken-then-announcement": spoken_then_announcement, "silence": silence, "killed-halfway": killed_halfway, "flush-each": flush_each, "terminal": terminal}
    hosts[sys.argv[1]](*sys.argv[2:])
    if sys.argv[1] not in ("killed-halfway", "flush-each"):
        print("ok")
