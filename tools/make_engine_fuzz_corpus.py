#!/usr/bin/env python3
"""Writes the seed corpus of the engine fuzz targets, plain and logging engine (fuzz/engine_api_harness.cpp, whose
header describes the format): whole scenes at every sampling rate, the cover-ratio count past the host's tables,
cover tables that name new occluders every block, rotations of any length, reset requests and HRTF switches,
source activity churn, rooms entered and left, watermark texts changed mid-stream, and extreme values.

The folder also keeps inputs that once made the engine fail (engine_fuzz_*.bin, kept as they were found); this
script neither writes nor removes them.

    tools/make_engine_fuzz_corpus.py [output folder]      (default fuzz/corpus/engine_api)
"""
import math
import os
import struct
import sys

OPS = [
    "create_source", "destroy_source", "create_room", "destroy_room", "create_occluder", "destroy_occluder",
    "create_listener", "destroy_listener", "set_param", "set_position", "set_quaternion", "set_size", "feature",
    "fill", "tick", "block", "render_blocks", "source_record", "cover_tables", "listener_record", "room_record",
    "occluder_record", "room_walls", "euler_rotation",
]
SPECIAL_VALUES = {
    "nan": 0, "inf": 1, "-inf": 2, "max": 3, "-max": 4, "denorm": 5, "1e-38": 6, "-0": 7, 0.05: 8, 0.1: 9, 0.3: 10,
    0.5: 11, 0.7071068: 12, 0.99: 13, 1.5: 14, 2.0: 15, 52.0: 16, 53.0: 17, 100.0: 18, 1000.0: 19,
    "4294967295": 20, "4294967296": 21, -96.0: 22, -200.0: 23, 60.0: 24, 200.0: 25, 1e6: 26, -1e6: 27, 1e30: 28,
    -1e30: 29, 16384.0: 30,
}
SOURCE, ROOM, OCCLUDER, LISTENER = 0, 1, 2, 3
# Materials of tavonuma::Material used below.
CONCRETE, BRICK, GLASS, WOOD, GYPSUM, CURTAIN, USER_DEFINE = 1, 4, 5, 6, 7, 8, 52


def op(name):
    return bytes([OPS.index(name)])


def ident(n):
    assert -8 <= n < 240
    return bytes([n + 8])


def val(x):
    if x in SPECIAL_VALUES:
        return bytes([0xE0 + SPECIAL_VALUES[x]])
    q = x * 4
    if q == int(q) and -112 <= q < 112:
        return bytes([int(q) + 112])
    return b"\xff" + struct.pack("<f", x)


def vals(*xs):
    return b"".join(val(x) for x in xs)


def rotation(selector, quaternion=(0.0, 0.0, 0.0, 0.0)):
    """Selector 0 identity, 1 a quarter turn about y, 2 never set; 3 is followed by the four given values."""
    return bytes([selector]) + (vals(*quaternion) if selector == 3 else b"")


