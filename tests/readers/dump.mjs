// Prints one table of an .mdb file as CSV, read by the mdb-reader package:
// the same conventions as `mdbtool export`, so the two can be compared.
// usage: node dump.mjs [--password P] FILE TABLE
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const args = process.argv.slice(2);
let password;
if (args[0] === "--password") {
  password = args[1];
  args.splice(0, 2);
}
const [file, tableName] = args;
const reader = new MDBReader(readFileSync(file), password === undefined ? {} : { password });
const table = reader.getTable(tableName);
const columns = table.getColumns();

const pad = (n, w = 2) => String(n).padStart(w, "0");
function cell(value, type) {
  if (value === null || value === undefined) return "";
  if (typeof value === "boolean") return value ? "1" : "0";
  if (value instanceof Date) {
    const d = value;
    return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
      `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
  }
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return Buffer.from(value).toString("hex").toUpperCase();
  if (typeof value === "number" || typeof value === "bigint") return String(value);
  const s = String(value);
  if (type === "text" || type === "memo") return quote(s, true);
  return s;
}
function quote(s, isText) {
  if ((isText && s === "") || /[",\r\n]/.test(s)) return '"' + s.replace(/"/g, '""') + '"';
  return s;
}

const out = [columns.map((c) => quote(c.name, false)).join(",")];
for (const row of table.getData()) {
  out.push(columns.map((c) => cell(row[c.name], c.type)).join(","));
}
process.stdout.write(out.join("\n") + "\n");
if (process.env.DUMP_TYPES) process.stderr.write(columns.map((c) => c.type).join(",") + "\n");
