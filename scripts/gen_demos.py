#!/usr/bin/env python3
"""Writes the five demonstration boards of Corvane into data/demos/.

The boards are small designs of this project (digistump, echo, music, ping, differential) in the
Specctra DSN dialect that KiCad's Pcbnew exports: micrometre coordinates, a structure with copper
layers and a boundary path, placements on both sides, a library of images and padstacks, and a
network with net classes. They are laid out with generous spacing so that the router completes
each of them in a few seconds with its default settings.

Before writing, every board is checked: balanced parentheses and the required scopes, every pin a
net names exists, every net belongs to exactly one class, every class via is a circle, through-
hole padstacks carry a shape on every copper layer, pads lie well inside the outline and pads of
different parts keep their distance.

Usage:
  scripts/gen_demos.py              write data/demos/*.dsn and print a summary
  scripts/gen_demos.py --check      check the boards and compare them with the files on disk
  scripts/gen_demos.py --png DIR    also draw each board (pads, outline, ratsnest) as DIR/NAME.png

Python 3 standard library only.
"""

import argparse
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "data", "demos")

# Board-local millimetres map to design micrometres with these offsets (y grows upwards in both;
# KiCad's exports put boards at negative y).
ORIGIN_X_UM = 100000
ORIGIN_Y_UM = -120000

# Spacing the layout keeps (millimetres), checked below.
MIN_PAD_GAP_OTHER_PART = 1.5   # pad edge to pad edge, different parts
MIN_PAD_GAP_SAME_PART = 0.5    # pad edge to pad edge inside one footprint
MIN_PART_DISTANCE = 5.0        # centre to centre of the parts' pads
MIN_EDGE_MARGIN = 1.5          # pad edge to the board outline's bounding box


# ----------------------------------------------------------------------------------------------
# Text helpers


def num(v):
    """A number as KiCad writes it: no trailing zeros, at most four decimals."""
    text = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def name(text):
    """A name, quoted the way KiCad quotes names that hold a hyphen, blank or parenthesis."""
    if any(c in text for c in ' ()-{}"'):
        return '"' + text + '"'
    return text


def wrap(head, items, indent, sep=" ", width=80):
    """`head item item ...` at `indent`, broken into lines of about `width` characters with the
    continuation lines indented six more, as KiCad writes long lists."""
    lines = []
    line = " " * indent + head
    first = True
    for item in items:
        if len(line) + len(sep) + len(item) > width and not first:
            lines.append(line)
            line = " " * (indent + 6) + item
        else:
            line += sep + item
        first = False
    lines.append(line)
    return lines


def quoted_value(text):
    """A part value; KiCad also quotes values that are plain numbers ("330")."""
    return '"' + text + '"' if text.isdigit() else name(text)


def pairs(values):
    """Coordinates as "x y" items, which KiCad separates by two blanks."""
    return [f"{num(values[i])} {num(values[i + 1])}" for i in range(0, len(values) - 1, 2)]


# ----------------------------------------------------------------------------------------------
# Padstacks and images


class Padstack:
    """A padstack: its name, its shapes [(kind, layer, numbers...)] and its outline for checks."""

    def __init__(self, pname, shapes, through, size):
        self.name = pname
        self.shapes = shapes
        self.through = through   # a through-hole pad: one shape per copper layer
        self.size = size         # (width, height) in micrometres, unrotated

    def lines(self):
        out = [f"    (padstack {name(self.name)}"]
        for kind, layer, values in self.shapes:
            body = " ".join(num(v) for v in values)
            if kind == "polygon":
                out += wrap(f"(shape (polygon {layer} 0", pairs(values), 6, sep="  ")
                out[-1] += "))"
            elif kind == "path":
                coords = "  ".join(pairs(values[1:]))
                out.append(f"      (shape (path {layer} {num(values[0])}  {coords}))")
            else:
                out.append(f"      (shape ({kind} {layer} {body}))")
        out.append("      (attach off)")
        out.append("    )")
        return out


def smd_rect(w, h):
    return Padstack(f"Rect[T]Pad_{num(w)}x{num(h)}_um", [("rect", "F.Cu", [-w / 2, -h / 2, w / 2, h / 2])],
                    False, (w, h))


def smd_roundrect(w, h, ratio):
    """A rounded-rectangle SMD pad, written as KiCad does: a polygon with four-segment corner arcs."""
    r = ratio * min(w, h)
    hx, hy = w / 2 - r, h / 2 - r
    points = []
    # Corners in outline order: top-left, top-right, bottom-right, bottom-left (clockwise).
    for cx, cy, a0 in ((-hx, hy, 180), (hx, hy, 90), (hx, -hy, 0), (-hx, -hy, 270)):
        for k in range(5):
            a = math.radians(a0 - 22.5 * k)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    points.append(points[0])
    values = []
    for x, y in points:
        values += [round(x, 1), round(y, 1)]
    return Padstack(f"RoundRect[T]Pad_{num(w)}x{num(h)}_um_{num(ratio)}", [("polygon", "F.Cu", values)], False,
                    (w, h))


def tht_round(d, layers):
    return Padstack(f"Round[A]Pad_{num(d)}_um", [("circle", layer, [d]) for layer in layers], True, (d, d))


def tht_rect(w, h, layers):
    return Padstack(f"Rect[A]Pad_{num(w)}x{num(h)}_um",
                    [("rect", layer, [-w / 2, -h / 2, w / 2, h / 2]) for layer in layers], True, (w, h))


def tht_oval(w, h, layers):
    """An oval pad as a path of the smaller size's aperture along the longer axis."""
    aperture = min(w, h)
    half = (max(w, h) - aperture) / 2
    if w >= h:
        ends = [-half, 0, half, 0]
    else:
        ends = [0, -half, 0, half]
    return Padstack(f"Oval[A]Pad_{num(w)}x{num(h)}_um", [("path", layer, [aperture] + ends) for layer in layers],
                    True, (w, h))


