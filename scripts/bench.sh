#!/usr/bin/env bash
# Builds the benchmarks as they are measured (Release, no tests) into build/bench and
# runs every benchmark, each beside its reference: the benchmark that its file
# names as what it is compared with ("next to", "beside", "against"), or the length of
# time it must keep up with. Prints, for each pair, "name: X ns vs reference Y ns =
# ratio" (benchmark time over reference time; medians of the repetitions, each
# benchmark's own measure: wall time where it runs on real time, else CPU time), and
# the benchmarks without a reference with their time alone.
#
# Environment: QMR_JOBS (build jobs, default all cores), QMR_BENCH_BUILD_DIR,
# QMR_BENCH_REPETITIONS (default 3), QMR_BENCH_FILTER (a regex over executable names).
# Window and Vulkan benchmarks run on a virtual display and the software device when
# no display is set, as the tests do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QMR_BENCH_BUILD_DIR:-$root/build/bench}
jobs=${QMR_JOBS:-$(nproc)}
repetitions=${QMR_BENCH_REPETITIONS:-3}
filter=${QMR_BENCH_FILTER:-.}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMR_BUILD_TESTS=OFF -DQMR_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$jobs"

results=$(mktemp -d)
# shellcheck source=headless.sh
. "$root/scripts/headless.sh"
cleanup() {
  headless_stop
  rm -rf "$results"
}
trap cleanup EXIT
headless_start

# Every benchmark executable of the build, one after another (never two at once, so
# that they do not measure each other).
mapfile -t executables < <(find "$build/bench" -type f -perm -u+x -name '*_bench' | sort)
if [ "${#executables[@]}" -eq 0 ]; then
  echo "no benchmarks in $build/bench" >&2
  exit 1
fi
failed=0
for executable in "${executables[@]}"; do
  name=$(basename "$executable")
  [[ "$name" =~ $filter ]] || continue
  echo "running $name" >&2
  # From its own folder, where the benchmarks that read files of the build find them.
  if ! (cd "$(dirname "$executable")" && "$executable" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null); then
    echo "$name: the run failed" >&2
    failed=1
  fi
done

status=0
python3 - "$results" <<'EOF' || status=$?
import json
import os
import sys

