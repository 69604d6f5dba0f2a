#!/usr/bin/env bash
# The winget manifests (version, installer, default locale) of the Hub's NSIS installer,
# for a studio's private source or a submission to the community repository.
#   write-winget-manifests.sh <GlazeHubSetup.exe> <version> <out folder>
# The installer's address is the maker's download folder named after its version; the
# product code is the name of the uninstall key the installer writes, which is how winget
# tells that the package is installed.
set -euo pipefail
installer=$1 version=$2 out=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)

id=VocalGlaze.GlazeHub
manifest_version=1.6.0
home=$(sed -n 's/.*homePage = "\(.*\)";.*/\1/p' "$repo/src/account/ServiceAddresses.h")
product_code=$(sed -n 's/^!define UNINSTALL_KEY ".*\\\(.*\)"$/\1/p' "$repo/packaging/windows/GlazeHubSetup.nsi")
sha256=$(sha256sum "$installer" | cut -d' ' -f1 | tr a-f A-F)
[ -n "$home" ] && [ -n "$product_code" ] || { echo "write-winget-manifests: no home page or uninstall key found" >&2; exit 1; }

mkdir -p "$out"
header() { printf '# Written by packaging/windows/write-winget-manifests.sh\nPackageIdentifier: %s\nPackageVersion: %s\n' "$id" "$version"; }

{
    header
    printf 'DefaultLocale: en-US\nManifestType: version\nManifestVersion: %s\n' "$manifest_version"
} >"$out/$id.yaml"

{
    header
    cat <<YAML
InstallerType: nullsoft
Scope: machine
InstallModes:
  - silent
  - silentWithProgress
UpgradeBehavior: install
ProductCode: $product_code
ElevationRequirement: elevatesSelf
Installers:
  - Architecture: x64
    InstallerUrl: $home/downloads/GlazeHubSetup-$version.exe
    InstallerSha256: $sha256
ManifestType: installer
ManifestVersion: $manifest_version
YAML
} >"$out/$id.installer.yaml"

{
    header
    cat <<YAML
PackageLocale: en-US
Publisher: Glaze
PublisherUrl: $home
PackageName: Glaze Hub
PackageUrl: $home
License: Proprietary
ShortDescription: The companion app of the Glaze vocal plug-in
Description: Sign in, install, update and roll back the Glaze vocal plug-in and its voice model.
Moniker: glaze-hub
ManifestType: defaultLocale
ManifestVersion: $manifest_version
YAML
} >"$out/$id.locale.en-US.yaml"
