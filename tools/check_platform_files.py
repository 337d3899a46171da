#!/usr/bin/env python3
"""Checks on Linux what the Windows and macOS builds depend on:

- the files that the systems read from the programs before they run: the app
  bundle's Info.plist (and its localised texts), its entitlements, and the
  Windows application manifests (the icon file: test_platforms). Each must be well-formed and
  say what the system looks for in it;
- the app bundle's deployment script (as the build wrote it) and
  cmake/FinishBundle.cmake, which it runs after macdeployqt: the latter is
  run on a made-up bundle with a stand-in codesign, and must sign inner code
  first, ad hoc unless told an identity, the bundle last with the
  entitlements, make Qt's translations reachable, and name the code built
  for a newer macOS than the bundle's minimum;
- the Qt headers that each source file includes on Windows and on macOS
  (its #if branches evaluated with those systems' macros, our own headers
  followed; a system's own file, name_win.cpp and the like, only for the
  systems that build it): each must be of a Qt module that its library
  links there;
- the platform #if sites of the shared files (those that are no system's
  own file): at most --platform-sites of them, so that what differs from
  system to system stays in the systems' files.

  check_platform_files.py --version 1.0.1.44 --plist Info.plist
      --resources packaging/macos [--strings ja.lproj/InfoPlist.strings]
      [--minimum-macos 11.0] [--entitlements vellumark.entitlements]
      [--deploy-script deploy_bundle.cmake --finish-script FinishBundle.cmake
       --cmake cmake]
      [--sources ROOT --qt-headers QT_INCLUDE_DIR --links FOLDER=Mod,Mod ...
       [--platform-sites LIMIT]]
      --manifest a.manifest [--manifest b.manifest]

Exit status 1 with one line per fault.
"""
import argparse
import os
import plistlib
import re
import shlex
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WS_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"

# The comic archives that the program opens: extension and media type. macOS
# declares none of them, so the plist imports a type for each.
COMIC_TYPES = [("cbz", "application/vnd.comicbook+zip"), ("cbr", "application/vnd.comicbook-rar"),
               ("cb7", "application/x-cb7"), ("cbt", "application/x-cbt")]


def check_plist(path, version, resources, minimum_macos, faults):
    try:
        with open(path, "rb") as f:
            plist = plistlib.load(f, fmt=plistlib.FMT_XML)
    except Exception as e:  # noqa: BLE001 - any parse failure is the fault
        faults.append(f"{path}: not a well-formed property list: {e}")
        return

    def need(key, test, what):
        value = plist.get(key)
        if value is None:
            faults.append(f"{path}: no {key}")
        elif not test(value):
            faults.append(f"{path}: {key} is {value!r}, {what}")

    need("CFBundlePackageType", lambda v: v == "APPL", "should be APPL")
    need("CFBundleExecutable", lambda v: isinstance(v, str) and v != "", "should name the program")
    need("CFBundleIdentifier", lambda v: isinstance(v, str) and re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", v),
         "should be a reverse-DNS name")
    parts = [int(p) for p in version.split(".")]
    if len(parts) > 3:
        # At most three numbers; the fourth goes into the third, so that a
        # later version always has a larger bundle version.
        bundle_version = f"{parts[0]}.{parts[1]}.{parts[2] * 1000 + parts[3]}"
    else:
        bundle_version = version
    need("CFBundleVersion", lambda v: v == bundle_version and re.fullmatch(r"\d+(\.\d+){0,2}", v),
         f"should be {bundle_version} (at most three numbers)")
    if minimum_macos:
        need("LSMinimumSystemVersion", lambda v: v == minimum_macos,
             f"should be {minimum_macos}, the deployment target")
    short = ".".join(version.split(".")[:3])
    need("CFBundleShortVersionString", lambda v: v == short, f"should be {short}")
    need("CFBundleIconFile", lambda v: isinstance(v, str) and os.path.isfile(os.path.join(resources, v)),
         f"should name a file of {resources}")
    need("NSAppleEventsUsageDescription", lambda v: isinstance(v, str) and v.strip() != "",
         "should tell the user why the program controls the Finder")

    types = plist.get("CFBundleDocumentTypes")
    if not isinstance(types, list) or not types:
        faults.append(f"{path}: no CFBundleDocumentTypes")
        return
    epub = [t for t in types if isinstance(t, dict) and "application/epub+zip" in t.get("CFBundleTypeMIMETypes", [])]
    if not epub:
        faults.append(f"{path}: no document type for application/epub+zip")
        return
    t = epub[0]
    if "epub" not in t.get("CFBundleTypeExtensions", []):
        faults.append(f"{path}: the EPUB document type names no extension epub")
    if "org.idpf.epub-container" not in t.get("LSItemContentTypes", []):
        faults.append(f"{path}: the EPUB document type names no content type org.idpf.epub-container")
    if t.get("CFBundleTypeRole") not in ("Viewer", "Editor"):
        faults.append(f"{path}: the EPUB document type has no role")
    check_comic_types(path, plist, types, faults)


