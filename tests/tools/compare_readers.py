#!/usr/bin/env python3
"""Our export against the mdb-reader package on tables chosen for the types
mdbtools prints poorly: decimals, GUIDs, currency, OLE and binary, dates,
singles, long memo chains, Cyrillic text.

usage: compare_readers.py MDBTOOL SHARED_DIR
Exit 77 (skipped) when the fixtures or the installed package are absent."""
import os, shutil, sys
from csvcompare import compare_with_mdb_reader, READERS

CASES = [
    # fixture, table, password
    ("jet4/TestData.mdb", "DataTypeTest", None),
    ("jet4/TestData.mdb", "LinqDataTypes", None),
    ("jet4/TestData.mdb", "TestMerge1", None),
    ("jet4/fixedNumericTestV2000.mdb", "test", None),
    ("jet4/testV2000.mdb", "Table1", None),
    ("jet3/testV1997.mdb", "Table1", None),
    ("jet3/nwind.mdb", "Employees", None),
    ("jet3/sample.mdb", "Inventory", None),
    ("jet4/test2V2000.mdb", "MSP_PROJECTS", None),
    ("jet4/testAccess2_2000.mdb", "Table1", None),
    ("jet4/DateTestDatabase.mdb", "DateTest", None),
    ("jet4/materials.mdb", "Profils", None),
    ("jet4/overflowTestV2000.mdb", "Table1", None),
    ("jet4/delColTestV2000.mdb", "Table1", None),
    ("jet4/V2000_with-password.mdb", "Table1", "password"),
    ("timetable/timetable-small.mdb", "ИВТ-21", None),
]


def main(argv):
    tool, shared = argv[:2]
    if not os.path.isdir(os.path.join(shared, "fixtures")):
        print(f"SKIP: no fixtures under {shared}")
        return 77
    if not os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")):
        print("SKIP: mdb-reader is not installed (scripts/setup runs npm ci in tests/readers)")
        return 77
    if not shutil.which("node"):
        print("SKIP: node is not installed")
        return 77
    failed = 0
    for fixture, table, password in CASES:
        mdb = os.path.join(shared, "fixtures", fixture)
        os.environ.pop("MDBTOOL_PASSWORD", None)
        if password:
            os.environ["MDBTOOL_PASSWORD"] = password  # for our tool; never on its command line
        problem = compare_with_mdb_reader(tool, mdb, table, [], password)
        print(f"{fixture} {table}: {'ok' if not problem else 'FAIL ' + problem}")
        failed += bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
