#!/usr/bin/env python3
"""Renders the main program's pictures from the Fluent system icons (npm package
@fluentui/svg-icons, MIT licence) and writes them as a C++ source of pixel tables.

usage: make-icon-art.py PACKAGE.tgz|- LICENCE OUTPUT.cpp RENDER_FOLDER
       make-icon-art.py --product-icon PACKAGE.tgz|- OUTPUT.ico

The second form writes the product icon of the three programs (their icon resource, which their
windows, the tray icon and the shell show): the set's broom in white on a blue rounded square, at
every size the shell asks for, in one .ico. Without the package or rsvg-convert the icon is drawn
here: the same square with a white ring, so the programs never go without an icon.

Every picture of the table below is rendered with rsvg-convert at each size its place on screen
needs: the regular outline in the picture's colour over the filled shape in a light tint of it
("duo"), or the filled shape alone in white ("white", for the caption band). The rendered PNGs
and the licence are kept in RENDER_FOLDER. Without the package or rsvg-convert the source holds an
empty table and the program draws its own pictures.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import zlib

BLUE, GREEN, ORANGE, PURPLE = "#1E6FD9", "#2E9E5B", "#E47100", "#8E44AD"
TEAL, RED, STEEL, BROWN = "#16A085", "#C0392B", "#2C81BA", "#D35400"

TOOL_SIZES = (16, 20, 22, 24, 32, 48)

# The one table of pictures: (name the program asks for, Fluent icon, colour, style, sizes).
PICTURES = [
    # The tools, in the order of the tools page; the section tabs and page strips show them too.
    ("tool.privacy_eraser", "shield_lock", PURPLE, "duo", TOOL_SIZES),
    ("tool.big_files", "document_copy", ORANGE, "duo", TOOL_SIZES),
    ("tool.context_menu", "text_bullet_list_square", STEEL, "duo", TOOL_SIZES),
    ("tool.system_info", "desktop", BLUE, "duo", TOOL_SIZES),
    ("tool.process_monitor", "pulse", TEAL, "duo", TOOL_SIZES),
    ("tool.startup", "rocket", RED, "duo", TOOL_SIZES),
    ("tool.disk_defrag", "data_treemap", BLUE, "duo", TOOL_SIZES),
    ("tool.system_slimming", "resize_small", GREEN, "duo", TOOL_SIZES),
    ("tool.registry_cleaner", "database_search", STEEL, "duo", TOOL_SIZES),
    ("tool.common_cleaner", "broom", GREEN, "duo", TOOL_SIZES),
    ("tool.advanced_cleaner", "broom_sparkle", TEAL, "duo", TOOL_SIZES),
    ("tool.tuneup", "top_speed", ORANGE, "duo", TOOL_SIZES),
    ("tool.registry_defrag", "database_lightning", PURPLE, "duo", TOOL_SIZES),
    ("tool.disk_eraser", "eraser", RED, "duo", TOOL_SIZES),
    ("tool.file_shredder", "document_dismiss", BROWN, "duo", TOOL_SIZES),
    ("tool.password_generator", "password", BLUE, "duo", TOOL_SIZES),
    # The caption buttons on the caption band.
    ("caption.support", "question_circle", "#FFFFFF", "white", (16,)),
    ("caption.backup", "archive", "#FFFFFF", "white", (16,)),
    ("caption.restore", "history", "#FFFFFF", "white", (16,)),
    # The checkup areas, by area id: junk, traces, registry, tune-up, security, privacy.
    ("area.junk", "delete", GREEN, "duo", (32,)),
    ("area.traces", "history", STEEL, "duo", (32,)),
    ("area.registry", "database_search", BLUE, "duo", (32,)),
    ("area.tuneup", "top_speed", ORANGE, "duo", (32,)),
    ("area.security", "shield_checkmark", PURPLE, "duo", (32,)),
    ("area.privacy", "eye_off", RED, "duo", (32,)),
    # The registry categories, in the scanner's order.
    ("registry.activex", "puzzle_piece", BLUE, "duo", (16,)),
    ("registry.software", "apps", STEEL, "duo", (16,)),
    ("registry.app_paths", "folder_link", ORANGE, "duo", (16,)),
    ("registry.file_types", "document_question_mark", STEEL, "duo", (16,)),
    ("registry.help_files", "book_question_mark", GREEN, "duo", (16,)),
    ("registry.firewall", "shield", RED, "duo", (16,)),
    ("registry.fonts", "text_font", PURPLE, "duo", (16,)),
    ("registry.shared_dll", "document_link", TEAL, "duo", (16,)),
    ("registry.mru", "history", STEEL, "duo", (16,)),
    ("registry.uninstall", "box_dismiss", BROWN, "duo", (16,)),
    ("registry.start_menu", "navigation", BLUE, "duo", (16,)),
    ("registry.startup", "rocket", RED, "duo", (16,)),
    ("registry.sound", "speaker_2", TEAL, "duo", (16,)),
    ("registry.url_history", "globe_clock", BLUE, "duo", (16,)),
    ("registry.ifeo", "bug", RED, "duo", (16,)),
    ("registry.empty_key", "key", ORANGE, "duo", (16,)),
    ("registry.applications", "app_generic", STEEL, "duo", (16,)),
    ("registry.services", "settings_cog_multiple", PURPLE, "duo", (16,)),
    ("registry.mui_cache", "translate", GREEN, "duo", (16,)),
    ("registry.context_menu", "text_bullet_list_square", STEEL, "duo", (16,)),
    # The privacy eraser's categories.
    ("privacy.pictures", "image", BLUE, "duo", (24,)),
    ("privacy.videos", "video_clip", RED, "duo", (24,)),
    ("privacy.files", "document_text", ORANGE, "duo", (24,)),
    ("privacy.web_sites", "globe", GREEN, "duo", (24,)),
    # The cleaning rule groups, by their Image number.
    ("junk.windows", "window_brush", BLUE, "duo", (20,)),
    ("junk.browser", "globe", GREEN, "duo", (20,)),
    ("junk.windows_traces", "history", STEEL, "duo", (20,)),
    ("junk.browser_traces", "globe_clock", ORANGE, "duo", (20,)),
    ("junk.components", "apps_add_in", PURPLE, "duo", (20,)),
    ("junk.cookies", "cookies", BROWN, "duo", (20,)),
    ("junk.applications", "app_generic", TEAL, "duo", (20,)),
    ("junk.other", "folder", STEEL, "duo", (20,)),
    # The system slimming items, by their Img number.
    ("slim.patches", "archive", STEEL, "duo", (32,)),
    ("slim.downloads", "arrow_download", BLUE, "duo", (32,)),
    ("slim.installer_cache", "box", BROWN, "duo", (32,)),
    ("slim.ime", "keyboard", PURPLE, "duo", (32,)),
    ("slim.pinyin", "translate", RED, "duo", (32,)),
    ("slim.help", "book_question_mark", GREEN, "duo", (32,)),
    ("slim.pictures", "image", BLUE, "duo", (32,)),
    ("slim.music", "music_note_2", ORANGE, "duo", (32,)),
    ("slim.videos", "video_clip", RED, "duo", (32,)),
    ("slim.wallpaper", "image_multiple", TEAL, "duo", (32,)),
    ("slim.installer_packages", "box_multiple", BROWN, "duo", (32,)),
    # The tune-up categories, by their icon number.
    ("tune.boot", "rocket", RED, "duo", (22,)),
    ("tune.stability", "shield_checkmark", GREEN, "duo", (22,)),
    ("tune.system", "top_speed", ORANGE, "duo", (22,)),
    ("tune.network", "globe", BLUE, "duo", (22,)),
    ("tune.ssd", "hard_drive", PURPLE, "duo", (22,)),
    # The hardware categories: processor, memory, overview, graphics, disks, mainboard, sound, network.
    ("hardware.processor", "developer_board", BLUE, "duo", (32,)),
    ("hardware.memory", "ram", GREEN, "duo", (32,)),
    ("hardware.overview", "desktop", STEEL, "duo", (32,)),
    ("hardware.graphics", "video", PURPLE, "duo", (32,)),
    ("hardware.disks", "hard_drive", ORANGE, "duo", (32,)),
    ("hardware.mainboard", "board", TEAL, "duo", (32,)),
    ("hardware.sound", "speaker_2", RED, "duo", (32,)),
    ("hardware.network", "network_adapter", BROWN, "duo", (32,)),
    # The monitor section's two tabs.
    ("monitor.processes", "pulse", TEAL, "duo", (26,)),
    ("monitor.hardware", "desktop", STEEL, "duo", (26,)),
    # The checkup history's state: no fix recorded, the last fix long ago, a recent one.
    ("history.no_fix", "shield_question", BLUE, "duo", (100,)),
    ("history.fix_old", "shield_error", RED, "duo", (100,)),
    ("history.fix_recent", "shield_checkmark", GREEN, "duo", (100,)),
]


def tint(colour, share):
    """colour mixed with white: share of the colour, the rest white."""
    rgb = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(c * share + 255 * (1 - share)):02X}" for c in rgb)


def design_size(files, icon, size):
    """The design size of icon closest to size (the larger one on a tie) that has both variants."""
    sizes = set()
    for name in files:
        m = re.fullmatch(re.escape(icon) + r"_(\d+)_regular\.svg", name)
        if m and f"{icon}_{m.group(1)}_filled.svg" in files:
            sizes.add(int(m.group(1)))
    if not sizes:
        raise SystemExit(f"make-icon-art: the icon set has no {icon}")
    return min(sizes, key=lambda s: (abs(s - size), -s))


def inner(svg):
    """The drawing of an icon file without its svg element, and its view box."""
    box = re.search(r'viewBox="([^"]+)"', svg).group(1)
    body = re.sub(r"^.*?<svg[^>]*>", "", svg, flags=re.S)
    return re.sub(r"</svg>\s*$", "", body), box


def compose(files, icon, colour, style, size):
    ds = design_size(files, icon, size)
    regular, box = inner(files[f"{icon}_{ds}_regular.svg"])
    filled, _ = inner(files[f"{icon}_{ds}_filled.svg"])
    if style == "duo":
        layers = f'<g fill="{tint(colour, 0.22)}">{filled}</g><g fill="{colour}">{regular}</g>'
    else:
        # A glyph on the caption band: the filled shape, whose strokes stay solid at 16 pixels.
        layers = f'<g fill="{colour}">{filled}</g>'
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="{box}">'
            f"{layers}</svg>")


def decode_png(data):
    """Width, height and rows of straight RGBA bytes of an 8-bit RGBA, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = header
    if depth != 8 or ctype != 6 or interlace:
        raise SystemExit("make-icon-art: rsvg-convert wrote a PNG of another kind")
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def write_source(out, pictures):
    lines = ['// Made by scripts/make-icon-art.py from the Fluent system icons; do not edit.',
             '#include "app/IconSetData.h"', "", "namespace IconSetData {", "namespace {"]
    for i, (_, size, pixels) in enumerate(pictures):
        words = ",".join(f"0x{p:08X}" for p in pixels)
        lines.append(f"const std::uint32_t kPixels{i}[{size * size}] = {{{words}}};")
    lines += ["}  // namespace", ""]
    if pictures:
        lines.append("const TPicture kPictures[] = {")
        lines += [f'    {{"{name}", {size}, kPixels{i}}},' for i, (name, size, _) in enumerate(pictures)]
        lines.append("};")
    else:
        lines.append("const TPicture kPictures[1] = {{nullptr, 0, nullptr}};")
    lines += [f"const int kPictureCount = {len(pictures)};", "", "}  // namespace IconSetData", ""]
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out)


