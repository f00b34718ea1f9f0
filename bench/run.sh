#!/usr/bin/env bash
# Builds every benchmark under bench/ in release mode (in build-bench/, or
# $BENCH_BUILD_DIR), runs each one and prints one table of what was measured:
# the figure, and where a benchmark compares, the reference measured in the
# same run, the ratio and the goal. Every benchmark makes its own data with
# the feed simulator's generator.
#
#   bash bench/run.sh            all benchmarks
#   bash bench/run.sh ingest     only those whose name contains "ingest"
#
# The raw lines ("benchmark<TAB>name<TAB>value<TAB>unit") are kept in
# $BUILD_DIR/bench-results.tsv, each benchmark's own messages in
# $BUILD_DIR/bench-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
FILTER=${1:-}
TIMEOUT=${BENCH_TIMEOUT:-1800}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAPVANE_BUILD_TESTS=OFF \
  -DLAPVANE_BUILD_GUI=ON -DLAPVANE_BUILD_BENCH=ON -DLAPVANE_BUILD_FUZZ=OFF -DLAPVANE_SANITIZE=OFF >/dev/null
benches=()
for src in bench/*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -z "$FILTER" ] || [[ "$name" == *"$FILTER"* ]]; then
    benches+=("$name")
  fi
done
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmark matches \"$FILTER\"" >&2
  exit 2
fi
targets=()
for b in "${benches[@]}"; do targets+=("bench_$b"); done
echo "Building ${#targets[@]} benchmarks in $BUILD_DIR (Release)..." >&2
# The build keeps off the cores the benchmarks run on (BENCH_BUILD_CPUS, BENCH_BUILD_JOBS).
if ! taskset -c "${BENCH_BUILD_CPUS:-2-5}" cmake --build "$BUILD_DIR" -j "${BENCH_BUILD_JOBS:-4}" \
    --target "${targets[@]}" >"$BUILD_DIR/bench-build.log" 2>&1; then
  grep -E "error|FAILED" "$BUILD_DIR/bench-build.log" | head -20 >&2
  echo "build failed; see $BUILD_DIR/bench-build.log" >&2
  exit 1
fi

results="$BUILD_DIR/bench-results.tsv"
logs="$BUILD_DIR/bench-logs"
mkdir -p "$logs"
: >"$results"
failed=0
for b in "${benches[@]}"; do
  exe="$BUILD_DIR/bench/bench_$b"
  echo "Running $b..." >&2
  start=$(date +%s%N)
  if timeout "$TIMEOUT" "$exe" >"$logs/$b.out" 2>"$logs/$b.err"; then
    status=ok
  else
    status="failed (exit $?)"
    failed=1
  fi
  end=$(date +%s%N)
  # Only "name<TAB>number<TAB>unit" lines are figures; anything else is a remark.
  awk -F'\t' -v b="$b" 'NF == 3 && $2 ~ /^-?[0-9.]+(e[-+]?[0-9]+)?$/ { print b "\t" $1 "\t" $2 "\t" $3 }' \
    "$logs/$b.out" >>"$results"
  ms=$(( (end - start) / 1000000 ))
  printf '%s\t_wall_time\t%d.%03d\ts\n' "$b" $((ms / 1000)) $((ms % 1000)) >>"$results"
  [ "$status" = ok ] || printf '%s\t_status\t1\t%s\n' "$b" "$status" >>"$results"
done

python3 - "$results" <<'EOF'
import sys

rows = [l.rstrip('\n').split('\t') for l in open(sys.argv[1]) if l.strip()]
value = {}
for b, name, v, unit in rows:
    value[name] = (float(v), unit)

# measured figure -> (reference figure or None, how the ratio reads, goal)
# goal: (op, limit, on what: 'value' or 'ratio')
COMPARE = {
    'ingest_decode_rate': ('ingest_split_rate', 'of raw line split', ('>=', 0.1, 'ratio')),
    'ingest_decode_time': (None, '', ('<=', 5.0, 'value')),
    'bridge_frame_objects_per_s': (None, '', ('>=', 100000.0, 'value')),
    'bridge_ingest_objects_per_s': (None, '', ('>=', 50000.0, 'value')),
    'bridge_ingest_decode_seconds': (None, '', ('<=', 30.0, 'value')),
    'bridge_ingest_longest_pass': (None, '', ('<=', 50.0, 'value')),
    'bridge_threaded_records_per_s': ('bridge_main_thread_records_per_s', 'of the main-thread mode', ('>=', 10000.0, 'value')),
    'bridge_threaded_longest_hand_over_ms': (None, '', ('<=', 20.0, 'value')),
    'ingest_nodb_decode_rate': ('ingest_split_rate', 'of raw line split', None),
    'ingest_telemetry_rate': ('line_split_1h_60cars_telemetry_rate', 'of raw line split', None),
    'row_memo_stepwise_longest_insert_busy': ('row_memo_plain_longest_insert_busy', 'of the plain rehash', None),
    'row_memo_stepwise_fill': ('row_memo_plain_fill', 'of the plain rehash', None),
    'section_averages_pit_lane_1000_laps_median': ('section_averages_pit_lane_1000_laps_plain_median', 'of the walk over every lap', None),
    'section_averages_track_1000_laps_median': ('section_averages_track_1000_laps_plain_median', 'of the walk over every lap', None),
    'sectionlog_layer_rate': ('sectionlog_plain_insert_rate', 'of plain prepared insert', None),
    'sectionlog_layer_one_transaction_rate': ('sectionlog_plain_insert_rate', 'of plain prepared insert', None),
    'field_cutter_rate': ('line_split_24h_60cars_rate', 'of raw line split', None),
    'rss_peak_ingest': (None, '', ('<=', 1024.0, 'value')),
    'grid_refresh_60_cars_mean': (None, '', ('<=', 5000.0, 'value')),
    'grid_refresh_60_cars_best': (None, '', ('<=', 5000.0, 'value')),
    'display_tick_60_cars_median': (None, '', ('<=', 4.0, 'value')),
    'toggle_option_24h_60cars_median': (None, '', ('<=', 100.0, 'value')),
    'toggle_option_setup_shown_24h_60cars_median': (None, '', ('<=', 100.0, 'value')),
    'track_editor_save_24h_60cars_median': (None, '', ('<=', 1000.0, 'value')),
    'track_editor_regenerate_24h_60cars_median': (None, '', ('<=', 1000.0, 'value')),
    'time_card_all_cars_first_fill': (None, '', ('<=', 2000.0, 'value')),
    'time_card_refresh_no_new_lap': (None, '', ('<=', 50.0, 'value')),
    'drive_times_refresh_median': (None, '', ('<=', 20.0, 'value')),
    'track_layer_rebuild_7000_points': (None, '', ('<=', 20.0, 'value')),
    'track_layer_frame_copy': (None, '', ('<=', 1.0, 'value')),
    'map_positions_60_cars_median': (None, '', ('<=', 200.0, 'value')),
    'map_frame_60_cars_median': (None, '', ('<=', 5.0, 'value')),
    'window_manager_refresh_12_windows_mean': ('window_manager_refresh_12_windows_rendered_mean', 'of rendering each window', ('<=', 20.0, 'value')),
    'window_manager_refresh_12_windows_median': (None, '', ('<=', 20.0, 'value')),
    'running_order_build_fill_mean': (None, '', ('<=', 0.3, 'value')),
    'telemetry_table_tick_60_cars_median': (None, '', ('<=', 3.0, 'value')),
    'telemetry_table_tick_and_paint_60_cars_median': ('telemetry_table_tick_and_paint_qt_delegate_60_cars_median', 'of Qt\'s own delegate', None),
    'running_order_shown_decode_rate': ('running_order_hidden_decode_rate', 'of window hidden', ('>=', 0.5, 'ratio')),
    'running_order_shown_every_crossing_decode_rate': ('running_order_hidden_decode_rate', 'of window hidden', None),
    'close_session_windows_gone': (None, '', ('<=', 0.5, 'value')),
    'close_session_process_gone': (None, '', ('<=', 3.0, 'value')),
    'snapshot_load_session_ms': (None, '', ('<=', 500.0, 'value')),
    'replay_jump_cold_seconds': ('replay_jump_plain_cold_seconds', 'of the plain first jump', ('<=', 1.1, 'ratio')),
    'replay_jump_rss_with_frames': ('replay_jump_plain_rss_at_end', 'of the plain jump', ('<=', 1.3, 'ratio')),
    'replay_jump_peak_rss_with_frames': ('replay_jump_plain_peak_rss', 'of the plain peak', ('<=', 1.3, 'ratio')),
    'replay_jump_short_cold_seconds': ('replay_jump_short_plain_cold_seconds', 'of the plain first jump', None),
    'replay_jump_short_rss_with_frames': ('replay_jump_short_plain_rss_at_end', 'of the plain jump', None),
    'replay_jump_short_peak_rss_with_frames': ('replay_jump_short_plain_peak_rss', 'of the plain peak', ('<=', 1.3, 'ratio')),
    'replay_jump_seconds': (None, '', ('<=', 1.0, 'value')),
    'replay_jump_middle_seconds': (None, '', ('<=', 1.0, 'value')),
    'replay_jump_pack_ms': ('replay_jump_pack_one_thread_ms', 'of packing on one thread', None),
    'replay_jump_unpack_ms': ('replay_jump_copy_ms', 'of a whole copy', None),
    'snapshot_read_ms': ('snapshot_read_one_thread_ms', 'of one thread', None),
    'close_session_index_cpu': (None, '', ('<=', 3.0, 'value')),
    'merge_sessions_time': (None, '', ('<=', 10.0, 'value')),
    'close_session_file_bytes': ('close_session_pack_zlib6_bytes', 'of zlib level 6', ('<=', 1.1, 'ratio')),
    'scoreboard_refresh_mean': (None, '', ('<=', 5.0, 'value')),
    'stint_report_refresh_60x25_all_cars': (None, '', ('<=', 50.0, 'value')),
    'stint_report_edit_60x25': (None, '', ('<=', 100.0, 'value')),
    'telemetry_peak_rss': (None, '', ('<=', 2560.0, 'value')),
    'soak_realtime_every_window_max_gap': ('soak_realtime_main_window_max_gap', 'of main window alone', ('<=', 50.0, 'value')),
    'soak_x100_every_window_max_gap': ('soak_x100_main_window_max_gap', 'of main window alone', ('<=', 100.0, 'value')),
    'soak_x100_every_window_busy': ('soak_x100_main_window_busy', 'of main window alone', ('<=', 50.0, 'value')),
    'soak_x100_every_window_interface_disk_calls': (None, '', ('<=', 0.0, 'value')),
    'soak_x100_every_window_blocked_gaps_over_50': (None, '', ('<=', 0.0, 'value')),
    'telemetry_archived_bytes_per_sample': (None, '', ('<=', 64.0, 'value')),
    'live_csv_decode_on': ('live_csv_decode_off', 'of AutoSave CSV off', ('<=', 1.1, 'ratio')),
    'live_csv_decode_on_cpu': ('live_csv_decode_off_cpu', 'of AutoSave CSV off', None),
    'live_sections_all_changing_median': (None, '', ('<=', 5.0, 'value')),
    'live_sections_none_changing_median': (None, '', ('<=', 0.5, 'value')),
    'passes_recount_time': ('passes_recount_database_time', 'of a query per crossing', ('<=', 5.0, 'value')),
    'bridge_output_connect_burst_median': (None, '', ('<=', 200.0, 'value')),
    'chart_refresh_save_csv_60x900': (None, '', ('<=', 300.0, 'value')),
    'chart_refresh_weather_10000_median': (None, '', ('<=', 20.0, 'value')),
    'chart_refresh_highlight_60x900_median': (None, '', ('<=', 100.0, 'value')),
    'chart_refresh_wheel_zoom_60x900_median': (None, '', ('<=', 100.0, 'value')),
    # chart types on the 24-hour, 60-car race (bench/charts/)

    # gap analysis
    'chart_refresh_gap_analysis_pass_median': (None, '', ('<=', 100.0, 'value')),
    'chart_refresh_gap_analysis_painted_median': (None, '', ('<=', 300.0, 'value')),

    # tow analysis and lap comparisons
    'chart_refresh_tow_all_cars_painted_median': (None, '', ('<=', 300.0, 'value')),

    # lap-time charts
    'chart_refresh_laptime_all_cars_median': (None, '', ('<=', 50.0, 'value')),
    'chart_refresh_laptime_all_cars_painted_median': (None, '', ('<=', 300.0, 'value')),
    'chart_refresh_laptime_by_driver_median': (None, '', ('<=', 150.0, 'value')),

    # race gap, push-to-pass and passes charts
    'chart_refresh_gap_on_track_each_line_pass_median': (None, '', ('<=', 500.0, 'value')),
    'chart_refresh_gap_to_leader_pass_median': (None, '', ('<=', 50.0, 'value')),

    # section-time and average lap-time charts
    'chart_refresh_section_by_driver_median': (None, '', ('<=', 200.0, 'value')),
    'chart_refresh_average_laptimes_all_cars_median': (None, '', ('<=', 50.0, 'value')),

    # telemetry chart
    'chart_refresh_telemetry_live_10x6_median': (None, '', ('<=', 100.0, 'value')),
    'clock_tick_10_clocks_median': ('clock_tick_10_clocks_fit_every_tick_median', 'of fitting the font every tick', ('<=', 1.0, 'value')),
}

def fmt(v):
    if v == int(v) and abs(v) < 1e15:
        return '{:,.0f}'.format(v)
    if abs(v) >= 100:
        return '{:,.1f}'.format(v)
    return '{:.3g}'.format(v)

out = []
misses = []
for b, name, v, unit in rows:
    v = float(v)
    if name == '_status':
        out.append((b, 'FAILED', unit, '', '', '', ''))
        continue
    ref_text = ratio_text = goal_text = ''
    spec = COMPARE.get(name)
    ratio = None
    if spec:
        ref, reads, goal = spec
        if ref and ref in value:
            rv, ru = value[ref]
            ref_text = '%s %s (%s)' % (fmt(rv), ru, ref)
            if rv:
                ratio = v / rv
                ratio_text = '%.3g %s' % (ratio, reads)
        if goal:
            op, limit, on = goal
            x = ratio if on == 'ratio' else v
            if x is not None:
                ok = x >= limit if op == '>=' else x <= limit
                goal_text = '%s %s %s: %s' % ('ratio' if on == 'ratio' else 'goal', op, fmt(limit) if on == 'value' else limit,
                                              'met' if ok else 'MISSED')
                if not ok:
                    misses.append(name)
    out.append((b, name, fmt(v) + ' ' + unit, ref_text, ratio_text, goal_text))

head = ('benchmark', 'measure', 'figure', 'reference (same run)', 'ratio', 'goal')
out = [tuple(r) + ('',) * (len(head) - len(r)) for r in out]
widths = [max(len(str(r[i])) for r in out + [head]) for i in range(len(head))]
line = '  '.join('-' * w for w in widths)
print('  '.join(h.ljust(w) for h, w in zip(head, widths)).rstrip())
print(line)
last = None
for r in out:
    if last is not None and r[0] != last:
        print()
    last = r[0]
    print('  '.join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
if misses:
    print('\ngoals missed: ' + ', '.join(misses))
EOF
exit $failed
