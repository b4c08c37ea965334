#!/usr/bin/env python3
"""Every cell of every table of a folder, read with dbfread (an outside reader): one line per
cell, "table record field value", deleted records marked; the last line counts the cells."""
import os
import sys

import dbfread


def main(folder):
    cells = 0
    for name in sorted(os.listdir(folder)):
        if not name.upper().endswith('.DBF'):
            continue
        path = os.path.join(folder, name)
        table = dbfread.DBF(path, raw=True, load=True)
        for kind, records in (('', table.records), ('deleted ', table.deleted)):
            for i, rec in enumerate(records, 1):
                for field, value in rec.items():
                    print(f'{name} {kind}{i} {field} {value.hex()}')
                    cells += 1
    print(f'cells {cells}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
