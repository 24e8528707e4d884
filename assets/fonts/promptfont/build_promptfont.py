#!/usr/bin/env python3
"""Builds the prompt font (a TrueType file) from the glyph descriptions in glyphs.txt.

Usage: build_promptfont.py <glyphs.txt> <label font.ttf> <output.ttf>
The label font (a TrueType font with quadratic outlines) gives the letters and
digits written on the key caps and buttons. The output is the same for the same
input (no timestamps)."""

import logging
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

# A fixed date (seconds since 1904) keeps the file reproducible.
FIXED_TIMESTAMP = 3786825600

# The key cap every keyboard glyph sits in: its rim spans the line from just above
# the descent to just below the ascent, so that every key has the same height.
CAP_BOTTOM, CAP_TOP = -170, 790
CAP_SIDE = 50  # blank space left and right of the cap
CAP_RIM = 70
CAP_RADIUS = 90
CAP_CENTRE_Y = (CAP_BOTTOM + CAP_TOP) // 2
# A key whose label is wide grows to the label's width plus this much on each side.
CAP_LABEL_MARGIN = 170
MIN_ADVANCE = 1000
DEFAULT_LABEL_SIZE = 300


class OutlineError(Exception):
    pass


def parse_point(text, where):
    try:
        x, y = text.split(",")
        return int(x), int(y)
    except ValueError:
        raise OutlineError(f"{where}: {text} is not a point x,y") from None


def parse_options(words, where, allowed):
    options = {}
    rest = []
    for word in words:
        key, eq, value = word.partition("=")
        if eq and key in allowed:
            options[key] = value
        elif eq:
            raise OutlineError(f"{where}: unknown option {key}")
        else:
            rest.append(word)
    return options, rest


def parse_code(word, where):
    if not word.startswith("U+"):
        raise OutlineError(f"{where}: {word} is not a code point U+XXXX")
    return int(word[2:], 16)


def parse_shape(words, where):
    """One `fill` or `hole` line: a polygon, a circle, a rounded box or a text."""
    hole = words[0] == "hole"
    kind = words[1] if len(words) > 1 else ""
    if kind == "circle":
        if len(words) != 4:
            raise OutlineError(f"{where}: circle takes a centre and a radius")
        return {"hole": hole, "kind": "circle", "centre": parse_point(words[2], where), "radius": int(words[3])}
    if kind == "box":
        if len(words) not in (5, 6):
            raise OutlineError(f"{where}: box takes two corners, a radius and an optional top radius")
        radius = int(words[4])
        return {"hole": hole, "kind": "box", "low": parse_point(words[2], where),
                "high": parse_point(words[3], where), "radius": radius,
                "top_radius": int(words[5]) if len(words) == 6 else radius}
    if kind == "text":
        options, rest = parse_options(words[2:], where, {"size", "at"})
        if len(rest) != 1:
            raise OutlineError(f"{where}: text takes one word")
        return {"hole": hole, "kind": "text", "text": rest[0],
                "size": int(options.get("size", DEFAULT_LABEL_SIZE)),
                "at": parse_point(options["at"], where) if "at" in options else None}
    points = [parse_point(p, where) for p in words[1:]]
    if len(points) < 3:
        raise OutlineError(f"{where}: a polygon needs three points")
    return {"hole": hole, "kind": "polygon", "points": points}


def new_glyph(name, code, advance):
    return {"name": name, "code": code, "advance": advance, "shapes": []}


def key_glyph(label, code, size):
    """A key cap with its label, as wide as the label needs."""
    glyph = new_glyph(f"key_{label}", code, "auto")
    glyph["shapes"].append({"kind": "cap"})
    glyph["shapes"].append({"hole": False, "kind": "text", "text": label, "size": size, "at": None})
    return glyph


