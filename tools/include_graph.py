#!/usr/bin/env python3
"""Checks that the includes of src/ and cli/ run one way.

Reads every #include "..." in the .h and .cpp files below the given folders
(default: src and cli), finds what each names, and fails when the includes
close a circle:
  - between units: a .h and the .cpp of the same name count as one unit, so
    a.cpp including b.h while b.cpp includes a.h is a circle;
  - between folders: a file of folder X including a file of folder Y is an
    arrow X -> Y; a circle of such arrows fails too. Folders are compared
    at every depth, so src/engine/epub and src/engine/pictures are two
    folders, and src/engine (with all below it) and src/common are two as
    well.
Includes that name no file of the tree (Qt, libraries, generated ui_*.h and
*.moc) are left out.

  tools/include_graph.py [--root DIR] [--dot] [FOLDER ...]

--dot prints the folder graph in Graphviz form instead of checking.
Exit status: 0 when there is no circle, 1 when there is one (each is
printed with the includes that close it), 2 on a usage error.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".cpp")
# Folders the build puts on the include path, besides the including file's own.
SEARCH = ("src", "src/ui")


def collect(root, folders):
    files = []
    for top in folders:
        for base, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCES):
                    files.append(os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/"))
    return files


def resolve(root, including, name, known):
    for folder in [os.path.dirname(including)] + list(SEARCH):
        path = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
        if path in known:
            return path
    return None


def unit(path):
    return os.path.splitext(path)[0]


def cycles(edges):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so that deep graphs do not hit the recursion limit.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--dot", action="store_true")
    parser.add_argument("folders", nargs="*", default=["src", "cli"])
    args = parser.parse_args()
    for f in args.folders:
        if not os.path.isdir(os.path.join(args.root, f)):
            print("no such folder: " + f, file=sys.stderr)
            return 2

    files = collect(args.root, args.folders)
    known = set(files)
    units, folders, exact = {}, {}, {}  # folders: one graph per depth
    why = {}  # (from, to) of units or folders -> the first include that makes it
    for path in files:
        with open(os.path.join(args.root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            target = resolve(args.root, path, name, known)
            if not target:
                continue
            arrows = [(units, unit(path), unit(target)),
                      (exact, os.path.dirname(path), os.path.dirname(target))]
            here, there = os.path.dirname(path).split("/"), os.path.dirname(target).split("/")
            for depth in range(1, max(len(here), len(there)) + 1):
                arrows.append((folders.setdefault(depth, {}), "/".join(here[:depth]), "/".join(there[:depth])))
            for graph, a, b in arrows:
                if a == b:
                    continue
                graph.setdefault(a, set()).add(b)
                why.setdefault((a, b), '%s includes "%s"' % (path, name))

    if args.dot:
        print("digraph folders {")
        for a in sorted(exact):
            for b in sorted(exact[a]):
                print('  "%s" -> "%s";' % (a, b))
        print("}")
        return 0

    failed = False
    reported = []
    graphs = [("units", units)] + [("folders", folders[d]) for d in sorted(folders)]
    for kind, graph in graphs:
        for component in cycles(graph):
            if component in reported:
                continue
            reported.append(component)
            failed = True
            members = set(component)
            print("include circle between %s: %s" % (kind, ", ".join(component)))
            for a in component:
                for b in sorted(graph.get(a, ())):
                    if b in members:
                        print("  " + why[(a, b)])
    if not failed:
        print("no include circles among %d files (%d units, %d folders)"
              % (len(files), len({unit(p) for p in files}), len({os.path.dirname(p) for p in files})))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