class Seq:
    def __init__(self, config=0):
        self.data = bytes([config])

    def add(self, name, *parts):
        self.data += op(name) + b"".join(p if isinstance(p, bytes) else bytes([p]) for p in parts)
        return self

    def set_param(self, kind, oid, key, value):
        return self.add("set_param", kind, ident(oid), key + 2, val(value))

    def position(self, kind, oid, x, y, z):
        return self.add("set_position", kind, ident(oid), vals(x, y, z))

    def feature(self, kind, oid, feature, on):
        return self.add("feature", kind, ident(oid), (feature + 1) | (8 if on else 0))

    def render(self, count, signal=1):
        return self.add("render_blocks", count - 1, signal)

    def source_record(self, sid, spatializer=1, reverb=0, occlusion=0, decay=0, directivity=0, nearfield=0,
                      ch=1, occ_type=0, decay_mode=0, gain=0.0, min_dist=1.0, max_dist=20.0, min_db=-96.0,
                      shape=0.0, focus=1.0, near=1.0, pos=(1.0, 0.0, 2.0), rot=0, table=0):
        flags = spatializer | reverb << 1 | occlusion << 2 | decay << 3 | directivity << 4 | nearfield << 5
        return self.add("source_record", ident(sid), flags, ch, occ_type, decay_mode,
                        vals(gain, min_dist, max_dist, min_db, shape, focus, near), vals(*pos), rotation(rot), table)

    def listener_record(self, text=1, watermark=1, gain=0.0, pos=(0.0, 0.0, 0.0), rot=0, models=0, reset=0,
                        raw_text=None):
        flags = reset | watermark << 1
        text_byte = bytes([0xF0 + len(raw_text)]) + raw_text if raw_text is not None else bytes([text])
        return self.add("listener_record", flags, val(gain), vals(*pos), rotation(rot), models, text_byte)

    def room_record(self, rid, enable=1, preset=5, materials=(GYPSUM, GLASS, BRICK, CURTAIN, WOOD, CONCRETE),
                    rates=(1.0,) * 6, size=(10.0, 3.5, 9.0), pos=(0.0, 0.75, 0.0), level=-4.0):
        return self.add("room_record", ident(rid), enable, preset, bytes(materials), vals(*rates), vals(*size),
                        vals(*pos), val(level))

    def occluder_record(self, oid, enable=1, material=BRICK, shape=1, strategy=3, pos=(0.0, 0.5, -1.75),
                        size=(2.5, 3.0, 0.25), radius=1.0, height=2.0, density=1.5):
        return self.add("occluder_record", ident(oid), enable, material, shape, strategy,
                        vals(*pos, *size, radius, height, density))


def scene(config):
    """The example host's kind of scene: listener with a text, a user-defined room, a wall, four moving sources."""
    s = Seq(config)
    s.add("create_listener").listener_record(text=1)
    s.add("create_room").room_record(0)
    s.add("create_occluder").occluder_record(0)
    for _ in range(4):
        s.add("create_source", 1)
    s.source_record(0, reverb=1, occlusion=1, decay=1, directivity=1, shape=0.5, pos=(0.0, 0.25, -3.5))
    s.source_record(1, reverb=1, decay=1, nearfield=1, gain=-6.0, pos=(-4.0, 0.0, 0.25))
    s.source_record(2, spatializer=0, reverb=1, decay=1, pos=(0.0, 0.5, 3.0))
    s.source_record(3, reverb=1, decay=1, decay_mode=2, pos=(2.5, -0.25, 0.0))
    for step in range(6):
        x = -4.0 + 1.5 * step
        s.position(SOURCE, 1, x, 0.0, 0.25)
        s.position(SOURCE, 0, 3.5 - 1.25 * step, 0.25, -3.5)
        s.position(SOURCE, 3, 2.5 * math.cos(step), -0.25, 2.5 * math.sin(step))
        s.render(2, signal=2 if step % 2 else 1)
    return s


def cover_ratio_count_past_tables():
    """A source record with four-entry cover tables, float key 7 far beyond them, the table keys, then blocks."""
    s = Seq(0)
    s.add("create_listener").add("create_source", 1).add("create_occluder")
    s.set_param(OCCLUDER, 0, 0, float(CONCRETE)).set_param(OCCLUDER, 0, 8, 9.0)  # coverage from the tables
    s.source_record(0, occlusion=1, pos=(1.0, 1.0, 1.0), table=0x40 | 4)
    s.set_param(SOURCE, 0, 7, 1e6)
    s.add("cover_tables", ident(0), 1, ident(3), val(0.75))
    s.add("cover_tables", ident(0), 0, ident(3), val(0.75))
    return s.render(3, signal=4)