def via(d, drill, layers):
    return Padstack(f"Via[0-{len(layers) - 1}]_{num(d)}:{num(drill)}_um",
                    [("circle", layer, [d]) for layer in layers], True, (d, d))


class Image:
    """A footprint: pins (padstack, number, x, y, rotation) in micrometres, and silkscreen outlines."""

    def __init__(self, iname, pins, outlines=()):
        self.name = iname
        self.pins = pins
        self.outlines = outlines

    def lines(self):
        out = [f"    (image {name(self.name)}"]
        for width, pts in self.outlines:
            out += wrap(f"(outline (path signal {num(width)}", pairs(pts), 6, sep="  ")
            out[-1] += "))"
        for ps, number, x, y, rot in self.pins:
            rotate = f" (rotate {num(rot)})" if rot else ""
            out.append(f"      (pin {name(ps.name)}{rotate} {number} {num(x)} {num(y)})")
        out.append("    )")
        return out


def box_outline(x0, y0, x1, y1, width=120):
    return (width, [x0, y0, x1, y0, x1, y1, x0, y1, x0, y0])


class Library:
    """The footprints of one board, made for its copper layers."""

    def __init__(self, layers):
        self.layers = layers

    # Passive SMD parts: two pads on the x axis.
    def r0805(self):
        ps = smd_roundrect(1025, 1400, 0.24)
        return Image("Resistor_SMD:R_0805_2012Metric", [(ps, "1", -912.5, 0, 0), (ps, "2", 912.5, 0, 0)],
                     [(120, [-227, 510, 227, 510]), (120, [-227, -510, 227, -510])])

    def c0805(self):
        ps = smd_roundrect(1000, 1450, 0.25)
        return Image("Capacitor_SMD:C_0805_2012Metric", [(ps, "1", -950, 0, 0), (ps, "2", 950, 0, 0)])

    def c1206(self):
        ps = smd_roundrect(1150, 1800, 0.2174)
        return Image("Capacitor_SMD:C_1206_3216Metric", [(ps, "1", -1475, 0, 0), (ps, "2", 1475, 0, 0)])

    def l0805(self):
        ps = smd_roundrect(1050, 1500, 0.238)
        return Image("Inductor_SMD:L_0805_2012Metric", [(ps, "1", -1000, 0, 0), (ps, "2", 1000, 0, 0)])

    def led0805(self):
        ps = smd_rect(1000, 1200)
        return Image("LED_SMD:LED_0805_2012Metric", [(ps, "1", -937.5, 0, 0), (ps, "2", 937.5, 0, 0)],
                     [(120, [1000, 960, -1685, 960, -1685, -960, 1000, -960])])

    def sod123(self):
        ps = smd_roundrect(900, 1200, 0.25)
        return Image("Diode_SMD:D_SOD-123", [(ps, "1", -1650, 0, 0), (ps, "2", 1650, 0, 0)],
                     [(120, [-2360, 1000, 1650, 1000]), (120, [-2360, -1000, 1650, -1000])])

    def sot223(self):
        # Pads drawn upright and turned on the pin, as the library does for this package.
        small = smd_rect(1000, 1800)
        tab = smd_rect(3500, 1800)
        return Image("Package_TO_SOT_SMD:SOT-223-3_TabPin2",
                     [(small, "1", -3150, 2300, 90), (small, "2", -3150, 0, 90), (small, "3", -3150, -2300, 90),
                      (tab, "4", 3150, 0, 90)],
                     [box_outline(-1850, -3410, 1850, 3410)])

    # Through-hole parts.
    def dip8(self):
        first = tht_rect(1600, 1600, self.layers)
        other = tht_oval(1600, 1600, self.layers)
        pins = []
        for i in range(4):
            pins.append((first if i == 0 else other, str(i + 1), 0, -2540 * i, 0))
        for i in range(4):
            pins.append((other, str(8 - i), 7620, -2540 * i, 0))
        return Image("Package_DIP:DIP-8_W7.62mm", pins, [box_outline(1160, 1330, 6460, -8950)])

    def header(self, rows, cols=1):
        first = tht_rect(1700, 1700, self.layers)
        other = tht_oval(1700, 1700, self.layers)
        pins = []
        n = 1
        for r in range(rows):
            for c in range(cols):
                pins.append((first if n == 1 else other, str(n), 2540 * c, -2540 * r, 0))
                n += 1
        iname = f"Connector_PinHeader_2.54mm:PinHeader_{cols}x{rows:02d}_P2.54mm_Vertical"
        return Image(iname, pins, [box_outline(-1330, 1330, 2540 * (cols - 1) + 1330, -2540 * (rows - 1) - 1330)])

    def to92(self):
        first = tht_rect(1050, 1500, self.layers)
        other = tht_oval(1050, 1500, self.layers)
        return Image("Package_TO_SOT_THT:TO-92_Inline_Wide",
                     [(first, "1", 0, 0, 0), (other, "2", 2540, 0, 0), (other, "3", 5080, 0, 0)],
                     [(120, [500, -1850, 4580, -1850])])

    def cp_radial(self, diameter, pitch, pad):
        first = tht_rect(pad, pad, self.layers)
        other = tht_round(pad, self.layers)
        iname = f"Capacitor_THT:CP_Radial_D{diameter:.1f}mm_P{pitch / 1000:.2f}mm"
        return Image(iname, [(first, "1", 0, 0, 0), (other, "2", pitch, 0, 0)])

    def screw_terminal(self):
        first = tht_rect(2600, 2600, self.layers)
        other = tht_round(2600, self.layers)
        return Image("TerminalBlock:TerminalBlock_bornier-2_P5.08mm",
                     [(first, "1", 0, 0, 0), (other, "2", 5080, 0, 0)],
                     [box_outline(-3050, 3300, 8130, -3300)])

    def tactile_switch(self):
        pad = tht_round(2000, self.layers)
        return Image("Button_Switch_THT:SW_PUSH_6mm",
                     [(pad, "1", 0, 0, 0), (pad, "2", 6500, 0, 0), (pad, "3", 0, -4500, 0),
                      (pad, "4", 6500, -4500, 0)],
                     [box_outline(250, 1000, 6250, -5500)])


    def transducer(self):
        pad = tht_round(1800, self.layers)
        ring = []
        for k in range(25):
            a = math.radians(15 * k)
            ring += [round(8000 * math.cos(a), 1), round(8000 * math.sin(a), 1)]
        return Image("Corvane_Sensors:Ultrasonic_Transducer_D16.0mm_P7.00mm",
                     [(pad, "1", -3500, 0, 0), (pad, "2", 3500, 0, 0)], [(120, ring)])

    def socket(self, rows, cols):
        first = tht_rect(1700, 1700, self.layers)
        other = tht_oval(1700, 1700, self.layers)
        pins = []
        n = 1
        for r in range(rows):
            for c in range(cols):
                pins.append((first if n == 1 else other, str(n), 2540 * c, -2540 * r, 0))
                n += 1
        iname = f"Connector_PinSocket_2.54mm:PinSocket_{cols}x{rows:02d}_P2.54mm_Vertical"
        return Image(iname, pins, [box_outline(-1380, 1380, 2540 * (cols - 1) + 1380, -2540 * (rows - 1) - 1380)])

    def audio_jack(self):
        # Sleeve, tip and ring lugs: long slots drawn as ovals turned on the pin.
        lug = tht_oval(1500, 2500, self.layers)
        return Image("Connector_Audio:Jack_3.5mm_Corvane_Horizontal",
                     [(lug, "1", 0, 0, 0), (lug, "2", 5000, 3000, 90), (lug, "3", 5000, -3000, 90)],
                     [box_outline(-1500, 4500, 12000, -4500)])

    def potentiometer(self):
        first = tht_rect(1800, 1800, self.layers)
        other = tht_round(1800, self.layers)
        return Image("Potentiometer_THT:Potentiometer_Piher_PT-10-V10_Vertical",
                     [(first, "1", 0, 0, 0), (other, "2", 5000, -5000, 0), (other, "3", 10000, 0, 0)],
                     [box_outline(-1000, 3000, 11000, -7500)])

    def buzzer(self):
        first = tht_rect(2000, 2000, self.layers)
        other = tht_round(2000, self.layers)
        return Image("Buzzer_Beeper:Buzzer_12x9.5RM7.6", [(first, "1", 0, 0, 0), (other, "2", 7600, 0, 0)])

    def rgb_led(self):
        first = tht_rect(1500, 1500, self.layers)
        other = tht_oval(1500, 1500, self.layers)
        return Image("LED_THT:LED_D5.0mm-4_RGB", [(first if i == 0 else other, str(i + 1), 2540 * i, 0, 0)
                                                 for i in range(4)])

    def usb_a_receptacle(self):
        signal = tht_round(1600, self.layers)
        shell = tht_oval(2200, 3500, self.layers)
        return Image("Connector_USB:USB_A_Corvane_Horizontal",
                     [(signal, "1", 0, 0, 0), (signal, "2", 0, -2500, 0), (signal, "3", 0, -5000, 0),
                      (signal, "4", 0, -7500, 0), (shell, "5", -2700, 3300, 90), (shell, "6", -2700, -10800, 90)],
                     [box_outline(-14000, 5000, 1500, -12500)])