def parse(path):
    font = {"name": None, "units": 1000, "ascent": 800, "descent": 200, "glyphs": []}
    glyph = None
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            where = f"{path}:{number}"
            if words[0] == "font":
                font["name"] = words[1]
            elif words[0] == "metrics":
                for word in words[1:]:
                    key, value = word.split("=")
                    font[key] = int(value)
            elif words[0] == "glyph":
                if glyph is not None:
                    raise OutlineError(f"{where}: glyph inside glyph")
                options, rest = parse_options(words[2:], where, {"advance"})
                if len(rest) > 1:
                    raise OutlineError(f"{where}: unknown glyph field {rest[1]}")
                advance = options.get("advance", "0")
                glyph = new_glyph(words[1], parse_code(rest[0], where) if rest else None,
                                  advance if advance == "auto" else int(advance))
            elif words[0] == "keys":
                # keys U+XXXX [size=N] LABEL...: caps for consecutive code points.
                if glyph is not None:
                    raise OutlineError(f"{where}: keys inside a glyph")
                options, rest = parse_options(words[1:], where, {"size"})
                if len(rest) < 2:
                    raise OutlineError(f"{where}: keys takes a code point and labels")
                code = parse_code(rest[0], where)
                size = int(options.get("size", DEFAULT_LABEL_SIZE))
                for offset, label in enumerate(rest[1:]):
                    font["glyphs"].append(key_glyph(label, code + offset, size))
            elif words[0] == "cap":
                if glyph is None:
                    raise OutlineError(f"{where}: cap outside a glyph")
                glyph["shapes"].append({"kind": "cap"})
            elif words[0] in ("fill", "hole"):
                if glyph is None:
                    raise OutlineError(f"{where}: shape outside a glyph")
                glyph["shapes"].append(parse_shape(words, where))
            elif words[0] == "end":
                if glyph is None:
                    raise OutlineError(f"{where}: end outside a glyph")
                font["glyphs"].append(glyph)
                glyph = None
            else:
                raise OutlineError(f"{where}: unknown line")
    if glyph is not None:
        raise OutlineError(f"{path}: glyph {glyph['name']} has no end")
    if font["name"] is None:
        raise OutlineError(f"{path}: no font name")
    if not font["glyphs"] or font["glyphs"][0]["name"] != ".notdef":
        raise OutlineError(f"{path}: the first glyph must be .notdef")
    names = set()
    codes = set()
    for g in font["glyphs"]:
        if g["name"] in names:
            raise OutlineError(f"{path}: glyph {g['name']} twice")
        if g["code"] is not None and g["code"] in codes:
            raise OutlineError(f"{path}: U+{g['code']:04X} twice")
        names.add(g["name"])
        codes.add(g["code"])
    return font


class LabelFont:
    """Words set in the label font, scaled so that a capital is `size` units high."""

    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.cap_height = self.font["OS/2"].sCapHeight or self.font["head"].unitsPerEm * 0.7

    def _layout(self, text, size):
        """The scale, each glyph with its pen position, and the ink's left and right
        (unscaled)."""
        scale = size / self.cap_height
        x = 0
        placed = []
        bounds = BoundsPen(self.glyphs)
        for char in text:
            name = self.cmap.get(ord(char))
            if name is None:
                raise OutlineError(f"the label font has no {char!r}")
            placed.append((name, x))
            self.glyphs[name].draw(TransformPen(bounds, (1, 0, 0, 1, x, 0)))
            x += self.glyphs[name].width
        if bounds.bounds is None:
            raise OutlineError(f"label {text!r} draws nothing")
        return scale, placed, bounds.bounds[0], bounds.bounds[2]

    def draw(self, pen, text, size, centre):
        """Draws the text with its ink centred on centre[0] and its capitals on
        centre[1]."""
        scale, placed, ink_left, ink_right = self._layout(text, size)
        dx = centre[0] - (ink_left + ink_right) / 2 * scale
        dy = centre[1] - size / 2
        for name, x in placed:
            self.glyphs[name].draw(TransformPen(pen, (scale, 0, 0, scale, dx + x * scale, dy)))

    def width(self, text, size):
        scale, _, ink_left, ink_right = self._layout(text, size)
        return (ink_right - ink_left) * scale


# Contours are lists of (x, y, on_curve); quadratic curves between on-curve points.

def signed_area(points):
    on = [(x, y) for x, y, on_curve in points if on_curve]
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(on, on[1:] + on[:1])) / 2


def circle(cx, cy, r):
    # Eight quadratic arcs: the control points lie on the tangents' crossings.
    step = math.pi / 4
    control = r / math.cos(step / 2)
    points = []
    for i in range(8):
        a = i * step
        points.append((cx + r * math.cos(a), cy + r * math.sin(a), True))
        points.append((cx + control * math.cos(a + step / 2), cy + control * math.sin(a + step / 2), False))
    return points


def box(x0, y0, x1, y1, radius, top_radius):
    """A box with rounded corners (the corner itself is the curve's control point)."""
    points = []
    for (cx, cy), r, (dx0, dy0), (dx1, dy1) in (
            ((x1, y0), radius, (-1, 0), (0, 1)),
            ((x1, y1), top_radius, (0, -1), (-1, 0)),
            ((x0, y1), top_radius, (1, 0), (0, -1)),
            ((x0, y0), radius, (0, 1), (1, 0))):
        if r == 0:
            points.append((cx, cy, True))
        else:
            points += [(cx + dx0 * r, cy + dy0 * r, True), (cx, cy, False), (cx + dx1 * r, cy + dy1 * r, True)]
    return points


