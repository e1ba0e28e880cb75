#!/usr/bin/env bash
# How long an agent waits for `kelvo-mcp hook` at worst: the hook's one deadline (1.5 s from
# its start) against an input pipe that is never closed, together with each way the desktop
# program's side can stall.
#
#   bench/hook-deadline.sh [path/to/kelvo-mcp] [runs]
#
# For each case it runs the hook `runs` times (default 5) and prints the median and longest
# wall time, and the median less that of starting /bin/true the same way (what a process
# costs at all on this machine). A case passes when that net median stays within 1.5 s
# plus 100 ms (waking and exiting on a busy machine). Exits 1 when a case fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/rel/kelvo-mcp}"
runs="${2:-5}"
[[ -x "$program" ]] || { echo "no kelvo-mcp at $program (build it first)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-hook-deadline-XXXXXX")"
trap 'rm -rf "$work"' EXIT

KELVO_PREFERENCES_DIR="$work" XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work" \
perl -MTime::HiRes=time,sleep -MSocket -MPOSIX=_exit -MIO::Handle -e '
  use strict; use warnings;
  my ($program, $work, $runs) = @ARGV;
  my $limit = 1.5 + 0.1;

  # A listener on <dir>/bridge.sock. "silent" never accepts; "full" never accepts and its
  # backlog is filled first; "late" is full until it accepts everything after 1.2 s.
  sub listener {
    my ($dir, $mode) = @_;
    my $path = "$dir/bridge.sock";
    socket(my $l, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
    bind($l, pack_sockaddr_un($path)) or die "bind: $!";
    listen($l, $mode eq "silent" ? 16 : 0) or die "listen: $!";
    my @held;
    if ($mode ne "silent") {
      for (1 .. 64) {
        socket(my $c, AF_UNIX, SOCK_STREAM, 0) or die;
        my $flags = fcntl($c, POSIX::F_GETFL(), 0);
        fcntl($c, POSIX::F_SETFL(), $flags | POSIX::O_NONBLOCK());
        last unless connect($c, pack_sockaddr_un($path));
        push @held, $c;
      }
    }
    my $pid = fork // die;
    if ($pid == 0) {
      if ($mode eq "late") {
        sleep 1.2;
        while (accept(my $c, $l)) { push @held, $c }
      }
      sleep 3600;
      _exit(0);
    }
    close $_ for @held;
    return $pid;
  }

  sub run_hook {
    my ($dir, @cmd) = @_;
    @cmd = ($program, "hook", "Stop", "--data-dir", $dir) unless @cmd;
    pipe(my $r, my $w) or die;
    $w->autoflush(1);
    print $w q({"hook_event_name":"Stop","session_id":"s1"});   # and the pipe stays open
    my $start = time;
    my $pid = fork // die;
    if ($pid == 0) {
      close $w;
      open(STDIN, "<&", $r) or _exit(127);
      open(STDOUT, ">", "/dev/null"); open(STDERR, ">", "/dev/null");
      exec { $cmd[0] } @cmd or _exit(127);
    }
    close $r;
    waitpid($pid, 0);
    my $took = time - $start;
    close $w;
    die "$cmd[0] exited with $?\n" if $? != 0;
    return $took;
  }

  my @base = sort { $a <=> $b } map { run_hook($work, "/bin/true") } 1 .. 5 * $runs;
  my $floor = $base[int(@base / 2)];
  printf "/bin/true started the same way: median %.3f s\n", $floor;
  my $failed = 0;
  for my $mode ("none", "silent", "full", "late") {
    my @t;
    for my $i (1 .. $runs) {
      my $dir = "$work/$mode-$i";
      mkdir $dir, 0700 or die;
      my $peer = $mode eq "none" ? 0 : listener($dir, $mode);
      push @t, run_hook($dir);
      if ($peer) { kill "TERM", $peer; waitpid($peer, 0) }
    }
    my @s = sort { $a <=> $b } @t;
    my $median = $s[int(@s / 2)];
    my $ok = $median - $floor < $limit;
    $failed ||= !$ok;
    printf "%-6s listener, input never closed: median %.3f s (net %.3f s), longest %.3f s  %s\n",
      $mode, $median, $median - $floor, $s[-1], $ok ? "ok" : "OVER 1.5 s";
  }
  exit($failed ? 1 : 0);
' "$program" "$work" "$runs"
