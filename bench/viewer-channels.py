#!/usr/bin/python3
"""Commands per second and one-way latency of the viewer's three channels, measured on the real
programs: X11 client messages, the servo port and UDP, in the same run of the same viewer.

Each run starts a fresh viewer (`tolvay --stats --servo-port ... --udp 0`) and, for each channel
in turn:
- throughput: 100,000 joint commands (values 0..254, so every channel can carry them) streamed by
  `tolvay-send -` through that channel; the time from starting tolvay-send to the viewer
  applying a probe sent after it through the same channel (a probe is a command to motor 3,
  which moves nothing; the viewer's --stats prints when it applied it and how many commands it
  had applied by then), so the count also tells how many commands were lost;
- latency: 1,000 probes one after the other, each written once the previous one was applied;
  the controller reads CLOCK_MONOTONIC just before writing, the viewer just after applying.

Usage: bench/viewer-channels.py [--runs N] [--out FILE] [--flood N] [--model FILE|gltf6k|urdf245k]
                                [--rate N] [BIN_DIR]                (default build/release/bin)

--model shows a model instead of the figure and streams commands to every motor of its starter
map that turns a bone or a joint (motor 3, the probe, left out); `gltf6k` is a generated glTF
character of 6,561 vertices with four weights each, `urdf245k` a generated URDF chain of 30
links whose STL meshes hold about 245,000 vertices. --rate N sends the UDP flood at N commands
a second (one datagram each) and reports how long after the last one the viewer applied it.
Writes one tab-separated line per run and channel into FILE, and with --flood N the UDP floods
(N commands from one tolvay-send, as fast as it can send them) into FILE.flood, and with --rate
the lag of a steady stream into FILE.lag. Without a display it runs itself on
a virtual X server. Needs python3-xlib and python3-serial.
"""
import argparse
import importlib.machinery
import json
import os
import pathlib
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import types

COMMANDS = 100_000
PROBES = 1_000
CHANNELS = ("x11", "serial", "udp")
JOINT_MOTORS = (0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21)


def now():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class Viewer:
    """A running viewer whose probe lines arrive in a queue read by a thread."""

    def __init__(self, bin_dir, work, model=None):
        self.link = os.path.join(work, "servo")
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "tolvay"), "--stats", "--servo-port", self.link, "--udp", "0",
             *(["--model", model] if model else [])],
            stdout=subprocess.PIPE, stderr=open(os.path.join(work, "viewer-errors"), "w"), text=True, cwd=work)
        self.probes = {}
        self.condition = threading.Condition()
        self.udp_port = None
        self.first_frame = False
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda: self.udp_port is not None and self.first_frame, "the viewer never started")

    def _read(self):
        for line in self.process.stdout:
            fields = line.split()
            with self.condition:
                if fields[:1] == ["probe"]:
                    self.probes[int(fields[1])] = (int(fields[2]), int(fields[3]))
                elif fields[:1] == ["udp:"]:
                    self.udp_port = int(fields[1].rsplit(":", 1)[1])
                elif fields[:1] == ["first-frame"]:
                    self.first_frame = True
                self.condition.notify_all()

    def wait(self, done, failure, seconds=120):
        with self.condition:
            if not self.condition.wait_for(done, timeout=seconds):
                raise SystemExit(f"viewer-channels: {failure}")

    def probe_time(self, value, seconds=120):
        """(apply time, commands applied) of the probe with this value, waiting for it."""
        self.wait(lambda: value in self.probes, f"probe {value} never arrived", seconds)
        return self.probes[value]

    def stop(self):
        self.process.terminate()
        self.process.wait()


class X11Channel:
    def __init__(self, viewer):
        from Xlib import X, display
        from Xlib.protocol import event
        self.event = event
        self.display = display.Display()
        self.atom = self.display.intern_atom("_QMTR_MESSAGE")
        self.window = self._find(self.display.screen().root, X)
        self.send_options = []

    def _find(self, window, X):
        if window.get_attributes().map_state != X.IsViewable:
            return None
        wm_class = window.get_wm_class()
        if wm_class and wm_class[1] == "TFormQMTR001":
            return window
        for child in window.query_tree().children:
            found = self._find(child, X)
            if found:
                return found
        return None

    def send(self, motor, value):
        message = self.event.ClientMessage(window=self.window, client_type=self.atom,
                                           data=(32, [0x1401, motor, value, 0, 0]))
        self.window.send_event(message)
        self.display.flush()