def check_comic_types(path, plist, types, faults):
    """One imported type and one document type for each comic archive: the
    imported type tells macOS the extension and media type, the document
    type names it."""
    imported = plist.get("UTImportedTypeDeclarations")
    if not isinstance(imported, list):
        faults.append(f"{path}: no UTImportedTypeDeclarations (macOS declares no comic archive types)")
        imported = []
    for ext, mime in COMIC_TYPES:
        found = []
        for d in imported:
            if not isinstance(d, dict):
                continue
            tags = d.get("UTTypeTagSpecification")
            tags = tags if isinstance(tags, dict) else {}
            if ext in tags.get("public.filename-extension", []):
                found.append((d, tags))
        if len(found) != 1:
            faults.append(f"{path}: {len(found)} imported types for the extension {ext}, should be one")
            continue
        d, tags = found[0]
        ident = d.get("UTTypeIdentifier")
        if not isinstance(ident, str) or not re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", ident) \
                or ident.startswith("public."):
            faults.append(f"{path}: the imported type of {ext} has the identifier {ident!r}, "
                          "which should be a reverse-DNS name outside public.")
            continue
        if mime not in tags.get("public.mime-type", []):
            faults.append(f"{path}: the imported type {ident} names no media type {mime}")
        conforms = d.get("UTTypeConformsTo", [])
        for parent in ("public.data", "public.archive"):
            if parent not in conforms:
                faults.append(f"{path}: the imported type {ident} does not conform to {parent}")
        if not isinstance(d.get("UTTypeDescription"), str) or not d["UTTypeDescription"].strip():
            faults.append(f"{path}: the imported type {ident} has no UTTypeDescription")
        docs = [t for t in types if isinstance(t, dict) and ident in t.get("LSItemContentTypes", [])]
        if len(docs) != 1:
            faults.append(f"{path}: {len(docs)} document types for {ident}, should be one")
            continue
        t = docs[0]
        if ext not in t.get("CFBundleTypeExtensions", []):
            faults.append(f"{path}: the document type of {ident} names no extension {ext}")
        if mime not in t.get("CFBundleTypeMIMETypes", []):
            faults.append(f"{path}: the document type of {ident} names no media type {mime}")
        if t.get("CFBundleTypeRole") not in ("Viewer", "Editor"):
            faults.append(f"{path}: the document type of {ident} has no role")
        if not isinstance(t.get("CFBundleTypeName"), str) or not t["CFBundleTypeName"].strip():
            faults.append(f"{path}: the document type of {ident} has no CFBundleTypeName")


def check_entitlements(path, faults):
    try:
        with open(path, "rb") as f:
            ent = plistlib.load(f, fmt=plistlib.FMT_XML)
    except Exception as e:  # noqa: BLE001
        faults.append(f"{path}: not a well-formed property list: {e}")
        return
    if ent.get("com.apple.security.automation.apple-events") is not True:
        faults.append(f"{path}: com.apple.security.automation.apple-events should be true "
                      "(the hardened runtime refuses the Finder's reveal without it)")
    # Nothing that would weaken the hardened runtime for no reason.
    for key, value in ent.items():
        if key.startswith("com.apple.security.cs.") and value:
            faults.append(f"{path}: {key} weakens the hardened runtime")


