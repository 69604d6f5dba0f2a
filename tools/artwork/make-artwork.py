#!/usr/bin/python3
# Redraws every PNG in resources/art/: /usr/bin/python3 tools/artwork/make-artwork.py
# Uses Debian's python3-cairo and python3-numpy (installed when missing); output is byte-identical per run.

import math
import os
import random
import struct
import subprocess
import zlib


def requireDebianModules():
    needed = {"cairo": "python3-cairo", "numpy": "python3-numpy"}
    missing = []
    for module, package in needed.items():
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    if not missing:
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if subprocess.call(["apt-get", "install", "-y", "-qq", *missing], **quiet) != 0:
        subprocess.check_call(["apt-get", "update", "-qq"], **quiet)
        subprocess.check_call(["apt-get", "install", "-y", "-qq", *missing], **quiet)


requireDebianModules()

import cairo  # noqa: E402
import numpy as np  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "art")

# Design space of every landscape image; larger outputs scale it, so strokes keep their proportions.
DW, DH = 600.0, 450.0


def hexColour(value, alpha=1.0):
    return ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, alpha


BG = 0x0C0B10
ACCENT = 0xC77DFF
ACCENT_LIGHT = 0xE4C4FF
ACCENT_INK = 0x1C1026
ALERT = 0xE0529C
WHITE = 0xFFFFFF
# Deeper steps of the accent for surfaces; the palette itself only has the light end.
VIOLET_DEEP = 0x2A1145
VIOLET_MID = 0x5B2A8C
VIOLET = 0x8F4FD6


def mix(a, b, t):
    ca, cb = hexColour(a), hexColour(b)
    r, g, bl = (ca[i] + (cb[i] - ca[i]) * t for i in range(3))
    return (int(round(r * 255)) << 16) | (int(round(g * 255)) << 8) | int(round(bl * 255))


def setColour(ctx, value, alpha=1.0):
    ctx.set_source_rgba(*hexColour(value, alpha))


def gradientStops(gradient, stops):
    for offset, value, alpha in stops:
        gradient.add_color_stop_rgba(offset, *hexColour(value, alpha))
    return gradient


# ---------------------------------------------------------------------------------------------
# PNG output. The art is compiled into the program, so it is stored as 256-colour indexed PNG:
# these images are nearly one hue family, so a palette fitted to each image loses nothing visible
# while truecolour gradients would cost three times the bytes. All arithmetic is on integers so
# every machine fits the same palette and writes the same bytes.


def surfacePixels(surface):
    surface.flush()
    h, stride = surface.get_height(), surface.get_stride()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride // 4, 4)
    return data[:, : surface.get_width(), :]


def nearest(colours, palette):
    # |p - c|^2 less the |p|^2 term, which is the same for every candidate. The products are
    # integers far below 2^53, so float64 matrix code is exact whatever order it sums in.
    norms = (palette * palette).sum(axis=1).astype(np.float64)
    flat = palette.T.astype(np.float64)
    out = np.empty(len(colours), dtype=np.int64)
    for i in range(0, len(colours), 65536):
        block = colours[i : i + 65536].astype(np.float64)
        out[i : i + 65536] = np.argmin(norms[None, :] - 2 * (block @ flat), axis=1)
    return out


