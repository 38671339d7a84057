#!/usr/bin/env bash
# The Slurm recipe of borvex-render's page (docs/render.md) runs as written
# on a real Slurm: a single-node cluster started here, as root, on localhost
# (munged, slurmctld and slurmd as daemons of this script, stopped by their
# ids on every way out), with
# the job completion log in a text file so that no database is needed. The
# page's two batch scripts ("#!" blocks of "Pictures and movies without a
# window": the one with #SBATCH lines, then the join) are submitted and run
# as they stand, only --chdir, the array and the cores given on sbatch's
# command line, the program's path and the piece's size in the environment.
# Checked: every frame is there once, each the same file as one process
# draws; every task COMPLETED in the completion log; the join; and a task
# requeued while it draws finishes its piece with no broken picture.
# Skips (status 77), saying why in one line, where Slurm cannot start: not
# root, not installed, or where its daemons cannot start or run a job at all
# (a chroot or a container without the cgroup mounts slurmd needs). Once a
# trial job has run, anything wrong is a failure.
#
# usage: slurm_recipe.sh PAGE BUILD_DIR
set -u
page=$1 build=$(cd "$2" && pwd)
section='# Pictures and movies without a window'
SKIP=77
say() { echo "slurm_recipe: $*"; }
skip() { say "skipped: $*"; exit $SKIP; }

[ "$(id -u)" -eq 0 ] || skip "Slurm's daemons are started as root, and this is not root"
for program in munged slurmctld slurmd sbatch scontrol squeue; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin command -v "$program" >/dev/null ||
    skip "$program is not installed (Debian: apt-get install slurm-wlm munge)"
done
export PATH=$PATH:/usr/sbin
for program in render/borvex-render inspector/borvex-check tools/borvex-sample; do
  [ -x "$build/$program" ] || { say "$build/$program is not built"; exit 1; }
done
# How this machine's control groups are mounted, for the reason of a skip.
case $(stat -fc %T /sys/fs/cgroup 2>/dev/null) in
  cgroup2fs) cgroups="cgroup v2 at /sys/fs/cgroup" ;;
  tmpfs) cgroups="cgroup v1 at /sys/fs/cgroup" ;;
  *) cgroups="no cgroup mount at /sys/fs/cgroup" ;;
esac
cannot_start() { skip "Slurm cannot run here ($cgroups): $*"; }
timeout 20 slurmd -C >/dev/null 2>&1 || cannot_start "slurmd -C cannot read this machine's hardware"

work=$(mktemp -d /tmp/borvex-slurm-XXXXXX)
chmod 755 "$work"
pids=()
# Every way out: the jobs cancelled, then each daemon by its id, SIGKILL
# after a few seconds; the folder goes unless BORVEX_KEEP_SLURM is set.
tear_down() {
  # The deadline may be past by now; the last waits get some seconds of their own.
  deadline=$((SECONDS + 60))
  if [ -n "${SLURM_CONF:-}" ] && [ -n "${jobs_submitted:-}" ]; then
    timeout 10 scancel $jobs_submitted 2>/dev/null
    wait_for 20 "the jobs to end" no_job_left "${jobs_submitted// /,}" >/dev/null
    # Each job's step daemon ends once slurmd has its account, and takes its socket in the spool with it.
    wait_for 30 "the jobs' step daemons to end" no_step_left >/dev/null
  fi
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  [ -n "${BORVEX_KEEP_SLURM:-}" ] && say "kept $work" || rm -rf "$work"
}
trap tear_down EXIT
trap 'exit 1' INT TERM HUP

