"""The service cannot be reached: the window shows a page of its own, without any command, and
comes back by itself to the address that failed; a service that answers with an error page of
its own is shown as it answered; a certificate the system does not trust is not retried.

Each test runs in a network of its own (a new network namespace with loopback only) in which
it starts and stops the service on the service's address itself: the demo service of the
surrounding environment stays untouched and out of reach.
"""

import ctypes
import json
import os
import re
import ssl
import subprocess
import sys
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, Client, ClientTestCase, require_env

REPO = Path(__file__).resolve().parents[2]
CLONE_NEWNET = 0x40000000
BACK_OFF_SLACK = 90.0  # the back-off goes up to a minute between tries


def enter_network_of_our_own() -> None:
    """Moves this process, and what it starts from now on, into a new network namespace."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("a network namespace of the test's own needs root")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise AssertionError(f"unshare(CLONE_NEWNET) failed: {os.strerror(ctypes.get_errno())} "
                             "(the end-to-end tests run as root inside scripts/with-demo-env.sh)")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class Service:
    """demo/server.py on the service's port, in the test's network."""

    def __init__(self, workdir: Path, cert: str, key: str, trusted: bool = True) -> None:
        self.workdir = workdir
        self.cert = cert
        self.key = key
        self.port = int(require_env("QUILLMARK_DEMO_ORIGIN").rsplit(":", 1)[1])
        if trusted:
            self.ctx = ssl.create_default_context(cafile=require_env("QUILLMARK_DEMO_CA"))
        else:
            self.ctx = ssl._create_unverified_context()
        self.proc = None
        self.runs = 0

    def start(self) -> None:
        self.runs += 1
        log = open(self.workdir / f"service{self.runs}.log", "wb")
        self.proc = subprocess.Popen(
            [sys.executable, str(REPO / "demo" / "server.py"), "--port", str(self.port),
             "--http-port", "0", "--cert", self.cert, "--key", self.key],
            stdout=log, stderr=subprocess.STDOUT)
        log.close()
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the service did not start: "
                                     + (self.workdir / f"service{self.runs}.log").read_text())
            try:
                self.get("/healthz", timeout=2)
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("the service did not answer")

    def get(self, path: str, timeout: float = 10) -> bytes:
        with urllib.request.urlopen(f"https://localhost:{self.port}{path}", context=self.ctx,
                                    timeout=timeout) as resp:
            return resp.read()

    def stop(self) -> None:
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(DEFAULT_TIMEOUT)
        self.proc = None


# Run in a popup of the service: as soon as its opener shows the page of ours, it notes how many
# scripts that document holds and calls a command through the opener's script interface; when
# the engine keeps the page's document out of the service's reach (a cross-origin refusal), it
# notes that instead. It reports the outcome, trying again until the service is back.
WATCH_OPENER = """
(function () {
  var post = function (outcome) {
    var body = JSON.stringify({page: 'watcher', kind: 'probe', event: 'probe', data: outcome});
    var send = function () {
      fetch('/report', {method: 'POST', headers: {'Content-Type': 'text/plain'}, body: body})
        .catch(function () { setTimeout(send, 300); });
    };
    send();
  };
  var iv = setInterval(function () {
    var doc;
    try { doc = opener && opener.document; } catch (e) {
      clearInterval(iv);
      post({reached: false, ok: false, error: String(e)});
      return;
    }
    if (!doc || !doc.getElementById('toolkit-error-page')) return;
    clearInterval(iv);
    var seen = {reached: true, scripts: doc.scripts.length, href: opener.location.href};
    var call;
    try { call = opener.__QLMK__.invoke('get_cached_company_id', {}); }
    catch (e) { post(Object.assign(seen, {ok: false, error: 'threw ' + e})); return; }
    call.then(function (v) { post(Object.assign(seen, {ok: true, value: v})); },
              function (e) { post(Object.assign(seen, {ok: false, error: String(e && e.message || e)})); });
  }, 20);
})();
true
"""


class OfflineTest(ClientTestCase):
    def setUp(self) -> None:
        enter_network_of_our_own()
        super().setUp()
        certs = Path(require_env("QUILLMARK_DEMO_CA")).parent
        self.service = Service(self.workdir, str(certs / "server.pem"), str(certs / "server.key"))
        self.addCleanup(self.service.stop)
        self.start_url = self.demo.origin + "/desktop/start"

    def wait_stderr(self, client, pattern: str, count: int = 1,
                    timeout: float = DEFAULT_TIMEOUT) -> str:
        """Waits until the client's standard error holds `count` matches of `pattern`."""
        deadline = time.monotonic() + timeout
        while True:
            text = client.stderr()
            if len(re.findall(pattern, text)) >= count:
                return text
            if time.monotonic() > deadline or not client.alive():
                raise AssertionError(f"{count} x {pattern!r} not on the client's standard error "
                                     f"within {timeout:.0f}s (alive: {client.alive()}):\n{text}")
            time.sleep(0.2)

    def error_page_shown(self, url: str) -> str:
        # (standard error names an address by scheme, host and path only)
        parts = urllib.parse.urlsplit(url)
        logged = f"{parts.scheme}://{parts.netloc.rpartition('@')[2]}{parts.path}"
        return rf"cannot load {re.escape(logged)}: .*; showing its error page"

    def assert_page_works(self, load: dict, url: str) -> None:
        first = load["data"]["first"]
        self.assertEqual((first["markerType"], first["marker"]), ("boolean", True))
        self.assertEqual(first["bridgeType"], "function")
        answer = self.demo.run(load["page"], "window.__QLMK__.invoke('get_cached_company_id', {})")
        self.assertEqual((answer["ok"], answer["value"]), (True, None), answer)
        self.assertEqual(self.demo.value(load["page"], "location.href"), url)

    def test_started_while_the_service_is_down_then_the_start_page_comes_by_itself(self):
        client = self.start_client()
        win = self.x.wait_window("^Quillmark$")
        self.wait_stderr(client, self.error_page_shown(self.start_url) + ", retrying")
        self.wait_stderr(client, rf"trying {re.escape(self.start_url)} again \(timer\)")
        self.assertEqual(self.x.window_name(win), "Quillmark")

        self.service.start()
        since = self.demo.mark()
        load = self.demo.wait_load(since, url=self.start_url, timeout=BACK_OFF_SLACK)
        self.assert_page_works(load, self.start_url)
        self.assertEqual(self.x.window_name(win), "Quillmark")
        self.assertEqual(self.dirs.handoffs(), [])

    def test_service_gone_while_running_comes_back_on_the_linked_page(self):
        self.service.start()
        client, win, load = self.open_main()
        target = self.demo.origin + "/page?n=after-outage"
        # The link is followed once the service has gone.
        answer = self.demo.run(load["page"], "setTimeout(function () { "
                               "var a = document.createElement('a'); "
                               f"a.href = {json.dumps(target)}; document.body.appendChild(a); a.click(); "
                               "}, 3000); true")
        self.assertTrue(answer["ok"], answer)
        self.service.stop()
        self.wait_stderr(client, self.error_page_shown(target) + ", retrying")
        self.assertNotIn("after-outage", client.stderr(), "an address's query on standard error")

        self.service.start()
        since = self.demo.mark()
        back = self.demo.wait_load(since, url=target, timeout=BACK_OFF_SLACK)
        self.assert_page_works(back, target)
        loads = [r["url"] for r in self.demo.collect(since, QUIET_PERIOD)
                 if r.get("event") == "load" and r.get("top")]
        self.assertNotIn(self.start_url, loads, "the client went to the start page")
        self.assertIsNone(re.search(self.error_page_shown(self.start_url), client.stderr()))
        self.assertTrue(self.x.is_viewable(win))

    def test_home_retries_at_once_and_goes_home(self):
        # Home goes to the dashboard, an address the timer never loads.
        self.assert_key_retries_at_once("ctrl+shift+h", self.demo.origin + "/dashboard",
                                        "the timer tried before Home")

    def test_reload_retries_the_failed_address(self):
        client = self.assert_key_retries_at_once("ctrl+r", self.start_url,
                                                 "the page came back by the timer, not by the reload")
        self.assertIn(f"trying {self.start_url} again (reloaded)", client.stderr())

    def assert_key_retries_at_once(self, key: str, target: str, timer_message: str) -> Client:
        """With the start page failing and the service then up, `key` loads `target` before
        the timer's next try."""
        client = self.start_client()
        win = self.x.wait_window("^Quillmark$")
        # After three failures the next try by itself is 16 seconds away.
        self.wait_stderr(client, self.error_page_shown(self.start_url), count=4, timeout=BACK_OFF_SLACK)
        timer_tries = len(re.findall(r"again \(timer\)", client.stderr()))
        self.service.start()
        since = self.demo.mark()
        self.x.focus_page(win)
        self.x.key(key)
        load = self.demo.wait_load(since, url=target, timeout=BACK_OFF_SLACK)
        self.assert_page_works(load, target)
        self.assertEqual(len(re.findall(r"again \(timer\)", client.stderr())), timer_tries, timer_message)
        return client

    def test_network_coming_back_retries_at_once(self):
        # The test's network has no default route: the system reports no network.
        client = self.start_client()
        self.x.wait_window("^Quillmark$")
        self.wait_stderr(client, self.error_page_shown(self.start_url), count=4, timeout=BACK_OFF_SLACK)
        timer_tries = len(re.findall(r"again \(timer\)", client.stderr()))
        self.service.start()
        since = self.demo.mark()
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        load = self.demo.wait_load(since, url=self.start_url, timeout=BACK_OFF_SLACK)
        self.assert_page_works(load, self.start_url)
        text = client.stderr()
        self.assertIn(f"trying {self.start_url} again (the network is available)", text)
        self.assertEqual(len(re.findall(r"again \(timer\)", text)), timer_tries,
                         "the page came back by the timer, not by the network's return")

    def test_no_call_from_the_page_is_admitted(self):
        self.service.start()
        client, win, load = self.open_main()
        done = self.demo.run(load["page"], "window.__QLMK__.invoke('confirm_workspace', "
                                           + json.dumps({"companyId": 5, "displayName": "Kept"}) + ")")
        self.assertTrue(done["ok"], done)
        since = self.demo.mark()
        watcher_url = self.demo.origin + "/page?n=watcher"
        # (a window opens with the user's gesture only)
        self.with_gesture(win, load["page"], f"!!window.open({json.dumps(watcher_url)}, 'watcher', 'width=640,height=480')")
        watcher = self.demo.wait_load(since, url=watcher_url)
        self.assertTrue(self.demo.run(watcher["page"], WATCH_OPENER)["ok"])

        target = self.demo.origin + "/page?n=unreachable"
        self.demo.run(load["page"], f"setTimeout(function () {{ location.href = {json.dumps(target)}; }}, 3000); true")
        self.service.stop()
        self.wait_stderr(client, self.error_page_shown(target))
        self.service.start()
        probe = self.demo.wait_for(lambda r: r.get("event") == "probe", 0, timeout=BACK_OFF_SLACK,
                                   what="the watcher's report")["data"]
        print(f"\nthe watcher saw: {probe}")
        self.assertFalse(probe["ok"], f"a call from the page of ours was admitted: {probe}")
        if probe["reached"]:
            self.assertEqual((probe["href"], probe["scripts"]), (target, 0), probe)

    def test_maintenance_page_of_the_service_is_shown_as_sent(self):
        self.service.start()
        client, win, load = self.open_main()
        url = self.demo.origin + "/maintenance"
        maintenance = self.goto(load["page"], url)
        self.assertEqual(maintenance["kind"], "maintenance")
        text = self.demo.value(maintenance["page"], "document.getElementById('maintenance').textContent")
        self.assertIn("down for maintenance", text)
        self.assertNotIn("error page", client.stderr())

    def test_untrusted_certificate_gets_the_page_without_retry(self):
        cert, key = self.workdir / "self-signed.pem", self.workdir / "self-signed.key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                        "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True)
        untrusted = Service(self.workdir, str(cert), str(key), trusted=False)
        self.addCleanup(untrusted.stop)
        untrusted.start()

        client = self.start_client()
        self.x.wait_window("^Quillmark$")
        text = self.wait_stderr(client, self.error_page_shown(self.start_url) + ", not retrying")
        # Longer than the first two delays of the back-off: nothing tries again.
        time.sleep(2 * QUIET_PERIOD + 6)
        text = client.stderr()
        self.assertEqual(len(re.findall(self.error_page_shown(self.start_url), text)), 1, text)
        self.assertNotRegex(text, r"trying \S+ again")
        # The service never served the client a page: nothing reported to it.
        reports = json.loads(untrusted.get("/reports?since=0"))["reports"]
        self.assertEqual(reports, [])


if __name__ == "__main__":
    unittest.main()
