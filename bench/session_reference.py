#!/usr/bin/python3
"""Times what a script does with a session file, for comparison with BM_SessionSave and BM_SessionLoad.

load: read the file, parse it with json and decode every curve ("ir", "magDb", "phaseDeg") from Base64 into
an array of 32-bit floats. save: the reverse on the same content (curves encoded to Base64 text, json.dumps
with its defaults, UTF-8, written through a temporary file that replaces the target). json.dumps with the
file's own layout (indent=2, ensure_ascii=False, CR LF) takes about twice as long: the defaults make the
faster yardstick. Prints the best time of the repeats in milliseconds.
Run: bench/session_reference.py load|save FILE [repeats]
"""
import array
import base64
import json
import os
import sys
import time

CURVES = ("ir", "magDb", "phaseDeg")


def load(path):
    with open(path, "rb") as f:
        root = json.loads(f.read().decode("utf-8"))
    for channel in root.get("channels", []):
        for key in CURVES:
            values = array.array("f")
            values.frombytes(base64.b64decode(channel.get(key, "")))
            channel[key] = values
    return root


def save(root, path):
    out = dict(root)
    out["channels"] = []
    for channel in root.get("channels", []):
        c = dict(channel)
        for key in CURVES:
            c[key] = base64.b64encode(channel[key].tobytes()).decode("ascii")
        out["channels"].append(c)
    text = json.dumps(out)
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(text.encode("utf-8"))
    os.replace(temporary, path)


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    mode, path = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    if mode == "load":
        seconds = best_of(lambda: load(path), repeats)
    else:
        root = load(path)
        target = path + ".py.tzo"
        seconds = best_of(lambda: save(root, target), repeats)
        os.remove(target)
    print("%.3f" % (seconds * 1000.0))


if __name__ == "__main__":
    main()