# Waits up to SECONDS for a command to succeed, and never past the test's
# own deadline, well inside ctest's limit, so that the daemons are always
# stopped here; false, saying what it waited for, when it does not.
deadline=$((SECONDS + 480))
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  [ $end -le $deadline ] || end=$deadline
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.2
  done
  say "waited ${seconds} s for $what"
  return 1
}
# A daemon's last words, from its log and its output, on one line: its
# last fatal line, else its last line.
last_words() {
  local files=("$work/slurm/$1.log" "$work/slurm/$1.out") line
  line=$(cat "${files[@]}" 2>/dev/null | grep -a 'fatal' | tail -n 1)
  [ -n "$line" ] || line=$(cat "${files[@]}" 2>/dev/null | grep -a '[^[:space:]]' | tail -n 1)
  line=$(echo "$line" | sed 's/^\[[^]]*\] *//' | cut -c 1-200)
  echo "${line:-nothing in its log}"
}
# The first of the daemons (NAME=PID words) that is no longer running.
first_gone() {
  local daemon
  for daemon in "$@"; do
    kill -0 "${daemon#*=}" 2>/dev/null || { echo "${daemon%%=*}"; return 0; }
  done
  return 1
}
# Waits up to SECONDS for a command to succeed while the daemons run; skips,
# with the reason, when one of them ends first or the time runs out.
wait_while_up() {
  local seconds=$1 what=$2 daemons=$3 gone
  shift 3
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    # shellcheck disable=SC2086 # the daemons are words
    gone=$(first_gone $daemons) && cannot_start "$gone ended as it started: $(last_words "$gone")"
    [ $SECONDS -lt $end ] || cannot_start "waited $seconds s for $what; slurmd: $(last_words slurmd)"
    sleep 0.2
  done
}
# Ends the test with what went wrong and the daemons' last words.
fail() {
  say "$*"
  for log in "$work"/slurm/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 15 "$log"; }; done
  exit 1
}

