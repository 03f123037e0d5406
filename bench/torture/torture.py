#!/usr/bin/env python3
"""Torture run of the capture road: hook firings of the five tools against a
daemon that is killed, stopped and restarted meanwhile, with clock steps
injected as the spool entries hooks would have left across them, an
unwritable spool now and then, slow writers that outlast the hook's second,
payloads cut short or nested too deep, the last line of events.jsonl torn
while the daemon runs, and (with --rotate-bytes) rotations after backward
wall-clock steps. At the end every firing must be delivered to
run/events.jsonl or counted as lost (spool drops, dead letters, evictions);
events.jsonl must hold no torn line but those the run tore itself.

Each firing names its own session, "tt-<n>", so a delivered record is found
by it. Prints fired, delivered (distinct), delivered twice or more (at least
once is the promise: doubles are reported, not failed), and of those the
firings stored twice (two records under different store sequence numbers:
taken in from the spool again, which must never happen), counted losses by
reason, and the firings neither delivered nor counted. With --damage the
store file is damaged by seed while the daemon is down (bits flipped): the
daemon must start every time, the store moved aside counted in status, and
what it held when damaged is reported as lost with it. With
--supervisor-kill the daemon runs under `daemon --supervise` and the chaos
also kills the supervisor outright: its worker must end with it. Exit
status 0 when every firing is accounted for and nothing was stored twice,
1 otherwise, 2 on a setup failure.

Usage: bench/torture/run.sh [path/to/tolvin]   (settings: run.sh --help)
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TOOLS = [
    ("claude-code", "UserPromptSubmit"),
    ("codex", "UserPromptSubmit"),
    ("copilot", "userPromptSubmitted"),
    ("cursor", "beforeSubmitPrompt"),
    ("vscode", "UserPromptSubmit"),
]


def payload(tool, event, sid, cwd, shape):
    if tool == "copilot":
        head = '{"sessionId":"%s","timestamp":%d,"cwd":"%s"' % (sid, int(time.time() * 1000), cwd)
        body = ',"prompt":"torture %s"}' % sid
    elif tool == "cursor":
        head = '{"conversation_id":"%s","generation_id":"g-%s","hook_event_name":"%s"' % (
            sid, sid, event)
        body = ',"prompt":"torture %s","workspace_roots":["%s"]}' % (sid, cwd)
    elif tool == "vscode":
        head = '{"session_id":"%s","hookEventName":"%s","cwd":"%s"' % (sid, event, cwd)
        body = ',"prompt":"torture %s"}' % sid
    else:
        head = '{"session_id":"%s","hook_event_name":"%s","cwd":"%s"' % (sid, event, cwd)
        body = ',"prompt":"torture %s"}' % sid
    if shape == "cut":
        return head + ',"prompt":"cut sh'
    if shape == "deep":
        return head + ',"extra":' + '{"a":' * 10000 + '1' + '}' * 10000 + body
    return head + body


def damage_file(path, seed, flips):
    """Flips `flips` bits of the file at `path`, where a seeded random
    picks them; the same seed damages the same bytes."""
    rng = random.Random(seed)
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if not data:
            return
        for _ in range(flips):
            at = rng.randrange(len(data))
            data[at] ^= 1 << rng.randrange(8)
        f.seek(0)
        f.write(data)


class Run:
    def __init__(self, args):
        self.args = args
        self.tolvin = os.path.abspath(args.tolvin)
        self.work = tempfile.mkdtemp(prefix="tolvin-torture.", dir=args.dir)
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, "user"), mode=0o700)
        os.chmod(self.home, 0o700)
        self.run_dir = os.path.join(self.home, "run")
        self.spool = os.path.join(self.run_dir, "spool")
        self.env = dict(os.environ)
        for k in list(self.env):
            if k.startswith("TOLVIN_") or k.startswith("COPILOT_"):
                del self.env[k]
        self.env.update({"TOLVIN_HOME": self.home, "HOME": os.path.join(self.home, "user"),
                         # Every rotated file is kept, for the count.
                         "TOLVIN_LOCAL_MAX_BACKUPS": "1000000"})
        # With small rotations only a few backups are kept, as a user would
        # keep them: pruning then runs all the time, and a backup it deletes
        # must only ever be an old one. A watcher links every backup into
        # the archive as it appears, so the count still sees what was pruned.
        self.archive = os.path.join(self.work, "archive")
        if args.rotate_bytes > 0:
            self.env.update({"TOLVIN_LOCAL_MAX_BYTES": str(args.rotate_bytes),
                             "TOLVIN_LOCAL_MAX_BACKUPS": "3"})
            os.makedirs(self.archive)
        self.tears = 0           # Lines of events.jsonl this run tore.
        self.torn_sids = set()   # Sessions whose record such a tear destroyed.
        self.decoys = set()      # Backups planted as if made before a backward step.
        self.daemon = None
        self.daemon_log = open(os.path.join(self.work, "daemon.out"), "ab")
        self.lock = threading.Lock()
        self.fired = []          # session ids handed to a hook (or put in the spool)
        self.actions = {}        # chaos action -> times
        self.stop = threading.Event()
        self.next_id = 0
        self.rng = random.Random(args.seed)
        self.supervisor = None     # `daemon --supervise`, with --supervisor-kill
        self.damage_seeds = []     # seeds of the store damage done
        self.at_risk = set()       # firings only the damaged store held
        self.daemon_failures = []  # starts that failed, crashes seen

    # ---- daemon ----
    def start_daemon(self):
        if self.args.supervisor_kill:
            return self.start_supervised()
        return self.start_plain()

    def worker_pid(self):
        """The supervisor's worker, by its parent pid."""
        if self.supervisor is None:
            return None
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % pid).read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if fields[0] != "Z" and int(fields[1]) == self.supervisor.pid:
                return int(pid)
        return None

    def start_supervised(self):
        out = os.path.join(self.work, "daemon.out")
        start = os.path.getsize(out) if os.path.exists(out) else 0
        self.supervisor = subprocess.Popen([self.tolvin, "daemon", "--supervise"], env=self.env,
                                           stdout=self.daemon_log, stderr=subprocess.STDOUT)
        self.daemon = self.supervisor
        deadline = time.monotonic() + 60
        log = os.path.join(self.home, "logs", "daemon.log")
        size = os.path.getsize(log) if os.path.exists(log) else 0
        while time.monotonic() < deadline:
            if os.path.exists(log) and os.path.getsize(log) > size:
                with open(log, "rb") as f:
                    f.seek(size)
                    if b'onStart.done","callee":"pipeline::Start' in f.read():
                        return True
            if self.supervisor.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def kill_supervisor(self):
        """SIGKILL the supervisor: its worker must end with it, promptly."""
        worker = self.worker_pid()
        self.supervisor.send_signal(signal.SIGKILL)
        self.supervisor.wait(60)
        if worker is None:
            return
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                stat = open("/proc/%d/stat" % worker).read()
            except OSError:
                return
            if stat[stat.rfind(")") + 2] == "Z":
                return
            time.sleep(0.05)
        self.daemon_failures.append("worker %d outlived its killed supervisor" % worker)
        os.kill(worker, signal.SIGKILL)

    def start_plain(self):
        out = os.path.join(self.work, "daemon.out")
        start = os.path.getsize(out) if os.path.exists(out) else 0
        self.daemon = subprocess.Popen([self.tolvin, "daemon"], env=self.env,
                                       stdout=self.daemon_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(out, "rb") as f:
                f.seek(start)
                if b'onStart.done","callee":"pipeline::Start' in f.read():
                    return True
            if self.daemon.poll() is not None:
                # Another daemon may still hold the lock for a moment: try again.
                return self.start_daemon_again()
            time.sleep(0.05)
        return False

    def start_daemon_again(self):
        time.sleep(0.2)
        return self.start_daemon()

    def kill_daemon(self, sig):
        if self.args.supervisor_kill and sig == signal.SIGKILL:
            # The worker, as a crash would: the supervisor restarts it.
            worker = self.worker_pid()
            if worker is not None:
                os.kill(worker, signal.SIGKILL)
            return
        if self.daemon and self.daemon.poll() is None:
            self.daemon.send_signal(sig)
            if sig in (signal.SIGKILL, signal.SIGTERM):
                self.daemon.wait(60)

    # ---- firings ----
    def new_id(self):
        with self.lock:
            n = self.next_id
            self.next_id += 1
        return "tt-%d" % n

    def fire(self, shape=None, slow=False):
        tool, event = self.rng.choice(TOOLS)
        if shape is None:
            r = self.rng.random()
            shape = "cut" if r < self.args.cut_share else (
                "deep" if r < self.args.cut_share + self.args.deep_share else "plain")
        sid = self.new_id()
        data = payload(tool, event, sid, self.work, shape).encode()
        with self.lock:
            self.fired.append(sid)
        p = subprocess.Popen([self.tolvin, "hooks", "capture", tool, event], env=self.env,
                             cwd=self.work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            if slow:
                # A writer slower than the hook's second: the hook must leave
                # a counted time-out, never nothing.
                p.stdin.write(data[: len(data) // 2])
                p.stdin.flush()
                time.sleep(1.3)
                p.stdin.write(data[len(data) // 2:])
            else:
                p.stdin.write(data)
            p.stdin.close()
        except BrokenPipeError:
            pass
        p.wait(30)

    def firer(self):
        while not self.stop.is_set():
            self.fire()

    def put_stepped(self, offset_s, n):
        """Entries as hooks would have left them across a wall-clock step:
        their keys' times `offset_s` away from the daemon's clock."""
        os.makedirs(self.spool, mode=0o700, exist_ok=True)
        for _ in range(n):
            sid = self.new_id()
            ns = time.time_ns() + int(offset_s * 1e9)
            key = "%019d-%x-%08x" % (max(ns, 0), os.getpid(), self.rng.getrandbits(32))
            header = json.dumps({"v": "0.3", "key": key, "tool": "claude-code",
                                 "event": "UserPromptSubmit"}, separators=(",", ":"))
            body = payload("claude-code", "UserPromptSubmit", sid, self.work, "plain")
            tmp = os.path.join(self.spool, ".atomicfile-%d.tmp" % self.rng.getrandbits(48))
            fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.write(fd, (header + "\n" + body).encode())
            os.close(fd)
            with self.lock:
                self.fired.append(sid)
            os.rename(tmp, os.path.join(self.spool, key + ".ev"))

    def stale_heartbeat(self):
        try:
            boot = open("/proc/sys/kernel/random/boot_id").read().strip()
        except OSError:
            return
        beat = "%s %020d\n" % (boot, time.clock_gettime_ns(time.CLOCK_BOOTTIME) - 120 * 10**9)
        with open(os.path.join(self.run_dir, "heartbeat"), "w") as f:
            f.write(beat)

    def tear(self):
        """Cuts the last line of events.jsonl in its middle while the daemon
        runs (stopped for the cut only, so no append races it): the next
        record must start a line of its own. The sessions of the torn record
        are lost by this run's own hand and not asked of the daemon."""
        path = os.path.join(self.run_dir, "events.jsonl")
        if not self.daemon or self.daemon.poll() is not None:
            return
        self.daemon.send_signal(signal.SIGSTOP)
        try:
            with open(path, "rb") as f:
                data = f.read()
            if not data.endswith(b"\n"):
                return
            start = data.rfind(b"\n", 0, len(data) - 1) + 1
            line = data[start:]
            if len(line) < 4:
                return
            with open(path, "r+b") as f:
                f.truncate(start + len(line) // 2)
            self.tears += 1
            self.torn_sids |= set(re.findall(r'"(tt-\d+)"', line.decode("utf-8", "replace")))
        except OSError:
            pass
        finally:
            self.daemon.send_signal(signal.SIGCONT)

    def rstep(self):
        """A wall-clock step back of an hour, 30 days or a year, as rotation
        sees it: the backups made before it are named in the daemon's future
        now. One such (empty) backup is planted; rotations after it must
        still keep the newest records."""
        ahead = self.rng.choice([3600, 30 * 86400, 365 * 86400])
        name = "events.jsonl.%d" % (time.time_ns() + ahead * 10**9)
        fd = os.open(os.path.join(self.run_dir, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.close(fd)
        self.decoys.add(name)

    def archiver(self):
        while not self.stop_archive.wait(0.02):
            self.archive_backups()

    def archive_backups(self):
        for n in os.listdir(self.run_dir):
            if re.fullmatch(r"events\.jsonl\.\d+", n) and n not in self.decoys:
                try:
                    os.link(os.path.join(self.run_dir, n), os.path.join(self.archive, n))
                except FileExistsError:
                    pass
                except OSError:
                    pass  # Pruned meanwhile: its records are missing, and said so.

    def chattr(self, flag):
        return subprocess.run(["chattr", flag, self.spool], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def spool_ids(self):
        """The firings whose entries still wait in the spool."""
        ids = set()
        if not os.path.isdir(self.spool):
            return ids
        for name in os.listdir(self.spool):
            if not name.endswith(".ev"):
                continue
            try:
                with open(os.path.join(self.spool, name), "rb") as f:
                    ids.update(re.findall(rb'"(tt-\d+)"', f.read(1 << 20)))
            except OSError:
                pass
        return {i.decode() for i in ids}

    def damage_store(self):
        """With the daemon down, flips bits of the store file by seed; what
        only the store held then is at risk."""
        self.kill_daemon(signal.SIGTERM)
        if self.supervisor is not None and self.supervisor.poll() is None:
            self.supervisor.send_signal(signal.SIGTERM)
            self.supervisor.wait(60)
        path = os.path.join(self.run_dir, "store", "store.db")
        if not os.path.exists(path):
            self.start_daemon()
            return
        seed = self.rng.getrandbits(32)
        self.damage_seeds.append(seed)
        with self.lock:
            fired = set(self.fired)
        seen, _ = self.delivered()
        self.at_risk |= fired - set(seen) - self.spool_ids()
        damage_file(path, seed, self.args.damage_flips)
        self.stale_heartbeat()
        if not self.start_daemon():
            self.daemon_failures.append("no start after store damage seed %d" % seed)
            self.start_daemon()

    # ---- chaos ----
    def chaos(self):
        kinds = ["kill", "stop", "step", "slow", "down", "tear"]
        if self.args.immutable:
            kinds.append("immutable")
        if self.args.damage:
            kinds.append("damage")
        if self.args.supervisor_kill:
            kinds.append("supervisor-kill")
        if self.args.rotate_bytes > 0:
            kinds.append("rstep")
        while not self.stop.wait(self.rng.uniform(*self.args.chaos_gap)):
            kind = self.rng.choice(kinds)
            self.actions[kind] = self.actions.get(kind, 0) + 1
            if kind == "kill":
                self.kill_daemon(signal.SIGKILL)
                time.sleep(self.rng.uniform(0, 0.5))
                self.start_daemon()
            elif kind == "stop":
                # Stopped past the heartbeat's grace: the beat is made stale
                # rather than waited for.
                pid = self.worker_pid() if self.args.supervisor_kill else self.daemon.pid
                if pid is None:
                    continue
                os.kill(pid, signal.SIGSTOP)
                self.stale_heartbeat()
                time.sleep(self.rng.uniform(0.5, self.args.stop_seconds))
                os.kill(pid, signal.SIGCONT)
            elif kind == "step":
                self.put_stepped(3600, 5)    # Fired before a forward step of an hour.
                self.put_stepped(-3600, 5)   # Fired before a backward step.
            elif kind == "slow":
                threading.Thread(target=self.fire, kwargs={"slow": True}).start()
            elif kind == "down":
                # No daemon at all for a while: firings are skipped and counted.
                self.kill_daemon(signal.SIGTERM)
                self.stale_heartbeat()
                time.sleep(self.rng.uniform(0.5, 2))
                self.start_daemon()
            elif kind == "damage":
                self.damage_store()
            elif kind == "supervisor-kill":
                self.kill_supervisor()
                time.sleep(self.rng.uniform(0, 0.5))
                if not self.start_daemon():
                    self.daemon_failures.append("no start after a supervisor kill")
            elif kind == "tear":
                self.tear()
            elif kind == "rstep":
                self.rstep()
            elif kind == "immutable":
                if self.chattr("+i"):
                    time.sleep(self.rng.uniform(0.2, 1.5))
                    self.chattr("-i")

    # ---- accounting ----
    def status(self):
        r = subprocess.run([self.tolvin, "status", "--json"], env=self.env, cwd=self.work,
                           capture_output=True, text=True, timeout=60)
        try:
            return json.loads(r.stdout)
        except ValueError:
            return None

    def delivered(self):
        seen = {}
        torn = 0
        # Firing -> the store sequence numbers its records were delivered
        # under: two mean it was taken in twice, not only delivered twice.
        self.stored = {}
        files = [os.path.join(self.run_dir, n) for n in os.listdir(self.run_dir)
                 if n == "events.jsonl" or re.fullmatch(r"events\.jsonl\.\d+", n)]
        if os.path.isdir(self.archive):
            files += [os.path.join(self.archive, n) for n in os.listdir(self.archive)]
        inodes = set()
        for path in files:
            st = os.stat(path)
            if (st.st_dev, st.st_ino) in inodes:
                continue  # An archived backup still in place.
            inodes.add((st.st_dev, st.st_ino))
            self.read_events(path, seen)
            torn += self.torn
        return seen, torn

    def read_events(self, path, seen):
        self.torn = 0
        stored = self.stored
        with open(path, "rb") as f:
            for line in f:
                try:
                    doc = json.loads(line)
                except ValueError:
                    self.torn += 1
                    continue
                for rl in doc.get("resourceLogs", []):
                    for sl in rl.get("scopeLogs", []):
                        for rec in sl.get("logRecords", []):
                            attrs = rec.get("attributes", [])
                            ids = set(re.findall(r'"(tt-\d+)"', json.dumps(attrs)))
                            seq = None
                            for a in attrs:
                                if a.get("key") == "tolvin.processing.sequence_global":
                                    v = a.get("value", {})
                                    seq = v.get("intValue", v.get("stringValue"))
                            for sid in ids:
                                seen[sid] = seen.get(sid, 0) + 1
                                if seq is not None:
                                    stored.setdefault(sid, set()).add(str(seq))

    def main(self):
        if not self.start_daemon():
            print("torture: the daemon did not start", file=sys.stderr)
            return 2
        firers = [threading.Thread(target=self.firer) for _ in range(self.args.hooks)]
        chaos = threading.Thread(target=self.chaos)
        self.stop_archive = threading.Event()
        archiver = threading.Thread(target=self.archiver)
        if self.args.rotate_bytes > 0:
            archiver.start()
        for t in firers:
            t.start()
        chaos.start()
        time.sleep(self.args.duration)
        self.stop.set()
        chaos.join()
        for t in firers:
            t.join()
        for t in threading.enumerate():
            if t is not threading.current_thread() and t is not archiver:
                t.join()
        self.chattr("-i")
        if self.daemon.poll() is not None:
            self.start_daemon()
        # Settle: the spool drained and the file unchanged for a few seconds.
        last, steady = None, 0
        deadline = time.monotonic() + self.args.settle
        while time.monotonic() < deadline and steady < 3:
            entries = [n for n in os.listdir(self.spool) if n.endswith((".ev", ".drop"))] \
                if os.path.isdir(self.spool) else []
            size = os.path.getsize(os.path.join(self.run_dir, "events.jsonl")) \
                if os.path.exists(os.path.join(self.run_dir, "events.jsonl")) else 0
            steady = steady + 1 if (not entries and size == last) else 0
            last = size
            time.sleep(1)
        st = self.status() or {}
        self.kill_daemon(signal.SIGTERM)
        self.stop_archive.set()
        if archiver.is_alive():
            archiver.join()
            self.archive_backups()
        seen, torn = self.delivered()
        q = st.get("queue", {}) if isinstance(st, dict) else {}
        by_reason = q.get("spool_dropped_by_reason", {}) or {}
        counted = sum(by_reason.values()) + q.get("deadlettered", 0) + \
            q.get("undelivered_evicted", 0)
        fired = set(self.fired)
        torn_here = self.torn_sids - set(seen)
        missing = sorted(fired - set(seen) - torn_here, key=lambda s: int(s[3:]))
        doubled = sum(1 for s in seen if seen[s] > 1)
        copies = max(seen.values()) if seen else 0
        stored_twice = sorted((s for s in self.stored if len(self.stored[s]) > 1),
                              key=lambda s: int(s[3:]))
        damaged = q.get("store_damaged", 0)
        lost_with_store = len(set(missing) & self.at_risk) if damaged else 0
        uncounted = max(0, len(missing) - counted - lost_with_store)
        print("fired                %d" % len(fired))
        print("delivered            %d" % len(fired & set(seen)))
        print("delivered twice+     %d  (most copies %d)" % (doubled, copies))
        print("stored twice         %d" % len(stored_twice))
        if stored_twice:
            print("first stored twice   %s" % " ".join(stored_twice[:20]))
        print("not delivered        %d" % len(missing))
        print("counted lost         %d  %s deadlettered=%d evicted=%d" % (
            counted, json.dumps(by_reason, sort_keys=True), q.get("deadlettered", 0),
            q.get("undelivered_evicted", 0)))
        print("undecodable payloads %d" % q.get("undecodable_payloads", 0))
        print("torn lines           %d (the run tore %d, destroying %d sessions)" % (
            torn, self.tears, len(torn_here)))
        if self.args.damage:
            print("store damaged        %d  seeds %s" % (damaged, json.dumps(self.damage_seeds)))
            print("lost with the store  %d  (of %d only it held when damaged)" % (
                lost_with_store, len(self.at_risk)))
        for failure in self.daemon_failures:
            print("daemon failure       %s" % failure)
        print("chaos                %s" % json.dumps(self.actions, sort_keys=True))
        print("uncounted            %d" % uncounted)
        if missing and uncounted:
            print("first missing        %s" % " ".join(missing[:20]))
        # Each tear leaves its line, ended, with nothing glued to it (or cut
        # away by a daemon started after it, which takes a torn last line for
        # its own unfinished write).
        ok = uncounted == 0 and torn <= self.tears and st != {} and not stored_twice and \
            not self.daemon_failures
        if not ok or self.args.keep:
            print("kept                 %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return 0 if ok else 1


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("tolvin", nargs="?",
                    default=os.environ.get("TOLVIN", os.path.join(here, "../../build/tolvin")))
    ap.add_argument("--duration", type=float, default=60, help="seconds of firing (60)")
    ap.add_argument("--hooks", type=int, default=4, help="concurrent firers (4)")
    ap.add_argument("--cut-share", type=float, default=0.03, help="payloads cut short (0.03)")
    ap.add_argument("--deep-share", type=float, default=0.01, help="payloads nested deep (0.01)")
    ap.add_argument("--chaos-gap", type=float, nargs=2, default=(1.0, 4.0),
                    help="seconds between chaos actions, min and max (1 4)")
    ap.add_argument("--stop-seconds", type=float, default=3, help="longest SIGSTOP (3)")
    ap.add_argument("--immutable", action="store_true",
                    help="also make the spool immutable now and then (chattr +i; needs root)")
    ap.add_argument("--damage", action="store_true",
                    help="also damage the store file by seed while the daemon is down")
    ap.add_argument("--damage-flips", type=int, default=200, help="bits flipped per damage (200)")
    ap.add_argument("--supervisor-kill", action="store_true",
                    help="run under `daemon --supervise`; kills hit the worker, and the "
                         "supervisor itself is killed now and then")
    ap.add_argument("--settle", type=float, default=300, help="seconds to wait for delivery (300)")
    ap.add_argument("--rotate-bytes", type=int, default=0,
                    help="rotate events.jsonl at this size, keeping 3 backups, with backward "
                         "clock steps across rotation (0: off)")
    ap.add_argument("--seed", type=int, default=int(time.time()), help="chaos seed")
    ap.add_argument("--dir", default=os.environ.get("TMPDIR", "/tmp"), help="where the home goes")
    ap.add_argument("--keep", action="store_true", help="keep the home after a passing run")
    args = ap.parse_args()
    if not os.access(args.tolvin, os.X_OK):
        print("torture: no executable at %s" % args.tolvin, file=sys.stderr)
        return 2
    print("seed                 %d" % args.seed)
    return Run(args).main()


if __name__ == "__main__":
    sys.exit(main())
