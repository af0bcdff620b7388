"""A private PostgreSQL server for tests: initdb in a temporary directory,
a Unix socket there, no TCP (listen_addresses=''), never the system's
service. As root the server runs as the user postgres (runuser)."""
import glob
import os
import shutil
import subprocess


class PrivatePostgres:
    def __init__(self, work):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"),
                      key=lambda p: int(p.split("/")[-2]))
        if not bins:
            raise RuntimeError("PostgreSQL server binaries not found (package postgresql)")
        self.bin = bins[-1]
        self.root = os.getuid() == 0
        self.base = os.path.join(work, "pg")
        self.data = os.path.join(self.base, "data")
        self.sock = os.path.join(self.base, "sock")
        os.makedirs(self.sock)
        os.chmod(work, 0o755)
        if self.root:
            shutil.chown(self.base, "postgres", "postgres")
            shutil.chown(self.sock, "postgres", "postgres")
        self.user = "postgres" if self.root else os.environ.get("USER", "postgres")
        self._run("initdb", "-D", self.data, "-A", "trust", "-U", self.user, "--no-sync",
                  "-E", "UTF8", "--locale=C.UTF-8")
        self.conninfo = "host=%s dbname=postgres user=%s connect_timeout=5" % (self.sock, self.user)

    def _run(self, tool, *args):
        cmd = [os.path.join(self.bin, tool), *args]
        if self.root:
            cmd = ["runuser", "-u", "postgres", "--", *cmd]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, cwd="/")

    def start(self):
        self._run("pg_ctl", "-D", self.data, "-w", "-l", os.path.join(self.base, "log"),
                  "-o", "-k %s -c listen_addresses='' -c fsync=off" % self.sock, "start")

    def stop(self, mode="fast"):
        self._run("pg_ctl", "-D", self.data, "-w", "-m", mode, "stop")

    def psql(self, sql):
        """Rows of a query, fields split on the unit separator; NULL is None."""
        out = subprocess.run(
            [os.path.join(self.bin, "psql"), self.conninfo, "-X", "-At", "-F", "\x1f",
             "-P", "null=\x1e", "-v", "ON_ERROR_STOP=1", "-c", sql],
            check=True, capture_output=True, text=True).stdout
        rows = []
        for line in out.split("\n"):
            if line == "":
                continue
            rows.append([None if f == "\x1e" else f for f in line.split("\x1f")])
        return rows
