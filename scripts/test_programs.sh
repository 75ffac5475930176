#!/usr/bin/env bash
# Runs every GoogleTest program of a build whole, all its cases in one process, in shuffled order
# once per seed, with the environment, working folder and resource locks CTest gives its cases:
# a case that leans on state another case left fails here though it passes alone under CTest.
#   scripts/test_programs.sh [SEED...]     (seeds 1 2 3 when none are given)
# DVH_BUILD_DIR names the build (build by default), DVH_JOBS the programs run at once. It runs
# the built programs as they are (build first); each run's output is kept in
# <build>/test-programs/, and the last line sums up.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DVH_BUILD_DIR:-$top/build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "test programs: no build in $build (run scripts/build.sh)" >&2; exit 2; }
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
cd "$build"
# The X server as scripts/test.sh starts it (-noreset keeps it taking clients between two).
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 - "$build" "${DVH_JOBS:-$(nproc)}" "$@" <<'EOF'
import collections, json, os, re, subprocess, sys, threading
from concurrent.futures import ThreadPoolExecutor

build, jobs, seeds = sys.argv[1], int(sys.argv[2]), sys.argv[3:] or ["1", "2", "3"]
listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)

# One entry per program: the cases CTest runs one at a time each name it with --gtest_filter.
programs = collections.OrderedDict()
for test in listing["tests"]:
    command = test.get("command") or []
    if not any(a.startswith("--gtest_filter=") for a in command):
        continue  # not a GoogleTest case (fuzz drivers, picture programs): one run is all it has
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if props.get("DISABLED"):
        continue
    setting = (tuple(props.get("ENVIRONMENT", [])), props.get("WORKING_DIRECTORY", build),
               tuple(props.get("RESOURCE_LOCK", [])))
    entry = programs.setdefault(command[0], {"setting": setting, "cases": 0})
    if entry["setting"] != setting:
        sys.exit(f"test programs: the cases of {command[0]} differ in environment, folder or lock")
    entry["cases"] += 1

logs = os.path.join(build, "test-programs")
os.makedirs(logs, exist_ok=True)
locks = collections.defaultdict(threading.Lock)
print_lock = threading.Lock()
failed_runs = []

def run(binary):
    env_list, folder, resource_locks = programs[binary]["setting"]
    env = dict(os.environ)
    for item in env_list:
        name, _, value = item.partition("=")
        env[name] = value
    name = os.path.basename(binary)
    held = [locks[l] for l in sorted(resource_locks)]
    for lock in held:
        lock.acquire()
    try:
        for seed in seeds:
            log = os.path.join(logs, f"{name}-seed{seed}.log")
            with open(log, "w") as out:
                try:
                    code = subprocess.run([binary, "--gtest_shuffle", f"--gtest_random_seed={seed}"],
                                          cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT,
                                          stdin=subprocess.DEVNULL, timeout=3600).returncode
                except subprocess.TimeoutExpired:
                    code = "timeout"
            with open(log, errors="replace") as text:
                failures = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)", text.read(), re.M)))
            verdict = "passed" if code == 0 else f"FAILED ({code})"
            with print_lock:
                print(f"{name} seed {seed}: {verdict}" + "".join(f"\n    {f}" for f in failures), flush=True)
                if code != 0:
                    failed_runs.append(f"{name} seed {seed}")
    finally:
        for lock in reversed(held):
            lock.release()

with ThreadPoolExecutor(max_workers=jobs) as pool:
    list(pool.map(run, programs))

cases = sum(p["cases"] for p in programs.values())
runs = len(programs) * len(seeds)
print(f"test programs: {runs - len(failed_runs)} of {runs} runs passed "
      f"({len(programs)} programs, {cases} cases, seeds {' '.join(seeds)}; logs in {logs})")
sys.exit(1 if failed_runs else 0)
EOF
