"""Reads whole FITS files with the oiexchange package into numpy arrays,
as astropy_columns.py does with astropy: the Python 3 package measured
against astropy and against the file model it stands on.

    oiexchange_columns.py --path DIR --serve
    oiexchange_columns.py --path DIR --memory FILE...

DIR is the folder holding the package (<build>/python3-pkg).  For each
file it reads the file and takes every column of every table as a numpy
array (views of the file's memory, native-endian and contiguous as they
are; variable-length cells copied out), and every image made native as
astropy_columns.py makes it; nothing is kept.  --serve answers the
benchmark's requests for timed passes (see passes.py), each after a pass
of the C model's own read in this process (oi_file_read and oi_file_free
through ctypes), whose time it gives too.

--memory reads the files one after the other in this fresh process,
reading every byte of every column, and prints "BASE PEAK BYTES": the
peak resident size after the imports and at the end (kB), and the largest
file's bytes of column and image data.
"""
import argparse
import ctypes
import resource
import sys
import warnings

from passes import native, serve


def arrays(f, oiexchange):
    """Every column and image of f as arrays (variable-length cells one by
    one)."""
    out = []
    for hdu in f.hdus:
        if isinstance(hdu, oiexchange.Table):
            for column in hdu.arrays():
                if type(column) is list:
                    out.extend(column)
                else:
                    out.append(column)
        else:
            data = hdu.data
            if data is not None:
                out.append(native(data))
    return out


def nbytes(a):
    return len(a) if type(a) is bytes else a.nbytes


def reader(oiexchange):
    """The package's read of a file, every array made and its bytes counted
    as it comes, as astropy_columns.py counts astropy's."""
    table = oiexchange.Table

    def read_file(path):
        made = 0
        for hdu in oiexchange.read(path).hdus:
            if type(hdu) is table:
                for column in hdu.arrays():
                    if type(column) is list:     # variable-length cells
                        made += sum(map(nbytes, column))
                    else:
                        made += column.nbytes
            else:
                data = hdu.data
                if data is not None:
                    made += native(data).nbytes
        return made
    return read_file


def model_reader(oiexchange):
    """The C model's own read of a file (oi_file_read, oi_file_free),
    called through ctypes in this process: the reference the package's
    read is measured against under the same conditions (the same
    allocator, the same history of the process's memory)."""
    lib = ctypes.CDLL(oiexchange._core.__file__)
    lib.oi_file_read.restype = ctypes.c_void_p
    lib.oi_file_read.argtypes = [ctypes.c_char_p, ctypes.c_uint,
                                 ctypes.POINTER(ctypes.c_int)]
    lib.oi_file_free.argtypes = [ctypes.c_void_p]

    def read_file(path):
        status = ctypes.c_int(0)
        f = lib.oi_file_read(path.encode(), 0, ctypes.byref(status))
        lib.oi_file_free(f)
        if status.value:
            raise OSError("oi_file_read: status %d on %s" % (status.value, path))
        return 0
    return read_file


def max_rss_kb():
    """The peak resident size of this process, in kB: VmHWM, which starts
    afresh with the program (ru_maxrss would start from the high-water mark
    of the process that spawned it)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def memory(oiexchange, paths):
    base = max_rss_kb()
    largest = 0
    for path in paths:
        f = oiexchange.read(path)
        held = arrays(f, oiexchange)
        for a in held:
            if getattr(a, "size", 0):
                a.reshape(-1).view("u1").max()   # every byte read
        largest = max(largest, sum(getattr(a, "nbytes", 0) for a in held))
        del f, held
    print("%d %d %d" % (base, max_rss_kb(), largest))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--path", required=True, help="folder of the package")
    parser.add_argument("--serve", action="store_true")
    parser.add_argument("--memory", nargs="+", metavar="FILE")
    args = parser.parse_args()
    sys.path.insert(0, args.path)
    import oiexchange
    # The notes of tolerated departures are not the benchmark's business.
    warnings.simplefilter("ignore", oiexchange.Warning)
    if args.memory:
        memory(oiexchange, args.memory)
    elif args.serve:
        serve(reader(oiexchange), model_reader(oiexchange))
    else:
        parser.error("--serve or --memory")
    return 0


if __name__ == "__main__":
    sys.exit(main())
