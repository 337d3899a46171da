#!/usr/bin/env python3
"""Checks the files that Windows and macOS read from the programs before they
run: the app bundle's Info.plist and the Windows application manifests. Both
must be well-formed XML and say what the systems look for in them.

  check_platform_files.py --version 1.0.1.44 --plist Info.plist
      --resources packaging/macos [--strings ja.lproj/InfoPlist.strings]
      --manifest a.manifest [--manifest b.manifest]

Exit status 1 with one line per fault.
"""
import argparse
import os
import plistlib
import re
import sys
import xml.etree.ElementTree as ET

ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WS_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"


def check_plist(path, version, resources, faults):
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
    need("CFBundleVersion", lambda v: v == version, f"should be {version}")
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


def check_strings(path, plist_path, faults):
    """A localised InfoPlist.strings: "key" = "text"; lines (UTF-8), each key
    one that Info.plist has, or the name of one of its document types."""
    try:
        with open(plist_path, "rb") as f:
            plist = plistlib.load(f, fmt=plistlib.FMT_XML)
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except Exception as e:  # noqa: BLE001
        faults.append(f"{path}: cannot be read: {e}")
        return
    known = set(plist) | {t.get("CFBundleTypeName") for t in plist.get("CFBundleDocumentTypes", [])}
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
    args = parser.parse_args()
    faults = []
    check_plist(args.plist, args.version, args.resources, faults)
    for strings in args.strings:
        check_strings(strings, args.plist, faults)
    for manifest in args.manifest:
        check_manifest(manifest, faults)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"Info.plist and {len(args.manifest)} manifests are in order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
