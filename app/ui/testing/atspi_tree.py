"""Finding the program and its objects on the accessibility bus, shared by the checks that read the
window over AT-SPI."""
import pyatspi

APP = "Selvane"


def application():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == APP:
            return a
    return None


def find(at, wanted, depth=0):
    """The first object at or under `at` that `wanted` accepts, depth first; objects that vanish
    while they are read are passed over."""
    try:
        if wanted(at):
            return at
        if depth > 40:
            return None
        for c in at:
            if c is not None:
                found = find(c, wanted, depth + 1)
                if found:
                    return found
    except Exception:
        pass
    return None
