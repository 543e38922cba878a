#!/usr/bin/env python3
"""winget_manifests.py DIR: the three manifests of the Windows package manager's community
repository (microsoft/winget-pkgs, multi-file format) for one release of the setup program,
written into DIR. VERSION, URL (where the setup program is published) and DIGEST (its SHA-256)
come from the environment.

The setup program is an NSIS one installing for the current user: winget passes /S itself for
a silent install, and the uninstall entry it writes is named Zemvo (ProductCode), which is how
winget recognises an installed copy, also one updated by the program itself.
"""
import os
import re
import sys

SCHEMA = "1.6.0"
IDENTIFIER = "Zemvo.Zemvo"
PUBLISHER = "Zemvo"


def header(kind):
    return (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{SCHEMA}.schema.json\n\n"
            f"PackageIdentifier: {IDENTIFIER}\nPackageVersion: {os.environ['VERSION']}\n")


def footer(kind):
    return f"ManifestType: {kind}\nManifestVersion: {SCHEMA}\n"


def main():
    out = sys.argv[1]
    version, url, digest = os.environ["VERSION"], os.environ["URL"], os.environ["DIGEST"]
    if not re.fullmatch(r"[0-9a-fA-F]{64}", digest):
        sys.exit(f"winget_manifests.py: not a SHA-256: {digest}")
    files = {
        f"{IDENTIFIER}.yaml": header("version") + "DefaultLocale: en-US\n" + footer("version"),
        f"{IDENTIFIER}.installer.yaml": header("installer") + f"""InstallerLocale: en-US
MinimumOSVersion: 10.0.0.0
InstallerType: nullsoft
Scope: user
InstallModes:
- interactive
- silent
UpgradeBehavior: install
ProductCode: Zemvo
AppsAndFeaturesEntries:
- DisplayName: Zemvo
  Publisher: {PUBLISHER}
  DisplayVersion: {version}
  ProductCode: Zemvo
Installers:
- Architecture: x64
  InstallerUrl: {url}
  InstallerSha256: {digest.upper()}
""" + footer("installer"),
        f"{IDENTIFIER}.locale.en-US.yaml": header("defaultLocale") + f"""PackageLocale: en-US
Publisher: {PUBLISHER}
PackageName: Zemvo
License: Proprietary
ShortDescription: Fixes text typed on the wrong keyboard layout (Russian and English) as you type.
Description: |-
  Zemvo sits in the notification area and repairs each word typed on the wrong keyboard layout
  when the word ends: «ghbdtn» becomes «привет», «руддщ» becomes «hello». A double Shift converts
  the last word by hand, Esc undoes a correction.
Moniker: zemvo
Tags:
- keyboard
- keyboard-layout
- russian
- typing
""" + footer("defaultLocale"),
    }
    for name, text in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
