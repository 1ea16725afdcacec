// The peer for export_speed.sh: every row of one table read by the mdb-reader
// package (tests/readers) and written to standard output as CSV-like lines,
// so that its time stands beside mdbtool export's and mdb-export's.
// usage: node mdb_reader_export.mjs FILE TABLE
import { readFileSync, writeSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

// The package as scripts/setup installs it for the tests.
const readers = createRequire(new URL("../tests/readers/", import.meta.url));
const { default: MDBReader } = await import(pathToFileURL(readers.resolve("mdb-reader")));

const [file, tableName] = process.argv.slice(2);
const table = new MDBReader(readFileSync(file)).getTable(tableName);
const names = table.getColumnNames();

const pad = (n, w = 2) => String(n).padStart(w, "0");
function cell(v) {
  if (v === null || v === undefined) return "";
  if (typeof v === "boolean") return v ? "1" : "0";
  if (v instanceof Date)
    return `${pad(v.getUTCFullYear(), 4)}-${pad(v.getUTCMonth() + 1)}-${pad(v.getUTCDate())} ` +
      `${pad(v.getUTCHours())}:${pad(v.getUTCMinutes())}:${pad(v.getUTCSeconds())}`;
  if (v instanceof Uint8Array) return Buffer.from(v).toString("hex").toUpperCase();
  const s = String(v);
  return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

let lines = [names.join(",")];
for (const row of table.getData()) {
  lines.push(names.map((n) => cell(row[n])).join(","));
  if (lines.length === 10000) {
    writeSync(1, lines.join("\n") + "\n");
    lines = [];
  }
}
if (lines.length) writeSync(1, lines.join("\n") + "\n");
