#!/usr/bin/env python3
"""Load time and peak memory of tolvay-smd reading a 100,000-triangle skinned glTF (.glb), a
982,081-vertex glTF with four weights per vertex, a glTF with a 2048 x 2048 embedded picture,
skeletons of 256 and 8,192 joints, and a URDF robot of 30 STL meshes, beside `assimp info` on
the same files (for the URDF, on its 30 STL files one after another, as assimp does not read
URDF). Each figure is the best of N runs (default 5) of the whole program, wall clock, with the
peak resident memory of that run.

    bench/model-load.py [BUILD_BIN_DIR] [RUNS]
"""
import math, struct, subprocess, sys, tempfile, time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
bin_dir = root / "build/default/bin"
runs = 5


def grid_indices(side):
    """Two triangles for each cell of a side x side grid of vertices, row after row."""
    indices = []
    for j in range(side - 1):
        for i in range(side - 1):
            a = j * side + i
            indices += [a, a + 1, a + side + 1, a, a + side + 1, a + side]
    return indices


class GlbBuffer:
    """The binary chunk of a GLB file with its buffer views and accessors, each view 4-byte aligned."""

    def __init__(self):
        self.blob, self.views, self.accessors = bytearray(), [], []

    def add_bytes(self, data, count, type_, component):
        while len(self.blob) % 4:
            self.blob.append(0)
        self.views.append({"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)})
        self.blob.extend(data)
        self.accessors.append({"bufferView": len(self.views) - 1, "componentType": component, "count": count,
                               "type": type_})
        return len(self.accessors) - 1

    def add(self, items, fmt, type_, component):
        data = b"".join(struct.pack(fmt, *(item if isinstance(item, tuple) else (item,))) for item in items)
        return self.add_bytes(data, len(items), type_, component)


def write_glb(path, side=224):
    """A grid of side x side vertices in the x-y plane, 2 (side-1)^2 triangles, every vertex
    bound to two joints with weights by height, and a two-key animation."""
    positions, normals, joints, weights = [], [], [], []
    for j in range(side):
        for i in range(side):
            y = j / (side - 1) * 2
            positions.append((i / (side - 1) - 0.5, y, 0.0))
            normals.append((0.0, 0.0, 1.0))
            joints.append((0, 1, 0, 0))
            w = min(max(y / 2, 0.0), 1.0)
            weights.append((1 - w, w, 0.0, 0.0))
    indices = grid_indices(side)
    buffer = GlbBuffer()
    p = buffer.add(positions, "<3f", "VEC3", 5126)
    buffer.accessors[p]["min"], buffer.accessors[p]["max"] = [-0.5, 0, 0], [0.5, 2, 0]
    n = buffer.add(normals, "<3f", "VEC3", 5126)
    jn = buffer.add(joints, "<4B", "VEC4", 5121)
    wt = buffer.add(weights, "<4f", "VEC4", 5126)
    ix = buffer.add(indices, "<I", "SCALAR", 5125)
    ibm = buffer.add([(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1)],
                     "<16f", "MAT4", 5126)
    t = buffer.add([0.0, 1.0], "<f", "SCALAR", 5126)
    buffer.accessors[t]["min"], buffer.accessors[t]["max"] = [0.0], [1.0]
    h = math.sqrt(0.5)
    r = buffer.add([(0, 0, 0, 1), (0, 0, h, h)], "<4f", "VEC4", 5126)
    document = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 2]}],
        "nodes": [{"name": "lower", "children": [1]}, {"name": "upper", "translation": [0, 1, 0]},
                  {"name": "body", "mesh": 0, "skin": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": p, "NORMAL": n, "JOINTS_0": jn, "WEIGHTS_0": wt},
                                    "indices": ix}]}],
        "skins": [{"joints": [0, 1], "inverseBindMatrices": ibm}],
        "animations": [{"name": "bend", "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                        "samplers": [{"input": t, "output": r}]}],
        "accessors": buffer.accessors, "bufferViews": buffer.views,
    }
    write_document(path, document, buffer.blob)
    return len(indices) // 3


def write_document(path, document, blob):
    import json
    while len(blob) % 4:
        blob.append(0)
    document["buffers"] = [{"byteLength": len(blob)}]
    text = json.dumps(document).encode()
    while len(text) % 4:
        text += b" "
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + bytes(blob)
    path.write_bytes(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)


def write_big_glb(path, side=991, joints=4):
    """side x side vertices (982,081 by default), each bound to four joints of a flat skeleton,
    as two triangles per grid cell; the arrays are written in bulk."""
    from array import array
    n = side * side
    positions = array("f")
    for j in range(side):
        y = j / (side - 1) * 2
        for i in range(side):
            positions.extend((i / (side - 1) - 0.5, y, 0.0))
    joint_bytes = bytes([0, 1, 2, 3]) * n
    weights = array("f", [0.4, 0.3, 0.2, 0.1]) * n
    indices = array("I")
    for j in range(side - 1):
        for i in range(side - 1):
            a = j * side + i
            indices.extend((a, a + 1, a + side + 1, a, a + side + 1, a + side))
    buffer = GlbBuffer()
    p = buffer.add_bytes(positions.tobytes(), n, "VEC3", 5126)
    buffer.accessors[p]["min"], buffer.accessors[p]["max"] = [-0.5, 0, 0], [0.5, 2, 0]
    jn = buffer.add_bytes(joint_bytes, n, "VEC4", 5121)
    wt = buffer.add_bytes(weights.tobytes(), n, "VEC4", 5126)
    ix = buffer.add_bytes(indices.tobytes(), len(indices), "SCALAR", 5125)
    identity = array("f", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]) * joints
    ibm = buffer.add_bytes(identity.tobytes(), joints, "MAT4", 5126)
    document = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, joints + 1]}],
        "nodes": [{"name": "root", "children": list(range(1, joints + 1))}]
                 + [{"name": f"joint{k}"} for k in range(joints)] + [{"name": "body", "mesh": 0, "skin": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": p, "JOINTS_0": jn, "WEIGHTS_0": wt}, "indices": ix}]}],
        "skins": [{"joints": list(range(1, joints + 1)), "inverseBindMatrices": ibm}],
        "accessors": buffer.accessors, "bufferViews": buffer.views,
    }
    write_document(path, document, buffer.blob)
    return n


def write_textured_glb(path, side=2048):
    """A quad with a side x side PNG inside the file (noise, so it does not compress away)."""
    import random, zlib
    random.seed(1)
    row = bytes(random.getrandbits(8) for _ in range(side * 4))
    raw = b"".join(b"\0" + row[k:] + row[:k] for k in range(0, side * 4 * 4, 4 * 4)[:side])
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
    blob = bytearray()
    def add(data):
        while len(blob) % 4:
            blob.append(0)
        offset = len(blob)
        blob.extend(data)
        return {"buffer": 0, "byteOffset": offset, "byteLength": len(data)}
    views = [add(struct.pack("<12f", 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0)), add(struct.pack("<8f", 0, 1, 1, 1, 1, 0, 0, 0)),
             add(struct.pack("<6H", 0, 1, 2, 0, 2, 3)), add(png)]
    document = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}], "images": [{"bufferView": 3, "mimeType": "image/png"}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
                      {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}],
        "bufferViews": views,
    }
    write_document(path, document, blob)