# The product icon: its sizes (the 256 one stored as PNG, the others as 32-bit bitmaps with alpha),
# the glyph of the set and the square's colour.
PRODUCT_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PRODUCT_GLYPH = "broom"
PRODUCT_BLUE = (0x1E, 0x6F, 0xD9)


def product_svg(files, size):
    """The product icon at one size: the glyph's filled shape in white on the blue rounded square."""
    glyph = size * 0.68
    ds = design_size(files, PRODUCT_GLYPH, glyph)
    filled, box = inner(files[f"{PRODUCT_GLYPH}_{ds}_filled.svg"])
    at = (size - glyph) / 2
    blue = "#%02X%02X%02X" % PRODUCT_BLUE
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">'
            f'<rect width="{size}" height="{size}" rx="{size * 0.2:.2f}" fill="{blue}"/>'
            f'<svg x="{at:.2f}" y="{at:.2f}" width="{glyph:.2f}" height="{glyph:.2f}" viewBox="{box}">'
            f'<g fill="#FFFFFF">{filled}</g></svg></svg>')


def drawn_product(size):
    """Rows of straight RGBA bytes of the icon drawn without the set: the blue rounded square with a
    white ring, each pixel covered by a 4 x 4 grid of samples."""
    radius, ring_out, ring_in = size * 0.2, size * 0.33, size * 0.2
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            square = ring = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    # Inside the rounded square: the distance to the inner rectangle is within the radius.
                    dx = max(radius - px, 0, px - (size - radius))
                    dy = max(radius - py, 0, py - (size - radius))
                    if dx * dx + dy * dy <= radius * radius:
                        square += 1
                        d = ((px - size / 2) ** 2 + (py - size / 2) ** 2) ** 0.5
                        if ring_in <= d <= ring_out:
                            ring += 1
            a = square * 255 // 16
            if square:
                w = ring / square
                rgb = [round(c * (1 - w) + 255 * w) for c in PRODUCT_BLUE]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [a])
        rows.append(bytes(row))
    return rows


