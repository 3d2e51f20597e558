"""Another program on the test's X display: the owner of the clipboard holding an image, or a
drag source offering a file.

    clipboard_and_drag.py image PNG          owns CLIPBOARD with the image, as GTK offers one
    clipboard_and_drag.py text TEXT          owns CLIPBOARD with the text
    clipboard_and_drag.py drag URI X Y       a 200 x 200 window "Drag source" at X, Y whose
                                             button-1 drag offers text/uri-list with URI

Runs with the system's Python and its GObject bindings (Debian: python3-gi); prints "ready" once
it holds the clipboard or shows its window, then "asked TARGET" each time another program asks
it for its data.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def say(line: str) -> None:
    print(line, flush=True)


def image(path: str) -> None:
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_image(GdkPixbuf.Pixbuf.new_from_file(path))
    GLib.idle_add(lambda: say("ready"))


def text(words: str) -> None:
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(words, -1)
    GLib.idle_add(lambda: say("ready"))


def drag(uri: str, x: int, y: int) -> None:
    window = Gtk.Window(title="Drag source")
    window.set_default_size(200, 200)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris([uri])
        say("asked text/uri-list")

    box.connect("drag-data-get", data_get)
    window.connect("map-event", lambda *_: say("ready"))
    window.show_all()


def main() -> None:
    if sys.argv[1:2] == ["image"] and len(sys.argv) == 3:
        image(sys.argv[2])
    elif sys.argv[1:2] == ["text"] and len(sys.argv) == 3:
        text(sys.argv[2])
    elif sys.argv[1:2] == ["drag"] and len(sys.argv) == 5:
        drag(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)
    Gtk.main()


if __name__ == "__main__":
    main()
