"""Prints, for every Rock Ridge path given after the image, the path, a tab and
the file's content as pycdlib reads it (following CL to relocated folders)."""
import io
import sys

import pycdlib

iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
for path in sys.argv[2:]:
    out = io.BytesIO()
    iso.get_file_from_iso_fp(out, rr_path=path)
    print(f"{path}\t{out.getvalue().decode()!r}")
iso.close()