def encode_png(size, rows):
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_bitmap(size, rows):
    """An icon image as a 32-bit bitmap: header (twice the height, for the mask), the colour rows
    bottom-up in blue-green-red-alpha order, then an empty AND mask (the alpha decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(b for x in range(0, size * 4, 4) for b in (r[x + 2], r[x + 1], r[x], r[x + 3]))
                      for r in reversed(rows))
    mask = bytes(((size + 31) // 32 * 4) * size)
    return header + colour + mask


def write_product_icon(package, out):
    rsvg = shutil.which("rsvg-convert")
    files = {}
    if package != "-" and os.path.isfile(package) and rsvg:
        with tarfile.open(package) as tar:
            for member in tar.getmembers():
                name = os.path.basename(member.name)
                if member.isfile() and name.startswith(PRODUCT_GLYPH + "_") and name.endswith(".svg"):
                    files[name] = tar.extractfile(member).read().decode("utf-8")
    else:
        print("make-icon-art: the icon set or rsvg-convert is missing; the product icon is drawn", file=sys.stderr)
    images = []
    for size in PRODUCT_SIZES:
        if files:
            png = subprocess.run([rsvg, "-w", str(size), "-h", str(size)], input=product_svg(files, size).encode("utf-8"),
                                 capture_output=True, check=True).stdout
            _, _, rows = decode_png(png)
        else:
            rows = drawn_product(size)
            png = encode_png(size, rows)
        images.append((size, png if size >= 256 else icon_bitmap(size, rows)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in images:
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    data += b"".join(body for _, body in images)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out + ".tmp", "wb") as f:
        f.write(data)
    os.replace(out + ".tmp", out)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--product-icon":
        write_product_icon(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    package, licence, out, folder = sys.argv[1:]
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    rsvg = shutil.which("rsvg-convert")
    if package == "-" or not os.path.isfile(package) or not rsvg:
        print("make-icon-art: the icon set or rsvg-convert is missing; the program draws its own pictures",
              file=sys.stderr)
        write_source(out, [])
        return
    files = {}
    with tarfile.open(package) as tar:
        for member in tar.getmembers():
            if member.isfile() and member.name.startswith("package/icons/") and member.name.endswith(".svg"):
                files[os.path.basename(member.name)] = tar.extractfile(member).read().decode("utf-8")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(licence, os.path.join(folder, "LICENSE.txt"))
    pictures = []
    for name, icon, colour, style, sizes in PICTURES:
        for size in sizes:
            svg = compose(files, icon, colour, style, size)
            png = subprocess.run([rsvg, "-w", str(size), "-h", str(size)], input=svg.encode("utf-8"),
                                 capture_output=True, check=True).stdout
            with open(os.path.join(folder, f"{name}-{size}.png"), "wb") as f:
                f.write(png)
            width, height, rows = decode_png(png)
            assert width == size and height == size
            pixels = []
            for row in rows:
                for x in range(0, width * 4, 4):
                    r, g, b, a = row[x:x + 4]
                    pixels.append((a << 24) | (r << 16) | (g << 8) | b)
            pictures.append((name, size, pixels))
    write_source(out, pictures)


if __name__ == "__main__":
    main()