def fitPalette(colours, counts, size=256, rounds=12):
    """k-means over the distinct colours weighted by their pixel counts, seeded at evenly
    spaced brightness ranks."""
    brightness = colours[:, :3] @ np.array([3, 6, 1], dtype=np.int64)
    order = np.argsort(brightness, kind="stable")
    ranks = np.cumsum(counts[order])
    seeds = np.searchsorted(ranks, np.linspace(0, ranks[-1] - 1, size).astype(np.int64), side="right")
    palette = colours[order[seeds]].copy()
    for _ in range(rounds):
        owner = nearest(colours, palette)
        weight = np.bincount(owner, weights=counts, minlength=size).astype(np.int64)
        used = weight > 0
        for channel in range(colours.shape[1]):
            sums = np.bincount(owner, weights=colours[:, channel] * counts, minlength=size).astype(np.int64)
            palette[used, channel] = (sums[used] + weight[used] // 2) // weight[used]
    return palette


def filteredRows(rows, bpp):
    """Deflate does best on a different filter per image; try each one for all rows."""
    rows = rows.astype(np.int16)
    left = np.zeros_like(rows)
    left[:, bpp:] = rows[:, :-bpp]
    up = np.zeros_like(rows)
    up[1:] = rows[:-1]
    upLeft = np.zeros_like(rows)
    upLeft[1:, bpp:] = rows[:-1, :-bpp]
    p = left + up - upLeft
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upLeft)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upLeft))
    best = None
    for kind, rowsFiltered in enumerate([rows, rows - left, rows - up, rows - (left + up) // 2, rows - paeth]):
        body = np.concatenate([np.full((len(rows), 1), kind, dtype=np.int16), rowsFiltered & 255], axis=1)
        packed = zlib.compress(body.astype(np.uint8).tobytes(), 9)
        if best is None or len(packed) < len(best):
            best = packed
    return best


def pngChunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def unpremultiply(rgb, alpha):
    safe = np.maximum(alpha, 1)
    return np.where(alpha > 0, np.minimum(255, (rgb * 255 + safe // 2) // safe), 0)


def indexedPng(bgra, keepAlpha):
    h, w, _ = bgra.shape
    # Premultiplied values cluster transparent edges sensibly; the palette is un-premultiplied after.
    channels = [2, 1, 0, 3] if keepAlpha else [2, 1, 0]
    pixels = bgra[:, :, channels].reshape(-1, len(channels))
    distinct, inverse, counts = np.unique(pixels, axis=0, return_inverse=True, return_counts=True)
    palette = fitPalette(distinct, counts)
    brightness = palette[:, :3] @ np.array([3, 6, 1], dtype=np.int64)
    if keepAlpha:
        brightness = brightness + palette[:, 3] * 10000
    palette = palette[np.argsort(brightness, kind="stable")]
    indices = nearest(distinct, palette)[inverse.reshape(-1)].reshape(h, w)

    colours = unpremultiply(palette[:, :3], palette[:, 3:4]) if keepAlpha else palette
    png = pngChunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
    png += pngChunk(b"PLTE", colours.astype(np.uint8).tobytes())
    if keepAlpha:
        png += pngChunk(b"tRNS", palette[:, 3].astype(np.uint8).tobytes())
    return png + pngChunk(b"IDAT", filteredRows(indices, 1))


def truecolourPng(bgra):
    h, w, _ = bgra.shape
    rgba = np.concatenate([unpremultiply(bgra[:, :, [2, 1, 0]], bgra[:, :, 3:4]), bgra[:, :, 3:4]], axis=2)
    png = pngChunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    return png + pngChunk(b"IDAT", filteredRows(rgba.reshape(h, w * 4), 4))


def writePng(surface, path, keepAlpha, indexed=True):
    bgra = surfacePixels(surface).astype(np.int64)
    body = indexedPng(bgra, keepAlpha) if indexed else truecolourPng(bgra)
    png = b"\x89PNG\r\n\x1a\n" + body + pngChunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    return len(png)


# ---------------------------------------------------------------------------------------------
# Bloom. Cairo has no blur; three box passes per axis approximate a gaussian closely enough.


def boxBlur(a, radius, axis):
    if radius < 1:
        return a
    n = a.shape[axis]
    pad = [(0, 0)] * a.ndim
    pad[axis] = (radius + 1, radius)
    c = np.cumsum(np.pad(a, pad), axis=axis)
    hi = np.take(c, np.arange(2 * radius + 1, 2 * radius + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return (hi - lo) / (2 * radius + 1)


def blurredCopy(surface, radius):
    pixels = surfacePixels(surface).astype(np.float32)
    r = max(1, int(round(radius / math.sqrt(3))))
    for _ in range(3):
        pixels = boxBlur(pixels, r, 0)
        pixels = boxBlur(pixels, r, 1)
    w, h = surface.get_width(), surface.get_height()
    out = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    target = np.ndarray((h, out.get_stride() // 4, 4), dtype=np.uint8, buffer=out.get_data())
    target[:, :w, :] = np.clip(pixels + 0.5, 0, 255).astype(np.uint8)
    out.mark_dirty()
    return out


def newLayer(w, h, scale):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.scale(scale, scale)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    return surface, ctx


def paintWithBloom(ctx, layer, scale, blooms):
    """Glow passes go on additively so overlapping light brightens, then the crisp layer on top."""
    ctx.save()
    ctx.identity_matrix()
    for radius, strength in blooms:
        ctx.set_operator(cairo.OPERATOR_ADD)
        ctx.set_source_surface(blurredCopy(layer, radius * scale), 0, 0)
        ctx.paint_with_alpha(strength)
    ctx.set_operator(cairo.OPERATOR_OVER)
    ctx.set_source_surface(layer, 0, 0)
    ctx.paint()
    ctx.restore()


# ---------------------------------------------------------------------------------------------
# Shared shapes


def roundedRect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def polyline(ctx, points):
    ctx.move_to(*points[0])
    for p in points[1:]:
        ctx.line_to(*p)


def smoothLine(ctx, points):
    """Catmull-Rom through the points, so sampled curves stay smooth at any scale."""
    ctx.move_to(*points[0])
    for i in range(len(points) - 1):
        p0 = points[max(i - 1, 0)]
        p1, p2 = points[i], points[i + 1]
        p3 = points[min(i + 2, len(points) - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        ctx.curve_to(c1[0], c1[1], c2[0], c2[1], p2[0], p2[1])


def dropPath(ctx, cx, cy, r, tipHeight):
    """A drop hanging from a point: round belly of radius r, tip tipHeight above its centre.
    The sides meet the belly on its tangent so the outline has no kink."""
    tipY = cy - tipHeight
    sinA = min(0.95, r / tipHeight)
    cosA = math.sqrt(1 - sinA * sinA)
    reach = math.hypot(r * cosA, tipHeight - r * sinA) * 0.45
    angle = math.asin(sinA)
    for side in (1, -1):
        px, py = cx + side * r * cosA, cy - r * sinA
        c1 = (cx + side * r * 0.12, tipY + tipHeight * 0.3)
        c2 = (px - side * sinA * reach, py - cosA * reach)
        if side == 1:
            ctx.move_to(cx, tipY)
            ctx.curve_to(c1[0], c1[1], c2[0], c2[1], px, py)
            ctx.arc(cx, cy, r, -angle, math.pi + angle)
        else:
            ctx.curve_to(c2[0], c2[1], c1[0], c1[1], cx, tipY)
    ctx.close_path()


def neonStroke(ctx, draw, colour, width, core=True):
    """A coloured tube with a whiter core; the bloom pass supplies the halo."""
    draw()
    setColour(ctx, colour, 0.9)
    ctx.set_line_width(width)
    ctx.stroke()
    if core:
        draw()
        setColour(ctx, mix(colour, WHITE, 0.55), 0.95)
        ctx.set_line_width(width * 0.4)
        ctx.stroke()


def voice(t, seed=0.0, cycles=26.0):
    """A vowel-like periodic signal: a fundamental with a few decaying harmonics."""
    x = 2 * math.pi * cycles * t
    return (math.sin(x + seed) + 0.45 * math.sin(2 * x + 1.3 + seed) + 0.22 * math.sin(3 * x + 2.1 + seed)) / 1.5


def phrase(t):
    """A sung phrase's loudness: two syllables with soft attacks and tails."""
    a = math.exp(-((t - 0.3) / 0.16) ** 2)
    b = 0.85 * math.exp(-((t - 0.7) / 0.14) ** 2)
    return min(1.0, a + b + 0.04)


# ---------------------------------------------------------------------------------------------
# Backdrop and glaze finish shared by every landscape image


def backdrop(ctx, rng, glow=(300, 250), tint=ALERT):
    setColour(ctx, BG)
    ctx.paint()

    sky = cairo.LinearGradient(0, 0, 0, DH)
    gradientStops(sky, [(0, 0x17111F, 1), (0.55, 0x100D16, 1), (1, 0x09080C, 1)])
    ctx.set_source(sky)
    ctx.paint()

    gx, gy = glow
    core = cairo.RadialGradient(gx, gy, 0, gx, gy, 330)
    gradientStops(core, [(0, VIOLET_MID, 0.55), (0.45, VIOLET_DEEP, 0.45), (1, VIOLET_DEEP, 0)])
    ctx.set_source(core)
    ctx.paint()

    # A faint second hue keeps the dark field from looking flat; its corner varies per image.
    tx = rng.choice([40, DW - 40])
    ty = rng.choice([DH - 30, 60])
    side = cairo.RadialGradient(tx, ty, 0, tx, ty, 260)
    gradientStops(side, [(0, tint, 0.16), (1, tint, 0)])
    ctx.set_source(side)
    ctx.paint()

    grid(ctx, gx, gy)


def grid(ctx, cx, cy, step=25.0):
    ctx.push_group()
    ctx.set_line_width(0.6)
    setColour(ctx, ACCENT_LIGHT, 0.07)
    x = (cx % step)
    while x < DW:
        ctx.move_to(x, 0)
        ctx.line_to(x, DH)
        x += step
    y = (cy % step)
    while y < DH:
        ctx.move_to(0, y)
        ctx.line_to(DW, y)
        y += step
    ctx.stroke()
    pattern = ctx.pop_group()
    fade = cairo.RadialGradient(cx, cy, 40, cx, cy, 320)
    fade.add_color_stop_rgba(0, 0, 0, 0, 1)
    fade.add_color_stop_rgba(1, 0, 0, 0, 0)
    ctx.set_source(pattern)
    ctx.mask(fade)


def dripEdge(ctx, x0, x1, edge, drips, wave):
    """Continues a path along a glaze coat's lower edge from x1 back to x0, with runs hanging
    from it. Each run is (x, radius, length): it leaves the coat through a soft shoulder, thins a
    little, and ends in a round bead, the way a thick liquid runs."""
    ctx.line_to(x1, edge)
    x = x1
    for dx, r, length in sorted(drips, reverse=True):
        shoulder = r * 1.6
        ctx.curve_to(x - (x - dx - r - shoulder) * 0.4, edge + wave, dx + r + shoulder * 1.6, edge - wave,
                     dx + r + shoulder, edge)
        ctx.curve_to(dx + r * 0.95, edge, dx + r * 0.72, edge + shoulder * 0.6, dx + r * 0.72, edge + length * 0.5)
        ctx.curve_to(dx + r * 0.72, edge + length - r * 1.2, dx + r, edge + length - r * 0.9, dx + r, edge + length)
        ctx.arc(dx, edge + length, r, 0, math.pi)
        ctx.curve_to(dx - r, edge + length - r * 0.9, dx - r * 0.72, edge + length - r * 1.2, dx - r * 0.72, edge + length * 0.5)
        ctx.curve_to(dx - r * 0.72, edge + shoulder * 0.6, dx - r * 0.95, edge, dx - r - shoulder, edge)
        x = dx - r - shoulder
    ctx.curve_to(x - (x - x0) * 0.4, edge + wave, x0 + (x - x0) * 0.3, edge - wave, x0, edge)


def scatterDrips(rng, x0, x1, count, radius, length):
    drips = []
    span = (x1 - x0) / count
    for i in range(count):
        x = x0 + span * (i + rng.uniform(0.25, 0.75))
        drips.append((x, radius * rng.uniform(0.7, 1.15), length * rng.uniform(0.3, 1.0)))
    return drips


def glazeDrips(ctx, rng, width, count, band, maxLength):
    """The brand's glaze: a glossy coat along the top edge with a few runs hanging from it."""
    drips = scatterDrips(rng, width * 0.04, width * 0.96, count, band * 0.42, maxLength)

    def outline():
        ctx.move_to(-5, -5)
        ctx.line_to(width + 5, -5)
        dripEdge(ctx, -5, width + 5, band, drips, band * 0.25)
        ctx.close_path()

    ctx.save()
    ctx.translate(0, 3)
    outline()
    setColour(ctx, 0x000000, 0.35)
    ctx.fill()
    ctx.restore()

    outline()
    coat = cairo.LinearGradient(0, 0, 0, band + maxLength)
    gradientStops(coat, [(0, ACCENT, 1), (0.3, VIOLET, 1), (1, VIOLET_MID, 1)])
    ctx.set_source(coat)
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    setColour(ctx, ACCENT_LIGHT, 0.5)
    ctx.stroke()

    gloss = cairo.LinearGradient(0, 0, 0, band)
    gradientStops(gloss, [(0, WHITE, 0.0), (0.35, WHITE, 0.45), (0.7, WHITE, 0.0)])
    ctx.rectangle(0, 0, width, band)
    ctx.set_source(gloss)
    ctx.fill()

    for dx, r, length in drips:
        setColour(ctx, WHITE, 0.8)
        ctx.new_sub_path()
        ctx.arc(dx - r * 0.38, band + length - r * 0.25, r * 0.26, 0, 2 * math.pi)
        ctx.fill()
        ctx.set_line_width(r * 0.25)
        setColour(ctx, WHITE, 0.3)
        ctx.move_to(dx - r * 0.4, band + r)
        ctx.line_to(dx - r * 0.4, band + length - r * 0.9)
        ctx.stroke()


def finish(ctx, rng, drips=True):
    sheen = cairo.LinearGradient(0, 0, DW * 0.45, DH * 0.6)
    gradientStops(sheen, [(0, WHITE, 0.09), (0.55, WHITE, 0.02), (0.56, WHITE, 0.0)])
    ctx.move_to(0, 0)
    ctx.line_to(DW * 0.62, 0)
    ctx.curve_to(DW * 0.42, DH * 0.18, DW * 0.2, DH * 0.42, 0, DH * 0.7)
    ctx.close_path()
    ctx.set_source(sheen)
    ctx.fill()

    vignette = cairo.RadialGradient(DW / 2, DH / 2, DH * 0.35, DW / 2, DH / 2, DW * 0.62)
    vignette.add_color_stop_rgba(0, 0, 0, 0, 0)
    vignette.add_color_stop_rgba(1, 0, 0, 0, 0.55)
    ctx.set_source(vignette)
    ctx.paint()

    if drips:
        glazeDrips(ctx, rng, DW, 6, 13, 40)


# ---------------------------------------------------------------------------------------------
# Module motifs. Each draws crisp light on its own layer; the caller adds the bloom.


def motifTune(ctx, rng):
    top, bottom, left, right = 120.0, 370.0, 92.0, 540.0
    lanes = 12
    lane = (bottom - top) / lanes
    black = {10, 8, 5, 3, 1}
    ctx.push_group()
    for i in range(lanes):
        y = top + i * lane
        setColour(ctx, ACCENT_LIGHT, 0.015 if i in black else 0.045)
        ctx.rectangle(left, y + 1, right - left, lane - 2)
        ctx.fill()
    lanesPattern = ctx.pop_group()
    fade = cairo.LinearGradient(left, 0, right, 0)
    gradientStops(fade, [(0, WHITE, 1), (0.7, WHITE, 0.6), (1, WHITE, 0)])
    ctx.set_source(lanesPattern)
    ctx.mask(fade)

    # A keyboard down the left edge says the lanes are semitones.
    kx, kw = left - 44, 36.0
    roundedRect(ctx, kx, top, kw, bottom - top, 4)
    keys = cairo.LinearGradient(kx, 0, kx + kw, 0)
    gradientStops(keys, [(0, ACCENT_LIGHT, 0.3), (1, ACCENT_LIGHT, 0.5)])
    ctx.set_source(keys)
    ctx.fill()
    ctx.set_line_width(0.9)
    setColour(ctx, ACCENT_INK, 0.9)
    for i in range(1, lanes):
        if i in black or i - 1 in black:
            continue
        ctx.move_to(kx, top + i * lane)
        ctx.line_to(kx + kw, top + i * lane)
    for i in black:
        ctx.move_to(kx + kw * 0.6, top + (i + 0.5) * lane)
        ctx.line_to(kx + kw, top + (i + 0.5) * lane)
    ctx.stroke()
    for i in black:
        roundedRect(ctx, kx - 1, top + i * lane + 1, kw * 0.6, lane - 2, 2)
        setColour(ctx, ACCENT_INK, 1)
        ctx.fill()

    steps = [7, 7, 5, 4, 4, 2, 4, 5, 7, 9]
    seg = (right - left) / len(steps)

    stair = []
    for i, s in enumerate(steps):
        y = top + (lanes - 0.5 - s) * lane
        stair += [(left + i * seg, y), (left + (i + 1) * seg, y)]
    polyline(ctx, stair)
    ctx.set_line_width(1.2)
    setColour(ctx, ACCENT_LIGHT, 0.45)
    ctx.set_dash([2, 4])
    ctx.stroke()
    ctx.set_dash([])

    for i, s in enumerate(steps):
        y = top + (lanes - 1 - s) * lane
        roundedRect(ctx, left + i * seg + 3, y + 2, seg - 6, lane - 4, (lane - 4) / 2)
        body = cairo.LinearGradient(0, y, 0, y + lane)
        gradientStops(body, [(0, ACCENT_LIGHT, 0.95), (1, ACCENT, 0.9)])
        ctx.set_source(body)
        ctx.fill()
        setColour(ctx, WHITE, 0.6)
        ctx.set_line_width(1.2)
        ctx.move_to(left + i * seg + 3 + lane / 2, y + 4.5)
        ctx.line_to(left + (i + 1) * seg - 3 - lane / 2, y + 4.5)
        ctx.stroke()

    # The sung pitch, drifting and scooping, drawn over the notes it gets pulled onto.
    raw = []
    for k in range(241):
        t = k / 240
        i = min(len(steps) - 1, int(t * len(steps)))
        prev = steps[max(0, i - 1)]
        frac = t * len(steps) - i
        target = steps[i] + (prev - steps[i]) * math.exp(-frac * 6)
        wobble = 0.38 * math.sin(t * 95 + 0.4) + 0.3 * math.sin(t * 31)
        raw.append((left + t * (right - left), top + (lanes - 0.5 - target - wobble) * lane))
    neonStroke(ctx, lambda: smoothLine(ctx, raw), ALERT, 1.8, core=False)


def motifEq(ctx, rng):
    left, right, mid = 60.0, 540.0, 250.0
    for f in [0.08, 0.21, 0.38, 0.55, 0.72, 0.88]:
        x = left + f * (right - left)
        setColour(ctx, ACCENT_LIGHT, 0.12)
        ctx.set_line_width(0.8)
        ctx.move_to(x, 110)
        ctx.line_to(x, 390)
        ctx.stroke()
    setColour(ctx, ACCENT_LIGHT, 0.2)
    ctx.move_to(left, mid)
    ctx.line_to(right, mid)
    ctx.stroke()

    bands = [(0.12, -70.0, 0.09), (0.36, 55.0, 0.07), (0.6, -45.0, 0.05), (0.84, 80.0, 0.08)]

    def gain(t):
        g = 0.0
        for c, amount, width in bands:
            g += amount * math.exp(-((t - c) / width) ** 2)
        return g

    points = [(left + t / 200 * (right - left), mid - gain(t / 200)) for t in range(201)]

    for c, amount, width in bands:
        lobe = [(left + t / 200 * (right - left), mid - amount * math.exp(-((t / 200 - c) / width) ** 2)) for t in range(201)]
        smoothLine(ctx, lobe)
        ctx.line_to(right, mid)
        ctx.line_to(left, mid)
        ctx.close_path()
        fill = cairo.LinearGradient(0, mid - amount, 0, mid)
        colour = ACCENT if amount > 0 else ALERT
        gradientStops(fill, [(0, colour, 0.35), (1, colour, 0.02)])
        ctx.set_source(fill)
        ctx.fill()

    ctx.push_group()
    smoothLine(ctx, points)
    ctx.line_to(right, 400)
    ctx.line_to(left, 400)
    ctx.close_path()
    under = cairo.LinearGradient(0, 150, 0, 400)
    gradientStops(under, [(0, ACCENT, 0.3), (1, ACCENT, 0.0)])
    ctx.set_source(under)
    ctx.fill()
    area = ctx.pop_group()
    fade = cairo.LinearGradient(left, 0, right, 0)
    gradientStops(fade, [(0, WHITE, 0), (0.12, WHITE, 1), (0.88, WHITE, 1), (1, WHITE, 0)])
    ctx.set_source(area)
    ctx.mask(fade)

    neonStroke(ctx, lambda: smoothLine(ctx, points), ACCENT_LIGHT, 3.2)

    for c, amount, width in bands:
        x = left + c * (right - left)
        y = mid - gain(c)
        setColour(ctx, ACCENT_INK, 1)
        ctx.arc(x, y, 9, 0, 2 * math.pi)
        ctx.fill()
        setColour(ctx, ACCENT_LIGHT if amount > 0 else ALERT, 1)
        ctx.set_line_width(2.5)
        ctx.arc(x, y, 9, 0, 2 * math.pi)
        ctx.stroke()
        setColour(ctx, WHITE, 0.9)
        ctx.arc(x, y, 3, 0, 2 * math.pi)
        ctx.fill()
        ctx.set_line_width(1)
        setColour(ctx, ACCENT_LIGHT, 0.3)
        ctx.arc(x, y, 16, 0, 2 * math.pi)
        ctx.stroke()


def waveformBars(ctx, left, right, centre, count, amplitude, colour, alpha, barWidth):
    step = (right - left) / count
    for i in range(count):
        t = i / (count - 1)
        a = amplitude(t)
        x = left + i * step + step / 2
        ctx.move_to(x, centre - a)
        ctx.line_to(x, centre + a)
    setColour(ctx, colour, alpha)
    ctx.set_line_width(barWidth)
    ctx.stroke()


def motifComp(ctx, rng):
    left, right, centre = 55.0, 545.0, 275.0
    threshold = 55.0
    jitter = [rng.uniform(0.75, 1.0) for _ in range(200)]

    def dry(t):
        return 120 * phrase(t) * jitter[int(t * 199)]

    def squeezed(t):
        a = dry(t)
        return a if a < threshold else threshold + (a - threshold) / 4

    waveformBars(ctx, left, right, centre, 96, dry, ALERT, 0.28, 2.6)
    waveformBars(ctx, left, right, centre, 96, squeezed, ACCENT_LIGHT, 0.95, 2.6)

    ctx.set_dash([6, 5])
    ctx.set_line_width(1.3)
    setColour(ctx, ACCENT, 0.85)
    for y in (centre - threshold, centre + threshold):
        ctx.move_to(left - 10, y)
        ctx.line_to(right + 10, y)
    ctx.stroke()
    ctx.set_dash([])

    # The transfer curve: output follows input until the knee, then bends to a 4:1 slope.
    px, py, size = 420.0, 60.0, 120.0
    roundedRect(ctx, px, py, size, size, 12)
    setColour(ctx, ACCENT_INK, 0.85)
    ctx.fill_preserve()
    setColour(ctx, ACCENT_LIGHT, 0.35)
    ctx.set_line_width(1)
    ctx.stroke()
    ctx.set_dash([3, 4])
    setColour(ctx, ACCENT_LIGHT, 0.25)
    ctx.move_to(px + 14, py + size - 14)
    ctx.line_to(px + size - 14, py + 14)
    ctx.stroke()
    ctx.set_dash([])
    knee = 0.55
    curve = []
    for k in range(41):
        x = k / 40
        soft = 0.12
        if x < knee - soft:
            y = x
        elif x > knee + soft:
            y = knee + (x - knee) / 4
        else:
            d = x - knee + soft
            y = x - (1 - 1 / 4) * d * d / (4 * soft)
        curve.append((px + 14 + x * (size - 28), py + size - 14 - y * (size - 28)))
    neonStroke(ctx, lambda: smoothLine(ctx, curve), ACCENT_LIGHT, 3)
    kx, ky = curve[int(knee * 40)]
    setColour(ctx, WHITE, 0.95)
    ctx.arc(kx, ky, 3.5, 0, 2 * math.pi)
    ctx.fill()


def motifDouble(ctx, rng):
    left, right, centre = 50.0, 550.0, 270.0

    def take(offset, detune, scale, seed):
        pts = []
        for k in range(400):
            t = k / 399
            a = 95 * phrase(min(1, max(0, t - offset))) * scale
            pts.append((left + t * (right - left), centre + a * voice(t - offset, seed, 11 * detune)))
        return pts

    back = take(0.025, 1.03, 0.9, 0.7)
    front = take(0.0, 1.0, 1.0, 0.0)
    neonStroke(ctx, lambda: smoothLine(ctx, [(x + 6, y + 16) for x, y in back]), ALERT, 2.6)
    neonStroke(ctx, lambda: smoothLine(ctx, front), ACCENT_LIGHT, 3.0)



def motifVerb(ctx, rng):
    sx, sy = 150.0, 280.0
    setColour(ctx, WHITE, 1)
    ctx.arc(sx, sy, 7, 0, 2 * math.pi)
    ctx.fill()
    setColour(ctx, ACCENT_LIGHT, 0.9)
    ctx.set_line_width(2)
    ctx.arc(sx, sy, 13, 0, 2 * math.pi)
    ctx.stroke()

    for i in range(9):
        r = 38 + i * 42
        fade = 1 - i / 9
        colour = mix(ACCENT_LIGHT, ALERT, i / 9 * 0.7)
        setColour(ctx, colour, 0.9 * fade + 0.1)
        ctx.set_line_width(3.2 - i * 0.25)
        ctx.arc(sx, sy, r, -math.pi * 0.36, math.pi * 0.3)
        ctx.stroke()
        if i % 2 == 0:
            setColour(ctx, colour, 0.35 * fade)
            ctx.set_line_width(1.2)
            ctx.arc(sx, sy, r, math.pi * 0.62, math.pi * 1.38)
            ctx.stroke()
        for _ in range(int(4 + i * 3)):
            a = rng.uniform(-math.pi * 0.36, math.pi * 0.3)
            rr = r + rng.uniform(-10, 10) * (i / 9 + 0.2)
            setColour(ctx, ACCENT_LIGHT, rng.uniform(0.2, 0.7) * fade)
            ctx.arc(sx + rr * math.cos(a), sy + rr * math.sin(a), rng.uniform(0.8, 1.8), 0, 2 * math.pi)
            ctx.fill()


def motifDelay(ctx, rng):
    centre = 285.0
    x = 95.0
    gap = 88.0
    for i in range(6):
        level = 0.72 ** i
        width = 26.0
        pts = []
        for k in range(81):
            t = k / 80
            env = math.sin(math.pi * t) ** 2
            pts.append((x - width + t * 2 * width, centre - 110 * level * env * math.sin(t * 2 * math.pi * 3.5)))
        colour = mix(ACCENT_LIGHT, ALERT, i / 6)
        neonStroke(ctx, lambda: smoothLine(ctx, pts), colour, 2.8 * (0.5 + 0.5 * level))
        ctx.save()
        setColour(ctx, colour, 0.3 + 0.5 * level)
        ctx.set_line_width(1.4)
        ctx.set_dash([2, 5])
        if i < 5:
            ctx.move_to(x + 8, 150)
            ctx.curve_to(x + 30, 110, x + gap - 30, 110, x + gap - 8, 150)
            ctx.stroke()
            ctx.set_dash([])
            ctx.move_to(x + gap - 14, 141)
            ctx.line_to(x + gap - 8, 150)
            ctx.line_to(x + gap - 18, 151)
            ctx.stroke()
        ctx.restore()
        setColour(ctx, colour, 0.8 * level + 0.2)
        ctx.arc(x, 395, 3.5, 0, 2 * math.pi)
        ctx.fill()
        x += gap
    setColour(ctx, ACCENT_LIGHT, 0.2)
    ctx.set_line_width(1)
    ctx.move_to(60, 395)
    ctx.line_to(560, 395)
    ctx.stroke()


def motifChorus(ctx, rng):
    left, right, centre = 50.0, 550.0, 270.0
    voices = [(ALERT, 0.0, 1.0), (ACCENT, 2.1, 1.04), (ACCENT_LIGHT, 4.2, 0.97)]
    for colour, phase, rate in voices:
        pts = []
        for k in range(300):
            t = k / 299
            a = 85 * (0.75 + 0.25 * math.sin(t * 5 + phase))
            pts.append((left + t * (right - left), centre + a * math.sin(t * 2 * math.pi * 3.2 * rate + phase)))
        neonStroke(ctx, lambda: smoothLine(ctx, pts), colour, 3.0)


def motifDeess(ctx, rng):
    left, right, centre = 55.0, 545.0, 280.0
    split = 0.42
    noise = [rng.uniform(-1, 1) for _ in range(600)]
    sibilant = lambda t: math.exp(-((t - 0.66) / 0.1) ** 2)

    voiced, raw, tamed = [], [], []
    for k in range(600):
        t = k / 599
        x = left + t * (right - left)
        body = 70 * math.exp(-((t - 0.22) / 0.16) ** 2) * voice(t, 0, 14)
        s = sibilant(t)
        hiss = noise[k] * s
        if t < split:
            voiced.append((x, centre + body))
        raw.append((x, centre + body + 130 * hiss))
        tamed.append((x, centre + body + 42 * hiss))

    polyline(ctx, raw[int(split * 599) - 40:])
    setColour(ctx, ALERT, 0.4)
    ctx.set_line_width(1.0)
    ctx.stroke()
    neonStroke(ctx, lambda: smoothLine(ctx, voiced), ACCENT_LIGHT, 2.8)
    polyline(ctx, tamed[int(split * 599) - 1:])
    setColour(ctx, ACCENT_LIGHT, 0.95)
    ctx.set_line_width(1.6)
    ctx.stroke()

    # The limit the sibilant burst is held under, dipping where the "s" sits.
    for sign in (-1, 1):
        lid = [(left + t / 100 * (right - left),
                centre + sign * (150 - 88 * sibilant(t / 100))) for t in range(101)]
        neonStroke(ctx, lambda: smoothLine(ctx, lid), ACCENT, 2.2, core=False)

    cx = left + 0.66 * (right - left)
    for dy in (0, 14):
        ctx.move_to(cx - 12, 88 + dy)
        ctx.line_to(cx, 100 + dy)
        ctx.line_to(cx + 12, 88 + dy)
    setColour(ctx, ACCENT_LIGHT, 0.95)
    ctx.set_line_width(3)
    ctx.stroke()


def motifDrive(ctx, rng):
    left, right, centre = 50.0, 550.0, 275.0

    heat = cairo.RadialGradient(300, 275, 10, 300, 275, 240)
    gradientStops(heat, [(0, ALERT, 0.35), (0.5, 0xB0307A, 0.18), (1, ALERT, 0.0)])
    ctx.set_source(heat)
    ctx.paint()

    clean = []
    driven = []
    for k in range(400):
        t = k / 399
        s = math.sin(t * 2 * math.pi * 3.5)
        x = left + t * (right - left)
        clean.append((x, centre - 120 * s))
        driven.append((x, centre - 95 * math.tanh(4.0 * s) / math.tanh(4.0)))
    smoothLine(ctx, clean)
    setColour(ctx, ACCENT_LIGHT, 0.22)
    ctx.set_line_width(1.2)
    ctx.set_dash([4, 5])
    ctx.stroke()
    ctx.set_dash([])

    grad = cairo.LinearGradient(left, 0, right, 0)
    gradientStops(grad, [(0, ACCENT_LIGHT, 1), (0.5, ALERT, 1), (1, 0xFFB3D9, 1)])
    smoothLine(ctx, driven)
    ctx.set_source(grad)
    ctx.set_line_width(4.0)
    ctx.stroke()
    smoothLine(ctx, driven)
    setColour(ctx, WHITE, 0.8)
    ctx.set_line_width(1.4)
    ctx.stroke()

    for _ in range(46):
        x = rng.uniform(left + 20, right - 20)
        y = rng.uniform(95, 190) if rng.random() < 0.6 else rng.uniform(360, 410)
        r = rng.uniform(0.8, 2.4)
        setColour(ctx, rng.choice([ALERT, 0xFFB3D9, ACCENT_LIGHT]), rng.uniform(0.35, 0.9))
        ctx.arc(x, y, r, 0, 2 * math.pi)
        ctx.fill()
    for i in range(5):
        x = 110 + i * 95
        pts = [(x + 6 * math.sin(k * 0.7 + i), 175 - k * 9) for k in range(9)]
        smoothLine(ctx, pts)
        setColour(ctx, 0xFFB3D9, 0.35)
        ctx.set_line_width(1.3)
        ctx.stroke()


def motifGate(ctx, rng):
    left, right, centre = 50.0, 550.0, 280.0
    openings = [(0.08, 0.3), (0.42, 0.58), (0.7, 0.92)]
    jitter = [rng.uniform(0.55, 1.0) for _ in range(120)]

    def isOpen(t):
        return any(a <= t <= b for a, b in openings)

    for a, b in openings:
        x0, x1 = left + a * (right - left), left + b * (right - left)
        roundedRect(ctx, x0, 150, x1 - x0, 260, 10)
        box = cairo.LinearGradient(0, 150, 0, 410)
        gradientStops(box, [(0, ACCENT, 0.22), (1, ACCENT, 0.04)])
        ctx.set_source(box)
        ctx.fill_preserve()
        setColour(ctx, ACCENT_LIGHT, 0.45)
        ctx.set_line_width(1.2)
        ctx.stroke()

    def amp(t, gated):
        k = int(t * 119)
        if isOpen(t):
            inner = min(abs(t - a) for a in sum(openings, ()))
            return 100 * jitter[k] * min(1, inner * 18)
        return 14 * jitter[k] if not gated else 1.5

    waveformBars(ctx, left, right, centre, 120, lambda t: amp(t, False), ALERT, 0.3, 2.2)
    waveformBars(ctx, left, right, centre, 120, lambda t: amp(t, True), ACCENT_LIGHT, 0.95, 2.2)

    env = [(left, 125)]
    for a, b in openings:
        x0, x1 = left + a * (right - left), left + b * (right - left)
        env += [(x0, 125), (x0 + 6, 105), (x1 - 10, 105), (x1 + 4, 125)]
    env.append((right, 125))
    neonStroke(ctx, lambda: polyline(ctx, env), ACCENT, 2.4)


def motifLimit(ctx, rng):
    left, right, centre = 50.0, 520.0, 275.0
    ceiling = 115.0
    jitter = [rng.uniform(0.6, 1.0) for _ in range(100)]

    def loud(t):
        a = 175 * (0.55 + 0.45 * phrase(t)) * jitter[int(t * 99)]
        return ceiling * math.tanh(a / ceiling)

    def dry(t):
        return 175 * (0.55 + 0.45 * phrase(t)) * jitter[int(t * 99)]

    waveformBars(ctx, left, right, centre, 100, lambda t: min(dry(t), 170), ALERT, 0.25, 2.6)
    waveformBars(ctx, left, right, centre, 100, loud, ACCENT_LIGHT, 0.92, 2.6)

    for y in (centre - ceiling - 4, centre + ceiling + 4):
        neonStroke(ctx, lambda: (ctx.move_to(left - 15, y), ctx.line_to(right + 15, y)), ACCENT, 2.6)
        roundedRect(ctx, right + 8, y - 7, 26, 14, 7)
        setColour(ctx, ACCENT_INK, 1)
        ctx.fill_preserve()
        setColour(ctx, ACCENT_LIGHT, 0.9)
        ctx.set_line_width(1.5)
        ctx.stroke()
        ctx.move_to(right + 15, y)
        ctx.line_to(right + 27, y)
        ctx.stroke()


MODULES = {
    "glaze_chorus": (motifChorus, (300, 270)),
    "glaze_comp": (motifComp, (280, 280)),
    "glaze_deess": (motifDeess, (340, 280)),
    "glaze_delay": (motifDelay, (260, 280)),
    "glaze_double": (motifDouble, (300, 270)),
    "glaze_drive": (motifDrive, (300, 275)),
    "glaze_eq": (motifEq, (300, 250)),
    "glaze_gate": (motifGate, (300, 280)),
    "glaze_limit": (motifLimit, (300, 275)),
    "glaze_tune": (motifTune, (300, 250)),
    "glaze_verb": (motifVerb, (200, 280)),
}


def renderModule(name, width, height):
    motif, glow = MODULES[name]
    seed = sum(ord(c) * (i + 1) for i, c in enumerate(name))
    scale = width / DW
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.scale(scale, scale)
    backdrop(ctx, random.Random(seed), glow)

    layer, lctx = newLayer(width, height, scale)
    motif(lctx, random.Random(seed + 1))
    paintWithBloom(ctx, layer, scale, [(26, 0.55), (7, 0.6)])

    finish(ctx, random.Random(seed + 2))
    return surface


# ---------------------------------------------------------------------------------------------
# Hero, marks and wordmark


def glossyDrop(ctx, cx, cy, r, tip, bars):
    dropPath(ctx, cx, cy, r, tip)
    body = cairo.LinearGradient(cx - r, cy - tip, cx + r, cy + r)
    gradientStops(body, [(0, 0xF3E6FF, 1), (0.3, ACCENT_LIGHT, 1), (0.62, ACCENT, 1), (1, VIOLET, 1)])
    ctx.set_source(body)
    ctx.fill()

    ctx.save()
    dropPath(ctx, cx, cy, r, tip)
    ctx.clip()
    rim = cairo.RadialGradient(cx + r * 0.3, cy + r * 0.35, r * 0.2, cx, cy, r * 1.15)
    gradientStops(rim, [(0, WHITE, 0.0), (0.7, VIOLET_DEEP, 0.0), (1, VIOLET_DEEP, 0.5)])
    ctx.set_source(rim)
    ctx.paint()

    count = len(bars)
    span = r * 1.25
    barW = span / (count * 1.7)
    for i, h in enumerate(bars):
        x = cx - span / 2 + (i + 0.5) * span / count
        top = cy + r * 0.1 - h * r * 0.9
        roundedRect(ctx, x - barW / 2, top, barW, h * r * 0.9 + r * 0.35, barW / 2)
        setColour(ctx, ACCENT_INK, 0.92)
        ctx.fill()

    shine = cairo.LinearGradient(cx - r, cy - tip, cx, cy)
    gradientStops(shine, [(0, WHITE, 0.85), (1, WHITE, 0.0)])
    ctx.new_path()
    ctx.move_to(cx - r * 0.1, cy - tip * 0.78)
    ctx.curve_to(cx - r * 0.55, cy - tip * 0.35, cx - r * 0.88, cy - r * 0.4, cx - r * 0.82, cy + r * 0.05)
    ctx.curve_to(cx - r * 0.7, cy - r * 0.35, cx - r * 0.4, cy - tip * 0.4, cx - r * 0.1, cy - tip * 0.78)
    ctx.set_source(shine)
    ctx.fill()
    setColour(ctx, WHITE, 0.9)
    ctx.arc(cx + r * 0.62, cy - r * 0.42, r * 0.06, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()


def bead(ctx, x, y, r):
    halo = cairo.RadialGradient(x, y, r, x, y, r * 3.2)
    gradientStops(halo, [(0, ACCENT, 0.3), (1, ACCENT, 0)])
    ctx.set_source(halo)
    ctx.arc(x, y, r * 3.2, 0, 2 * math.pi)
    ctx.fill()
    ball = cairo.RadialGradient(x - r * 0.35, y - r * 0.4, r * 0.1, x, y, r)
    gradientStops(ball, [(0, ACCENT_LIGHT, 1), (0.55, ACCENT, 1), (1, VIOLET_MID, 1)])
    ctx.set_source(ball)
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.fill()
    setColour(ctx, WHITE, 0.9)
    ctx.arc(x - r * 0.35, y - r * 0.38, r * 0.22, 0, 2 * math.pi)
    ctx.fill()


def drawMark(size):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    s = size / 512.0
    ctx.scale(s, s)

    inset, radius = 24.0, 112.0
    roundedRect(ctx, inset, inset + 6, 512 - 2 * inset, 512 - 2 * inset, radius)
    setColour(ctx, 0x000000, 0.45)
    ctx.fill()

    roundedRect(ctx, inset, inset, 512 - 2 * inset, 512 - 2 * inset, radius)
    tile = cairo.LinearGradient(0, inset, 0, 512 - inset)
    gradientStops(tile, [(0, 0x3A1762, 1), (0.55, 0x221033, 1), (1, 0x13091D, 1)])
    ctx.set_source(tile)
    ctx.fill()

    ctx.save()
    roundedRect(ctx, inset, inset, 512 - 2 * inset, 512 - 2 * inset, radius)
    ctx.clip()
    glow = cairo.RadialGradient(256, 300, 10, 256, 300, 240)
    gradientStops(glow, [(0, ACCENT, 0.55), (0.55, VIOLET_MID, 0.2), (1, VIOLET_MID, 0)])
    ctx.set_source(glow)
    ctx.paint()
    gloss = cairo.LinearGradient(0, inset, 0, 256)
    gradientStops(gloss, [(0, WHITE, 0.16), (1, WHITE, 0.0)])
    ctx.move_to(inset, inset)
    ctx.line_to(512 - inset, inset)
    ctx.line_to(512 - inset, 190)
    ctx.curve_to(380, 235, 140, 235, inset, 190)
    ctx.close_path()
    ctx.set_source(gloss)
    ctx.fill()
    ctx.restore()

    roundedRect(ctx, inset + 1.5, inset + 1.5, 512 - 2 * inset - 3, 512 - 2 * inset - 3, radius - 1.5)
    rim = cairo.LinearGradient(0, inset, 0, 512 - inset)
    gradientStops(rim, [(0, ACCENT_LIGHT, 0.55), (0.5, ACCENT, 0.12), (1, ACCENT, 0.3)])
    ctx.set_source(rim)
    ctx.set_line_width(3)
    ctx.stroke()

    setColour(ctx, 0x000000, 0.35)
    ctx.save()
    ctx.translate(0, 10)
    dropPath(ctx, 256, 300, 128, 210)
    ctx.restore()
    ctx.fill()
    glossyDrop(ctx, 256, 300, 128, 210, [0.35, 0.7, 0.95, 0.6, 0.3])
    return surface


def renderHero(width, height):
    scale = width / DW
    rng = random.Random(7)
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.scale(scale, scale)
    backdrop(ctx, rng, (300, 250))

    layer, lctx = newLayer(width, height, scale)
    cx, cy = 300.0, 255.0
    for i in range(6):
        r = 120 + i * 34
        setColour(lctx, mix(ACCENT_LIGHT, ALERT, i / 6), 0.5 * (1 - i / 6))
        lctx.set_line_width(1.6 - i * 0.15)
        lctx.arc(cx, cy + 20, r, math.pi * 1.06, math.pi * 1.94)
        lctx.stroke()
        lctx.arc(cx, cy + 20, r, math.pi * 0.1, math.pi * 0.9)
        setColour(lctx, mix(ACCENT_LIGHT, ALERT, i / 6), 0.18 * (1 - i / 6))
        lctx.stroke()

    for side in (-1, 1):
        pts = []
        for k in range(200):
            t = k / 199
            x = cx + side * (60 + t * 250)
            a = 70 * math.exp(-((t - 0.32) / 0.28) ** 2) + 8
            pts.append((x, cy + 40 + a * voice(t, 0.3 if side > 0 else 1.1, 6)))
        neonStroke(lctx, lambda: smoothLine(lctx, pts), ACCENT_LIGHT if side < 0 else mix(ACCENT, ALERT, 0.45), 2.6)

    for _ in range(60):
        a = rng.uniform(0, 2 * math.pi)
        d = rng.uniform(150, 290)
        setColour(lctx, rng.choice([ACCENT_LIGHT, WHITE, ALERT]), rng.uniform(0.2, 0.8))
        lctx.arc(cx + d * math.cos(a), cy + 20 + d * 0.72 * math.sin(a), rng.uniform(0.5, 1.6), 0, 2 * math.pi)
        lctx.fill()
    paintWithBloom(ctx, layer, scale, [(30, 0.55), (8, 0.5)])

    halo = cairo.RadialGradient(cx, cy + 40, 20, cx, cy + 40, 190)
    gradientStops(halo, [(0, ACCENT, 0.45), (1, ACCENT, 0.0)])
    ctx.set_source(halo)
    ctx.paint()

    reflection = cairo.RadialGradient(cx, 395, 5, cx, 395, 110)
    gradientStops(reflection, [(0, ACCENT, 0.35), (1, ACCENT, 0)])
    ctx.save()
    ctx.translate(0, 395)
    ctx.scale(1, 0.16)
    ctx.translate(0, -395)
    ctx.set_source(reflection)
    ctx.arc(cx, 395, 110, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()

    glossyDrop(ctx, cx, cy + 45, 92, 150, [0.3, 0.55, 0.85, 1.0, 0.7, 0.45, 0.25])
    for bx, by, br in ((128, 170, 8), (468, 150, 5.5), (505, 345, 10), (92, 355, 4.5), (420, 95, 3.5)):
        bead(ctx, bx, by, br)

    finish(ctx, rng)
    return surface


# The wordmark's letters: strokes on a cap-height grid (0 at the top, 1 at the baseline) so no font
# is needed. Each letter lists its width and its strokes as polylines, or arcs for the G.
LETTERS = {
    "G": (1.0, [("arc", 0.5, 0.5, 0.5, -0.28 * math.pi, -1.97 * math.pi), ("line", [(0.98, 0.53), (0.56, 0.53)])]),
    "L": (0.62, [("line", [(0.0, -0.02), (0.0, 1.0), (0.62, 1.0)])]),
    "A": (0.98, [("line", [(0.0, 1.0), (0.45, 0.0), (0.53, 0.0), (0.98, 1.0)]), ("line", [(0.2, 0.66), (0.78, 0.66)])]),
    "Z": (0.78, [("line", [(0.02, 0.0), (0.78, 0.0), (0.0, 1.0), (0.78, 1.0)])]),
    "E": (0.66, [("line", [(0.66, 0.0), (0.0, 0.0), (0.0, 1.0), (0.66, 1.0)]), ("line", [(0.0, 0.5), (0.56, 0.5)])]),
}


# The L's open side and the A's slant leave a hole between them; close it up optically.
KERNING = {"LA": -0.16, "AZ": -0.04}


def wordmarkPath(ctx, text, x, top, cap, stroke, gap):
    """Adds the strokes of text to the path; returns the x where each letter's stroke centre
    starts, and the right edge."""
    half = stroke / 2
    origins = []
    for letter in text:
        width, strokes = LETTERS[letter]
        ox = x + half
        origins.append(ox)
        for kind, *args in strokes:
            if kind == "arc":
                cx, cy, r, a0, a1 = args
                ctx.new_sub_path()
                ctx.arc_negative(ox + cx * cap, top + cy * cap, r * cap, a0, a1)
            else:
                polyline(ctx, [(ox + px * cap, top + py * cap) for px, py in args[0]])
        x += width * cap + stroke + gap + KERNING.get(text[len(origins) - 1 : len(origins) + 1], 0) * cap
    return origins, x - gap


def renderLogo(width, height):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    s = width / 680.0
    ctx.scale(s, s)

    cap, stroke, gap = 96.0, 22.0, 16.0
    top = 118.0
    scratch = cairo.Context(cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1))
    _, total = wordmarkPath(scratch, "GLAZE", 0, top, cap, stroke, gap)
    left = (680 - total) / 2

    def letters(c):
        c.set_line_width(stroke)
        c.set_line_cap(cairo.LINE_CAP_BUTT)
        c.set_line_join(cairo.LINE_JOIN_MITER)
        c.set_miter_limit(3)
        return wordmarkPath(c, "GLAZE", left, top, cap, stroke, gap)

    glowLayer, gctx = newLayer(width, height, s)
    letters(gctx)
    setColour(gctx, ACCENT, 1)
    gctx.stroke()
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_surface(blurredCopy(glowLayer, 18 * s), 0, 0)
    ctx.paint_with_alpha(0.5)
    ctx.restore()

    ctx.push_group()
    (g, l, a, z, e), _ = letters(ctx)
    body = cairo.LinearGradient(0, top, 0, top + cap)
    gradientStops(body, [(0, WHITE, 1), (0.55, 0xF3EDF8, 1), (1, ACCENT_LIGHT, 1)])
    ctx.set_source(body)
    ctx.stroke()

    # The glaze coats the top of every letter and runs down the uprights; ATOP keeps it on them.
    ctx.set_operator(cairo.OPERATOR_ATOP)
    edge = top + cap * 0.2
    runs = [(g + cap * 0.02, 7, cap * 0.42), (l, 7.5, cap * 0.6), (a + cap * 0.8, 6.5, cap * 0.3),
            (z + cap * 0.28, 6.5, cap * 0.2), (e, 7.5, cap * 0.5), (g + cap * 0.55, 6, cap * 0.12)]
    ctx.move_to(left - 20, top - 40)
    ctx.line_to(left + total + 20, top - 40)
    dripEdge(ctx, left - 20, left + total + 20, edge, runs, 2.5)
    ctx.close_path()
    coat = cairo.LinearGradient(0, top - stroke / 2, 0, top + cap * 0.8)
    gradientStops(coat, [(0, ACCENT_LIGHT, 1), (0.2, ACCENT, 1), (1, VIOLET, 1)])
    ctx.set_source(coat)
    ctx.fill()

    shine = cairo.LinearGradient(0, top - stroke / 2, 0, top + stroke / 2)
    gradientStops(shine, [(0, WHITE, 0.0), (0.3, WHITE, 0.75), (0.55, WHITE, 0.0)])
    ctx.rectangle(left - 20, top - stroke, total + 40, stroke * 1.5)
    ctx.set_source(shine)
    ctx.fill()
    for x, r, length in runs:
        setColour(ctx, WHITE, 0.8)
        ctx.arc(x - r * 0.35, edge + length - r * 0.2, r * 0.28, 0, 2 * math.pi)
        ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    ctx.pop_group_to_source()
    ctx.paint()

    # One bead has run off the L's upright and fallen clear of the letters.
    bx, by, br = l - 0.0, top + cap + stroke / 2 + 34, 7.0
    dropPath(ctx, bx, by, br, br * 2.5)
    bead = cairo.LinearGradient(bx - br, by - br * 2.5, bx + br, by + br)
    gradientStops(bead, [(0, ACCENT_LIGHT, 1), (0.5, ACCENT, 1), (1, VIOLET, 1)])
    ctx.set_source(bead)
    ctx.fill()
    setColour(ctx, WHITE, 0.9)
    ctx.arc(bx - br * 0.35, by - br * 0.2, br * 0.25, 0, 2 * math.pi)
    ctx.fill()
    return surface


def main():
    os.makedirs(OUT, exist_ok=True)
    outputs = [("vocalglaze.png", renderHero(1200, 900), False, True)]
    for name in sorted(MODULES):
        outputs.append((name + ".png", renderModule(name, 600, 450), False, True))
    outputs.append(("glaze_logo.png", renderLogo(680, 340), True, True))
    outputs.append(("vg_icon.png", drawMark(512), True, True))
    # Icon builders expect full RGBA sources, and this one is not compiled into the program.
    outputs.append(("app_icon.png", drawMark(1024), True, False))

    total = 0
    for name, surface, alpha, indexed in outputs:
        size = writePng(surface, os.path.join(OUT, name), alpha, indexed)
        total += size
        print(f"{name:20s} {size / 1024:7.1f} KB")
    print(f"{'total':20s} {total / 1024:7.1f} KB")


if __name__ == "__main__":
    main()