# The page's batch scripts, as it shows them.
awk -v section="$section" -v out="$work" '
  $0 == section { inside = 1; next }
  inside && /^## / { inside = 0 }
  inside && !block && /^```sh$/ { block = 1; first = 1; text = ""; next }
  inside && block && /^```$/ {
    block = 0
    if (script) { n++; file = out "/script-" n ".sh"; printf "%s", text > file; close(file) }
    next
  }
  block { if (first) { script = ($0 ~ /^#!/); first = 0 } text = text $0 "\n" }
' "$page"
frames_script= join_script=
for f in "$work"/script-*.sh; do
  [ -f "$f" ] || continue
  if grep -q '^#SBATCH' "$f"; then frames_script=$f; elif [ -n "$frames_script" ]; then join_script=$f; break; fi
done
[ -n "$frames_script" ] || fail "no batch script with #SBATCH lines in \"$section\""
[ -n "$join_script" ] || fail "no join script after the batch script in \"$section\""
for want in '--resume' '--open-mode=append' '--chdir=' 'mkdir -p frames' 'last='; do
  grep -q -e "$want" "$frames_script" || fail "the batch script has no $want"
done
grep -q -e '-pattern_type glob' "$join_script" || fail "the join has no -pattern_type glob"
echo "--- the page's batch script:"; cat "$frames_script"; echo "--- and its join:"; cat "$join_script"; echo "---"

# Two free ports on localhost, the controller's and the node's.
read -r ctld_port node_port < <(/usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in held])')
[ -n "${node_port:-}" ] || fail "no free port on localhost"

# munge, with a key of its own and its socket in the folder.
mkdir -p "$work/munge" "$work/slurm/state" "$work/slurm/spool"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/slurm/munged.log" --seed-file="$work/munge/seed" \
  >>"$work/slurm/munged.out" 2>&1 &
pids+=($!)
daemons="munged=$!"
wait_while_up 20 "munged's socket" "$daemons" test -S "$socket"

node=$(hostname -s)
cpus=4
export SLURM_CONF=$work/slurm/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=borvex-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$work/slurm/jobcomp.txt
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
KillWait=5
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=30 State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurm/slurmctld.out" 2>&1 &
pids+=($!)
daemons="$daemons slurmctld=$!"
slurmd -D -f "$SLURM_CONF" -N "$node" >>"$work/slurm/slurmd.out" 2>&1 &
pids+=($!)
daemons="$daemons slurmd=$!"
node_idle() { [ "$(timeout 10 sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ]; }
wait_while_up 60 "the node to be idle" "$daemons" node_idle

# Whether none of the jobs (ids joined by commas) is queued, running or ending any more.
no_job_left() {
  local states
  states=$(timeout 10 squeue -h -t all -j "$1" -o %T 2>/dev/null) &&
    echo "$states" | awk '$1 != "" && !($1 ~ /^(COMPLETED|CANCELLED|FAILED|TIMEOUT|NODE_FAIL|PREEMPTED|BOOT_FAIL|DEADLINE|OUT_OF_MEMORY)$/) { left = 1 } END { exit left }'
}
# Whether no step daemon holds a socket in the node's spool.
no_step_left() { [ -z "$(find "$work/slurm/spool" -type s 2>/dev/null)" ]; }
# The completion log's records of a job's tasks: "TASK STATE" lines, in the order they ended.
task_states() {
  local job=$1
  awk -v job="$job" '
    { id = ""; task = ""; state = ""; array = ""
      for (i = 1; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] == "JobId") id = kv[2]
        if (kv[1] == "JobState") state = kv[2]
        if (kv[1] == "ArrayJobId") array = kv[2]
        if (kv[1] == "ArrayTaskId") task = kv[2]
      }
      if (array == job) print task, state }
  ' "$work/slurm/jobcomp.txt" 2>/dev/null
}

# A dump of FRAMES frames of CELLS cells each in RUN/run/statedump.txt, and
# what one process draws of it in RUN/ref.
make_run() {
  local run=$1 frames=$2 cells=$3 every=$4
  mkdir -p "$run/run" "$run/ref"
  awk -v frames="$frames" -v cells="$cells" 'BEGIN {
    srand(7)
    for (f = 0; f < frames; f++) {
      print f, cells
      for (c = 0; c < cells; c++)
        printf "%.5f %.5f %.5f %.5f %d %d %d\n", rand() * 2 - 1, rand() * 2 - 1, rand() * 2 - 1,
          0.1 + rand() * 0.1, rand() < 0.5, rand() < 0.5, 1
    }
  }' >"$run/run/statedump.txt"
  (cd "$run" && XDG_CACHE_HOME=$work/cache "$build/render/borvex-render" --every "$every" --spin-step 0.2 \
    --out ref/frame-%05d.png run/statedump.txt >"$run/ref.log" 2>&1) || { cat "$run/ref.log"; fail "the one-process render of $run failed"; }
}

# Submits the page's batch script in RUN; the job's id on standard output.
submit() {
  local run=$1 tasks=$2 piece=$3 every=$4
  (cd "$run" && BORVEX_RENDER=$build/render/borvex-render PIECE=$piece EVERY=$every XDG_CACHE_HOME=$work/cache \
    timeout 20 sbatch --parsable --chdir="$run" --array="0-$((tasks - 1))" --cpus-per-task=2 "$frames_script")
}

# Every frame of RUN's reference is in RUN/frames once, the same file, and
# nothing else is there but hidden temporaries; the tasks' logs drew each once.
check_frames() {
  local run=$1 job=$2 status=0
  local want have
  want=$(cd "$run/ref" && ls)
  have=$(cd "$run/frames" && ls)
  [ "$have" = "$want" ] || { say "$run/frames holds $(echo "$have" | wc -l) pictures, not the $(echo "$want" | wc -l) asked for"; status=1; }
  for name in $want; do
    cmp -s "$run/ref/$name" "$run/frames/$name" || { say "$run/frames/$name is not the one-process picture"; status=1; }
  done
  local drawn
  drawn=$(cat "$run"/frames-"$job"_*.log | sed -n 's/^borvex-render: \([0-9]*\) frames* (position.*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  [ "$drawn" -eq "$(echo "$want" | wc -l)" ] || { say "the tasks drew $drawn frames in all, not each of the $(echo "$want" | wc -l) once"; status=1; }
  return $status
}

# Every task's last record in the completion log is COMPLETED.
check_completed() {
  local job=$1 tasks=$2 t last
  for t in $(seq 0 $((tasks - 1))); do
    last=$(task_states "$job" | awk -v t="$t" '$1 == t { s = $2 } END { print s }')
    [ "$last" = COMPLETED ] || { say "task $t of job $job ended ${last:-with no record in the completion log}"; return 1; }
  done
}

# A trial job of no program of ours: where it does not complete, this
# machine's Slurm cannot run jobs at all, and the recipe cannot be tried.
trial=$(timeout 20 sbatch --parsable --chdir="$work" --output=/dev/null --wrap=true 2>"$work/slurm/sbatch.err") ||
  cannot_start "sbatch takes no job: $(grep -a '[^[:space:]]' "$work/slurm/sbatch.err" | tail -n 1)"
jobs_submitted=$trial
trial_recorded() { grep -q "JobId=$trial " "$work/slurm/jobcomp.txt" 2>/dev/null; }
wait_while_up 60 "a trial job to end" "$daemons" trial_recorded
trial_state=$(sed -n "s/.*JobId=$trial .*JobState=\([A-Z_]*\).*/\1/p" "$work/slurm/jobcomp.txt")
[ "$trial_state" = COMPLETED ] || cannot_start "a trial job ended ${trial_state:-with no state}; slurmd: $(last_words slurmd)"
say "Slurm up: node $node, controller on port $ctld_port"

status=0

# One: 25 frames of the sample's kind in pieces of 10, the last open-ended; then the join.
run=$work/one
make_run "$run" 25 6 1
job=$(submit "$run" 3 10 1) || fail "sbatch refused the page's script"
jobs_submitted="$jobs_submitted $job"
wait_for 180 "job $job to end" no_job_left "$job" || fail "job $job did not end"
check_frames "$run" "$job" || status=1
check_completed "$job" 3 || status=1
(cd "$run" && PATH=$build/inspector:$PATH BORVEX_CHECK=$build/inspector/borvex-check bash "$join_script") ||
  { say "the page's join failed"; status=1; }
movie_frames() { timeout 60 ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" 2>/dev/null; }
[ "$(movie_frames "$run/run.mp4")" = 25 ] || { say "the join's run.mp4 does not hold the 25 frames"; status=1; }
# The join refuses a set with a frame missing.
rm "$run/run.mp4" "$run/frames/frame-00017.png"
(cd "$run" && BORVEX_CHECK=$build/inspector/borvex-check bash "$join_script") >"$work/join.out" 2>&1 &&
  { say "the join ran with frame 17 missing"; status=1; }
grep -q 'frames/frame-00017.png is missing' "$work/join.out" || { say "the join did not name the missing frame"; cat "$work/join.out"; status=1; }
[ -e "$run/run.mp4" ] && { say "the join wrote a movie with a frame missing"; status=1; }
[ $status -eq 0 ] && say "ok: three tasks drew 25 frames, each once and as one process draws it; all COMPLETED; joined"

# Two: every 2nd position of 500 frames of 104 cells, pieces of 200, and task
# 1 requeued while it draws: it finishes its piece, drawing only what is missing.
run=$work/two
make_run "$run" 500 104 2
job=$(submit "$run" 3 200 2) || fail "sbatch refused the page's script"
jobs_submitted="$jobs_submitted $job"
# Task 1's piece, positions 201 to 399: some of it there, not all.
piece_drawn() { ls "$run/frames" 2>/dev/null | awk -F'[-.]' '$2 + 0 >= 201 && $2 + 0 <= 399' | wc -l; }
part_way() { local n; n=$(piece_drawn); [ "$n" -ge 5 ] && [ "$n" -lt 90 ]; }
if wait_for 120 "task 1 to be part way through its piece" part_way; then
  drawn_before=$(piece_drawn)
  timeout 20 scontrol requeue "${job}_1" || { say "scontrol requeue ${job}_1 failed"; status=1; }
  # A requeued task waits two minutes before it may start again; this one need not.
  queued_again() { [ "$(timeout 10 squeue -h -j "${job}_1" -o %T 2>/dev/null)" = PENDING ]; }
  wait_for 60 "task 1 to be queued again" queued_again &&
    timeout 20 scontrol update JobId="${job}_1" StartTime=now >>"$work/slurm/scontrol.out" 2>&1
  wait_for 240 "job $job to end" no_job_left "$job" || fail "job $job did not end after the requeue"
  # Pictures drawn before the kill are kept; the log says so in its second attempt's line.
  grep -q 'already there and whole' "$run/frames-${job}_1.log" ||
    { say "the requeued task drew its piece again instead of resuming it"; cat "$run/frames-${job}_1.log"; status=1; }
  for name in $(cd "$run/ref" && ls); do
    cmp -s "$run/ref/$name" "$run/frames/$name" || { say "$run/frames/$name is missing or not the one-process picture"; status=1; }
  done
  [ "$(cd "$run/frames" && ls | wc -l)" -eq 250 ] || { say "$run/frames holds other than the 250 pictures asked for"; status=1; }
  check_completed "$job" 3 || status=1
  # The join takes every 2nd position through its glob.
  (cd "$run" && EVERY=2 BORVEX_CHECK=$build/inspector/borvex-check bash "$join_script") ||
    { say "the page's join failed on every 2nd position"; status=1; }
  [ "$(movie_frames "$run/run.mp4")" = 250 ] || { say "the join's run.mp4 does not hold the 250 frames"; status=1; }
  task_states "$job" | awk '$1 == 1' | grep -vq COMPLETED ||
    { say "the completion log has no record of task 1's killed attempt"; task_states "$job"; status=1; }
  left=$(cd "$run/frames" && ls -A | grep '^\.' | tr '\n' ' ')
  say "task 1 requeued with $drawn_before of its 100 pictures drawn; temporaries left: ${left:-none}"
else
  say "task 1 was never caught part way through its piece"
  status=1
fi
[ $status -eq 0 ] && say "ok: the page's Slurm recipe, as written, on a single-node Slurm"
exit $status