# ----------------------------------------------------------------------------------------------
# Boards


class Board:
    def __init__(self, bname, layers, size, corner=0.0):
        self.name = bname
        self.layers = layers
        self.width, self.height = size
        self.corner = corner
        self.lib = Library(layers)
        self.places = []     # (reference, image, x mm, y mm, side, rotation, value)
        self.nets = []       # (net name, [pin refs])
        self.classes = []    # (class name, [net names], via padstack, width um, clearance um)
        self.vias = {}

    def place(self, ref, image, x, y, side="front", rot=0, value=""):
        self.places.append((ref, image, x, y, side, rot, value))

    def net(self, nname, *pins):
        self.nets.append((nname, list(pins)))

    def net_class(self, cname, nets, width, clearance, via_size=(600, 300)):
        v = via(via_size[0], via_size[1], self.layers)
        self.vias[v.name] = v
        self.classes.append((cname, nets, v, width, clearance))

    # Geometry ---------------------------------------------------------------------------------

    def outline_points(self):
        """The board outline in board millimetres: a rectangle, optionally with rounded corners."""
        w, h, r = self.width, self.height, self.corner
        if r <= 0:
            return [(0, 0), (w, 0), (w, h), (0, h), (0, 0)]
        pts = []
        for cx, cy, a0 in ((w - r, r, 270), (w - r, h - r, 0), (r, h - r, 90), (r, r, 180)):
            for k in range(7):
                a = math.radians(a0 + 15 * k)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        pts.append(pts[0])
        return pts

    def pads(self):
        """Every pad where KiCad puts it: images are written as seen from the front, so a part on
        the back is mirrored (x -> -x) before the placement turns it:
        (pad name, x mm, y mm, half-width mm, half-height mm, padstack, side)."""
        out = []
        for ref, image, x, y, side, rot, _ in self.places:
            t = math.radians(rot)
            for ps, number, px, py, prot in image.pins:
                if side == "back":
                    px = -px
                rx = px * math.cos(t) - py * math.sin(t)
                ry = px * math.sin(t) + py * math.cos(t)
                w, h = ps.size
                if round(prot + rot) % 180 != 0:
                    w, h = h, w
                out.append((f"{ref}-{number}", x + rx / 1000, y + ry / 1000, w / 2000, h / 2000, ps, side))
        return out

    # Text -------------------------------------------------------------------------------------

    def text(self):
        um_x = lambda x: ORIGIN_X_UM + x * 1000
        um_y = lambda y: ORIGIN_Y_UM + y * 1000
        out = [f'(pcb "{self.name}"',
               "  (parser",
               '    (string_quote ")',
               "    (space_in_quoted_tokens on)",
               "    (host_cad \"KiCad's Pcbnew\")",
               '    (host_version "9.0.2")',
               "  )",
               "  (resolution um 10)",
               "  (unit um)",
               "  (structure"]
        for index, layer in enumerate(self.layers):
            out += [f"    (layer {layer}", "      (type signal)", "      (property", f"        (index {index})",
                    "      )", "    )"]
        boundary = []
        for x, y in self.outline_points():
            boundary += [round(um_x(x), 1), round(um_y(y), 1)]
        out.append("    (boundary")
        out += wrap("(path pcb 0", pairs(boundary), 6, sep="  ")
        out[-1] += ")"
        out.append("    )")
        first_class = self.classes[0]
        out.append(f"    (via {name(first_class[2].name)})")
        out += ["    (rule", f"      (width {num(first_class[3])})", f"      (clearance {num(first_class[4])})",
                f"      (clearance 50 (type smd_smd))", "    )", "  )"]

        out.append("  (placement")
        images = []
        for _, image, *_rest in self.places:
            if image.name not in [i.name for i in images]:
                images.append(image)
        for image in images:
            out.append(f"    (component {name(image.name)}")
            for ref, img, x, y, side, rot, value in self.places:
                if img.name == image.name:
                    pn = f" (PN {quoted_value(value)})" if value else ""
                    out.append(f"      (place {ref} {num(um_x(x))} {num(um_y(y))} {side} {num(rot)}{pn})")
            out.append("    )")
        out.append("  )")

        out.append("  (library")
        padstacks = {}
        for image in images:
            out += image.lines()
            for ps, *_ in image.pins:
                padstacks.setdefault(ps.name, ps)
        for ps in sorted(padstacks.values(), key=lambda p: p.name):
            out += ps.lines()
        for v in self.vias.values():
            out += v.lines()
        out.append("  )")

        out.append("  (network")
        for nname, pins in self.nets:
            out.append(f"    (net {name(nname)}")
            out += wrap("(pins", pins, 6)
            out[-1] += ")"
            out.append("    )")
        for cname, nets, v, width, clearance in self.classes:
            out += wrap(f"(class {name(cname)}", [name(n) for n in nets], 4)
            out += ["      (circuit", f"        (use_via {name(v.name)})", "      )",
                    "      (rule", f"        (width {num(width)})", f"        (clearance {num(clearance)})",
                    "      )", "    )"]
        out.append("  )")
        out += ["  (wiring", "  )", ")"]
        return "\n".join(out) + "\n"


