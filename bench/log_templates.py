"""How many distinct errors survive log compression, and at what size.

For every log of a labelled set (by default the logs of the routing set,
tests/data/routing/log, else the sample corpus's logs), and in total, prints: the distinct error and failure
templates in the input, how many of them `compress(kind="log")` and
`compress_log` keep, the output sizes, and the time of both with zlib level 1
over the same bytes as the yardstick.

    python bench/log_templates.py [--logs DIR] [--repeat N] [--per-log]

An error or failure line is found here independently of the package: one
regular expression of error and failure words, exception class names,
Android logcat and syslog priorities, failed HRESULTs and nonzero exit codes,
with counts of zero excluded. Its template is the line with digits,
hexadecimal numbers and paths masked, white space collapsed. A template is
kept when one of its lines is an output line, byte for byte.
"""

from __future__ import annotations

import argparse
import re
import statistics
import sys
from pathlib import Path

import tolvane_tool_compress_core as tc
from bench import best_time, zlib_level1

DEFAULT_LOGS = Path(__file__).resolve().parents[1] / "tests" / "data" / "routing" / "log"
CORPUS_LOGS = Path(__file__).resolve().parents[2] / "shared" / "corpus-sample" / "logs"

ERROR_LINE = re.compile(
    r"(?i:\b(?:errors?|fatal|fail(?:ed|ure|ures|s|ing)?|exception|panic(?:ked)?|traceback|"
    r"segmentation fault|segfault|critical|core dumped|invalid opcode|undefined reference|"
    r"permission denied|could not|cannot|unable to)\b)"
    r"|\b[A-Z][A-Za-z]*(?:Error|Exception)\b|\bBUG\b|\bE_FAIL\b|npm ERR!"
    r"|^\s*[EF]/\w|\d\s+[EF]\s+\S|^<[0-3]>"
    r"|(?i:hresult)\s*[=:]\s*0x[89a-fA-F][0-9a-fA-F]{7}"
    r"|(?i:exit (?:code|status)|exited with code)[ :=]*-?0*[1-9]"
)
ZERO_COUNT = re.compile(
    r"(?i)\b(?:0|no)\s+(?:errors?|failed|failures?|error\(s\))\b|\b(?:errors?|failures?|failed)\s*[:=]\s*0\b"
)
WARNING_START = re.compile(r"^\W{0,3}(?:\S+\s+){0,4}(?:W/|\bW\b|warn(?:ing)?\b)", re.IGNORECASE)

HEX = re.compile(r"0x[0-9a-fA-F]+")
DIGITS = re.compile(r"\d+")
PATH = re.compile(r"\S*/\S*")
SPACE = re.compile(r"\s+")


def is_error_line(line: str) -> bool:
    if not ERROR_LINE.search(line):
        return False
    stripped = ZERO_COUNT.sub("", line)
    return bool(ERROR_LINE.search(stripped))


def template(line: str) -> str:
    masked = PATH.sub("<P>", HEX.sub("<H>", line))
    return SPACE.sub(" ", DIGITS.sub("<N>", masked)).strip()


def error_templates(text: str) -> dict[str, set[str]]:
    templates: dict[str, set[str]] = {}
    for line in text.splitlines():
        if is_error_line(line):
            templates.setdefault(template(line), set()).add(line)
    return templates


def kept_templates(templates: dict[str, set[str]], output: str) -> int:
    shown = set(output.splitlines())
    return sum(1 for lines in templates.values() if not lines.isdisjoint(shown))


def compress_as_log(text: str) -> str:
    return tc.compress(text, kind="log")["content"]


def compress_log(text: str) -> str:
    return tc.compress_log(text)["content"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logs", type=Path, default=DEFAULT_LOGS if DEFAULT_LOGS.is_dir() else CORPUS_LOGS)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--per-log", action="store_true", help="print one row per log")
    args = parser.parse_args()
    paths = sorted(p for p in args.logs.iterdir() if p.is_file())
    if not paths:
        print(f"no logs in {args.logs}", file=sys.stderr)
        return 2

    totals = dict(templates=0, kept_new=0, kept_old=0, bytes=0, out_new=0, out_old=0, t_new=0.0, t_old=0.0, t_zlib=0.0)
    ratios_new, ratios_old = [], []
    if args.per_log:
        print(f"{'log':40} {'templ':>6} {'kept':>6} {'old':>6} {'bytes':>9} {'out':>8} {'old out':>8} {'t/old':>6}")
    for path in paths:
        text = path.read_text("utf-8", errors="replace")
        templates = error_templates(text)
        new_out, old_out = compress_as_log(text), compress_log(text)
        kept_new, kept_old = kept_templates(templates, new_out), kept_templates(templates, old_out)
        t_new = best_time(compress_as_log, text, args.repeat)
        t_old = best_time(compress_log, text, args.repeat)
        t_zlib = best_time(zlib_level1, text, args.repeat)
        size = len(text.encode("utf-8"))
        for key, value in dict(templates=len(templates), kept_new=kept_new, kept_old=kept_old, bytes=size,
                               out_new=len(new_out.encode("utf-8")), out_old=len(old_out.encode("utf-8")),
                               t_new=t_new, t_old=t_old, t_zlib=t_zlib).items():
            totals[key] += value
        ratios_new.append(t_new / t_zlib)
        ratios_old.append(t_old / t_zlib)
        if args.per_log:
            print(f"{path.name[:40]:40} {len(templates):6} {kept_new:6} {kept_old:6} {size:9} "
                  f"{len(new_out.encode()):8} {len(old_out.encode()):8} {t_new / t_old:6.2f}")

    def percent(part: float, whole: float) -> str:
        return f"{100.0 * part / whole:.1f} %" if whole else "-"

    print(f"{len(paths)} logs, {totals['bytes'] / 1e6:.1f} MB, {totals['templates']} error/failure templates")
    for label, kept, out, seconds, ratios in (
        ("compress(kind='log')", totals["kept_new"], totals["out_new"], totals["t_new"], ratios_new),
        ("compress_log", totals["kept_old"], totals["out_old"], totals["t_old"], ratios_old),
    ):
        print(f"{label:22} templates kept {kept} ({percent(kept, totals['templates'])}), "
              f"output {out / 1e6:.2f} MB ({percent(totals['bytes'] - out, totals['bytes'])} smaller), "
              f"{totals['bytes'] / seconds / 1e6:.0f} MB/s, time / zlib level 1: total "
              f"{seconds / totals['t_zlib']:.2f}, median {statistics.median(ratios):.2f}, worst {max(ratios):.2f}")
    print(f"time of compress(kind='log') / compress_log: {totals['t_new'] / totals['t_old']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