class SerialChannel:
    def __init__(self, viewer):
        self.port = os.open(viewer.link, os.O_WRONLY | os.O_NOCTTY)
        tty.setraw(self.port)
        self.send_options = ["--serial", viewer.link]

    def send(self, motor, value):
        os.write(self.port, bytes([0xFF, motor, value]))


class UdpChannel:
    def __init__(self, viewer):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.connect(("127.0.0.1", viewer.udp_port))
        self.send_options = ["--udp", f"127.0.0.1:{viewer.udp_port}"]

    def send(self, motor, value):
        self.socket.send(f"{motor} {value}\n".encode())


class Probes:
    """Probe values, 0..254 in turn (a frame carries no more); the viewer forgets a value's last
    probe line before it is used again."""

    def __init__(self, viewer):
        self.viewer = viewer
        self.next = 0

    def take(self):
        value = self.next
        self.next = (self.next + 1) % 255
        with self.viewer.condition:
            self.viewer.probes.pop(value, None)
        return value


def delivered_probe(viewer, channel, probes):
    """Sends probes until one is applied (a UDP one may be dropped); its (time, count)."""
    for _ in range(20):
        value = probes.take()
        channel.send(3, value)
        try:
            return viewer.probe_time(value, seconds=5 if isinstance(channel, UdpChannel) else 120)
        except SystemExit:
            continue
    raise SystemExit("viewer-channels: no probe arrived")


def throughput(viewer, channel, probes, bin_dir, commands_file, count=COMMANDS):
    _, before = delivered_probe(viewer, channel, probes)
    started = now()
    with open(commands_file) as commands:
        subprocess.run([os.path.join(bin_dir, "tolvay-send"), *channel.send_options, "-"], stdin=commands, check=True)
    sent = now()
    applied, after = delivered_probe(viewer, channel, probes)
    delivered = after - before - 1
    return {"commands": count, "delivered": delivered, "sent_ms": (sent - started) / 1e6,
            "applied_ms": (applied - started) / 1e6, "commands_per_s": delivered / ((applied - started) / 1e9)}


def latency(viewer, channel, probes):
    times = []
    for _ in range(PROBES):
        value = probes.take()
        written = now()
        channel.send(3, value)
        applied, _ = viewer.probe_time(value)
        times.append((applied - written) / 1e3)
    times.sort()
    return {"latency_median_us": statistics.median(times), "latency_p99_us": times[int(len(times) * 0.99) - 1],
            "latency_max_us": times[-1]}


def write_weighted_glb(path, side=81, bones=4):
    """A side x side grid along a chain of `bones` joints, every vertex bound to all of them with
    weights that fall off with the distance from each joint."""
    models = bench_models()
    positions, normals, joints, weights = [], [], [], []
    for j in range(side):
        for i in range(side):
            y = j / (side - 1) * bones
            positions.append((i / (side - 1) - 0.5, y, 0.0))
            normals.append((0.0, 0.0, 1.0))
            joints.append(tuple(range(4)))
            raw = [1 / (1 + (y - b) ** 2) for b in range(4)]
            weights.append(tuple(w / sum(raw) for w in raw))
    buffer = models.GlbBuffer()
    p = buffer.add(positions, "<3f", "VEC3", 5126)
    buffer.accessors[p]["min"], buffer.accessors[p]["max"] = [-0.5, 0, 0], [0.5, bones, 0]
    n = buffer.add(normals, "<3f", "VEC3", 5126)
    jn = buffer.add(joints, "<4B", "VEC4", 5121)
    wt = buffer.add(weights, "<4f", "VEC4", 5126)
    ix = buffer.add(models.grid_indices(side), "<I", "SCALAR", 5125)
    ibm = buffer.add([(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -b, 0, 1) for b in range(bones)], "<16f", "MAT4", 5126)
    nodes = [{"name": f"joint{b}", **({"children": [b + 1]} if b + 1 < bones else {}),
              **({"translation": [0, 1, 0]} if b > 0 else {})} for b in range(bones)]
    nodes.append({"name": "body", "mesh": 0, "skin": 0})
    document = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, bones]}], "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": {"POSITION": p, "NORMAL": n, "JOINTS_0": jn, "WEIGHTS_0": wt},
                                    "indices": ix}]}],
        "skins": [{"joints": list(range(bones)), "inverseBindMatrices": ibm}],
        "accessors": buffer.accessors, "bufferViews": buffer.views,
    }
    models.write_document(path, document, buffer.blob)