def digistump():
    """A tiny ATtiny85 development board that plugs straight into a USB port: PCB fingers, 68 ohm
    series resistors and 3.6 V zeners on the data lines, a 1.5k pull-up announcing a low-speed
    device, a Schottky from VBUS and a 78L05 for an external supply, a power LED, and the six port
    pins on a header."""
    b = Board("digistump.dsn", ["F.Cu", "B.Cu"], (48, 30), corner=2.0)
    L = b.lib
    fingers_pad = smd_rect(6000, 1200)
    fingers = Image("Corvane_Connectors:USB_A_PCB_Fingers",
                    [(fingers_pad, "1", 0, 3500, 0), (fingers_pad, "2", 0, 1000, 0), (fingers_pad, "3", 0, -1000, 0),
                     (fingers_pad, "4", 0, -3500, 0)])
    r, c, led, sod, dip, to92 = L.r0805(), L.c0805(), L.led0805(), L.sod123(), L.dip8(), L.to92()
    b.place("J1", fingers, 5, 15, value="USB_A")
    b.place("R1", r, 14, 21, value="68")
    b.place("R2", r, 14, 9, value="68")
    b.place("R3", r, 14, 15, side="back", rot=90, value="1k5")
    b.place("D1", sod, 20, 26, rot=180, value="3V6")
    b.place("D2", sod, 19, 4, rot=180, value="3V6")
    b.place("D4", sod, 9, 25, side="back", value="1N5819")
    b.place("U1", dip, 25, 19, value="ATtiny85-20PU")
    b.place("C1", c, 24.5, 4.5, rot=90, value="4u7")
    b.place("U2", to92, 29.5, 4, value="78L05")
    b.place("C2", c, 38, 9, value="10u")
    b.place("J3", L.header(3), 39, 3.5, rot=90, value="VIN/GND/5V")
    b.place("J2", L.header(6), 44, 8, rot=180, value="P0-P5")
    b.place("R4", r, 36, 25, side="back", value="1k")
    b.place("D3", led, 41, 25, value="PWR")

    b.net("VBUS", "J1-1", "D4-2")
    b.net("+5V", "D4-1", "U2-1", "U1-8", "C2-1", "R3-2", "R4-2", "J3-3")
    b.net("GND", "J1-4", "U2-2", "U1-4", "C1-2", "C2-2", "D1-2", "D2-2", "D3-1", "J3-2")
    b.net("VIN", "J3-1", "U2-3", "C1-1")
    b.net("Net-(J1-Pad2)", "J1-2", "R1-1")
    b.net("Net-(J1-Pad3)", "J1-3", "R2-1")
    b.net("/USB_D-", "R1-2", "D1-1", "R3-1", "U1-2", "J2-4")
    b.net("/USB_D+", "R2-2", "D2-1", "U1-3", "J2-5")
    b.net("/P0", "U1-5", "J2-1")
    b.net("/P1", "U1-6", "J2-2")
    b.net("/P2", "U1-7", "J2-3")
    b.net("/P5", "U1-1", "J2-6")
    b.net("Net-(D3-A)", "R4-1", "D3-2")
    b.net_class("kicad_default", ["/P0", "/P1", "/P2", "/P5", "Net-(D3-A)", "Net-(J1-Pad2)", "Net-(J1-Pad3)",
                                  "/USB_D+", "/USB_D-"], 250, 200)
    b.net_class("Power", ["+5V", "GND", "VBUS", "VIN"], 400, 250)
    return b