# The references, as the benchmarks' files state them: executable, benchmark, and
# either the benchmark it is compared with or "=N" for a length of N ns it must keep
# up with (an audio frame's playing time). A benchmark may have more than one. A new
# benchmark with a reference adds its row here.
REFERENCES = """
recompiled_funcs_bench BM_mtxf_mul_recompiled BM_mtxf_mul_inline
recompiled_funcs_bench BM_sins_f_recompiled BM_sins_f_inline
recompiled_funcs_bench BM_atan2s_recompiled BM_atan2s_inline
recompiled_funcs_bench BM_sdk_sinf_recompiled BM_sdk_sinf_inline
recompiled_funcs_inflate_bench BM_GameInflate BM_ZlibInflate
recompiled_funcs_track_bench BM_CollisionQuery BM_EveryTriangleWalk
recompiled_funcs_audio_frame_bench BM_alAudioFrame16Voices =33378684
recompiled_funcs_audio_frame_bench BM_aspMainOnThatFrame16Voices =33378684
recompiled_funcs_shading_bench BM_obj_shade_fancy_recompiled BM_obj_shade_fancy_inline_with_envmap
recompiled_funcs_shading_bench BM_fine_lighting_recompiled BM_obj_shade_fancy_inline
recompiled_funcs_behaviour_bench BM_run_object_loop_func BM_plain_switch
rsp_audio_bench BM_AudioFrame16Voices =5000000
obj_animate_bench BM_Native BM_GameRoutine
obj_animate_bench BM_NativeIncremental BM_GameRoutine
LiveRecomp_bench BM_ChecksumLive BM_ChecksumCTextO2
LiveRecomp_bench BM_ChecksumLive BM_ChecksumQemuUser/iterations:5/manual_time
LiveRecomp_bench BM_MatmulLive BM_MatmulCTextO2
LiveRecomp_bench BM_MatmulLive BM_MatmulQemuUser/iterations:5/manual_time
vuviraved_mods_bench BM_RunHook/1 BM_DirectCallsWithOneCopyEach/1
vuviraved_mods_bench BM_RunHook/3 BM_DirectCallsWithOneCopyEach/3
zaduzudavov_bench BM_ConsoleThreadHandOff/real_time BM_HostLightweightSemaphorePingPong/real_time
zaduzudavov_bench BM_ConsoleThreadHandOff/real_time BM_HostPosixSemaphorePingPong/real_time
ve64_preset_lookup_bench PresetLookupSecondFrame HashAndOneLookupPerCall
ruzid_buffer_bench BM_UploadAndReadback/1048576/real_time BM_Memcpy/1048576/real_time
ruzid_buffer_bench BM_UploadAndReadback/16777216/real_time BM_Memcpy/16777216/real_time
ve64_game_frame_bench GameFrameMatch CallPairingByHash
ve64_tmem_hasher_bench TMEMHasherV5PaddedTile OneShotXXH3
ve64_gbi_dialect_frame_bench QMRFrame VertexMinimum
ve64_gbi_dialect_frame_bench QMRFrame DrawDataMinimum
ve64_buffer_uploader_bench BM_UploaderSubmitWait/real_time BM_PlainMemcpy/real_time
ve64_raster_variant_bench BM_RasterSpecialisationSPIRV/real_time BM_RasterCompileShaderc/real_time
ve64_texture_cache_bench BM_TMEMUploads/256/1/real_time BM_Memcpy/1048576
ve64_texture_cache_bench BM_TMEMUploads/256/0/real_time BM_Memcpy/1048576
ve64_texture_cache_bench BM_DDSStream/real_time BM_Memcpy/1048576
"""

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(folder):
    """{executable: {run name: (ns or None, error text)}}, the medians of the runs."""
    found = {}
    for file in sorted(os.listdir(folder)):
        executable = file[:-len(".json")]
        with open(os.path.join(folder, file)) as f:
            try:
                report = json.load(f)
            except ValueError:
                continue
        runs = {}
        for b in report.get("benchmarks", []):
            name = b.get("run_name", b["name"])
            if b.get("error_occurred"):
                runs[name] = (None, b.get("error_message", "error"))
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            if b.get("run_type") == "iteration" and name in runs:
                continue  # a single repetition reports no aggregates
            real = name.endswith("/real_time") or name.endswith("/manual_time")
            value = b["real_time" if real else "cpu_time"] * UNIT_NS[b.get("time_unit", "ns")]
            runs[name] = (value, None)
        found[executable] = runs
    return found


def main(folder):
    found = load(folder)
    pairs = {}
    for line in REFERENCES.strip().splitlines():
        executable, benchmark, reference = line.split()
        pairs.setdefault((executable, benchmark), []).append(reference)
    references = {(e, r) for (e, _), refs in pairs.items() for r in refs if not r.startswith("=")}
    for executable in sorted(found):
        runs = found[executable]
        print("[%s]" % executable)
        for name, (ns, error) in runs.items():
            if error is not None:
                print("%s: skipped (%s)" % (name, error))
                continue
            refs = pairs.get((executable, name))
            if not refs:
                if (executable, name) not in references:
                    print("%s: %.1f ns (no reference)" % (name, ns))
                continue
            for reference in refs:
                if reference.startswith("="):
                    ref_ns, ref_name = float(reference[1:]), "the time it plays"
                elif reference in runs and runs[reference][0] is not None:
                    ref_ns, ref_name = runs[reference][0], reference
                else:
                    print("%s: %.1f ns, reference %s did not run" % (name, ns, reference))
                    continue
                print("%s: %.1f ns vs reference %.1f ns = %.3f (%s)" % (name, ns, ref_ns, ns / ref_ns, ref_name))
        for (e, benchmark) in sorted(pairs):
            if e == executable and benchmark not in runs:
                # Some are built only with parts of the build that this configuration
                # leaves out (the live recompiler's kernels come with the tests' tools).
                print("%s: listed with a reference, not in this build" % benchmark)
    return 0 if found else 1


sys.exit(main(sys.argv[1]))
EOF
exit $((failed | status))
