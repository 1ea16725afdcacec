"""Every .mdb fixture and what mdbtool needs to open it."""
import glob, os

FOLDERS = ("jet3", "jet4", "timetable", "written-elsewhere")
OPTIONS = {"jet3/charsetGBK.mdb": ["--charset", "GBK"]}
PASSWORDS = {"jet4/V2000_with-password.mdb": "password", "jet4/password.mdb": "ucanaccess"}


def fixtures(shared):
    """(name under fixtures/, path) of every fixture, in name order."""
    root = os.path.join(shared, "fixtures")
    found = []
    for folder in FOLDERS:
        found += sorted(glob.glob(os.path.join(root, folder, "*.mdb")))
    return [(os.path.relpath(p, root), p) for p in found]


def env_for(name, base=None):
    """The environment that opens fixture name: its password, if any, goes there."""
    env = dict(os.environ if base is None else base)
    env.pop("MDBTOOL_PASSWORD", None)
    if name in PASSWORDS:
        env["MDBTOOL_PASSWORD"] = PASSWORDS[name]
    return env