def write_stl(path, rings=24, segments=24, radius=0.04, outward_normals=False):
    """A binary STL sphere of 2 x rings x segments triangles (1,152 by default); its facet normals
    are zero unless outward_normals asks for each facet's outward one."""
    def point(ring, seg):
        polar, azimuth = math.pi * ring / rings, 2 * math.pi * seg / segments
        return (radius * math.sin(polar) * math.cos(azimuth), radius * math.sin(polar) * math.sin(azimuth),
                radius * math.cos(polar))
    triangles = []
    for ring in range(rings):
        for seg in range(segments):
            a, b, c, d = point(ring, seg), point(ring + 1, seg), point(ring + 1, seg + 1), point(ring, seg + 1)
            triangles += [(a, b, c), (a, c, d)]
    data = bytearray(b"tolvay benchmark sphere".ljust(80, b" ")) + struct.pack("<I", len(triangles))
    for tri in triangles:
        normal = (0, 0, 0)
        if outward_normals:
            # Outwards, through the middle of the facet's corners.
            middle = [sum(v[i] for v in tri) / 3 for i in range(3)]
            length = math.sqrt(sum(c * c for c in middle)) or 1
            normal = tuple(c / length for c in middle)
        data += struct.pack("<3f", *normal)
        for v in tri:
            data += struct.pack("<3f", *v)
        data += b"\0\0"
    path.write_bytes(bytes(data))
    return len(triangles)