def tables_turns_and_switches():
    """Cover tables naming new occluder ids every block, one id destroyed while still named; rotations of lengths
    2 and 0.5, zero and not a number; a reset request held on, dropped and raised again; HRTF set and headset
    switched between blocks."""
    s = Seq(0)
    s.add("create_listener").add("create_source", 1).add("create_occluder").add("create_occluder")
    s.set_param(OCCLUDER, 0, 0, float(CONCRETE)).set_param(OCCLUDER, 0, 8, 9.0)
    s.source_record(0, occlusion=1, decay=1, directivity=1, shape=0.5, pos=(1.0, 0.0, 3.0), table=0x40 | 5)
    for block in range(6):
        s.add("cover_tables", ident(0), 1, ident(8 * block), val(0.5))
        s.add("cover_tables", ident(0), 0, ident(0), val(0.25 * (block % 4)))
        s.add("set_quaternion", LISTENER, ident(0), vals(*(0.0, (2.0, 0.5)[block % 2], 0.0, (2.0, 0.5)[block % 2])))
        s.add("set_quaternion", SOURCE, ident(0), vals(0.0, 0.0, 0.0, 0.0) if block % 3 == 2 else
              vals("nan", 0.0, 0.0, 1.0) if block % 3 == 1 else vals(0.5, 0.5, 0.5, 0.5))
        s.listener_record(watermark=0, reset=1 if block in (1, 2, 4) else 0, models=block % 2 | (block % 4) << 2,
                          rot=3 if block % 2 else 1)
        s.render(2, signal=1)
        if block == 3:
            s.add("destroy_occluder", ident(1))
    return s


def activity_churn():
    """Sources that miss ticks, tick twice, come and go mid-stream; fills and blocks of odd lengths."""
    s = Seq(0)
    s.add("create_listener").listener_record(text=2)
    for _ in range(3):
        s.add("create_source", 2)
    for sid in range(3):
        s.source_record(sid, ch=2, pos=(sid - 1.0, 0.0, 1.0))
    s.render(2)
    s.add("fill", ident(0), 0, 2, 1).add("tick", ident(0)).add("block", 0)          # only source 0 ticks
    s.add("fill", ident(1), 0, 2, 1).add("tick", ident(1)).add("tick", ident(1)).add("block", 0)
    s.add("fill", ident(2), 6, 2, 2).add("tick", ident(2)).add("block", 4)          # half a frame, one frame out
    s.add("fill", ident(0), 7, 3, 3).add("tick", ident(0)).add("block", 7)          # one sample too many; 2 x len
    s.add("fill", ident(1), 5, 0, 1).add("tick", ident(1)).add("block", 5).add("block", 6)
    s.add("destroy_source", ident(1)).render(2).add("create_source", 1).render(2)
    s.add("fill", ident(200), 0, 1, 1).add("tick", ident(200)).add("block", 0)     # an id that is no source
    s.add("destroy_source", b"\xf8").add("destroy_source", b"\xfb").render(1)       # INT_MIN, -65536
    return s


def rooms_entered_and_left():
    """The listener walks into two nested rooms and out again; the room is disabled, re-enabled and destroyed."""
    s = Seq(2)
    s.add("create_listener").listener_record(text=1)
    s.add("create_room").room_record(0, size=(12.0, 4.0, 12.0))
    s.add("create_room").room_record(1, preset=3, size=(4.0, 3.0, 4.0), pos=(0.0, 0.0, 0.0), level=6.0)
    s.add("create_source", 1).source_record(0, reverb=1, pos=(1.0, 0.0, 1.0))
    s.add("create_source", 1).source_record(1, reverb=1, spatializer=0, pos=(-1.0, 0.0, 1.0))
    for x in (0.0, 3.0, 8.0, 0.0):
        s.add("listener_record", 2, val(0.0), vals(x, 0.0, 0.0), 0, 0, 1).render(2)
    s.room_record(1, enable=0).render(2).room_record(1, enable=1).render(1)
    s.room_record(0, preset=5, materials=(0, 0, 0, 0, 0, 0)).render(1)              # no absorbing wall data
    s.room_record(0, preset=5, materials=(USER_DEFINE,) * 6, rates=(0.99,) * 6).render(1)
    s.add("room_walls", ident(0), bytes([55, 53, 52, 1, 2, 3]), vals(2.0, -1.0, 0.5, "nan", 1.0, 0.0)).render(1)
    s.feature(SOURCE, 0, 1, False).render(1).feature(SOURCE, 0, 1, True).render(1)
    s.add("destroy_room", ident(1)).render(2).add("destroy_room", ident(0)).render(2)
    return s