def echo():
    """An ultrasonic ranging module: a small controller bursts 40 kHz into the transmitting
    transducer through two pins in push-pull and times the echo; the receiving transducer feeds a
    two-stage band amplifier around a dual op-amp biased at half supply. Four-pin header: VCC,
    TRIG, ECHO, GND. The amplifier's passives sit on the back, under the transducers."""
    b = Board("echo.dsn", ["F.Cu", "B.Cu"], (60, 32))
    L = b.lib
    r, c, dip, can = L.r0805(), L.c0805(), L.dip8(), L.transducer()
    b.place("LS1", can, 9, 16, value="TX40")
    b.place("LS2", can, 51, 16, value="RX40")
    b.place("U1", dip, 17, 26, value="EFM8-Ping")
    b.place("U2", dip, 33, 26, value="LM358")
    b.place("J1", L.header(4), 21.19, 4, rot=90, value="VCC/TRIG/ECHO/GND")
    b.place("C4", L.cp_radial(5.0, 2500, 1600), 8, 4.5, value="47u")
    b.place("C5", c, 19, 11.5, value="100n")
    b.place("R5", r, 12, 28.5, value="10k")
    b.place("R2", r, 29, 23, side="back", rot=90, value="100k")
    b.place("C2", c, 29, 16.5, side="back", rot=90, value="10n")
    b.place("R7", r, 44.5, 22, rot=90, value="100k")
    b.place("R6", r, 44.5, 28.5, value="4k7")
    b.place("C1", c, 51, 24.5, side="back", value="10n")
    b.place("R1", r, 51, 8, side="back", value="4k7")
    b.place("R3", r, 36, 11, value="10k")
    b.place("R4", r, 41, 6, rot=90, value="10k")
    b.place("C3", c, 36, 5, side="back", value="1u")

    b.net("VCC", "J1-1", "U1-8", "U2-8", "R3-1", "R5-1", "C4-1", "C5-1")
    b.net("GND", "J1-4", "U1-4", "U2-4", "R4-2", "C3-2", "C4-2", "C5-2", "LS2-2")
    b.net("/TRIG", "J1-2", "U1-7")
    b.net("/ECHO", "J1-3", "U1-6")
    b.net("/TX_A", "U1-2", "LS1-1")
    b.net("/TX_B", "U1-3", "LS1-2")
    b.net("/~{RST}", "U1-1", "R5-2")
    b.net("Net-(LS2-Pad1)", "LS2-1", "C1-1")
    b.net("Net-(C1-Pad2)", "C1-2", "R1-1")
    b.net("Net-(U2A--)", "R1-2", "U2-2", "R2-1")
    b.net("Net-(U2A-OUT)", "U2-1", "R2-2", "C2-1")
    b.net("/VREF", "R3-2", "R4-1", "C3-1", "U2-3", "U2-5")
    b.net("Net-(C2-Pad2)", "C2-2", "R6-1")
    b.net("Net-(U2B--)", "R6-2", "U2-6", "R7-1")
    b.net("/RX_OUT", "U2-7", "R7-2", "U1-5")
    b.net_class("kicad_default", ["/ECHO", "/RX_OUT", "/TRIG", "/TX_A", "/TX_B", "/VREF", "/~{RST}",
                                  "Net-(C1-Pad2)", "Net-(C2-Pad2)", "Net-(LS2-Pad1)", "Net-(U2A--)",
                                  "Net-(U2A-OUT)", "Net-(U2B--)"], 250, 200)
    b.net_class("Power", ["GND", "VCC"], 400, 250)
    return b


def music():
    """A small audio board: a 3.5 mm jack through a coupling capacitor and a volume potentiometer
    into an LM386 power amplifier (gain capacitor, bypass, Zobel network, output capacitor to a
    speaker header), plus a buzzer switched by an NPN transistor with a flyback diode, all from a
    two-way screw terminal."""
    b = Board("music.dsn", ["F.Cu", "B.Cu"], (60, 38))
    L = b.lib
    r, c = L.r0805(), L.c0805()
    b.place("J1", L.audio_jack(), 4, 28, value="AudioJack3")
    b.place("C7", c, 16, 27, value="100n")
    b.place("RV1", L.potentiometer(), 4, 17, value="10k LOG")
    b.place("J2", L.screw_terminal(), 5, 4, value="9V")
    b.place("C5", L.cp_radial(8.0, 3500, 1800), 20, 6, value="100u")
    b.place("U1", L.dip8(), 24, 25, value="LM386")
    b.place("C1", L.cp_radial(5.0, 2500, 1600), 26.5, 31, value="10u")
    b.place("C3", c, 37, 22, rot=90, value="10u")
    b.place("C6", c, 36, 16, side="back", rot=90, value="100n")
    b.place("C2", L.cp_radial(8.0, 3500, 1800), 40, 13, value="220u")
    b.place("C4", c, 36, 8, value="47n")
    b.place("R1", r, 42, 6, side="back", rot=180, value="10")
    b.place("LS1", L.header(2), 54, 12, value="SPEAKER")
    b.place("Q1", L.to92(), 44, 24.5, value="BC547")
    b.place("BZ1", L.buzzer(), 43, 31.5, value="BUZZER")
    b.place("D1", L.sod123(), 55, 30, side="back", rot=90, value="1N4148W")
    b.place("R2", r, 52.5, 19, value="1k")
    b.place("J3", L.header(2), 56, 24, value="BUZZ")

    b.net("GND", "J1-1", "RV1-1", "U1-2", "U1-4", "C3-2", "R1-2", "C5-2", "C6-2", "J2-2", "LS1-2", "Q1-1", "J3-2")
    b.net("VCC", "J2-1", "U1-6", "C5-1", "C6-1", "BZ1-1", "D1-1")
    b.net("/AUDIO_IN", "J1-2", "C7-1")
    b.net("Net-(C7-Pad2)", "C7-2", "RV1-3")
    b.net("Net-(U1-+)", "RV1-2", "U1-3")
    b.net("Net-(C1-Pad1)", "U1-1", "C1-1")
    b.net("Net-(C1-Pad2)", "U1-8", "C1-2")
    b.net("Net-(U1-BYPASS)", "U1-7", "C3-1")
    b.net("/AMP_OUT", "U1-5", "C2-1", "C4-1")
    b.net("Net-(C4-Pad2)", "C4-2", "R1-1")
    b.net("/SPK+", "C2-2", "LS1-1")
    b.net("/BUZZ", "J3-1", "R2-1")
    b.net("Net-(Q1-B)", "R2-2", "Q1-2")
    b.net("Net-(BZ1-Pad2)", "Q1-3", "BZ1-2", "D1-2")
    b.net_class("kicad_default", ["/AUDIO_IN", "/BUZZ", "Net-(BZ1-Pad2)", "Net-(C1-Pad1)", "Net-(C1-Pad2)",
                                  "Net-(C4-Pad2)", "Net-(C7-Pad2)", "Net-(Q1-B)", "Net-(U1-+)",
                                  "Net-(U1-BYPASS)"], 250, 200)
    b.net_class("Audio", ["/AMP_OUT", "/SPK+"], 400, 250)
    b.net_class("Power", ["GND", "VCC"], 400, 250, via_size=(800, 400))
    return b


