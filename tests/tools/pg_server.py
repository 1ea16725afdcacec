"""A private PostgreSQL server for one test: a new cluster in a temp dir,
listening only on a Unix socket there, stopped and removed at the end.

The server refuses to run as root, so under root (as CI runs) it runs as the
`postgres` user the Debian package makes, or as `nobody`."""
import glob, os, pwd, shutil, subprocess, tempfile

PASSWORD = "pg-test-secret"
USER = "tester"


def find_program(name):
    found = shutil.which(name)
    if found:
        return found
    for path in sorted(glob.glob(f"/usr/lib/postgresql/*/bin/{name}"), reverse=True):
        return path
    return None


def missing_programs():
    return [p for p in ("initdb", "pg_ctl", "postgres", "psql") if not find_program(p)]


def _server_user():
    if os.geteuid() != 0:
        return None
    for name in ("postgres", "nobody"):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
    raise RuntimeError("running as root with neither a postgres nor a nobody user to run the server as")


class Server:
    """with Server() as pg: pg.uri("db") is a libpq URI without the password,
    which the tests pass in PGPASSWORD as a user would."""

    def __enter__(self):
        # A short path: a Unix socket's name has room for about 100 bytes.
        self.dir = tempfile.mkdtemp(prefix="pg", dir="/tmp")
        self.data, self.socket = os.path.join(self.dir, "data"), os.path.join(self.dir, "sock")
        os.mkdir(self.socket)
        pwfile = os.path.join(self.dir, "pw")
        with open(pwfile, "w") as f:
            f.write(PASSWORD + "\n")
        self.user = _server_user()
        if self.user:
            for root, dirs, files in os.walk(self.dir):
                for p in [root] + [os.path.join(root, x) for x in dirs + files]:
                    os.chown(p, self.user.pw_uid, self.user.pw_gid)
        self._run(find_program("initdb"), "-D", self.data, "-U", USER, "--auth=scram-sha-256",
                  f"--pwfile={pwfile}", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync")
        os.remove(pwfile)
        try:
            self._run(find_program("pg_ctl"), "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-t", "60",
                      "-o", f"-k {self.socket} -c listen_addresses= -c fsync=off", "start")
        except Exception:
            self._cleanup()
            raise
        return self

    def __exit__(self, *exc):
        try:
            self._run(find_program("pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop")
        finally:
            self._cleanup()

    def _cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def _run(self, *cmd):
        kwargs = {"user": self.user.pw_uid, "group": self.user.pw_gid, "extra_groups": []} if self.user else {}
        p = subprocess.run(cmd, capture_output=True, text=True, cwd=self.dir, timeout=120, **kwargs)
        if p.returncode != 0:
            log = ""
            try:
                with open(os.path.join(self.dir, "log")) as f:
                    log = f.read()[-2000:]
            except OSError:
                pass
            raise RuntimeError(f"{os.path.basename(cmd[0])} failed: {p.stdout}{p.stderr}{log}")

    def uri(self, database="postgres"):
        return f"postgresql:///{database}?host={self.socket}&user={USER}"

    def env(self):
        return dict(os.environ, PGPASSWORD=PASSWORD)

    def psql(self, database, sql):
        """Runs sql in one transaction; returns (exit status, output, errors)."""
        p = subprocess.run([find_program("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "--single-transaction",
                            "-At", "-F", "\t", self.uri(database)],
                           input=sql, capture_output=True, text=True, env=self.env(), timeout=300)
        return p.returncode, p.stdout, p.stderr

    def create_database(self, name):
        p = subprocess.run([find_program("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", self.uri("postgres"),
                            "-c", f'CREATE DATABASE "{name}"'], capture_output=True, text=True, env=self.env(), timeout=60)
        if p.returncode != 0:
            raise RuntimeError(p.stderr)
