#!/usr/bin/env bash
# The winget manifests the Windows build writes for the Hub's NSIS installer: each of the
# three has the fields winget requires for its type, they agree on the package and the
# manifest version, and the installer's digest is the file's.
#   winget-manifests.sh <winget folder> <GlazeHubSetup.exe> <version>
set -u
folder=$1 installer=$2 version=$3
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$installer" ] || fail "no installer at $installer"

/usr/bin/python3 - "$folder" "$installer" "$version" <<'PYTHON' || exit 1
import hashlib, os, re, sys

folder, installer, version = sys.argv[1:4]
package = "VocalGlaze.GlazeHub"

def fail(message):
    print("FAIL: " + message)
    sys.exit(1)

# The manifests' YAML is flat apart from two lists; top-level keys and the fields of the
# installers' entries are enough here.
def read(name):
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        fail("no manifest " + path)
    fields, entries = {}, []
    for line in open(path, encoding="utf-8"):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        entry = re.match(r"^  - (\w+): (.*)$", line)
        field = re.match(r"^    (\w+): (.*)$", line)
        top = re.match(r"^(\w+):\s*(.*)$", line)
        if entry:
            entries.append({entry.group(1): entry.group(2).strip()})
        elif field and entries:
            entries[-1][field.group(1)] = field.group(2).strip()
        elif top:
            fields[top.group(1)] = top.group(2).strip()
    return fields, entries

required = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"],
}
files = {"version": package + ".yaml", "installer": package + ".installer.yaml", "defaultLocale": package + ".locale.en-US.yaml"}

manifests = {}
for kind, name in files.items():
    fields, entries = read(name)
    for key in required[kind]:
        if key not in fields:
            fail(f"{name}: no {key}")
    if fields["ManifestType"] != kind:
        fail(f"{name}: ManifestType {fields['ManifestType']}, expected {kind}")
    if fields["PackageIdentifier"] != package or fields["PackageVersion"] != version:
        fail(f"{name}: package {fields['PackageIdentifier']} {fields['PackageVersion']}, expected {package} {version}")
    if not re.fullmatch(r"\d+\.\d+\.\d+", fields["ManifestVersion"]):
        fail(f"{name}: ManifestVersion {fields['ManifestVersion']}")
    manifests[kind] = (fields, entries)

if len({m[0]["ManifestVersion"] for m in manifests.values()}) != 1:
    fail("the three manifests name different manifest versions")
if manifests["version"][0]["DefaultLocale"] != manifests["defaultLocale"][0]["PackageLocale"]:
    fail("the default locale has no manifest of its own")

fields, entries = manifests["installer"]
if fields.get("InstallerType") != "nullsoft":
    fail("InstallerType " + fields.get("InstallerType", "(none)") + ", expected nullsoft")
if fields.get("ProductCode") != "VOCALGLAZE HUB":
    fail("ProductCode " + fields.get("ProductCode", "(none)") + ": winget would not see the installed Hub by its uninstall key")
if len(entries) != 1:
    fail(f"{len(entries)} installers, expected one")
entry = entries[0]
for key in ["Architecture", "InstallerUrl", "InstallerSha256"]:
    if key not in entry:
        fail("the installer has no " + key)
if entry["Architecture"] != "x64" or not entry["InstallerUrl"].startswith("https://"):
    fail(f"installer {entry['Architecture']} at {entry['InstallerUrl']}")
digest = hashlib.sha256(open(installer, "rb").read()).hexdigest().upper()
if entry["InstallerSha256"] != digest:
    fail(f"InstallerSha256 {entry['InstallerSha256']} is not the installer's {digest}")
PYTHON
echo "ok: winget manifests of $version"