def ping():
    """A network "ping" light: a socket for an ESP-01 Wi-Fi module that pings a host and shows the
    answer on a common-anode RGB LED, with an AMS1117 3.3 V regulator from a screw terminal,
    pull-ups on enable and reset, a reset button, a "ping now" button on GPIO0 and a serial header
    for flashing."""
    b = Board("ping.dsn", ["F.Cu", "B.Cu"], (50, 34))
    L = b.lib
    r = L.r0805()
    b.place("J1", L.screw_terminal(), 5, 4, value="5V")
    b.place("C1", L.c1206(), 17, 5, value="10u")
    b.place("U2", L.sot223(), 26, 8, rot=90, value="AMS1117-3.3")
    b.place("C2", L.c1206(), 35, 5, value="22u")
    b.place("U1", L.socket(4, 2), 22, 28, value="ESP-01")
    b.place("C3", L.c0805(), 29, 17, side="back", value="100n")
    b.place("R4", r, 30, 23, rot=90, value="10k")
    b.place("R5", r, 16, 19, rot=90, value="10k")
    b.place("SW1", L.tactile_switch(), 5, 24, value="RESET")
    b.place("SW2", L.tactile_switch(), 5, 13, value="PING")
    b.place("D1", L.rgb_led(), 36, 28, value="RGB")
    b.place("R1", r, 36.5, 22, rot=90, value="220")
    b.place("R2", r, 41.5, 22, rot=90, value="150")
    b.place("R3", r, 46.5, 22, side="back", rot=270, value="150")
    b.place("J2", L.header(3), 45, 13, value="SERIAL")

    b.net("GND", "J1-2", "U2-1", "U1-1", "C1-2", "C2-2", "C3-2", "SW1-3", "SW1-4", "SW2-3", "SW2-4", "J2-3")
    b.net("VIN", "J1-1", "U2-3", "C1-1")
    b.net("+3V3", "U2-2", "U2-4", "C2-1", "U1-8", "C3-1", "R4-1", "R5-1", "D1-2")
    b.net("/GPIO0", "U1-3", "R1-1", "SW2-1", "SW2-2")
    b.net("/GPIO2", "U1-2", "R2-1")
    b.net("/TXD", "U1-5", "R3-1", "J2-2")
    b.net("/RXD", "U1-4", "J2-1")
    b.net("/EN", "U1-6", "R4-2")
    b.net("/~{RST}", "U1-7", "R5-2", "SW1-1", "SW1-2")
    b.net("Net-(D1-RK)", "R1-2", "D1-1")
    b.net("Net-(D1-GK)", "R2-2", "D1-3")
    b.net("Net-(D1-BK)", "R3-2", "D1-4")
    b.net_class("kicad_default", ["/EN", "/GPIO0", "/GPIO2", "/RXD", "/TXD", "/~{RST}", "Net-(D1-BK)",
                                  "Net-(D1-GK)", "Net-(D1-RK)"], 250, 200)
    b.net_class("Power", ["+3V3", "GND", "VIN"], 400, 250)
    return b


def differential():
    """A four-layer breakout for differential pairs: a USB-A receptacle whose data pair runs to a
    four-pin header, with a ferrite-filtered VBUS and a power LED; and four LVDS pairs (three data
    lanes and a clock) from a ten-pin input header to a ten-pin output header, each pair ending in a
    100 ohm termination resistor on the back."""
    layers = ["F.Cu", "In1.Cu", "In2.Cu", "B.Cu"]
    b = Board("differential.dsn", layers, (60, 36), corner=1.5)
    L = b.lib
    r, c = L.r0805(), L.c0805()
    b.place("J1", L.usb_a_receptacle(), 7, 25, value="USB_A")
    b.place("J2", L.header(4), 15, 24.5, value="USB_OUT")
    b.place("FB1", L.l0805(), 11, 31, value="600R@100MHz")
    b.place("C1", c, 17, 31, value="10u")
    b.place("R1", r, 11, 6, side="back", value="1k")
    b.place("D1", L.led0805(), 16, 6, rot=180, value="PWR")
    b.place("J3", L.header(10), 24, 4, rot=90, value="LVDS_IN")
    b.place("J4", L.header(10), 30, 31, rot=90, value="LVDS_OUT")
    lanes = ["A", "B", "C", "CLK"]
    for k in range(4):
        b.place(f"R{k + 2}", r, 30 + 5.08 * (k + 1) + 1.27, 25, side="back", value="100")

    b.net("GND", "J1-4", "J1-5", "J1-6", "J2-4", "C1-2", "D1-1", "J3-1", "J3-2", "J4-1", "J4-2")
    b.net("VBUS", "J1-1", "FB1-1")
    b.net("/VBUS_F", "FB1-2", "C1-1", "J2-1", "R1-1")
    b.net("/USB_D-", "J1-2", "J2-2")
    b.net("/USB_D+", "J1-3", "J2-3")
    b.net("Net-(D1-A)", "R1-2", "D1-2")
    for k, lane in enumerate(lanes):
        b.net(f"/LVDS_{lane}+", f"J3-{2 * k + 3}", f"J4-{2 * k + 3}", f"R{k + 2}-1")
        b.net(f"/LVDS_{lane}-", f"J3-{2 * k + 4}", f"J4-{2 * k + 4}", f"R{k + 2}-2")
    b.net_class("kicad_default", ["Net-(D1-A)"], 250, 200)
    b.net_class("Power", ["/VBUS_F", "GND", "VBUS"], 400, 250)
    b.net_class("USB", ["/USB_D+", "/USB_D-"], 300, 200)
    b.net_class("LVDS_100R", [f"/LVDS_{lane}{s}" for lane in lanes for s in "+-"], 250, 200)
    return b


