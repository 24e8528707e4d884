#!/usr/bin/env python3
"""Builds the prompt font (a TrueType file) from the glyph outlines in glyphs.txt.

Usage: build_promptfont.py <glyphs.txt> <output.ttf>
The output is the same for the same input (no timestamps)."""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

# A fixed date (seconds since 1904) keeps the file reproducible.
FIXED_TIMESTAMP = 3786825600


class OutlineError(Exception):
    pass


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
                glyph = {"name": words[1], "code": None, "advance": 0, "contours": []}
                for word in words[2:]:
                    if word.startswith("U+"):
                        glyph["code"] = int(word[2:], 16)
                    elif word.startswith("advance="):
                        glyph["advance"] = int(word.split("=")[1])
                    else:
                        raise OutlineError(f"{where}: unknown glyph field {word}")
            elif words[0] in ("fill", "hole"):
                if glyph is None:
                    raise OutlineError(f"{where}: contour outside a glyph")
                points = [tuple(int(v) for v in p.split(",")) for p in words[1:]]
                if len(points) < 3:
                    raise OutlineError(f"{where}: a contour needs three points")
                glyph["contours"].append((words[0] == "hole", points))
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
    return font


def signed_area(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1])) / 2


def build(font, output):
    order = [g["name"] for g in font["glyphs"]]
    cmap = {g["code"]: g["name"] for g in font["glyphs"] if g["code"] is not None}
    outlines = {}
    metrics = {}
    for g in font["glyphs"]:
        pen = TTGlyphPen(None)
        for hole, points in g["contours"]:
            # TrueType fills clockwise contours (negative area with y up); holes run
            # the other way.
            clockwise = signed_area(points) < 0
            if clockwise == hole:
                points = list(reversed(points))
            pen.moveTo(points[0])
            for p in points[1:]:
                pen.lineTo(p)
            pen.closePath()
        outlines[g["name"]] = pen.glyph()
        xs = [x for _, points in g["contours"] for x, _ in points]
        metrics[g["name"]] = (g["advance"], min(xs) if xs else 0)

    builder = FontBuilder(font["units"], isTTF=True)
    builder.font.recalcTimestamp = False
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(outlines)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=font["ascent"], descent=-font["descent"])
    builder.setupNameTable({"familyName": font["name"], "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=font["ascent"], sTypoDescender=-font["descent"], sTypoLineGap=0,
                     usWinAscent=font["ascent"], usWinDescent=font["descent"], usWeightClass=400)
    builder.setupPost()
    builder.updateHead(created=FIXED_TIMESTAMP, modified=FIXED_TIMESTAMP)
    builder.save(output)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        build(parse(argv[1]), argv[2])
    except (OutlineError, ValueError) as error:
        print(f"build_promptfont: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