def draw_contour(pen, points, hole):
    # TrueType fills clockwise contours (negative area with y up); holes run the other
    # way. The fill rule is non-zero, so a fill inside a hole shows again.
    points = [(round(x), round(y), on) for x, y, on in points]
    if (signed_area(points) < 0) == hole:
        points = list(reversed(points))
    start = next(i for i, p in enumerate(points) if p[2])
    points = points[start:] + points[:start]
    pen.moveTo(points[0][:2])
    pending = []
    for x, y, on in points[1:]:
        if on:
            if pending:
                pen.qCurveTo(*pending, (x, y))
                pending = []
            else:
                pen.lineTo((x, y))
        else:
            pending.append((x, y))
    if pending:
        pen.qCurveTo(*pending, points[0][:2])
    pen.closePath()


def cap_contours(advance):
    left, right = CAP_SIDE, advance - CAP_SIDE
    outer = box(left, CAP_BOTTOM, right, CAP_TOP, CAP_RADIUS, CAP_RADIUS)
    inner = box(left + CAP_RIM, CAP_BOTTOM + CAP_RIM, right - CAP_RIM, CAP_TOP - CAP_RIM, CAP_RADIUS - CAP_RIM // 2,
                CAP_RADIUS - CAP_RIM // 2)
    return [(outer, False), (inner, True)]


def glyph_advance(g, labels):
    if g["advance"] != "auto":
        return g["advance"]
    widest = max((labels.width(s["text"], s["size"]) for s in g["shapes"] if s["kind"] == "text"), default=0)
    return max(MIN_ADVANCE, 10 * math.ceil((widest + 2 * CAP_LABEL_MARGIN) / 10))


def draw_glyph(g, advance, labels):
    pen = TTGlyphPen(None)
    for shape in g["shapes"]:
        kind = shape["kind"]
        if kind == "cap":
            for points, hole in cap_contours(advance):
                draw_contour(pen, points, hole)
        elif kind == "polygon":
            draw_contour(pen, [(x, y, True) for x, y in shape["points"]], shape["hole"])
        elif kind == "circle":
            draw_contour(pen, circle(*shape["centre"], shape["radius"]), shape["hole"])
        elif kind == "box":
            draw_contour(pen, box(*shape["low"], *shape["high"], shape["radius"], shape["top_radius"]), shape["hole"])
        elif kind == "text":
            at = shape["at"] or (advance / 2, CAP_CENTRE_Y)
            # The label font's contours are filled ones already: reversed, they cut.
            target = ReverseContourPen(pen) if shape["hole"] else pen
            labels.draw(target, shape["text"], shape["size"], at)
    return pen.glyph()


def build(font, labels, output):
    order = [g["name"] for g in font["glyphs"]]
    cmap = {g["code"]: g["name"] for g in font["glyphs"] if g["code"] is not None}
    outlines = {}
    advances = {}
    for g in font["glyphs"]:
        advances[g["name"]] = glyph_advance(g, labels)
        outlines[g["name"]] = draw_glyph(g, advances[g["name"]], labels)

    builder = FontBuilder(font["units"], isTTF=True)
    builder.font.recalcTimestamp = False
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(outlines)
    glyf = builder.font["glyf"]
    metrics = {}
    for name in order:
        outline = glyf[name]
        outline.recalcBounds(glyf)
        # A glyph that left its line or its advance would grow a binding's button or
        # run into its neighbour.
        if outline.numberOfContours and not (0 <= outline.xMin and outline.xMax <= advances[name] and
                                             -font["descent"] <= outline.yMin and outline.yMax <= font["ascent"]):
            raise OutlineError(f"glyph {name} runs outside its advance or its line")
        metrics[name] = (advances[name], outline.xMin if outline.numberOfContours else 0)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=font["ascent"], descent=-font["descent"])
    builder.setupNameTable({"familyName": font["name"], "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=font["ascent"], sTypoDescender=-font["descent"], sTypoLineGap=0,
                     usWinAscent=font["ascent"], usWinDescent=font["descent"], usWeightClass=400)
    builder.setupPost()
    builder.updateHead(created=FIXED_TIMESTAMP, modified=FIXED_TIMESTAMP)
    builder.save(output)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    # fontTools warns of the label font's own timestamps; only errors matter here.
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    try:
        build(parse(argv[1]), LabelFont(argv[2]), argv[3])
    except (OutlineError, ValueError, OSError) as error:
        print(f"build_promptfont: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
