"""The registrable label of hosts by the public suffix list Debian ships.

Reads one lower-case host a line on standard input; writes, per host, the label just left of
its public suffix and the suffix itself, separated by a tab, or "none" and the suffix when
the host is itself a public suffix. The list's own algorithm: the longest matching rule wins,
"*" matches one label, an exception rule ("!") wins over all and gives its rule minus its
first label; with no rule the suffix is the last label.
"""
import sys

LIST = "/usr/share/publicsuffix/public_suffix_list.dat"

rules = set()
exceptions = set()
with open(LIST, encoding="utf-8") as f:
    for line in f:
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        rule = line.split()[0].lower()
        if rule.startswith("!"):
            exceptions.add(rule[1:])
        else:
            rules.add(rule)


def suffix_length(labels):
    for i in range(len(labels)):
        if ".".join(labels[i:]) in exceptions:
            return len(labels) - i - 1
    best = 1
    for i in range(len(labels)):
        tail = labels[i:]
        name = ".".join(tail)
        wild = ".".join(["*"] + tail[1:])
        if name in rules or wild in rules:
            best = max(best, len(tail))
    return best


for host in sys.stdin.read().split():
    labels = [label for label in host.split(".") if label]
    n = suffix_length(labels)
    suffix = ".".join(labels[len(labels) - n:])
    label = labels[len(labels) - n - 1] if len(labels) > n else "none"
    print(label + "\t" + suffix)
