#!/usr/bin/env python3
"""Every field of every record of the named tables of folder A against folder B, as dbfread (an
outside reader) reads them: one line per difference, "table record field: A, B" (an empty
amount reads as 0, texts without their trailing blanks), nothing when they agree.

compare_tables.py A B SKIP TABLE...   SKIP: fields left out, comma-separated ("" for none);
TABLE "*": every table of A."""
import os
import sys

import dbfread


def read(path):
    return list(dbfread.DBF(path, encoding='cp866', char_decode_errors='strict'))


def main(a_dir, b_dir, skip, names):
    skip = set(skip.split(',')) - {''}
    if names == ['*']:
        names = sorted(n for n in os.listdir(a_dir) if n.upper().endswith('.DBF'))
    out = []
    for name in names:
        b_path = os.path.join(b_dir, name)
        if not os.path.exists(b_path):
            out.append('%s: missing in %s' % (name, b_dir))
            continue
        a, b = read(os.path.join(a_dir, name)), read(b_path)
        if len(a) != len(b):
            out.append('%s: %d records, then %d' % (name, len(a), len(b)))
        for i, (x, y) in enumerate(zip(a, b), 1):
            for k in x:
                if k in skip:
                    continue
                u, v = x[k], y.get(k)
                if u is None and isinstance(v, (int, float)):
                    u = 0
                if v is None and isinstance(u, (int, float)):
                    v = 0
                if isinstance(u, str):
                    u = u.rstrip()
                if isinstance(v, str):
                    v = v.rstrip()
                if u != v:
                    out.append('%s %d %s: %r, %r' % (name, i, k, u, v))
    if out:
        print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
