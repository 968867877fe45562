#!/usr/bin/env python3
"""The step runner of the Ardour tests, against a stand-in for Ardour that dies by a chosen
signal, fails, hangs or succeeds in each of its tries: a step is run again only after a death
by a signal, at most 5 times, with the files it writes put back as they were; anything else
fails at once.

  ardour_run_test.py --work FOLDER
"""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_run  # noqa: E402

# The stand-in: try number n (counted in a file) does the n-th of its actions. Every try first
# appends a line to the step's file, so a retry that did not put it back shows.
STAND_IN = r'''
import os, resource, signal, sys, time
counter, written, actions = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
n = int(open(counter).read()) if os.path.exists(counter) else 0
open(counter, "w").write(str(n + 1))
with open(written, "a") as f:
    f.write(f"try {n + 1}\n")
print("Ardour-like line before the end", flush=True)
sys.stderr.write("E2E stage: exporting\n")
action = actions[min(n, len(actions) - 1)]
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core files from the deaths below
if action == "segv":
    os.kill(os.getpid(), signal.SIGSEGV)
elif action == "abrt":
    os.kill(os.getpid(), signal.SIGABRT)
elif action == "fail":
    print("E2E FAIL: a check of ours", flush=True)
    sys.exit(3)
elif action == "hang":
    time.sleep(30)
'''

# (name, actions, retry, expected: "ok" or a part of the failure's text, tries, retries)
CASES = [
    ("two deaths, then a good run", "segv,abrt,ok", True, "ok", 3, ["SIGSEGV", "SIGABRT"]),
    ("a failed check is not retried", "fail,ok", True, "exited with 3", 1, []),
    ("five deaths fail the step", "segv", True, "died by SIGSEGV in all 5 tries", 5,
     ["SIGSEGV"] * 4),
    ("a death on the fifth try", "abrt,abrt,abrt,abrt,ok", True, "ok", 5, ["SIGABRT"] * 4),
    ("our timeout is not retried", "hang,ok", True, "did not finish within 2 s", 1, []),
    ("a step without retries", "segv,ok", False,
     "died by SIGSEGV after stage 'exporting' (log", 1, []),
]


def run_case(work, name, actions, retry, expected, tries, retries):
    """Returns the list of what went wrong in one case."""
    folder = os.path.join(work, name.replace(" ", "_").replace(",", ""))
    os.makedirs(folder)
    runner = ardour_run.Ardour(folder, os.path.join(folder, "vst", "none.so"), timeout=2)
    step_dir = os.path.join(folder, "step")
    os.makedirs(step_dir)
    written = os.path.join(step_dir, "written.txt")
    with open(written, "w") as f:
        f.write("before the step\n")
    counter = os.path.join(folder, "tries")
    command = [sys.executable, "-c", STAND_IN, counter, written, actions]
    try:
        runner.run("stand-in step", command, [step_dir], retry=retry)
        outcome = "ok"
    except ardour_run.Failed as problem:
        outcome = str(problem)
    wrong = []
    if expected not in outcome:
        wrong.append(f"outcome {outcome!r}, expected {expected!r}")
    if expected != "ok" and "| Ardour-like line before the end" not in outcome:
        wrong.append("the failure does not show the program's last lines")
    made = int(open(counter).read())
    if made != tries:
        wrong.append(f"{made} tries, expected {tries}")
    got = [signal for _, signal, _ in runner.retries]
    if got != retries or any(stage != "exporting" for _, _, stage in runner.retries):
        wrong.append(f"retries recorded {runner.retries}, expected {retries} at 'exporting'")
    lines = open(written).read().splitlines()
    want = ["before the step", f"try {tries}"] if retry else ["before the step", "try 1"]
    if lines != want:
        wrong.append(f"the step's file holds {lines}, expected {want}")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="scratch folder, wiped first")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failed = 0
    for name, actions, retry, expected, tries, retries in CASES:
        wrong = run_case(work, name, actions, retry, expected, tries, retries)
        print(("ok    " if not wrong else "FAIL  ") + name + "".join("\n      " + w
                                                               for w in wrong))
        failed += bool(wrong)
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