def bench_models():
    """bench/model-load.py, for its model writers."""
    loader = importlib.machinery.SourceFileLoader("model_load", str(pathlib.Path(__file__).with_name("model-load.py")))
    module = types.ModuleType(loader.name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


def write_chain_urdf(folder, links=30, rings=37):
    """30 links, each an STL sphere of 2 x 37 x 37 triangles (8,214 corners), on revolute joints."""
    bench_models().write_urdf(folder, links=links, rings=rings)
    return str(folder / "chain.urdf")


def model_motors(bin_dir, model):
    """The motors of the model's starter map that turn a bone or a joint, the probe's left out."""
    text = subprocess.run([os.path.join(bin_dir, "tolvay"), "--print-motors", "--model", model], check=True,
                          capture_output=True, text=True).stdout
    motors = [row["motor"] for row in json.loads(text)["motors"] if ("bone" in row or "joint" in row) and row["motor"] != 3]
    if not motors:
        raise SystemExit(f"viewer-channels: {model} has no motor that moves it")
    return tuple(motors)


def flood_lag(viewer, channel, probes, rate, seconds=5):
    """UDP commands at `rate` a second for `seconds`, a probe every 100th: how far behind the
    viewer applied the last probe, and how many probes were lost."""
    sock = channel.socket
    interval = 1e9 / rate
    started = now()
    sent_probes = []
    motors = channel.motors
    i = 0
    while True:
        due = started + i * interval
        while now() < due:
            pass
        if due - started > seconds * 1e9:
            break
        if i % 100 == 99:
            value = probes.take()
            sent_probes.append((value, now()))
            sock.send(f"3 {value}\n".encode())
        else:
            sock.send(f"{motors[i % len(motors)]} {(i * 37) % 255}\n".encode())
        i += 1
    lags, lost = [], 0
    for value, written in sent_probes:
        try:
            applied, _ = viewer.probe_time(value, seconds=10)
            lags.append((applied - written) / 1e6)
        except SystemExit:
            lost += 1
    return {"rate": rate, "probes": len(sent_probes), "lost": lost, "lag_median_ms": statistics.median(lags) if lags else -1,
            "lag_max_ms": max(lags) if lags else -1}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out")
    parser.add_argument("--flood", type=int, default=0, metavar="N",
                        help="also stream N commands through UDP at once in each run and count the lost ones")
    parser.add_argument("--model", help="a model file, or gltf6k / urdf245k for a generated one")
    parser.add_argument("--rate", type=int, default=0, metavar="N",
                        help="also send UDP commands at N a second for 5 s and report how far behind the viewer is")
    parser.add_argument("bin_dir", nargs="?", default="build/release/bin")
    arguments = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, *sys.argv])
    bin_dir = os.path.abspath(arguments.bin_dir)
    work = tempfile.mkdtemp(prefix="tolvay-channels.")
    os.environ.setdefault("XDG_RUNTIME_DIR", work)
    model = arguments.model
    if model == "gltf6k":
        model = os.path.join(work, "weighted.glb")
        write_weighted_glb(pathlib.Path(model))
    elif model == "urdf245k":
        model = write_chain_urdf(pathlib.Path(work))
    elif model:
        model = os.path.abspath(model)
    motors = model_motors(bin_dir, model) if model else JOINT_MOTORS
    commands_file = os.path.join(work, "commands")
    with open(commands_file, "w") as f:
        for i in range(COMMANDS):
            f.write(f"{motors[i % len(motors)]} {(i * 37) % 255}\n")
    flood_file = os.path.join(work, "flood")
    if arguments.flood:
        with open(flood_file, "w") as f:
            for i in range(arguments.flood):
                f.write(f"{motors[i % len(motors)]} {(i * 37) % 255}\n")
    rows, flood_rows, lag_rows = [], [], []
    try:
        for run in range(1, arguments.runs + 1):
            viewer = Viewer(bin_dir, work, model)
            try:
                probes = Probes(viewer)
                # A different channel first in each run, so none always meets a fresh viewer.
                order = CHANNELS[run % 3:] + CHANNELS[:run % 3]
                for name in order:
                    channel = {"x11": X11Channel, "serial": SerialChannel, "udp": UdpChannel}[name](viewer)
                    row = {"run": run, "channel": name}
                    row.update(throughput(viewer, channel, probes, bin_dir, commands_file))
                    row.update(latency(viewer, channel, probes))
                    rows.append(row)
                    if name == "udp" and arguments.rate:
                        channel.motors = motors
                        lag = flood_lag(viewer, channel, probes, arguments.rate)
                        lag_rows.append(lag)
                        print(f"Run {run} udp at {arguments.rate:,}/s: {lag['probes'] - lag['lost']} of {lag['probes']} probes "
                              f"applied, {lag['lag_median_ms']:.2f} ms behind (median), {lag['lag_max_ms']:.2f} ms at most",
                              flush=True)
                    if name == "udp" and arguments.flood:
                        flood = throughput(viewer, channel, probes, bin_dir, flood_file, arguments.flood)
                        flood_rows.append(flood)
                        print(f"Run {run} udp flood: {flood['delivered']:,} of {arguments.flood:,} applied "
                              f"({flood['commands_per_s']:,.0f} commands/s), "
                              f"{arguments.flood - flood['delivered']:,} lost", flush=True)
                    print(f"Run {run} {name}: {row['commands_per_s']:,.0f} commands/s, {row['delivered']:,} of "
                          f"{COMMANDS:,} applied ({row['applied_ms']:.0f} ms); latency median "
                          f"{row['latency_median_us']:.0f} us, 99th percentile {row['latency_p99_us']:.0f} us, "
                          f"max {row['latency_max_us']:.0f} us", flush=True)
            finally:
                viewer.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    keys = list(rows[0])
    if arguments.out:
        with open(arguments.out, "w") as f:
            f.write("\t".join(keys) + "\n")
            for row in rows:
                f.write("\t".join(f"{row[k]:.1f}" if isinstance(row[k], float) else str(row[k]) for k in keys) + "\n")
    if arguments.out and lag_rows:
        with open(arguments.out + ".lag", "w") as f:
            f.write("rate\tprobes\tlost\tlag_median_ms\tlag_max_ms\n")
            for lag in lag_rows:
                f.write(f"{lag['rate']}\t{lag['probes']}\t{lag['lost']}\t{lag['lag_median_ms']:.3f}\t{lag['lag_max_ms']:.3f}\n")
    if arguments.out and flood_rows:
        with open(arguments.out + ".flood", "w") as f:
            f.write("commands\tdelivered\tcommands_per_s\n")
            for flood in flood_rows:
                f.write(f"{flood['commands']}\t{flood['delivered']}\t{flood['commands_per_s']:.0f}\n")
    print(f"Medians of {arguments.runs} runs ({os.path.basename(model) if model else 'the figure'}):")
    for name in CHANNELS:
        mine = [r for r in rows if r["channel"] == name]
        median = lambda key: statistics.median(r[key] for r in mine)
        print(f"  {name:7} {median('commands_per_s'):>12,.0f} commands/s, lost {median('commands') - median('delivered'):,.0f}; "
              f"latency median {median('latency_median_us'):.0f} us, 99th percentile {median('latency_p99_us'):.0f} us")
    if lag_rows:
        print(f"  udp at {arguments.rate:,}/s: {statistics.median(r['lag_median_ms'] for r in lag_rows):.2f} ms behind "
              f"(median of medians), at most {max(r['lag_max_ms'] for r in lag_rows):.2f} ms, "
              f"{sum(r['lost'] for r in lag_rows)} of {sum(r['probes'] for r in lag_rows)} probes lost")


if __name__ == "__main__":
    main()
