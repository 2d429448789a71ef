"""The toy's look, read from the C++ header that defines it (toy/toy.hpp).

    from harness.toy_header import toy
    TOY = toy()
    TOY.title, TOY.body, TOY.drawing_area, TOY.pen_start
"""
import functools
import os
import re
import types

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOY_HEADER = os.path.join(SOURCE_DIR, "toy", "toy.hpp")

_DEFINITION = re.compile(
    r"^\s*inline\s+constexpr\s+(?:[\w:]+\s+)?k(\w+)\s*(?:=\s*(.+?)|\{([^}]*)\})\s*;", re.M)


def _number(text):
    text = text.strip()
    return float(text) if "." in text else int(text, 0)


def _snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


@functools.lru_cache(maxsize=None)
def toy(header=TOY_HEADER):
    """The toy's title, colours and geometry, from toy/toy.hpp.

    Every `inline constexpr T kSomeName ...;` becomes an attribute some_name:
    a string for a quoted text, an int for a number, a tuple of numbers for
    a braced list (colours (r, g, b), boxes (x0, y0, x1, y1) with both ends
    included, points (x, y), knobs (cx, cy, rx, ry) with fractions).
    """
    with open(header) as f:
        text = f.read()
    values = {}
    for m in _DEFINITION.finditer(text):
        name, assigned, braced = _snake(m.group(1)), m.group(2), m.group(3)
        if braced is not None:
            values[name] = tuple(_number(v) for v in braced.split(","))
        elif assigned.startswith('"'):
            values[name] = assigned.strip('"')
        else:
            values[name] = int(assigned, 0)
    for needed in ("title", "width", "height", "body", "backdrop", "drawing_area", "pen_start"):
        if needed not in values:
            raise RuntimeError(f"{header} defines no k{needed.title().replace('_', '')}")
    return types.SimpleNamespace(**values)
