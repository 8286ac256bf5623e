# Writes zem mesh files with Python's struct, independently of the importer:
#   zem_writer.py <folder>
# complete.zem, zeros.zem, v13.zem, badtag.zem, count2e40.zem, face_at_count.zem, second.zem and
# cut_<n>.zem (complete.zem cut after n bytes, for every n below its length).
import os
import struct
import sys

d = sys.argv[1]
def block(data):
    return struct.pack("<Q", len(data)) + data
def floats(*v):
    return struct.pack("<%df" % len(v), *v)
def faces(*v):
    return struct.pack("<%dI" % len(v), *v)
def write(name, data):
    open(os.path.join(d, name), "wb").write(data)

tag = b"zem\0"
complete = tag + block(floats(0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0.25, 1e-7)) + block(floats(0, 0, 1) * 4) + \
    block(floats(0, 0, 1, 0, 0, 1, 1, 1)) + block(faces(0, 1, 2, 1, 3, 2))
write("complete.zem", complete)
write("zeros.zem", tag + block(b"") * 4)
write("v13.zem", tag + block(floats(1, 2, 3) + b"\x07") + block(b"") * 3)
write("badtag.zem", b"zem\x01" + block(b"") * 4)
write("count2e40.zem", tag + struct.pack("<Q", 1 << 40) + b"\0" * 64)
write("face_at_count.zem", tag + block(floats(0, 0, 0, 1, 0, 0, 0, 1, 0)) + block(b"") + block(b"") + block(faces(0, 1, 3)))
write("second.zem", tag + block(floats(5, 5, 5, 6, 6, 6, 7, 7, 7)) + block(b"") + block(b"") + block(faces(2, 1, 0)))
for n in range(len(complete)):
    write("cut_%d.zem" % n, complete[:n])