BOARDS = [digistump, echo, music, ping, differential]


# ----------------------------------------------------------------------------------------------
# Checks


class CheckError(Exception):
    pass


def check_parentheses(text):
    depth = 0
    in_string = False
    for i, ch in enumerate(text):
        if ch == "\"" and not text[:i].endswith("(string_quote "):
            in_string = not in_string
        elif not in_string:
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
                if depth < 0:
                    raise CheckError("unbalanced ')'")
    if depth != 0 or in_string:
        raise CheckError(f"unbalanced parentheses (depth {depth}, open string {in_string})")


def tokenize(text):
    """S-expression tokens; quoted names become plain atoms."""
    tokens = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch in "()":
            tokens.append(ch)
            i += 1
        elif ch.isspace():
            i += 1
        elif ch == '"' and not (tokens[-1:] == ["string_quote"]):
            j = text.index('"', i + 1)
            tokens.append(text[i + 1:j])
            i = j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace() and text[j] not in "()":
                j += 1
            tokens.append(text[i:j])
            i = j
    return tokens


def parse_sexpr(text):
    tokens = tokenize(text)
    stack = [[]]
    for t in tokens:
        if t == "(":
            stack.append([])
        elif t == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    return stack[0][0]


def children(expr, head):
    return [e for e in expr if isinstance(e, list) and e and e[0] == head]


def check_structure(text):
    """Reads the written text back the way the design reader does and checks what the router needs."""
    check_parentheses(text)
    tree = parse_sexpr(text)
    scopes = {e[0]: e for e in tree if isinstance(e, list)}
    for required in ("parser", "resolution", "unit", "structure", "placement", "library", "network", "wiring"):
        if required not in scopes:
            raise CheckError(f"missing scope {required}")
    if scopes["resolution"][1:] != ["um", "10"]:
        raise CheckError("resolution must be um 10")
    if len(scopes["wiring"]) != 1:
        raise CheckError("wiring must be empty")
    layers = [e[1] for e in children(scopes["structure"], "layer")]
    if not layers or len(layers) % 2:
        raise CheckError(f"layer count {len(layers)}")
    boundary = children(scopes["structure"], "boundary")
    if len(boundary) != 1 or len(boundary[0][1][3:]) % 2:
        raise CheckError("boundary must be one path with x, y pairs")

    padstacks = {}
    images = {}
    for item in scopes["library"][1:]:
        if item[0] == "padstack":
            shapes = [s[1] for s in children(item, "shape")]
            padstacks[item[1]] = shapes
        elif item[0] == "image":
            pins = {}
            for pin in children(item, "pin"):
                rest = pin[2:]
                if isinstance(rest[0], list):
                    rest = rest[1:]
                if rest[0] in pins:
                    raise CheckError(f"image {item[1]}: pin {rest[0]} twice")
                if "-" in rest[0]:
                    raise CheckError(f"image {item[1]}: pin number {rest[0]} holds a hyphen")
                pins[rest[0]] = pin[1]
            images[item[1]] = pins
    for pname, shapes in padstacks.items():
        if not shapes:
            raise CheckError(f"padstack {pname} has no shape")
        shape_layers = [s[1] for s in shapes]
        if len(shapes) > 1 and shape_layers != layers:
            raise CheckError(f"through-hole padstack {pname} must have one shape per copper layer")
        for s in shapes:
            if s[0] == "polygon" and len(s[3:]) < 6:
                raise CheckError(f"padstack {pname}: polygon with fewer than 3 vertices")

    parts = {}
    for component in children(scopes["placement"], "component"):
        if component[1] not in images:
            raise CheckError(f"component image {component[1]} missing")
        for place in children(component, "place"):
            if place[1] in parts:
                raise CheckError(f"reference {place[1]} placed twice")
            if "-" in place[1]:
                raise CheckError(f"reference {place[1]} holds a hyphen")
            if place[4] not in ("front", "back"):
                raise CheckError(f"side {place[4]}")
            parts[place[1]] = component[1]

    nets = children(scopes["network"], "net")
    net_names = [n[1] for n in nets]
    if len(set(net_names)) != len(net_names):
        raise CheckError("net names repeat")
    used_pins = set()
    for net in nets:
        for ref in net[2][1:]:
            part_pin = ref.split("-")
            if len(part_pin) != 2:
                raise CheckError(f"pin reference {ref}")
            part, pin = part_pin
            if part not in parts or pin not in images[parts[part]]:
                raise CheckError(f"net {net[1]}: pin {ref} does not exist")
            if ref in used_pins:
                raise CheckError(f"pin {ref} in two nets")
            used_pins.add(ref)
    class_of = {}
    for cls in children(scopes["network"], "class"):
        members = []
        for e in cls[2:]:
            if isinstance(e, list):
                break
            members.append(e)
        for m in members:
            if m in class_of:
                raise CheckError(f"net {m} in two classes")
            class_of[m] = cls[1]
        circuit = children(cls, "circuit")
        rule = children(cls, "rule")
        if not circuit or circuit[0][1][0] != "use_via" or not rule:
            raise CheckError(f"class {cls[1]} needs a via and a rule")
        via_name = circuit[0][1][1]
        if via_name not in padstacks or padstacks[via_name][0][0] != "circle":
            raise CheckError(f"class {cls[1]}: via {via_name} missing or not a circle")
        if len(padstacks[via_name]) != len(layers):
            raise CheckError(f"via {via_name} must reach every copper layer")
        if not children(rule[0], "width") or not children(rule[0], "clearance"):
            raise CheckError(f"class {cls[1]} rule needs width and clearance")
    for n in net_names:
        if n not in class_of:
            raise CheckError(f"net {n} belongs to no class")
    for n in class_of:
        if n not in net_names:
            raise CheckError(f"class lists unknown net {n}")
    return layers


