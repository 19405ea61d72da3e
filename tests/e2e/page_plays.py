#!/usr/bin/env python3
"""Opens an HTML page in headless Chromium and tells whether its first video element plays.

Usage: page_plays.py CHROMIUM PAGE.html
Drives Chromium over the DevTools protocol on a pipe (no network port): loads the page, presses
play on the video (muted, as a browser lets a page start it), waits until its time has moved, and
prints one JSON line: {"title", "src", "playing", "currentTime", "videoWidth", "videoHeight",
"error"}. Exits 0 when that line was printed, 1 when the browser could not be driven."""
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    chromium, page = sys.argv[1], os.path.abspath(sys.argv[2])
    profile = tempfile.mkdtemp(prefix="page-plays-")
    to_browser_r, to_browser_w = os.pipe()
    from_browser_r, from_browser_w = os.pipe()
    args = [chromium, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe",
            "--autoplay-policy=no-user-gesture-required", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")

    def child_fds():
        os.dup2(to_browser_r, 3)
        os.dup2(from_browser_w, 4)

    browser = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_browser_r)
    os.close(from_browser_w)
    reader = os.fdopen(from_browser_r, "rb")
    pending = b""
    next_id = [0]

    def call(method, params=None, session=None, timeout=30):
        nonlocal pending
        next_id[0] += 1
        message = {"id": next_id[0], "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(to_browser_w, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\0" in pending:
                raw, pending = pending.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == next_id[0]:
                    if "error" in answer:
                        raise RuntimeError(answer["error"])
                    return answer["result"]
            chunk = os.read(from_browser_r, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            pending += chunk
        raise RuntimeError("no answer to " + method)

    try:
        target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        call("Page.enable", session=session)
        call("Page.navigate", {"url": "file://" + page}, session=session)
        script = """(async () => {
          for (let i = 0; i < 100 && document.readyState !== 'complete'; ++i)
            await new Promise(r => setTimeout(r, 50));
          const v = document.querySelector('video');
          if (!v) return {title: document.title, src: null, playing: false};
          v.muted = true;
          let error = null;
          try { await v.play(); } catch (e) { error = String(e); }
          const start = v.currentTime;
          for (let i = 0; i < 60 && v.currentTime - start < 0.5; ++i)
            await new Promise(r => setTimeout(r, 50));
          return {title: document.title, src: v.currentSrc, playing: !v.paused &&
                  v.currentTime - start >= 0.5, currentTime: v.currentTime,
                  videoWidth: v.videoWidth, videoHeight: v.videoHeight,
                  error: error || (v.error ? v.error.message || String(v.error.code) : null)};
        })()"""
        result = call("Runtime.evaluate", {"expression": script, "awaitPromise": True,
                                           "returnByValue": True}, session=session, timeout=60)
        print(json.dumps(result["result"].get("value")))
        return 0
    except Exception as e:  # the browser could not be driven
        print("page_plays: " + str(e), file=sys.stderr)
        return 1
    finally:
        browser.kill()
        browser.wait()
        subprocess.run(["rm", "-rf", profile])


if __name__ == "__main__":
    sys.exit(main())
