#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page measured in headless Chromium (tools/bench.sh runs it):

    bench/web_page.py PAGE_DIR [--runs N]

- a whole Read on the simulated chip, from the click on YES to the main
  loop's next look at the mouse, against the waits it asked for (the page's
  worker reports both); and its shortest wait against the asked;
- the page's download: every file it loads, compressed with gzip -9 (what a
  static host sends when it compresses);
- start to first screen: from the navigation to the first picture painted.

Prints rows of tools/bench.sh's table; exit code 1 when a goal is missed.
"""

import argparse
import gzip
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import cdp  # noqa: E402

PROGRAM = "web_page.py"
YES_ON_READ = [(60, 415), (270, 460)]  # Read, then YES


def row(what, median, spread, goal, met):
    print(f"| {what} | {median} | {spread} | {goal} | {'met' if met else '**MISSED**'} | {PROGRAM} |", flush=True)


def download_bytes(page_dir):
    total = compressed = 0
    for folder, _, names in sorted(os.walk(page_dir)):
        for name in sorted(names):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            total += len(data)
            compressed += len(gzip.compress(data, 9))
    return total, compressed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="gds-web-bench.")
    ok = True
    try:
        total, compressed = download_bytes(options.page)
        print(f"web_page: the page's files: {total} bytes, {compressed} with gzip -9")
        met = compressed <= 1 << 20
        ok &= met
        row("The page's download, compressed (gzip -9)", f"{compressed / 1024:.0f} KiB",
            f"{total / 1024:.0f} KiB uncompressed", "≤ 1 MiB", met)

        with cdp.Session(options.page, work) as s:
            first_ms, ratios, shortest = [], [], []
            for i in range(options.runs):
                s.open()
                first_ms.append(s.wait_for("gdsPage.firstFrameMs", 20, "the first picture"))
                s.wait_for("gdsPage.frames > 0 && gdsPage.busy.length >= 0")
                before = s.evaluate("gdsPage.busy.length")
                for point in YES_ON_READ:
                    s.click(*point)
                    s.wait_for("true")
                # The Read is the stretch with well over a thousand waits.
                stretch = s.wait_for(f"gdsPage.busy.slice({before}).find((b) => b.waits > 1000)", 30, "the Read's end")
                ratio = stretch["lengthUs"] / stretch["askedUs"]
                ratios.append(ratio)
                shortest.append(stretch["shortestRatio"])
                print(f"web_page: run {i + 1}: first screen after {first_ms[-1]:.0f} ms; Read {stretch['lengthUs'] / 1000:.1f} ms "
                      f"for {stretch['askedUs'] / 1000:.0f} ms of {stretch['waits']} waits asked: {ratio:.4f}×, "
                      f"{stretch['waitedUs'] / 1000:.1f} ms of it in the waits, {stretch['lateWaits']} waits 0.1 ms late or more, "
                      f"shortest wait {stretch['shortestRatio']:.4f}× the asked")
        median = statistics.median(ratios)
        met = median <= 1.01
        ok &= met
        row("A Read on the simulated chip in the page, against the waits it asked for", f"{median:.4f}×",
            f"{min(ratios):.4f}×–{max(ratios):.4f}× ({len(ratios)} runs)", "≤ 1.01×", met)
        met = min(shortest) >= 1.0
        ok &= met
        row("Its shortest wait in the page against the asked", f"{min(shortest):.4f}×",
            f"shortest of {len(shortest)} runs", "≥ 1.0×", met)
        first = statistics.median(first_ms)
        row("The page's start to its first screen (navigation to first picture)", f"{first:.0f} ms",
            f"{min(first_ms):.0f}–{max(first_ms):.0f} ms ({len(first_ms)} runs)", "—", True)
    except cdp.Skip as why:
        print(f"web_page: cannot run: {why}")
        return 1
    except cdp.Failure as why:
        print(f"web_page: FAILED: {why}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"web_page: {'ok' if ok else 'GOAL MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