def watermark_texts():
    """The text changes mid-stream: shorter, longer, lower case, invalid, switched off and on, raw bytes."""
    s = Seq(7)
    s.add("create_listener").add("create_source", 1).source_record(0, pos=(0.0, 0.0, 2.0))
    for text in (1, 2, 4, 5, 3, 6, 0, 7, 1):
        s.listener_record(text=text).render(2, signal=3)
    s.listener_record(watermark=0).render(1).listener_record(watermark=1).render(1)
    s.listener_record(raw_text=b"q7Z").render(1).listener_record(raw_text=b"A\x00B").render(1)
    s.feature(LISTENER, 0, 0, False).render(1).feature(LISTENER, 0, 0, True).render(1)
    return s


def extreme_values():
    """Loud and broken input: 60 dB of gain, sources at the listener and at the float limit, non-finite samples."""
    s = Seq(3)
    s.add("create_listener").listener_record(gain=60.0)
    for _ in range(3):
        s.add("create_source", 1)
    s.source_record(0, gain=60.0, nearfield=1, decay=1, pos=(0.0, 0.0, 0.0), rot=1)
    s.source_record(1, gain=200.0, directivity=1, shape=1.0, focus=1e6, pos=(1e30, -1e30, 1e30), rot=3)
    s.source_record(2, gain=-200.0, decay=1, decay_mode=1, min_dist=0.0, max_dist=0.0, pos=("max", "max", "max"))
    s.render(2, signal=5).render(2, signal=6).render(2, signal=9).render(2, signal=7).render(2, signal=8)
    s.set_param(SOURCE, 0, 3, "nan").set_param(SOURCE, 1, 3, "inf").set_param(LISTENER, 0, 0, "-inf")
    s.position(SOURCE, 0, "nan", 0.0, 0.0).add("set_quaternion", SOURCE, ident(1), vals(0.0, 0.0, 0.0, 0.0))
    s.set_param(LISTENER, 0, 1, "4294967296").set_param(LISTENER, 0, 2, 1e30).set_param(LISTENER, 0, 4, 1.0)
    s.add("euler_rotation", SOURCE, ident(0), vals(1.0, 2.0, 3.0))
    s.add("set_size", SOURCE, ident(0), vals(1.0, 1.0, 1.0))
    return s.render(4, signal=3)


def occluder_shapes():
    """Every occluder type and box strategy between a source and the listener; materials past the table."""
    s = Seq(0)
    s.add("create_listener")
    s.add("create_source", 1).source_record(0, occlusion=1, pos=(0.0, 0.0, 4.0))
    s.add("create_source", 1).source_record(1, occlusion=1, occ_type=1, pos=(0.0, 0.0, -4.0), table=0x40 | 3)
    shapes = ((0, 0, CONCRETE), (1, 0, BRICK), (1, 1, WOOD), (1, 2, GLASS), (1, 3, USER_DEFINE), (2, 0, GYPSUM),
              (3, 5, 53), (1, 5, 55))
    for _ in shapes:
        s.add("create_occluder")
    for oid, (shape, strategy, material) in enumerate(shapes):
        z = 2.0 if oid % 2 == 0 else -2.0
        s.occluder_record(oid, material=material, shape=shape, strategy=strategy, pos=(0.0, 0.0, z))
        s.render(1)
    s.set_param(OCCLUDER, 0, 3, 5.0).set_param(OCCLUDER, 1, 8, 7.0).render(2)
    s.add("destroy_occluder", ident(2)).add("destroy_listener", ident(0)).render(2)      # no listener at all
    s.add("create_listener").render(1)
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus",
                                                             "engine_api")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "cover_ratio_count_past_tables.bin": cover_ratio_count_past_tables(),
        "tables_turns_and_switches.bin": tables_turns_and_switches(),
        "activity_churn.bin": activity_churn(),
        "rooms_entered_and_left.bin": rooms_entered_and_left(),
        "watermark_texts.bin": watermark_texts(),
        "extreme_values.bin": extreme_values(),
        "occluder_shapes.bin": occluder_shapes(),
    }
    for config in range(10):
        seeds["scene_config_%d.bin" % config] = scene(config)
    for name, seq in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(seq.data)


if __name__ == "__main__":
    main()