def check_deploy_script(path, faults):
    """The deployment script as the build wrote it: macdeployqt first, then
    FinishBundle.cmake with the bundle, the identity and the entitlements."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        faults.append(f"{path}: cannot be read: {e}")
        return
    deploy = text.find("qt6_deploy_runtime_dependencies(")
    finish = text.find("FinishBundle.cmake")
    if deploy < 0:
        faults.append(f"{path}: does not run macdeployqt (qt6_deploy_runtime_dependencies)")
    if not re.search(r'ADDITIONAL_EXECUTABLES\s+"[^"]*\.app/Contents/MacOS/vellumark-convert"', text):
        faults.append(f"{path}: macdeployqt is not told of the converter in Contents/MacOS")
    if finish < 0:
        faults.append(f"{path}: does not finish and sign the bundle (FinishBundle.cmake)")
    elif deploy >= 0 and finish < deploy:
        faults.append(f"{path}: signs before macdeployqt, which would break the signatures again")
    values = dict(re.findall(r'set\((VM_[A-Z_]+) "([^"]*)"\)', text))
    for name in ("VM_BUNDLE", "VM_SIGN_IDENTITY", "VM_ENTITLEMENTS", "VM_CONVERTER", "VM_CONVERTER_ID",
                 "VM_QT_TRANSLATIONS", "VM_MINIMUM_MACOS"):
        if name not in values:
            faults.append(f"{path}: sets no {name}")
    if values.get("VM_SIGN_IDENTITY") not in (None, "-"):
        faults.append(f"{path}: VM_SIGN_IDENTITY is {values['VM_SIGN_IDENTITY']!r}; ad hoc (-) is the default")
    ent = values.get("VM_ENTITLEMENTS")
    if ent and not os.path.isfile(ent):
        faults.append(f"{path}: the entitlements file {ent} does not exist")
    return values


def check_finish_script(script, cmake, faults):
    """Runs FinishBundle.cmake on a made-up bundle with a codesign that
    writes down how it was called, ad hoc and with an identity."""
    if os.name == "nt":
        print("not checked: FinishBundle.cmake (its stand-in codesign is a shell script)")
        return
    with tempfile.TemporaryDirectory() as work:
        for identity in ("-", "Developer ID Application: Example (AB12CD34EF)"):
            run_finish(script, cmake, work, identity, faults)


def run_finish(script, cmake, work, identity, faults):
    tag = "ad hoc" if identity == "-" else "with an identity"
    root = os.path.join(work, "adhoc" if identity == "-" else "identity")
    bundle = os.path.join(root, "Vellumark.app")
    contents = os.path.join(bundle, "Contents")
    files = ["MacOS/Vellumark", "MacOS/vellumark-convert", "Frameworks/libzip.5.dylib",
             "Frameworks/QtCore.framework/Versions/A/QtCore", "Frameworks/QtGui.framework/Versions/A/QtGui",
             "PlugIns/platforms/libqcocoa.dylib", "PlugIns/imageformats/libqwebp.dylib",
             "Resources/qt.conf"]
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(contents, name)), exist_ok=True)
        with open(os.path.join(contents, name), "w") as f:
            f.write("[Paths]\nPlugins = PlugIns\n" if name.endswith("qt.conf") else "code")
    translations = os.path.join(root, "qt-translations")
    os.makedirs(translations)
    with open(os.path.join(translations, "qtbase_ja.qm"), "wb") as f:
        f.write(b"qm")
    log = os.path.join(root, "codesign.log")
    codesign = os.path.join(root, "codesign")
    with open(codesign, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> '" + log + "'\necho >> '" + log + "'\n")
    os.chmod(codesign, 0o755)
    entitlements = os.path.join(root, "vellumark.entitlements")
    with open(entitlements, "w") as f:
        f.write("<plist/>")
    args = [cmake, f"-DVM_BUNDLE={bundle}", f"-DVM_QT_TRANSLATIONS={translations}",
            f"-DVM_ENTITLEMENTS={entitlements}", "-DVM_CONVERTER=vellumark-convert",
            "-DVM_CONVERTER_ID=example.vellumark.convert", f"-DVM_CODESIGN={codesign}"]
    if identity != "-":
        args.append(f"-DVM_SIGN_IDENTITY={identity}")
    # A stand-in vtool: libzip was built for macOS 14, everything else for 11.
    vtool = os.path.join(root, "vtool")
    with open(vtool, "w") as f:
        f.write('#!/bin/sh\ncase "$2" in *libzip*) echo " platform MACOS"; echo "    minos 14.0";;\n'
                '*) echo "    minos 11.0"; echo "    minos 10.15";; esac\n')
    os.chmod(vtool, 0o755)
    args += ["-DVM_MINIMUM_MACOS=11.0", f"-DVM_VTOOL={vtool}"]
    result = subprocess.run(args + ["-P", script], capture_output=True, text=True)
    if result.returncode != 0:
        faults.append(f"{script} ({tag}): failed: {result.stderr.strip()}")
        return
    newer = re.findall(r"^\s+(\S+) \(([0-9.]+)\)$", result.stderr, re.M)
    if newer != [("Contents/Frameworks/libzip.5.dylib", "14.0")]:
        faults.append(f"{script} ({tag}): the code built for a newer macOS than 11.0 should be named, "
                      f"libzip (14.0) alone: {newer} in {result.stderr.strip()!r}")
    with open(log) as f:
        calls = [line.rstrip("\n").split("\x1f")[:-1] for line in f if line.strip()]
    signed = []
    for call in calls:
        if "--verify" in call:
            continue
        if "--sign" not in call or call[call.index("--sign") + 1] != identity:
            faults.append(f"{script} ({tag}): codesign {shlex.join(call)} does not sign with {identity!r}")
        if "--force" not in call:
            faults.append(f"{script} ({tag}): codesign {shlex.join(call)} does not replace the broken signature")
        hardened = "--options" in call and call[call.index("--options") + 1] == "runtime"
        if identity != "-" and (not hardened or "--timestamp" not in call):
            faults.append(f"{script} ({tag}): {call[-1]} is signed without the hardened runtime and a timestamp")
        signed.append(os.path.relpath(call[-1], root))
        if call[-1] == bundle and (
                "--entitlements" not in call or call[call.index("--entitlements") + 1] != entitlements):
            faults.append(f"{script} ({tag}): the bundle is signed without the entitlements")
    inner = ["Vellumark.app/Contents/Frameworks/libzip.5.dylib",
             "Vellumark.app/Contents/Frameworks/QtCore.framework",
             "Vellumark.app/Contents/Frameworks/QtGui.framework",
             "Vellumark.app/Contents/PlugIns/imageformats/libqwebp.dylib",
             "Vellumark.app/Contents/PlugIns/platforms/libqcocoa.dylib"]
    for name in inner + ["Vellumark.app/Contents/MacOS/vellumark-convert", "Vellumark.app"]:
        if name not in signed:
            faults.append(f"{script} ({tag}): {name} is not signed")
    if signed and signed[-1] != "Vellumark.app":
        faults.append(f"{script} ({tag}): the bundle is not signed last (order: {signed})")
    if "Vellumark.app/Contents/MacOS/vellumark-convert" in signed:
        at = signed.index("Vellumark.app/Contents/MacOS/vellumark-convert")
        late = [n for n in inner if n in signed and signed.index(n) > at]
        if late:
            faults.append(f"{script} ({tag}): the converter is signed before {late}")
    if not any("--verify" in call for call in calls):
        faults.append(f"{script} ({tag}): the signed bundle is not verified")
    if not os.path.isfile(os.path.join(contents, "Resources/translations/qtbase_ja.qm")):
        faults.append(f"{script} ({tag}): qtbase_ja.qm is not in Contents/Resources/translations")
    with open(os.path.join(contents, "Resources/qt.conf")) as f:
        conf = f.read()
    if not re.search(r"^\[Paths\]\n(?:.*\n)*Translations = Resources/translations\n", conf, re.M) \
            or "Plugins = PlugIns" not in conf:
        faults.append(f"{script} ({tag}): qt.conf does not point Qt's translations at Resources/translations: {conf!r}")


# ---------------------------------------------------------------- includes

# The macros that decide the branches: what the compilers and Qt's
# qsystemdetection.h define on each system (and our build's own).
PLATFORM_MACROS = {
    "macos": {"__APPLE__": 1, "__MACH__": 1, "__clang__": 1, "Q_OS_DARWIN": 1, "Q_OS_DARWIN64": 1,
              "Q_OS_MACOS": 1, "Q_OS_MAC": 1, "Q_OS_OSX": 1, "Q_OS_UNIX": 1, "Q_OS_BSD4": 1,
              "VM_INSTALLED_TRANSLATOR_DIR": 1},
    "windows": {"_WIN32": 1, "_WIN64": 1, "_MSC_VER": 1930, "Q_OS_WIN": 1, "Q_OS_WIN32": 1, "Q_OS_WIN64": 1,
                "Q_OS_WINDOWS": 1, "Q_CC_MSVC": 1, "VM_INSTALLED_TRANSLATOR_DIR": 1},
}

DIRECTIVE = re.compile(r"^\s*#\s*(\w+)\s*(.*)$")

# Files of one system, which the build takes there only (the CMakeLists of
# their folder): name_win.cpp on Windows, name_mac.cpp and .mm files on
# macOS, name_posix.cpp on macOS (and Linux), name_freedesktop.cpp on Linux.
# Each is read only for the systems that build it.
SYSTEM_FILE = re.compile(r"_(win|mac|posix|freedesktop)\.(cpp|h|mm)$|\.mm$")
SYSTEM_FILE_BUILT_ON = {"win": {"windows"}, "mac": {"macos"}, "posix": {"macos"}, "freedesktop": set(),
                        None: {"macos"}}


def built_on(path):
    """The systems of PLATFORM_MACROS whose build takes the file."""
    m = SYSTEM_FILE.search(os.path.basename(path))
    if not m:
        return set(PLATFORM_MACROS)
    return SYSTEM_FILE_BUILT_ON[m.group(1)]


# A platform site: a branch of the preprocessor on the system built for.
PLATFORM_WORD = re.compile(r"\b(_WIN32|_WIN64|__APPLE__|__MACH__|__linux__|__unix__|__GLIBC__|Q_OS_\w+|VM_FREEDESKTOP)\b")


def platform_sites(root):
    """(file, line) of every #if, #ifdef, #ifndef and #elif that tests the
    system, in the shared files of src/ and cli/ (not in a system's own)."""
    sites = []
    for top in ("src", "cli"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if not name.endswith((".cpp", ".h", ".mm")) or SYSTEM_FILE.search(name):
                    continue
                for number, line in directive_lines(path):
                    m = DIRECTIVE.match(line)
                    if m and m.group(1) in ("if", "ifdef", "ifndef", "elif") and PLATFORM_WORD.search(m.group(2)):
                        sites.append((os.path.relpath(path, root), number))
    return sites


def check_platform_sites(root, limit, faults):
    sites = platform_sites(root)
    files = sorted({f for f, _ in sites})
    print(f"{len(sites)} platform #if sites in {len(files)} shared files (at most {limit}): "
          + ", ".join(f"{f}:{n}" for f, n in sites))
    if len(sites) > limit:
        faults.append(f"{len(sites)} platform #if sites in shared files, more than {limit}: put what one system "
                      "builds into a file of its own (name_win.cpp, name_posix.cpp, ...), or test "
                      "common/platform.h's constants with a plain if")


def directive_lines(path):
    """The file's lines with comments gone and continued lines joined,
    each with its number."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", lambda m: " " + "\n" * m.group(0).count("\n"), text, flags=re.S)
    out = []
    pending, start = "", 0
    for number, line in enumerate(text.split("\n"), 1):
        line = re.sub(r"//.*$", "", line)
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        out.append((start, pending + line))
        pending = ""
    return out


def evaluate(expression, macros):
    expr = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)|\bdefined\s+(\w+)",
                  lambda m: "1" if (m.group(1) or m.group(2)) in macros else "0", expression)

    def word(m):
        name = m.group(0)
        if name.isdigit():
            return name
        return str(int(macros.get(name, 0) or 0))
    expr = re.sub(r"\b[A-Za-z_]\w*\b|\b\d+\b", word, expr)
    expr = re.sub(r"(\d+)[uUlL]+\b", r"\1", expr)
    expr = expr.replace("&&", " and ").replace("||", " or ")
    expr = re.sub(r"!(?!=)", " not ", expr)
    try:
        return bool(eval(expr, {"__builtins__": {}}, {}))  # noqa: S307 - digits and operators only
    except Exception as e:  # noqa: BLE001
        raise ValueError(f"cannot evaluate #if {expression!r}: {e}") from e


def taken_includes(path, macros):
    """(line, kind, name) of every #include in the branches that `macros`
    take; kind is '<' or '"'. Defines and undefines in taken branches
    count for the rest of the file."""
    macros = dict(macros)
    stack = []  # per #if: [this branch taken, some branch taken already, outer taken]
    active = True
    found = []
    for number, line in directive_lines(path):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        name, rest = m.group(1), m.group(2).strip()
        if name in ("if", "ifdef", "ifndef"):
            if name == "if":
                value = active and evaluate(rest, macros)
            elif name == "ifdef":
                value = active and rest.split()[0] in macros
            else:
                value = active and rest.split()[0] not in macros
            stack.append([value, value, active])
            active = value
        elif name == "elif":
            top = stack[-1]
            value = top[2] and not top[1] and evaluate(rest, macros)
            top[0] = value
            top[1] = top[1] or value
            active = value
        elif name == "else":
            top = stack[-1]
            value = top[2] and not top[1]
            top[0] = value
            top[1] = True
            active = value
        elif name == "endif":
            active = stack.pop()[2]
        elif not active:
            continue
        elif name == "define":
            parts = rest.split(None, 1)
            if parts:
                macro = re.match(r"\w+", parts[0]).group(0)
                macros[macro] = parts[1] if len(parts) > 1 and parts[1].strip().isdigit() else 1
        elif name == "undef":
            macros.pop(rest.split()[0], None)
        elif name in ("include", "import"):
            inc = re.match(r'[<"]([^>"]+)[>"]', rest)
            if inc:
                found.append((number, rest[0], inc.group(1)))
    return found


def qt_header_modules(qt_headers):
    """Header name -> the Qt modules that have it (QtCore/QString counts as
    QString of Core as well)."""
    index = {}
    for folder in sorted(os.listdir(qt_headers)):
        full = os.path.join(qt_headers, folder)
        if not (folder.startswith("Qt") and os.path.isdir(full)):
            continue
        module = folder[2:]
        for name in os.listdir(full):
            index.setdefault(name, set()).add(module)
            index.setdefault(f"{folder}/{name}", set()).add(module)
    return index


def check_platform_includes(root, qt_headers, links, faults):
    """links: [(folder or file relative to root, set of Qt modules)]."""
    index = qt_header_modules(qt_headers) if qt_headers and os.path.isdir(qt_headers) else {}
    if "QString" not in index:
        if sys.platform.startswith("linux"):
            faults.append(f"{qt_headers}: no Qt headers there (QtCore/QString)")
        else:
            # A Qt of frameworks (macOS) keeps them in QtCore.framework/Headers.
            print(f"not checked: the Qt includes (no QtCore/QString under {qt_headers})")
        return
    owners = []
    for place, modules in links:
        full = os.path.join(root, place)
        if os.path.isfile(full):
            owners.append((full, modules, place))
        elif os.path.isdir(full):
            for folder, _, names in os.walk(full):
                for name in sorted(names):
                    if name.endswith((".cpp", ".h", ".mm")):
                        owners.append((os.path.join(folder, name), modules, place))
        else:
            faults.append(f"{full}: no such file or folder (given with --links)")
    search = [os.path.join(root, "src"), os.path.join(root, "cli")]
    checked = 0
    for platform, macros in PLATFORM_MACROS.items():
        for source, modules, place in owners:
            if platform not in built_on(source):
                continue
            seen = set()
            todo = [source]
            while todo:
                path = todo.pop()
                if path in seen:
                    continue
                seen.add(path)
                try:
                    includes = taken_includes(path, macros)
                except (ValueError, IndexError) as e:
                    faults.append(f"{os.path.relpath(path, root)}: {e}")
                    continue
                for number, kind, name in includes:
                    if kind == '"':
                        for base in [os.path.dirname(path)] + search:
                            candidate = os.path.normpath(os.path.join(base, name))
                            if os.path.isfile(candidate):
                                todo.append(candidate)
                                break
                        continue
                    of = index.get(name)
                    if of is None:
                        continue  # not a Qt header
                    checked += 1
                    if not of & modules:
                        where = os.path.relpath(path, root)
                        via = "" if path == source else f" (included by {os.path.relpath(source, root)})"
                        faults.append(
                            f"{where}:{number}: on {platform}, <{name}> is of Qt {'/'.join(sorted(of))}, which "
                            f"{place} does not link there (it links {', '.join(sorted(modules))}){via}")
    if checked == 0:
        faults.append("no Qt include was found in the sources given with --links")


def check_strings(path, plist_path, faults):
    """A localised InfoPlist.strings: "key" = "text"; lines (UTF-8), each key
    one that Info.plist has, or the name of one of its document types (or
    the description of a type it imports); every document type's name has
    its text."""
    try:
        with open(plist_path, "rb") as f:
            plist = plistlib.load(f, fmt=plistlib.FMT_XML)
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except Exception as e:  # noqa: BLE001
        faults.append(f"{path}: cannot be read: {e}")
        return
    names = {t.get("CFBundleTypeName") for t in plist.get("CFBundleDocumentTypes", []) if isinstance(t, dict)}
    names.discard(None)
    described = {d.get("UTTypeDescription") for d in plist.get("UTImportedTypeDeclarations", [])
                 if isinstance(d, dict)}
    known = set(plist) | names | described
    given = set()
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or (line.startswith("/*") and line.endswith("*/")):
            continue
        m = re.fullmatch(r'"((?:[^"\\]|\\.)+)"\s*=\s*"((?:[^"\\]|\\.)*)";', line)
        if not m:
            faults.append(f"{path}:{number}: not a \"key\" = \"text\"; line")
        elif m.group(1) not in known:
            faults.append(f"{path}:{number}: {m.group(1)} is nothing of Info.plist")
        elif not m.group(2).strip():
            faults.append(f"{path}:{number}: {m.group(1)} has no text")
        else:
            given.add(m.group(1))
    for name in sorted(names - given):
        faults.append(f"{path}: no text for the document type {name!r}")


def check_manifest(path, faults):
    try:
        root = ET.parse(path).getroot()
    except Exception as e:  # noqa: BLE001
        faults.append(f"{path}: not well-formed XML: {e}")
        return
    settings = {}
    for node in root.iter():
        if node.tag.startswith("{"):
            ns, _, name = node.tag[1:].partition("}")
            settings.setdefault((ns, name), (node.text or "").strip())

    def need(ns, name, test, what):
        value = settings.get((ns, name))
        if value is None:
            faults.append(f"{path}: no {name}")
        elif not test(value):
            faults.append(f"{path}: {name} is {value!r}, {what}")

    need(WS_2019, "activeCodePage", lambda v: v == "UTF-8", "should be UTF-8")
    need(WS_2016, "longPathAware", lambda v: v == "true", "should be true")
    need(WS_2016, "dpiAwareness", lambda v: v.split(",")[0].strip() == "PerMonitorV2", "should begin with PerMonitorV2")
    need(WS_2005, "dpiAware", lambda v: v.lower() == "true/pm", "should be true/pm")
    if (ASM_V3, "windowsSettings") not in settings:
        faults.append(f"{path}: the settings are not in an asm.v3 windowsSettings element")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--plist", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--strings", action="append", default=[])
    parser.add_argument("--manifest", action="append", default=[])
    parser.add_argument("--minimum-macos")
    parser.add_argument("--entitlements")
    parser.add_argument("--deploy-script")
    parser.add_argument("--finish-script")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--sources")
    parser.add_argument("--qt-headers")
    parser.add_argument("--platform-sites", type=int, metavar="LIMIT",
                        help="fail when the shared files of --sources hold more platform #if sites")
    parser.add_argument("--links", action="append", default=[],
                        help="FOLDER=Module,Module: the Qt modules that the library of FOLDER (or FILE) "
                             "links on Windows and macOS")
    args = parser.parse_args()
    faults = []
    check_plist(args.plist, args.version, args.resources, args.minimum_macos, faults)
    if args.entitlements:
        check_entitlements(args.entitlements, faults)
    if args.deploy_script:
        check_deploy_script(args.deploy_script, faults)
    if args.finish_script:
        check_finish_script(args.finish_script, args.cmake, faults)
    if args.sources:
        links = []
        for item in args.links:
            place, _, modules = item.partition("=")
            links.append((place, set(m for m in modules.split(",") if m)))
        check_platform_includes(args.sources, args.qt_headers, links, faults)
        if args.platform_sites is not None:
            check_platform_sites(args.sources, args.platform_sites, faults)
    for strings in args.strings:
        check_strings(strings, args.plist, faults)
    for manifest in args.manifest:
        check_manifest(manifest, faults)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"Info.plist, the bundle's deployment and {len(args.manifest)} manifests are in order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
