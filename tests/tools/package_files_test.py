#!/usr/bin/env python3
"""The files the package installs for people and for the desktop.

The manuals name every command, option and exit status the tools know (read
from the tools' own help and exit_codes.h, so a new option without its manual
entry fails here), man renders them without warnings, and the menu entry and
AppStream file pass their validators.

usage: package_files_test.py MDBTOOL SETTINGS_TOOL SOURCE_DIR PACKAGING_BUILD_DIR APP_ID
"""
import os
import re
import shutil
import subprocess
import sys

mdbtool, settings_tool, source_dir, packaging_dir, app_id = sys.argv[1:6]
failures = []
skipped = []


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def manual(name):
    with open(os.path.join(source_dir, "packaging", "man", name + ".1.in"), encoding="utf-8") as f:
        return f.read()


def section(page, title):
    """The text of one .SH section of a man page's source."""
    m = re.search(r"^\.SH " + re.escape(title) + r"\n(.*?)(?=^\.SH |\Z)", page, re.M | re.S)
    return m.group(1) if m else ""


def roff(word):
    return word.replace("-", r"\-")


def check_mentions(page_name, what, words, where):
    """Each word must head an entry (.TP) of the section, whole: --password
    is not found inside --password-file, nor in another entry's text."""
    for w in sorted(words):
        if what == "command":
            pattern = r"^\.TP\n\.B " + re.escape(roff(w)) + "$"
        else:
            pattern = r"^\.TP\n\.B[IR]? [^\n]*" + re.escape(roff(w)) + r"(?![\w\\])"
        if not re.search(pattern, where, re.M):
            failures.append(f"{page_name}.1 does not describe the {what} {w}")


# mdbtool: the commands of its usage, the options of each command's help.
mdb_page = manual("mdbtool")
usage = run(mdbtool, "--help").stdout
commands = set(re.findall(r"^  mdbtool ([a-z][a-z-]*)", usage, re.M))
if not {"tables", "export", "check"} <= commands:
    failures.append(f"mdbtool --help lists no commands the test can read:\n{usage}")
options = set(re.findall(r"--[a-z][a-z-]*", usage))
for c in commands - {"help"}:
    options |= set(re.findall(r"--[a-z][a-z-]*", run(mdbtool, "help", c).stdout))
variables = set(re.findall(r"\bMDBTOOL_[A-Z_]+", usage))
for tool_source in ("options.cpp", "progress.cpp"):
    with open(os.path.join(source_dir, "tools", "mdbtool", tool_source), encoding="utf-8") as f:
        variables |= set(re.findall(r'getenv\("([A-Z_]+)"\)', f.read()))
with open(os.path.join(source_dir, "tools", "mdbtool", "exit_codes.h"), encoding="utf-8") as f:
    statuses = set(re.findall(r"^\s*exit\w+ = (\d+),", f.read(), re.M))

check_mentions("mdbtool", "command", commands, section(mdb_page, "COMMANDS"))
check_mentions("mdbtool", "option", options, section(mdb_page, "OPTIONS"))
check_mentions("mdbtool", "environment variable", variables, section(mdb_page, "ENVIRONMENT"))
exit_section = section(mdb_page, "EXIT STATUS")
for s in sorted(statuses):
    if not re.search(r"^\.B " + s + "$", exit_section, re.M):
        failures.append(f"mdbtool.1 does not describe the exit status {s}")
if len(statuses) < 5:
    failures.append(f"exit_codes.h names only the statuses {sorted(statuses)}")

# timetable-settings: the commands of its usage.
settings_page = manual("timetable-settings")
settings_usage = run(settings_tool, "--help").stdout
settings_commands = set(re.findall(r"^  ([a-z][a-z-]+) ", settings_usage, re.M))
if "show" not in settings_commands:
    failures.append(f"timetable-settings --help lists no commands the test can read:\n{settings_usage}")
check_mentions("timetable-settings", "command", settings_commands, section(settings_page, "COMMANDS"))

# man renders the pages the build configured without a warning.
if shutil.which("man"):
    for page in ("mdbtool", "timetable-settings"):
        path = os.path.join(packaging_dir, "man", page + ".1")
        r = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80"))
        if r.returncode != 0 or r.stderr.strip():
            failures.append(f"man --warnings -l {page}.1: status {r.returncode}\n{r.stderr}")
        elif "EXIT STATUS" not in r.stdout:
            failures.append(f"man -l {page}.1 shows no EXIT STATUS section")
else:
    skipped.append("man")

# The menu entry and the AppStream description, as the build configured them.
desktop = os.path.join(packaging_dir, app_id + ".desktop")
metainfo = os.path.join(packaging_dir, app_id + ".metainfo.xml")
if shutil.which("desktop-file-validate"):
    r = run("desktop-file-validate", desktop)
    if r.returncode != 0 or (r.stdout + r.stderr).strip():
        failures.append(f"desktop-file-validate {desktop}:\n{r.stdout}{r.stderr}")
else:
    skipped.append("desktop-file-validate")
if shutil.which("appstreamcli"):
    r = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
    if r.returncode != 0:
        failures.append(f"appstreamcli validate {metainfo}:\n{r.stdout}{r.stderr}")
else:
    skipped.append("appstreamcli")

for f in failures:
    print("FAIL:", f)
if skipped:
    print("not checked, tool absent:", ", ".join(skipped))
if failures:
    sys.exit(1)
print("the manuals, the menu entry and the AppStream file are whole")