def write_urdf(folder, links=30, rings=24):
    """chain.urdf in the folder: links on revolute joints, each an STL sphere of rings x rings
    cells in meshes/; gives the triangles in all."""
    (folder / "meshes").mkdir(exist_ok=True)
    triangles = 0
    lines = ['<robot name="chain">']
    for k in range(links):
        triangles += write_stl(folder / "meshes" / f"link{k}.stl", rings=rings, segments=rings)
        lines.append(f'  <link name="link{k}"><visual><geometry><mesh filename="meshes/link{k}.stl"/></geometry>'
                     f'<material name="m{k}"><color rgba="0.8 0.5 0.2 1"/></material></visual></link>')
        if k > 0:
            lines.append(f'  <joint name="joint{k}" type="revolute"><parent link="link{k-1}"/><child link="link{k}"/>'
                         f'<origin xyz="0 0 0.1"/><axis xyz="0 1 0"/>'
                         f'<limit lower="-1.5" upper="1.5" effort="1" velocity="1"/></joint>')
    lines.append("</robot>")
    (folder / "chain.urdf").write_text("\n".join(lines) + "\n")
    return triangles


def measure(commands, cwd):
    """Best wall time over the runs of running the commands one after another, and the largest
    peak resident memory (KiB) of any of them."""
    # GNU time reports the peak of the program itself: a child forked from this Python process
    # would count the interpreter's pages too.
    best, peak = float("inf"), 0
    report = Path(cwd) / "time.txt"
    for _ in range(runs):
        elapsed = 0.0
        for command in commands:
            start = time.perf_counter()
            status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report)] + command, cwd=cwd,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            elapsed += time.perf_counter() - start
            if status != 0:
                sys.exit(f"model-load: {' '.join(map(str, command))} failed ({status})")
            peak = max(peak, int(report.read_text().split()[-1]))
        best = min(best, elapsed)
    return best, peak


def main():
    tool = bin_dir / "tolvay-smd"
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        glb_triangles = write_glb(work / "grid.glb")
        urdf_triangles = write_urdf(work)
        stls = [str(p) for p in sorted((work / "meshes").glob("*.stl"))]
        big = write_big_glb(work / "big.glb")
        write_big_glb(work / "joints256.glb", side=200, joints=256)
        write_big_glb(work / "joints8192.glb", side=200, joints=8192)
        write_textured_glb(work / "textured.glb")
        rows = [
            (f"glTF, {glb_triangles:,} triangles, 2 joints, 31 frames", [[str(tool), "info", "grid.glb"]],
             [["assimp", "info", "grid.glb"]]),
            (f"glTF, {big:,} vertices, 4 weights each", [[str(tool), "info", "big.glb"]], [["assimp", "info", "big.glb"]]),
            ("glTF, a 2048 x 2048 embedded picture", [[str(tool), "info", "textured.glb"]], [["assimp", "info", "textured.glb"]]),
            ("glTF, 40,000 vertices, 256 joints", [[str(tool), "info", "joints256.glb"]], [["assimp", "info", "joints256.glb"]]),
            ("glTF, 40,000 vertices, 8,192 joints", [[str(tool), "info", "joints8192.glb"]], [["assimp", "info", "joints8192.glb"]]),
            (f"URDF, 30 STL meshes, {urdf_triangles:,} triangles", [[str(tool), "info", "chain.urdf"]],
             [["assimp", "info", s] for s in stls]),
        ]
        print(f"| file | tolvay-smd info | peak | assimp info | peak |")
        print(f"|---|---|---|---|---|")
        for name, ours, theirs in rows:
            t1, m1 = measure(ours, work)
            t2, m2 = measure(theirs, work)
            print(f"| {name} | {t1 * 1000:.0f} ms | {m1 / 1024:.1f} MiB | {t2 * 1000:.0f} ms | {m2 / 1024:.1f} MiB |")


if __name__ == "__main__":
    # Imported (bench/viewer-channels.py takes its model writers), it reads no arguments.
    bin_dir = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else bin_dir
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else runs
    main()
