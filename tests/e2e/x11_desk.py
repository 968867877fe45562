"""A test's hands and eyes on a real X server, through ctypes on libX11, libXtst and libXRes
(Python's standard library only): the window tree, window names and places, pixels of the
screen, input through the XTest extension, and the resources each X client holds.

There is no window manager on the test's server; the few things one would do (give a window
the keyboard focus, ask a window to close) are done the way a window manager does them."""
import ctypes
import ctypes.util
import struct
import zlib

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    # Only the leading fields are read; the rest of the structure is Xlib's.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class XResClient(ctypes.Structure):
    _fields_ = [("resource_base", ctypes.c_ulong), ("resource_mask", ctypes.c_ulong)]


class XResType(ctypes.Structure):
    _fields_ = [("resource_type", Atom), ("count", ctypes.c_uint)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))

IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
CLIENT_MESSAGE = 33
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


def _load(name):
    path = ctypes.util.find_library(name)
    if path is None:
        raise OSError(f"lib{name} is not installed")
    return ctypes.CDLL(path)


class Desk:
    """One connection to the display named by DISPLAY (or the argument)."""

    def __init__(self, display_name):
        self.x = _load("X11")
        self.xtst = _load("Xtst")
        self.xres = _load("XRes")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = Window
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window),
                                 ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
        x.XInternAtom.restype = Atom
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
        x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        t = self.xtst
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
        r = self.xres
        r.XResQueryClients.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.POINTER(XResClient))]
        r.XResQueryClientResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                               ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.POINTER(XResType))]
        r.XResQueryClientPixmapBytes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                 ctypes.POINTER(ctypes.c_ulong)]

        # Windows come and go while the test looks at them (Ardour builds and destroys its
        # windows on its own); a request about a window that is gone must not end the test's
        # process, as Xlib's default handler would. The errors are counted instead.
        self.errors = 0

        def on_error(_display, _event):
            self.errors += 1
            return 0

        self._handler = ERROR_HANDLER(on_error)
        x.XSetErrorHandler(self._handler)
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None

    # --- the window tree -------------------------------------------------------------------

    def children(self, window):
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(count)):
            return []
        found = [kids[i] for i in range(count.value)]
        if kids:
            self.x.XFree(kids)
        return found

    def attributes(self, window):
        """(x, y, width, height, viewable) with x, y on the screen; None when it is gone."""
        a = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(a)):
            return None
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), Window()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(sx),
                                     ctypes.byref(sy), ctypes.byref(child))
        return sx.value, sy.value, a.width, a.height, a.map_state == IS_VIEWABLE

    def name(self, window):
        text = ctypes.c_char_p()
        if not self.x.XFetchName(self.display, window, ctypes.byref(text)) or not text.value:
            return None
        value = text.value.decode("utf-8", "replace")
        self.x.XFree(text)
        return value

    def toplevels(self):
        """(window, name) of the viewable windows directly below the root that have a name."""
        found = []
        for window in self.children(self.root):
            place = self.attributes(window)
            if place is None or not place[4]:
                continue
            name = self.name(window)
            if name is not None:
                found.append((window, name))
        return found

    def tree(self, window, depth=0):
        """[(depth, window, x, y, width, height, viewable)] of the window and all below it."""
        place = self.attributes(window)
        if place is None:
            return []
        rows = [(depth, window) + place]
        for child in self.children(window):
            rows += self.tree(child, depth + 1)
        return rows

    # --- pixels ----------------------------------------------------------------------------

    def grab(self, x, y, width, height):
        """The screen's pixels in the rectangle as bytes, 3 per pixel (red, green, blue)."""
        image = self.x.XGetImage(self.display, self.root, x, y, width, height, ALL_PLANES,
                                 Z_PIXMAP)
        if not image:
            raise OSError(f"XGetImage {width}x{height}+{x}+{y} failed")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.red_mask != 0xFF0000 or im.blue_mask != 0xFF:
                raise OSError(f"unexpected screen format: {im.bits_per_pixel} bits, "
                              f"masks {im.red_mask:x} {im.green_mask:x} {im.blue_mask:x}")
            raw = ctypes.string_at(im.data, im.bytes_per_line * height)
            stride = im.bytes_per_line
        finally:
            # XDestroyImage is a macro calling the image's own destroy function; XFree of the
            # data and the structure is what that function does for an image from XGetImage.
            self.x.XFree(image.contents.data)
            self.x.XFree(image)
        # Little-endian 32-bit pixels: blue, green, red, unused.
        out = bytearray(width * height * 3)
        for row in range(height):
            line = raw[row * stride:row * stride + width * 4]
            o = row * width * 3
            out[o:o + width * 3:3] = line[2::4]
            out[o + 1:o + width * 3:3] = line[1::4]
            out[o + 2:o + width * 3:3] = line[0::4]
        return bytes(out)

    # --- input -----------------------------------------------------------------------------

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, CURRENT_TIME)
        self.x.XSync(self.display, 0)

    def button(self, number, down):
        self.xtst.XTestFakeButtonEvent(self.display, number, 1 if down else 0, CURRENT_TIME)
        self.x.XSync(self.display, 0)

    def key(self, name, down):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        if code == 0:
            raise ValueError(f"no key code for {name}")
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, CURRENT_TIME)
        self.x.XSync(self.display, 0)

    def focus(self, window):
        """What a window manager does when a window is clicked: the keyboard goes to it."""
        self.x.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self.x.XSync(self.display, 0)

    def ask_to_close(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = CURRENT_TIME
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.display, 0)

    # --- resources of the clients ----------------------------------------------------------

    def clients(self):
        """[(resource base, resource mask)] of every client of the server."""
        count = ctypes.c_int()
        clients = ctypes.POINTER(XResClient)()
        if not self.xres.XResQueryClients(self.display, ctypes.byref(count),
                                          ctypes.byref(clients)):
            raise OSError("the X server has no X-Resource extension")
        found = [(clients[i].resource_base, clients[i].resource_mask) for i in range(count.value)]
        if clients:
            self.x.XFree(clients)
        return found

    def client_of(self, resource):
        """The resource base of the client that made the resource (a window id, say)."""
        for base, mask in self.clients():
            if resource & ~mask == base:
                return base
        return None

    def client_resources(self):
        """{client resource base: {resource type name: count, "pixmap bytes": n}} for every
        client of the server."""
        bases = [base for base, _ in self.clients()]
        names = {}
        result = {}
        for base in bases:
            n = ctypes.c_int()
            types = ctypes.POINTER(XResType)()
            if not self.xres.XResQueryClientResources(self.display, base, ctypes.byref(n),
                                                      ctypes.byref(types)):
                continue
            held = {}
            for i in range(n.value):
                atom = types[i].resource_type
                if atom not in names:
                    raw = self.x.XGetAtomName(self.display, atom)
                    names[atom] = ctypes.string_at(raw).decode() if raw else str(atom)
                    if raw:
                        self.x.XFree(raw)
                held[names[atom]] = types[i].count
            if types:
                self.x.XFree(types)
            pixmap_bytes = ctypes.c_ulong()
            self.xres.XResQueryClientPixmapBytes(self.display, base, ctypes.byref(pixmap_bytes))
            held["pixmap bytes"] = pixmap_bytes.value
            result[base] = held
        return result


# --- PNG files (8-bit RGB and RGBA, not interlaced: what cairo writes) -------------------------

def write_png(path, width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """(width, height, pixels as 3 bytes per pixel, red, green, blue). Transparent pixels of
    an RGBA file are read as their colour bytes (the pages the test reads are opaque)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    width, height, bits, colour, _, _, interlace = header
    if bits != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA, not interlaced")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    previous = bytearray(stride)
    out = bytearray(width * height * 3)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        elif kind != 0:
            raise ValueError(f"{path}: filter {kind} in row {y}")
        previous = line
        o = y * width * 3
        if bpp == 3:
            out[o:o + stride] = line
        else:
            out[o:o + width * 3:3] = line[0::4]
            out[o + 1:o + width * 3:3] = line[1::4]
            out[o + 2:o + width * 3:3] = line[2::4]
    return width, height, bytes(out)
