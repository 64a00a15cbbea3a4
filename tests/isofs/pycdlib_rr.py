"""Lists the Rock Ridge tree of an image with pycdlib: the Rock Ridge version,
then one line per entry: path, a tab, mode in octal, the link target, the times."""
import calendar
import sys

import pycdlib

iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
print(f"version\t{iso.rock_ridge}")
for path, dirs, files in iso.walk(rr_path="/"):
    base = path.rstrip("/")
    for name in dirs + files:
        full = f"{base}/{name}"
        rec = iso.get_record(rr_path=full)
        rr = rec.rock_ridge
        line = f"{full}\t{rr.get_file_mode():o}"
        if rr.is_symlink():
            line += " -> " + rr.symlink_path().decode()
        tf = rr.dr_entries.tf_record or rr.ce_entries.tf_record
        # The stamp of flag bit 1 (modification); pycdlib names the fields
        # in another order than the flags.
        t = getattr(tf, tf.FIELDNAMES[1]) if tf is not None else None
        if t is not None:
            secs = calendar.timegm((t.years_since_1900 + 1900, t.month, t.day_of_month, t.hour, t.minute, t.second))
            line += f" mtime={secs}"
        print(line)
iso.close()
