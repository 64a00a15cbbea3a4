"""Lists an image with pycdlib: both name trees with sizes, and whether each
file's content equals the fixture file it came from (Joliet names map 1:1)."""
import io
import os
import sys

import pycdlib

image, fixture = sys.argv[1], sys.argv[2]
iso = pycdlib.PyCdlib()
iso.open(image)
for tree in ("joliet", "iso"):
    for path, dirs, files in iso.walk(**{tree + "_path": "/"}):
        base = path.rstrip("/")
        for d in dirs:
            print(f"{tree[0].upper()} D {base}/{d}")
        for f in files:
            full = f"{base}/{f}"
            rec = iso.get_record(**{tree + "_path": full})
            line = f"{tree[0].upper()} F {full} {rec.get_data_length()} hidden={int(bool(rec.file_flags & 1))}"
            if tree == "joliet":
                out = io.BytesIO()
                iso.get_file_from_iso_fp(out, joliet_path=full)
                local = os.path.join(fixture, full.lstrip("/").rsplit(";", 1)[0])
                if not os.path.exists(local) and local.endswith("."):
                    local = local[:-1]  # the dot added to a name without one
                with open(local, "rb") as fh:
                    line += " same" if fh.read() == out.getvalue() else " different"
            print(line)
cat = iso.eltorito_boot_catalog if hasattr(iso, "eltorito_boot_catalog") else None
if cat is not None:
    e, v = cat.initial_entry, cat.validation_entry
    print(f"BOOT catalog={cat.extent_location()} indicator={e.boot_indicator} media={e.boot_media_type} "
          f"segment={e.load_segment} system={e.system_type} count={e.sector_count} rba={e.load_rba} "
          f"platform={v.platform_id} id={v.id_string.rstrip(bytes(1)).decode()!r}")
iso.close()