def gap(a, b):
    """Edge-to-edge distance of two pads' bounding boxes (0 when they overlap)."""
    dx = abs(a[1] - b[1]) - a[3] - b[3]
    dy = abs(a[2] - b[2]) - a[4] - b[4]
    if dx <= 0 and dy <= 0:
        return 0.0
    return math.hypot(max(dx, 0), max(dy, 0))


def check_geometry(board):
    pads = board.pads()
    net_of = {}
    for nname, pins in board.nets:
        for p in pins:
            net_of[p] = nname
    problems = []
    for i, a in enumerate(pads):
        if (a[1] - a[3] < MIN_EDGE_MARGIN or a[1] + a[3] > board.width - MIN_EDGE_MARGIN
                or a[2] - a[4] < MIN_EDGE_MARGIN or a[2] + a[4] > board.height - MIN_EDGE_MARGIN):
            problems.append(f"pad {a[0]} too close to the board edge")
        for b in pads[i + 1:]:
            same_part = a[0].split("-")[0] == b[0].split("-")[0]
            limit = MIN_PAD_GAP_SAME_PART if same_part else MIN_PAD_GAP_OTHER_PART
            if same_part and net_of.get(a[0]) is not None and net_of.get(a[0]) == net_of.get(b[0]):
                continue
            g = gap(a, b)
            if g < limit:
                problems.append(f"pads {a[0]} and {b[0]} only {g:.2f} mm apart")
    centres = {}
    for p in pads:
        ref = p[0].split("-")[0]
        x0, y0, x1, y1 = centres.get(ref, (p[1] - p[3], p[2] - p[4], p[1] + p[3], p[2] + p[4]))
        centres[ref] = (min(x0, p[1] - p[3]), min(y0, p[2] - p[4]), max(x1, p[1] + p[3]), max(y1, p[2] + p[4]))
    refs = list(centres)
    for i, a in enumerate(refs):
        for b in refs[i + 1:]:
            ca, cb = centres[a], centres[b]
            d = math.dist(((ca[0] + ca[2]) / 2, (ca[1] + ca[3]) / 2), ((cb[0] + cb[2]) / 2, (cb[1] + cb[3]) / 2))
            if d < MIN_PART_DISTANCE:
                problems.append(f"parts {a} and {b} only {d:.2f} mm apart")
    if problems:
        raise CheckError("; ".join(problems))


def counts(board):
    connections = sum(max(len(set(pins)) - 1, 0) for _, pins in board.nets)
    return len(board.nets), connections, len(board.places)


# ----------------------------------------------------------------------------------------------
# Preview (PNG, standard library only)


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def preview(board, path, scale=20):
    w, h = int(board.width * scale) + 1, int(board.height * scale) + 1
    px = bytearray([20, 40, 20] * w * h)

    def put(x, y, color):
        ix, iy = int(round(x * scale)), int(round((board.height - y) * scale))
        if 0 <= ix < w and 0 <= iy < h:
            px[(iy * w + ix) * 3:(iy * w + ix) * 3 + 3] = bytes(color)

    def line(a, b, color):
        steps = int(max(abs(b[0] - a[0]), abs(b[1] - a[1])) * scale) + 1
        for k in range(steps + 1):
            t = k / steps
            put(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, color)

    outline = board.outline_points()
    for a, b in zip(outline, outline[1:]):
        line(a, b, (255, 0, 255))
    pads = board.pads()
    for name_, x, y, hw, hh, ps, side in pads:
        color = (200, 60, 60) if ps.through else ((220, 160, 40) if side == "front" else (60, 120, 220))
        for iy in range(int((y - hh) * scale), int((y + hh) * scale) + 1):
            for ix in range(int((x - hw) * scale), int((x + hw) * scale) + 1):
                put(ix / scale, iy / scale, color)
    where = {p[0]: (p[1], p[2]) for p in pads}
    for _, pins in board.nets:
        pts = [where[p] for p in pins]
        done = [pts[0]]
        rest = pts[1:]
        while rest:
            best = min(((a, b) for a in done for b in rest), key=lambda ab: math.dist(*ab))
            line(best[0], best[1], (230, 230, 230))
            done.append(best[1])
            rest.remove(best[1])
    write_png(path, w, h, px)


# ----------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="check only; fail if the files on disk differ")
    parser.add_argument("--png", metavar="DIR", help="also draw each board into DIR")
    args = parser.parse_args()

    failed = False
    for make in BOARDS:
        board = make()
        text = board.text()
        try:
            layers = check_structure(text)
            check_geometry(board)
        except CheckError as e:
            print(f"{board.name}: {e}", file=sys.stderr)
            failed = True
            continue
        nets, connections, parts = counts(board)
        print(f"{board.name}: {len(layers)} layers, {nets} nets, {connections} connections, {parts} components, "
              f"{board.width:g} x {board.height:g} mm")
        path = os.path.join(OUT_DIR, board.name)
        if args.check:
            on_disk = None
            if os.path.exists(path):
                with open(path, newline="") as f:
                    on_disk = f.read()
            if on_disk != text:
                print(f"{board.name}: differs from {path}", file=sys.stderr)
                failed = True
        else:
            os.makedirs(OUT_DIR, exist_ok=True)
            with open(path, "w", newline="\n") as f:
                f.write(text)
        if args.png:
            os.makedirs(args.png, exist_ok=True)
            preview(board, os.path.join(args.png, board.name.replace(".dsn", ".png")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
