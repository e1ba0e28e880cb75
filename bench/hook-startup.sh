#!/usr/bin/env bash
# What a hook costs the agent that runs it, against the cheapest possible process.
#
#   bench/hook-startup.sh [path/to/kelvo-mcp] [pairs]
#
# Runs `kelvo-mcp hook Stop` (nobody listening on the bridge socket) and /bin/true in turn,
# each with the same standard input, `pairs` times (default 200), once with a hook message of
# 330 characters on standard input (long enough that it is cut) and once with an empty one.
# Prints the median wall time of each command and the median of the per-pair ratios.
# Use a Release build; the figures move with the machine's load.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/rel/kelvo-mcp}"
pairs="${2:-200}"
[[ -x "$program" ]] || { echo "no kelvo-mcp at $program (build it first)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-hook-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/prefs"
message="$(printf 'word %.0s' $(seq 1 66))"  # 330 characters
printf '{"hook_event_name":"Notification","session_id":"s1","cwd":"/w","message":"%s"}' \
  "$message" > "$work/message.json"
: > "$work/empty.json"

KELVO_PREFERENCES_DIR="$work/prefs" XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work" \
perl -MTime::HiRes=time -MPOSIX=_exit -e '
  use strict; use warnings;
  my ($program, $data, $pairs, @inputs) = @ARGV;
  sub run_once {
    my ($input, @cmd) = @_;
    my $start = time;
    my $pid = fork // die "fork: $!";
    if ($pid == 0) {
      open(STDIN, "<", $input) or _exit(127);
      open(STDOUT, ">", "/dev/null"); open(STDERR, ">", "/dev/null");
      exec { $cmd[0] } @cmd or _exit(127);
    }
    waitpid($pid, 0);
    die "$cmd[0] exited with $?\n" if $? != 0;
    return time - $start;
  }
  sub median { my @s = sort { $a <=> $b } @_; my $n = @s;
               $n % 2 ? $s[($n - 1) / 2] : ($s[$n / 2 - 1] + $s[$n / 2]) / 2 }
  my @hook = ($program, "hook", "Stop", "--data-dir", $data);
  for my $input (@inputs) {
    run_once($input, @hook) for 1 .. 5;            # warm the page cache
    run_once($input, "/bin/true") for 1 .. 5;
    my (@h, @t, @r);
    for (1 .. $pairs) {
      my $a = run_once($input, @hook);
      my $b = run_once($input, "/bin/true");
      push @h, $a; push @t, $b; push @r, $a / $b;
    }
    my $name = (-s $input) ? "330-character message" : "empty stdin";
    printf "%-22s hook %.3f ms  /bin/true %.3f ms  median ratio %.2fx  (%d pairs)\n",
      $name, median(@h) * 1000, median(@t) * 1000, median(@r), $pairs;
  }
' "$program" "$work/data" "$pairs" "$work/message.json" "$work/empty.json"
ls -l "$program" | awk '{ printf "binary %s: %d bytes\n", $NF, $5 }'
